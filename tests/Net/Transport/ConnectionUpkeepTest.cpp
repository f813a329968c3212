// The connection manager's upkeep: reaper passes under a test clock, failure-list probes, the real timers
// with shortened periods, and shutting down while a request holds a connection.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionLock.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"

namespace connectionupkeeptest {

using sockettest::LoopbackListener;
using sockettest::RefusingPort;

// Only the lock test moves this value, and nothing sets it back, so a test may rely on how far the
// clock advances but not on the absolute reading.
std::atomic<int64_t> upkeepTestNow{1'000'000};
int64_t upkeepTestClock() {
    return upkeepTestNow.load();
}

// Installs the test clock (and restores the system clock), a server worker that leaves server-side
// connections alone, and restores the timer periods.
class UpkeepTestSetup {
public:
    // installServerWorker hands back the worker it replaces, which is kept for the destructor.
    // Each test declares this object first, so it is destroyed last, after the manager has gone; a
    // manager that outlived it would run its final moments on the system clock and the restored
    // worker.
    UpkeepTestSetup() {
        Connection::setClock(&upkeepTestClock);
        m_worker = ConnectionManager::installServerWorker(&ignoreServerSide);
    }
    // A null clock stands for the system clock. The three periods are written back as fixed
    // numbers, not as values saved by the constructor, so a default changed in ConnectionManager
    // has to be changed here as well.
    ~UpkeepTestSetup() {
        Connection::setClock(nullptr);
        ConnectionManager::installServerWorker(m_worker);
        ConnectionManager::sm_reaperPeriodSeconds = 20;
        ConnectionManager::sm_failurePeriodSeconds = 1;
        ConnectionManager::sm_probeWaitSeconds = 3;
    }

private:
    static void ignoreServerSide(CountedPointer<Connection>, ConnectionManager::ServeCallback) {}
    ConnectionManager::ServerWorker m_worker = nullptr;
};

// Polls every 20 ms against the steady clock, which the test clock does not affect. The condition
// is tried once more after the deadline, so a change during the last sleep still counts, and a
// limit of 0 seconds still gives one try.
bool waitUntil(const std::function<bool()>& condition, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Linux keeps one directory per live thread under /proc/self/task, so counting the entries counts
// the threads of the whole process, not just those of the manager.
size_t upkeepThreadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// A tracked connection of either side: a client connection from the manager's cache, or a server-side one
// on an accepted socket.
CountedPointer<Connection> trackedConnection(ConnectionManager& manager, LoopbackListener& listener,
                                             bool server, std::vector<int>& peerFds) {
    // The kernel completes the handshake in the listen queue, so one thread can connect first and
    // accept afterwards. The accepted descriptor is the far end; it goes to peerFds, and the
    // caller closes it.
    if (!server) {
        CountedPointer<Connection> c = manager.connection(listener.endpoint(), true, 8);
        peerFds.push_back(listener.accept());
        return c;
    }
    // Here the roles are swapped: the plain client socket is the far end in peerFds, and the
    // accepted socket belongs to the Connection.
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listener.port());
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    peerFds.push_back(client);
    const int accepted = listener.accept();
    // The second argument marks the connection as server side, which ReaperIdleTest confirms
    // through server(). Both endpoints stay empty. The worker installed by UpkeepTestSetup ignores
    // the connection once it is added, so nothing else reads from the socket during the test.
    CountedPointer<Connection> c(new Connection(ISocket(accepted), true, Endpoint(), Endpoint()));
    manager.add(c, nullptr, true);
    return c;
}

// idleLimit is the number of passes an unused connection survives; the pass after it cuts the
// connection.
struct IdleCase {
    bool server;
    unsigned idleLimit;
};

class ReaperIdleTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(ReaperIdleTest, DisconnectedOnThePassAfterTheIdleLimit) {
    UpkeepTestSetup setup;
    CapturedLog log;
    ConnectionManager manager;
    LoopbackListener listener;
    std::vector<int> peers;
    // The test's own pointer keeps the object alive, so valid() can still be asked after the
    // manager has dropped it.
    CountedPointer<Connection> c = trackedConnection(manager, listener, GetParam().server, peers);
    ASSERT_TRUE(c && c->valid());
    EXPECT_EQ(c->server(), GetParam().server);
    // The clock stands still here, so idleness is measured in passes and not in seconds. With a
    // limit of 3, passes 1, 2 and 3 leave the client connected and the call after the loop is the
    // fourth, which cuts it.
    for (unsigned pass = 1; pass <= GetParam().idleLimit; ++pass) {
        manager.realReaperThread();
        ASSERT_TRUE(c->valid()) << "cut on pass " << pass;
    }
    EXPECT_EQ(manager.trackedCount(), 1u);
    manager.realReaperThread();
    EXPECT_FALSE(c->valid());
    EXPECT_EQ(manager.trackedCount(), 0u) << "few references: dropped from the cache too";
    EXPECT_EQ(log.linesWith("Disconnecting: 127.0.0.1(").size(), 1u);
    for (int fd : peers)
        close(fd);
}

// A client is cut on pass 4 and a server-side connection on pass 21.
INSTANTIATE_TEST_SUITE_P(Sides, ReaperIdleTest, ::testing::Values(IdleCase{false, 3}, IdleCase{true, 20}),
                         [](const auto& info) { return info.param.server ? "ServerSide" : "Client"; });

struct ReferenceCase {
    int32_t maxThreads;
    int32_t references; // held at the pass, the reaper's own snapshot and lock included
    bool dropped;
};

class ReaperReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReaperReferenceTest, ReferenceLimitDecidesBetweenDroppedAndKeptCached) {
    UpkeepTestSetup setup;
    // These settings are static and shared by every manager in the process, so the old values are
    // kept and put back at the end. The inner block makes sure the manager is destroyed while the
    // test's values still apply.
    const int32_t oldMax = ConnectionManager::sm_maxThreads;
    const int32_t oldMin = ConnectionManager::sm_minThreads;
    const int32_t oldLevel = NetApp::sm_netLevel;
    ConnectionManager::sm_maxThreads = GetParam().maxThreads;
    ConnectionManager::sm_minThreads = -1;
    NetApp::sm_netLevel = 5;
    {
        ConnectionManager manager;
        LoopbackListener listener;
        std::vector<int> peers;
        CountedPointer<Connection> c = trackedConnection(manager, listener, false, peers);
        ASSERT_TRUE(c);
        // Starts the client at its idle limit, so a single pass is enough to cut it.
        c->idleCount(3);
        // The tracked set, the shared cache, this test's pointer; the pass adds its snapshot and its lock.
        std::vector<CountedPointer<Connection>> extra;
        // Pads the count with extra copies. Three holders plus the two the pass adds make 5, so a
        // case of 6 needs one copy and a case of 7 needs two.
        while (c->refCount() + 2 < GetParam().references)
            extra.push_back(c);
        // The loop can only add references. If the starting count were already too high, the test
        // would stop here instead of checking the wrong side of the limit.
        ASSERT_EQ(c->refCount() + 2, GetParam().references);
        manager.realReaperThread();
        // The connection is cut in either case; the reference limit decides only whether its
        // entries in the tracked set and the shared cache go too.
        EXPECT_FALSE(c->valid());
        EXPECT_EQ(manager.trackedCount(), GetParam().dropped ? 0u : 1u);
        EXPECT_EQ(manager.sharedCount(listener.endpoint()), GetParam().dropped ? 0u : 1u);
        for (int fd : peers)
            close(fd);
    }
    ConnectionManager::sm_maxThreads = oldMax;
    ConnectionManager::sm_minThreads = oldMin;
    NetApp::sm_netLevel = oldLevel;
}

