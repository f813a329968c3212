/*
 * Caches client connections by endpoint, hands accepted ones to worker threads and finds named
 * services through a cache and the name service. A client request goes from connectToInterface to
 * connection, which reuses a cached connection or makes a new one; an accepted connection goes
 * through add to the monitor or straight to a worker. A failed endpoint is refused until a
 * background probe reaches it or gives up on it, and a periodic pass closes idle connections. The
 * connection tables share one lock, which may be taken while a connection's own lock is held, but
 * not the other way round.
 */
#include "Net/Transport/ConnectionManager.h"

#include <atomic>
#include <mutex>

#include <cerrno>
#include <vector>

#include "Net/Client/NameService.h"
#include "Net/Client/NetProxy.h"
#include "Net/Server/ConnectionWork.h"
#include "Net/Server/DispatchWork.h"
#include "Net/Server/Interface.h"
#include "Net/Server/Listener.h"
#include "Net/Server/ListenerPool.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionLock.h"
#include "Net/Transport/DataGram.h"
#include "Net/Transport/Message.h"
#include "Net/Transport/NetApp.h"
#include "Net/Transport/SocketMonitor.h"
#include "Platform/Sockets.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/ThreadPool.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

namespace {

// Counts 1 to 29 keep an endpoint on the failure list. The failure that makes 30 erases the entry,
// so that connection() may try the endpoint afresh.
constexpr int kConnMgrGiveUpCount = 30;
constexpr QX::Thread::Priority kConnMgrThreadPriority = static_cast<QX::Thread::Priority>(3);

// Failures of this machine rather than of the peer (out of descriptors or buffers): the endpoint is not to
// blame and stays off the failure list.
bool isLocalSocketFailure(int error) {
    // The caller passes ISocket::lastError, so the comparison is with fixed numbers rather than
    // this platform's macros: ENOBUFS is 55 on BSD systems but 105 on Linux. ENFILE is translated
    // before it is compared.
    return error == 24 /* EMFILE */ || error == 55 /* ENOBUFS */ ||
           error == NetApp::socketErrorNumber(ENFILE);
}

// Serves one server-side connection through the installed worker.
class ConnMgrServeWork : public Work {
public:
    ConnMgrServeWork(CountedPointer<Connection> connection, ConnectionManager::ServeCallback callback,
                     ConnectionManager::ServerWorker worker)
        : Work(false, 0), m_connection(std::move(connection)), m_callback(callback), m_worker(worker) {}
    void start() override { m_worker(m_connection, m_callback); }

private:
    // A counted reference, so that the connection stays alive while the work waits in the policy's
    // queue.
    CountedPointer<Connection> m_connection;
    ConnectionManager::ServeCallback m_callback;
    ConnectionManager::ServerWorker m_worker;
};

// The interface registry: interfaces by name, and the names in the order they were registered.
struct ConnMgrInterfaceRegistry {
    // Guards both containers. clearInterfaceRegistry takes it while the lists lock is held, so
    // code that holds this mutex must not take the lists lock.
    QX::Mutex mutex;
    std::map<QXString<char>, CountedPointer<Interface>> interfaces;
    // A record of registrations rather than of the map's present content: addInterface appends at
    // each registration and removeInterface leaves the list alone.
    std::vector<QXString<char>> order;
};

ConnMgrInterfaceRegistry& connMgrInterfaces() {
    // Allocated once and not deleted, so that the registry still exists while other static objects
    // are destroyed at the program's end.
    static ConnMgrInterfaceRegistry* registry = new ConnMgrInterfaceRegistry;
    return *registry;
}

} // namespace

ConnectionManager::ConnectionManager() {
    if (sm_done.load(std::memory_order_acquire))
        QX_LOG(AppLog::kInfo, "Net", "ConnectionManager", "ConnectionManager",
               "Attempting to restart the connection manager after it was shutdown.");
    // Claims the single-instance slot atomically: of two constructors running at once, one finds
    // null and stores itself, the other finds a pointer and throws. No destructor runs for an
    // object whose constructor threw, so the loser cannot shut anything down.
    ConnectionManager* none = nullptr;
    if (!sm_instance.compare_exchange_strong(none, this, std::memory_order_acq_rel))
        throw IException(static_cast<IException::Code>(3072),
                         "Attempting to start second ConnectionManager. Not Allowed.");
    // Cleared only after the slot is won. A second manager refused while the first is shutting
    // down would otherwise undo the first one's sm_done.
    sm_done.store(false, std::memory_order_release);

    const int32_t maxThreads = sm_maxThreads.load(std::memory_order_relaxed);
    // A maximum below 1 selects free threads, and then no monitor is made: add sends server-side
    // connections straight to serve. No pointer to the policy is kept in either branch, since
    // later code fetches it by name.
    if (maxThreads < 1) {
        CountedPointer<ThreadPolicy>(new ThreadFree(sm_strThrPolName, kConnMgrThreadPriority));
        m_pooled = false;
    } else {
        int32_t minThreads = sm_minThreads.load(std::memory_order_relaxed);
        // A negative minimum means "as many as the maximum": with -1 and 8 the pool is made with 8
        // and 8, and the 8 is stored back. Zero is kept.
        if (minThreads < 0) {
            minThreads = maxThreads;
            sm_minThreads.store(minThreads, std::memory_order_relaxed);
        }
        CountedPointer<ThreadPolicy>(new ThreadPoolFair(static_cast<uint32_t>(minThreads),
                                                        static_cast<uint32_t>(maxThreads),
                                                        kConnMgrThreadPriority, sm_strThrPolName));
        m_pooled = true;
        // No destructor runs when a constructor throws, so the policy and the instance pointer
        // have to be undone here. A pointer left behind would name a dead object and make a later
        // start fail.
        try {
            createConnectionMonitor();
        } catch (...) {
            ThreadManager::ClearPolicy(sm_strThrPolName);
            sm_instance.store(nullptr, std::memory_order_release);
            throw;
        }
    }
    // The timer calls back into this object, which is why shutDown deletes it before it takes down
    // what the pass uses.
    const uint32_t period = sm_reaperPeriodSeconds.load(std::memory_order_relaxed);
    m_reaperTimer = std::make_unique<QXTimer<ITime>>(
        new FuncHandleM<ConnectionManager, void>(this, &ConnectionManager::reaperThread), period, period);
    m_peerCloseWatch = std::make_unique<PeerCloseWatch>(
        [this] { return idleClientSockets(); },
        [this](const PeerCloseWatch::Watched& watched) { closeIfPeerClosed(watched); });
}

