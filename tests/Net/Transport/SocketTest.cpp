// ISocket on 127.0.0.1: creation and its refusals, binding and addresses, listen and accept, the select bits
// (every ready condition reported), datagrams, handles and descriptors of 1024 or more (in forked children).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/ISocket.h"
#include "Net/Wire/Endpoint.h"
#include "TestSupport/CapturingLogger.h"

namespace sockettest {

using sockettest::LoopbackListener;
using sockettest::runInChild;
using Str = QXString<char>;

// A connected pair over loopback: `client` from ISocket, `server` the accepted side.
struct ConnectedPair {
    // Kept for the whole life of the pair; the constructor connects to its endpoint and takes the
    // other side from it.
    LoopbackListener listener;
    ISocket client;
    ISocket server;
    ConnectedPair() {
        EXPECT_TRUE(client.create(ASocket::kStream, ASocket::kIPv4));
        // Connecting before accepting works in one thread, because the system completes the
        // handshake for a listening socket and queues the connection until accept takes it.
        EXPECT_TRUE(client.connect(listener.endpoint(), true));
        // The assignment copies the handle, not the socket, so the temporary can go away without
        // closing the descriptor.
        server = ISocket(listener.accept());
        // Checks in a constructor have to be EXPECT, as gtest's ASSERT macros return from the
        // function and can't be used here.
        EXPECT_TRUE(server.valid());
    }
    ~ConnectedPair() {
        // Handles close nothing when destroyed, so the pair does it. A test may already have
        // closed either side, as closing a closed socket is harmless.
        client.close(false);
        server.close(false);
    }
};

TEST(Socket, CreateRefusesOtherFamiliesAndTypes) {
    CapturedLog log;
    ISocket s;
    EXPECT_FALSE(s.create(ASocket::kStream, ASocket::kIPv6));
    EXPECT_EQ(s.descriptor(), -1);
    EXPECT_FALSE(s.create(static_cast<ASocket::Type>(2), ASocket::kIPv4));
    // One line for each of the two refusals. The 47 checked next is EAFNOSUPPORT in the BSD
    // numbering of the error table, not Linux's own 97.
    EXPECT_EQ(log.linesWith("Net: From (ISocket::create): Unable to create socket. SOCKERRNO = ").size(), 2u);
    EXPECT_TRUE(log.contains("Net: From (ISocket::create): Unable to create socket. SOCKERRNO = 47"));

    // The same object can be used again after refused calls. The type is then read back from the
    // system, not from the object.
    ASSERT_TRUE(s.create(ASocket::kDatagram, ASocket::kIPv4));
    EXPECT_EQ(sockettest::intOption(s.descriptor(), SOL_SOCKET, SO_TYPE), SOCK_DGRAM);
    s.close(false);
    EXPECT_EQ(s.descriptor(), -1);
    s.close(true); // nothing left to close
}

TEST(Socket, BindListenAcceptAndAddresses) {
    ISocket listener;
    ASSERT_TRUE(listener.create(ASocket::kStream, ASocket::kIPv4));
    // An empty host binds every local address, and port 0 lets the system choose a free port,
    // which getLocalAddr then reports.
    ASSERT_TRUE(listener.bind(Endpoint("", 0)));
    Endpoint bound;
    ASSERT_TRUE(listener.getLocalAddr(bound, false));
    EXPECT_EQ(bound.host, "");
    EXPECT_NE(bound.port, 0);
    ASSERT_TRUE(listener.getLocalAddr(bound, true));
    EXPECT_EQ(bound.host, "0.0.0.0");
    ASSERT_TRUE(listener.listen(-1));

    ISocket client;
    ASSERT_TRUE(client.create(ASocket::kStream, ASocket::kIPv4));
    ASSERT_TRUE(client.connect(Endpoint("127.0.0.1", bound.port), true));
    ISocket accepted;
    Endpoint remote;
    // The client's connect has already returned, so the connection is waiting and accept doesn't
    // block. The address it reports must equal the client's own local address, and getRemoteAddr
    // on the accepted socket must agree.
    ASSERT_TRUE(listener.accept(accepted, remote));
    Endpoint clientLocal;
    ASSERT_TRUE(client.getLocalAddr(clientLocal, true));
    EXPECT_EQ(remote, clientLocal);
    Endpoint peer;
    ASSERT_TRUE(accepted.getRemoteAddr(peer));
    EXPECT_EQ(peer, clientLocal);

    // Copies share the socket; destroying one closes nothing.
    {
        ISocket copy(accepted);
        EXPECT_EQ(copy.descriptor(), accepted.descriptor());
    }
    // Sending after the copy has gone out of scope shows that its destruction left the shared
    // descriptor open.
    EXPECT_EQ(client.send("ping", 4, true), 4);
    char buffer[8] = {};
    // Only four of the eight zeroed bytes are filled, which leaves a terminator for the string
    // comparison below.
    EXPECT_EQ(accepted.recv(buffer, sizeof buffer, false), 4);
    EXPECT_STREQ(buffer, "ping");

    accepted.close(true);
    client.close(false);
    listener.close(false);
}

TEST(Socket, FailuresCloseWhereTheyShould) {
    CapturedLog log;
    LoopbackListener taken;
    ISocket s;
    ASSERT_TRUE(s.create(ASocket::kStream, ASocket::kIPv4));
    // A failed bind closes the socket itself, so the caller has a handle without a descriptor and
    // must create it again before further use.
    EXPECT_FALSE(s.bind(taken.endpoint())); // the port is in use
    EXPECT_FALSE(s.valid());
    // The system's words, the address and the number.
    const Endpoint& port = taken.endpoint();
    EXPECT_TRUE(log.contains("Net: From (ISocket::bind): ::bind to " + std::string(port.host) + " (" +
                             std::to_string(port.port) + ") failed: Address already in use (code 48)"))
        << testing::PrintToString(log.linesWith("bind"));
    EXPECT_FALSE(s.listen(5)); // no socket: false at once
    EXPECT_FALSE(s.bind(Endpoint("", 0)));

    ASSERT_TRUE(s.create(ASocket::kStream, ASocket::kIPv4));
    Endpoint remote;
    EXPECT_FALSE(s.getRemoteAddr(remote)); // not connected: closes
    EXPECT_FALSE(s.valid());
    // Without a socket each call reports failure in its own way: receive and send give -1, select
    // gives kInvalid.
    EXPECT_EQ(s.recv(nullptr, 0, false), -1);
    EXPECT_EQ(s.send("x", 1, true), -1);
    EXPECT_EQ(s.select(0, 0, 7), ISocket::kInvalid);

    sockettest::RefusingPort refusing;
    ASSERT_TRUE(s.create(ASocket::kStream, ASocket::kIPv4));
    // The last argument decides who closes after a refusal. With false the socket stays open and
    // can try again, as the next connect does; with true it is closed.
    EXPECT_FALSE(s.connect(Endpoint("127.0.0.1", refusing.port()), false));
    EXPECT_EQ(ISocket::lastError(), 61);
    EXPECT_TRUE(s.valid()); // kept open when not asked to close
    EXPECT_FALSE(s.connect(Endpoint("127.0.0.1", refusing.port()), true));
    EXPECT_FALSE(s.valid());
}

TEST(Socket, SelectReportsEveryReadyCondition) {
    ConnectedPair pair;
    // Writable only.
    EXPECT_EQ(pair.client.select(0, 0, ISocket::kReadable | ISocket::kWritable), ISocket::kWritable);
    // Nothing has been sent yet, and a zero timeout returns at once: 0 means that nothing asked
    // for is ready, which is different from kInvalid.
    EXPECT_EQ(pair.client.select(0, 0, ISocket::kReadable), 0);
    // Writable and with data waiting: both bits.
    ASSERT_EQ(pair.server.send("abc", 3, true), 3);
    EXPECT_EQ(pair.client.select(5, 0, ISocket::kReadable | ISocket::kWritable),
              ISocket::kReadable | ISocket::kWritable);
    // The socket is writable as well, but only the conditions asked for are reported.
    EXPECT_EQ(pair.client.select(0, 0, ISocket::kReadable), ISocket::kReadable);
    EXPECT_EQ(pair.client.select(ISocket::kReadable), ISocket::kReadable);
    char buffer[4];
    // This empties the stream, so that the readable state checked next can come only from the
    // peer's close.
    ASSERT_EQ(pair.client.recv(buffer, sizeof buffer, false), 3);
    // The peer closed: readable, and the next receive gives 0.
    pair.server.close(true);
    // The end of the stream counts as readable. Callers therefore have to take a receive of 0 as
    // the close and not as a lack of data.
    EXPECT_EQ(pair.client.select(5, 0, ISocket::kReadable), ISocket::kReadable);
    EXPECT_EQ(pair.client.recv(buffer, sizeof buffer, false), 0);
    pair.client.close(false);
    EXPECT_EQ(pair.client.select(0, 0, ISocket::kReadable), ISocket::kInvalid);
}

TEST(Socket, Datagrams) {
    ISocket receiver;
    ASSERT_TRUE(receiver.create(ASocket::kDatagram, ASocket::kIPv4));
    ASSERT_TRUE(receiver.bind(Endpoint("127.0.0.1", 0)));
    Endpoint at;
    // The sender needs this address, because the port was left to the system at bind.
    ASSERT_TRUE(receiver.getLocalAddr(at, true));
    EXPECT_EQ(at.host, "127.0.0.1");

    ISocket sender;
    ASSERT_TRUE(sender.create(ASocket::kDatagram, ASocket::kIPv4));
    // The sender was never bound; its first send makes the system give it a port. That is why its
    // local address is read only after this.
    EXPECT_EQ(sender.sendto(at, "datagram", 8), 8);
    EXPECT_EQ(sender.sendto(Endpoint("300.1.1.1", at.port), "x", 1), -1); // a bad text is never sent anywhere
    EXPECT_EQ(sender.sendto(Endpoint("0.0.0.0", at.port), "x", 1), -1);
    EXPECT_EQ(ISocket::lastError(), 39);
    Endpoint senderAddress;
    ASSERT_TRUE(sender.getLocalAddr(senderAddress, true));

    char buffer[16] = {};
    Endpoint from;
    ASSERT_EQ(receiver.select(5, 0, ISocket::kReadable), ISocket::kReadable);
    // The fourth argument peeks: the datagram stays queued, so the next call returns the same
    // eight bytes and removes them.
    EXPECT_EQ(receiver.recvfrom(buffer, sizeof buffer, from, true), 8); // peeked, still there
    EXPECT_EQ(receiver.recvfrom(buffer, sizeof buffer, from, false), 8);
    EXPECT_EQ(std::string(buffer, 8), "datagram");
    EXPECT_EQ(from, Endpoint("127.0.0.1", senderAddress.port));
    // The queue is empty now, which also shows that the two refused sends above delivered nothing
    // here.
    EXPECT_EQ(receiver.select(0, 0, ISocket::kReadable), 0);
    sender.close(false);
    receiver.close(false);
}

TEST(Socket, OptionSettersReadBack) {
    ISocket s;
    ASSERT_TRUE(s.create(ASocket::kStream, ASocket::kIPv4));
    // The descriptor is kept to ask the system directly for each option, so the setters aren't
    // checked by their return value alone.
    const int fd = s.descriptor();
    EXPECT_TRUE(s.setTcpNoDelay(true));
    EXPECT_EQ(sockettest::intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_TRUE(s.setKeepAlive(true));
    EXPECT_EQ(sockettest::intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_TRUE(s.setReuseAddr(true));
    EXPECT_EQ(sockettest::intOption(fd, SOL_SOCKET, SO_REUSEADDR), 1);
    EXPECT_TRUE(s.setBroadcast(true));
    EXPECT_EQ(sockettest::intOption(fd, SOL_SOCKET, SO_BROADCAST), 1);
    // Linux has no SO_NOSIGPIPE option to read back, so only the result is checked.
    EXPECT_TRUE(s.setNoSIGPIPE(true));
    EXPECT_TRUE(s.setLinger(true, 7));
    linger l{};
    socklen_t length = sizeof l;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &length), 0);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 7);
    EXPECT_TRUE(s.setRecvTimeout(3, 500000));
    timeval t{};
    // getsockopt writes the returned size into length, so it has to be set again for the next
    // structure.
    length = sizeof t;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, &length), 0);
    EXPECT_EQ(t.tv_sec, 3);
    EXPECT_EQ(t.tv_usec, 500000); // a whole number of kernel ticks
    EXPECT_TRUE(s.setBlocking(false));
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(s.setBlocking(true));
    EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    s.close(false);

    CapturedLog log;
    // After the close the setters have no socket to work on: they return false and log which
    // option failed.
    EXPECT_FALSE(s.setTcpNoDelay(true));
    EXPECT_TRUE(
        log.contains("Net: From (ISocket::setTcpNoDelay): setsockopt returned SOCKET_ERROR for TCP_NODELAY"));
    EXPECT_FALSE(s.setBlocking(false));
    EXPECT_TRUE(
        log.contains("Net: From (ISocket::setBlocking): ioctl failed trying to set socket to non blocking."));
}

