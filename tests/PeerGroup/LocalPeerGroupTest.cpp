// The local peer group inside one process: the registry and its users, the member id, named handlers, the
// receiving side of "announce" (filters, the age tie-break and what each role does) and of "keepAlive", and a
// rename while running. Keep-alive ticks need the peering listener, so they run in a network namespace of
// their own whose loopback carries the broadcasts back.
#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Threads/ThreadManager.h"

namespace localpeergrouptest {

const char* const kNameServer = "ns.district7.example";

std::atomic<int64_t> g_now{1000000};
int64_t testClock() {
    return g_now.load();
}

std::atomic<int> g_handled{0};
bool countingHandler(Request&) {
    ++g_handled;
    return true;
}
bool otherHandler(Request&) {
    g_handled += 100;
    return true;
}

IUserLocation at(const std::string& host, unsigned short port) {
    return IUserLocation(Endpoint(host.c_str(), port));
}

// The request as the group's dispatch receives it (after the tag), from `sender` (empty: a local request).
Request received(Request& sent, const Endpoint& sender = Endpoint::empty) {
    sent.makeHeaderFinal(false);
    Request r(sent.interfaceName(), sent.command());
    r.construct(sent.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
    r.address(sender);
    return r;
}

class LocalPeerGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedHost = NetApp::sm_NShost;
        m_savedAddress = NetApp::localHostIP();
        NetApp::sm_NShost = kNameServer;
        ConnectionManager::installServerWorker(nullptr);
        m_manager = std::make_unique<ConnectionManager>();
        PeerGroup::keySetting().set(ByteString(32, 0x5a));
        PeerGroup::forgetSeenTags();
        PeerGroup::sm_timeoutPercent = 10;
        LocalPeerGroup::setClock(&testClock);
        LocalPeerGroup::sm_networkBitsToAcceptUDP = 26;
        g_handled = 0;
    }
    void TearDown() override {
        LocalPeerGroup::setClock(nullptr);
        LocalPeerGroup::sm_networkBitsToAcceptUDP = 26;
        LocalPeerGroup::sm_keepAlivePeriod = 60;
        ThreadManager::ClearPolicy(PeerGroup::sm_policyName);
        m_manager.reset();
        ConnectionManager::clearInterfaceRegistry();
        PeerGroup::keySetting().reset();
        PeerGroup::sm_timeoutPercent = 100;
        NetApp::sm_NShost = m_savedHost;
        NetApp::localHostIP() = m_savedAddress;
    }
    // A group of this test at `host`, available and waiting (as after its first user), started at `start`.
    CountedPointer<LocalPeerGroup> group(const std::string& name, const std::string& host, uint32_t start,
                                         unsigned short port = 40000) {
        CountedPointer<LocalPeerGroup> g = LocalPeerGroup::findOrCreate(name.c_str());
        g->setIdentity(PeerGroup::idFor(Endpoint(host.c_str(), port)), at(host, port));
        g->startTime(start);
        g->makeAvailable();
        return g;
    }

    std::unique_ptr<ConnectionManager> m_manager;
    QXString<char> m_savedHost;
    QXString<char> m_savedAddress;
};

TEST_F(LocalPeerGroupTest, RegistryKeepsOneGroupPerNameWhileReferenced) {
    CountedPointer<LocalPeerGroup> a = LocalPeerGroup::findOrCreate("lab");
    CountedPointer<LocalPeerGroup> b = LocalPeerGroup::findOrCreate("lab");
    CountedPointer<LocalPeerGroup> other = LocalPeerGroup::findOrCreate("art");
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), other.get());
    EXPECT_EQ(a->interfaceName(), "LocalPeer::lab");
    EXPECT_FALSE(LocalPeerGroup::findOrCreate(""));
    // Made but not taking part: no interface until the first user.
    EXPECT_FALSE(ConnectionManager::findInterface("LocalPeer::lab"));
    EXPECT_EQ(a->status(), PeerGroup::uninitialized);
    EXPECT_EQ(a->role(), PeerGroup::waiting);
    // Once every reference is gone, the name gives a fresh group. Every group of the installation has the
    // installation's one age (so that all of them elect the same leader), whenever it is made.
    g_now = 5000;
    a = CountedPointer<LocalPeerGroup>();
    b = CountedPointer<LocalPeerGroup>();
    CountedPointer<LocalPeerGroup> again = LocalPeerGroup::findOrCreate("lab");
    EXPECT_EQ(again->startTime(), LocalPeerGroup::processStartTime());
    EXPECT_EQ(again->startTime(), other->startTime());
    EXPECT_NE(again->startTime(), 5000u);
}

