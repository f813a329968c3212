/*
 * Serves files to remote clients in chunks. dispatch unpacks a command and calls the matching
 * method: prepare stores an entry under a token and sends the first chunk, and getNext calls the
 * entry's fill until no files are left. pushDownload sends its first chunk as the reply and leaves
 * the rest to work objects on a thread pool shared by the services. m_lock guards the service's
 * tables and counters and is released before files are searched or read; each entry's fillLock
 * serializes its chunks. A timer drops idle entries, and shutdown waits for pushes and entries to
 * end.
 */
#include "Res/Download/Download_i.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>

#include <cxxabi.h>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/FileVerRequest.h"
#include "Net/Wire/Request.h"
#include "Res/Download/DownloadChecksums.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStore.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadPool.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

#define SERVICE_LOG(level, function, text) QX_LOG(level, "Download", "Download_i", function, text)

namespace {

// Used twice by initialize: as the upper bound of a chunk and as the amount from which a missing
// burst is derived.
constexpr uint32_t kMaxChunk = 65536;

// The push pool and its settings, shared by every live service; guarded by their own mutex.
struct PushPool {
    QX::Mutex lock;
    uint32_t minimum = 5;
    uint32_t maximum = 20;
    uint32_t services = 0;
    CountedPointer<ThreadPolicy> pool;
};

PushPool& pushPool() {
    // Allocated once and never deleted, so a service destroyed during static destruction still
    // finds the mutex and the counters.
    static auto* pool = new PushPool;
    return *pool;
}

// The registered "Download" service, for the process-wide shutdown.
CountedPointer<Download_i> findService() {
    CountedPointer<Interface> found = ConnectionManager::findInterface("Download");
    CountedPointer<Download_i> service;
    // If the interface registered under this name has another type, the cast gives null and
    // shutdown returns without doing anything.
    service = dynamic_cast<Download_i*>(found.get());
    return service;
}

// Whether an optional trailing value follows.
bool hasMoreValues(const Request& r) {
    const Request::TypeCode next = r.nextType();
    return next != Request::kUnknown && next != Request::kEnd;
}

void checkRequestCount(size_t count) {
    // The limit itself is still accepted; one file more raises the exception.
    if (count > Download_i::kMaxRequestFiles)
        throw IException(IException::kNetIncomplete, "Download_i: too many files in one request");
}

// Reads a file list and bounds it.
void readFiles(Request& r, std::list<FileVer>& files) {
    r >> files;
    checkRequestCount(files.size());
}

void checkRuntimeVersion(uint32_t clientVersion, const Request& r) {
    const uint32_t server = AssetStoreMgr::defaultRuntimeVersion();
    // A server version of 0xFFFFFFFF turns the test off, and a client that sent no version carries
    // 0xFFFFFFFF and passes. With server version 7, a client with 7 goes on and one with 6 is
    // refused.
    if (server == 0xFFFFFFFF || clientVersion >= server)
        return;
    const QXString<char> text = "Runtime Version Mismatch.  Server: " + std::to_string(int32_t(server)) +
                                "  Client " + std::to_string(int32_t(clientVersion));
    SERVICE_LOG(AppLog::kInfo, "dispatch", text << " from " << r.address().host << ":" << r.address().port);
    throw IException(static_cast<IException::Code>(5122), text);
}

} // namespace

// ----- service -----

Download_i::Download_i(const QXString<char>& name) : Interface(name), m_publishHosts(defaultPublishHosts()) {
    asyncMode(2);
    // handleAsync names the same two commands; a change to one place needs the other as well.
    asyncCommands().insert("prepareEx");
    asyncCommands().insert("getNextEx");
    PushPool& pp = pushPool();
    QX::MutexLock hold(pp.lock);
    // The first live service creates the pool and starts the traffic timer; later ones only raise
    // the count.
    if (pp.services++ == 0) {
        pp.pool = CountedPointer<ThreadPolicy>(
            new ThreadPoolFair(pp.minimum, pp.maximum, QX::Thread::kPriorityNormal, "PushDownload"));
        startTrafficTimer();
    }
}

Download_i::~Download_i() {
    // The timer goes first because its pass works on the entries and the lock of this object.
    m_reaperTimer.reset();
    PushPool& pp = pushPool();
    CountedPointer<ThreadPolicy> pool;
    {
        QX::MutexLock hold(pp.lock);
        if (--pp.services == 0) {
            pool = pp.pool;
            pp.pool = nullptr;
            stopTrafficTimer();
        }
    }
    // The pool is stopped after its lock has been released, so a thread that needs pp.lock is not
    // held up while the workers finish.
    if (pool)
        pool->stop(true);
}