// Descriptors of 1024 or more fit no select set: handles holding one are invalid, and accept closes one at
// once. In forked children, which may raise their descriptor limit.
TEST(Socket, DescriptorsOf1024AndMore) {
    // Each step returns its own number, so a status other than 0 tells which one failed.
    const int status = runInChild([] {
        // The limit has to exceed 1024 for the high descriptors below to exist. It changes in the
        // child only.
        rlimit limit{2048, 2048};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 1;
        LoopbackListener listener;
        ISocket low;
        if (!low.create(ASocket::kStream, ASocket::kIPv4))
            return 2;
        // dup2 puts the same open socket at both sides of the boundary: 1023 is the last number
        // that fits a select set, 1024 the first that doesn't.
        if (dup2(low.descriptor(), 1023) != 1023 || dup2(low.descriptor(), 1024) != 1024)
            return 3;
        if (!ISocket(1023).valid() || ISocket(1024).valid())
            return 4;
        ISocket high(1024);
        char byte = 0;
        // Descriptor 1024 is open and refers to a real socket, so these refusals come from its
        // number alone.
        if (high.recv(&byte, 1, false) != -1 || high.send("x", 1, true) != -1 || high.select(0, 0, 7) != 8 ||
            high.connect(listener.endpoint(), false))
            return 5;
        // Every descriptor below 1024 taken: the accepted one is 1024 or more and is closed at once.
        for (int fd = 0; fd < 1024; ++fd)
            if (fcntl(fd, F_GETFD) == -1 && dup2(low.descriptor(), fd) != fd)
                return 6;
        // The listener was opened before the low numbers were filled, so its descriptor is still
        // one that a handle accepts.
        ISocket listening(listener.fd());
        ISocket client(1023);
        // Made with the plain system call, because ISocket would refuse so high a descriptor. With
        // 0 to 1024 all in use, the lowest free number is 1025.
        const int c = socket(AF_INET, SOCK_STREAM, 0); // the system gives 1025 or more
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(listener.port());
        if (c < 1024 || connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return 7;
        ISocket accepted;
        Endpoint remote;
        if (listening.accept(accepted, remote) || accepted.descriptor() != -1)
            return 8;
        // The accepted descriptor was released: the next one the system gives is that number again.
        const int next = dup(0);
        if (next < 1024 || next > c + 1)
            return 9;
        // A socket created where only high descriptors remain is released too.
        ISocket created;
        if (created.create(ASocket::kStream, ASocket::kIPv4) || created.descriptor() != -1)
            return 10;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

} // namespace sockettest