TEST_F(LocalPeerGroupTest, UsersMakeTheGroupTakePartAndWithdraw) {
    CountedPointer<LocalPeerGroup> g = LocalPeerGroup::findOrCreate("lab");
    g->AddRef();
    g->AddRef();
    EXPECT_EQ(ConnectionManager::findInterface("LocalPeer::lab").get(), g.get());
    EXPECT_EQ(g->status(), PeerGroup::available);
    EXPECT_TRUE(LocalPeerDiscovery::instance());
    EXPECT_EQ(g->Release(), 1);
    EXPECT_TRUE(ConnectionManager::findInterface("LocalPeer::lab"));
    EXPECT_EQ(g->status(), PeerGroup::available);
    EXPECT_EQ(g->Release(), 0);
    EXPECT_FALSE(ConnectionManager::findInterface("LocalPeer::lab"));
    EXPECT_EQ(g->status(), PeerGroup::unavailable);
    EXPECT_FALSE(LocalPeerDiscovery::instance());
    // A release too many changes nothing; a later user brings the group back.
    EXPECT_EQ(g->Release(), 0);
    EXPECT_EQ(g->users(), 0);
    g->AddRef();
    EXPECT_TRUE(ConnectionManager::findInterface("LocalPeer::lab"));
    EXPECT_EQ(g->status(), PeerGroup::available);
    EXPECT_EQ(g->Release(), 0);
}

TEST_F(LocalPeerGroupTest, IdIsTheLowHalfOfTheAddressAndThePort) {
    NetApp::localHostIP() = "10.1.10.7";
    NetApp::sm_ready = true;
    m_manager->setLocation(at("10.1.10.7", 6000));
    CountedPointer<LocalPeerGroup> g = LocalPeerGroup::findOrCreate("ids");
    g->AddRef();
    NetApp::sm_ready = false;
    EXPECT_EQ(g->id(), 0x0A071770u);
    g->Release();
}

TEST_F(LocalPeerGroupTest, HandlersTakePrecedenceOverMembershipCommandsButNotOverKeepAlive) {
    CountedPointer<LocalPeerGroup> g = group("handlers", "127.0.0.10", 100);
    g->RegisterHandler("sync", &countingHandler);
    g->RegisterHandler("keepAlive", &otherHandler);
    g->RegisterHandler("LoginUpdateNotify", &countingHandler);
    g->RegisterHandler("LoginUpdateNotify", &otherHandler); // replaces
    g->UnRegisterHandler("nothing");                        // none: nothing happens

    Request sync(g->interfaceName(), "sync");
    sync << 5u;
    Request syncIn = received(sync);
    EXPECT_TRUE(g->dispatch(syncIn));
    EXPECT_EQ(g_handled, 1);
    Request keepAlive(g->interfaceName(), "keepAlive");
    keepAlive << 77u << at("127.0.0.11", 1);
    Request keepAliveIn = received(keepAlive);
    EXPECT_TRUE(g->dispatch(keepAliveIn));
    EXPECT_EQ(g_handled, 1);
    Request notify(g->interfaceName(), "LoginUpdateNotify");
    Request notifyIn = received(notify);
    EXPECT_TRUE(g->dispatch(notifyIn));
    EXPECT_EQ(g_handled, 101);
    g->UnRegisterHandler("LoginUpdateNotify");
    Request unhandled(g->interfaceName(), "LoginUpdateNotify");
    Request unhandledIn = received(unhandled);
    EXPECT_FALSE(g->dispatch(unhandledIn));
    EXPECT_EQ(g_handled, 101);
}

