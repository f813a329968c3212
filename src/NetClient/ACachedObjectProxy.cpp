// ACachedObjectProxy: class-wide set-up, the journal and the background pass, and one object's local life
// (selection, save, persist). The exchanges with the server are in ACachedObjectExchange.cpp, the peer
// sharing in ACachedObjectPeers.cpp.
#include "NetClient/ACachedObjectProxy.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <cryptopp/secblock.h>

#include "Net/Transport/NetApp.h"
#include "NetClient/ACOStore.h"
#include "NetClient/IAdmin.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Crypto/KeyGen.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

QX::Mutex ACachedObjectProxy::sm_copLock;
SmartPointer<ACOStore> ACachedObjectProxy::sm_coStoreImpl;
std::unique_ptr<Security::QXBlockCipherProvider> ACachedObjectProxy::sm_BlockCiphers;
QXString<char> ACachedObjectProxy::sm_archiveFile;
QXString<char> ACachedObjectProxy::sm_spoolFile;
std::unique_ptr<QXTimer<ITime>> ACachedObjectProxy::sm_timer;
std::list<ACachedObjectProxy*> ACachedObjectProxy::sm_active;
CountedPointer<LocalPeerGroup> ACachedObjectProxy::sm_localPeerGroup;
Endpoint ACachedObjectProxy::sm_serverEndpoint;

namespace {

// The built-in key of the legacy object-cache cipher: the MD5 digest of fixed inputs. Changing them makes
// stored copies unreadable.
bool builtInObjectCacheLegacyKey(CryptoPP::SecByteBlock& key) {
    static const unsigned char number[4] = {0x5D, 0x13, 0xA8, 0x42};
    static const char text[] = "CachedObjects-16"; // 16 characters
    CryptoPP::Weak::MD5 md5;
    md5.Update(number, sizeof number);
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(text), 16);
    md5.Update(number, sizeof number);
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(text), 16);
    key.New(CryptoPP::Weak::MD5::DIGESTSIZE);
    md5.Final(key.data());
    return true;
}

// The built-in key of the default object-cache cipher: KeyGen over a fixed table of 37 indices.
bool builtInObjectCacheKey(CryptoPP::SecByteBlock& key) {
    static const int table[37] = {31, 6,  58, 17, 44, 2,  69, 25, 13, 50, 37, 8,  62, 21, 47, 3,  71, 28, 10,
                                  55, 34, 19, 66, 1,  41, 24, 60, 15, 52, 7,  39, 73, 22, 48, 11, 57, 30};
    Security::KeyGen generator;
    if (!generator.genPassword(table, 37))
        return false;
    key.Assign(generator.getKey().data(), generator.getKey().size());
    return !key.empty();
}

Security::KeySetting g_objectCacheKey("ObjectCacheKey", &builtInObjectCacheKey);
Security::KeySetting g_objectCacheLegacyKey("ObjectCacheLegacyKey", &builtInObjectCacheLegacyKey);

const ByteString& coGenkey() {
    return g_objectCacheLegacyKey.bytes();
}

bool coGenkeyDefault(CryptoPP::SecByteBlock& key) {
    return g_objectCacheKey.get(key);
}

INotifyViaFunction g_coNetworkListener(&ACachedObjectProxy::OnNotify);
bool g_coListening = false;

// Journal records that the journal file did not take (its drive full, read-only or failing), kept for the
// upload pass of this run; and why. Guarded by sm_copLock.
ByteString g_heldJournal;
LocalFailure g_journalRefusal;

ICachedObject* makeCachedObjectProxy(const AuthToken& token, const QXString<char>& type, const char* iface) {
    try {
        return new CachedObjectProxy(token, type, iface);
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "create", "Caught " << e);
        return nullptr;
    }
}

bool coReadWholeFile(const QXString<char>& path, ByteString& out) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file)
        return false;
    unsigned char buffer[65536];
    size_t got = 0;
    out.clear();
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.append(buffer, got);
    std::fclose(file);
    return true;
}

// Cuts a journal file after its last whole record: a process killed inside an append leaves a cut record,
// which would hide every record appended after it.
void coMendJournal(const QXString<char>& path) {
    ByteString bytes;
    if (!coReadWholeFile(path, bytes))
        return;
    std::set<ACachedObjectProxy::ForwardEntry> entries;
    uint64_t complete = 0;
    if (ACachedObjectProxy::readJournal(bytes, entries, &complete))
        return;
    QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "initialize",
           "Cutting a broken journal record at " << complete << " of " << bytes.size() << " bytes");
    if (::truncate(path.c_str(), static_cast<off_t>(complete)) != 0)
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "initialize", "Cannot cut " << path);
}

