// Connection transfers that fail: a peer that goes silent mid-read, closes cleanly or resets mid-message, a
// send to a closed peer (no SIGPIPE), a wait whose socket another thread closes, and descriptors of 1024 or
// more or none left at all (in forked children).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"

namespace connectiontransfertest {

using sockettest::LoopbackListener;
using sockettest::PeerProcess;
using sockettest::RecordingManager;
using sockettest::runInChild;
using Clock = std::chrono::steady_clock;

// The exception a call throws; code 0 and an empty text when it throws none.
IException thrownBy(const std::function<void()>& call) {
    // Only IException is caught. Any other exception passes through and fails the test that made
    // the call.
    try {
        call();
    } catch (const IException& e) {
        return e;
    }
    return IException(IException::kUnknown, "");
}

TEST(ConnectionTransfer, ReadDataTimesOutWhenThePeerGoesSilent) {
    PeerProcess peer(PeerProcess::python("hold", 60));
    const unsigned short port = peer.port();
    RecordingManager manager;
    // The time-out of 1 s given here also limits each later wait for data, which is what ends the
    // read below.
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 1));
    ASSERT_TRUE(c->connected());
    ASSERT_EQ(peer.waitForLine("DONE"), "DONE"); // the 60 bytes are on their way

    char buffer[100];
    const auto start = Clock::now();
    // The read asks for 100 bytes and the peer sends 60, so it takes those and then waits for 40
    // that do not come.
    const IException e = thrownBy([&] { c->readData(buffer, sizeof buffer); });
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(e.code(), 3106);
    EXPECT_EQ(e.message(), "Connection: errno (60): Connection timed out");
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 5.0);
    // The bytes received before the time-out stay in the caller's buffer, although the call throws
    // and the connection is dropped.
    EXPECT_EQ(std::string(buffer, 60), std::string(60, 'x'));
    EXPECT_FALSE(c->connected());
    EXPECT_FALSE(c->sock().valid());
    EXPECT_TRUE(manager.failed(Endpoint("127.0.0.1", port)));
}