void Download_i::configure(AConfigFile& config) {
    HostList hosts;
    hosts.parse(config.findValue("AppConfig", "DownloadPublishHosts", IVariant(""), false).toString());
    // Replaces the whole list, including the defaults copied in the constructor; nothing is
    // merged.
    publishHosts(hosts);
}

namespace {

struct DefaultPublishHosts {
    std::mutex lock;
    HostList hosts;
};

DefaultPublishHosts& defaultPublish() {
    // Never destroyed, so services created or ended late in the process can still use its lock.
    static DefaultPublishHosts* const instance = new DefaultPublishHosts;
    return *instance;
}

} // namespace

void Download_i::defaultPublishHosts(const HostList& hosts) {
    // A change reaches services constructed afterwards; the existing ones keep the copy they took.
    std::lock_guard<std::mutex> hold(defaultPublish().lock);
    defaultPublish().hosts = hosts;
}

HostList Download_i::defaultPublishHosts() {
    std::lock_guard<std::mutex> hold(defaultPublish().lock);
    return defaultPublish().hosts;
}

void Download_i::publishHosts(const HostList& hosts) {
    QX::MutexLock hold(m_lock);
    m_publishHosts = hosts;
}

void Download_i::addSearchPath(const QXString<char>& path) {
    QX::MutexLock hold(m_lock);
    // A path is listed once. The order matters, since servedPath uses the first path for a request
    // that names none.
    if (std::find(m_searchPaths.begin(), m_searchPaths.end(), path) == m_searchPaths.end())
        m_searchPaths.push_back(path);
}

void Download_i::reaperPeriod(uint32_t seconds) {
    QX::MutexLock hold(m_lock);
    // Zero becomes 1. The value is read when prepare creates the timer, so it has to be set before
    // the first prepare to count.
    m_reaperPeriod = std::max<uint32_t>(1, seconds);
}

void Download_i::guardSearchPath(const QXString<char>& path, HostCheck check) {
    QX::MutexLock hold(m_lock);
    if (check) {
        // Replaces an earlier check for the same path, and the path becomes served if it was not
        // yet.
        m_guards[path] = std::move(check);
        if (std::find(m_searchPaths.begin(), m_searchPaths.end(), path) == m_searchPaths.end())
            m_searchPaths.push_back(path);
    } else if (m_guards.erase(path)) {
        m_searchPaths.erase(std::remove(m_searchPaths.begin(), m_searchPaths.end(), path),
                            m_searchPaths.end());
    }
}

// Resolves the path a client asked for into one it may read from, or throws. A requested path has
// to equal a listed one exactly; a blank one takes the first in the list.
QXString<char> Download_i::servedPath(const QXString<char>& requested, const QXString<char>& host) const {
    QXString<char> path;
    HostCheck check;
    {
        QX::MutexLock hold(m_lock);
        if (m_searchPaths.empty())
            throw IException(IException::kNotAuthorized, "Download_i - no search path is served");
        if (requested.empty())
            path = m_searchPaths.front();
        else if (std::find(m_searchPaths.begin(), m_searchPaths.end(), requested) == m_searchPaths.end())
            throw IException(IException::kNotAuthorized, "Download_i - search path not served");
        else
            path = requested;
        // The guard is looked up for the resolved path, so the default path is guarded as well
        // when the request leaves it blank. The check is copied to be called after the lock is
        // released.
        auto guard = m_guards.find(path);
        if (guard != m_guards.end())
            check = guard->second;
    }
    // The check asks the peer group, whose lock is never taken under the service's.
    if (check && !check(Endpoint(host, 0))) {
        SERVICE_LOG(AppLog::kNote, "servedPath", "search path " << path << " refused to " << host);
        throw IException(IException::kNotAuthorized, "Download_i - search path not served to this host");
    }
    return path;
}

// The caller holds m_lock. The limit per host counts prepared entries, while pushes in progress
// count towards the total only. Reaching either limit refuses the new download.
void Download_i::checkCaps(const QXString<char>& host) const {
    size_t forHost = 0;
    for (const auto& [token, entry] : m_entries)
        if (entry->host == host)
            ++forHost;
    if (forHost >= kMaxEntriesPerHost || m_entries.size() + m_pushes >= kMaxEntries)
        throw IException(IException::kNet, "Download_i - too many prepared downloads, try again later");
}