// Offers the watch the cached client connections that are unlocked, connected and valid. The
// identity is a bare pointer without a reference, so being watched does not keep a connection
// alive.
std::vector<PeerCloseWatch::Watched> ConnectionManager::idleClientSockets() {
    std::vector<PeerCloseWatch::Watched> out;
    QX::MutexLock hold(m_listsLock);
    for (const ConnectionMap* cache : {&m_shared, &m_returned})
        for (const auto& entry : *cache) {
            const CountedPointer<Connection>& c = entry.second;
            // One in use is watched by its user, who reads the close itself.
            if (!c->server() && !c->isLocked() && c->connected() && c->valid())
                out.push_back({c->sock().descriptor(), c.get()});
        }
    return out;
}

void ConnectionManager::closeIfPeerClosed(const PeerCloseWatch::Watched& watched) {
    // The watched pointer may be stale by now, so it is only compared with the cached ones, not
    // dereferenced. A match gives a counted reference that outlasts the lists lock.
    CountedPointer<Connection> found;
    {
        QX::MutexLock hold(m_listsLock);
        for (const ConnectionMap* cache : {&m_shared, &m_returned})
            for (const auto& entry : *cache)
                if (entry.second.get() == watched.identity)
                    found = entry.second;
    }
    // Taken by a user meanwhile: the user reads the close itself.
    if (!found || found->isLocked())
        return;
    ConnectionLock hold(found);
    // Reconnected or closed meanwhile: the descriptor is another socket's, or none.
    if (!found->connected() || found->sock().descriptor() != watched.descriptor)
        return;
    char byte = 0;
    // Peeking leaves the byte in the socket. A result of 0 means an orderly close and a positive
    // one means data that no request asked for; both go on to the disconnect, as do errors other
    // than EAGAIN and EINTR.
    if (Platform::socketPeekWaiting(watched.descriptor, &byte, 1) < 0 && (errno == EAGAIN || errno == EINTR))
        return; // nothing happened to it after all
    // The peer closed (or reset) it: whatever it sent last is of no request of ours. This side closes too,
    // and the next use connects again.
    QX_LOG(AppLog::kDebug, "Net", "ConnectionManager", "closeIfPeerClosed",
           found->address() << " closed the connection; closing this side");
    found->disconnect();
}

void ConnectionManager::stopServing() {
    // The exchange lets one caller through. The flag drops before anything is collected, because
    // add tests it: a connection accepted from now on is closed there instead of being missed
    // here.
    if (!m_serving.exchange(false, std::memory_order_acq_rel))
        return;
    // The listeners' endpoints stay in the table: what the end still sends names them (the group's leave goes
    // to its members on the peering port).
    std::set<ListenerBase*> listeners;
    {
        QX::MutexLock hold(m_listsLock);
        // Swapping takes over the whole set, so that a later shutdownListeners finds it empty and
        // no listener is deleted twice.
        listeners.swap(m_listeners);
    }
    // Without the lists lock: a listener's accept method takes it.
    for (ListenerBase* listener : listeners) {
        if (listener->started()) {
            listener->shutdown();
            listener->join(nullptr); // deletes it
        } else {
            delete listener;
        }
    }
    // The copy holds references, so the connections stay alive after the lists lock is released.
    ConnectionSet servers;
    {
        QX::MutexLock hold(m_listsLock);
        for (const CountedPointer<Connection>& c : m_tracked)
            if (c->server())
                servers.insert(c);
    }
    // Shut down under whoever waits on them: a worker waiting for the peer's next request reads the end at
    // once and closes the connection; the descriptor stays its own to close.
    for (const CountedPointer<Connection>& c : servers)
        shutDownUnderHolder(c);
}

// The level is tested before anything is built, so a refusal leaves m_monitor as it was. The new
// monitor gets its listener before it is published, so that a connection added by another thread
// cannot be signalled with nobody listening. The old one is swapped out under the lock and
// detached outside it.
void ConnectionManager::createConnectionMonitor() {
    const int32_t level = NetApp::sm_netLevel;
    if (level != 1 && level != 2 && level != 3 && level != 5)
        throw IException(static_cast<IException::Code>(3073), "Unsupported network type");
    std::shared_ptr<IConnectionMonitor> monitor = std::make_shared<IConnectionMonitor>();
    static_cast<ISocketNotifier*>(monitor->notifier())
        ->AddListener(ISocketNotifier::SocketReadableReason(), &m_readyListener, false);
    std::shared_ptr<IConnectionMonitor> old;
    {
        QX::MutexLock hold(m_listsLock);
        old = std::move(m_monitor);
        m_monitor = std::move(monitor);
    }
    if (old)
        static_cast<ISocketNotifier*>(old->notifier())
            ->RemoveListener(ISocketNotifier::SocketReadableReason(), &m_readyListener);
}

// Finds the monitor through the message's sender, collects the signalled connections and submits
// one ConnectionWork for each, with the handler that add stored in the connection. notify later
// puts a still valid connection back under the monitor.
void ConnectionManager::onSocketReady(INotificationMsg& message) {
    if (!(message.reason() == ISocketNotifier::SocketReadableReason()))
        return;
    if (sm_done.load(std::memory_order_acquire))
        return;
    // These casts work on pointers, so a sender or monitor of another type gives null and the
    // message is dropped, with nothing thrown.
    auto* notifier = dynamic_cast<ISocketNotifier*>(&message.sender());
    auto* monitor = notifier ? dynamic_cast<IConnectionMonitor*>(notifier->monitor()) : nullptr;
    if (!monitor)
        return;
    std::set<CountedPointer<Connection>> ready;
    monitor->GetSignaledSockets(ready);
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(sm_strThrPolName);
    for (const CountedPointer<Connection>& c : ready) {
        if (sm_trace.load(std::memory_order_relaxed))
            QX_LOG(AppLog::kDebug, "Net", "ConnectionManager", "onSocketReady",
                   "Data ready on " << c->address().host << " (" << c->address().port << ")");
        policy->submit(new ConnectionWork(c, c->serveHandler(), false, policy.get()));
    }
}

// Closes each stage of shutDown, so that an exception is logged and neither skips the later stages
// nor leaves the destructor. The argument has to be a string literal, because it is joined to the
// text before it.
#define CONNMGR_STAGE_CATCH(stage)                                                                           \
    catch (const IException& e) {                                                                            \
        QX_LOG(AppLog::kError, "Net", "ConnectionManager", "shutDown",                                       \
               "Caught " << e << " at point #" stage);                                                       \
    }                                                                                                        \
    catch (const std::exception& e) {                                                                        \
        QX_LOG(AppLog::kError, "Net", "ConnectionManager", "shutDown",                                       \
               "Caught std::exception " << e.what() << " at point #" stage);                                 \
    }                                                                                                        \
    catch (...) {                                                                                            \
        QX_LOG(AppLog::kError, "Net", "ConnectionManager", "shutDown",                                       \
               "Caught unknown exception at point #" stage);                                                 \
    }

ConnectionManager::~ConnectionManager() {
    shutDown();
}