TEST_F(LocalPeerGroupTest, AnnouncesAreFilteredBySelfSubnetNameServerAndStatus) {
    struct Case {
        const char* own;
        const char* sender;
        int bits;
        const char* host;
        bool heard;
    } cases[] = {
        {"10.0.0.10", "10.0.0.70", 26, kNameServer, false},   // another /26
        {"10.0.0.100", "10.0.0.70", 26, kNameServer, true},   // the same /26
        {"10.0.0.10", "10.0.0.70", 0, kNameServer, true},     // mask 0: no address filter
        {"10.0.0.100", "10.0.0.70", 26, "ns.other", false},   // another name server
        {"10.0.0.100", "10.0.0.100", 26, kNameServer, false}, // its own announce echoed
    };
    for (const Case& c : cases) {
        LocalPeerGroup::sm_networkBitsToAcceptUDP = c.bits;
        CountedPointer<LocalPeerGroup> g = group("filter", c.own, 100);
        testsupport::LogCapture log;
        // A younger waiting sender: heard, it makes this node announce and wait.
        g->announce_i(at(c.sender, 40000), PeerGroup::waiting, 7, 200, c.host);
        EXPECT_EQ(g->announceTimerRunning(), c.heard) << c.own << " " << c.sender << " " << c.bits;
        EXPECT_EQ(log.matching("and waiting for join.").size(), c.heard ? 1u : 0u);
    }
    // A group that is not available hears nothing.
    CountedPointer<LocalPeerGroup> g = LocalPeerGroup::findOrCreate("off");
    g->setIdentity(1, at("10.0.0.100", 40000));
    g->announce_i(at("10.0.0.70", 40000), PeerGroup::waiting, 7, 200, kNameServer);
    EXPECT_FALSE(g->announceTimerRunning());
}

TEST_F(LocalPeerGroupTest, TwoWaitingNodesPairByAgeAndEqualAgesByIdTable) {
    // own start, own id, sender start, sender id: whether this node waits (else it joins the sender).
    struct Case {
        uint32_t ownStart;
        unsigned ownId;
        uint32_t senderStart;
        unsigned senderId;
        bool waits;
    } cases[] = {
        {100, 10, 200, 20, true},  // the older waits
        {200, 20, 100, 10, false}, // the younger joins
        {150, 10, 150, 20, true},  // equal: the smaller id waits
        {150, 20, 150, 10, false}, // equal: the greater id joins
    };
    for (const Case& c : cases) {
        CountedPointer<LocalPeerGroup> g = group("ages", "127.0.0.10", c.ownStart);
        g->setIdentity(c.ownId, at("127.0.0.10", 40000));
        testsupport::LogCapture log;
        // The sender listens nowhere: a join fails quickly and leaves this node waiting.
        g->announce_i(at("127.0.0.20", 1), PeerGroup::waiting, c.senderId, c.senderStart, kNameServer);
        EXPECT_EQ(g->announceTimerRunning(), c.waits) << c.ownStart << "/" << c.ownId;
        EXPECT_EQ(log.matching("and waiting for join.").size(), c.waits ? 1u : 0u);
        EXPECT_EQ(log.matching("and joining.").size(), c.waits ? 0u : 1u);
    }
}

TEST_F(LocalPeerGroupTest, AWaitingNodeCountsTheAnnouncesItIgnoresWhileItsTimerRuns) {
    CountedPointer<LocalPeerGroup> g = group("ignored", "127.0.0.10", 100);
    testsupport::LogCapture log;
    for (unsigned i = 0; i < 4; ++i)
        g->announce_i(at("127.0.0.20", static_cast<unsigned short>(1 + i)), PeerGroup::waiting, 20 + i, 200,
                      kNameServer);
    EXPECT_EQ(g->ignoredAnnounces(), 3);
    g->announceCallback();
    EXPECT_EQ(log.matching("Announce Timer has expired.  We ignored 3 announces while waiting.").size(), 1u);
    EXPECT_EQ(g->ignoredAnnounces(), 0);
    EXPECT_FALSE(g->announceTimerRunning());
}

TEST_F(LocalPeerGroupTest, ServersAnnounceToYoungerNodesAndSpliceWithOlderServers) {
    CountedPointer<LocalPeerGroup> g = group("servers", "127.0.0.10", 150);
    g->role(PeerGroup::server);
    testsupport::LogCapture log;
    g->announce_i(at("127.0.0.20", 1), PeerGroup::server, 20, 200, kNameServer);
    g->announce_i(at("127.0.0.21", 1), PeerGroup::waiting, 21, 100, kNameServer);
    EXPECT_EQ(log.matching("and expecting a join.").size(), 2u);
    EXPECT_TRUE(log.matching("and splicing groups.").empty());
    g->announce_i(at("127.0.0.22", 1), PeerGroup::server, 22, 100, kNameServer);
    EXPECT_EQ(log.matching("and splicing groups.").size(), 1u);
}

