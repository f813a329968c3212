/*
 * Turns socket readability into notifications for a consumer. StartMonitoring lists descriptors in
 * m_monitored and arms them in the readiness set; the select thread moves reported ones to
 * m_signaled and notifies; GetSignaledSockets hands that set over and empties it. The first change
 * builds the readiness set, listener, tickler and thread through createTickler. m_mutex guards
 * both descriptor sets and the tickler's client end, while m_notifierServer is used by the select
 * thread without it. IConnectionMonitor adds a map from descriptor to connection under the same
 * mutex and calls base methods that lock it again, so it has to be re-entrant.
 */
#include "Net/Transport/SocketMonitor.h"

#include <cerrno>
#include <chrono>

#include "Net/Server/Listener.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Platform/Sockets.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Values/IException.h"

namespace {

constexpr QX::Thread::Priority kSelectThreadPriority = static_cast<QX::Thread::Priority>(3);
constexpr int kNotifierDrainBytes = 1024;
// The longest wait of the select thread between checks for descriptors closed behind the monitor.
constexpr int kClosedCheckMilliseconds = 250;

// Relaxed order is enough: the flag only switches log lines on and off and publishes no other
// data.
bool monitorTracing() {
    return ConnectionManager::sm_trace.load(std::memory_order_relaxed);
}

} // namespace

// Notifiers.

void ISocketNotifier::Notify() {
    INotificationMsg message(SocketReadableReason(), *this);
    NotifyListeners(message);
}

// One static object serves all notifiers, so a listener and a sender refer to the same reason; C++
// makes its first construction thread-safe.
INotificationReason& ISocketNotifier::SocketReadableReason() {
    static INotificationReason reason("SocketReadable");
    return reason;
}

// Signals do not add up: three calls before a wait leave one pending signal, so the first wait
// returns at once and the second blocks until a new call.
void ISocketCondition::Notify() {
    QX::MutexLock hold(m_mutex);
    m_pending = true;
    m_condition.signal();
}

bool ISocketCondition::Wait(unsigned seconds, unsigned milliseconds) {
    QX::MutexLock hold(m_mutex);
    // A single wait, not a loop: a wake-up with nothing pending returns false before the time is
    // up, so false means that no signal was taken, not that the time has passed.
    if (!m_pending && (seconds != 0 || milliseconds != 0))
        m_condition.wait(seconds, milliseconds);
    const bool taken = m_pending;
    m_pending = false;
    return taken;
}

void ISocketCondition::Wait() {
    QX::MutexLock hold(m_mutex);
    // The loop absorbs wake-ups without a signal and those whose signal another waiter has already
    // taken.
    while (!m_pending)
        m_condition.wait();
    m_pending = false;
}

ASocketMonitor::~ASocketMonitor() {
    // For an ISocketMonitor this runs after its own destructor has joined the select thread, so
    // that thread can no longer use the notifier when it is deleted.
    if (m_notifier)
        m_notifier->Notify();
}

void ASocketMonitor::Notify() {
    if (m_notifier)
        m_notifier->Notify();
}

// The monitor.

ISocketMonitor::ISocketMonitor(bool useCondition) : ASocketMonitor("ISocket"), m_useCondition(useCondition) {
    if (m_useCondition)
        m_notifier = std::make_unique<ISocketCondition>(this);
    else
        m_notifier = std::make_unique<ISocketNotifier>(this);
}

ISocketMonitor::~ISocketMonitor() {
    // Set before the mutex is taken, because createTickler tests it: a later change starts no new
    // thread, and a call already past the test holds the mutex until its thread is stored, where
    // the block below finds it.
    m_stop.store(true, std::memory_order_release);
    QX::Thread* thread = nullptr;
    CountedPointer<Connection> tickler;
    {
        QX::MutexLock hold(m_mutex);
        thread = m_thread;
        m_thread = nullptr;
        tickler = m_notifierConnection;
    }
    // The byte only shortens the shutdown. If sending fails, the wait in selectThread still ends
    // after at most 250 ms and the loop then sees m_stop.
    if (tickler && thread) {
        try {
            const char wake = 0;
            tickler->sendData(&wake, 1);
        } catch (const IException& e) {
            QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "~ISocketMonitor", "Caught " << e);
        }
    }
    // Joined without the mutex: the select thread takes it in markSignaled and acceptTickler, so
    // holding it here could leave both threads waiting for each other.
    if (thread)
        thread->join(nullptr); // deletes it
    {
        QX::MutexLock hold(m_mutex);
        m_notifierConnection = CountedPointer<Connection>();
    }
    if (tickler)
        tickler->disconnect();
    m_notifierListener.close(true);
    // Must follow the join, since the select thread takes its tickler end out of this set as its
    // last step.
    if (m_readiness >= 0)
        Platform::socketClose(m_readiness);
}