bool Download_i::handleAsync(Request& request) const {
    return request.command() == "prepareEx" || request.command() == "getNextEx";
}

int Download_i::getAsyncPriority(Request& request) const {
    if (!handleAsync(request))
        return 0;
    // Reads from a copy, because dispatch still has to unpack the request itself.
    Request copy(request);
    int32_t priority = 0;
    try {
        copy >> priority;
    } catch (const IException&) {
        return 0;
    }
    // Priorities can be lowered but not raised: 12 becomes 0 and -70000 becomes -50000.
    return std::clamp<int32_t>(priority, -50000, 0);
}

// Both callers run this without holding m_lock and before initialize, so listeners are told before
// the files are looked up.
void Download_i::askPeerRequestListeners(const QXString<char>& searchPath) {
    const INotificationReason reason = PeerRequestMsg::PeerRequestReason();
    PeerRequestMsg message(reason, *this, searchPath);
    NotifyListeners(message);
}

// False means that the interface name or the command is not handled here; refusals and failures
// leave as exceptions. Each branch reads its arguments completely before r.reset(), because the
// same request object then takes the reply.
bool Download_i::dispatch(Request& r) {
    if (r.interfaceName() != m_name)
        return false;
    const QXString<char> command = r.command();
    const QXString<char> host = r.address().host;
    if (command == "prepare" || command == "prepareEx") {
        std::list<FileVer> files;
        uint32_t chunk = 0;
        std::string path;
        int32_t wait = 0;
        bool group = false;
        // Stays at this value when the client sends no version, which lets it pass
        // checkRuntimeVersion.
        uint32_t version = 0xFFFFFFFF;
        readFiles(r, files);
        r >> chunk >> path >> wait;
        // The optional values are told apart by position alone, so a version can be sent only
        // behind a group flag.
        if (hasMoreValues(r))
            r >> group;
        if (hasMoreValues(r))
            r >> version;
        // Here the version test depends on a setting; pushDownload makes it in any case.
        if (AssetStoreMgr::handleRuntimeVersionException())
            checkRuntimeVersion(version, r);
        std::list<QX::FileInfo> pieces;
        FileVerList list(files.begin(), files.end());
        const uint32_t token = prepare(host, list, chunk, path, wait, group, pieces);
        r.reset();
        // The checksums have to come last: a client reads them behind the values it knows, and one
        // that does not look for them is not disturbed.
        r << pieces << token << piecechecksums::of(pieces);
        return true;
    }
    if (command == "getNext" || command == "getNextEx") {
        uint32_t token = 0;
        r >> token;
        // The pieces and their buffers stay with this thread for the next chunk it serves: a chunk allocates
        // and clears nothing.
        static thread_local std::list<QX::FileInfo> pieces;
        // The list may still hold pieces of another client's download. fill overwrites the
        // elements it uses and erases the others, so the reply carries this token's pieces alone.
        const bool more = getNext(host, token, pieces);
        r.reset();
        r << pieces << more << piecechecksums::of(pieces);
        return true;
    }
    if (command == "cancel") {
        uint32_t token = 0;
        r >> token;
        cancel(host, token);
        r.reset();
        return true;
    }
    if (command == "publish") {
        bool allowed = false;
        {
            QX::MutexLock hold(m_lock);
            // An empty host list refuses everyone. The decision comes before the pieces are
            // unpacked, so a refused host's files are not read from the request.
            allowed = !m_publishHosts.empty() && m_publishHosts.contains(host);
        }
        if (!allowed) {
            SERVICE_LOG(AppLog::kNote, "dispatch", "Download_i::publish denied to " << host);
            throw IException(IException::kNotAuthorized, "Download_i::publish - Not Authorized");
        }
        std::list<QX::FileInfo> pieces;
        r >> pieces;
        checkRequestCount(pieces.size());
        const bool published = publishFileInfoList(pieces);
        r.reset();
        r << published;
        return true;
    }
    if (command == "publishingIncrement") {
        const uint32_t increment = publishingIncrement();
        r.reset();
        r << increment;
        return true;
    }
    if (command == "dir") {
        std::list<FileVer> files;
        readFiles(r, files);
        std::string path;
        if (hasMoreValues(r))
            r >> path;
        const QXString<char> served = servedPath(path, host);
        bool all = true;
        // The answer keeps the order and length of the request. A file that is not found stays in
        // the list with revision 0 and size 0, and one such file is enough to make the flag false.
        for (FileVer& f : files)
            if (!AssetStoreMgr::SearchAndDir(f, served)) {
                f.revision = 0;
                f.size = 0;
                all = false;
            }
        r.reset();
        r << all << files;
        return true;
    }
    if (command == "pushDownload") {
        pushDownload(r);
        return true;
    }
    if (command == "stats") {
        std::vector<uint64_t> bytes;
        std::vector<uint32_t> packets;
        computeStats(bytes, packets);
        r.reset();
        // Where uint64_t is unsigned long, as on 64-bit Linux, the two vector types differ, hence
        // the copy into the type that is written.
        r << std::vector<unsigned long long>(bytes.begin(), bytes.end()) << packets;
        return true;
    }
    // "flushCache" is left to local callers (AssetStoreMgr::flushAllCache): a peer may not empty our caches.
    return false;
}

