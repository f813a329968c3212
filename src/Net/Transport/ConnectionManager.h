// ConnectionManager: the process-wide owner of the network connections. It hands out client connections to
// an endpoint, reusing cached ones (from two cached connections on, a busy one is shared) and refusing
// endpoints that recently failed (the failure list); it registers connections, has server-side connections
// served on its "ConnMgr" thread policy, and turns a connection from client to server side and back on the
// same socket. One manager exists at a time; it installs itself when it is made, and while none is installed
// (or it is shutting down) addToFailureList does nothing, so a Connection works without one.
//
// Lock order: a connection's lock before the lists lock. The manager never waits for a connection's lock
// while it holds the lists lock.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Net/Transport/PeerCloseWatch.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/IUserLocation.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Values/SmartBody.h"

class Connection;
class IConnectionMonitor;
class Interface;
class ISocket;
class ListenerBase;

class ConnectionManager : public MTNotificationSender {
public:
    // The callback a server-side connection is registered with (may be null): it replaces request processing
    // for connections of another protocol, in both serving modes.
    using ServeCallback = bool (*)(Connection*);
    // What serves a server-side connection on the "ConnMgr" policy instead of a ConnectionWork (tests and
    // tools install their own; null: ConnectionWork).
    using ServerWorker = void (*)(CountedPointer<Connection> connection, ServeCallback callback);

    // Installs itself. IException 3072 "Attempting to start second ConnectionManager. Not Allowed." while
    // another manager is installed; after a shutdown the info line "Attempting to restart the connection
    // manager after it was shutdown." and a new start.
    ConnectionManager();
    // Shuts the manager down (shutDown) if that was not done before.
    ~ConnectionManager() override;

    // Once: sets sm_done, uninstalls the manager, empties the lists, disconnects the tracked connections
    // (shutting down the socket of a locked one under its holder) and removes the "ConnMgr" policy. From then
    // on the manager hands out no connection and keeps none that is added. Other threads may hold the manager
    // as a plain pointer read from instance() before it was uninstalled: the network's shutdown therefore
    // shuts its manager down and keeps the memory (see NetApp::shutdown), so such a caller meets a stopped
    // manager, never a destroyed one.
    void shutDown();
    bool isShutDown() const noexcept { return m_shutDown.load(std::memory_order_acquire); }
    // The first step of the program's end, before its thread policies are stopped: the listeners are shut
    // down and joined (their endpoints stay in the table: the group's leave names the peering port), and the
    // server-side connections closed (a worker waiting for a peer's next request returns at once);
    // server-side connections added from now on are closed at once. Client connections stay: the end still
    // saves and uploads through them. Once; shutDown does it too.
    void stopServing();
    bool serving() const noexcept { return m_serving.load(std::memory_order_acquire); }

    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // The installed manager, or null.
    static ConnectionManager* instance() noexcept { return sm_instance.load(std::memory_order_acquire); }

    // A connected client connection to the endpoint, or null: null at once (no attempt) while the endpoint
    // is on the failure list; otherwise a cached connection (see find) or a new one, and an endpoint that
    // cannot be reached goes on the failure list. `timeout` in seconds; 0 or less: none.
    virtual CountedPointer<Connection> connection(const Endpoint& endpoint, bool shared, int timeout);
    CountedPointer<Connection> connection(const QXString<char>& host, unsigned short port, bool shared,
                                          int timeout);

    // Registers a connection (null is ignored): with `track` the reaper watches it; a server-side connection
    // is then served (with pooling, the callback is kept on the connection for each worker the monitor's
    // readiness starts); a client connection is filed under its remote address, in the shared connections
    // with `track`, otherwise among the returned ones for the next caller that asks for a private connection.
    virtual void add(CountedPointer<Connection> connection, ServeCallback callback, bool track);
    // Takes the connection out of the tracked and shared connections (not the returned ones).
    virtual void removeConnection(const CountedPointer<Connection>& connection);
    // After a server-side request was served: an invalid server-side connection is removed; with pooled
    // serving a valid one is watched again.
    virtual void notify(CountedPointer<Connection> connection);
    // A server-side connection on the socket of a valid client connection, registered and served; the old
    // connection forgets the socket. IException 3079 "ConnectionManager::transformToServer failed" for null,
    // a server-side or an invalid connection. With `relay` the new connection is marked as a relay before it
    // is served.
    virtual CountedPointer<Connection> transformToServer(CountedPointer<Connection> connection,
                                                         bool relay = false);
    // A client connection (not reconnecting, not registered) on the socket of a server-side one. IException
    // 3079 "ConnectionManager::transformToClient failed" otherwise.
    virtual CountedPointer<Connection> transformToClient(CountedPointer<Connection> connection);