TEST_F(LocalPeerGroupTest, MembersWatchTheirServerAndStartRecoveryForStrangers) {
    CountedPointer<LocalPeerGroup> g = group("members", "127.0.0.10", 150);
    const IUserLocation server = at("127.0.0.30", 1);
    PeerGroup::MemberMap members{{PeerGroup::idFor(server.listener), server}};
    g->syncGroup_i(PeerGroup::idFor(server.listener), server, IUserLocation::cm_empty, members);
    ASSERT_EQ(g->role(), PeerGroup::peer);
    // Another node restoring order (waiting, not our server): recovery in 4 s.
    g->announce_i(at("127.0.0.40", 1), PeerGroup::waiting, 40, 100, kNameServer);
    EXPECT_TRUE(g->recoveryPending());
    // Our server announcing as server cancels it; another server changes nothing.
    g->announce_i(at("127.0.0.41", 1), PeerGroup::server, 41, 100, kNameServer);
    EXPECT_TRUE(g->recoveryPending());
    g->announce_i(server, PeerGroup::server, PeerGroup::idFor(server.listener), 100, kNameServer);
    EXPECT_FALSE(g->recoveryPending());
    // Our server announcing as waiting: this node leaves the group and then answers as a waiting node.
    testsupport::LogCapture log;
    g->announce_i(server, PeerGroup::waiting, PeerGroup::idFor(server.listener), 300, kNameServer);
    EXPECT_EQ(log.matching("Our server is presumably restoring order from chaos.").size(), 1u);
    EXPECT_EQ(g->role(), PeerGroup::waiting);
    EXPECT_TRUE(g->announceTimerRunning());
}

TEST_F(LocalPeerGroupTest, AServerRecordsKeepAlivesOfStrangersAndSchedulesRecovery) {
    CountedPointer<LocalPeerGroup> g = group("stragglers", "127.0.0.10", 150);
    g->role(PeerGroup::server);
    // Its own keep-alive is ignored.
    g->keepAlive_i(g->id(), g->myLocation());
    EXPECT_FALSE(g->recoveryPending());
    testsupport::LogCapture log;
    g->keepAlive_i(99, at("127.0.0.50", 1));
    EXPECT_TRUE(g->recoveryPending());
    EXPECT_EQ(g->pendingKeepAlives().count(99), 1u);
    EXPECT_EQ(log.matching("Scheduling recovery to recover stragglers").size(), 1u);
}

TEST_F(LocalPeerGroupTest, DatagramsNamingAnotherSenderAreRefused) {
    CountedPointer<LocalPeerGroup> g = group("senders", "10.0.0.100", 100);
    const unsigned before = PeerGroup::sm_refusals;
    const unsigned id70 = PeerGroup::idFor(Endpoint("10.0.0.70", 40000));
    Request forged(g->interfaceName(), "announce");
    forged << at("10.0.0.70", 40000) << static_cast<unsigned char>(PeerGroup::waiting) << id70 << 200u
           << std::string(kNameServer);
    Request forgedIn = received(forged, Endpoint("10.0.0.99", 40000));
    EXPECT_TRUE(g->dispatch(forgedIn));
    EXPECT_EQ(PeerGroup::sm_refusals, before + 1);
    EXPECT_FALSE(g->announceTimerRunning());
    // Without the host the announce is not handled.
    Request old(g->interfaceName(), "announce");
    old << at("10.0.0.70", 40000) << static_cast<unsigned char>(PeerGroup::waiting) << id70 << 200u;
    Request oldIn = received(old, Endpoint("10.0.0.70", 40000));
    EXPECT_FALSE(g->dispatch(oldIn));
    // The same announce from the address it names is heard.
    Request honest(g->interfaceName(), "announce");
    honest << at("10.0.0.70", 40000) << static_cast<unsigned char>(PeerGroup::waiting) << id70 << 200u
           << std::string(kNameServer);
    Request honestIn = received(honest, Endpoint("10.0.0.70", 40000));
    EXPECT_TRUE(g->dispatch(honestIn));
    EXPECT_TRUE(g->announceTimerRunning());
}