uint32_t Download_i::prepare(const QXString<char>& host, const FileVerList& files, uint32_t chunkSize,
                             const QXString<char>& searchPath, int32_t waitValue, bool groupFlag,
                             std::list<QX::FileInfo>& pieces) {
    pieces.clear();
    checkRequestCount(files.size());
    const QXString<char> path = servedPath(searchPath, host);
    CountedPointer<PreparedEntry> entry;
    uint32_t token = 0;
    {
        QX::MutexLock hold(m_lock);
        // Token 0 with no pieces looks to the client like a finished download that brought
        // nothing.
        if (m_shuttingDown)
            return 0;
        checkCaps(host);
        // Zero is skipped because it tells the client that nothing remains: after 0xFFFFFFFF the
        // next token is 1.
        token = m_lastToken + 1;
        if (token == 0)
            token = 1;
        m_lastToken = token;
        if (!m_reaperTimer) {
            // The destructor stops the timer (waiting for a running pass) before the service goes.
            m_reaperTimer = std::make_unique<QXTimer<ITime>>(new FuncHandleM(this, &Download_i::reap),
                                                             m_reaperPeriod, m_reaperPeriod);
        }
        CountedPointer<PreparedEntry>& slot = m_entries[token];
        if (!slot)
            slot = CountedPointer<PreparedEntry>(new PreparedEntry);
        entry = slot;
        entry->chunkSize = chunkSize;
        entry->host = host;
        entry->searchPath = path;
        auto& cache = m_notFound[path];
        // Files recently reported missing on this path are left out of the entry, so the search is
        // not repeated for them. The client notices only that no piece arrives.
        for (const FileVer& f : files) {
            if (m_cacheEnabled && !cache.empty() && cache.count(f))
                continue;
            entry->files.push_back({FileVer(f.name, f.revision, 0), f.size});
        }
    }
    if (waitValue == 0)
        askPeerRequestListeners(path);
    // m_lock has to be free here, since the search can take long and initialize may call
    // reportNotFound, which takes the lock itself.
    try {
        entry->initialize(groupFlag, *this);
    } catch (...) {
        // No client holds the token of a failed preparation: it goes at once.
        QX::MutexLock hold(m_lock);
        m_entries.erase(token);
        m_condition.broadcast();
        throw;
    }
    // getNext removes the entry together with the last chunk, so a token is returned only while it
    // can still be used.
    return getNext(host, token, pieces) ? token : 0;
}

bool Download_i::getNext(const QXString<char>& host, uint32_t token, std::list<QX::FileInfo>& pieces) {
    CountedPointer<PreparedEntry> entry;
    {
        QX::MutexLock hold(m_lock);
        auto found = m_entries.find(token);
        if (found == m_entries.end()) {
            SERVICE_LOG(AppLog::kDebug, "getNext",
                        "Could not find token " << token
                                                << " on list - throwing Unauthorized token exception!");
            throw IException(IException::kFileVersion, "Unrecognized token - not found in prepared list");
        }
        // A token works only for the host that prepared it. The client gets the same exception
        // code as for an unknown token.
        if (found->second->host != host) {
            SERVICE_LOG(AppLog::kDebug, "getNext",
                        "Host mismatch for token " << token << ", stored host = " << found->second->host
                                                   << ", presented host = " << host
                                                   << ", throwing Unauthorized token exception!");
            throw IException(IException::kFileVersion, "Unrecognized token - destination was another host");
        }
        // This reference keeps the entry alive while it is filled, even if cancel or reap removes
        // it from the table meanwhile.
        entry = found->second;
        entry->lastUse = static_cast<int32_t>(m_reaperTicks);
    }
    bool more = false;
    {
        // Two requests with the same token would otherwise move the file list and offsets at the
        // same time. Other tokens are not held up, as m_lock is already released.
        QX::MutexLock serial(entry->fillLock);
        more = entry->fill(pieces);
    }
    if (!more)
        cancel(host, token);
    return more;
}