// The order matters: first the watch, the timers and their passes, which start new work, then the
// monitor, then listeners and connections, and last the policy whose threads serve them. An
// explicit call followed by the destructor does the work once.
void ConnectionManager::shutDown() {
    if (m_shutDown.exchange(true, std::memory_order_acq_rel))
        return;
    // Set before the timers go, because the timer ticks, startFailureThread and onSocketReady test
    // it before they start any work.
    sm_done.store(true, std::memory_order_release);
    m_serving.store(false, std::memory_order_release);
    try {
        m_peerCloseWatch.reset();
        // Deleting the timer waits for a tick in progress; then the pass that may run is waited for.
        m_reaperTimer.reset();
        if (CountedPointer<ThreadPolicy> reaper = ThreadManager::GetThreadPolicy(sm_reaperPolicyName))
            reaper->stop(true);
        ThreadManager::ClearPolicy(sm_reaperPolicyName);
    }
    CONNMGR_STAGE_CATCH("1")
    try {
        QXTimer<ITime>* failureTimer = nullptr;
        {
            // Taken out under the lock but deleted outside it: a tick in progress needs this lock
            // in failureThread, and the deletion waits for that tick. Holding the lock would block
            // both.
            QX::MutexLock hold(m_listsLock);
            failureTimer = m_failureTimer;
            m_failureTimer = nullptr;
        }
        delete failureTimer;
        // A probe in progress still uses this manager: wait for it (at most its connect wait).
        if (CountedPointer<ThreadPolicy> probe = ThreadManager::GetThreadPolicy(sm_probePolicyName))
            probe->stop(true);
        ThreadManager::ClearPolicy(sm_probePolicyName);
        // Tunnel proxies made from now on take the settings and URI then in force.
        NetProxy::cleanup();
        std::shared_ptr<IConnectionMonitor> monitor;
        {
            QX::MutexLock hold(m_listsLock);
            monitor = std::move(m_monitor);
        }
        // A thread inside notify may still hold its own shared reference; the monitor is destroyed
        // when the last one goes.
        if (monitor) {
            static_cast<ISocketNotifier*>(monitor->notifier())
                ->RemoveListener(ISocketNotifier::SocketReadableReason(), &m_readyListener);
            monitor.reset();
        }
    }
    CONNMGR_STAGE_CATCH("2")
    try {
        // The slot is cleared only if it still names this manager. From here on
        // defaultListenerAcceptMethod finds no manager and drops what a listener still accepts.
        ConnectionManager* self = this;
        sm_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
        // Without the lists lock: a listener's accept method takes it.
        shutdownListeners();
        ConnectionSet tracked;
        {
            QX::MutexLock hold(m_listsLock);
            tracked = cleanLists();
        }
        // Without the lists lock: a connection's lock comes before the lists lock.
        disconnectAll(tracked);
    }
    CONNMGR_STAGE_CATCH("3")
    try {
        ThreadManager::ClearPolicy(sm_strThrPolName);
    }
    CONNMGR_STAGE_CATCH("4")
}

#undef CONNMGR_STAGE_CATCH

// Must be called with m_listsLock held. The tracked set is moved out rather than closed here, and
// its references keep the shared connections alive past m_shared.clear(), so that the caller can
// disconnect them after unlocking.
ConnectionManager::ConnectionSet ConnectionManager::cleanLists() {
    ConnectionSet tracked;
    tracked.swap(m_tracked);
    m_shared.clear();
    m_returned.clear();
    m_failures.clear();
    clearInterfaceRegistry();
    return tracked;
}

// Ends the traffic without taking the connection's lock and without closing the descriptor. A
// holder blocked in a read or write wakes up, and the number stays reserved until the holder
// closes it; closed here, the system could give it to another socket while the holder still uses
// it. A connection without a socket is left alone.
void ConnectionManager::shutDownUnderHolder(const CountedPointer<Connection>& connection) {
    const int fd = connection->sock().descriptor();
    if (fd >= 0)
        Platform::socketShutdown(fd);
}

