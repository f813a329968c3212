// Datagrams and messages over UDP on 127.0.0.1: the broadcast rule of a datagram's address (SO_BROADCAST read
// back with getsockopt), the sockets a server and a client datagram leave behind, messages out and back,
// datagrams written with Python's struct, refused datagrams, and broadcast() in a network namespace of the
// test's own (only a loopback interface, with a default route over it).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/DataGram.h"
#include "Net/Transport/Message.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Values/IException.h"

namespace datagramtest {

// A UDP socket bound to 127.0.0.1 (or every address) on a port the system chooses.
struct BoundUdp {
    // Binding to port 0 lets the system choose a free port, and getsockname then reads back which
    // one it was.
    explicit BoundUdp(bool loopbackOnly = true) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~BoundUdp() {
        if (fd >= 0)
            close(fd);
    }
    // A copy would close the same descriptor a second time, by when the number might belong to
    // another socket.
    BoundUdp(const BoundUdp&) = delete;
    BoundUdp& operator=(const BoundUdp&) = delete;
    // Returns void because ASSERT_EQ leaves the function with a plain return.
    void sendTo(unsigned short to, const std::string& bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next datagram, or "<none>" after ten seconds.
    std::string receive() const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return "<none>";
        // A datagram longer than 2048 bytes would be cut to fit; an empty one comes back as an
        // empty string.
        char buffer[2048];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        return n < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(n));
    }
    int fd = -1;
    unsigned short port = 0;
};

// Asks the kernel for the option, so the tests see the state of the socket itself and not what the
// object remembers.
bool broadcastOn(const DataGram& d) {
    return sockettest::intOption(d.sock().descriptor(), SOL_SOCKET, SO_BROADCAST) != 0;
}

