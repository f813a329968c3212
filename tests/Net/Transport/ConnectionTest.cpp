// Connection against peers on 127.0.0.1 (socat, the Python peer script, listeners of this process):
// blocking and timed connects, the options of outgoing and accepted sockets, full backlogs and refused ports,
// the one reconnect of a failed send and the failure list, server-side connections, the lock and the idle
// count.
#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionLock.h"
#include "Net/Wire/Request.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"

namespace connectiontest {

using sockettest::intOption;
using sockettest::LoopbackListener;
using sockettest::PeerProcess;
using sockettest::RecordingManager;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a test cannot disturb the bounds
// checked against it.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits until the socket has something to report (data, the peer's close or reset).
bool waitReadable(const Connection& c, int milliseconds = 10000) {
    // One descriptor is polled, so 1 means an event, 0 a time-out and -1 an error. Hang-up and
    // error conditions are reported even though only POLLIN is asked for, which is why a reset
    // also counts as readable.
    pollfd p{c.sock().descriptor(), POLLIN, 0};
    return poll(&p, 1, milliseconds) == 1;
}

std::string endpointText(const Endpoint& e) {
    return std::string(e.host) + " (" + std::to_string(e.port) + ")";
}

TEST(Connection, BlockingConnectToSocatEchoes) {
    PeerProcess socat(sockettest::socatEcho());
    socat.expectSocat();
    const unsigned short port = socat.port();
    ASSERT_NE(port, 0);

    // The log is captured before the connection is made because the constructor itself connects
    // and logs the line checked below.
    CapturedLog log;
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
    ASSERT_TRUE(c->connected());
    EXPECT_FALSE(c->server());
    EXPECT_TRUE(c->canReap());
    EXPECT_TRUE(c->enableReconnect());
    EXPECT_EQ(c->address(), Endpoint("127.0.0.1", port));
    EXPECT_EQ(c->localAddress().host, "127.0.0.1");
    EXPECT_NE(c->localAddress().port, 0);
    EXPECT_TRUE(log.contains("Net: From (Connection::onConnect): Connected to: 127.0.0.1, " +
                             std::to_string(port) + ", using local address: 127.0.0.1, " +
                             std::to_string(c->localAddress().port)));

    // The options of an outgoing connection without a time-out.
    const int fd = c->sock().descriptor();
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 0);
    // Both fields start at 1, so the zeros expected below can only come from getsockopt.
    linger l{1, 1};
    socklen_t length = sizeof l;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &length), 0);
    EXPECT_EQ(l.l_onoff, 0);
    EXPECT_EQ(l.l_linger, 0);
    EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);

    const std::string text = "hello, echo";
    c->sendData(text.data(), static_cast<unsigned>(text.size()));
    // The buffer is sized to the exact echo length, since readData waits until it has all the
    // bytes asked for.
    std::string back(text.size(), '\0');
    c->readData(back.data(), static_cast<unsigned>(back.size()));
    EXPECT_EQ(back, text);
    c->sendData("", 0); // nothing to send
    EXPECT_TRUE(c->connected());
}

