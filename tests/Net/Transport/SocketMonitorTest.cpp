// Socket monitors: the select thread and its tickler come with the first change, a readable socket is
// reported once until it is added again, the connection monitor's map, recovery after a socket closed behind
// the monitor, a wake-up of the tickler alone, destruction while blocked in select, a broken tickler taken
// again and a foreign connection to the tickler's port; sockets re-armed from other threads round after
// round, a descriptor number taken again by a new socket, a regular file. The sockets watched are Unix socket
// pairs; the tickler runs on 127.0.0.1.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/SocketMonitor.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/ScopedTempDir.h"

namespace socketmonitortest {

using Clock = std::chrono::steady_clock;

// A connected pair of Unix stream sockets: `watched` is given to the monitor, `peer` writes to it.
struct SocketPair {
    SocketPair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        watched = fds[0];
        peer = fds[1];
    }
    ~SocketPair() {
        if (watched >= 0)
            close(watched);
        if (peer >= 0)
            close(peer);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    void poke() const { ASSERT_EQ(write(peer, "x", 1), 1); }
    int watched = -1;
    int peer = -1;
};

// Counts "SocketReadable" from a monitor's notifier.
class ReadableCounter {
public:
    explicit ReadableCounter(ISocketMonitor& monitor)
        : m_notifier(static_cast<ISocketNotifier&>(*monitor.notifier())) {
        m_notifier.AddListener(ISocketNotifier::SocketReadableReason(), &m_listener, false);
    }
    ~ReadableCounter() { m_notifier.RemoveListener(ISocketNotifier::SocketReadableReason(), &m_listener); }
    int count() const { return m_count.load(); }
    // Waits until at least `n` notifications came (ten seconds at most).
    bool reaches(int n) const {
        for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
            if (m_count.load() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_count.load() >= n;
    }

private:
    void onReadable(INotificationMsg&) { ++m_count; }
    ISocketNotifier& m_notifier;
    std::atomic<int> m_count{0};
    INotifyViaMember<ReadableCounter> m_listener{this, &ReadableCounter::onReadable};
};

// The tickler's client end, for the cases that break it.
class OpenMonitor : public ISocketMonitor {
public:
    OpenMonitor() : ISocketMonitor(false) {}
    CountedPointer<Connection> tickler() {
        QX::MutexLock hold(m_mutex);
        return m_notifierConnection;
    }
};

bool waitFor(const std::function<bool()>& condition) {
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class SocketMonitorTest : public ::testing::Test {
protected:
    // The select thread runs while a connection manager does.
    ConnectionManager m_manager;
};

TEST_F(SocketMonitorTest, ReadableSocketsAreReportedOnceUntilAddedAgain) {
    ISocketMonitor monitor(false);
    ReadableCounter counter(monitor);
    EXPECT_FALSE(monitor.running());
    SocketPair one;
    SocketPair two;
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(one.watched)));
    EXPECT_TRUE(monitor.running()) << "the first change makes the tickler and the thread";
    EXPECT_EQ(monitor.notifierEndpoint().host, QXString<char>("127.0.0.1"));
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(one.watched)));
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(two.watched)));
    EXPECT_EQ(monitor.monitoredDescriptors(),
              (std::vector<int>{std::min(one.watched, two.watched), std::max(one.watched, two.watched)}));
    // Wake-ups of the tickler alone mark nothing.
    monitor.StopMonitoring(static_cast<const ASocket&>(ISocket(999)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(counter.count(), 0);

    one.poke();
    ASSERT_TRUE(counter.reaches(1));
    std::set<ISocket> signalled;
    monitor.GetSignaledSockets(signalled);
    EXPECT_EQ(signalled, (std::set<ISocket>{ISocket(one.watched)}));
    EXPECT_EQ(monitor.monitoredDescriptors(), (std::vector<int>{two.watched}));
    // Unread data on a socket that is not watched again: nothing more.
    one.poke();
    monitor.StopMonitoring(static_cast<const ASocket&>(ISocket(999)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(counter.count(), 1);
    // Added again, with its data still there: reported again.
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(one.watched)));
    ASSERT_TRUE(counter.reaches(2));
    ASocketMonitor::SocketPointerSet handles;
    monitor.GetSignaledSockets(handles);
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ((*handles.begin())->descriptor(), one.watched);
}

TEST_F(SocketMonitorTest, ConnectionMonitorMapsConnections) {
    IConnectionMonitor monitor;
    SocketPair open;
    SocketPair closing;
    const Endpoint a("127.0.0.1", 1);
    const Endpoint b("127.0.0.1", 2);
    CountedPointer<Connection> served(new Connection(ISocket(open.watched), true, a, b));
    CountedPointer<Connection> gone(new Connection(ISocket(closing.watched), true, a, b));
    closing.watched = -1; // the connection closes it
    monitor.StartMonitoring(served);
    monitor.StartMonitoring(gone);
    monitor.StartMonitoring(gone);
    EXPECT_EQ(monitor.mappedCount(), 2u);
    // Closed before StopMonitoring: still found by the connection itself.
    gone->disconnect();
    monitor.StopMonitoring(gone);
    EXPECT_EQ(monitor.mappedCount(), 1u);

    ReadableCounter counter(monitor);
    open.poke();
    ASSERT_TRUE(counter.reaches(1));
    std::set<CountedPointer<Connection>> ready;
    monitor.GetSignaledSockets(ready);
    EXPECT_EQ(ready, (std::set<CountedPointer<Connection>>{served}));
    EXPECT_EQ(monitor.mappedCount(), 0u) << "a reported connection is neither watched nor mapped";
    open.watched = -1; // the connection closes it
}

TEST_F(SocketMonitorTest, SocketClosedBehindTheMonitorIsDroppedAndTheOthersStayWatched) {
    CapturedLog log;
    ISocketMonitor monitor(false);
    ReadableCounter counter(monitor);
    SocketPair kept;
    SocketPair lost;
    // The lost socket on a descriptor number far above the others, so that nothing takes the number again
    // once it is closed.
    constexpr int kLostDescriptor = 1000;
    ASSERT_EQ(dup2(lost.watched, kLostDescriptor), kLostDescriptor);
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(kept.watched)));
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(kLostDescriptor)));
    close(kLostDescriptor);
    // A change wakes the thread, whose next select then fails on the closed descriptor (a wake-up byte that
    // was drained before that select is lost on a select already under way: changes go on until it fails).
    for (const auto until = Clock::now() + std::chrono::seconds(10);
         log.linesWith("socket(s) marked signalled.").empty() && Clock::now() < until;) {
        monitor.StopMonitoring(static_cast<const ASocket&>(ISocket(999)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(log.linesWith("socket(s) marked signalled.").empty());
    EXPECT_EQ(log.linesWith("Select returned error: SOCKERRNO = 9").size(), 1u);
    EXPECT_EQ(log.linesWith("Testing 2 socket(s).").size(), 1u);
    EXPECT_EQ(log.linesWith("Finished testing 2 socket(s).").size(), 1u);
    EXPECT_EQ(log.linesWith("\t1 socket(s) remaining unsignalled.").size(), 1u);
    EXPECT_EQ(log.linesWith("\t1 socket(s) removed because of error state.").size(), 1u);
    EXPECT_EQ(log.linesWith("\t0 socket(s) marked signalled.").size(), 1u);
    EXPECT_EQ(monitor.monitoredDescriptors(), (std::vector<int>{kept.watched}));
    kept.poke();
    EXPECT_TRUE(counter.reaches(1));
}

TEST_F(SocketMonitorTest, SocketClosedBehindAnIdleMonitorIsFoundWithoutAnyChange) {
    CapturedLog log;
    ISocketMonitor monitor(false);
    ReadableCounter counter(monitor);
    SocketPair kept;
    SocketPair lost;
    constexpr int kLostDescriptor = 1001;
    ASSERT_EQ(dup2(lost.watched, kLostDescriptor), kLostDescriptor);
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(kept.watched)));
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(kLostDescriptor)));
    close(kLostDescriptor);
    // No change follows: the monitor finds the closed descriptor on its own.
    ASSERT_TRUE(waitFor([&] { return !log.linesWith("socket(s) marked signalled.").empty(); }));
    EXPECT_EQ(log.linesWith("Select returned error: SOCKERRNO = 9").size(), 1u);
    EXPECT_EQ(log.linesWith("\t1 socket(s) removed because of error state.").size(), 1u);
    EXPECT_EQ(monitor.monitoredDescriptors(), (std::vector<int>{kept.watched}));
    // The lost socket's file is still open through its first descriptor: its data reports nothing.
    ASSERT_EQ(write(lost.peer, "x", 1), 1);
    kept.poke();
    ASSERT_TRUE(counter.reaches(1));
    // A notification may come from the round that found the closed descriptor, before the poke's: collect
    // until the kept socket is reported.
    std::set<ISocket> signalled;
    ASSERT_TRUE(waitFor([&] {
        std::set<ISocket> round;
        monitor.GetSignaledSockets(round);
        signalled.insert(round.begin(), round.end());
        return !signalled.empty();
    }));
    EXPECT_EQ(signalled, (std::set<ISocket>{ISocket(kept.watched)}));
}

