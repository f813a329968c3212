// Request::invoke against a scripted server on 127.0.0.1 (tests/data/Net/request_peer.py, Python's struct
// writing the wire form): one-way calls, replies, exception replies, the reply wait seen through a Connection
// subclass, no reply in time, cut-off and foreign replies, a huge announced length; and the protocol check
// and the tunnel hook; the server's read of messages with and without the protocol check before it.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "Net/Wire/RequestTunnel.h"
#include "Utils/Values/IException.h"

namespace requestinvoketest {

using sockettest::LoopbackListener;
using sockettest::PeerProcess;
using sockettest::RecordingManager;

// A connection that records the waits and the exact reads asked of it.
class RecordingConnection : public Connection {
public:
    RecordingConnection(const Endpoint& remote, int timeout) : Connection(remote, timeout) {}
    // The wait is noted before the real one starts, so a wait that times out is recorded too. The
    // lock is dropped first, so waits() need not block for the length of the wait.
    bool waitForData(long seconds, long microseconds) override {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_waits.push_back(seconds);
        }
        return Connection::waitForData(seconds, microseconds);
    }
    // Keeps the largest length asked for in one call, not a total; load() gives std::max two
    // operands of the same type.
    void readData(char* buffer, unsigned length) override {
        m_largestRead = std::max(m_largestRead.load(), length);
        Connection::readData(buffer, length);
    }
    // Returns a copy made under the lock, so the caller can go through it while further waits are
    // recorded.
    std::vector<long> waits() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_waits;
    }
    unsigned largestRead() const { return m_largestRead; }

private:
    std::mutex m_mutex;
    std::vector<long> m_waits;
    std::atomic<unsigned> m_largestRead{0};
};

// Returns the exception so that a test can check code and text together. If nothing is thrown, the
// result is kUnknown with empty text, which makes the caller's check fail; exceptions of other
// types pass through.
IException thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const IException& e) {
        return e;
    }
    return IException(IException::kUnknown, "");
}

// The caller owns the returned process and wraps it in a unique_ptr, so the server lives as long
// as the test's scope. `port` is filled in for the connection made next.
PeerProcess* startPeer(const std::vector<std::string>& args, unsigned short& port) {
    auto* peer = new PeerProcess(args);
    port = peer->port();
    return peer;
}

// The last argument names the behaviour that the Python server plays, such as "reply" or "silent".
std::vector<std::string> requestPeer(const std::string& script) {
    return {"/usr/bin/python3", testsupport::dataPath("Net/request_peer.py"), script};
}

TEST(RequestInvoke, OneWayCallReturnsWithoutAReply) {
    unsigned short port = 0;
    std::unique_ptr<PeerProcess> peer(startPeer(requestPeer("oneway"), port));
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
    ASSERT_TRUE(c->connected());
    Request r("Notices", "tell", c.get());
    r << 7;
    // The first argument says whether a reply is wanted. The server prints it back as the 0 in its
    // line, and the two-way test sees a 1 there.
    r.invoke(false, true);
    // The call must let go of the connection even though no reply arrives to mark its end.
    EXPECT_FALSE(c->isLocked());
    EXPECT_EQ(peer->waitForLine("MESSAGE"), "MESSAGE 0 Notices tell");
}

TEST(RequestInvoke, TwoWayCallReadsTheReply) {
    unsigned short port = 0;
    std::unique_ptr<PeerProcess> peer(startPeer(requestPeer("reply"), port));
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
    Request r("Echo", "ask", c.get());
    r << 1;
    r.invoke(true, true);
    EXPECT_EQ(peer->waitForLine("MESSAGE"), "MESSAGE 1 Echo ask");
    int value = 0;
    std::string text;
    // The reply is read from the same Request that carried the arguments, so after invoke its
    // content is the server's answer.
    r >> value >> text;
    EXPECT_EQ(value, 42);
    EXPECT_EQ(text, "ok");
}

TEST(RequestInvoke, AnExceptionReplyRaisesTheServersCodeAndText) {
    unsigned short port = 0;
    // The two extra arguments are the code and text that the server puts in its exception reply;
    // the checks below expect them back unchanged.
    std::unique_ptr<PeerProcess> peer(
        startPeer({"/usr/bin/python3", testsupport::dataPath("Net/request_peer.py"), "exception", "4",
                   "Permission denied by the server"},
                  port));
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
    Request r("Admin", "grant", c.get());
    const IException e = thrownBy([&] { r.invoke(true, true); });
    EXPECT_EQ(e.code(), 4);
    EXPECT_EQ(e.message(), "Permission denied by the server");
    // An exception is still a complete reply, so the connection stays open, unlike after a missing
    // or broken reply.
    EXPECT_TRUE(c->connected());
}