void coDropTimer() {
    std::unique_ptr<QXTimer<ITime>> timer;
    {
        QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
        timer = std::move(ACachedObjectProxy::sm_timer);
    }
    // Destroyed outside the lock: the destructor waits for a running callback, which takes the lock.
    timer.reset();
}

void coRetryUpload() {
    ACachedObjectProxy::startUpload(false);
}

// The token a journal entry is merged with: that of a live proxy of the user, or the session's.
AuthToken coTokenFor(uint32_t oid) {
    {
        QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
        for (const ACachedObjectProxy* proxy : ACachedObjectProxy::sm_active)
            if (proxy->m_token.user == oid && !proxy->m_token.token.empty())
                return proxy->m_token;
    }
    if (IAdmin* admin = IAdmin::instance()) {
        if (admin->isLoggedIn()) {
            const AuthToken session = admin->authToken();
            if (session.user == oid)
                return session;
        }
    }
    return AuthToken(oid, QXString<char>());
}

} // namespace

bool ACachedObjectProxy::DataHeader::newerThan(const DataHeader& other) const noexcept {
    if (generation != other.generation)
        return generation > other.generation;
    if (ccoVersion != other.ccoVersion)
        return ccoVersion > other.ccoVersion;
    return localRevision > other.localRevision;
}

bool ACachedObjectProxy::ForwardEntry::operator<(const ForwardEntry& other) const noexcept {
    const int order = type.compare(other.type);
    if (order != 0)
        return order < 0;
    return oid < other.oid;
}

bool ACachedObjectProxy::isValidType(const QXString<char>& type) {
    if (type.empty() || type.size() > 64)
        return false;
    for (char c : type)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// ---- class-wide

void ACachedObjectProxy::initialize(const AConfigFile& config) {
    {
        QX::MutexLock hold(sm_copLock);
        initializeLocked(config);
    }
    registerNetworkListener(true);
    ICachedObject::install(&makeCachedObjectProxy);
    if (NetApp::ready())
        startUpload(false);
}

void ACachedObjectProxy::initializeLocked(const AConfigFile& config) {
    const QXString<char> folder = IAdmin::sm_cacheRootDir + "/cco";
    sm_archiveFile = folder + "/cop.log";
    sm_spoolFile = folder + "/cop.wrk";
    // A journal file that refused its writes is tried again with the store opened anew.
    g_journalRefusal = LocalFailure();
    std::error_code error;
    std::filesystem::create_directories(folder.c_str(), error);

    static const Security::QXBlockCipherProvider::tagINIT ciphers[2] = {
        {1, nullptr, &coGenkeyDefault, true},
        {2, &coGenkey, nullptr, false},
    };
    sm_BlockCiphers = std::make_unique<Security::QXBlockCipherProvider>();
    if (!sm_BlockCiphers->init(ciphers, 2))
        QX_LOG(AppLog::kError, "IAdmin", "ACachedObjectProxy", "initialize", "No cipher for cached objects");

    QXString<char> kind = config.findValue("CachedObject", "type", IVariant("sqlite"), false).toString();
    for (char& c : kind)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SmartPointer<ACOStore> store;
    if (kind == "sqlite") {
        SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo(config.findSection("CachedObject")));
        if (info->name().empty())
            info->name("cachedobject");
        if (info->fileName().empty())
            info->fileName(IAdmin::sm_cacheRootDir + "/cachedobject.db");
        store = SmartPointer<ACOStore>(new COSQLiteStore(info));
    } else {
        store = SmartPointer<ACOStore>(new COFSStore);
    }
    sm_coStoreImpl = store;
    try {
        store->init();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Database", "ACachedObjectProxy", "initialize", "Caught " << e);
    }
    coMendJournal(sm_spoolFile);
    coMendJournal(sm_archiveFile);
}

void ACachedObjectProxy::registerNetworkListener(bool on) {
    // Outside sm_copLock: a delivery in progress takes that lock, and the notifier may wait for it.
    static std::mutex guard;
    std::lock_guard<std::mutex> hold(guard);
    if (on && !g_coListening)
        NetApp::notifier.AddListener(NetApp::GetNetworkStatusChangeReason(), &g_coNetworkListener, false);
    else if (!on && g_coListening)
        NetApp::notifier.RemoveListener(NetApp::GetNetworkStatusChangeReason(), &g_coNetworkListener);
    g_coListening = on;
}