void Download_i::cancel(const QXString<char>& host, uint32_t token) {
    CountedPointer<PreparedEntry> gone; // released after the lock
    QX::MutexLock hold(m_lock);
    auto found = m_entries.find(token);
    // An unknown token and one of another host are both ignored without an error, so getNext and a
    // client may cancel the same token one after the other.
    if (found == m_entries.end() || found->second->host != host)
        return;
    gone = found->second;
    m_entries.erase(found);
    // Wakes shutdown, which may be waiting for the table to become empty.
    m_condition.broadcast();
}

void Download_i::reportNotFound(const QXString<char>& searchPath, const FileVerList& files) {
    QX::MutexLock hold(m_lock);
    if (!m_cacheEnabled)
        return;
    // Kept per search path, since a file missing on one path may exist on another. reap empties
    // all of these sets from time to time.
    auto& cache = m_notFound[searchPath];
    for (const FileVer& f : files)
        cache.insert(f);
}

bool Download_i::publishFileInfoList(const std::list<QX::FileInfo>& files) {
    CountedPointer<AssetStore> store = AssetStoreMgr::publishingStore();
    // Without a publishing store the client gets false rather than an exception.
    if (!store)
        return false;
    AssetStoreChain chain;
    return store->publishFileList(chain, files);
}

uint32_t Download_i::publishingIncrement() {
    CountedPointer<AssetStore> store = AssetStoreMgr::publishingStore();
    // The increment is 1 when there is no publishing store.
    return store ? store->publishingIncrement() : 1;
}

// Answers with the first chunk, then turns the connection round and has a pool thread send the
// remaining chunks as callbacks. No token is issued and the entry is not in m_entries, so getNext,
// cancel and reap do not touch it.
void Download_i::pushDownload(Request& r) {
    uint32_t marker = 0, chunk = 0, version = 0xFFFFFFFF;
    std::list<FileVer> files;
    int32_t burst = 0, wait = 0;
    std::string path;
    bool group = false;
    r >> marker;
    readFiles(r, files);
    r >> chunk >> burst >> path >> wait;
    if (hasMoreValues(r))
        r >> group;
    if (hasMoreValues(r))
        r >> version;
    r.reset();
    checkRuntimeVersion(version, r);
    const QXString<char> host = r.address().host;
    const QXString<char> served = servedPath(path, host);
    {
        QX::MutexLock hold(m_lock);
        if (m_shuttingDown) {
            // This reply has no checksum list, which the client's check accepts as it is.
            r << 0u << std::list<QX::FileInfo>();
            return;
        }
        checkCaps(host);
        // From here on the count has to be given back exactly once: by the destructor of
        // PushDownloadWork after the handover, otherwise at the end of this method or in its
        // exception handler.
        ++m_pushes;
    }
    CountedPointer<PreparedEntry> entry(new PreparedEntry);
    bool handedOver = false;
    try {
        if (wait == 0)
            askPeerRequestListeners(served);
        entry->chunkSize = chunk;
        // Zero or a negative burst becomes 0, for which initialize derives a value from the chunk
        // size.
        entry->burst = burst > 0 ? uint32_t(burst) : 0;
        entry->marker = marker;
        entry->host = host;
        entry->searchPath = served;
        for (const FileVer& f : files)
            entry->files.push_back({FileVer(f.name, f.revision, 0), f.size});
        entry->initialize(group, *this);
        std::list<QX::FileInfo> pieces;
        const bool more = entry->fill(pieces);
        // 0xFFFFFFFF announces that callbacks will follow; 0 means this reply holds everything.
        r << (more ? 0xFFFFFFFFu : 0u) << pieces << piecechecksums::of(pieces);
        r.makeHeaderFinal(false);
        // The reply has to leave now, while the connection still serves this request; below it
        // changes its role and carries requests to the client.
        r.respond();
        r.reset();
        if (more) {
            ConnectionManager* manager = ConnectionManager::instance();
            if (!manager)
                throw IException(IException::kNet, "Download_i::pushDownload: no connection manager");
            CountedPointer<Connection> turned = manager->transformToClient(
                CountedPointer<Connection>(static_cast<Connection*>(SmartBody::dupl(r.connection()))));
            // The counted pointer made from this releases a reference when it ends, and dupl
            // supplies that reference. Through owner the service stays alive as long as the entry
            // does.
            SmartBody::dupl(this);
            entry->owner = CountedPointer<Download_i>(this);
            CountedPointer<ThreadPolicy> pool;
            {
                PushPool& pp = pushPool();
                QX::MutexLock hold(pp.lock);
                // Only the pointer is fetched under the pool's lock; submitting happens outside
                // it.
                pool = pp.pool;
            }
            if (pool) {
                pool->submit(new PushDownloadWork(turned, entry));
                // Set after submit has returned; from then on the work object answers for
                // m_pushes.
                handedOver = true;
            }
        }
    } catch (...) {
        if (!handedOver) {
            QX::MutexLock hold(m_lock);
            --m_pushes;
            m_condition.broadcast();
        }
        throw;
    }
    // Reached when the first chunk held everything or no pool exists.
    if (!handedOver) {
        QX::MutexLock hold(m_lock);
        --m_pushes;
        m_condition.broadcast();
    }
}

