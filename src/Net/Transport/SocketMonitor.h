// Socket monitors: one thread of their own (the select thread) waits over a changing set of sockets and hands
// those that became readable to a consumer, so that idle sockets need no thread each. A readable socket moves
// from the watched set to the signalled set (reported once) until its consumer adds it again. The wait is on
// a readiness set (epoll) in which each watched descriptor is armed for one report: adding or removing a
// socket changes the set from the caller's thread, without waking the select thread. The tickler, a loopback
// TCP connection from the monitor to a listening socket of its own on 127.0.0.1, wakes the thread to stop it
// and after it broke; its server end is always watched, and an accepted end is kept only when its peer is the
// tickler's own client end. A descriptor closed behind the monitor is found by a check of the watched
// descriptors at least every quarter second and handled as a failed select was: an error line, then the
// recovery with its counts.
//
// The notifier tells the consumer: ISocketNotifier sends the notification "SocketReadable" (the connection
// manager's pooled serving), ISocketCondition signals a condition with one pending signal, so a signal given
// while the consumer is busy is still seen by its next wait (listener pools).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Net/Transport/ISocket.h"
#include "Net/Wire/Endpoint.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class ASocketMonitor;
class Connection;
namespace QX {
class Thread;
}

class ASocketNotifier {
public:
    explicit ASocketNotifier(ASocketMonitor* monitor) noexcept : m_monitor(monitor) {}
    virtual ~ASocketNotifier() = default;
    ASocketNotifier(const ASocketNotifier&) = delete;
    ASocketNotifier& operator=(const ASocketNotifier&) = delete;

    virtual void Notify() = 0;
    ASocketMonitor* monitor() const noexcept { return m_monitor; }

protected:
    ASocketMonitor* m_monitor;
};

// Sends "SocketReadable" (this notifier as sender) to the listeners registered for it.
class ISocketNotifier : public ASocketNotifier, public MTNotificationSender {
public:
    explicit ISocketNotifier(ASocketMonitor* monitor) : ASocketNotifier(monitor) {}
    void Notify() override;
    static INotificationReason& SocketReadableReason();
};

// A condition with one pending signal: Notify sets it and wakes a waiter; a wait returns at once while it is
// set and clears it.
class ISocketCondition : public ASocketNotifier {
public:
    explicit ISocketCondition(ASocketMonitor* monitor) : ASocketNotifier(monitor) {}
    void Notify() override;
    // Waits at most that long; whether a signal was taken (0 and 0 only takes a pending one).
    virtual bool Wait(unsigned seconds, unsigned milliseconds);
    virtual void Wait();

private:
    QX::Mutex m_mutex;
    QX::Condition m_condition{m_mutex};
    bool m_pending = false;
};

class ASocketMonitor {
public:
    // Heap handles ordered by their descriptors.
    struct ByDescriptor {
        bool operator()(const CountedPointer<ASocket>& a, const CountedPointer<ASocket>& b) const {
            return a->descriptor() < b->descriptor();
        }
    };
    using SocketPointerSet = std::set<CountedPointer<ASocket>, ByDescriptor>;

    explicit ASocketMonitor(const QXString<char>& name) : m_name(name) {}
    // Wakes a consumer waiting on the notifier one last time, then deletes it.
    virtual ~ASocketMonitor();
    ASocketMonitor(const ASocketMonitor&) = delete;
    ASocketMonitor& operator=(const ASocketMonitor&) = delete;

    virtual void StartMonitoring(const ASocket& socket) = 0;
    virtual void StartMonitoring(const SocketPointerSet& sockets) = 0;
    virtual void StopMonitoring(const ASocket& socket) = 0;
    virtual void StopMonitoring(const SocketPointerSet& sockets) = 0;
    virtual void GetSignaledSockets(SocketPointerSet& sockets) = 0;
    virtual void markSignaled(const ASocket& socket) = 0;

    void Notify();
    ASocketNotifier* notifier() const noexcept { return m_notifier.get(); }

protected:
    QXString<char> m_name;
    std::unique_ptr<ASocketNotifier> m_notifier;
};

class ISocketMonitor : public ASocketMonitor {
public:
    // `useCondition`: an ISocketCondition notifier, else an ISocketNotifier. Nothing runs until the first
    // change of the set.
    explicit ISocketMonitor(bool useCondition);
    // Stops and joins the select thread (one byte on the tickler wakes it), closes the tickler.
    ~ISocketMonitor() override;

