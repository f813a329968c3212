// IAdmin: logins, authentication, logoff, the session fields, the server's time and the class state.
#include "NetClient/IAdmin.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include <cryptopp/secblock.h>
// Has to stand before the MD5 header: Crypto++ offers MD5 in the namespace Weak, as used below,
// only when this is defined.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/IUserLocation.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Crypto/KeyGen.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Crypto/XConfigFile.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IPath.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"

// Guards the static members. instance holds it while the constructor takes it again through
// resetDefaults, so it must allow the same thread to lock it twice. Where both locks are needed,
// this one comes first and m_fieldsLock second; the reverse order could deadlock.
QX::Mutex IAdmin::sm_classLock;
QXString<char> IAdmin::sm_cacheRootDir("cache");
std::atomic<bool> IAdmin::sm_cacheRootSet{false};
QXString<char> IAdmin::sm_storeCacheRootDir;
std::unique_ptr<XConfigFile> IAdmin::sm_config;
std::unique_ptr<Security::ABlockCipherImpl> IAdmin::sm_DefaultBlockCipher;
std::unique_ptr<Security::ABlockCipherImpl> IAdmin::sm_LegacyBlockCipher;
// Whole seconds to add to the local clock to get the server's time; 0 until a login has measured
// it.
std::atomic<int64_t> IAdmin::sm_serverTimeSkew{0};
CountedPointer<LocalPeerGroup> IAdmin::sm_localPeerGroup;
std::set<QXString<char>> IAdmin::sm_requestServerCommands;
std::atomic<IAdmin*> IAdmin::sm_instance{nullptr};

namespace {

// The built-in key of the legacy login-cache cipher: the MD5 digest of fixed inputs. Changing them makes
// existing caches unreadable.
bool builtInLoginCacheLegacyKey(CryptoPP::SecByteBlock& key) {
    static const unsigned char number[4] = {0x2B, 0x9F, 0x31, 0x07};
    static const char first[] = "LoginCache!";  // 11 characters
    static const char second[] = "Orrindal#01"; // 11 characters
    CryptoPP::Weak::MD5 md5;
    md5.Update(number, sizeof number);
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(first), 11);
    md5.Update(number, sizeof number);
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(second), 11);
    // Final writes the whole digest, 16 bytes, so the buffer must have that size beforehand.
    key.New(CryptoPP::Weak::MD5::DIGESTSIZE);
    md5.Final(key.data());
    return true;
}

// The built-in key of the default login-cache cipher: KeyGen over a fixed table of 37 indices.
bool builtInLoginCacheKey(CryptoPP::SecByteBlock& key) {
    static const int table[37] = {12, 40, 7, 61, 33, 18, 70, 2,  55, 27, 64, 9, 45, 30, 5,  51, 38, 22, 67,
                                  14, 59, 1, 42, 26, 73, 11, 48, 35, 20, 63, 4, 57, 29, 16, 69, 44, 8};
    Security::KeyGen generator;
    if (!generator.genPassword(table, 37))
        return false;
    // Copied, because the generator and its key go away on return. If genPassword fails, the
    // caller's key is left untouched and the answer is false.
    key.Assign(generator.getKey().data(), generator.getKey().size());
    return !key.empty();
}

Security::KeySetting g_loginCacheKey("LoginCacheKey", &builtInLoginCacheKey);
Security::KeySetting g_loginCacheLegacyKey("LoginCacheLegacyKey", &builtInLoginCacheLegacyKey);

const ByteString& genkeyLegacy() {
    return g_loginCacheLegacyKey.bytes();
}

bool genkeyDefault(CryptoPP::SecByteBlock& key) {
    return g_loginCacheKey.get(key);
}