void Download_i::reap() {
    std::vector<CountedPointer<PreparedEntry>> gone; // released after the lock
    QX::MutexLock hold(m_lock);
    ++m_reaperTicks;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const int32_t last = it->second->lastUse;
        // An entry last used at tick 5 survives ticks 6 and 7 and is removed at tick 8, as 8 - 5
        // is more than 2. An entry whose lastUse is -1 is left alone. A client that asks too late
        // gets the unknown-token exception.
        if (last != -1 && int64_t(m_reaperTicks) - last > 2) {
            SERVICE_LOG(AppLog::kDebug, "reap",
                        "preparing to reap token " << it->first << " from " << it->second->host);
            gone.push_back(it->second);
            it = m_entries.erase(it);
            m_condition.broadcast();
        } else {
            ++it;
        }
    }
    // Every second pass forgets the missing files, so one that has appeared since is searched for
    // again.
    if (m_reaperTicks % 2 == 1)
        m_notFound.clear();
}

uint32_t Download_i::reaperTicks() const {
    QX::MutexLock hold(m_lock);
    return m_reaperTicks;
}

size_t Download_i::preparedCount() const {
    QX::MutexLock hold(m_lock);
    return m_entries.size();
}

size_t Download_i::notFoundCount(const QXString<char>& searchPath) const {
    QX::MutexLock hold(m_lock);
    // Uses find instead of the index operator, so asking about a path does not add an empty set
    // for it.
    auto found = m_notFound.find(searchPath);
    return found == m_notFound.end() ? 0 : found->second.size();
}

void Download_i::poolSize(uint32_t minimum, uint32_t maximum) {
    PushPool& pp = pushPool();
    QX::MutexLock hold(pp.lock);
    pp.minimum = minimum;
    // The maximum is raised to the minimum if needed: 30 and 10 give 30 and 30. The values are
    // kept for a pool created later, and a running one is resized at once.
    pp.maximum = std::max(minimum, maximum);
    if (auto* pool = dynamic_cast<ThreadPool*>(pp.pool.get()))
        pool->resize(pp.minimum, pp.maximum);
}

// Stops new downloads and gives running ones time to end. After the flag is set, prepare returns 0
// and pushes get an empty reply, while getNext still answers so that prepared downloads can
// finish.
void Download_i::shutdown(uint32_t seconds) {
    CountedPointer<Download_i> service = findService();
    if (!service)
        return;
    CountedPointer<ThreadPolicy> pool;
    {
        PushPool& pp = pushPool();
        QX::MutexLock hold(pp.lock);
        pool = pp.pool;
    }
    // Declared after service, so the lock is released before the reference that keeps its owner
    // alive.
    QX::MutexLock hold(service->m_lock);
    service->m_shuttingDown = true;
    if (seconds == 0)
        return;
    const auto waitUntil = [&](auto done) {
        unsigned long deadlineSeconds = 0, deadlineNanoseconds = 0;
        // The deadline is taken anew for each of the two waits: with 30 seconds, the whole call
        // can wait up to 60. A wait that runs out simply ends, without an error.
        QX::Thread::get_time(&deadlineSeconds, &deadlineNanoseconds, seconds, 0);
        while (!done())
            if (!service->m_condition.timedwait(deadlineSeconds, deadlineNanoseconds))
                return;
    };
    // The pool is shared, so work belonging to another service also keeps this wait going.
    waitUntil([&] {
        return service->m_pushes == 0 &&
               (!pool || (pool->numberWaiting() == 0 && pool->numberWorking() == 0));
    });
    waitUntil([&] { return service->m_entries.empty(); });
}

// ----- prepared entries -----