    // Starts accepting on a bound socket: a TCP socket with a Listener thread or, `pooled`, in the listener
    // pool of its accept method (made when the method has none); a datagram socket with a Listener thread.
    // Connections and datagrams go to `accept` (null: defaultListenerAcceptMethod, or for datagrams
    // defaultListenerDataGramMethod). The endpoint is stored under the name. A pool for a datagram socket:
    // IException 3073 "Cannot use a pool for udp listeners."; "UseOverlappedIO" with a pool: 3073 "Cannot
    // use overlapped io for listener pools yet.".
    virtual void addListener(const Endpoint& endpoint, const ISocket& socket, const QXString<char>& name,
                             bool pooled, bool stream, void (*accept)(CountedPointer<Connection>));
    // Opens a listening socket on the port (0: any free one) of every local address and starts accepting;
    // the port bound, 0 when the socket could not be opened.
    virtual unsigned short addListener(unsigned short port, const QXString<char>& name, bool pooled,
                                       void (*accept)(CountedPointer<Connection>), bool stream);
    // The port of the listener of that name, 0 when none.
    virtual unsigned short getListenerPort(const QXString<char>& name);
    // Copies the endpoint of that listener (true), or leaves it (false); an empty host becomes internetIP().
    virtual bool getListenerEndpoint(Endpoint& endpoint, const QXString<char>& name);
    // A datagram listener on the port (0: any free one; the port bound is written back); the socket, invalid
    // when it could not be opened.
    virtual ISocket addUdpListener(unsigned short& port, const QXString<char>& name,
                                   void (*accept)(CountedPointer<Connection>));
    // Registers an accepted connection with tracking, unless shutting down or without a manager.
    static void defaultListenerAcceptMethod(CountedPointer<Connection> connection);
    // Reads one Message from the listener's datagram and, when an interface of its name is registered and
    // allows datagrams from the sender's address, dispatches it on "peeringListenert" (a reply goes back to
    // the sender over the listener's socket). Anything else is dropped.
    static void defaultListenerDataGramMethod(CountedPointer<Connection> connection);
    static inline const char* const sm_datagramPolicyName = "peeringListenert";

    // Pooled serving ("MaxThreads" above 0): the connection monitor, made by the constructor. Network level
    // (NetApp::sm_netLevel) other than 1, 2, 3 or 5: IException 3073 "Unsupported network type".
    virtual void createConnectionMonitor();
    // The monitor's "SocketReadable": every readable connection gets one ConnectionWork on "ConnMgr", with
    // the callback the connection was added with, which reads one request (or calls the callback) and hands
    // the connection back (notify).
    void onSocketReady(INotificationMsg& message);
    bool pooled() const noexcept { return m_pooled; }
    // The connection monitor of pooled serving (null otherwise).
    IConnectionMonitor* connectionMonitor() const noexcept { return m_monitor.get(); }

    // A connected connection to a server of the named interface, or null: the endpoint cached for the name,
    // else the servers the name service lists; each endpoint reached is cached under the name (the first
    // candidate also under the aliases the name service gave). The name service is asked at most three
    // times per call.
    virtual CountedPointer<Connection> connectToInterface(const QXString<char>& name, bool shared);
    // Stores the local endpoint under the name; when the host differs from the "*INTERNET" entry's, sends
    // "InetAddrChanged" to the manager's listeners; then "*INTERNET" becomes the endpoint.
    virtual void checkInternetAddress(const QXString<char>& name, const Endpoint& local);
    // The own location, its listener refreshed from the listener registered under the empty name.
    virtual const IUserLocation& getLocation();
    // Replaces the own location and the address-book entries "*LISTENER", "*OBSERVED" and "*PROXY".
    virtual void setLocation(const IUserLocation& location);
    // Whether the address-book entry of that name is on the failure list.
    virtual bool isOnFailureList(const QXString<char>& name);
    static INotificationReason& InetAddrChangedReason();
    // Empties the cache of endpoints reached by interface name.
    virtual void clearInterfaceCache();
    // Copies the address-book entry of that name into `endpoint`; leaves it unchanged when there is none.
    virtual void getLocalAddress(const QXString<char>& name, Endpoint& endpoint);