TEST(RequestInvoke, TheReplyWaitIsTheSmallerTimeOut) {
    unsigned short port = 0;
    std::unique_ptr<PeerProcess> peer(startPeer(requestPeer("reply"), port));
    CountedPointer<RecordingConnection> c(new RecordingConnection(Endpoint("127.0.0.1", port), 0));
    // The smaller of two positive limits wins: 30 and 8 wait 8 seconds, 5 and 8 wait 5. A
    // connection value of 0 or -1 sets no limit, so the request's own applies, while -1 on the
    // request skips the wait even with 30 on the connection.
    struct Case {
        int connectionTimeout;
        int requestTimeout;
        long wait; // -1: no waiting step
    } cases[] = {{30, 8, 8}, {5, 8, 5}, {0, 8, 8}, {30, -1, -1}, {-1, 3, 3}};
    // One connection serves all the cases and its list of waits keeps growing, so each case is
    // judged by what it adds: exactly one wait, or none.
    size_t before = 0;
    for (const Case& k : cases) {
        c->setTimeout(k.connectionTimeout);
        Request r("Echo", "ask", c.get());
        r.timeout(k.requestTimeout);
        r.invoke(true, true);
        const std::vector<long> waits = c->waits();
        if (k.wait < 0) {
            EXPECT_EQ(waits.size(), before) << k.connectionTimeout << "/" << k.requestTimeout;
        } else {
            ASSERT_EQ(waits.size(), before + 1);
            EXPECT_EQ(waits.back(), k.wait) << k.connectionTimeout << "/" << k.requestTimeout;
        }
        before = waits.size();
        int value = 0;
        r >> value;
        EXPECT_EQ(value, 42);
    }
}

TEST(RequestInvoke, NoReplyInTime) {
    unsigned short port = 0;
    std::unique_ptr<PeerProcess> peer(startPeer(requestPeer("silent"), port));
    RecordingManager manager;
    CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
    Request r("Echo", "ask", c.get());
    // The connection was made with 0, so this one second is the limit that ends the wait for the
    // silent server.
    r.timeout(1);
    const IException e = thrownBy([&] { r.invoke(true, true); });
    EXPECT_EQ(e.code(), 3106);
    EXPECT_EQ(e.message(), "Connection: errno (60): Connection timed out");
    // After a time-out a late reply could be taken for the answer to the next request, so the
    // connection is closed. It is also unlocked, and the manager is told that the endpoint failed.
    EXPECT_FALSE(c->connected());
    EXPECT_FALSE(c->isLocked());
    EXPECT_TRUE(manager.failed(Endpoint("127.0.0.1", port)));
}

TEST(RequestInvoke, CutOffAndForeignRepliesAre3078) {
    // A reply that stops early and one that is not in the protocol give the same code and text.
    // Both close the connection, because the position in the stream can no longer be relied on.
    for (const char* script : {"cut", "foreign"}) {
        SCOPED_TRACE(script);
        unsigned short port = 0;
        std::unique_ptr<PeerProcess> peer(startPeer(requestPeer(script), port));
        CountedPointer<Connection> c(new Connection("127.0.0.1", port, 0));
        Request r("Echo", "ask", c.get());
        const IException e = thrownBy([&] { r.invoke(true, true); });
        EXPECT_EQ(e.code(), 3078);
        EXPECT_EQ(e.message(), "Error while getting response");
        EXPECT_FALSE(c->connected());
    }
}

TEST(RequestInvoke, AHugeAnnouncedLengthNeverSizesTheBuffer) {
    unsigned short port = 0;
    std::unique_ptr<PeerProcess> peer(startPeer(requestPeer("huge"), port));
    CountedPointer<RecordingConnection> c(new RecordingConnection(Endpoint("127.0.0.1", port), 1));
    ASSERT_TRUE(c->connected());
    Request r("Echo", "ask", c.get());
    const IException e = thrownBy([&] { r.invoke(true, true); });
    EXPECT_EQ(e.code(), 3078);
    // The length in a header is only a claim by the peer. Reads stay within 64 KiB each and the
    // buffer within 1 MiB, so memory follows the bytes that arrive and not the number announced.
    EXPECT_LE(c->largestRead(), 65536u);
    EXPECT_LE(r.buffer().m_buffer.capacity(), 1u << 20);
}

