// How the connection manager's connections end. A connection the peer closed is closed on this side at
// once (none is left in CLOSE-WAIT, holding a restarted server's port), unless someone uses it, and its next
// use connects again. At the program's end serving stops first: the listeners go, the server-side
// connections are closed under the workers that wait for a peer's next request, and nothing is accepted
// after; and the transfers under way are cut: stopping the thread policies waits neither for a peer nor for
// a server that does not answer.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

namespace connectionendstest {

using Clock = std::chrono::steady_clock;
using sockettest::LoopbackListener;

bool within(double seconds, const std::function<bool()>& test) {
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!test()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// This machine's connections to the port in that state, one line each.
size_t connectionsTo(unsigned short port, const char* state) {
    const std::string lines =
        testsupport::runProgram({"ss", "-tnH", "state", state, "dport", "=", ":" + std::to_string(port)});
    size_t count = 0;
    for (char c : lines)
        count += c == '\n';
    return count;
}

TEST(ConnectionEnds, AConnectionThePeerClosedIsClosedHereAtOnceUnlessInUse) {
    LoopbackListener server;
    const Endpoint e = server.endpoint();
    ConnectionManager manager;
    // A shared connection, a second one while the first is busy, and a private one handed back.
    CountedPointer<Connection> shared = manager.connection(e, true, 8);
    ASSERT_TRUE(shared);
    const int servedShared = server.accept();
    shared->lock();
    CountedPointer<Connection> busy = manager.connection(e, true, 8);
    ASSERT_TRUE(busy);
    ASSERT_NE(busy.get(), shared.get());
    const int servedBusy = server.accept();
    shared->unlock();
    busy->lock();
    CountedPointer<Connection> returned = manager.connection(e, false, 8);
    ASSERT_TRUE(returned);
    const int servedReturned = server.accept();
    manager.add(returned, nullptr, false);
    ASSERT_GE(servedShared, 0);
    ASSERT_GE(servedBusy, 0);
    ASSERT_GE(servedReturned, 0);

    // The server closes all three: the idle ones are closed here at once; the one in use is its user's.
    for (int fd : {servedShared, servedBusy, servedReturned})
        close(fd);
    EXPECT_TRUE(within(3, [&] { return !shared->connected() && !returned->connected(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(busy->connected());
    EXPECT_EQ(connectionsTo(e.port, "close-wait"), 1u);
    busy->unlock();
    EXPECT_TRUE(within(3, [&] { return !busy->connected(); }));
    EXPECT_EQ(connectionsTo(e.port, "close-wait"), 0u);

    // The next use connects again, through the same cached connection.
    CountedPointer<Connection> again = manager.connection(e, true, 8);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->connected());
    EXPECT_TRUE(again.get() == shared.get() || again.get() == busy.get());
    const int servedAgain = server.accept();
    EXPECT_GE(servedAgain, 0);
    close(servedAgain);
}

TEST(ConnectionEnds, StoppingServingClosesThePeersConnectionsAndTakesNoMore) {
    ConnectionManager manager;
    const unsigned short port = manager.addListener(0, "served", false, nullptr, true);
    ASSERT_NE(port, 0);
    // A peer connected that sends nothing: its worker waits for its next request (half a minute at most).
    Connection peer(Endpoint("127.0.0.1", port), 8);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(within(5, [&] { return manager.trackedCount() == 1; }));

    const Clock::time_point stopping = Clock::now();
    manager.stopServing();
    EXPECT_FALSE(manager.serving());
    // The peer reads the end of its connection, and nothing listens on the port any more.
    EXPECT_TRUE(within(3, [&] {
        char byte = 0;
        return peer.waitForData(0, 0) && peer.peekData(&byte, 1) == 0;
    }));
    Connection late(Endpoint("127.0.0.1", port), 2);
    EXPECT_FALSE(late.connected());
    // The worker is gone: stopping the manager's thread policy waits for nobody.
    ThreadManager::ClearPolicy(ConnectionManager::sm_strThrPolName);
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(3));
    // The table still names the port: the group's leave, sent at the end, goes to its members' port.
    EXPECT_EQ(manager.getListenerPort("served"), port);
}

TEST(ConnectionEnds, AbortingTransfersFailsTheOneUnderWayAndLeavesTheIdleOnes) {
    LoopbackListener server;
    const Endpoint e = server.endpoint();
    ConnectionManager manager;
    CountedPointer<Connection> idle = manager.connection(e, true, 8);
    ASSERT_TRUE(idle);
    const int servedIdle = server.accept();
    // A request waiting for a reply that does not come (the server reads nothing and answers nothing).
    CountedPointer<Connection> waiting(new Connection(e, 30));
    ASSERT_TRUE(waiting->connected());
    const int servedWaiting = server.accept();
    std::atomic<bool> failed{false};
    std::thread user([&] {
        waiting->lock();
        char reply[4];
        try {
            waiting->readData(reply, sizeof reply);
        } catch (const IException&) {
            failed = true;
        }
        waiting->unlock();
    });
    ASSERT_TRUE(within(5, [&] { return waiting->isLocked(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point cutting = Clock::now();
    EXPECT_GE(Connection::abortTransfers(), 1);
    user.join();
    EXPECT_LT(Clock::now() - cutting, std::chrono::seconds(3));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(idle->connected());
    for (int fd : {servedIdle, servedWaiting})
        close(fd);
}

} // namespace connectionendstest