    // Marks an endpoint as failing: nothing while shutting down or without a manager; otherwise
    // incrementFailureCount(endpoint, true), and startFailureThread() when that answers a count. Exceptions
    // are logged at debug level, never passed on.
    static void addToFailureList(const Endpoint& endpoint);
    // Raises the endpoint's failure count (with `add`, an endpoint not on the list enters with 1) and
    // answers the new count. A count reaching 30 takes the endpoint off the list with the warning "Giving up
    // on <host> (<port>) after <n> failures." and answers 0; so does an endpoint not on the list without
    // `add`.
    virtual int incrementFailureCount(const Endpoint& endpoint, bool add);
    // The endpoint's count, 0 when it is not on the list.
    virtual int getFailureCount(const Endpoint& endpoint);
    virtual void resetFailureList();
    // Starts the failure timer unless it runs or the manager is shutting down (first tick after one period,
    // then every period). Each tick probes the first failing endpoint; the first tick that finds the list
    // empty deletes the timer.
    virtual void startFailureThread();
    // The failure timer's tick (timer thread): submits one checkFailureList to "testconn" unless a probe is
    // queued or running; deletes the timer when the list is empty.
    void failureThread();
    // One probe of the first failing endpoint (in endpoint order): a bare non-blocking TCP connect waited for
    // sm_probeWaitSeconds. Reached: the endpoint leaves the list ("Re-enabled failed connection: ");
    // otherwise its count goes up (given up at 30).
    void checkFailureList();
    bool failureTimerRunning();

    // The reaper timer's tick (timer thread): submits one realReaperThread to "reaper" unless a pass is
    // queued or running ("Reaper thread already running.").
    void reaperThread();
    // One reaper pass over a snapshot of the tracked connections: an invalid connection is removed; a
    // reapable unlocked one has its idle count raised and is disconnected above 3 passes (client) or 20
    // (server side), and dropped from the cache too when at most 5 references (6 pooled) hold it; one locked
    // longer than Connection::cm_reaperLockTimeout goes on the failure list, leaves the cache and has its
    // socket shut down under the holder, whose blocked call then fails.
    void realReaperThread();

    static inline const char* const sm_reaperPolicyName = "reaper";
    static inline const char* const sm_probePolicyName = "testconn";
    // Timer periods in seconds, read when a timer is made: the reaper's first tick and period, the failure
    // timer's, and the probe's connect wait. Tests shorten them.
    static inline std::atomic<uint32_t> sm_reaperPeriodSeconds{20};
    static inline std::atomic<uint32_t> sm_failurePeriodSeconds{1};
    static inline std::atomic<long> sm_probeWaitSeconds{3};

    // Counts for tests and diagnostics: tracked, shared and returned connections.
    size_t trackedCount();
    size_t sharedCount(const Endpoint& endpoint);
    size_t returnedCount(const Endpoint& endpoint);

    // The registry of named server interfaces. addInterface adopts the reference passed and stores the
    // interface under its name (null is ignored), releasing one registered there, and appends the name to the
    // registration order.
    static void addInterface(Interface* iface);
    static CountedPointer<Interface> findInterface(const QXString<char>& name);
    // findInterface("default").
    static CountedPointer<Interface> findDefaultInterface();
    // Takes the interface out of the registry (the registration order keeps its name); null when none.
    static CountedPointer<Interface> removeInterface(const QXString<char>& name);
    // The interfaces served on relay connections. "AppControl" is never served there, whatever the list.
    static void relayInterfaces(const std::set<QXString<char>>& names);
    static std::set<QXString<char>> relayInterfaces();
    static bool relayAllows(const QXString<char>& name);
    static std::vector<QXString<char>> registeredInterfaceNames();
    // Empties the registry (at shutdown).
    static void clearInterfaceRegistry();

    // Installs what serves server-side connections; answers the one installed before.
    static ServerWorker installServerWorker(ServerWorker worker);