// Sockets re-armed by the consumer's thread while the select thread waits: every round reports each socket
// exactly once, none lost and none twice.
TEST_F(SocketMonitorTest, SocketsAddedAgainRoundAfterRoundAreEachReportedOnce) {
    ISocketMonitor monitor(true);
    auto& condition = static_cast<ISocketCondition&>(*monitor.notifier());
    constexpr int kSockets = 48;
    constexpr int kRounds = 20;
    std::vector<std::unique_ptr<SocketPair>> pairs;
    std::set<ISocket> all;
    for (int i = 0; i < kSockets; ++i) {
        pairs.push_back(std::make_unique<SocketPair>());
        all.insert(ISocket(pairs.back()->watched));
    }
    monitor.StartMonitoring(all);
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& p : pairs)
            p->poke();
        std::multiset<int> reported;
        for (const auto until = Clock::now() + std::chrono::seconds(10);
             reported.size() < all.size() && Clock::now() < until;) {
            condition.Wait(0, 100);
            std::set<ISocket> signalled;
            monitor.GetSignaledSockets(signalled);
            for (const ISocket& s : signalled) {
                reported.insert(s.descriptor());
                char byte = 0;
                ASSERT_EQ(read(s.descriptor(), &byte, 1), 1);
            }
            // Drained, then added again from this thread.
            monitor.StartMonitoring(signalled);
        }
        ASSERT_EQ(reported.size(), all.size()) << "round " << round;
        for (const ISocket& s : all)
            EXPECT_EQ(reported.count(s.descriptor()), 1u)
                << "round " << round << ", descriptor " << s.descriptor();
    }
    // Drained and watched: nothing more is reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::set<ISocket> extra;
    monitor.GetSignaledSockets(extra);
    EXPECT_TRUE(extra.empty());
}