TEST(ConnectionTransfer, ReadDataAcrossSeveralReceives) {
    LoopbackListener listener;
    CountedPointer<Connection> c(new Connection(listener.endpoint(), 2));
    const int server = listener.accept();
    ASSERT_GE(server, 0);
    // Four parts of 25 bytes, 20 ms apart, make up the 100 bytes of one readData call, so it must
    // go on receiving until the buffer is full.
    std::thread writer([server] {
        for (int i = 0; i < 4; ++i) {
            const std::string part(25, static_cast<char>('a' + i));
            EXPECT_EQ(send(server, part.data(), part.size(), MSG_NOSIGNAL), 25);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    char buffer[100];
    c->readData(buffer, sizeof buffer);
    writer.join();
    EXPECT_EQ(std::string(buffer, 100),
              std::string(25, 'a') + std::string(25, 'b') + std::string(25, 'c') + std::string(25, 'd'));
    EXPECT_TRUE(c->connected());
    close(server);
}

TEST(ConnectionTransfer, ACleanCloseIsAnUnexpectedReset) {
    PeerProcess peer(PeerProcess::python("close", 0));
    const unsigned short port = peer.port();
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
    ASSERT_TRUE(c->connected());
    ASSERT_EQ(peer.waitForLine("DONE"), "DONE");
    // The end of the stream counts as readable, so the wait returns true even though no byte will
    // follow.
    ASSERT_TRUE(c->waitForData(10, 0));
    char buffer[8];
    EXPECT_EQ(c->peekData(buffer, sizeof buffer), 0); // the end of the stream, no failure
    EXPECT_TRUE(c->connected());

    // Where peekData returned 0 and kept the connection, recvData treats the same end of stream as
    // an error and disconnects.
    const IException e = thrownBy([&] { c->recvData(buffer, sizeof buffer); });
    EXPECT_EQ(e.code(), 3101);
    EXPECT_EQ(
        e.message(),
        "Connection closed gracefully but unexpectedly: Connection: errno (54): Connection reset by peer");
    EXPECT_FALSE(c->connected());
    // Every later transfer finds no socket.
    EXPECT_EQ(thrownBy([&] { c->recvData(buffer, sizeof buffer); }).code(), 3087);
    EXPECT_EQ(thrownBy([&] { c->waitForData(0, 0); }).code(), 3087);
}

TEST(ConnectionTransfer, APeerThatResetsMidMessage) {
    PeerProcess peer(PeerProcess::python("reset", 10));
    const unsigned short port = peer.port();
    CapturedLog log;
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
    ASSERT_TRUE(c->connected());
    ASSERT_EQ(peer.waitForLine("DONE"), "DONE");
    char buffer[100];
    // Ten bytes come before the reset, fewer than the 100 asked for. The message has no "closed
    // gracefully" prefix, which tells a reset from a clean close even though both give 3101.
    const IException e = thrownBy([&] { c->readData(buffer, sizeof buffer); });
    EXPECT_EQ(e.code(), 3101);
    EXPECT_EQ(e.message(), "Connection: errno (54): Connection reset by peer");
    EXPECT_FALSE(c->connected());
    // 0xc1d is 3101 in hexadecimal. The line names recvData although the test calls readData,
    // because readData receives through it.
    EXPECT_EQ(log.linesWith("(Connection::recvData): Caught IException: code(0xc1d), message: "
                            "'Connection: errno (54): Connection reset by peer', and cannot reconnect!")
                  .size(),
              1u);
}

// With SIGPIPE at its default action a write to a closed peer would kill the process: the child lives.
TEST(ConnectionTransfer, SendingToAClosedPeerRaisesNoSignal) {
    // Runs in a child because a SIGPIPE would end the whole test program. The returned number
    // becomes the status, and 128 plus the signal number stands for a death by signal.
    const int status = runInChild([] {
        signal(SIGPIPE, SIG_DFL);
        // Made on the heap so that it can be deleted, and its port closed, while the connection is
        // still in use.
        auto* listener = new LoopbackListener;
        CountedPointer<Connection> c(new Connection(listener->endpoint(), 0));
        const int server = listener->accept();
        if (!c->connected() || server < 0)
            return 1;
        close(server);
        delete listener; // no reconnect can succeed either
        const std::string block(4096, 'x');
        // The first sends may succeed, because the kernel takes the bytes before the peer's reset
        // arrives. Up to 100 tries with 10 ms pauses give it about a second to show up.
        for (int i = 0; i < 100; ++i) {
            try {
                c->sendData(block.data(), static_cast<unsigned>(block.size()));
            } catch (const IException&) {
                // 0 is the good result: the send threw and the connection is down. 2 means it
                // threw but still claims to be connected.
                return c->connected() ? 2 : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 3; // the send never failed
    });
    EXPECT_EQ(status, 0) << (status == 128 + SIGPIPE ? "killed by SIGPIPE" : "");
}

TEST(ConnectionTransfer, AWaitReportsASocketClosedByAnotherThread) {
    LoopbackListener listener;
    CountedPointer<Connection> c(new Connection(listener.endpoint(), 0));
    ASSERT_TRUE(c->connected());
    const int server = listener.accept();
    ASSERT_GE(server, 0);
    // A wait of zero only looks and returns at once. It also shows that no data is there that
    // could end the waiter's call early.
    EXPECT_FALSE(c->waitForData(0, 0));

    IException seen(IException::kUnknown, "");
    // The waiter has no time limit, so only the disconnect can end it. The main thread reads the
    // stored exception after the join, so the two do not touch it at the same time.
    std::thread waiter([&] { seen = thrownBy([&] { c->waitForData(); }); });
    // Whether the waiter is already inside the wait or not yet, the answer is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c->disconnect();
    waiter.join();
    EXPECT_EQ(seen.code(), 3087);
    EXPECT_EQ(seen.message(), "Connection: errno (38): Socket operation on non-socket");
    EXPECT_FALSE(c->connected());
    close(server);
}

TEST(ConnectionTransfer, WaitingForData) {
    LoopbackListener listener;
    CountedPointer<Connection> c(new Connection(listener.endpoint(), 0));
    const int server = listener.accept();
    ASSERT_GE(server, 0);
    const auto start = Clock::now();
    // The arguments are seconds and microseconds: 200000 µs is 0.2 s. The check below accepts 0.15
    // s to allow for timer inaccuracy.
    EXPECT_FALSE(c->waitForData(0, 200000));
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.15);
    ASSERT_EQ(send(server, "abc", 3, MSG_NOSIGNAL), 3);
    // The count is set to 4 so that the 0 below proves that a wait which finds data resets it.
    c->idleCount(4);
    EXPECT_TRUE(c->waitForData(10, 0));
    EXPECT_EQ(c->idleCount(), 0u);
    EXPECT_TRUE(c->waitForData());
    char buffer[3];
    // Peeking leaves the bytes in the socket, so recvData gets the same three again.
    EXPECT_EQ(c->peekData(buffer, 3), 3);
    EXPECT_EQ(c->recvData(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    close(server);
}

// A connection over a descriptor of 1024 or more: every transfer gives 3087 and leaves it disconnected, and
// the descriptor is released.
TEST(ConnectionTransfer, ADescriptorOf1024FailsEveryTransfer) {
    // The child keeps the changed descriptor limit away from the other tests. The limit has to be
    // above 1024 for dup2 to accept that number.
    const int status = runInChild([] {
        rlimit limit{2048, 2048};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 1;
        const std::vector<std::function<void(Connection&)>> transfers = {
            [](Connection& c) { c.sendData("x", 1); },
            [](Connection& c) {
                char b[4];
                c.readData(b, 4);
            },
            [](Connection& c) {
                char b[4];
                c.recvData(b, 4);
            },
            [](Connection& c) {
                char b[4];
                c.peekData(b, 4);
            },
            [](Connection& c) { c.waitForData(0, 0); },
            [](Connection& c) { c.waitForData(); },
        };
        // The status tells which transfer failed. They count from 10, so 12 means recvData gave a
        // wrong result and 32 that it left the descriptor open; 1 to 3 are failures of the setup.
        int index = 10;
        for (const auto& transfer : transfers) {
            int pair[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 || dup2(pair[0], 1024) != 1024)
                return 2;
            // With the original closed, 1024 is the only descriptor for this end, and the check
            // after the transfer shows whether the connection released it.
            close(pair[0]);
            // Both endpoints are given because a Unix socket pair has no IP addresses to read.
            CountedPointer<Connection> c(
                new Connection(ISocket(1024), true, Endpoint("127.0.0.1", 1), Endpoint("127.0.0.1", 2)));
            // Such a connection counts as connected but not as valid; the transfer is what turns
            // it into a disconnected one.
            if (!c->connected() || c->valid())
                return 3;
            const IException e = thrownBy([&] { transfer(*c); });
            if (e.code() != 3087 || c->connected())
                return index;
            // fcntl returns -1 for a descriptor that is no longer open.
            if (fcntl(1024, F_GETFD) != -1)
                return index + 20;
            close(pair[1]);
            ++index;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// With every descriptor taken, a new connection cannot make its socket and reports not connected.
TEST(ConnectionTransfer, NoDescriptorLeft) {
    const int status = sockettest::runInForkedChild([] {
        // The listener needs a descriptor itself, so it is made before they run out.
        LoopbackListener listener;
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        // Lowering the soft limit to 128 keeps the loop below short: it copies descriptor 0 until
        // no number is left.
        limit.rlim_cur = 128;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 1;
        while (dup(0) >= 0) {
        }
        // Makes sure that the loop ended for lack of descriptors and not because descriptor 0
        // could not be copied.
        if (errno != EMFILE)
            return 2;
        CapturedLog log;
        for (int timeout : {0, 2}) {
            CountedPointer<Connection> c(new Connection(listener.endpoint(), timeout));
            if (c->connected() || c->sock().descriptor() != -1)
                return 3;
        }
        // 24 is EMFILE, too many open files. One line is expected from the blocking and one from
        // the timed connect.
        if (log.linesWith("Unable to create socket. SOCKERRNO = 24").size() != 2)
            return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

} // namespace connectiontransfertest