    // Adds the descriptor(s) (once each) and wakes the select thread.
    void StartMonitoring(const ASocket& socket) override;
    void StartMonitoring(const SocketPointerSet& sockets) override;
    virtual void StartMonitoring(const std::set<ISocket>& sockets);
    // Removes the descriptor(s) and wakes the select thread; the signalled set is not touched.
    void StopMonitoring(const ASocket& socket) override;
    void StopMonitoring(const SocketPointerSet& sockets) override;
    // Adds a handle for every signalled descriptor and empties the signalled set.
    void GetSignaledSockets(SocketPointerSet& sockets) override;
    // Replaces the content of `sockets` with the signalled set and empties it.
    virtual void GetSignaledSockets(std::set<ISocket>& sockets);
    // Adds the descriptor to the signalled set, then Notify().
    void markSignaled(const ASocket& socket) override;

    // For tests and diagnostics: the watched descriptors, whether the select thread runs, the tickler's
    // listening endpoint.
    std::vector<int> monitoredDescriptors();
    bool running();
    Endpoint notifierEndpoint();

protected:
    // After a change (the caller holds the mutex): makes the readiness set, the tickler and the thread when
    // there are none; writes one byte to a tickler the select thread found broken, which reconnects it.
    void wakeSelectThread();
    // Watches the descriptors (the caller does not hold the mutex): listDescriptors under the mutex, then
    // armDescriptors outside it, so that the select thread and other callers do not wait for the system
    // calls.
    void watchDescriptors(const int* fds, size_t count);
    // After a change (the caller holds the mutex): wakeSelectThread, then lists the descriptors as watched,
    // before they are armed, so that a report of one finds it. The readiness set (-1: none yet).
    int listDescriptors(const int* fds, size_t count);
    // Arms each listed descriptor for one report (the caller does not hold the mutex). One the readiness set
    // refuses (a regular file) is always readable: it moves to the signalled set, then Notify().
    void armDescriptors(int readiness, const int* fds, size_t count);
    // Whether a watched descriptor was closed behind the monitor.
    bool watchedDescriptorClosed();
    // Replaces the tickler's server end, in the readiness set too (the select thread).
    void setTicklerServer(const CountedPointer<Connection>& server);
    bool createTickler();
    static void* selectThreadEntry(void* monitor);
    void selectThread();
    // Moves the ready descriptors from the watched to the signalled set, then Notify() once.
    void markSignaled(const std::vector<int>& ready);
    // After select failed: drops the sockets in error, signals the readable ones, logs the counts.
    void recoverFromErrorInSelect();
    // Accepts waiting connections on the tickler's listener: the tickler's own client end becomes the server
    // end; any other is closed at once. Whether a server end was taken.
    bool acceptTickler();

    std::set<ISocket> m_monitored;
    std::set<ISocket> m_signaled;
    QX::Thread* m_thread = nullptr;
    ISocket m_notifierListener;
    Endpoint m_notifierEndpoint;
    CountedPointer<Connection> m_notifierConnection;
    QX::Mutex m_mutex;
    std::atomic<bool> m_stop{false};
    bool m_useCondition;
    // The readiness set (epoll), made with the tickler; -1 until then.
    int m_readiness = -1;
    // The select thread found the tickler broken: the next change sends a byte, which reconnects its client
    // end (under the mutex).
    bool m_ticklerBroken = false;
    // The tickler's server end; the select thread's own.
    CountedPointer<Connection> m_notifierServer;
};

// A monitor of server-side connections: the map gives the connection of each watched descriptor.
class IConnectionMonitor : public ISocketMonitor {
public:
    IConnectionMonitor() : ISocketMonitor(false) {}
    // Releases the connections of the map first.
    ~IConnectionMonitor() override;

    using ISocketMonitor::GetSignaledSockets;
    using ISocketMonitor::StartMonitoring;
    using ISocketMonitor::StopMonitoring;
    // Maps the connection's descriptor to it and watches its socket (null: nothing).
    virtual void StartMonitoring(const CountedPointer<Connection>& connection);
    // A valid connection: unmapped and no longer watched. An invalid one (its socket closed): the map entry
    // holding it is removed; the select thread's clean-up drops the descriptor.
    virtual void StopMonitoring(const CountedPointer<Connection>& connection);
    // The connections of the signalled descriptors (each leaves the map); descriptors without one are
    // dropped.
    virtual void GetSignaledSockets(std::set<CountedPointer<Connection>>& connections);

    size_t mappedCount();

private:
    std::map<ISocket, CountedPointer<Connection>> m_connections;
};