void ConnectionManager::disconnectAll(const ConnectionSet& connections) {
    try {
        for (const CountedPointer<Connection>& c : connections) {
            if (c->isLocked()) {
                // Its holder is blocked in a transfer: shut the socket down under it instead of waiting.
                shutDownUnderHolder(c);
            } else {
                c->disconnect();
            }
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", "ConnectionManager", "cleanLists", "Caught " << e);
    } catch (...) {
        QX_LOG(AppLog::kError, "Net", "ConnectionManager", "cleanLists",
               "Caught unknown exception manually shutting down connections.");
    }
}

CountedPointer<Connection> ConnectionManager::connection(const QXString<char>& host, unsigned short port,
                                                         bool shared, int timeout) {
    return connection(Endpoint(host, port), shared, timeout);
}

// Null means a stopped manager, an endpoint on the failure list or a failed connect. The connect
// runs outside the lists lock because it may block. The connection comes back unlocked, so the
// caller has to take its lock, for instance with ConnectionLock.
CountedPointer<Connection> ConnectionManager::connection(const Endpoint& endpoint, bool shared, int timeout) {
    CountedPointer<Connection> result;
    bool found = false;
    {
        // A listed endpoint is refused at once, with no connect attempt. find locks m_listsLock
        // again on the same thread, so the mutex has to be one that its owner can lock twice.
        QX::MutexLock hold(m_listsLock);
        if (isShutDown() || m_failures.count(endpoint) != 0)
            return CountedPointer<Connection>();
        found = find(endpoint, shared, result, timeout);
    }
    int error = 0;
    if (found && result) {
        // Cleared first, since a leftover error such as 24 would make a peer's failure look like a
        // local one and keep the endpoint off the failure list.
        ISocket::setLastError(0);
        if (!result->connect(timeout))
            error = ISocket::lastError();
    } else {
        ISocket::setLastError(0);
        // If it connects, a shared connection is cached and tracked for later callers. An unshared
        // one enters no list here and belongs to the caller alone.
        result = CountedPointer<Connection>(new Connection(endpoint, timeout));
        if (!result->connected())
            error = ISocket::lastError();
        else if (shared)
            add(result, nullptr, true);
    }
    if (result && result->connected())
        return result;
    if (isLocalSocketFailure(error)) {
        QX_LOG(AppLog::kWarning, "Net", "ConnectionManager", "connection",
               "No connection to " << endpoint << ": this machine is out of sockets (error " << error << ")");
    } else {
        addToFailureList(endpoint);
    }
    return CountedPointer<Connection>();
}

// Looks for a connection made with the same timeout. A shared one stays in m_shared and can be
// handed out again; one from m_returned is erased as it is handed out, which gives it a single
// user.
bool ConnectionManager::find(const Endpoint& endpoint, bool shared, CountedPointer<Connection>& result,
                             int timeout) {
    QX::MutexLock hold(m_listsLock);
    ConnectionMap& cache = shared ? m_shared : m_returned;
    const auto range = cache.equal_range(endpoint);
    const size_t n = static_cast<size_t>(std::distance(range.first, range.second));
    size_t i = 0;
    for (auto it = range.first; it != range.second; ++it) {
        ++i;
        const CountedPointer<Connection>& c = it->second;
        if (c->getTimeout() != timeout)
            continue;
        // At the limit, the last connection is handed out even if locked, so that the caller waits
        // for it instead of opening another. With a limit of 3 and three locked entries, i and n
        // are both 3 and the third is chosen; with two locked entries nothing is, and connection()
        // opens a third. Entries with another timeout count in n as well.
        const bool lastOfFull = i == n && n >= static_cast<size_t>(sm_maxConnectionsPerEP.load());
        if (!c->isLocked() || lastOfFull) {
            // Copied before the erase, because c refers to the entry that is about to be
            // destroyed.
            result = c;
            if (!shared)
                cache.erase(it);
            return true;
        }
    }
    return false;
}

// Files a connection by its kind. A server-side one goes to the monitor or to a worker, a tracked
// client to m_shared, and an untracked client to m_returned, where the reaper does not look
// because it walks m_tracked.
void ConnectionManager::add(CountedPointer<Connection> connection, ServeCallback callback, bool track) {
    if (!connection)
        return;
    // At the program's end nobody is served any more: the connection is closed at once (before the lists
    // lock, which comes after a connection's).
    if (connection->server() && !serving()) {
        connection->disconnect();
        return;
    }
    QX::MutexLock hold(m_listsLock);
    // A stopped manager keeps nothing: its lists were emptied once, under this lock.
    if (isShutDown())
        return;
    if (track)
        m_tracked.insert(connection);
    if (connection->server()) {
        // Stored before the monitoring starts, since onSocketReady may read the handler as soon as
        // data arrives.
        connection->serveHandler(callback);
        // Under the monitor a connection takes up a pool thread only when it has something to
        // read. Without one, serve gives it to a worker at once.
        if (m_pooled && m_monitor)
            m_monitor->StartMonitoring(connection);
        else
            serve(connection, callback);
        // stopServing began after the check above: its list of server-side connections may have been taken
        // before this one joined; it is shut down here instead.
        if (!serving())
            shutDownUnderHolder(connection);
    } else if (track) {
        m_shared.emplace(connection->address(), connection);
    } else {
        m_returned.emplace(connection->address(), connection);
    }
    // The watch is null until the constructor's last step and again once shutDown has begun.
    if (!connection->server() && m_peerCloseWatch)
        m_peerCloseWatch->refresh();
}

void ConnectionManager::serve(const CountedPointer<Connection>& connection, ServeCallback callback) {
    // Read afresh for each connection, so a newly installed worker takes effect with the next one
    // served. Connections under the monitor do not pass here; onSocketReady gives them to
    // ConnectionWork.
    const ServerWorker worker = sm_serverWorker.load(std::memory_order_acquire);
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(sm_strThrPolName);
    if (worker)
        policy->submit(new ConnMgrServeWork(connection, callback, worker));
    else
        policy->submit(new ConnectionWork(connection, callback, true));
}

// Forgets the connection without closing it: whoever still holds a reference can go on using it.
// m_returned is not searched.
void ConnectionManager::removeConnection(const CountedPointer<Connection>& connection) {
    if (!connection)
        return;
    QX::MutexLock hold(m_listsLock);
    m_tracked.erase(connection);
    if (!connection->server()) {
        const auto range = m_shared.equal_range(connection->address());
        for (auto it = range.first; it != range.second; ++it) {
            // Several connections can have the same address, so the entry is found by object
            // identity. The loop has to end after the erase, which makes the iterator invalid.
            if (it->second.get() == connection.get()) {
                m_shared.erase(it);
                break;
            }
        }
    }
}

// An invalid server-side connection leaves the lists. A valid one goes back under the monitor if
// there is a pool, so that its next request is noticed. For client connections nothing is done.
void ConnectionManager::notify(CountedPointer<Connection> connection) {
    if (sm_done.load(std::memory_order_acquire) || !connection)
        return;
    if (connection->server() && !connection->valid()) {
        removeConnection(connection);
        return;
    }
    if (connection->server() && m_pooled) {
        // Every served request of every pool thread passes here: the lists lock only guards taking the
        // monitor, which is then changed under its own lock.
        std::shared_ptr<IConnectionMonitor> monitor;
        {
            QX::MutexLock hold(m_listsLock);
            monitor = m_monitor;
        }
        if (monitor)
            monitor->StartMonitoring(connection);
    }
}

// The connection leaves the lists first, because it is filed there as a client. Then a new object
// takes over the same socket, and detachSocket parts the old object from it, so that the old one's
// end does not close a descriptor now in use. Null, a connection that is already server-side, or
// an invalid result ends in the exception.
CountedPointer<Connection> ConnectionManager::transformToServer(CountedPointer<Connection> connection,
                                                                bool relay) {
    if (connection && !connection->server()) {
        removeConnection(connection);
        CountedPointer<Connection> server(
            new Connection(connection->sock(), true, Endpoint::empty, Endpoint::empty));
        server->relay(relay);
        connection->detachSocket();
        if (server->valid()) {
            add(server, nullptr, true);
            return server;
        }
    }
    throw IException(static_cast<IException::Code>(3079), "ConnectionManager::transformToServer failed");
}

// Moves the socket to a new client object in the same way, but files the result in no list: the
// caller gets the only reference made here. The new object keeps the peer's address and has
// reconnecting switched off.
CountedPointer<Connection> ConnectionManager::transformToClient(CountedPointer<Connection> connection) {
    if (connection && connection->server()) {
        CountedPointer<Connection> client(
            new Connection(connection->sock(), false, connection->address(), Endpoint::empty));
        client->enableReconnect(false);
        connection->detachSocket();
        if (client->valid())
            return client;
    }
    throw IException(static_cast<IException::Code>(3079), "ConnectionManager::transformToClient failed");
}

void ConnectionManager::addListener(const Endpoint& endpoint, const ISocket& socket,
                                    const QXString<char>& name, bool pooled, bool stream,
                                    void (*accept)(CountedPointer<Connection>)) {
    // Tested before a listener is made, so a refusal leaves nothing to undo here. The socket
    // remains the caller's to close.
    const char* refusal = nullptr;
    if (pooled && !stream)
        refusal = "Cannot use a pool for udp listeners.";
    else if (pooled && sm_bUseOverlapped)
        refusal = "Cannot use overlapped io for listener pools yet.";
    if (refusal) {
        QX_LOG(AppLog::kError, "Net", "ConnectionManager", "addListener", refusal);
        throw IException(static_cast<IException::Code>(3073), refusal);
    }
    ListenerBase* listener = nullptr;
    if (pooled) {
        ListenerBase::AcceptMethod method = accept ? accept : &ConnectionManager::defaultListenerAcceptMethod;
        // Pooled listeners with the same accept method share one pool. A second socket joins the
        // pool made for the first, and m_listeners, being a set, holds that pool once, so it is
        // also deleted once.
        ListenerPool* pool = ListenerPool::GetPoolForMethod(method);
        if (!pool) {
            pool = new ListenerPool;
            pool->SetAcceptMethod(method);
        }
        pool->AddSocket(socket);
        listener = pool;
    } else {
        listener = new Listener(socket, stream);
        // With no method given, a stream listener passes its connections to the manager's add, and
        // a datagram listener dispatches each message to the interface it names.
        listener->SetAcceptMethod(accept   ? accept
                                  : stream ? &ConnectionManager::defaultListenerAcceptMethod
                                           : &ConnectionManager::defaultListenerDataGramMethod);
    }
    QX::MutexLock hold(m_listsLock);
    m_listeners.insert(listener);
    // A name stands for one endpoint: registering it again replaces what getListenerPort and
    // getListenerEndpoint answer.
    m_listenerEndpoints[name] = endpoint;
}

ISocket ConnectionManager::addUdpListener(unsigned short& port, const QXString<char>& name,
                                          void (*accept)(CountedPointer<Connection>)) {
    Endpoint endpoint("", port);
    ISocket socket = ListenerBase::createListenerSocket(endpoint, ASocket::kDatagram);
    // On failure the invalid socket is the answer, and the caller's port is left untouched.
    if (!socket.valid())
        return socket;
    port = endpoint.port;
    // Others are told this endpoint, and an empty host would not lead them here, so this machine's
    // address is recorded instead.
    if (endpoint.host.empty())
        endpoint.host = NetApp::internetIP();
    addListener(endpoint, socket, name, false, false, accept);
    return socket;
}

// A datagram is dropped without a word if its message is not taken or names an unknown interface,
// and with a warning if the interface refuses the sender. These tests come before the queue, so a
// refused message takes up no worker.
void ConnectionManager::defaultListenerDataGramMethod(CountedPointer<Connection> connection) {
    DataGram* datagram = dynamic_cast<DataGram*>(connection.get());
    if (!datagram)
        return;
    try {
        std::unique_ptr<Message> message = std::make_unique<Message>(*datagram);
        if (!message->taken())
            return;
        CountedPointer<Interface> iface = findInterface(message->interfaceName());
        if (!iface)
            return;
        // The sender is the address the datagram came from, never one named inside it.
        const Endpoint sender = datagram->address();
        if (!iface->allowPeer(sender, true)) {
            QX_LOG(AppLog::kWarning, "Net", "ConnectionManager", "defaultListenerDataGramMethod",
                   "Refusing " << message->interfaceName() << "::" << message->command() << " from "
                               << sender);
            return;
        }
        CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(sm_datagramPolicyName);
        // release hands the message over to the work. On the earlier returns the unique_ptr frees
        // it.
        policy->submit(new DispatchWork(iface, message.release(), true));
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Net", "ConnectionManager", "defaultListenerDataGramMethod", "Caught " << e);
    }
}

unsigned short ConnectionManager::addListener(unsigned short port, const QXString<char>& name, bool pooled,
                                              void (*accept)(CountedPointer<Connection>), bool stream) {
    Endpoint endpoint("", port);
    ISocket socket =
        ListenerBase::createListenerSocket(endpoint, stream ? ASocket::kStream : ASocket::kDatagram);
    if (!socket.valid())
        return 0;
    if (endpoint.host.empty())
        endpoint.host = NetApp::internetIP();
    // The socket was made here, so it is closed here if no listener takes it. A caller thus gets a
    // port, 0 if the socket could not be made, or the exception.
    try {
        addListener(endpoint, socket, name, pooled, stream, accept);
    } catch (...) {
        socket.close(false);
        throw;
    }
    return endpoint.port;
}

unsigned short ConnectionManager::getListenerPort(const QXString<char>& name) {
    QX::MutexLock hold(m_listsLock);
    const auto it = m_listenerEndpoints.find(name);
    return it == m_listenerEndpoints.end() ? 0 : it->second.port;
}

// For an unknown name the endpoint keeps the caller's values, yet an empty host is filled in all
// the same. Only the return value tells whether a listener was found.
bool ConnectionManager::getListenerEndpoint(Endpoint& endpoint, const QXString<char>& name) {
    bool found = false;
    {
        QX::MutexLock hold(m_listsLock);
        const auto it = m_listenerEndpoints.find(name);
        if (it != m_listenerEndpoints.end()) {
            endpoint = it->second;
            found = true;
        }
    }
    if (endpoint.host.empty()) {
        QX_LOG(AppLog::kDebug, "Net", "ConnectionManager", "getListenerEndpoint",
               "Setting listener host to: " << endpoint.host << " when it was not specified.");
        endpoint.host = NetApp::internetIP();
    }
    return found;
}

void ConnectionManager::defaultListenerAcceptMethod(CountedPointer<Connection> connection) {
    // Listeners call this without an object, so the manager is looked up each time. When there is
    // none, or it is stopping, the connection is not kept.
    ConnectionManager* manager = instance();
    if (manager && !sm_done)
        manager->add(connection, nullptr, true);
}

// Differs from stopServing in that it also clears the endpoint table, after which getListenerPort
// answers 0. Listeners that stopServing took are no longer in the set.
void ConnectionManager::shutdownListeners() {
    std::set<ListenerBase*> listeners;
    {
        QX::MutexLock hold(m_listsLock);
        listeners.swap(m_listeners);
        m_listenerEndpoints.clear();
    }
    for (ListenerBase* listener : listeners) {
        if (listener->started()) {
            listener->shutdown();
            listener->join(nullptr); // deletes it
        } else {
            QX_LOG(AppLog::kError, "Net", "ConnectionManager", "shutdownListeners",
                   "Somehow we got an initialized listener thread where we should have had a running one!");
            delete listener;
        }
    }
}

// Starts from the cached endpoint, or asks the name service if there is none. When all candidates
// of a round have failed it asks again, up to three queries in all, so a stale cache entry costs
// one failed attempt before the first query. Null means that the service was not found or not
// reached.
CountedPointer<Connection> ConnectionManager::connectToInterface(const QXString<char>& name, bool shared) {
    constexpr int kMaxNameServiceQueries = 3;
    std::vector<Endpoint> candidates;
    std::set<QXString<char>> aliases;
    int queries = 0;
    {
        QX::MutexLock hold(m_interfaceCacheLock);
        const auto it = m_interfaceCache.find(name);
        if (it != m_interfaceCache.end())
            candidates.push_back(it->second);
    }
    // Replaces the candidates with the name service's answer. No service, no answer and an
    // unreachable server all give false, and each call counts as a query.
    auto askNameService = [&](std::set<QXString<char>>* names) {
        ++queries;
        candidates.clear();
        try {
            const std::shared_ptr<NameService> ns = NetApp::nameService();
            return ns && ns->findServer(name, candidates, names);
        } catch (const IException& e) {
            // An unreachable name server is a warning once; while it stays unreachable (a program running
            // without a server asks again for every service) the repeats are for the debugging level.
            static std::atomic<bool> warned{false};
            Endpoint ns;
            NetApp::getNSLocation(ns);
            QX_LOG(warned.exchange(true) ? AppLog::kDebug : AppLog::kWarning, "Net", "ConnectionManager",
                   "connectToInterface",
                   "The name server at " << ns.host << ":" << ns.port << " cannot be reached (" << e.message()
                                         << "): " << name << " and the other services are not found");
            return false;
        }
    };
    if (candidates.empty())
        askNameService(&aliases);
    // Remembers endpoints across rounds. If a new query brings only known ones, triedAny stays
    // false and the search ends instead of trying the same addresses again.
    std::set<Endpoint> attempted;
    for (;;) {
        bool triedAny = false;
        for (size_t i = 0; i < candidates.size(); ++i) {
            const Endpoint& e = candidates[i];
            if (!attempted.insert(e).second)
                continue;
            triedAny = true;
            try {
                CountedPointer<Connection> c = connection(e, shared, Connection::cm_interfaceConnectTimeout);
                if (c && c->connected()) {
                    // Called before the interface-cache lock is taken, because it takes the
                    // address-book lock and may run listeners.
                    checkInternetAddress(name, c->localAddress());
                    QX::MutexLock hold(m_interfaceCacheLock);
                    m_interfaceCache[name] = e;
                    // The aliases come from the first query only, and are stored only if its first
                    // candidate is the one that answered. Later rounds clear the set and pass
                    // null.
                    if (i == 0)
                        for (const QXString<char>& alias : aliases)
                            m_interfaceCache[alias] = e;
                    return c;
                }
                QX_LOG(AppLog::kWarning, "Net", "ConnectionManager", "connectToInterface",
                       "Unable to connect to " << e.host << " (" << e.port << ").");
            } catch (const IException& ex) {
                QX_LOG(AppLog::kWarning, "Net", "ConnectionManager", "connectToInterface",
                       "Caught " << ex << ". Unable to connect to " << e.host << " (" << e.port << ").");
            }
        }
        // Without a cached endpoint, queries 1, 2 and 3 can each be followed by a round of
        // attempts; after the third round queries is 3 and the search ends.
        if (!triedAny || queries >= kMaxNameServiceQueries)
            return CountedPointer<Connection>();
        QX_LOG(AppLog::kWarning, "Net", "ConnectionManager", "connectToInterface",
               "Still trying to get endpoint for interface " << name);
        aliases.clear();
        if (!askNameService(nullptr))
            return CountedPointer<Connection>();
    }
}

INotificationReason& ConnectionManager::InetAddrChangedReason() {
    static INotificationReason reason("InetAddrChanged");
    return reason;
}

// Records the local address used to reach the service and compares it with the last one stored
// under cm_sInternet. The first address is stored without notice, a new port on the same host
// replaces it silently, and a new host is announced to the listeners.
void ConnectionManager::checkInternetAddress(const QXString<char>& name, const Endpoint& local) {
    QX::MutexLock hold(m_addressBookLock);
    m_addressBook[name] = local;
    const auto it = m_addressBook.find(cm_sInternet);
    if (it != m_addressBook.end()) {
        if (it->second == local)
            return;
        if (it->second.host != local.host) {
            // The listeners run with the address-book lock held and before the new address is
            // stored, so a listener must not wait for another thread that needs the address book.
            INotificationMsg message(InetAddrChangedReason(), *this);
            NotifyListeners(message);
        }
    }
    m_addressBook[cm_sInternet] = local;
}

const IUserLocation& ConnectionManager::getLocation() {
    Endpoint listener;
    const bool found = getListenerEndpoint(listener, ""); // before the address-book lock: one lock at a time
    QX::MutexLock hold(m_addressBookLock);
    // A failed lookup still fills in the host, so the result is used only if a listener was found.
    // Otherwise the listener stored earlier stays.
    if (found)
        m_location.listener = listener;
    // Until an observed address is set, the listener's host stands in for it. It is then kept,
    // even if the listener changes later.
    if (m_location.observed.empty())
        m_location.observed = m_location.listener.host;
    return m_location;
}

void ConnectionManager::setLocation(const IUserLocation& location) {
    QX::MutexLock hold(m_addressBookLock);
    m_location = location;
    m_addressBook[cm_sListener] = location.listener;
    // Only a host is given here; the entry's port keeps its earlier value.
    m_addressBook[cm_sObserved].host = location.observed;
    m_addressBook[cm_sProxy] = location.proxy;
}

// The name is turned into an endpoint under one lock and its failures are read under another, so
// the two are not held together. An unknown name counts as not failing.
bool ConnectionManager::isOnFailureList(const QXString<char>& name) {
    Endpoint endpoint;
    {
        QX::MutexLock hold(m_addressBookLock);
        const auto it = m_addressBook.find(name);
        if (it == m_addressBook.end())
            return false;
        endpoint = it->second;
    }
    return getFailureCount(endpoint) > 0;
}

void ConnectionManager::clearInterfaceCache() {
    QX::MutexLock hold(m_interfaceCacheLock);
    m_interfaceCache.clear();
}

void ConnectionManager::getLocalAddress(const QXString<char>& name, Endpoint& endpoint) {
    QX::MutexLock hold(m_addressBookLock);
    const auto it = m_addressBook.find(name);
    // An unknown name leaves the caller's endpoint as it was.
    if (it != m_addressBook.end())
        endpoint = it->second;
}

// A count of 0 means that this failure reached the give-up limit and the entry is gone, so no
// timer is started for it. Once the manager has stopped, nothing is recorded.
void ConnectionManager::addToFailureList(const Endpoint& endpoint) {
    ConnectionManager* manager = instance();
    if (!manager || sm_done.load(std::memory_order_acquire))
        return;
    try {
        if (manager->incrementFailureCount(endpoint, true) != 0)
            manager->startFailureThread();
    } catch (...) {
        QX_LOG(AppLog::kDebug, "Net", "ConnectionManager", "addToFailureList",
               "Couldn't call incrementFailureCount. ConnectionManager::sm_instance might be invalid.");
    }
}

// Returns the new count, or 0 if no entry remains. With add false a missing entry is not created:
// a probe that fails after resetFailureList must not bring the endpoint back.
int ConnectionManager::incrementFailureCount(const Endpoint& endpoint, bool add) {
    QX::MutexLock hold(m_listsLock);
    auto it = m_failures.find(endpoint);
    if (it == m_failures.end()) {
        if (!add)
            return 0;
        it = m_failures.emplace(endpoint, 0).first;
    }
    const int32_t count = ++it->second;
    if (count >= kConnMgrGiveUpCount) {
        m_failures.erase(it);
        QX_LOG(AppLog::kWarning, "Net", "ConnectionManager", "incrementFailureCount",
               "Giving up on " << endpoint.host << " (" << endpoint.port << ") after " << count
                               << " failures.");
        return 0;
    }
    return count;
}

int ConnectionManager::getFailureCount(const Endpoint& endpoint) {
    QX::MutexLock hold(m_listsLock);
    const auto it = m_failures.find(endpoint);
    return it == m_failures.end() ? 0 : it->second;
}

void ConnectionManager::resetFailureList() {
    QX::MutexLock hold(m_listsLock);
    m_failures.clear();
}

// The test and the store share one lock, so two failures at the same time make one timer. shutDown
// sets sm_done before it takes the timer under this lock, so a timer is either stored in time to
// be deleted there or not made at all.
void ConnectionManager::startFailureThread() {
    QX::MutexLock hold(m_listsLock);
    if (m_failureTimer || sm_done.load(std::memory_order_acquire))
        return;
    const uint32_t period = sm_failurePeriodSeconds.load(std::memory_order_relaxed);
    m_failureTimer = new QXTimer<ITime>(
        new FuncHandleM<ConnectionManager, void>(this, &ConnectionManager::failureThread), period, period);
}

bool ConnectionManager::failureTimerRunning() {
    QX::MutexLock hold(m_listsLock);
    return m_failureTimer != nullptr;
}

// An empty list ends the timer. Otherwise the tick submits one probe pass, unless one is running
// or queued, since a probe can outlast the period. The pass runs under its own policy, so that its
// wait does not hold up the timer thread.
void ConnectionManager::failureThread() {
    if (sm_done.load(std::memory_order_acquire))
        return;
    QXTimer<ITime>* finished = nullptr;
    {
        QX::MutexLock hold(m_listsLock);
        if (m_failures.empty()) {
            // Cleared under the lock, so that the next failure makes startFailureThread create a
            // new timer.
            finished = m_failureTimer;
            m_failureTimer = nullptr;
        }
    }
    if (finished) {
        // On the timer thread itself: deleting the handle removes the event without waiting for this tick.
        delete finished;
        return;
    }
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(sm_probePolicyName);
    if (policy && !sm_done.load(std::memory_order_acquire) && policy->numberWorking() == 0 &&
        policy->numberWaiting() == 0)
        policy->submit(new IBackgroundWork(
            new FuncHandleM<ConnectionManager, void>(this, &ConnectionManager::checkFailureList),
            sm_probePolicyName));
}

// Probes one endpoint in each pass, the first in the map's order, copied so that the connect runs
// without the lists lock. While it goes on failing its count rises, until the give-up limit
// removes it and the next endpoint gets its turn.
void ConnectionManager::checkFailureList() {
    if (sm_done.load(std::memory_order_acquire))
        return;
    Endpoint endpoint;
    int32_t count = 0;
    {
        QX::MutexLock hold(m_listsLock);
        if (m_failures.empty())
            return;
        endpoint = m_failures.begin()->first;
        count = m_failures.begin()->second;
    }
    QX_LOG(AppLog::kInfo, "Net", "ConnectionManager", "checkFailureList",
           "Testing previously failed connection: " << endpoint.host << " (" << endpoint.port
                                                    << "), fail count = " << count);
    ISocket probe;
    int ready = ISocket::kInvalid;
    // Non-blocking, so that the wait is bounded by the select below and not by the system's own
    // connect timeout.
    if (probe.create(ASocket::kStream, ASocket::kIPv4) && probe.setBlocking(false)) {
        probe.connect(endpoint, false);
        ready = probe.select(sm_probeWaitSeconds.load(std::memory_order_relaxed), 0,
                             ISocket::kReadable | ISocket::kWritable | ISocket::kError);
    }
    // A refused connect shows as writable with a pending error: only a clean connect re-enables.
    if ((ready & (ISocket::kReadable | ISocket::kWritable)) != 0 && (ready & ISocket::kError) == 0 &&
        probe.pendingError() == 0) {
        probe.close(true);
        QX_LOG(AppLog::kInfo, "Net", "ConnectionManager", "checkFailureList",
               "Re-enabled failed connection: " << endpoint.host << " (" << endpoint.port << ")");
        QX::MutexLock hold(m_listsLock);
        m_failures.erase(endpoint);
        return;
    }
    probe.close(false);
    incrementFailureCount(endpoint, false);
}

// The timer's tick only hands the pass to another policy, since the pass may wait for a
// connection's lock and the timer thread should not. A pass that is still running or queued makes
// this tick do nothing but log.
void ConnectionManager::reaperThread() {
    if (sm_done.load(std::memory_order_acquire))
        return;
    {
        QX::MutexLock hold(m_listsLock);
        if (m_tracked.empty())
            return;
    }
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(sm_reaperPolicyName);
    if (policy && policy->numberWorking() == 0 && policy->numberWaiting() == 0)
        policy->submit(new IBackgroundWork(
            new FuncHandleM<ConnectionManager, void>(this, &ConnectionManager::realReaperThread),
            sm_reaperPolicyName));
    else
        QX_LOG(AppLog::kInfo, "Net", "ConnectionManager", "reaperThread", "Reaper thread already running.");
}

void ConnectionManager::realReaperThread() {
    try {
        if (sm_done.load(std::memory_order_acquire))
            return;
        // The copy's references keep the connections alive during the pass. It also lets the pass
        // run without the lists lock, which removeConnection takes while a connection's lock is
        // held.
        ConnectionSet snapshot;
        {
            QX::MutexLock hold(m_listsLock);
            snapshot = m_tracked;
        }
        const int32_t referenceLimit = m_pooled ? 6 : 5;
        for (const CountedPointer<Connection>& c : snapshot) {
            if (sm_done.load(std::memory_order_acquire))
                break;
            // Caught for each connection, so that one that throws is dropped from the lists and
            // the pass goes on with the next.
            try {
                if (!c->valid()) {
                    removeConnection(c);
                } else if (!c->canReap()) {
                    continue;
                } else if (!c->isLocked()) {
                    ConnectionLock hold(c);
                    const unsigned idle = c->idle();
                    // The comparison below is strict: a client connection with an idle value of 3
                    // stays open, and at 4 it is closed.
                    const unsigned limit = c->server() ? 20U : 3U;
                    if (idle > limit) {
                        QX_LOG(AppLog::kDebug, "Net", "ConnectionManager", "realReaperThread",
                               "Disconnecting: " << c->address().host << "(" << c->address().port
                                                 << ") Ref=" << c->refCount() << " Idle=" << idle
                                                 << " Server=" << c->server());
                        // Above the limit the connection is closed but stays in the lists, so a
                        // shared one can be found and connected again. At or below it, it leaves
                        // the lists too.
                        if (c->refCount() <= referenceLimit)
                            removeConnection(c);
                        c->disconnect();
                    }
                } else {
                    const int64_t since = c->lockTime();
                    const int64_t held = Connection::now() - since;
                    // A lock time of 0 gives no start to measure from: held would be the whole
                    // clock value, so such a connection is skipped.
                    if (since != 0 && held > Connection::cm_reaperLockTimeout) {
                        const Endpoint endpoint = c->address();
                        QX_LOG(AppLog::kWarning, "Net", "ConnectionManager", "realReaperThread",
                               "Connection to " << endpoint << " has been locked for " << held
                                                << " seconds, removing from ConnectionManager cache to allow "
                                                   "others to connect.");
                        // Listing the endpoint makes connection() refuse it for the time being,
                        // and the removal keeps find from handing out the stuck connection. The
                        // holder keeps its own reference.
                        addToFailureList(endpoint);
                        removeConnection(c);
                        // The count is 0, for instance, when the failure just added reached the
                        // give-up limit. The holder's socket is then left as it is.
                        if (getFailureCount(endpoint) != 0) {
                            QX_LOG(AppLog::kWarning, "Net", "ConnectionManager", "realReaperThread",
                                   "Calling for abortive close on active connection!!! " << endpoint);
                            shutDownUnderHolder(c);
                        }
                    } else {
                        QX_LOG(AppLog::kDebug, "Net", "ConnectionManager", "realReaperThread",
                               "Connection is locked. Skipping " << c->address());
                    }
                }
            } catch (const IException& e) {
                QX_LOG(AppLog::kInfo, "Net", "ConnectionManager", "realReaperThread",
                       "Caught " << e
                                 << " with new catch inside the loop. Will try to clean up connection and "
                                    "continue loop.");
                removeConnection(c);
            } catch (...) {
                QX_LOG(AppLog::kError, "Net", "ConnectionManager", "realReaperThread",
                       "Caught unknown exception with new catch inside the loop. Will try to clean up bogus "
                       "corrupted connection.");
                removeConnection(c);
            }
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Net", "ConnectionManager", "realReaperThread", "Caught " << e);
    } catch (...) {
        QX_LOG(AppLog::kError, "Net", "ConnectionManager", "realReaperThread", "Caught unknown exception.");
    }
}

size_t ConnectionManager::trackedCount() {
    QX::MutexLock hold(m_listsLock);
    return m_tracked.size();
}

size_t ConnectionManager::sharedCount(const Endpoint& endpoint) {
    QX::MutexLock hold(m_listsLock);
    return m_shared.count(endpoint);
}

size_t ConnectionManager::returnedCount(const Endpoint& endpoint) {
    QX::MutexLock hold(m_listsLock);
    return m_returned.count(endpoint);
}

void ConnectionManager::addInterface(Interface* iface) {
    if (!iface)
        return;
    ConnMgrInterfaceRegistry& r = connMgrInterfaces();
    CountedPointer<Interface> held(iface); // adopts the reference passed
    // Keeps a replaced interface until the mutex is released, so that its destructor, if this was
    // the last reference, does not run under the mutex.
    CountedPointer<Interface> previous;
    {
        QX::MutexLock hold(r.mutex);
        auto& slot = r.interfaces[iface->name()];
        previous = slot;
        slot = held;
        r.order.push_back(iface->name());
    }
}

// The answer is a counted reference, so the interface outlives a removal that comes afterwards. An
// unknown name gives null.
CountedPointer<Interface> ConnectionManager::findInterface(const QXString<char>& name) {
    ConnMgrInterfaceRegistry& r = connMgrInterfaces();
    QX::MutexLock hold(r.mutex);
    const auto it = r.interfaces.find(name);
    return it == r.interfaces.end() ? CountedPointer<Interface>() : it->second;
}

CountedPointer<Interface> ConnectionManager::findDefaultInterface() {
    return findInterface(sm_defaultIface);
}

CountedPointer<Interface> ConnectionManager::removeInterface(const QXString<char>& name) {
    ConnMgrInterfaceRegistry& r = connMgrInterfaces();
    QX::MutexLock hold(r.mutex);
    const auto it = r.interfaces.find(name);
    if (it == r.interfaces.end())
        return CountedPointer<Interface>();
    // Copied before the erase destroys the entry; the caller then holds the reference that the
    // registry had.
    CountedPointer<Interface> taken = it->second;
    r.interfaces.erase(it);
    return taken;
}

std::vector<QXString<char>> ConnectionManager::registeredInterfaceNames() {
    ConnMgrInterfaceRegistry& r = connMgrInterfaces();
    QX::MutexLock hold(r.mutex);
    return r.order;
}

void ConnectionManager::clearInterfaceRegistry() {
    ConnMgrInterfaceRegistry& r = connMgrInterfaces();
    // Swapped out, so that the interfaces are released after the registry's mutex. cleanLists
    // still runs under the lists lock at that point.
    std::map<QXString<char>, CountedPointer<Interface>> released;
    {
        QX::MutexLock hold(r.mutex);
        released.swap(r.interfaces);
        r.order.clear();
    }
}

ConnectionManager::ServerWorker ConnectionManager::installServerWorker(ServerWorker worker) {
    // Returns the worker in force until now, so that the caller can put it back. Null brings back
    // ConnectionWork, and work already submitted keeps the worker it was made with.
    return sm_serverWorker.exchange(worker, std::memory_order_acq_rel);
}

namespace {
std::mutex s_relayInterfacesMutex;
std::set<QXString<char>>& relayInterfaceNames() {
    // Left allocated, like the interface registry, so that it can still be read while static
    // objects are destroyed.
    static auto* names = new std::set<QXString<char>>;
    return *names;
}
} // namespace

void ConnectionManager::relayInterfaces(const std::set<QXString<char>>& names) {
    std::lock_guard<std::mutex> hold(s_relayInterfacesMutex);
    // Replaces the whole set rather than adding to it; with an empty set relayAllows refuses every
    // name.
    relayInterfaceNames() = names;
}

std::set<QXString<char>> ConnectionManager::relayInterfaces() {
    std::lock_guard<std::mutex> hold(s_relayInterfacesMutex);
    // Returns a copy made under the mutex, so the caller can walk it while another thread replaces
    // the set.
    return relayInterfaceNames();
}

bool ConnectionManager::relayAllows(const QXString<char>& name) {
    // Tested before the set, so this name is refused even when relayInterfaces was given it.
    if (name == "AppControl")
        return false;
    std::lock_guard<std::mutex> hold(s_relayInterfacesMutex);
    return relayInterfaceNames().count(name) != 0;
}
