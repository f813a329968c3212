// TCP listeners: listening sockets (a given address and port 0 on 127.0.0.1; every local address in a network
// namespace of the test's own, seen by `ss -ltn`), a listener serving requests through the connection
// manager, the idle listener that wakes through its own loopback connection when shut down, and the
// listener table of the manager.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Net/Server/Interface.h"
#include "Net/Server/Listener.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "TestSupport/RunProgram.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace listenertest {

using Clock = std::chrono::steady_clock;

bool ssShowsListening(const std::string& address) {
    const std::string out = testsupport::runProgram({"ss", "-ltnH"});
    return out.find(address) != std::string::npos;
}

ITime pingOver(Connection* c) {
    Request r("Anything", "ping", c);
    r << IVariant(1);
    r.invoke(true, true);
    ITime when(0);
    r >> when;
    return when;
}

class EchoOnly : public Interface {
public:
    EchoOnly() : Interface("default") {}
    bool dispatch(Request&) override { return false; }
};

TEST(Listener, ListeningSocketOnLoopback) {
    Endpoint any("127.0.0.1", 0);
    ISocket s = ListenerBase::createListenerSocket(any, ASocket::kStream);
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(any.host, QXString<char>("127.0.0.1"));
    EXPECT_NE(any.port, 0);
    EXPECT_NE(sockettest::intOption(s.descriptor(), SOL_SOCKET, SO_REUSEADDR), 0) << "reuse on port 0 too";
    EXPECT_TRUE(ssShowsListening("127.0.0.1:" + std::to_string(any.port)));

    // A connection it accepted and closed first waits out its close on the port (TIME-WAIT); it inherited the
    // address reuse, so a listener on that port (a server started again on the port it was given) is made at
    // once, on a fixed port as on one the system chose.
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(any.port);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ISocket accepted;
    Endpoint peer;
    ASSERT_TRUE(s.accept(accepted, peer));
    accepted.close(true);
    s.close(true);
    close(client);
    const auto waiting = [&] {
        return testsupport::runProgram(
                   {"ss", "-tnH", "state", "time-wait", "sport", "=", ":" + std::to_string(any.port)})
                   .find(std::to_string(any.port)) != std::string::npos;
    };
    const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    while (!waiting() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(waiting()) << "the accepted connection is not waiting out its close";
    Endpoint fixed("127.0.0.1", any.port);
    ISocket again = ListenerBase::createListenerSocket(fixed, ASocket::kStream);
    ASSERT_TRUE(again.valid());
    EXPECT_EQ(fixed.port, any.port);
    EXPECT_NE(sockettest::intOption(again.descriptor(), SOL_SOCKET, SO_REUSEADDR), 0);
    // A port a listener holds is refused.
    Endpoint busy("127.0.0.1", any.port);
    EXPECT_FALSE(ListenerBase::createListenerSocket(busy, ASocket::kStream).valid());
    again.close(true);
}

TEST(Listener, EveryLocalAddressInANamespace) {
    ORR_TEST_IN_BARE_NETWORK("1");
    ASSERT_EQ(system("ip link set lo up"), 0);
    Endpoint every;
    ISocket s = ListenerBase::createListenerSocket(every, ASocket::kStream);
    ASSERT_TRUE(s.valid());
    EXPECT_TRUE(every.host.empty());
    EXPECT_NE(every.port, 0);
    EXPECT_TRUE(ssShowsListening("0.0.0.0:" + std::to_string(every.port)));
    // Through the manager: the listener's host becomes the chosen local address.
    s.close(true);
    NetApp::resetSettings();
    ConnectionManager manager;
    const unsigned short port = manager.addListener(0, "", false, nullptr, true);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(ssShowsListening("0.0.0.0:" + std::to_string(port)));
    Endpoint listener;
    EXPECT_TRUE(manager.getListenerEndpoint(listener, ""));
    EXPECT_EQ(listener, Endpoint(NetApp::internetIP(), port));
}

TEST(Listener, IdleListenerShutDownWakesAndJoins) {
    Endpoint e("127.0.0.1", 0);
    ISocket s = ListenerBase::createListenerSocket(e, ASocket::kStream);
    Listener* listener = new Listener(s, true);
    ASSERT_TRUE(listener->started());
    EXPECT_EQ(listener->endpoint(), e);
    const auto start = Clock::now();
    listener->shutdown();
    listener->join(nullptr);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
    EXPECT_FALSE(ssShowsListening("127.0.0.1:" + std::to_string(e.port))) << "the listening socket is closed";
}

TEST(Listener, ServesThroughTheManagerAndStopsWithIt) {
    unsigned short port = 0;
    {
        ConnectionManager manager;
        ConnectionManager::installServerWorker(nullptr);
        ConnectionManager::addInterface(new EchoOnly);
        Endpoint e("127.0.0.1", 0);
        ISocket s = ListenerBase::createListenerSocket(e, ASocket::kStream);
        manager.addListener(e, s, "main", false, true, nullptr);
        port = e.port;
        EXPECT_EQ(manager.getListenerPort("main"), port);
        EXPECT_EQ(manager.getListenerPort("other"), 0);
        Endpoint none("", 7);
        EXPECT_FALSE(manager.getListenerEndpoint(none, "other"));
        EXPECT_EQ(none.port, 7);
        EXPECT_FALSE(none.host.empty()) << "an empty host becomes the local address";

        CountedPointer<Connection> c(new Connection(e, 8));
        ITime before;
        EXPECT_GE(pingOver(c.get()).seconds(), before.seconds());
        EXPECT_GE(pingOver(c.get()).seconds(), before.seconds());
        CountedPointer<Connection> second(new Connection(e, 8));
        EXPECT_GE(pingOver(second.get()).seconds(), before.seconds());

        try {
            Endpoint udp("127.0.0.1", 0);
            manager.addListener(udp, ListenerBase::createListenerSocket(udp, ASocket::kDatagram), "udp", true,
                                false, nullptr);
            FAIL() << "a pool of datagram sockets";
        } catch (const IException& ex) {
            EXPECT_EQ(ex.code(), 3073);
            EXPECT_EQ(std::string(ex.message()), "Cannot use a pool for udp listeners.");
        }
    }
    EXPECT_FALSE(ssShowsListening("127.0.0.1:" + std::to_string(port)));
}

} // namespace listenertest