// Each pair sits on both sides of a limit: with maxThreads at -1, 5 references are dropped and 6
// kept; with 4, the limit is one higher, so 6 are dropped and 7 kept.
INSTANTIATE_TEST_SUITE_P(Limits, ReaperReferenceTest,
                         ::testing::Values(ReferenceCase{-1, 5, true}, ReferenceCase{-1, 6, false},
                                           ReferenceCase{4, 6, true}, ReferenceCase{4, 7, false}));

TEST(ConnectionUpkeep, ReapFlagOffIsKeptAndAnInvalidConnectionIsRemoved) {
    UpkeepTestSetup setup;
    ConnectionManager manager;
    LoopbackListener listener;
    std::vector<int> peers;
    CountedPointer<Connection> kept = trackedConnection(manager, listener, false, peers);
    kept->canReap(false);
    CountedPointer<Connection> broken = trackedConnection(manager, listener, true, peers);
    ASSERT_EQ(manager.trackedCount(), 2u);
    // A connection that is already invalid goes on the next pass, without having to reach the 20
    // idle passes of a server-side one.
    broken->disconnect();
    manager.realReaperThread();
    EXPECT_EQ(manager.trackedCount(), 1u);
    // With the pass above this makes 26, more than either idle limit. The idle count is still 0
    // afterwards, so passes do not even count a connection whose reap flag is off.
    for (int pass = 0; pass < 25; ++pass)
        manager.realReaperThread();
    EXPECT_TRUE(kept->valid());
    EXPECT_EQ(kept->idleCount(), 0u);
    EXPECT_EQ(manager.trackedCount(), 1u);
    for (int fd : peers)
        close(fd);
}

