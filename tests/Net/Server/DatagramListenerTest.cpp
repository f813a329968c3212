// Datagram listeners: each datagram handed on once, the default method that dispatches a message on
// "peeringListenert" only to an interface that allows datagrams (the reply going back to the sender), and a
// broadcast from a second network namespace (a veth pair between two namespaces the test makes) written with
// Python's struct, reaching the listener and answered.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Net/Server/Interface.h"
#include "Net/Server/Listener.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/DataGram.h"
#include "Net/Transport/Message.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace datagramlistenertest {

using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()>& condition, int seconds = 10) {
    for (const auto until = Clock::now() + std::chrono::seconds(seconds); Clock::now() < until;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

std::atomic<int> g_datagramsSeen{0};

// Reads the waiting datagram and counts it.
void countDatagram(CountedPointer<Connection> connection) {
    char buffer[600];
    if (connection->recvData(buffer, sizeof buffer) > 0)
        ++g_datagramsSeen;
}

// "peeringListenert", counting what it is given.
std::atomic<int> g_peeringSubmitted{0};
class CountingPeeringPolicy : public ThreadFree {
public:
    CountingPeeringPolicy()
        : ThreadFree(ConnectionManager::sm_datagramPolicyName, QX::Thread::kPriorityNormal) {}
    void submit(Work* work) override {
        ++g_peeringSubmitted;
        ThreadFree::submit(work);
    }
};

// Answers "echo" with the text it was sent, from the peers it allows.
class EchoInterface : public Interface {
public:
    EchoInterface(const char* name, bool datagrams) : Interface(name), m_datagrams(datagrams) {}
    bool dispatch(Request& r) override {
        if (std::string(r.command()) != "echo" && std::string(r.command()) != "hello")
            return false;
        std::string text;
        if (std::string(r.command()) == "hello") {
            int number = 0;
            r >> number >> text;
            text += " back";
        } else {
            r >> text;
        }
        if (r.replyExpected()) {
            r.reset();
            r << text;
        }
        return true;
    }
    bool allowPeer(const Endpoint&, bool datagram) const override { return !datagram || m_datagrams; }

private:
    bool m_datagrams;
};

TEST(DatagramListener, HandsEachDatagramOnce) {
    g_datagramsSeen = 0;
    {
        ConnectionManager manager;
        Endpoint e("127.0.0.1", 0);
        ISocket s = ListenerBase::createListenerSocket(e, ASocket::kDatagram);
        ASSERT_TRUE(s.valid());
        manager.addListener(e, s, "udp", false, false, &countDatagram);
        EXPECT_EQ(manager.getListenerPort("udp"), e.port);
        CountedPointer<DataGram> sender(new DataGram(e));
        for (int i = 0; i < 5; ++i)
            sender->sendData("datagram", 8);
        ASSERT_TRUE(waitUntil([] { return g_datagramsSeen.load() >= 5; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(g_datagramsSeen.load(), 5);
    } // the manager wakes its listener with one byte of its own and joins it
    EXPECT_LE(g_datagramsSeen.load(), 5) << "the wake-up byte is not handed on";
}

class DatagramDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_peeringSubmitted = 0;
        CountedPointer<ThreadPolicy> registered(new CountingPeeringPolicy); // it registers itself
        m_manager = std::make_unique<ConnectionManager>();
        ConnectionManager::addInterface(new EchoInterface("Open", true));
        ConnectionManager::addInterface(new EchoInterface("Closed", false));
    }
    void TearDown() override {
        m_manager.reset();
        ThreadManager::ClearPolicy(ConnectionManager::sm_datagramPolicyName);
    }
    std::unique_ptr<ConnectionManager> m_manager;
};

TEST_F(DatagramDispatchTest, OnlyInterfacesThatAllowDatagramsAreServed) {
    Endpoint e("127.0.0.1", 0);
    ISocket s = ListenerBase::createListenerSocket(e, ASocket::kDatagram);
    m_manager->addListener(e, s, "udp", false, false, nullptr);
    CapturedLog log;

    CountedPointer<DataGram> client(new DataGram(e));
    Message open("Open", "echo", client.get());
    open.timeout(10);
    open << std::string("over udp");
    open.invoke(true, true);
    std::string back;
    open >> back;
    EXPECT_EQ(back, "over udp");
    EXPECT_EQ(g_peeringSubmitted.load(), 1);

    // Refused by its interface, unknown, or not a message at all: nothing is dispatched.
    Message closed("Closed", "echo", client.get());
    closed << std::string("x");
    closed.send();
    Message unknown("Nobody", "echo", client.get());
    unknown << std::string("x");
    unknown.send();
    client->sendData("not a message", 13);
    ASSERT_TRUE(waitUntil([&] { return !log.linesWith("Refusing Closed::echo from 127.0.0.1").empty(); }));
    Message again("Open", "echo", client.get());
    again.timeout(10);
    again << std::string("still");
    again.invoke(true, true);
    again >> back;
    EXPECT_EQ(back, "still");
    EXPECT_EQ(g_peeringSubmitted.load(), 2);
}

TEST_F(DatagramDispatchTest, BroadcastFromAnotherNamespaceIsDispatched) {
    if (testsupport::ownNetworkMode().empty()) {
        if (!testsupport::canRunInOwnNetwork())
            GTEST_SKIP() << "this environment cannot make a network namespace";
        TearDown();
        std::string output;
        EXPECT_TRUE(testsupport::runTestInOwnNetwork(testsupport::currentTestName(), "1", true, 600, output))
            << output;
        SetUp();
        return;
    }
    // This namespace at 10.61.0.1/24 and a second one at 10.61.0.2/24 on one network, with a default route
    // over it there for the limited broadcast address.
    testsupport::NetLan lan("10.61.0");
    ASSERT_TRUE(lan.addSelf(1, "va")) << lan.why();
    const testsupport::NetNamespace* other = lan.add("other", 2);
    ASSERT_NE(other, nullptr) << lan.why();
    ConnectionManager::addInterface(new EchoInterface("Peer", true));
    // The peering listener on every address of this namespace, on a port the system chooses.
    unsigned short port = 0;
    const ISocket s = m_manager->addUdpListener(port, "peering", nullptr);
    ASSERT_TRUE(s.valid());
    ASSERT_NE(port, 0);
    EXPECT_EQ(m_manager->getListenerPort("peering"), port);

    const std::string out = testsupport::runProgram(
        other->command({"/usr/bin/python3", testsupport::dataPath("Net/datagram_peer.py"), "broadcast",
                        std::to_string(port), "little", "1"}));
    EXPECT_NE(out.find("REPLY hi back"), std::string::npos) << out;
    EXPECT_EQ(g_peeringSubmitted.load(), 1);
}

} // namespace datagramlistenertest