void ISocketMonitor::StartMonitoring(const ASocket& socket) {
    // An invalid socket adds nothing to watch but still counts as a change, so it can start the
    // select thread or repair a broken tickler.
    if (!socket.valid()) {
        QX::MutexLock hold(m_mutex);
        wakeSelectThread();
        return;
    }
    const int fd = socket.descriptor();
    watchDescriptors(&fd, 1);
}

void ISocketMonitor::StartMonitoring(const SocketPointerSet& sockets) {
    std::vector<int> fds;
    // Null and closed handles are skipped. If none is left, watchDescriptors still runs with a
    // count of 0, which touches no array element but does call wakeSelectThread.
    for (const CountedPointer<ASocket>& s : sockets)
        if (s && s->valid())
            fds.push_back(s->descriptor());
    watchDescriptors(fds.data(), fds.size());
}

void ISocketMonitor::StartMonitoring(const std::set<ISocket>& sockets) {
    std::vector<int> fds;
    for (const ISocket& s : sockets)
        if (s.valid())
            fds.push_back(s.descriptor());
    watchDescriptors(fds.data(), fds.size());
}

void ISocketMonitor::StopMonitoring(const ASocket& socket) {
    QX::MutexLock hold(m_mutex);
    wakeSelectThread();
    // Once reported, a descriptor has left m_monitored, so the erase gives 0 and the readiness set
    // is not touched for it.
    if (m_monitored.erase(ISocket(socket.descriptor())) > 0 && m_readiness >= 0)
        Platform::readinessForget(m_readiness, socket.descriptor());
}

void ISocketMonitor::StopMonitoring(const SocketPointerSet& sockets) {
    QX::MutexLock hold(m_mutex);
    wakeSelectThread();
    for (const CountedPointer<ASocket>& s : sockets)
        if (s && m_monitored.erase(ISocket(s->descriptor())) > 0 && m_readiness >= 0)
            Platform::readinessForget(m_readiness, s->descriptor());
}

void ISocketMonitor::GetSignaledSockets(SocketPointerSet& sockets) {
    QX::MutexLock hold(m_mutex);
    // Results are merged into what the caller already holds. The set is ordered by descriptor, so
    // a handle for a number already present is not inserted.
    for (const ISocket& s : m_signaled)
        sockets.insert(CountedPointer<ASocket>(new ISocket(s)));
    m_signaled.clear();
}

void ISocketMonitor::GetSignaledSockets(std::set<ISocket>& sockets) {
    QX::MutexLock hold(m_mutex);
    // Cleared before the swap, or the caller's old entries would land in m_signaled and be
    // reported as readable next time.
    sockets.clear();
    sockets.swap(m_signaled);
}

void ISocketMonitor::markSignaled(const ASocket& socket) {
    QX::MutexLock hold(m_mutex);
    // Only the signalled set changes here; unlike the overload that takes a vector, this one
    // neither needs the descriptor to be watched nor removes it from m_monitored.
    m_signaled.insert(ISocket(socket.descriptor()));
    Notify();
}

std::vector<int> ISocketMonitor::monitoredDescriptors() {
    QX::MutexLock hold(m_mutex);
    std::vector<int> out;
    for (const ISocket& s : m_monitored)
        out.push_back(s.descriptor());
    return out;
}

bool ISocketMonitor::running() {
    QX::MutexLock hold(m_mutex);
    return m_thread != nullptr;
}

Endpoint ISocketMonitor::notifierEndpoint() {
    QX::MutexLock hold(m_mutex);
    return m_notifierEndpoint;
}