// A descriptor number closed and taken by a new socket is watched anew, whether the old socket left the
// monitor first or was closed behind it.
TEST_F(SocketMonitorTest, DescriptorNumberTakenAgainIsWatchedAnew) {
    for (const bool stoppedFirst : {true, false}) {
        SCOPED_TRACE(stoppedFirst ? "stopped before closing" : "closed behind the monitor");
        ISocketMonitor monitor(true);
        auto& condition = static_cast<ISocketCondition&>(*monitor.notifier());
        const auto signalledWithin10s = [&] {
            std::set<ISocket> signalled;
            for (const auto until = Clock::now() + std::chrono::seconds(10);
                 signalled.empty() && Clock::now() < until;) {
                condition.Wait(0, 100);
                monitor.GetSignaledSockets(signalled);
            }
            return signalled;
        };
        // The monitor's own wake-up connection is set up first (a socket watched and reported once), so that no
        // descriptor the monitor's thread opens can take the number the test frees below.
        SocketPair warm;
        monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(warm.watched)));
        warm.poke();
        ASSERT_EQ(signalledWithin10s(), (std::set<ISocket>{ISocket(warm.watched)}));
        monitor.StopMonitoring(static_cast<const ASocket&>(ISocket(warm.watched)));

        auto old = std::make_unique<SocketPair>();
        const int number = old->watched;
        monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(number)));
        if (stoppedFirst)
            monitor.StopMonitoring(static_cast<const ASocket&>(ISocket(number)));
        old.reset();
        SocketPair fresh;
        if (fresh.watched != number) {
            ASSERT_EQ(dup2(fresh.watched, number), number);
            close(fresh.watched);
            fresh.watched = number;
        }
        monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(number)));
        fresh.poke();
        EXPECT_EQ(signalledWithin10s(), (std::set<ISocket>{ISocket(number)}));
    }
}