TEST(Connection, TimedConnectAndTheAcceptedSide) {
    LoopbackListener listener;
    // The constructor can finish before accept() is called below: the kernel completes the
    // handshake and keeps the connection in the listener's queue.
    CountedPointer<Connection> client(new Connection(listener.endpoint(), 3));
    ASSERT_TRUE(client->connected());
    EXPECT_EQ(client->getTimeout(), 3);
    const int fd = client->sock().descriptor();
    EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK); // blocking again once connected
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    // The connect time-out also becomes the send and receive time-out of the socket, here 3 s and
    // 0 µs for each direction.
    for (int name : {SO_SNDTIMEO, SO_RCVTIMEO}) {
        timeval t{};
        socklen_t length = sizeof t;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, name, &t, &length), 0);
        EXPECT_EQ(t.tv_sec, 3);
        EXPECT_EQ(t.tv_usec, 0);
    }

    // The accepted side: addresses read from the socket, and no option changed (every send passes
    // MSG_NOSIGNAL, so the SIGPIPE switch needs no call).
    const int accepted = listener.accept();
    ASSERT_GE(accepted, 0);
    // The flag true marks the server side. The two empty endpoints make the connection take its
    // addresses from the socket, so they must mirror those of the client.
    CountedPointer<Connection> server(
        new Connection(ISocket(accepted), true, Endpoint::empty, Endpoint::empty));
    ASSERT_TRUE(server->connected());
    EXPECT_TRUE(server->server());
    EXPECT_EQ(server->getTimeout(), -1);
    EXPECT_EQ(server->address(), client->localAddress());
    EXPECT_EQ(server->localAddress(), listener.endpoint());
    EXPECT_EQ(intOption(accepted, IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_EQ(intOption(accepted, SOL_SOCKET, SO_KEEPALIVE), 0);
    linger l{1, 1};
    socklen_t length = sizeof l;
    ASSERT_EQ(getsockopt(accepted, SOL_SOCKET, SO_LINGER, &l, &length), 0);
    EXPECT_EQ(l.l_onoff, 0);

    server->sendData("0123456789", 10);
    // Ten bytes without a terminating zero, so the string below is built with an explicit length.
    char buffer[10];
    client->readData(buffer, 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
}

TEST(Connection, TimedConnectToAFullBacklogGivesUpAfterTheTimeout) {
    LoopbackListener listener(0); // room for one connection nobody accepts
    // Fill the queue: connects whose handshake completes until one stays in progress.
    std::vector<int> fillers;
    bool full = false;
    // Each filler is a non-blocking connect. If it becomes writable within 300 ms, its handshake
    // finished and the queue had room; if poll returns 0, it is stuck and the queue is full. The
    // loop stops at the first stuck one, or after 8 tries.
    for (int i = 0; i < 8 && !full; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(listener.port());
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        pollfd p{fd, POLLOUT, 0};
        full = poll(&p, 1, 300) == 0;
        // The fillers stay open until the end of the test. Closing one earlier could make room in
        // the queue and let the timed connect succeed.
        fillers.push_back(fd);
    }
    ASSERT_TRUE(full) << "the backlog never filled";

    CapturedLog log;
    RecordingManager manager;
    const auto start = Clock::now();
    // With a time-out of 2 s the constructor has to come back without a connection after about
    // that long. The lower bound of 1.9 s shows that it really waited, and the upper bound of 4.0
    // s leaves room for a slow machine.
    CountedPointer<Connection> c(new Connection(listener.endpoint(), 2));
    const double elapsed = secondsSince(start);
    EXPECT_FALSE(c->connected());
    EXPECT_FALSE(c->sock().valid());
    EXPECT_GE(elapsed, 1.9);
    EXPECT_LT(elapsed, 4.0);
    EXPECT_TRUE(log.contains("Net: From (Connection::connectIfNeeded): NB Connect timed out connecting to " +
                             endpointText(listener.endpoint()) + " after 2 s"));
    EXPECT_TRUE(log.contains("Net: From (Connection::connectIfNeeded): Connect failed to: " +
                             endpointText(listener.endpoint()) + ": Connection timed out"));
    // The error number outlives the closed socket. It is 60 for "Connection timed out", where
    // Linux's own errno would be 110, so callers must not compare it with the system's constants.
    EXPECT_EQ(ISocket::lastError(), 60);
    for (int fd : fillers)
        close(fd);
}

TEST(Connection, RefusedPortFailsAtOnce) {
    sockettest::RefusingPort refusing;
    const Endpoint target("127.0.0.1", refusing.port());
    CapturedLog log;
    // The time-out of 5 takes the timed connect and 0 the blocking one. Both must fail the same
    // way and leave no socket behind.
    for (int timeout : {5, 0}) {
        SCOPED_TRACE(timeout);
        const auto start = Clock::now();
        CountedPointer<Connection> c(new Connection(target, timeout));
        // At once: well inside the five seconds a connection that waited out its time-out would take.
        EXPECT_LT(secondsSince(start), 3.0);
        EXPECT_FALSE(c->connected());
        EXPECT_FALSE(c->sock().valid());
        // Here 61 goes with "Connection refused", again not Linux's errno value, which is 111.
        EXPECT_EQ(ISocket::lastError(), 61);
    }
    // The system's words for the refusal, once (the blocking connect logs the last line only).
    EXPECT_EQ(
        log.linesWith("NB Connect failed connecting to " + endpointText(target) + ": Connection refused")
            .size(),
        1u);
    // Two lines, one for each time-out. The "NB Connect failed connecting to" line is not counted
    // here, because it lacks the words "failed to:".
    EXPECT_EQ(log.linesWith("Connect failed to: " + endpointText(target) + ": Connection refused").size(),
              2u);
    EXPECT_TRUE(log.linesWith("NB Connect timed out").empty());
}

TEST(Connection, TimedConnectToAServerThatSpeaksFirst) {
    PeerProcess peer(PeerProcess::python("greet"));
    const unsigned short port = peer.port();
    // The peer sends without being asked, so its bytes may be waiting by the time the connect
    // finishes. The timed connect must leave them in the socket for readData.
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 2));
    ASSERT_TRUE(c->connected());
    char buffer[5];
    c->readData(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST(Connection, AFailedSendReconnectsOnceAndSendsAgain) {
    PeerProcess peer(PeerProcess::python("reconnect", 3));
    const unsigned short port = peer.port();
    CapturedLog log;
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
    ASSERT_TRUE(c->connected());
    const unsigned short firstLocal = c->localAddress().port;
    // Without this wait the send could run before the reset arrives. The kernel would then accept
    // the bytes, the send would succeed and no reconnect would be tested.
    ASSERT_TRUE(waitReadable(*c)); // the peer reset the first connection

    c->sendData("abc", 3);
    // 616263 is "abc" in hexadecimal: the peer got the whole message on the second connection, not
    // just a remainder.
    EXPECT_EQ(peer.waitForLine("GOT"), "GOT 616263");
    EXPECT_TRUE(c->connected());
    // A different local port proves that a new socket is in use. The two counts below show that
    // one failed send leads to one reconnect and one retry.
    EXPECT_NE(c->localAddress().port, firstLocal);
    EXPECT_EQ(log.linesWith("Performing reconnect logic on supposedly open connection: ").size(), 1u);
    EXPECT_EQ(log.linesWith("Retrying send.").size(), 1u);
}

TEST(Connection, AFailedReconnectThrowsWithTheEndpoint) {
    PeerProcess peer(PeerProcess::python("refuse-after-first"));
    const unsigned short port = peer.port();
    // The manager has to exist before the send fails, so that it can record the failed endpoint
    // checked at the end.
    RecordingManager manager;
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
    ASSERT_TRUE(c->connected());
    // DONE and the readable socket together make sure that the first connection is finished before
    // the send, so the send has to try the reconnect that gets refused.
    ASSERT_EQ(peer.waitForLine("DONE"), "DONE");
    ASSERT_TRUE(waitReadable(*c));

    const std::string prefix = "HOST='127.0.0.1', PORT=(" + std::to_string(port) + ") : ";
    try {
        c->sendData("abc", 3);
        // FAIL() records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "no exception";
    } catch (const IException& e) {
        // The caller sees the error of the refused reconnect, 61, and not that of the send that
        // started it. The endpoint is put in front of the text.
        EXPECT_EQ(e.code(), 3107);
        EXPECT_EQ(e.message(), prefix + "Connection: errno (61): Connection refused");
    }
    EXPECT_FALSE(c->connected());
    EXPECT_TRUE(manager.failed(Endpoint("127.0.0.1", port)));
}

TEST(Connection, AClientNoticesAClosedPeerWhenAskedToConnect) {
    PeerProcess peer(PeerProcess::python("close", 0));
    const unsigned short port = peer.port();
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
    ASSERT_TRUE(c->connected());
    const unsigned short firstLocal = c->localAddress().port;
    ASSERT_EQ(peer.waitForLine("DONE"), "DONE");
    // The peer's close must have arrived before connect() is called. Otherwise the old connection
    // would still look alive, connect() would keep it and the local port would not change.
    ASSERT_TRUE(waitReadable(*c));
    // The peer closed: connect() disconnects and connects anew (the peer's listener still takes it).
    EXPECT_TRUE(c->connect());
    EXPECT_NE(c->localAddress().port, firstLocal);
    EXPECT_TRUE(c->testConnection());
}

TEST(Connection, AServerSideConnectionNeverReconnects) {
    LoopbackListener listener;
    RecordingManager manager;
    // The client is a plain socket, so only the server side runs the code under test.
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listener.port());
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int accepted = listener.accept();
    ASSERT_GE(accepted, 0);
    CountedPointer<Connection> server(
        new Connection(ISocket(accepted), true, Endpoint::empty, Endpoint::empty));
    ASSERT_TRUE(server->connected());
    EXPECT_TRUE(server->testConnection());
    // On a live server-side connection connect() has nothing to do and reports success. Only after
    // the peer's close does it return false.
    EXPECT_TRUE(server->connect());

    close(client);
    ASSERT_TRUE(waitReadable(*server));
    // testConnection() does more than report: finding the peer gone, it also disconnects, as the
    // next check shows.
    EXPECT_FALSE(server->testConnection());
    EXPECT_FALSE(server->connected());
    EXPECT_FALSE(server->connect());
    EXPECT_FALSE(server->connect(5));
    EXPECT_FALSE(server->sock().valid());
    try {
        server->sendData("x", 1);
        FAIL() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3087);
        // The client's port is picked by the system, so only the start of the message is compared;
        // rfind with position 0 looks at the beginning alone.
        EXPECT_EQ(e.message().rfind("HOST='127.0.0.1', PORT=(", 0), 0u) << e.message();
    }
    EXPECT_FALSE(server->connected());
    // Nothing came to the listener from the server side.
    pollfd p{listener.fd(), POLLIN, 0};
    // A connection attempt would make the listener readable. Polling with no wait and getting 0
    // shows that none is queued.
    EXPECT_EQ(poll(&p, 1, 0), 0);
}