void ISocketMonitor::wakeSelectThread() {
    // As long as there is no client end, each change tries the creation again, so one failed
    // attempt is not final. The caller is not told of the failure.
    if (!m_notifierConnection) {
        createTickler();
        return;
    }
    // Changes reach the readiness set directly; only a broken tickler needs a byte, whose send reconnects
    // the client end for the select thread to accept.
    if (!m_ticklerBroken)
        return;
    try {
        const char wake = 0;
        m_notifierConnection->sendData(&wake, 1);
        // Cleared only after the send succeeded; when it throws, the flag stays set and the next
        // change tries again.
        m_ticklerBroken = false;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "wakeSelectThread", "Caught " << e);
    }
}

void ISocketMonitor::watchDescriptors(const int* fds, size_t count) {
    int readiness = -1;
    {
        QX::MutexLock hold(m_mutex);
        readiness = listDescriptors(fds, count);
    }
    armDescriptors(readiness, fds, count);
}

int ISocketMonitor::listDescriptors(const int* fds, size_t count) {
    wakeSelectThread();
    // Adding a descriptor that is already listed leaves the set as it is, but armDescriptors will
    // still arm it again.
    for (size_t i = 0; i < count; ++i)
        m_monitored.insert(ISocket(fds[i]));
    return m_readiness;
}

void ISocketMonitor::armDescriptors(int readiness, const int* fds, size_t count) {
    if (readiness < 0)
        return; // no tickler yet: the select thread's recovery drops what it cannot watch
    bool refused = false;
    for (size_t i = 0; i < count; ++i) {
        // errno is looked at only after a failed call, because a successful one need not reset it.
        if (Platform::readinessWatch(readiness, fds[i], true) == 0 || errno != EPERM)
            continue; // any other failure (a closed descriptor) is left to the check for closed descriptors
        // A descriptor the readiness set refuses (a regular file) is always readable, as select reports it.
        QX::MutexLock hold(m_mutex);
        // The mutex was free since the listing, so another thread may have stopped this socket or
        // taken it over; then the erase gives 0 and nothing is signalled.
        if (m_monitored.erase(ISocket(fds[i])) > 0) {
            m_signaled.insert(ISocket(fds[i]));
            refused = true;
        }
    }
    // One notification covers the whole batch: with two regular files among five descriptors, both
    // are in m_signaled before the consumer is told once.
    if (refused)
        Notify();
}

bool ISocketMonitor::watchedDescriptorClosed() {
    QX::MutexLock hold(m_mutex);
    // Costs up to one system query per watched descriptor with the mutex held, which is why
    // selectThread limits how often it runs.
    for (const ISocket& s : m_monitored)
        if (!Platform::descriptorOpen(s.descriptor()))
            return true;
    return false;
}

void ISocketMonitor::setTicklerServer(const CountedPointer<Connection>& server) {
    // Taken out of the readiness set before the assignment, which may drop the last reference to
    // the old connection and with it the descriptor number needed here.
    if (m_notifierServer && m_notifierServer->valid())
        Platform::readinessForget(m_readiness, m_notifierServer->sock().descriptor());
    m_notifierServer = server;
    if (m_notifierServer && m_notifierServer->valid())
        Platform::readinessWatch(m_readiness, m_notifierServer->sock().descriptor(), false);
}

// The caller holds the mutex. Whatever an earlier failed attempt did create, such as the readiness
// set or the listener, is kept, so a retry carries on from the first missing part.
bool ISocketMonitor::createTickler() {
    if (m_stop.load(std::memory_order_acquire))
        return false;
    // Only this process may reach the tickler: its listener is bound to the loopback address.
    if (m_notifierEndpoint.host.empty())
        m_notifierEndpoint.host = "127.0.0.1";
    if (m_readiness < 0) {
        m_readiness = Platform::readinessOpen();
        if (m_readiness < 0) {
            QX_LOG(AppLog::kError, "Net", "ISocketMonitor", "createTickler",
                   "Cannot create the readiness set: errno " << errno);
            return false;
        }
    }
    if (!m_notifierListener.valid()) {
        m_notifierListener = ListenerBase::createListenerSocket(m_notifierEndpoint, ASocket::kStream);
        if (!m_notifierListener.valid())
            return false;
    }
    // The client end is this monitor's own, not one of the manager's cached connections.
    CountedPointer<Connection> tickler(new Connection(m_notifierEndpoint, -1));
    // TCP completes a connection to a listening socket before anyone accepts it, so this can
    // succeed although the accepting thread is started only further down.
    if (!tickler->connected())
        return false;
    tickler->canReap(false);
    // Stored before the thread starts: acceptTickler compares peers with this connection's local
    // address, and it must wait for the mutex held here before it can read it.
    m_notifierConnection = tickler;
    if (!m_thread) {
        try {
            m_thread = QX::Thread::create(&ISocketMonitor::selectThreadEntry, this, kSelectThreadPriority);
        } catch (const IException& e) {
            QX_LOG(AppLog::kError, "Net", "ISocketMonitor", "createTickler", "Caught " << e);
            // Dropped so that wakeSelectThread finds no client end at the next change and tries to
            // start the thread again.
            m_notifierConnection = CountedPointer<Connection>();
            return false;
        }
    }
    return true;
}