// A request holding the connection's lock and blocked in recv on its socket.
class BlockedHolder {
public:
    // Returns only once the thread has the lock, so a reaper pass made after construction is sure
    // to find the connection locked.
    explicit BlockedHolder(CountedPointer<Connection> c) : m_connection(std::move(c)) {
        std::promise<void> locked;
        std::future<void> lockedFuture = locked.get_future();
        m_thread = std::thread([this, &locked] {
            // The lock is released when the thread function ends, shortly after m_returned is set.
            // A test that needs the lock to be free has to call join(), not just wait for
            // returned().
            ConnectionLock hold(m_connection);
            locked.set_value();
            char byte = 0;
            // recv gives 0 when the stream is shut down and -1 on an error. The result is stored
            // before m_returned, so whoever sees returned() as true reads the final value; the
            // initial 1 cannot be mistaken for a failed receive.
            m_result = static_cast<int>(::recv(m_connection->sock().descriptor(), &byte, 1, 0));
            m_returned = true;
        });
        lockedFuture.wait();
    }
    // Waits for the thread unless join() already did, so something must end the receive before the
    // holder goes out of scope, or the test hangs here.
    ~BlockedHolder() {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool returned() const { return m_returned; }
    int result() const { return m_result; }
    void join() { m_thread.join(); }

private:
    CountedPointer<Connection> m_connection;
    std::atomic<bool> m_returned{false};
    std::atomic<int> m_result{1};
    std::thread m_thread;
};

TEST(ConnectionUpkeep, LockHeldTooLongFailsTheEndpointAndTheBlockedReceive) {
    UpkeepTestSetup setup;
    CapturedLog log;
    ConnectionManager manager;
    LoopbackListener listener;
    std::vector<int> peers;
    CountedPointer<Connection> c = trackedConnection(manager, listener, false, peers);
    ASSERT_TRUE(c);
    // The number is noted before the connection is cut, so the later fcntl check does not depend
    // on what the connection reports by then.
    const int fd = c->sock().descriptor();
    BlockedHolder holder(c);

    // Fifteen seconds is still within the allowed time: the pass logs that it skips the
    // connection, counts no failure and leaves the receive blocked.
    upkeepTestNow += 15;
    manager.realReaperThread();
    EXPECT_EQ(log.linesWith("Connection is locked. Skipping 127.0.0.1").size(), 1u);
    EXPECT_EQ(manager.trackedCount(), 1u);
    EXPECT_EQ(manager.getFailureCount(listener.endpoint()), 0);
    EXPECT_FALSE(holder.returned());

    // The time adds up from the moment the lock was taken: 15 + 10 gives the 25 seconds named in
    // the log line, and now the connection leaves both the tracked set and the cache.
    upkeepTestNow += 10;
    manager.realReaperThread();
    EXPECT_EQ(log.linesWith(" has been locked for 25 seconds, removing from ConnectionManager cache").size(),
              1u);
    EXPECT_EQ(log.linesWith("Calling for abortive close on active connection!!! ").size(), 1u);
    EXPECT_GE(manager.getFailureCount(listener.endpoint()), 1);
    EXPECT_EQ(manager.trackedCount(), 0u);
    EXPECT_EQ(manager.sharedCount(listener.endpoint()), 0u);
    ASSERT_TRUE(waitUntil([&] { return holder.returned(); }, 10)) << "the blocked recv did not fail";
    EXPECT_LE(holder.result(), 0);
    // The holder still owns the descriptor: the reaper did not close it under the holder.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    // The peers are closed only after this, because closing one would end the receive by itself
    // and hide whether the reaper did it.
    holder.join();
    for (int p : peers)
        close(p);
}

TEST(ConnectionUpkeep, ProbeReenablesAListenerAndCountsARefusedPortUntilGivenUp) {
    UpkeepTestSetup setup;
    ConnectionManager::sm_failurePeriodSeconds = 3600; // only the probes the test runs
    CapturedLog log;
    ConnectionManager manager;
    LoopbackListener listener;
    RefusingPort refusing;
    const Endpoint open = listener.endpoint();
    const Endpoint refused("127.0.0.1", refusing.port());
    ConnectionManager::addToFailureList(open);
    ConnectionManager::addToFailureList(refused);
    // The order of the two endpoints depends on ports that differ from run to run, so the test has
    // to handle both orders.
    const bool openFirst = open < refused;

    // One probe per call, the first endpoint in order only.
    manager.checkFailureList();
    if (openFirst) {
        EXPECT_EQ(manager.getFailureCount(open), 0);
        EXPECT_EQ(manager.getFailureCount(refused), 1);
        EXPECT_EQ(log.linesWith("Re-enabled failed connection: 127.0.0.1 (" + std::to_string(open.port) + ")")
                      .size(),
                  1u);
        manager.checkFailureList();
    } else {
        // The refused port came first, so this probe went to it and the listener keeps the count
        // of 1 it got when it was added.
        EXPECT_EQ(manager.getFailureCount(open), 1);
    }
    // Either way the refused port has now been probed once: 1 from being added and 1 from the
    // failed probe.
    EXPECT_EQ(manager.getFailureCount(refused), 2);
    EXPECT_EQ(log.linesWith("Testing previously failed connection: 127.0.0.1 (" +
                            std::to_string(refused.port) + "), fail count = 1")
                  .size(),
              1u);
    // Each call adds one failure until the entry is given up and removed, after which its count
    // reads 0 and the loop ends. A listener that sorts second is not reached during these calls.
    while (manager.getFailureCount(refused) != 0)
        manager.checkFailureList();
    EXPECT_EQ(
        log.linesWith("Giving up on 127.0.0.1 (" + std::to_string(refused.port) + ") after 30 failures.")
            .size(),
        1u);
    // With the refused port given up, the listener (when it came second) is reached at the next probe.
    manager.checkFailureList();
    EXPECT_EQ(manager.getFailureCount(open), 0);
}

TEST(ConnectionUpkeep, ProbeOfAFullBacklogTimesOutAndCounts) {
    UpkeepTestSetup setup;
    ConnectionManager::sm_failurePeriodSeconds = 3600;
    ConnectionManager manager;
    LoopbackListener full(0);
    // Fill the accept queue: later handshakes are dropped and never complete.
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a connect whose handshake is dropped would otherwise hold up the
        // test. For the same reason the result of connect is not checked.
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(full.port());
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        queued.push_back(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let the queued handshakes finish
    ConnectionManager::addToFailureList(full.endpoint());
    const auto start = std::chrono::steady_clock::now();
    manager.checkFailureList();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Adding the endpoint counted 1 and the probe that timed out counted another.
    EXPECT_EQ(manager.getFailureCount(full.endpoint()), 2);
    // The probe wait is 3 seconds; the bound allows 100 ms of slack. A refusal would have come
    // back at once, so this shows that the probe really waited.
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    for (int s : queued)
        close(s);
}

TEST(ConnectionUpkeep, RealTimersReapAndProbeAndResetStopsTheFailureTimer) {
    UpkeepTestSetup setup;
    // The timers run by themselves in this test and nobody advances the test clock, so the system
    // clock goes back in.
    Connection::setClock(nullptr);
    ConnectionManager::sm_reaperPeriodSeconds = 1;
    ConnectionManager manager;
    LoopbackListener listener;
    std::vector<int> peers;
    CountedPointer<Connection> c = trackedConnection(manager, listener, false, peers);
    ASSERT_TRUE(c);
    // At one pass a second the client's idle limit is passed after about four seconds; the 60
    // allow for a slow machine.
    EXPECT_TRUE(waitUntil([&] { return !c->valid(); }, 60)) << "the reaper timer never cut the client";

    RefusingPort refusing;
    const Endpoint refused("127.0.0.1", refusing.port());
    EXPECT_FALSE(manager.failureTimerRunning());
    ConnectionManager::addToFailureList(refused);
    EXPECT_TRUE(manager.failureTimerRunning());
    // Adding gives a count of 1, so 2 proves that the timer has probed without a call from the
    // test.
    EXPECT_TRUE(waitUntil([&] { return manager.getFailureCount(refused) >= 2; }));
    manager.resetFailureList();
    // Polled, since the timer may need a moment to notice the empty list and stop.
    EXPECT_TRUE(waitUntil([&] { return !manager.failureTimerRunning(); }));
    for (int fd : peers)
        close(fd);
}

TEST(ConnectionUpkeep, ShutdownWithALockHeldReturnsPromptlyAndThreadsReturn) {
    UpkeepTestSetup setup;
    ConnectionManager::sm_failurePeriodSeconds = 1;
    // Taken before the manager exists, so its timer threads are not part of the baseline.
    const size_t baseline = upkeepThreadCount();
    LoopbackListener listener;
    std::vector<int> peers;
    {
        // Held by pointer so that the shutdown can be timed while the connection and its holder
        // are still in scope.
        auto manager = std::make_unique<ConnectionManager>();
        CountedPointer<Connection> c = trackedConnection(*manager, listener, false, peers);
        ASSERT_TRUE(c);
        RefusingPort refusing;
        // A failed endpoint sets the failure timer going, so the shutdown has to end that as well
        // as deal with the held lock.
        ConnectionManager::addToFailureList(Endpoint("127.0.0.1", refusing.port()));
        BlockedHolder holder(c);
        const auto start = std::chrono::steady_clock::now();
        manager.reset();
        // The bound is well below the 20-second reaper period, so a shutdown that slept until the
        // next pass would fail.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_TRUE(waitUntil([&] { return holder.returned(); }, 10));
        holder.join();
        EXPECT_NE(fcntl(c->sock().descriptor(), F_GETFD), -1) << "closed under its holder";
        c->disconnect();
    }
    // Threads may take a moment to disappear from /proc. Fewer than the baseline is fine too,
    // since a thread left from earlier may have ended meanwhile.
    EXPECT_TRUE(waitUntil([&] { return upkeepThreadCount() <= baseline; }))
        << upkeepThreadCount() << " threads against " << baseline;
    for (int fd : peers)
        close(fd);
}

} // namespace connectionupkeeptest