TEST(Connection, WithoutReconnectingNothingConnects) {
    CountedPointer<Connection> plain(new Connection());
    EXPECT_FALSE(plain->connect());
    // The attempt fails, yet its time-out is kept, which is why getTimeout() gives 3 below.
    EXPECT_FALSE(plain->connect(3));
    EXPECT_FALSE(plain->testConnection());
    EXPECT_EQ(plain->sock().descriptor(), -1);
    EXPECT_EQ(plain->getTimeout(), 3);
    EXPECT_FALSE(plain->canReap());
    EXPECT_FALSE(plain->enableReconnect());

    // A client over a taken-over socket with reconnecting off: once disconnected it stays so.
    LoopbackListener listener;
    CountedPointer<Connection> original(new Connection(listener.endpoint(), 0));
    ASSERT_TRUE(original->connected());
    // The socket is copied before detachSocket(), because detaching resets the descriptor of the
    // original to -1. The descriptor itself stays open and passes to the second connection.
    const ISocket socket = original->sock();
    original->detachSocket();
    EXPECT_FALSE(original->connected());
    EXPECT_EQ(original->sock().descriptor(), -1);
    CountedPointer<Connection> client(new Connection(socket, false, Endpoint::empty, Endpoint::empty));
    client->enableReconnect(false);
    EXPECT_EQ(client->address(), listener.endpoint());
    // The socket taken over is still alive, so connect() succeeds without making a new one. After
    // disconnect() it would need one, and with reconnecting off it returns false although the
    // listener is still there.
    EXPECT_TRUE(client->connect());
    client->disconnect();
    EXPECT_FALSE(client->connect());
    EXPECT_EQ(client->sock().descriptor(), -1);
}