void* ISocketMonitor::selectThreadEntry(void* monitor) {
    static_cast<ISocketMonitor*>(monitor)->selectThread();
    return nullptr;
}

bool ISocketMonitor::acceptTickler() {
    bool taken = false;
    for (;;) {
        ISocket accepted;
        Endpoint peer;
        // The loop ends when accept fails, which on a non-blocking listener includes having
        // nothing left to take. The very first accept is a blocking one.
        if (!m_notifierListener.accept(accepted, peer))
            return taken;
        Endpoint own;
        {
            QX::MutexLock hold(m_mutex);
            if (m_notifierConnection)
                own = m_notifierConnection->localAddress();
        }
        if (own == Endpoint::empty || peer != own) {
            // Someone else's connection to the tickler's port: closed at once.
            QX_LOG(AppLog::kWarning, "Net", "ISocketMonitor", "selectThread",
                   "Closing a foreign connection to the notifier from " << peer);
            accepted.close(true);
            continue;
        }
        accepted.setBlocking(true);
        setTicklerServer(CountedPointer<Connection>(new Connection(accepted, true, peer, Endpoint::empty)));
        taken = true;
        // Non-blocking from now on: further accepts only take what is already waiting.
        m_notifierListener.setBlocking(false);
    }
}

void ISocketMonitor::selectThread() {
    try {
        if (m_stop.load(std::memory_order_acquire))
            return;
        // The tickler's client end connected before this thread started: its connection is waiting.
        acceptTickler();
        // Repeated here for the case that the first accept failed and acceptTickler returned
        // before changing the mode; later calls from the loop must not block.
        m_notifierListener.setBlocking(false);
        const int listener = m_notifierListener.descriptor();
        if (m_notifierListener.valid())
            Platform::readinessWatch(m_readiness, listener, false);
        std::vector<int> ready;
        // The tickler's server end is tested when it may have broken (a failed read), not on every pass.
        bool checkTickler = true;
        // Starting at the current time makes the first pass check at once. After a check at 0 ms,
        // a pass at 40 ms skips it and the first pass from 250 ms on does it again.
        auto nextClosedCheck = std::chrono::steady_clock::now();
        while (!m_stop.load(std::memory_order_acquire) && ConnectionManager::instance() &&
               !ConnectionManager::sm_done.load(std::memory_order_acquire)) {
            bool limited = false;
            if (!m_notifierServer || (checkTickler && !m_notifierServer->testConnection())) {
                {
                    // The next change sends a byte, which reconnects the client end if it broke too.
                    QX::MutexLock hold(m_mutex);
                    m_ticklerBroken = true;
                }
                QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "selectThread",
                       "Notifier is not connected! Trying to reconnect.");
                setTicklerServer(CountedPointer<Connection>());
                if (!acceptTickler()) {
                    QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "selectThread",
                           "Notifier is not connected! Accept failed. Retrying!");
                    limited = true;
                }
            }
            // After a failed accept the next pass tests the tickler again and this pass waits 100
            // ms at most, so a lost server end is retried without spinning.
            checkTickler = limited;
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextClosedCheck) {
                // Moved on before the check, so the continue after a recovery cannot lead straight
                // into another check.
                nextClosedCheck = now + std::chrono::milliseconds(kClosedCheckMilliseconds);
                if (watchedDescriptorClosed()) {
                    // What select reported for such a descriptor: the same line and the same recovery.
                    const int number = NetApp::socketErrorNumber(EBADF);
                    QXString<char> text;
                    IException::Code code = IException::kNet;
                    NetApp::getSockErrString(number, text, code);
                    QX_LOG(AppLog::kError, "Net", "ISocketMonitor", "selectThread",
                           "Select returned error: SOCKERRNO = " << number << ", msg = " << text);
                    recoverFromErrorInSelect();
                    continue;
                }
            }
            // With no valid server end this is -1, which matches no descriptor in the ready list.
            const int tickler =
                m_notifierServer && m_notifierServer->valid() ? m_notifierServer->sock().descriptor() : -1;
            if (monitorTracing())
                QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "selectThread",
                       "Preparing to wait on select.");
            const int result =
                Platform::readinessWait(m_readiness, limited ? 100 : kClosedCheckMilliseconds, ready);
            // Copied at once, since the trace line and other calls below may change errno before
            // it is examined.
            const int error = errno;
            if (monitorTracing())
                QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "selectThread", "Select returned.");
            if (m_stop.load(std::memory_order_acquire))
                break;
            if (result < 0) {
                // EINTR means that a signal interrupted the wait; the sockets are fine, so the
                // loop simply waits again.
                if (error != EINTR) {
                    const int number = NetApp::socketErrorNumber(error);
                    QXString<char> text;
                    IException::Code code = IException::kNet;
                    NetApp::getSockErrString(number, text, code);
                    QX_LOG(AppLog::kError, "Net", "ISocketMonitor", "selectThread",
                           "Select returned error: SOCKERRNO = " << number << ", msg = " << text);
                    recoverFromErrorInSelect();
                }
                continue;
            }
            if (result == 0)
                continue;
            std::vector<int> signalled;
            bool tickled = false;
            bool knocked = false;
            for (const int fd : ready) {
                if (fd == tickler)
                    tickled = true;
                else if (fd == listener)
                    knocked = true;
                else
                    signalled.push_back(fd);
            }
            if (tickled) {
                if (monitorTracing())
                    QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "selectThread",
                           "Notifier was set. Trying to read data of off notifier.");
                try {
                    char drain[kNotifierDrainBytes];
                    // The content is irrelevant, as wake bytes carry no data. Reading up to 1024
                    // at a time clears several of them in one pass, and unread ones would make the
                    // descriptor ready again.
                    m_notifierServer->recvData(drain, sizeof drain);
                } catch (const IException& e) {
                    checkTickler = true;
                    if (e.code() == 3104)
                        QX_LOG(AppLog::kError, "Net", "ISocketMonitor", "selectThread",
                               "Notifier was shutdown unexpectedly: " << e);
                    else
                        QX_LOG(AppLog::kError, "Net", "ISocketMonitor", "selectThread",
                               "Notifier Error!: " << e);
                }
            }
            // Handled after the read above, because acceptTickler may replace m_notifierServer and
            // the read must go to the connection that was reported.
            if (knocked)
                acceptTickler();
            if (!signalled.empty())
                markSignaled(signalled);
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Net", "ISocketMonitor", "selectThread", "Caught " << e);
    } catch (...) {
        QX_LOG(AppLog::kAlert, "Net", "ISocketMonitor", "selectThread", "Caught unknown exception!");
    }
    // Reached after an exception too. The server end is released on the thread that owns it, while
    // the readiness set is still open.
    setTicklerServer(CountedPointer<Connection>());
}

