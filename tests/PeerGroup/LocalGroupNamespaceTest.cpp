// Local peer groups on a network of namespaces (TestSupport/World/NetNamespace.h: NetLan): each node
// (LocalGroupNode) runs in a namespace of its own at 10.0.0.10, .70 and .100/24. The nodes find each other by
// their announces only.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "PeerGroup/NodeHost.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPool.h"

namespace localgroupnamespacetest {

using peergrouptest::nodeProgram;
using peergrouptest::untilTrue;

const char* const kKeyHex = "3131313131313131313131313131313131313131313131313131313131313131";

// Whether a "state" line is that of a member (backup or peer) of the group served by `server`.
bool memberOf(const std::string& state, const std::string& server) {
    return state.rfind("state 1 3 " + server, 0) == 0 || state.rfind("state 2 3 " + server, 0) == 0;
}

// A host of the network at 10.0.0.<octet>, and the group node (LocalGroupNode) running there.
class Host : public peergrouptest::NodeHost {
public:
    Host(testsupport::NetLan& lan, int octet) : NodeHost(lan, octet, "10.0.0") {}

    void start(const std::string& group, uint32_t startTime, int mask) {
        NodeHost::start({nodeProgram("LocalGroupNode"), kKeyHex, group, address(), std::to_string(startTime),
                         std::to_string(mask), "ns.district7.example"});
    }
    // The node's "state" line: role, status, server host and member hosts.
    std::string state() { return ask("state"); }
};

TEST(LocalGroupNamespaceTest, NodesGroupByAnnounceWithinTheirSubnetAndTheOlderWaits) {
    ORR_TEST_IN_OWN_NETWORK("bridge");
    testsupport::NetLan lan("10.0.0");
    Host h10(lan, 10), h70(lan, 70), h100(lan, 100);
    for (Host* h : {&h10, &h70, &h100})
        ASSERT_TRUE(h->ok()) << lan.why();
    const std::string group = "district7/10.0.0.64";

    // Mask 26: .70 (started at 100) and .100 (started at 200) form a group, .70 serving; .10 hears neither
    // and is heard by neither, so it stays waiting alone.
    h70.start(group, 100, 26);
    h100.start(group, 200, 26);
    h10.start(group, 50, 26);
    EXPECT_TRUE(untilTrue([&] { return memberOf(h100.state(), "10.0.0.70"); })) << h100.state();
    EXPECT_TRUE(untilTrue([&] { return h70.state() == "state 0 3 10.0.0.70 10.0.0.100"; })) << h70.state();
    EXPECT_EQ(h10.state(), "state 3 1 -");
    for (Host* h : {&h10, &h70, &h100})
        h->stop();

    // Mask 0: nothing is filtered by address; the three form one group.
    h70.start(group, 100, 0);
    h100.start(group, 200, 0);
    EXPECT_TRUE(untilTrue([&] { return h70.state() == "state 0 3 10.0.0.70 10.0.0.100"; })) << h70.state();
    h10.start(group, 50, 0);
    EXPECT_TRUE(untilTrue([&] {
        const std::string s = h70.state();
        return s.rfind("state 0 3 10.0.0.70", 0) == 0 && s.find("10.0.0.10") != std::string::npos &&
               s.find("10.0.0.100") != std::string::npos;
    })) << h70.state();
    EXPECT_TRUE(untilTrue([&] { return memberOf(h10.state(), "10.0.0.70"); })) << h10.state();
    for (Host* h : {&h10, &h70, &h100})
        h->stop();
}

// A Python neighbour (socket, struct, hmac) in a second namespace captures our group datagrams and sends
// forged announces: none changes the group's state; a fence announce after them shows they were all served.
TEST(LocalGroupNamespaceTest, ForgedAnnouncesChangeNothingAndOurDatagramsAreTaggedAndSmall) {
    ORR_TEST_IN_OWN_NETWORK("1");
    // This namespace at 10.61.0.1 and the neighbour's at 10.61.0.2, on one network.
    testsupport::NetLan lan("10.61.0");
    ASSERT_TRUE(lan.addSelf(1, "va")) << lan.why();
    const testsupport::NetNamespace* other = lan.add("neighbour", 2);
    ASSERT_NE(other, nullptr) << lan.why();

    ConnectionManager::installServerWorker(nullptr);
    auto manager = std::make_unique<ConnectionManager>();
    const QXString<char> savedHost = NetApp::sm_NShost;
    NetApp::sm_NShost = "ns.district7.example";
    NetApp::localHostIP() = "10.61.0.1";
    PeerGroup::keySetting().set(ByteString(32, 0x31));
    unsigned short port = 0;
    ASSERT_TRUE(manager->addUdpListener(port, LocalPeerDiscovery::cm_listenerName, nullptr).valid());
    manager->setLocation(IUserLocation(Endpoint("10.61.0.1", 7001)));
    NetApp::sm_ready = true;
    // One dispatch thread: datagrams are served in the order they arrived.
    CountedPointer<ThreadPolicy> ordered(
        new ThreadPool(1, QX::Thread::kPriorityNormal, ConnectionManager::sm_datagramPolicyName));
    peergrouptest::Neighbour neighbour(other->command({"/usr/bin/python3",
                                                       testsupport::dataPath("PeerGroup/group_peer.py"),
                                                       std::to_string(port), kKeyHex, "ns.district7.example",
                                                       "10.61.0.2", "LocalPeer::lab"}));
    const std::vector<std::string>& lines = neighbour.lines();
    const auto waitLine = [&](const std::string& marker) { return neighbour.waitFor(marker); };
    ASSERT_FALSE(waitLine("READY").empty());

    testsupport::LogCapture log;
    CountedPointer<LocalPeerGroup> group = LocalPeerGroup::findOrCreate("lab");
    group->startTime(100);
    group->AddRef();
    ASSERT_FALSE(waitLine("RECV announce").empty());
    // Our announce echoed, an older server of another name server, one naming another address, one untagged:
    // each would make this waiting node join if it were taken.
    for (const std::string forged : {"announce echo 0 50", "announce otherhost 0 50",
                                     "announce elsewhere 0 50", "announce untagged 0 50"}) {
        neighbour.send(forged);
        ASSERT_FALSE(waitLine("SENT").empty()) << forged;
    }
    // The fence: a younger waiting node, tagged; this node answers with its announce and waits to be joined.
    const size_t before = lines.size();
    neighbour.send("announce tagged 3 300");
    ASSERT_TRUE(untilTrue([&] { return !log.matching("and waiting for join.").empty(); }));
    EXPECT_TRUE(log.matching("and joining.").empty());
    EXPECT_TRUE(log.matching("splicing").empty());
    EXPECT_EQ(group->role(), PeerGroup::waiting);
    EXPECT_TRUE(group->announceTimerRunning());
    EXPECT_FALSE(waitLine("RECV announce").empty());
    EXPECT_GT(lines.size(), before);
    // Every datagram of ours: tagged, framed, at most 512 bytes.
    for (const std::string& line : lines) {
        if (line.rfind("RECV", 0) != 0)
            continue;
        EXPECT_NE(line.find("tag=ok"), std::string::npos) << line;
        EXPECT_NE(line.find("total=yes"), std::string::npos) << line;
        EXPECT_LE(std::stoi(line.substr(line.find("len=") + 4)), 512) << line;
        EXPECT_NE(line.find("host=10.61.0.1"), std::string::npos) << line;
    }
    group->Release();
    group = CountedPointer<LocalPeerGroup>();
    ThreadManager::ClearPolicy(ConnectionManager::sm_datagramPolicyName);
    NetApp::sm_ready = false;
    manager.reset();
    ConnectionManager::clearInterfaceRegistry();
    PeerGroup::keySetting().reset();
    NetApp::sm_NShost = savedHost;
}

} // namespace localgroupnamespacetest