// At process exit: the instance and the login cache (which writes pending changes) go before the ciphers.
struct AdminExitCleanup {
    ~AdminExitCleanup() {
        // Users of the instance on other threads (the event log's uploads) pause first, as for deinitialize;
        // the process is ending, so nothing resumes them. The wait is bounded: an upload that does not end
        // keeps the instance, which the system then takes with the process.
        if (IAdmin::sm_beforeExit != nullptr) {
            if (!IAdmin::sm_beforeExit())
                return;
        } else if (IAdmin::sm_beforeDeinitialize != nullptr) {
            IAdmin::sm_beforeDeinitialize();
        }
        delete IAdmin::instance();
        QX::MutexLock hold(IAdmin::sm_classLock);
        IAdmin::sm_config.reset();
    }
};

std::vector<int32_t> defaultAvatar() {
    return {0, 0, 0, 0, 0, 0, 0, 120};
}

const QXString<char>* internedName(const char* text) {
    // Looked up each time: interned pointers are not kept in statics.
    QX::MutexLock hold(IAdmin::sm_classLock);
    return UniqueString::Get(text);
}

} // namespace

namespace {
// Defined after the static members, so it is destroyed before them. Without it the reverse order
// of destruction would take the ciphers before sm_config, which still needs them to write its
// pending changes.
AdminExitCleanup g_adminExitCleanup;
}

IAdmin::IAdmin() : IClient("Security") {
    resetDefaults();
}

IAdmin::~IAdmin() {
    IAdmin* self = this;
    // Clears the pointer only if it still names this object. deinitialize has already emptied it,
    // and by now another thread may have made a new instance that must stay registered.
    sm_instance.compare_exchange_strong(self, nullptr);
}

// The first load spares the lock once the instance exists. The second, under the lock, catches the
// thread that waited while another made it. The release store lets no thread see the pointer
// before the finished object. After deinitialize the next call makes a fresh instance.
IAdmin* IAdmin::instance() {
    IAdmin* admin = sm_instance.load(std::memory_order_acquire);
    if (admin)
        return admin;
    QX::MutexLock hold(sm_classLock);
    admin = sm_instance.load(std::memory_order_acquire);
    if (!admin) {
        admin = new IAdmin;
        sm_instance.store(admin, std::memory_order_release);
    }
    return admin;
}

const QXString<char>* IAdmin::GetMsgClass() {
    return internedName("IAdmin");
}

const QXString<char>* IAdmin::GetMsgCommandServerTimeSkew() {
    return internedName("ServerTimeSkew");
}

const QXString<char>* IAdmin::GetMsgCommandRecordLog() {
    return internedName("RecordLog");
}

QXString<char> IAdmin::loginCachePath() {
    QX::MutexLock hold(sm_classLock);
    return sm_cacheRootDir + "/login.xcf";
}