Download_i::PreparedEntry::PreparedEntry() : start(static_cast<long>(clock())) {}

Download_i::PreparedEntry::~PreparedEntry() {
    long ms = static_cast<long>((clock() - start) * 1000 / CLOCKS_PER_SEC);
    // The rate in the log divides by this value, so it may not be 0.
    if (ms < 1)
        ms = 1;
    SERVICE_LOG(AppLog::kDebug, "~PreparedEntry",
                host << ": " << total << " bytes sent in " << ms << "ms (" << (total / 1024) * 1000 / ms
                     << "kb/sec)" << (files.empty() ? "" : " [incomplete]"));
    // Only pushed entries have an owner. The lock is taken here, so nobody may release the last
    // reference to such an entry while holding it.
    if (owner) {
        QX::MutexLock hold(owner->m_lock);
        owner->m_condition.broadcast();
    }
}

void Download_i::PreparedEntry::initialize(bool groupFlag, Download_i& service) {
    // Both 0 and anything above the limit become 65536, so fill can rely on a budget that is not
    // zero.
    if (chunkSize == 0 || chunkSize > kMaxChunk)
        chunkSize = kMaxChunk;
    if (burst == 0)
        burst = kMaxChunk / chunkSize;
    CountedPointer<AssetGroup> group(new AssetGroup(searchPath));
    group->GroupFlag(groupFlag);
    FileVerRegistry registry;
    for (const Wanted& w : files)
        registry.addOrUpdateEntry(w.ver);
    group->Add(registry);
    group->DoWork();
    // Passed on to the caller: prepare then removes the token, and pushDownload gives its count
    // back.
    if (group->HasException())
        throw group->Exception();
    // Missing files are remembered only after a complete search; an unfinished one does not prove
    // that a file is absent.
    if (group->State() == AssetGroup::kComplete && !group->FilesNotFound().empty())
        service.reportNotFound(searchPath, group->FilesNotFound());
}

// Packs up to chunkSize bytes into pieces, across several files if they fit, and returns whether
// files remain. With 65536 and files of 40000 and 50000 bytes, the first call gives 40000 and
// 25536 bytes and returns true; the second gives the remaining 24464 and returns false.
bool Download_i::PreparedEntry::fill(std::list<QX::FileInfo>& pieces) {
    // The list's pieces are used again, buffers and all; the ones left over go at the end.
    auto unused = pieces.begin();
    const auto nextPiece = [&]() -> QX::FileInfo& {
        if (unused == pieces.end())
            return pieces.emplace_back();
        return *unused++;
    };
    struct DropUnused {
        std::list<QX::FileInfo>& pieces;
        std::list<QX::FileInfo>::iterator& unused;
        // As a destructor it also runs when fill throws. It refers to the iterator itself, so it
        // erases from the position reached at that moment.
        ~DropUnused() { pieces.erase(unused, pieces.end()); }
    } dropUnused{pieces, unused};
    uint32_t used = 0;
    while (!files.empty()) {
        Wanted& front = files.front();
        try {
            // The open handle is kept from one call to the next, so a large file is searched for
            // and opened once and not for each chunk.
            if (!m_handle || m_handleName != front.ver.name) {
                // The search gets a copy, so front.ver still holds the requested revision for the
                // comparison below.
                FileVer ver = front.ver;
                m_handle = AssetStoreMgr::SearchAndOpen(ver, searchPath, true);
                m_handleName = front.ver.name;
            }
            if (!m_handle) {
                if (ConnectionManager::sm_trace)
                    SERVICE_LOG(AppLog::kDebug, "fill",
                                front.ver.name << " " << StringStream::hex(1, front.ver.revision)
                                               << " not found");
                // A missing file is skipped without an error, and the same chunk goes on with the
                // next one.
                files.pop_front();
                continue;
            }
            // An offset counted in another revision means nothing in this one, so the file starts
            // again from the beginning.
            if (m_handle->revision() != front.ver.revision) {
                front.offset = 0;
                front.ver.revision = m_handle->revision();
            }
            const uint32_t size = m_handle->size();
            // Besides restarting the file, this keeps the unsigned subtraction size - front.offset
            // from wrapping round.
            if (front.offset > size)
                front.offset = 0;
            QX::FileInfo& piece = nextPiece();
            // Assigns only the FileVer part, which leaves the buffer in place for reuse. The size
            // is that of the whole file, not of this piece.
            static_cast<FileVer&>(piece) = FileVer(front.ver.name, front.ver.revision, size);
            piece.offset = front.offset;
            // Limited by the rest of the file and the rest of the budget. It is 0 for an empty
            // file and when the budget is already spent.
            const uint32_t n = std::min(size - front.offset, chunkSize - used);
            uint32_t m = 0;
            // A buffer of the last chunk's size is read into as it is (resizing to the same size fills
            // nothing).
            piece.data.resize(n);
            if (n > 0) {
                const int32_t read =
                    m_handle->FileSeekRead(piece.data.data(), int32_t(n), int32_t(front.offset));
                m = read > 0 ? uint32_t(read) : 0;
                // A short read shortens the piece to the bytes that really came; a failed one
                // leaves it empty.
                piece.data.resize(m);
            }
            front.offset += m;
            used += m;
            // An empty file also ends here, after giving one piece without bytes, so the client
            // still learns of it. The loop goes on even with a spent budget, so further empty or
            // missing files are settled in the same chunk.
            if (front.offset >= size) {
                files.pop_front();
                m_handle = nullptr;
                m_handleName.clear();
                continue;
            }
            if (m == 0 && used >= chunkSize) {
                // The budget ran out exactly at a file boundary: this piece without bytes says where the
                // next reply goes on, and the file stays wanted.
                break;
            }
            if (m == 0) {
                // The store gave nothing where bytes remain: drop the file rather than loop.
                files.pop_front();
                m_handle = nullptr;
                m_handleName.clear();
                continue;
            }
            // Bytes were read but the file is not finished: the budget is spent or the store read
            // short. The next call goes on at front.offset.
            break;
        } catch (const IException& e) {
            SERVICE_LOG(AppLog::kWarning, "fill", "Caught " << e.toString());
            throw;
        }
    }
    countChunk(used);
    total += used;
    return !files.empty();
}