void ACachedObjectProxy::deinitialize() {
    coDropTimer();
    registerNetworkListener(false);
    CountedPointer<LocalPeerGroup> group;
    {
        QX::MutexLock hold(sm_copLock);
        group = sm_localPeerGroup;
        sm_localPeerGroup = CountedPointer<LocalPeerGroup>();
    }
    // Outside the lock: a handler running on the group's threads takes it.
    if (group) {
        group->UnRegisterHandler("COUpdateRequest");
        group->UnRegisterHandler("COUpdateNotify2");
        group->Release();
    }
    QX::MutexLock hold(sm_copLock);
    sm_coStoreImpl = SmartPointer<ACOStore>();
    sm_archiveFile.clear();
    sm_spoolFile.clear();
    if (ICachedObject::installed() == &makeCachedObjectProxy)
        ICachedObject::install(nullptr);
}

void ACachedObjectProxy::OnNotify(INotificationMsg& message) {
    if (message.reason() == NetApp::GetNetworkStatusChangeReason())
        startUpload(false);
}

void ACachedObjectProxy::startUpload(bool synchronous) {
    if (!NetApp::ready()) {
        coDropTimer();
        return;
    }
    if (synchronous) {
        lazyWrite();
        return;
    }
    QX::MutexLock hold(sm_copLock);
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy("singleton");
    if (policy)
        policy->submit(new IBackgroundWork(new FuncHandleG<void>(&ACachedObjectProxy::lazyWrite),
                                           "ACachedObjectProxy::startUpload"));
}

bool ACachedObjectProxy::readJournal(const ByteString& bytes, std::set<ForwardEntry>& entries,
                                     uint64_t* complete) {
    MemStorage in(bytes, false);
    uint64_t whole = 0;
    bool ok = true;
    while (in.Tell() < bytes.size()) {
        try {
            bool removed = false;
            ForwardEntry entry;
            in >> removed >> entry.type >> entry.oid >> entry.token;
            whole = in.Tell();
            if (removed) {
                entries.erase(entry);
            } else {
                auto [it, inserted] = entries.insert(entry);
                if (!inserted)
                    const_cast<ForwardEntry&>(*it).token = entry.token; // type and oid are equal already
            }
        } catch (const IException&) {
            ok = false;
            break;
        }
    }
    if (complete)
        *complete = whole;
    return ok;
}

void ACachedObjectProxy::lazyWrite() {
    if (!NetApp::ready()) {
        coDropTimer();
        return;
    }
    bool failed = false;
    for (;;) {
        bool resumed = false;
        bool held = false; // the records held in memory, not a file
        QXString<char> spool;
        ByteString bytes;
        {
            QX::MutexLock hold(sm_copLock);
            if (sm_spoolFile.empty())
                return;
            spool = sm_spoolFile;
            if (IFile::exists(spool)) {
                resumed = true;
            } else if (IFile::exists(sm_archiveFile) && IFile::rename(sm_archiveFile, spool)) {
            } else if (!g_heldJournal.empty()) {
                held = true;
                bytes.swap(g_heldJournal);
            } else {
                if (IFile::exists(sm_archiveFile))
                    QX_LOG(AppLog::kError, "", "ACachedObjectProxy", "lazyWrite",
                           "Unable to transition file: " << LocalFailure::last(sm_archiveFile).text());
                break;
            }
            if (!held)
                coReadWholeFile(spool, bytes);
        }
        std::set<ForwardEntry> entries;
        if (!readJournal(bytes, entries, nullptr))
            QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "lazyWrite",
                   "corrupt CachedObjectProxy Logfile");
        for (const ForwardEntry& entry : entries) {
            CountedPointer<CachedObjectProxy> temp;
            const AuthToken token = coTokenFor(entry.oid);
            try {
                temp = CountedPointer<CachedObjectProxy>(
                    new CachedObjectProxy(token, entry.type, "CachedObjectProxy"));
            } catch (const IException& e) {
                QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "lazyWrite", "Caught " << e);
                continue; // a type that names nothing cannot be merged
            }
            if (token.token.empty()) {
                // Nobody of that user is logged in: the entry waits for a pass that has a token.
                temp->select(entry.oid, Select::Exchange);
                failed = true;
            } else if (!temp->mergeObject(entry.oid)) {
                failed = true;
            }
            if (failed && !resumed)
                temp->informGroupOfNewCO();
        }
        if (failed) {
            if (held) {
                // Back in front of what was held meanwhile: the next pass sends them.
                QX::MutexLock hold(sm_copLock);
                g_heldJournal.insert(0, bytes);
            }
            break;
        }
        if (held)
            continue;
        QX::MutexLock hold(sm_copLock);
        IFile::remove(spool);
    }
    QX::MutexLock hold(sm_copLock);
    if (failed && NetApp::ready()) {
        if (!sm_timer)
            sm_timer =
                std::make_unique<QXTimer<ITime>>(new FuncHandleG<void>(&coRetryUpload), kRetrySeconds, 0);
    } else if (sm_timer) {
        std::unique_ptr<QXTimer<ITime>> timer = std::move(sm_timer);
        QX::MutexUnlock released(sm_copLock);
        timer.reset();
    }
}

