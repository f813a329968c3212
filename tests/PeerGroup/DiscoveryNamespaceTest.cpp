// Group discovery on a network: this process in a network namespace of its own, a neighbour written in Python
// (socket, struct, hmac) in a second namespace on the same network (TestSupport/World/NetNamespace.h:
// NetLan). The neighbour captures the datagrams we broadcast (size, framing and tag checked on its side) and
// sends its own, forged ones included.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/NodeHost.h"
#include "PeerGroup/PeerGroup.h"
#include "PeerGroup/PeerGroupTestSupport.h"
#include "PeerGroup/PeerQuery.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPool.h"

namespace discoverynamespacetest {

using Clock = std::chrono::steady_clock;

// The group names of every notice, on the datagram thread.
class NamespaceListener : public ANotifyMethod {
public:
    void OnNotify(INotificationMsg& message) override {
        if (!(message.reason() == LocalPeerDiscovery::DiscoveredGroups()))
            return;
        const auto& note = static_cast<LocalPeerDiscovery::Notification&>(message);
        std::lock_guard<std::mutex> hold(m_lock);
        for (const QXString<char>& name : note.groups)
            m_heard.push_back(std::string(name) + (note.authenticated ? "+" : "-"));
    }
    std::vector<std::string> heard() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_heard;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_heard;
};

using peergrouptest::Neighbour;

bool waitUntilTrue(const std::function<bool()>& condition, int seconds = 60) {
    for (const auto until = Clock::now() + std::chrono::seconds(seconds); Clock::now() < until;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The value of "key=" in a RECV line.
std::string field(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return "?";
    const size_t start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

const char* const kKeyHex = "3131313131313131313131313131313131313131313131313131313131313131";
const char* const kNameServer = "ns.district7.example";

TEST(DiscoveryNamespaceTest, AnnouncesAnswersAndQueriesBetweenTwoNodes) {
    ORR_TEST_IN_OWN_NETWORK("1");
    // This namespace at 10.61.0.1/24 and the neighbour's at 10.61.0.2/24 on one network, broadcasts routed
    // over it.
    testsupport::NetLan lan("10.61.0");
    ASSERT_TRUE(lan.addSelf(1, "va")) << lan.why();
    const testsupport::NetNamespace* other = lan.add("neighbour", 2);
    ASSERT_NE(other, nullptr) << lan.why();

    ConnectionManager::installServerWorker(nullptr);
    auto manager = std::make_unique<ConnectionManager>();
    NetApp::sm_NShost = kNameServer;
    ByteString key;
    for (int i = 0; i < 32; ++i)
        key.push_back(0x31);
    PeerGroup::keySetting().set(key);
    unsigned short port = 0;
    ASSERT_TRUE(manager->addUdpListener(port, LocalPeerDiscovery::cm_listenerName, nullptr).valid());
    Neighbour neighbour(
        other->command({"/usr/bin/python3", testsupport::dataPath("PeerGroup/discovery_peer.py"),
                        std::to_string(port), kKeyHex, kNameServer, "10.61.0.2"}));
    ASSERT_FALSE(neighbour.waitFor("READY").empty());
    testsupport::LogCapture log;
    // One dispatch thread, so that datagrams are served in the order they arrived: a fence announce heard by
    // the listener tells that everything the neighbour sent before it has been served.
    CountedPointer<ThreadPolicy> ordered(
        new ThreadPool(1, QX::Thread::kPriorityNormal, ConnectionManager::sm_datagramPolicyName));
    NamespaceListener listener;
    LocalPeerDiscovery::addRef(&listener);
    int fences = 0;
    const auto fence = [&] {
        const std::string name = "fence" + std::to_string(++fences);
        neighbour.command("announce tagged district0 " + name);
        ASSERT_TRUE(waitUntilTrue([&] {
            const auto heard = listener.heard();
            return std::find(heard.begin(), heard.end(), name + "+") != heard.end();
        }));
    };

    // Only members (peer, backup) and a waiting group that is not available: a "discover" gets no answer.
    std::vector<CountedPointer<LocalPeerGroup>> groups = {
        CountedPointer<LocalPeerGroup>(
            new peergrouptest::StaticGroup("LocalPeer::p", PeerGroup::peer, PeerGroup::inUse)),
        CountedPointer<LocalPeerGroup>(
            new peergrouptest::StaticGroup("LocalPeer::b", PeerGroup::backup, PeerGroup::inUse)),
        CountedPointer<LocalPeerGroup>(
            new peergrouptest::StaticGroup("LocalPeer::w", PeerGroup::waiting, PeerGroup::unavailable))};
    for (auto& g : groups)
        LocalPeerDiscovery::addGroup(g);
    LocalPeerDiscovery::defaultDomain("district7");
    size_t from = neighbour.mark();
    neighbour.command("discover");
    fence();
    // A server (suffix kept), a waiting available group and a name without the prefix are announced.
    groups.emplace_back(
        new peergrouptest::StaticGroup("LocalPeer::lab/10.61.0.0", PeerGroup::server, PeerGroup::inUse));
    groups.emplace_back(
        new peergrouptest::StaticGroup("LocalPeer::wait", PeerGroup::waiting, PeerGroup::available));
    groups.emplace_back(new peergrouptest::StaticGroup("plain", PeerGroup::server, PeerGroup::inUse));
    for (size_t i = 3; i < groups.size(); ++i)
        LocalPeerDiscovery::addGroup(groups[i]);
    LocalPeerDiscovery::announce();
    std::string line = neighbour.waitFor("RECV announce");
    EXPECT_EQ(field(line, "names"), "lab/10.61.0.0,plain,wait") << line;
    EXPECT_EQ(field(line, "domain"), "district7");
    EXPECT_EQ(field(line, "host"), kNameServer);
    EXPECT_EQ(field(line, "tag"), "ok");
    EXPECT_EQ(field(line, "total"), "yes");
    EXPECT_EQ(neighbour.since(from, "RECV").size(), 1u) << "the members' node answered a discover";

    // Without a domain a "discover" is not answered; with one it is.
    LocalPeerDiscovery::defaultDomain("");
    from = neighbour.mark();
    neighbour.command("discover");
    fence();
    LocalPeerDiscovery::defaultDomain("district7");
    const size_t asked = neighbour.mark();
    neighbour.command("discover");
    line = neighbour.waitSince(asked, "RECV announce");
    EXPECT_EQ(field(line, "domain"), "district7") << "answered without a domain: " << line;
    EXPECT_EQ(neighbour.since(from, "RECV").size(), 1u);

    // Too many names for one datagram: the names that fit, in order, and one warning however often.
    std::vector<CountedPointer<LocalPeerGroup>> many;
    std::vector<std::string> manyNames;
    for (int i = 0; i < 40; ++i) {
        manyNames.push_back("a-rather-long-group-name-" + std::to_string(100 + i));
        many.emplace_back(new peergrouptest::StaticGroup("LocalPeer::" + manyNames.back(), PeerGroup::server,
                                                         PeerGroup::inUse));
        LocalPeerDiscovery::addGroup(many.back());
    }
    LocalPeerDiscovery::announce();
    LocalPeerDiscovery::announce();
    line = neighbour.waitFor("RECV announce");
    const int length = std::stoi(field(line, "len"));
    EXPECT_LE(length, 512);
    EXPECT_GT(length, 400) << "fewer names than fit";
    EXPECT_EQ(field(line, "tag"), "ok");
    EXPECT_EQ(field(line, "names").rfind(manyNames[0] + "," + manyNames[1] + ",", 0), 0u) << line;
    EXPECT_EQ(log.matching("do not fit into one datagram").size(), 1u);
    for (auto& g : many)
        LocalPeerDiscovery::removeGroup(g);

    // Forged announces notify nobody: no tag, another key, another name server, no host, a replay.
    neighbour.command("announce untagged district9 x-untagged");
    neighbour.command("announce wrongkey district9 x-wrongkey");
    neighbour.command("announce otherhost district9 x-otherhost");
    neighbour.command("announce nohost district9 x-nohost");
    neighbour.command("announce tagged district9 good");
    neighbour.command("announce replay district9 good");
    fence();
    for (const std::string& name : listener.heard())
        EXPECT_EQ(name.rfind("x-", 0), std::string::npos) << name;
    const auto heard = listener.heard();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "good+"), 1);

    // Queries: the neighbour now answers every discover.
    neighbour.command("respond district11 remote-a,remote-b");
    {
        const auto start = Clock::now();
        SynchronousPeerQuery query(2, false);
        VDictionary& found = query.activeGroups();
        // Ticks fall on whole seconds of the timer thread: a run of 2 s lasts between 1 and 2 s.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
        EXPECT_EQ(found["remote-a"].toString(), "district11");
        EXPECT_EQ(found["remote-b"].toString(), "district11");
        EXPECT_EQ(found["lab/10.61.0.0"].toString(), "district7");
        EXPECT_TRUE(query.unauthenticatedGroups().empty());
    }
    // From here only the neighbour answers.
    LocalPeerDiscovery::defaultDomain("");
    fence();
    {
        const auto start = Clock::now();
        SynchronousPeerQuery query(5, true);
        EXPECT_FALSE(query.activeGroups().empty());
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    }
    neighbour.command("respond off");
    fence();
    from = neighbour.mark();
    {
        SynchronousPeerQuery query(0, false);
        EXPECT_TRUE(query.activeGroups().empty());
    }
    LocalPeerDiscovery::defaultDomain("district-marker");
    LocalPeerDiscovery::announce();
    EXPECT_FALSE(neighbour.waitFor("domain=district-marker").empty());
    neighbour.command("respond district11 remote-a,remote-b");
    EXPECT_TRUE(neighbour.since(from, "RECV discover").empty()) << "a query of 0 seconds sent a discover";

    IThreadMessageQueue::MessageList posted;
    IThreadMessage::GetQueue()->Get(posted);
    {
        AsynchronousPeerQuery query;
        ASSERT_TRUE(waitUntilTrue([&] {
            IThreadMessageQueue::MessageList more;
            IThreadMessage::GetQueue()->Get(more);
            posted.splice(posted.end(), more);
            for (const auto& message : posted) {
                const VDictionary& answer = *message->argument().toVDictionary();
                if (answer.at("domain").toString() == "district11")
                    return true;
            }
            return false;
        }));
    }
    int fromNeighbour = 0;
    for (const auto& message : posted) {
        EXPECT_EQ(*message->className(), "PeerQuery");
        EXPECT_EQ(*message->messageName(), "Discover");
        const VDictionary& answer = *message->argument().toVDictionary();
        if (answer.at("domain").toString() != "district11")
            continue;
        ++fromNeighbour;
        const IVariant::VArray& names = answer.at("groups").toVArray();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].toString(), "remote-a");
        EXPECT_EQ(names[1].toString(), "remote-b");
        EXPECT_TRUE(answer.at("authenticated").toBool());
    }
    EXPECT_EQ(fromNeighbour, 1);

    LocalPeerDiscovery::releaseRef(&listener);
    for (auto& g : groups)
        LocalPeerDiscovery::removeGroup(g);
    EXPECT_FALSE(LocalPeerDiscovery::instance());
    manager.reset();
    ThreadManager::ClearPolicy(ConnectionManager::sm_datagramPolicyName);
    PeerGroup::keySetting().reset();
    ConnectionManager::clearInterfaceRegistry();
}

} // namespace discoverynamespacetest