void setBroadcast(const DataGram& d, bool on) {
    const int value = on ? 1 : 0;
    ASSERT_EQ(setsockopt(d.sock().descriptor(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value), 0);
}

TEST(DataGram, BroadcastRuleOfTheAddress) {
    // "empty" is Endpoint::empty; the expected state: 1 on, 0 off, -1 unchanged.
    struct Row {
        const char* name;
        Endpoint old;
        Endpoint next;
        int expected;
    };
    // An empty host switches broadcasting on, unless the old address already had an empty host and
    // a port. Going from such an address to a real host switches it off. The other changes leave
    // the option as it was, including the step from Endpoint::empty to a host.
    const Row rows[] = {
        {"empty to empty host", Endpoint::empty, Endpoint("", 5000), 1},
        {"empty to a host", Endpoint::empty, Endpoint("127.0.0.1", 5000), -1},
        {"a host to an empty host", Endpoint("127.0.0.1", 5000), Endpoint("", 5000), 1},
        {"empty host with a port to a host", Endpoint("", 5000), Endpoint("127.0.0.1", 5000), 0},
        {"a host to a host", Endpoint("127.0.0.1", 5000), Endpoint("127.0.0.2", 6000), -1},
        {"empty host with a port to an empty host", Endpoint("", 5000), Endpoint("", 6000), -1},
    };
    for (const Row& row : rows) {
        // An unchanged option can only be told from one that was set by trying both starting
        // states.
        for (const bool before : {false, true}) {
            DataGram d(Endpoint::empty);
            ASSERT_TRUE(d.valid());
            d.address(row.old);
            // Set after the old address, because assigning that address may switch the option
            // itself.
            setBroadcast(d, before);
            d.address(row.next);
            // A row with 0 expects off in both runs, while a row with -1 expects whatever the run
            // started with.
            const bool expected = row.expected < 0 ? before : row.expected == 1;
            EXPECT_EQ(broadcastOn(d), expected) << row.name << ", before " << before;
            EXPECT_EQ(d.address(), row.next) << row.name;
        }
    }
    // The constructor follows the same rule from an empty address.
    EXPECT_TRUE(broadcastOn(DataGram(Endpoint("", 5000))));
    // A new socket starts with the option off, and a host address leaves it that way.
    EXPECT_FALSE(broadcastOn(DataGram(Endpoint("127.0.0.1", 5000))));
}

TEST(DataGram, ServerDatagramLeavesItsSocketClientClosesIt) {
    BoundUdp listening;
    int clientFd = -1;
    {
        // Wraps a descriptor that BoundUdp owns. If the datagram closed it, BoundUdp would close
        // the number a second time.
        CountedPointer<DataGram> server(new DataGram(ISocket(listening.fd), true));
        CountedPointer<DataGram> client(new DataGram(Endpoint("127.0.0.1", listening.port)));
        // Noted as a number, because the client object no longer exists when the descriptor is
        // checked.
        clientFd = client->sock().descriptor();
        EXPECT_TRUE(server->server());
        EXPECT_TRUE(client->testConnection());
        client->disconnect(); // nothing for a datagram
        EXPECT_TRUE(client->valid());
    }
    EXPECT_NE(fcntl(listening.fd, F_GETFD), -1) << "the listener's socket is open";
    EXPECT_EQ(fcntl(clientFd, F_GETFD), -1) << "the client's socket is closed";
}

TEST(Message, OutAndBackOverLoopback) {
    BoundUdp listening;
    CountedPointer<DataGram> client(new DataGram(Endpoint("127.0.0.1", listening.port)));
    Message out("Peer", "hello", client.get());
    out << 7 << std::string("hi");
    // The server datagram does not exist yet; the message waits in the receive queue of the
    // listening socket until it is read.
    out.send();

    CountedPointer<DataGram> server(new DataGram(ISocket(listening.fd), true));
    // Building a Message from a datagram reads the next one from its socket, and taken() tells
    // whether it was accepted.
    Message in(*server);
    ASSERT_TRUE(in.taken());
    EXPECT_EQ(std::string(in.interfaceName()), "Peer");
    EXPECT_EQ(std::string(in.command()), "hello");
    int number = 0;
    std::string text;
    in >> number >> text;
    EXPECT_EQ(number, 7);
    EXPECT_EQ(text, "hi");
    // The sender is the address the datagram came from; the reply goes there.
    sockaddr_in own{};
    socklen_t length = sizeof own;
    // Asked after the send, by which time the system has given the client's socket a port.
    ASSERT_EQ(getsockname(client->sock().descriptor(), reinterpret_cast<sockaddr*>(&own), &length), 0);
    EXPECT_EQ(server->address(), Endpoint("127.0.0.1", ntohs(own.sin_port)));
    // Clears the received values, so that "back" is the first thing the client reads from the
    // reply.
    in.reset();
    in << std::string("back");
    in.respond();
    Message reply(*client);
    ASSERT_TRUE(reply.taken());
    std::string back;
    reply >> back;
    EXPECT_EQ(back, "back");
}

TEST(Message, DatagramsWrittenWithPythonStructAreRead) {
    const std::string script = testsupport::dataPath("Net/datagram_peer.py");
    // The same values must come out whichever byte order the sender packed them in.
    for (const char* order : {"little", "big"}) {
        BoundUdp listening;
        const std::string out = testsupport::runProgram(
            {"/usr/bin/python3", script, "127.0.0.1", std::to_string(listening.port), order, "0"});
        // Shows that the script ran to its end, so a failure further down points at the reading
        // side.
        EXPECT_NE(out.find("DONE"), std::string::npos) << out;
        CountedPointer<DataGram> server(new DataGram(ISocket(listening.fd), true));
        Message in(*server);
        ASSERT_TRUE(in.taken()) << order;
        EXPECT_EQ(std::string(in.interfaceName()), "Peer");
        EXPECT_EQ(std::string(in.command()), "hello");
        EXPECT_FALSE(in.replyExpected());
        int number = 0;
        std::string text;
        in >> number >> text;
        EXPECT_EQ(number, 7) << order;
        EXPECT_EQ(text, "hi") << order;
    }
}

// A plain header in little-endian order with the stated total length and no names.
std::string header(uint32_t stated, const char magic[2] = "QX") {
    // The names start after 16 bytes: magic in bytes 0 and 1, the total length in bytes 4 to 7.
    // The length is copied in the order of the host, so it is little-endian only on a
    // little-endian machine. It counts the header too: header(100) needs 84 more bytes to be true.
    std::string h(16, '\0');
    h[0] = magic[0];
    h[1] = magic[1];
    h[2] = 1;
    std::memcpy(&h[4], &stated, 4);
    return h;
}

TEST(Message, RefusedDatagramsLeaveAnEmptyMessage) {
    struct Row {
        const char* name;
        std::string bytes;
        const char* refusal;
    };
    std::string statedHundred = header(100) + std::string(44, 'x'); // 60 bytes in all
    // The limit is 512 bytes and the header alone takes 16, so 600 and 700 are too long and 12 is
    // too short. A length of 100 in a 60-byte datagram claims more than arrived.
    const Row rows[] = {
        {"15 bytes", std::string(15, 'Q'), "Message is not a valid message!!!"},
        {"encrypted magic", header(16, "QZ"), "Not valid header on incoming request."},
        {"stated 600", header(600) + std::string(84, 'x'), "Maximum message size exceeded!!!"},
        {"stated 12", header(12), "Message size specified is invalid!!!"},
        {"700 bytes", header(700) + std::string(684, 'x'), "Maximum message size exceeded!!!"},
        {"stated 100 in 60 bytes", statedHundred, "Message size specified is invalid!!!"},
    };
    BoundUdp listening;
    BoundUdp sender;
    // One server datagram serves all the rows, so bytes left over from an earlier read would show
    // up in a later one.
    CountedPointer<DataGram> server(new DataGram(ISocket(listening.fd), true));
    for (const Row& row : rows) {
        // A valid 100-byte message first, so that a refused one cannot borrow its bytes.
        std::string valid = header(100) + std::string(84, '\x0f');
        sender.sendTo(listening.port, valid);
        {
            // Takes the valid message off the queue; otherwise the read below would get it in
            // place of the row's datagram.
            Message before(*server);
            EXPECT_TRUE(before.taken()) << row.name;
        }
        // Started after the valid message, so the single expected line can come only from the
        // refused one.
        CapturedLog log;
        sender.sendTo(listening.port, row.bytes);
        Message in(*server);
        EXPECT_FALSE(in.taken()) << row.name;
        EXPECT_TRUE(in.interfaceName().empty()) << row.name;
        EXPECT_TRUE(in.command().empty()) << row.name;
        EXPECT_TRUE(in.buffer().m_buffer.empty()) << row.name;
        EXPECT_EQ(log.linesWith(row.refusal).size(), 1u) << row.name;
    }
    CapturedLog log;
    sender.sendTo(listening.port, header(600) + std::string(84, 'x'));
    Message big(*server);
    EXPECT_EQ(log.linesWith("Maximum Message Size (512 bytes) is too small for Message of 600 bytes").size(),
              1u);

    // Without a datagram: the one error that leaves.
    Message none("Peer", "hello", nullptr);
    // Unlike the refusals above, which leave an empty message and a log line, this failure reaches
    // the caller as an exception.
    try {
        none.getMessageHeader();
        FAIL() << "read without a datagram";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3072);
        EXPECT_EQ(std::string(e.message()), "Attempting to read message header from NULL connection.");
    }
}