// ---- one object

ACachedObjectProxy::ACachedObjectProxy(const AuthToken& token, const QXString<char>& type,
                                       const char* interfaceName)
    : IClient(interfaceName ? interfaceName : "CachedObjectProxy"), m_token(token), m_type(type) {
    if (!isValidType(type))
        throw IException(IException::kInvalidArgument, "Not a cached object type: " + type.substr(0, 64));
    bool late = false;
    {
        QX::MutexLock hold(sm_copLock);
        late = sm_archiveFile.empty();
    }
    if (late) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "ACachedObjectProxy", "Late Initialization");
        MemoryConfigFile empty;
        initialize(empty);
    }
    if (sm_serverEndpoint != Endpoint::empty)
        useSpecificEndpoint(sm_serverEndpoint);
    m_modules = CountedPointer<VDictionary>(new VDictionary);
    QX::MutexLock hold(sm_copLock);
    sm_active.push_back(this);
}

ACachedObjectProxy::~ACachedObjectProxy() {
    bool wrote = false;
    try {
        wrote = persist();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "~ACachedObjectProxy", "Caught " << e);
    }
    if (wrote)
        startUpload(false);
    QX::MutexLock hold(sm_copLock);
    sm_active.remove(this);
}

bool ACachedObjectProxy::readFromStore(DataHeader& header) {
    QX::MutexLock hold(sm_copLock);
    return sm_coStoreImpl && sm_coStoreImpl->readData(this, header);
}

bool ACachedObjectProxy::readFromStore() {
    DataHeader header = m_header;
    return readFromStore(header);
}

bool ACachedObjectProxy::writeToStore() {
    QX::MutexLock hold(sm_copLock);
    return sm_coStoreImpl && sm_coStoreImpl->writeData(this);
}

void ACachedObjectProxy::select(uint32_t oid, Select how) {
    if (m_header.oid != oid && (how == Select::Load || how == Select::Save))
        persist();
    // Under the lock: another thread's store write reads the header's oid to mark the proxies of the object.
    QX::MutexLock hold(sm_copLock);
    if (m_header.oid != oid) {
        m_header = DataHeader{oid, 0, 0, 0};
        m_based = false; // the values in memory are another object's until the read
        if (how == Select::Load || how == Select::Exchange)
            m_stale = true;
        readFromStore();
    } else if ((how == Select::Load || how == Select::Exchange) && m_stale) {
        readFromStore();
    }
}

CountedPointer<VDictionary> ACachedObjectProxy::load(unsigned int oid, bool localOnly) {
    if (!localOnly)
        synchronizeCache(oid);
    select(oid, Select::Load);
    return m_modules;
}

void ACachedObjectProxy::save(unsigned int oid, const QXString<char>& name, const IVariant& value) {
    select(oid, Select::Save);
    (*m_modules)[name] = value;
    m_changedNames.insert(name);
    m_savedNames.insert(name);
    m_dirty = true;
}

void ACachedObjectProxy::commit(bool synchronous) {
    bool discarded = false;
    if (persist(discarded))
        startUpload(synchronous);
    else if (!discarded && m_dirty)
        // Nothing reached the disk: the caller keeps its changes for the next commit.
        throw IException(IException::kFile, "Cannot store the cached " + m_type + " object");
}

bool ACachedObjectProxy::persist() {
    bool discarded = false;
    return persist(discarded);
}

bool ACachedObjectProxy::persist(bool& discarded) {
    discarded = false;
    if (!m_dirty)
        return false;
    // Held from the stale check to the store write: a write of another proxy in between would make this
    // copy stale after the check, and its changes would then overwrite that write.
    QX::MutexLock hold(sm_copLock);
    if (m_stale && !rebaseOnStore()) {
        QX_LOG(AppLog::kNote, "IAdmin", "ACachedObjectProxy", "persist",
               m_type << " " << m_header.oid << " " << m_header.generation << "." << m_header.ccoVersion
                      << "." << m_header.localRevision << " is stale.  Discarding changes ");
        discarded = true;
        return false;
    }
    if (!sm_coStoreImpl)
        return false;
    ++m_header.localRevision;
    // The journal entry goes first: a commit the store holds always has one.
    if (appendJournal(m_header.oid, false) && sm_coStoreImpl->writeData(this))
        return true;
    --m_header.localRevision;
    return false;
}

