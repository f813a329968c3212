// Listener pools on 127.0.0.1: sockets with one accept method share one pool and its thread, SetAcceptMethod
// moves the map entry, a failed accept leaves the other sockets served and watched, and a burst of 200
// connections is served in full.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Server/Listener.h"
#include "Net/Server/ListenerPool.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/SocketMonitor.h"
#include "TestSupport/CapturingLogger.h"

namespace listenerpooltest {

using Clock = std::chrono::steady_clock;

// Drives pooled stream listeners over real loopback connections. The fixture's addPooled registers
// a new listening socket with a ConnectionManager under an accept method, and connectTo plays the
// client with a plain socket. The accept methods run on the pool's thread and raise global
// counters, which the test thread polls through waitUntil until the expected value or the
// deadline. SetUp zeroes the counters before it creates the manager, so each test can compare them
// with absolute numbers.
bool waitUntil(const std::function<bool()>& condition, int seconds = 20) {
    for (const auto until = Clock::now() + std::chrono::seconds(seconds); Clock::now() < until;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check, so a condition that came true during the final sleep still counts.
    return condition();
}

size_t threadCount() {
    size_t n = 0;
    // Linux lists one entry here per live thread of the whole process, so the test's own thread is
    // included.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Atomic because the pool's thread writes them while the test thread reads them.
std::atomic<int> g_accepted{0};
std::atomic<int> g_acceptedElsewhere{0};

void countAndClose(CountedPointer<Connection> connection) {
    ++g_accepted;
    connection->disconnect();
}

void countElsewhere(CountedPointer<Connection> connection) {
    ++g_acceptedElsewhere;
    connection->disconnect();
}

// A successful connect means only that the kernel completed the handshake, not that the pool has
// accepted, so callers wait on a counter afterwards. Returns -1 on failure; otherwise the caller
// closes the descriptor.
int connectTo(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class ListenerPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_accepted = 0;
        g_acceptedElsewhere = 0;
        m_manager = std::make_unique<ConnectionManager>();
    }
    void TearDown() override { m_manager.reset(); }

    // A pooled listener for a new listening socket on 127.0.0.1; its port.
    unsigned short addPooled(const char* name, ListenerBase::AcceptMethod method) {
        Endpoint e("127.0.0.1", 0);
        // Port 0 lets the system choose, and the call writes the chosen port back into e, which is
        // what gets returned.
        ISocket s = ListenerBase::createListenerSocket(e, ASocket::kStream);
        // ASSERT_TRUE cannot be used here, as it needs a function returning void.
        EXPECT_TRUE(s.valid());
        // The first true asks for a pool.
        m_manager->addListener(e, s, name, true, true, method);
        // Kept in order of addition, so a test can pick a socket by index.
        m_sockets.push_back(s);
        return e.port;
    }

    std::unique_ptr<ConnectionManager> m_manager;
    std::vector<ISocket> m_sockets;
};

TEST_F(ListenerPoolTest, SocketsOfOneMethodShareOnePool) {
    const unsigned short first = addPooled("first", &countAndClose);
    ListenerPool* pool = ListenerPool::GetPoolForMethod(&countAndClose);
    ASSERT_NE(pool, nullptr);
    // The pool's thread and its monitor's select thread run now; threads of earlier cases may still end.
    const size_t withOne = threadCount();
    const unsigned short second = addPooled("second", &countAndClose);
    EXPECT_EQ(ListenerPool::GetPoolForMethod(&countAndClose), pool);
    EXPECT_LE(threadCount(), withOne) << "the second socket joins the pool: no thread of its own";
    EXPECT_EQ(pool->monitor().monitoredDescriptors().size(), 2u);
    // Three connections over two ports must bring the one shared counter to 3.
    for (const unsigned short port : {first, second, first}) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    EXPECT_TRUE(waitUntil([] { return g_accepted.load() == 3; }));

    // Another method takes the pool's map entry; the old one leaves the map.
    pool->SetAcceptMethod(&countElsewhere);
    EXPECT_EQ(ListenerPool::GetPoolForMethod(&countAndClose), nullptr);
    EXPECT_EQ(ListenerPool::GetPoolForMethod(&countElsewhere), pool);
    // This socket was added under the old method, so its connection shows that sockets already in
    // the pool follow the change.
    const int fd = connectTo(second);
    close(fd);
    EXPECT_TRUE(waitUntil([] { return g_acceptedElsewhere.load() == 1; }));
    EXPECT_EQ(g_accepted.load(), 3);
}

TEST_F(ListenerPoolTest, FailedAcceptLeavesTheOthersServed) {
    CapturedLog log;
    const unsigned short served = addPooled("served", &countAndClose);
    addPooled("empty", &countAndClose);
    ListenerPool* pool = ListenerPool::GetPoolForMethod(&countAndClose);
    ASSERT_NE(pool, nullptr);
    // The empty socket is reported readable with no connection waiting: its accept fails.
    pool->monitor().StopMonitoring(static_cast<const ASocket&>(m_sockets[1]));
    // Index 1 is the socket added second, "empty", whose port no client connects to.
    pool->monitor().markSignaled(m_sockets[1]);
    // Waiting here puts the failure before the next connection, and guarantees the line that is
    // indexed with [0] below.
    ASSERT_TRUE(waitUntil([&] { return !log.linesWith("accept returned INVALID_SOCKET.").empty(); }));
    EXPECT_NE(log.linesWith("accept returned INVALID_SOCKET.")[0].find("ListenerPool::run_undetached"),
              std::string::npos);
    const int fd = connectTo(served);
    close(fd);
    EXPECT_TRUE(waitUntil([] { return g_accepted.load() == 1; }));
    // StopMonitoring took "empty" out, so the count returns to 2 only once it is watched again;
    // that happens on another thread, hence the polling.
    EXPECT_TRUE(waitUntil([&] { return pool->monitor().monitoredDescriptors().size() == 2; }))
        << "both sockets are watched again";
}

TEST_F(ListenerPoolTest, BurstOf200ConnectionsIsServedInFull) {
    const unsigned short port = addPooled("burst", &countAndClose);
    std::vector<int> clients;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0) << i;
        clients.push_back(fd);
    }
    EXPECT_TRUE(waitUntil([] { return g_accepted.load() == 200; }, 60)) << g_accepted.load();
    for (const int fd : clients)
        close(fd);
}

} // namespace listenerpooltest