void ISocketMonitor::markSignaled(const std::vector<int>& ready) {
    {
        QX::MutexLock hold(m_mutex);
        for (const int fd : ready) {
            // With 5 and 7 watched and 5 and 9 reported, 5 moves to m_signaled and 9 is skipped.
            // The notification follows even if all were skipped, so a consumer may find the set
            // empty.
            const auto it = m_monitored.find(ISocket(fd));
            if (it == m_monitored.end())
                continue; // removed meanwhile
            m_monitored.erase(it);
            m_signaled.insert(ISocket(fd));
        }
    }
    // Outside the mutex: the consumer takes the signalled set and starts its work while the sockets served
    // meanwhile are added again without waiting for it.
    Notify();
}

void ISocketMonitor::recoverFromErrorInSelect() {
    QX::MutexLock hold(m_mutex);
    const size_t starting = m_monitored.size();
    QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "recoverFromErrorInSelect",
           "Testing " << starting << " socket(s).");
    size_t removed = 0;
    size_t marked = 0;
    // Sorts each watched socket into one of three outcomes. With 5 closed, 6 readable and 7 idle,
    // 5 is erased, 6 moves to m_signaled and 7 stays: one removed, one marked, one remaining.
    for (auto it = m_monitored.begin(); it != m_monitored.end();) {
        ISocket probe(it->descriptor());
        int state = probe.valid() ? 0 : ISocket::kInvalid;
        if (state == 0) {
            // Polled alone, with no limit on the descriptor's number; the handle is a copy, so a failed poll
            // closes nothing of the monitor's.
            const int polled = Platform::socketPollReadable(probe.descriptor());
            state = polled < 0 ? ISocket::kInvalid : (polled > 0 ? ISocket::kReadable : 0);
        }
        if (state & ISocket::kInvalid) {
            if (monitorTracing())
                QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "recoverFromErrorInSelect",
                       "Erasing invalid socket.");
            it = m_monitored.erase(it);
            ++removed;
        } else if (state & ISocket::kReadable) {
            if (monitorTracing())
                QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "recoverFromErrorInSelect",
                       "Marking socket " << probe.descriptor() << " as signalled.");
            // Copied before the erase, which invalidates the iterator; erase then returns the next
            // position, so the loop must not advance it again.
            m_signaled.insert(*it);
            it = m_monitored.erase(it);
            ++marked;
        } else {
            ++it;
        }
    }
    QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "recoverFromErrorInSelect",
           "Finished testing " << starting << " socket(s).");
    QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "recoverFromErrorInSelect",
           "\t" << m_monitored.size() << " socket(s) remaining unsignalled.");
    QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "recoverFromErrorInSelect",
           "\t" << removed << " socket(s) removed because of error state.");
    QX_LOG(AppLog::kDebug, "Net", "ISocketMonitor", "recoverFromErrorInSelect",
           "\t" << marked << " socket(s) marked signalled.");
    // Sockets that were merely removed do not wake the consumer, as there is nothing for it to
    // fetch.
    if (marked > 0)
        Notify();
}