// Prepares the cache folder and opens the login cache. A null directory counts as an empty path.
// If the file can be neither opened nor moved out of the way, sm_config stays empty and the
// function still returns normally.
void IAdmin::initialize(const char* dataDirectory) {
    QX::MutexLock hold(sm_classLock);
    QXString<char> root;
    IPath::buildPathString(root, {QXString<char>(dataDirectory ? dataDirectory : ""), "cache"});
    sm_cacheRootDir = root;
    sm_cacheRootSet.store(true);
    IDir::makeDir(root);
    ::chmod(root.c_str(), 0700); // the login cache is for this user only
    const QXString<char> path = root + "/login.xcf";

    // The old cache closes first: it works through raw pointers to the ciphers replaced on the
    // next two lines.
    sm_config.reset();
    sm_LegacyBlockCipher.reset(new Security::QXBlockCipherLegacy(&genkeyLegacy));
    sm_DefaultBlockCipher.reset(new Security::QXBlockCipherDefault(&genkeyDefault));
    Security::ABlockCipherImpl* const ciphers[2] = {sm_DefaultBlockCipher.get(), sm_LegacyBlockCipher.get()};

    // Ciphers in the order default, legacy; a file neither reads is deleted and an empty cache made. The
    // rounds are bounded so that a path that keeps failing (a folder in its place) cannot loop.
    int index = 0;
    // A file in the default cipher opens in round 0. A legacy one fails there, opens in round 1
    // and is switched over. A damaged one fails in both, is set aside, and round 2 starts again
    // with the default cipher on a path that is now free.
    for (int round = 0; round < 16; ++round) {
        try {
            std::unique_ptr<XConfigFile> config(new XConfigFile(path, ciphers[index], true));
            if (index == 1)
                config->setBlockCipher(ciphers[0]); // the next write re-enciphers the file
            sm_config = std::move(config);
            break;
        } catch (const IException& e) {
            sm_config.reset();
            if (index == 0) {
                index = 1;
                continue;
            }
            // Set aside, not deleted: kept for whoever looks into it, never read again; an empty cache
            // follows.
            QXString<char> movedTo;
            // Removing is the fallback when the file cannot be renamed. If both fail, another
            // round would meet the same file, so the loop ends without a cache.
            if (!IFile::setAside(path, movedTo) && !IFile::remove(path)) {
                QX_LOG(AppLog::kWarning, "Net", "IAdmin", "initialize",
                       "Cannot set aside the damaged " << LocalFailure::last(path).text() << ". Caught "
                                                       << e);
                break;
            }
            QX_LOG(AppLog::kWarning, "Net", "IAdmin", "initialize",
                   "The login cache " << path << " is damaged (" << e.message() << "): set aside as "
                                      << (movedTo.empty() ? QXString<char>("nothing (removed)") : movedTo));
            index = 0;
        } catch (...) {
            sm_config.reset();
            QX_LOG(AppLog::kWarning, "Net", "IAdmin", "initialize",
                   "Setting aside " << path << ". Caught unknown exception!");
            QXString<char> movedTo;
            if ((!IFile::setAside(path, movedTo) && !IFile::remove(path)) || index == 1)
                break;
            index = 1;
        }
    }
    if (IFile::exists(path))
        ::chmod(path.c_str(), 0600);
}

void IAdmin::deinitialize() {
    // Lives to the end of the function, so the pause covers the whole teardown and not just the
    // deletion.
    const UsersPaused paused;
    // The pointer is emptied before the object is deleted, so a call to instance from here on
    // cannot return the dying object.
    delete sm_instance.exchange(nullptr);
    QX::MutexLock hold(sm_classLock);
    if (sm_localPeerGroup) {
        // Both handlers go before the group is released, so that no login update is delivered to
        // this class while its cache and ciphers are being taken down.
        sm_localPeerGroup->UnRegisterHandler("LoginUpdateRequest");
        sm_localPeerGroup->UnRegisterHandler("LoginUpdateNotify");
        sm_localPeerGroup->Release();
        sm_localPeerGroup = CountedPointer<LocalPeerGroup>();
    }
    const QXString<char> path = sm_cacheRootDir + "/login.xcf";
    // Before the ciphers below, because closing the cache may still encipher pending changes.
    sm_config.reset();
    if (IFile::exists(path))
        ::chmod(path.c_str(), 0600);
    sm_DefaultBlockCipher.reset();
    sm_LegacyBlockCipher.reset();
}