TEST(Message, BroadcastSwitchesTheDatagramForGood) {
    ORR_TEST_IN_BARE_NETWORK("1");
    // Inside the namespace: the limited broadcast address goes out over the loopback interface.
    ASSERT_EQ(system("ip link set lo up && ip route add default dev lo"), 0);
    BoundUdp everyone(false);
    CountedPointer<DataGram> d(new DataGram(Endpoint("127.0.0.1", everyone.port)));
    EXPECT_FALSE(broadcastOn(*d));
    Message m("Peer", "hello", d.get());
    m << 7;
    // Replaces the datagram's address with an empty host and the same port, which by the address
    // rule also turns SO_BROADCAST on.
    m.broadcast();
    EXPECT_TRUE(d->address().host.empty());
    EXPECT_EQ(d->address().port, everyone.port);
    EXPECT_TRUE(broadcastOn(*d));
    const std::string got = everyone.receive();
    // At least a whole header must have arrived before its first two bytes are compared.
    ASSERT_GE(got.size(), 16u);
    EXPECT_EQ(got.substr(0, 2), "QX");
    // A later send goes to the broadcast address as well.
    d->sendData("x", 1);
    EXPECT_EQ(everyone.receive(), "x");
    EXPECT_TRUE(broadcastOn(*d));
}

} // namespace datagramtest