    // Set when the manager starts to shut down; entry points that start work check it. Stays set after a
    // shutdown until a new manager is made.
    static inline std::atomic<bool> sm_done{false};
    // Network tracing: extra debug lines (never with key material).
    static inline std::atomic<bool> sm_trace{false};
    // "UseOverlappedIO": kept for the configuration; it changes nothing on this platform.
    static inline std::atomic<bool> sm_bUseOverlapped{false};
    // "MaxThreads": above 0, server-side connections are served by a pool of that many threads at most.
    static inline std::atomic<int32_t> sm_maxThreads{-1};
    // The pool's minimum; negative: equal to sm_maxThreads.
    static inline std::atomic<int32_t> sm_minThreads{-1};
    // From this many cached connections to one endpoint on, a busy one is shared.
    static inline std::atomic<int32_t> sm_maxConnectionsPerEP{2};
    static inline const char* const sm_strThrPolName = "ConnMgr";
    static inline const char* const cm_sInternet = "*INTERNET";
    static inline const char* const cm_sListener = "*LISTENER";
    static inline const char* const cm_sObserved = "*OBSERVED";
    static inline const char* const cm_sProxy = "*PROXY";
    static inline const char* const sm_defaultIface = "default";

protected:
    // Looks up the cache (the caller holds the lists lock): the first candidate with the asked time-out that
    // is not locked, or the last one when there are at least sm_maxConnectionsPerEP candidates. A returned
    // connection that is taken leaves the returned ones.
    virtual bool find(const Endpoint& endpoint, bool shared, CountedPointer<Connection>& result, int timeout);
    // Submits the serving of a server-side connection to the "ConnMgr" policy.
    virtual void serve(const CountedPointer<Connection>& connection, ServeCallback callback);
    using ConnectionSet = std::set<CountedPointer<Connection>>;
    // Empties every list (the caller holds the lists lock) and gives the tracked connections.
    ConnectionSet cleanLists();
    // Forces a connection's socket down under whoever holds it: shutdown in both directions, which fails the
    // holder's blocked call at once; the descriptor stays the holder's to close, so its number cannot be
    // reused under the holder.
    static void shutDownUnderHolder(const CountedPointer<Connection>& connection);
    // Disconnects the connections; the socket of a locked one is shut down under its holder, whose blocked
    // transfer then fails. Called without the lists lock.
    static void disconnectAll(const ConnectionSet& connections);

    using ConnectionMap = std::multimap<Endpoint, CountedPointer<Connection>>;

    QX::Mutex m_interfaceCacheLock;
    std::map<QXString<char>, Endpoint> m_interfaceCache;
    QX::Mutex m_listsLock;
    ConnectionSet m_tracked;
    ConnectionMap m_shared;
    ConnectionMap m_returned;
    bool m_pooled = false;
    QX::Mutex m_addressBookLock;
    std::map<QXString<char>, Endpoint> m_addressBook;
    std::map<Endpoint, int32_t> m_failures;
    IUserLocation m_location;
    std::set<ListenerBase*> m_listeners;
    // Shared so that a worker handing its connection back adds it to the monitor outside the lists lock; the
    // manager's shutdown takes it out, and the last holder deletes it.
    std::shared_ptr<IConnectionMonitor> m_monitor;
    std::unique_ptr<QXTimer<ITime>> m_reaperTimer;
    // Made and taken out under the lists lock, deleted outside it.
    QXTimer<ITime>* m_failureTimer = nullptr;
    INotifyViaMember<ConnectionManager> m_readyListener{this, &ConnectionManager::onSocketReady};
    std::map<QXString<char>, Endpoint> m_listenerEndpoints;

    // Shuts every listener down and joins its thread (without the lists lock: a listener's accept method
    // takes it).
    void shutdownListeners();
    // The idle client connections' sockets for the peer-close watch (unlocked, connected, cached), and what
    // it calls when the peer of one closed it: the connection is disconnected (its next use connects again).
    std::vector<PeerCloseWatch::Watched> idleClientSockets();
    void closeIfPeerClosed(const PeerCloseWatch::Watched& watched);

private:
    std::unique_ptr<PeerCloseWatch> m_peerCloseWatch;
    std::atomic<bool> m_serving{true};
    std::atomic<bool> m_shutDown{false};
    static inline std::atomic<ConnectionManager*> sm_instance{nullptr};
    static inline std::atomic<ServerWorker> sm_serverWorker{nullptr};
};