bool ACachedObjectProxy::rebaseOnStore() {
    QX::MutexLock hold(sm_copLock);
    if (!m_based || !sm_coStoreImpl)
        return false;
    DataHeader stored;
    VDictionary values;
    std::set<QXString<char>> names;
    if (!sm_coStoreImpl->readCopy(m_type, m_header.oid, stored, values, names))
        return false;
    // Another writer changed a value: its copy wins, as for any stale copy.
    if (crc32(values) != m_baseCrc)
        return false;
    // The record holds the values this copy started from under a newer header (the background pass merged
    // them with the server, or a commit changed nothing): the copy's own changes go on top of it. Names the
    // record still has to send stay, with the names saved here.
    QX_LOG(AppLog::kDebug, "IAdmin", "ACachedObjectProxy", "persist",
           m_type << " " << m_header.oid << " " << m_header.generation << "." << m_header.ccoVersion << "."
                  << m_header.localRevision << " goes on from the stored " << stored.generation << "."
                  << stored.ccoVersion << "." << stored.localRevision);
    for (const QXString<char>& name : m_savedNames)
        names.insert(name);
    m_header = stored;
    m_changedNames = std::move(names);
    m_stale = false;
    return true;
}

void ACachedObjectProxy::scheduleLazyWrite(uint32_t oid, bool removed) const {
    appendJournal(oid, removed);
}

bool ACachedObjectProxy::appendJournal(uint32_t oid, bool removed) const {
    QX::MutexLock hold(sm_copLock);
    if (sm_archiveFile.empty())
        return false;
    MemStorage record(true);
    // The token text stays out of the file: the pass finds a live token for the user.
    record << removed << m_type << oid << AuthToken(m_token.user, QXString<char>());
    const ByteString& bytes = record.m_buffer;
    // A journal file that does not take the record (its drive full, read-only or failing): the record is
    // held in memory for this run's upload pass instead, so that the commit still reaches the server.
    auto holdInMemory = [&](const LocalFailure& why, const char* what) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "scheduleLazyWrite",
               what << " " << why.text() << "; the record is held in memory for this run");
        g_heldJournal += bytes;
        if (!g_journalRefusal.failed()) {
            g_journalRefusal = why;
            if (why.lasts())
                why.noteDrive("data folder", "This run keeps the learner's data in memory: it reaches the "
                                             "course server while this computer is connected to it.");
        }
        return true;
    };
    if (g_journalRefusal.lasts())
        return holdInMemory(g_journalRefusal, "Not writing to");
    const int fd = ::open(sm_archiveFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return holdInMemory(LocalFailure::last(sm_archiveFile), "Cannot open");
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const bool whole = written == static_cast<ssize_t>(bytes.size());
    const LocalFailure why = whole ? LocalFailure() : LocalFailure::last(sm_archiveFile);
    if (!whole && written > 0 && sized)
        (void)::ftruncate(fd, before.st_size); // a cut record would hide the records after it
    ::close(fd);
    if (!whole)
        return holdInMemory(why, "Cannot append to");
    return true;
}

QXString<char> ACachedObjectProxy::unsentOnlyInMemory() {
    QX::MutexLock hold(sm_copLock);
    if (!g_heldJournal.empty())
        return g_journalRefusal.failed() ? g_journalRefusal.text()
                                         : QXString<char>("the journal is in memory");
    // Commits journaled on the disk whose objects the store keeps only in memory.
    auto* sqlite = dynamic_cast<COSQLiteStore*>(sm_coStoreImpl.get());
    if (sqlite && sqlite->inMemory() && (IFile::exists(sm_archiveFile) || IFile::exists(sm_spoolFile)))
        return sqlite->fileName() + " is kept in memory";
    return QXString<char>();
}

void ACachedObjectProxy::updateStatus(uint32_t oid, CCOStatus status) const {
    if (status == Unsynchronized && (!m_modules || m_modules->empty()) && m_header.generation == 0 &&
        m_header.ccoVersion == 0)
        status = Invalid;
    VDictionary value;
    value["type"] = IVariant(m_type);
    value["iuserOid"] = IVariant(static_cast<unsigned int>(oid));
    value["status"] = IVariant(static_cast<int32_t>(status));
    IThreadMessage::Post("Super", "ccoStatus", IVariant(value));
}