// ----- push work -----

Download_i::PushDownloadWork::PushDownloadWork(CountedPointer<Connection> connection,
                                               CountedPointer<PreparedEntry> entry)
    : Work(true, 0), m_connection(std::move(connection)), m_entry(std::move(entry)) {}

Download_i::PushDownloadWork::~PushDownloadWork() {
    // Copied before the entry is released, because the entry may hold the last reference to the
    // service.
    CountedPointer<Download_i> owner = m_entry ? m_entry->owner : CountedPointer<Download_i>();
    // Has to happen before the lock is taken, since the entry's destructor takes the same one, and
    // before the count falls, so that shutdown does not see zero pushes while the entry still
    // exists.
    m_entry = nullptr; // the entry's end wakes the owner
    if (owner) {
        QX::MutexLock hold(owner->m_lock);
        --owner->m_pushes;
        owner->m_condition.broadcast();
    }
}

void Download_i::PushDownloadWork::start() {
    try {
        // Limits how many callbacks one run sends before it leaves the thread. With 4, the loop
        // sends at most 5, because n is tested before it is lowered.
        uint32_t n = m_entry->burst;
        std::list<QX::FileInfo> pieces; // kept from one callback to the next, buffers and all
        while (continueWorking()) {
            const bool more = m_entry->fill(pieces);
            // Set before sending, so leaving at the burst limit keeps the work wanted, with its
            // connection and entry in place for another run.
            keepWorking(more);
            std::unique_ptr<Request> request(m_connection->request("DownloadCallback", "dlcb"));
            *request << m_entry->marker << !more << pieces << piecechecksums::of(pieces);
            request->invoke(false, true);
            if (!more || n == 0)
                break;
            --n;
        }
    } catch (abi::__forced_unwind&) {
        // GCC's runtime unwinds a cancelled thread with this exception. It must be passed on; if
        // catch (...) swallowed it, the process would be aborted.
        throw;
    } catch (const IException& e) {
        SERVICE_LOG(AppLog::kDebug, "start", m_entry->host << ": caught exception " << e.toString());
        // A failed callback ends the whole push; the remaining files are not tried again.
        keepWorking(false);
    } catch (...) {
        SERVICE_LOG(AppLog::kDebug, "start", m_entry->host << ": caught unknown exception ");
        keepWorking(false);
    }
    // Skipped while more runs are to come. Once the push is over, a connection that is still valid
    // goes back to serving requests, and a failure to turn it is ignored because the connection is
    // released either way.
    if (!keepWorking() && m_connection && m_connection->valid())
        if (ConnectionManager* manager = ConnectionManager::instance()) {
            try {
                manager->transformToServer(m_connection);
            } catch (const IException&) {
            }
            m_connection = nullptr;
        }
}