TEST(RequestInvoke, ProtocolCheckOnTheServerSide) {
    // A lone "Q" is accepted because nothing contradicts the protocol yet; once there is a second
    // byte it decides, with X and Z passing and A failing. The empty row stands for a client that
    // closes without sending.
    struct Case {
        std::string bytes;
        bool expected;
    } cases[] = {{"Q", true}, {"QX", true}, {"QZ..", true}, {"QA", false}, {"GET /", false}, {"", false}};
    for (const Case& k : cases) {
        LoopbackListener listener;
        CountedPointer<Connection> client(new Connection(listener.endpoint(), 0));
        const int fd = listener.accept();
        ASSERT_GE(fd, 0);
        CountedPointer<Connection> server(
            new Connection(ISocket(fd), true, Endpoint::empty, Endpoint::empty));
        if (!k.bytes.empty())
            client->sendData(k.bytes.data(), static_cast<unsigned>(k.bytes.size()));
        else
            client->disconnect();
        // Both data and a closed peer make the socket readable, so this wait ends for the empty
        // row as well.
        ASSERT_TRUE(server->waitForData(10, 0));
        Request r(server.get());
        EXPECT_EQ(r.isQXRequest(), k.expected) << k.bytes;
    }
    // Without a connection the check answers false, while asking for a header throws 3079.
    Request none("A", "b");
    EXPECT_FALSE(none.isQXRequest());
    EXPECT_EQ(thrownBy([&] { none.getMessageHeader(); }).code(), 3079);
    none.respond(); // without a connection: only finalised
    EXPECT_TRUE(none.finalised());
    EXPECT_FALSE(none.replyExpected());
}

TEST(RequestInvoke, ProtocolCheckOfTheBytesWaitingNeverWaits) {
    // `nothing` tells two kinds of false apart: no bytes yet on an open connection sets it, while
    // foreign bytes or a closed peer clear it.
    struct Case {
        std::string bytes;
        bool close;
        bool expected;
        bool nothing;
    } cases[] = {{"", false, false, true},       {"Q", false, true, false},
                 {"QX", false, true, false},     {"QZ0123456789abcdef", false, true, false},
                 {"GET /", false, false, false}, {"", true, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bytes + (k.close ? " (closed)" : ""));
        LoopbackListener listener;
        CountedPointer<Connection> client(new Connection(listener.endpoint(), 0));
        const int fd = listener.accept();
        ASSERT_GE(fd, 0);
        CountedPointer<Connection> server(
            new Connection(ISocket(fd), true, Endpoint::empty, Endpoint::empty));
        if (!k.bytes.empty())
            client->sendData(k.bytes.data(), static_cast<unsigned>(k.bytes.size()));
        if (k.close)
            client->disconnect();
        // Where something is due, the test waits for it first; otherwise the check could run
        // before the bytes or the close arrive and report nothing.
        if (!k.nothing) {
            ASSERT_TRUE(server->waitForData(10, 0));
        }
        Request r(server.get());
        // Starts as the opposite of the expected answer, so the check passes only if the call
        // really sets it.
        bool nothing = !k.nothing;
        EXPECT_EQ(r.isQXRequestWaiting(nothing), k.expected);
        EXPECT_EQ(nothing, k.nothing);
        // Nothing was taken from the stream.
        if (!k.bytes.empty()) {
            std::string left(k.bytes.size(), '\0');
            // Peeking must still find the full text from its first byte, because the message
            // reader relies on those bytes being there.
            EXPECT_EQ(server->peekData(left.data(), static_cast<unsigned>(left.size())),
                      static_cast<int>(k.bytes.size()));
            EXPECT_EQ(left, k.bytes);
        }
    }
}