TEST_F(LocalPeerGroupTest, MembersAreListedStartingAfterTheOwnId) {
    CountedPointer<LocalPeerGroup> g = group("order", "127.0.0.10", 100);
    g->setIdentity(10, at("127.0.0.10", 40000));
    g->syncGroup_i(3, at("127.0.0.3", 3), IUserLocation::cm_empty,
                   {{3, at("127.0.0.3", 3)}, {8, at("127.0.0.8", 8)}, {20, at("127.0.0.20", 20)}});
    std::list<Endpoint> order;
    g->getGroupMembersToIterate(order);
    std::vector<std::string> hosts;
    for (const Endpoint& e : order)
        hosts.push_back(std::string(e.host));
    EXPECT_EQ(hosts, (std::vector<std::string>{"127.0.0.20", "127.0.0.3", "127.0.0.8"}));
    EXPECT_TRUE(g->isMemberHost(Endpoint("127.0.0.8", 1)));
    EXPECT_FALSE(g->isMemberHost(Endpoint("127.0.0.9", 8)));
}

TEST_F(LocalPeerGroupTest, ARenameWhileRunningKeepsOneRegistryEntry) {
    NetApp::localHostIP() = "10.1.2.77";
    MemoryConfigFile config;
    LocalPeerGroup::setGroupName("lab");
    CountedPointer<LocalPeerGroup> g = LocalPeerGroup::findOrCreate("lab");
    g->AddRef();
    LocalPeerGroup::setGroupName("art", config);
    EXPECT_EQ(g->interfaceName(), "LocalPeer::art");
    EXPECT_EQ(LocalPeerGroup::findOrCreate("art").get(), g.get());
    EXPECT_NE(LocalPeerGroup::findOrCreate("lab").get(), g.get());
    EXPECT_TRUE(ConnectionManager::findInterface("LocalPeer::art"));
    EXPECT_FALSE(ConnectionManager::findInterface("LocalPeer::lab"));
    EXPECT_EQ(config.findValue("Network", "LocalPeerGroupName", IVariant(), false).toString(), "art");
    // An empty name derives the running group's name from the configuration, suffix included.
    LocalPeerGroup::setGroupName("", config);
    EXPECT_EQ(g->interfaceName(), "LocalPeer::/10.1.2.64");
    g->Release();
    LocalPeerGroup::setGroupName("");
}

// Keep-alive ticks with the peering listener, in a namespace whose loopback carries the broadcasts back.
TEST_F(LocalPeerGroupTest, KeepAliveTicksRestoreOrderAndRecoverSilentMembers) {
    ORR_TEST_IN_BARE_NETWORK("loopback");
    ASSERT_EQ(system("ip link set lo up && ip route add default dev lo"), 0);
    unsigned short port = 0;
    ASSERT_TRUE(m_manager->addUdpListener(port, LocalPeerDiscovery::cm_listenerName, nullptr).valid());
    LocalPeerGroup::sm_keepAlivePeriod = 60;

    // A member: 120 s since the last keep-alive keeps the group, 121 s restores order.
    CountedPointer<LocalPeerGroup> member = group("ticks", "127.0.0.10", 150);
    const IUserLocation server = at("127.0.0.30", 1);
    member->syncGroup_i(PeerGroup::idFor(server.listener), server, IUserLocation::cm_empty,
                        {{PeerGroup::idFor(server.listener), server}});
    ASSERT_EQ(member->role(), PeerGroup::peer);
    g_now = 2000000;
    member->lastKeepAlive(g_now - 120);
    member->keepAliveCallback();
    EXPECT_EQ(member->role(), PeerGroup::peer);
    member->lastKeepAlive(g_now - 121);
    testsupport::LogCapture log;
    member->keepAliveCallback();
    EXPECT_EQ(member->role(), PeerGroup::waiting);
    EXPECT_EQ(log.matching("121 secs since last keepalive.  Restoring order from chaos.").size(), 1u);
    member = CountedPointer<LocalPeerGroup>();

    // A server with one silent member: recovery 8 s after its keep-alive, then it starts over.
    CountedPointer<LocalPeerGroup> g = group("silent", "127.0.0.10", 150);
    g->role(PeerGroup::server);
    PeerGroup::Role given = PeerGroup::waiting;
    g->addToList(PeerGroup::idFor(Endpoint("127.0.0.60", 1)), at("127.0.0.60", 1), given);
    const auto started = std::chrono::steady_clock::now();
    g->keepAliveCallback();
    EXPECT_TRUE(g->recoveryPending());
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return !log.matching("Recovery Timer has expired.  Restoring order from chaos").empty(); },
        std::chrono::seconds(30)));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::seconds(7));
    EXPECT_TRUE(testsupport::waitFor([&] { return g->role() == PeerGroup::waiting; }));
}

} // namespace localpeergrouptest