TEST(Connection, LockCountAndLockTime) {
    CountedPointer<Connection> c(new Connection());
    EXPECT_FALSE(c->isLocked());
    EXPECT_EQ(c->lockTime(), 0);

    const int64_t before = ITime().seconds();
    c->lock();
    const int64_t first = c->lockTime();
    EXPECT_GE(first, before);
    EXPECT_LE(first, ITime().seconds());
    EXPECT_TRUE(c->isLocked());
    // A second hold a second later keeps the time of the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    c->lock();
    EXPECT_EQ(c->lockTime(), first);

    // Another thread sees the lock and waits for it; its unlock of a lock it does not hold changes nothing.
    std::atomic<bool> got{false};
    std::thread other([&] {
        c->unlock();
        EXPECT_TRUE(c->isLocked());
        // Blocks until the main thread has released both of its holds. Only then can got become
        // true and a new lock time be set.
        c->lock();
        got = true;
        EXPECT_GE(c->lockTime(), first);
        c->unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got);
    // Two holds need two unlocks: after this one the count is 1, so the lock and the time of the
    // first hold remain.
    c->unlock();
    EXPECT_TRUE(c->isLocked());
    EXPECT_EQ(c->lockTime(), first);
    c->unlock();
    // Both holds must be released before the join, or the other thread would wait for the lock and
    // this one for the thread, forever.
    other.join();
    EXPECT_TRUE(got);
    EXPECT_FALSE(c->isLocked());
    EXPECT_EQ(c->lockTime(), 0);
}

TEST(Connection, ConnectionLockHoldsALockAndAReference) {
    CountedPointer<Connection> a(new Connection());
    CountedPointer<Connection> b(new Connection());
    {
        ConnectionLock hold(a);
        EXPECT_TRUE(a->isLocked());
        // One reference belongs to the local pointer and one to the lock object, so the connection
        // cannot be deleted while it is held.
        EXPECT_EQ(a->refCount(), 2);
        // Moving the guard gives up both the lock and the reference on the old connection and
        // takes both on the new one. Leaving the scope then does the same release for b.
        hold.guard(b.get());
        EXPECT_FALSE(a->isLocked());
        EXPECT_EQ(a->refCount(), 1);
        EXPECT_TRUE(b->isLocked());
        EXPECT_EQ(b->refCount(), 2);
        EXPECT_EQ(hold.connection(), b.get());
    }
    EXPECT_FALSE(b->isLocked());
    EXPECT_EQ(b->refCount(), 1);
    ConnectionLock nothing;
    EXPECT_EQ(nothing.connection(), nullptr);
}

TEST(Connection, IdleCount) {
    LoopbackListener listener;
    CountedPointer<Connection> c(new Connection(listener.endpoint(), 0));
    ASSERT_TRUE(c->connected());
    EXPECT_EQ(c->idleCount(), 0u);
    // idle() adds one and returns the new count. Sending, making a request and calling connect()
    // each set it back to 0.
    EXPECT_EQ(c->idle(), 1u);
    EXPECT_EQ(c->idle(), 2u);
    // The send works although nobody accepts: the handshake is complete and the kernel buffers the
    // byte.
    c->sendData("x", 1);
    EXPECT_EQ(c->idleCount(), 0u);
    c->idleCount(7);
    EXPECT_EQ(c->idleCount(), 7u);
    // The caller owns the returned request and has to delete it.
    delete c->request("Interface", "command");
    EXPECT_EQ(c->idleCount(), 0u);
    c->idleCount(3);
    // connect() resets the count even when the connection is already up, here from 3 to 0.
    EXPECT_TRUE(c->connect());
    EXPECT_EQ(c->idleCount(), 0u);
}

TEST(Connection, SecureHooksWithoutAChannel) {
    CountedPointer<Connection> c(new Connection());
    EXPECT_FALSE(c->isSecure());
    try {
        // Without a secure channel, asking for the algorithm throws instead of giving an empty
        // name.
        c->algorithm();
        FAIL() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3113);
        EXPECT_EQ(e.message(), "not a secure connection");
    }
}

} // namespace connectiontest