namespace {
void lowerAscii(QXString<char>& text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

// Brings name and domain into the form used in login keys. "Ann.Lee.School" gives name "ann" and
// domain "lee.school", whatever domain was passed; "Ann" with domain "North" gives "ann" and
// "north"; "ann." keeps the passed domain in lower case. Leading dots are skipped, and a name of
// dots alone becomes empty. A name with '@' is neither split nor lowered, only trimmed, and so is
// its domain.
void IAdmin::parseUser(QXString<char>& name, QXString<char>& domain) {
    if (name.find('@') == QXString<char>::npos) {
        lowerAscii(name);
        const size_t start = name.find_first_not_of('.');
        size_t rest = QXString<char>::npos;
        QXString<char> first;
        if (start != QXString<char>::npos) {
            const size_t end = name.find('.', start);
            first = name.substr(start, end == QXString<char>::npos ? QXString<char>::npos : end - start);
            if (end != QXString<char>::npos)
                rest = name.find_first_not_of('.', end);
        }
        if (rest != QXString<char>::npos) {
            const size_t lineEnd = name.find_first_of("\r\n", rest);
            domain =
                name.substr(rest, lineEnd == QXString<char>::npos ? QXString<char>::npos : lineEnd - rest);
        } else {
            lowerAscii(domain);
        }
        name = first;
    }
    name.trim(QXString<char>::kBoth);
    domain.trim(QXString<char>::kBoth);
}

bool IAdmin::isLoginKey(const QXString<char>& section) {
    if (section.empty() || section.size() > 1024)
        return false;
    for (size_t dot = section.find('.'); dot != QXString<char>::npos; dot = section.find('.', dot + 1)) {
        QXString<char> name = section.substr(0, dot);
        QXString<char> domain = section.substr(dot + 1);
        parseUser(name, domain);
        if (!name.empty() && name + "." + domain == section)
            return true;
    }
    return false;
}

// Without a connection manager the answer is a default Endpoint, which is sent to the server like
// any other.
Endpoint IAdmin::listenerEndpoint() {
    Endpoint endpoint;
    if (ConnectionManager* manager = NetApp::connMgr())
        manager->getListenerEndpoint(endpoint, QXString<char>());
    return endpoint;
}

// Asks the server first and accepts its refusal as final: a nonzero result is returned without a
// look at the cache. The local cache decides only when the network is not ready or the attempt
// threw. The login key is set before either, so it names the new user even after a failed login.
int IAdmin::login(const QXString<char>& name, const QXString<char>& password, const QXString<char>& domain) {
    QXString<char> user = name;
    QXString<char> place = domain;
    parseUser(user, place);
    {
        QX::MutexLock hold(m_fieldsLock);
        m_loginKey = user + "." + place;
    }
    if (NetApp::ready()) {
        try {
            const Endpoint endpoint = listenerEndpoint();
            IUserLocation location(endpoint);
            std::unique_ptr<Request> request(makeRequest("login", true));
            request->secure(true);
            *request << user << password << endpoint << place;
            const int result = processLogin(*request, location);
            if (result == loginOk) {
                saveLocalInfoToCache(true, user, place, password);
                informGroupOfLatestLogin();
            }
            return result;
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Net", "IAdmin", "login", "Caught " << e);
        }
    }
    QX_LOG(AppLog::kInfo, "Net", "IAdmin", "login", "Using local cache");
    // netFailure is the answer only for a user unknown on this computer, where nothing can be said
    // about the password.
    switch (localLoginOutcome(password)) {
    case LocalLogin::kLoggedIn:
        return loginOk;
    case LocalLogin::kWrongPassword:
        // The learner logged in here before: the password is what is wrong, whatever the server's state.
        QX_LOG(AppLog::kInfo, "Net", "IAdmin", "login",
               "The password does not match the one kept on this computer for " << loginKey());
        return authFailure;
    case LocalLogin::kUnknownHere:
        break;
    }
    return netFailure;
}

// Has no offline path: without the network, or after an exception, the result is netFailure.
// Neither the login key nor the local cache is touched, since no name or password is at hand.
int IAdmin::login(const QXString<char>& token) {
    if (!NetApp::ready())
        return netFailure;
    try {
        const Endpoint endpoint = listenerEndpoint();
        IUserLocation location(endpoint);
        std::unique_ptr<Request> request(makeRequest("ssoLogin", true));
        request->secure(true);
        *request << token << endpoint;
        return processLogin(*request, location);
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Net", "IAdmin", "login", "Caught " << e);
    }
    return netFailure;
}

int IAdmin::processLogin(Request& request, IUserLocation& location) {
    // The round trip by the monotonic clock: half of it is the reply's age when it arrives.
    const auto sent = std::chrono::steady_clock::now();
    request.invoke(true, true);
    const double roundTrip = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    unsigned char result = 0;
    request >> result;
    // A refusal is passed on as the server's own code, before anything of the session is changed.
    if (result != 0)
        return result;
    AuthToken token;
    QXString<char> description;
    std::vector<int32_t> avatar;
    unsigned int count = 0;
    QXString<char> address;
    ITime server(0);
    int year = 0;
    // Read completely into locals first, so an exception halfway through the reply leaves the
    // current session as it was. The order is the server's and must not change.
    request >> token >> description >> avatar >> count >> address >> server >> year;
    QX::Uuid session;
    session.generate();
    {
        // One lock around the whole set, so no reader finds the new token beside the old session
        // id or description.
        QX::MutexLock hold(m_fieldsLock);
        m_token = token;
        m_description = description;
        m_avatarInfo = avatar;
        m_loginCount = count;
        m_networkAddress = address;
        m_schoolYear = year;
        m_sessionID = session;
    }
    // Half the round trip, rounded to whole seconds: 3.0 s adds 2, 0.8 s adds 0. If the server
    // then reads 1002 and the local clock 990, the skew is 12.
    server += static_cast<int64_t>(std::floor(roundTrip * 0.5 + 0.5));
    serverTimeSkew(static_cast<long>(server.seconds() - ITime().seconds()));
    location.observed = address;
    if (ConnectionManager* manager = NetApp::connMgr())
        manager->setLocation(location);
    return loginOk;
}

// Checks a password and takes over the new token, but unlike login leaves the session id,
// description, avatar settings, school year and time skew alone. The server's no is returned as
// false at once; the cache is asked only without a network or after an exception.
bool IAdmin::authenticate(const QXString<char>& name, const QXString<char>& password,
                          const QXString<char>& domain, const QXString<char>& clientText) {
    QXString<char> user = name;
    QXString<char> place = domain;
    parseUser(user, place);
    {
        QX::MutexLock hold(m_fieldsLock);
        m_loginKey = user + "." + place;
    }
    if (NetApp::ready()) {
        try {
            std::unique_ptr<Request> request(makeRequest("auth", true));
            request->secure(true);
            *request << user << password << place << clientText;
            request->invoke(true, true);
            bool accepted = false;
            *request >> accepted;
            if (accepted) {
                AuthToken token;
                *request >> token;
                {
                    QX::MutexLock hold(m_fieldsLock);
                    m_token = token;
                }
                saveLocalInfoToCache(false, user, place, password);
                informGroupOfLatestLogin();
            }
            return accepted;
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Net", "IAdmin", "authenticate", "Caught " << e);
        }
    }
    QX_LOG(AppLog::kInfo, "Net", "IAdmin", "authenticate", "Using local cache");
    return localLogin(password);
}

void IAdmin::logoff_() {
    if (!NetApp::ready())
        return;
    try {
        // With nobody logged in this throws, and the catch below ends the call with a log line
        // before any request is made.
        const AuthToken token = authToken();
        std::unique_ptr<Request> request(makeRequest("logoff", true));
        request->secure(true); // the token travels enciphered
        request->timeout(5);
        *request << token << token.user;
        request->invoke(true, true);
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Net", "IAdmin", "logoff", "Caught " << e);
    }
}

void IAdmin::logoff() {
    // Comes first because it needs the token cleared below. Its failures are caught and logged, so
    // the local session ends even if the server was never reached.
    logoff_();
    {
        QX::MutexLock hold(m_fieldsLock);
        m_token.user = kNobody;
        m_sessionID.clear();
    }
    resetDefaults();
}

// Returns a copy taken under the lock, so the caller may go on using it while another thread logs
// off; it is then a token of the ended session.
AuthToken IAdmin::authToken() const {
    QX::MutexLock hold(m_fieldsLock);
    if (m_token.user == kNobody)
        throw IException(static_cast<IException::Code>(3072), "Not logged in");
    return m_token;
}

QX::Uuid IAdmin::sessionID() const {
    QX::MutexLock hold(m_fieldsLock);
    if (m_token.user == kNobody)
        throw IException(static_cast<IException::Code>(3072), "Not logged in");
    return m_sessionID;
}

bool IAdmin::isLoggedIn() const {
    QX::MutexLock hold(m_fieldsLock);
    return m_token.user != kNobody;
}

void IAdmin::resetDefaults() {
    QX::MutexLock hold(sm_classLock);
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    // Taken while the class lock is held. Code that already holds m_fieldsLock must not call this
    // function.
    QX::MutexLock fields(m_fieldsLock);
    m_avatarInfo = defaultAvatar();
    m_loginCount = 0;
    // tm_mon counts from 0, so 7 is August: March 2024 gives 2023, August 2024 gives 2024. A
    // successful login replaces this guess with the server's value.
    m_schoolYear = local.tm_year + 1900 - (local.tm_mon < 7 ? 1 : 0); // January to July: the year before
    m_loginKey.clear();
    m_description.clear();
    m_networkAddress.clear();
    m_permissions.reset();
    m_token.user = kNobody;
    m_sessionID.clear();
}

QXString<char> IAdmin::loginKey() const {
    QX::MutexLock hold(m_fieldsLock);
    return m_loginKey;
}

QXString<char> IAdmin::description() const {
    QX::MutexLock hold(m_fieldsLock);
    return m_description;
}

uint32_t IAdmin::loginCount() const {
    QX::MutexLock hold(m_fieldsLock);
    return m_loginCount;
}

QXString<char> IAdmin::networkAddress() const {
    QX::MutexLock hold(m_fieldsLock);
    return m_networkAddress;
}

int32_t IAdmin::schoolYear() const {
    QX::MutexLock hold(m_fieldsLock);
    return m_schoolYear;
}

std::vector<int32_t> IAdmin::avatarSettings() const {
    QX::MutexLock hold(m_fieldsLock);
    return m_avatarInfo;
}

namespace {

// Null means the system clock; setLocalClock puts another in its place, and null again brings the
// system clock back.
std::atomic<IAdmin::LocalClock> g_adminLocalClock{nullptr};

} // namespace

void IAdmin::setLocalClock(LocalClock clock) {
    g_adminLocalClock.store(clock);
}

// Local time plus the measured skew: 990 with a skew of 12 gives 1002. Before the first login the
// skew is 0 and this is plain local time.
ITime IAdmin::serverTime() {
    QX::MutexLock hold(sm_classLock);
    const LocalClock clock = g_adminLocalClock.load();
    ITime now = clock ? clock() : ITime();
    now += sm_serverTimeSkew.load();
    return now;
}

long IAdmin::serverTimeSkew() {
    return static_cast<long>(sm_serverTimeSkew.load());
}

void IAdmin::serverTimeSkew(long skew) {
    {
        // Held for the store alone, so that logging and posting below do not run under the class
        // lock. The store comes first because serverTime in the log line must already use the new
        // skew.
        QX::MutexLock hold(sm_classLock);
        sm_serverTimeSkew.store(skew);
    }
    // Asked beforehand to spare computing the server time when the line would not be written.
    if (AppLog::loggingOk(AppLog::kInfo)) {
        const ITime server = serverTime();
        QX_LOG(AppLog::kInfo, "Net", "IAdmin", "serverTimeSkew",
               "Server Time: " << server.toString("%x %X", ITime::ZoneLocal)
                               << "  Skew: " << static_cast<int64_t>(skew) << " seconds.");
    }
    AppLog::timeSkew(skew);
    IThreadMessage::Post(GetMsgClass(), GetMsgCommandServerTimeSkew(), IVariant(static_cast<int32_t>(skew)));
}

void IAdmin::configure(const AConfigFile& config) {
    const QXString<char> text =
        config.findValue("AppConfig", "RequestServerCommands", IVariant(), false).toString();
    std::set<QXString<char>> commands;
    size_t start = 0;
    while (start < text.size()) {
        // Commas and spaces both separate names, in any number. For "login, auth" the first piece
        // is "login"; the space after the comma gives an empty piece, which the test below skips,
        // and then "auth" follows.
        size_t end = text.find_first_of(", ", start);
        if (end == QXString<char>::npos)
            end = text.size();
        if (end > start)
            commands.insert(text.substr(start, end - start));
        start = end + 1;
    }
    // The set is built without the lock and swapped in whole: readers that take the lock see the
    // old list or the new one, never a mixture. Names from an earlier configuration do not
    // survive.
    QX::MutexLock hold(sm_classLock);
    sm_requestServerCommands = std::move(commands);
}