// The server reads each message either after a protocol check (whose peeked header is then taken with the
// start of the message in one read) or without one (header, then the rest), over random messages written in
// random pieces, so that headers arrive whole or cut: every message read is the one sent, whichever path
// read it.
TEST(RequestInvoke, MessagesReadAfterAProtocolCheckAreThoseReadWithoutIt) {
    // Fixed seeds make the messages, the pieces and the choice of read path the same in each run,
    // so a failure can be repeated.
    std::mt19937 random(20261215);
    struct Sent {
        ByteString bytes;
        QXString<char> iface;
        QXString<char> command;
        bool reply;
    };
    std::vector<Sent> sent;
    std::string stream;
    // Around the header's size and the 64 KiB read chunk, and below them.
    const size_t edges[] = {0, 1, 40, 65536 - 64, 65536 - 40, 65536, 65536 + 17, 140000};
    for (int i = 0; i < 160; ++i) {
        Sent m;
        m.iface = QXString<char>(("I" + std::to_string(random() % 1000)).c_str());
        m.command = QXString<char>(("c" + std::to_string(i)).c_str());
        m.reply = random() % 2 == 0;
        Request r(m.iface, m.command);
        // Every fourth message takes one of the edge sizes, up to 140000 bytes; the others hold 0
        // to 2999.
        ByteString payload(i % 4 == 0 ? edges[random() % std::size(edges)] : random() % 3000, 0);
        for (unsigned char& b : payload)
            b = static_cast<unsigned char>(random());
        r << payload;
        r.makeHeaderFinal(m.reply);
        // Copied only after the header is final, since the received buffer is compared with these
        // bytes whole, header included.
        m.bytes = r.buffer().m_buffer;
        // The messages are joined into one stream, so a piece may end inside a header or span
        // several messages.
        stream.append(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size());
        sent.push_back(std::move(m));
    }
    LoopbackListener listener;
    CountedPointer<Connection> client(new Connection(listener.endpoint(), 0));
    const int fd = listener.accept();
    ASSERT_GE(fd, 0);
    CountedPointer<Connection> server(new Connection(ISocket(fd), true, Endpoint::empty, Endpoint::empty));
    // Writing needs its own thread: the stream is far larger than a socket is sure to buffer, and
    // a sender with no reader would block. It also has its own generator, as std::mt19937 must not
    // be shared between threads without locking.
    std::thread writer([&] {
        std::mt19937 pieces(7);
        try {
            for (size_t at = 0; at < stream.size();) {
                // Mostly pieces that cut headers, now and then large ones.
                const size_t want = pieces() % 5 == 0 ? 1 + pieces() % 90000 : 1 + pieces() % 24;
                const size_t n = std::min(stream.size() - at, want);
                client->sendData(stream.data() + at, static_cast<unsigned>(n));
                at += n;
            }
        } catch (const IException&) {
            // The reader gave up and closed its end.
        }
    });
    // Path 0 reads without a check, 1 uses the waiting check and 2 the one that never waits, so
    // each kind of read can follow any other on one connection.
    std::mt19937 paths(11);
    size_t matched = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        Request got(server.get());
        const unsigned path = paths() % 3;
        if (path == 1) {
            if (!got.isQXRequest())
                break;
        } else if (path == 2) {
            bool nothing = true;
            // Loops only while no bytes are there, waiting up to 10 seconds each time. A match or
            // foreign bytes end it with `nothing` false; if the wait runs out, it stays true and
            // the reading stops below.
            while (!got.isQXRequestWaiting(nothing) && nothing)
                if (!server->waitForData(10, 0))
                    break;
            if (nothing)
                break;
        }
        if (!got.getNextMessage())
            break;
        // A mismatch ends the loop at once, since later messages would be read from a doubtful
        // position. Failures here use break and not ASSERT, which would return past the join.
        const Sent& m = sent[i];
        if (!(got.buffer().m_buffer == m.bytes) || !(got.interfaceName() == m.iface) ||
            !(got.command() == m.command) || got.replyExpected() != m.reply)
            break;
        ++matched;
    }
    // EXPECT lets the test carry on to the join after a failure; destroying a std::thread that is
    // still joinable ends the program.
    EXPECT_EQ(matched, sent.size());
    // Closing before joining matters when reading stopped early: a writer blocked on a full socket
    // then gets an error, which it catches, instead of leaving join() waiting forever.
    server->disconnect();
    writer.join();
}

class FakeTunnel : public RequestTunnel {
public:
    // Only counts the call; the request is neither sent nor answered.
    void invoke(Request& request) override { m_calls++; }
    int m_calls = 0;
};

TEST(RequestInvoke, TunnelledRequestsGoThroughTheTunnelHook) {
    // install returns the hook it replaces. It is kept for restoring at the end, and null stands
    // for no tunnel being loaded.
    RequestTunnel* const previous = RequestTunnel::install(nullptr);
    Request r("Tunnel", "call");
    r.throughTunnel(true);
    // Neither request has a connection, so what happens depends on the hook alone: with none
    // installed, invoke throws 3111.
    const IException e = thrownBy([&] { r.invoke(false, true); });
    EXPECT_EQ(e.code(), 3111);
    EXPECT_EQ(e.message(), "NetProxy instance not loaded.");
    FakeTunnel tunnel;
    RequestTunnel::install(&tunnel);
    Request again("Tunnel", "call");
    again.throughTunnel(true);
    again.invoke(false, true);
    // The hook holds a pointer to a local object, so it has to be put back before `tunnel` goes
    // out of scope.
    RequestTunnel::install(previous);
    EXPECT_EQ(tunnel.m_calls, 1);
}

} // namespace requestinvoketest