// The connection monitor.

IConnectionMonitor::~IConnectionMonitor() {
    // Declared before the lock so that it is destroyed after it: the map's references are dropped
    // once the mutex is free, and a connection's destructor does not run under it.
    std::map<ISocket, CountedPointer<Connection>> released;
    QX::MutexLock hold(m_mutex);
    released.swap(m_connections);
}

void IConnectionMonitor::StartMonitoring(const CountedPointer<Connection>& connection) {
    if (!connection)
        return;
    const ISocket socket(connection->sock().descriptor());
    const int fd = socket.descriptor();
    int readiness = -1;
    {
        // Mapped and listed in one hold, before it is armed, so that its report finds the connection.
        QX::MutexLock hold(m_mutex);
        // Replaces an older entry for the same number, as happens when the system reuses a
        // descriptor, so a report leads to the new connection.
        m_connections[socket] = connection;
        if (!socket.valid()) {
            wakeSelectThread();
            return;
        }
        readiness = listDescriptors(&fd, 1);
    }
    armDescriptors(readiness, &fd, 1);
}

void IConnectionMonitor::StopMonitoring(const CountedPointer<Connection>& connection) {
    if (!connection)
        return;
    QX::MutexLock hold(m_mutex);
    // A valid connection still has the descriptor that is its key. Once closed it no longer tells
    // that number, so the loop below compares pointers instead.
    if (connection->valid()) {
        const ISocket socket(connection->sock().descriptor());
        m_connections.erase(socket);
        ISocketMonitor::StopMonitoring(static_cast<const ASocket&>(socket));
        return;
    }
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->second.get() == connection.get()) {
            m_connections.erase(it);
            break;
        }
    }
}

void IConnectionMonitor::GetSignaledSockets(std::set<CountedPointer<Connection>>& connections) {
    QX::MutexLock hold(m_mutex);
    std::set<ISocket> signalled;
    // Both steps share one hold, so no connection can be mapped or unmapped between them. With 5
    // and 8 signalled and 5 and 6 mapped, the connection of 5 is handed out, 8 is dropped and 6
    // stays mapped.
    ISocketMonitor::GetSignaledSockets(signalled);
    for (const ISocket& s : signalled) {
        const auto it = m_connections.find(s);
        if (it == m_connections.end())
            continue;
        connections.insert(it->second);
        m_connections.erase(it);
    }
}

size_t IConnectionMonitor::mappedCount() {
    QX::MutexLock hold(m_mutex);
    return m_connections.size();
}