// A regular file cannot be waited for the way sockets are; it is always readable, and reported at once.
TEST_F(SocketMonitorTest, RegularFileIsReportedAtOnce) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "plain";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ISocketMonitor monitor(false);
    ReadableCounter counter(monitor);
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(fd)));
    ASSERT_TRUE(counter.reaches(1));
    std::set<ISocket> signalled;
    monitor.GetSignaledSockets(signalled);
    EXPECT_EQ(signalled, (std::set<ISocket>{ISocket(fd)}));
    EXPECT_TRUE(monitor.monitoredDescriptors().empty());
    close(fd);
}

TEST_F(SocketMonitorTest, DestroyingAMonitorBlockedInSelectReturns) {
    auto monitor = std::make_unique<ISocketMonitor>(true);
    SocketPair idle;
    monitor->StartMonitoring(static_cast<const ASocket&>(ISocket(idle.watched)));
    ASSERT_TRUE(monitor->running());
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let it reach select
    const auto start = Clock::now();
    monitor.reset();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
}

TEST_F(SocketMonitorTest, BrokenTicklerIsTakenAgainAndForeignConnectionsAreClosed) {
    CapturedLog log;
    OpenMonitor monitor;
    ReadableCounter counter(monitor);
    SocketPair data;
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(data.watched)));
    CountedPointer<Connection> tickler = monitor.tickler();
    ASSERT_TRUE(tickler);

    // Someone else connects to the tickler's port: closed at once.
    const Endpoint notifier = monitor.notifierEndpoint();
    const int foreign = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(notifier.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(foreign, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    pollfd p{foreign, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char byte = 0;
    EXPECT_LE(recv(foreign, &byte, 1, 0), 0) << "the monitor closed the foreign connection";
    close(foreign);
    EXPECT_EQ(log.linesWith("Closing a foreign connection to the notifier").size(), 1u);

    // The tickler breaks: the thread notices, and the next change reconnects it.
    tickler->disconnect();
    ASSERT_TRUE(
        waitFor([&] { return !log.linesWith("Notifier is not connected! Trying to reconnect.").empty(); }));
    monitor.StartMonitoring(static_cast<const ASocket&>(ISocket(data.watched)));
    EXPECT_TRUE(tickler->connected());
    data.poke();
    ASSERT_TRUE(counter.reaches(1));
    // And changes wake the thread through the new tickler.
    std::set<ISocket> signalled;
    monitor.GetSignaledSockets(signalled);
    monitor.StartMonitoring(signalled);
    EXPECT_TRUE(counter.reaches(2)) << "the unread byte reports the socket again";
}

} // namespace socketmonitortest
