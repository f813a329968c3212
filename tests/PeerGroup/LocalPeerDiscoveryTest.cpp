// Group discovery inside one process: the server side of "announce" and "discover" fed with messages (the
// tag rules of a node with and without the group key, the name-server filter), the life of the discovery
// instance, and how the synchronous and asynchronous peer queries collect the announces they are told about.
// The traffic between nodes is checked by DiscoveryNamespaceTest.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Server/Interface.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/PeerGroup.h"
#include "PeerGroup/PeerGroupTestSupport.h"
#include "PeerGroup/PeerQuery.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Threads/IThreadMessage.h"

namespace localpeerdiscoverytest {

// What one "discoveredGroups" notice said.
struct Heard {
    std::vector<std::string> groups;
    std::string domain;
    bool authenticated;
};

// Collects notices so a test can count them and look at their contents. It is registered by raw
// pointer, so a test has to release it before it goes out of scope or drop the discovery
// instance's last user.
class RecordingListener : public ANotifyMethod {
public:
    void OnNotify(INotificationMsg& message) override {
        // The reason has to be checked before the cast below, since it is what tells that the
        // message really is a discovery Notification.
        if (!(message.reason() == LocalPeerDiscovery::DiscoveredGroups()))
            return;
        const auto& note = static_cast<LocalPeerDiscovery::Notification&>(message);
        // The group names are copied into a vector of our own, so an entry stays readable after
        // the notice has gone.
        heard.push_back({std::vector<std::string>(note.groups.begin(), note.groups.end()), note.domain,
                         note.authenticated});
    }
    std::vector<Heard> heard;
};

const ByteString kNodeKey(32, 0x31);
const ByteString kOtherKey(32, 0x32);

// An incoming discovery message as a neighbour sends it; `tagKey` empty: no tag.
Request incoming(const std::string& command, const ByteString& tagKey,
                 const std::vector<std::string>& values) {
    Request r(LocalPeerDiscovery::cm_interfaceName, command.c_str());
    // The place for the tag goes in ahead of the values; sign() can only fill it once the body is
    // complete, further down.
    if (!tagKey.empty())
        PeerGroup::writeTagPlaceholder(r);
    // For "announce" the first value is a comma-separated list sent as one array of names, and the
    // remaining values (domain, then name-server host) follow as single strings. A short list
    // leaves those trailing fields out, which is how the incomplete announces are made.
    if (command == "announce" && !values.empty()) {
        std::vector<std::string> names;
        for (size_t at = 0; at < values[0].size();) {
            const size_t comma = values[0].find(',', at);
            const size_t end = comma == std::string::npos ? values[0].size() : comma;
            names.push_back(values[0].substr(at, end - at));
            at = end + 1;
        }
        r << names;
        for (size_t i = 1; i < values.size(); ++i)
            r << values[i];
    }
    if (!tagKey.empty()) {
        // Signing uses the process-wide key setting, so this overwrites the node's key. deliver()
        // sets the node's key again in its body, which runs after its argument has been built
        // here.
        PeerGroup::keySetting().set(tagKey);
        EXPECT_TRUE(PeerGroup::sign(r));
    }
    // The header is finalised after signing, and the result is then read back from the finished
    // buffer, so dispatch works on a decoded message as it would on a received one.
    r.makeHeaderFinal(false);
    Request received(LocalPeerDiscovery::cm_interfaceName, command.c_str());
    received.construct(r.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
    return received;
}

// The key, name-server host, default domain, interface registry and seen tags are static state
// shared by the whole process, so the fixture sets or clears them around each test.
class LocalPeerDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedHost = NetApp::sm_NShost;
        NetApp::sm_NShost = "ns.district7.example";
        // Tags remembered from an earlier test could otherwise make a message here count as a
        // replay.
        PeerGroup::forgetSeenTags();
        // Takes out messages left by earlier tests, so the asynchronous query test counts only
        // what it caused itself.
        IThreadMessage::GetQueue()->Get(m_drained);
    }
    void TearDown() override {
        PeerGroup::keySetting().reset();
        NetApp::sm_NShost = m_savedHost;
        LocalPeerDiscovery::defaultDomain("");
        ConnectionManager::clearInterfaceRegistry();
    }
    // Dispatches a message as the datagram listener does, with the node's key (empty: none).
    bool deliver(Request request, const ByteString& nodeKey) {
        // Must happen here and not before the request is built, because building a tagged request
        // leaves the sender's key in the setting.
        if (nodeKey.empty())
            PeerGroup::keySetting().reset();
        else
            PeerGroup::keySetting().set(nodeKey);
        // The counted pointer holds the instance during the dispatch. There is an instance only
        // while a group, listener or query uses it, so a caller needs one of those first; without
        // it the expectation fails and the result is false.
        CountedPointer<LocalPeerDiscovery> discovery = LocalPeerDiscovery::instance();
        EXPECT_TRUE(discovery);
        DispatchResult result;
        // True means the command was handled, not that anyone was notified: a filtered or refused
        // announce still gives true.
        return discovery && discovery->dispatch(request, result);
    }

    QXString<char> m_savedHost;
    IThreadMessageQueue::MessageList m_drained;
};

TEST_F(LocalPeerDiscoveryTest, AnnouncesReachListenersOnlyFromTheSameNameServerAndUnderTheTagRules) {
    struct Case {
        const char* name;
        ByteString nodeKey;
        ByteString tagKey;
        std::vector<std::string> values;
        bool notified;
        bool authenticated;
    };
    const std::string host = "ns.district7.example";
    // A node with a key takes only announces tagged under that same key. A node without one takes
    // untagged and tagged announces alike, but reports them as not authenticated. The host must
    // match exactly, including case, and must be present.
    const std::vector<Case> cases = {
        {"same host, no key anywhere", {}, {}, {"lab/10.0.0.0,art", "district7", host}, true, false},
        {"another name server", {}, {}, {"lab", "district7", "ns.other.example"}, false, false},
        {"host differs only in case", {}, {}, {"lab", "district7", "NS.district7.example"}, false, false},
        {"names only", {}, {}, {"lab"}, false, false},
        {"names and domain, no host", {}, {}, {"lab", "district7"}, false, false},
        {"keyed node, untagged announce", kNodeKey, {}, {"lab", "district7", host}, false, false},
        {"keyed node, tag under our key", kNodeKey, kNodeKey, {"lab", "district7", host}, true, true},
        {"keyed node, tag under another key", kNodeKey, kOtherKey, {"lab", "district7", host}, false, false},
        {"node without key, tagged announce", {}, kOtherKey, {"lab", "district7", host}, true, false},
    };
    RecordingListener listener;
    // Registering the listener also brings the discovery instance into being, which deliver()
    // needs.
    LocalPeerDiscovery::addRef(&listener);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener.heard.clear();
        EXPECT_TRUE(deliver(incoming("announce", c.tagKey, c.values), c.nodeKey));
        ASSERT_EQ(listener.heard.size(), c.notified ? 1u : 0u);
        // Needed before the checks below: the "names only" row has no values[1] to compare with.
        if (!c.notified)
            continue;
        EXPECT_EQ(listener.heard[0].domain, c.values[1]);
        EXPECT_EQ(listener.heard[0].authenticated, c.authenticated);
        const std::vector<std::string> expected = c.values[0] == "lab"
                                                      ? std::vector<std::string>{"lab"}
                                                      : std::vector<std::string>{"art", "lab/10.0.0.0"};
        EXPECT_EQ(listener.heard[0].groups, expected);
    }
    // A replayed tag is refused by a keyed node.
    Request first = incoming("announce", kNodeKey, {"lab", "d", host});
    // Copied rather than built a second time, so that both deliveries carry the same tag.
    Request again = first;
    listener.heard.clear();
    deliver(first, kNodeKey);
    deliver(again, kNodeKey);
    EXPECT_EQ(listener.heard.size(), 1u);
    // Commands other than the two are not handled.
    EXPECT_FALSE(deliver(incoming("somethingElse", {}, {}), {}));
    LocalPeerDiscovery::releaseRef(&listener);
}

TEST_F(LocalPeerDiscoveryTest, TheInstanceLivesWhileGroupsOrListenersUseIt) {
    CountedPointer<LocalPeerGroup> a(new peergrouptest::StaticGroup("LocalPeer::a", 0, 3));
    CountedPointer<LocalPeerGroup> b(new peergrouptest::StaticGroup("LocalPeer::b", 3, 1));
    RecordingListener listener;
    EXPECT_FALSE(LocalPeerDiscovery::instance());
    LocalPeerDiscovery::addGroup(a);
    LocalPeerDiscovery::addGroup(b);
    LocalPeerDiscovery::addRef(&listener);
    CountedPointer<LocalPeerDiscovery> first = LocalPeerDiscovery::instance();
    ASSERT_TRUE(first);
    EXPECT_EQ(ConnectionManager::findInterface("LocalPeerDiscovery").get(), first.get());
    // Gives up the test's own reference, so that from here on only the registered users keep the
    // instance alive.
    first = CountedPointer<LocalPeerDiscovery>();

    // Three users are registered: two groups and a listener. The instance has to survive the first
    // two removals and go with the third, whatever kind of user leaves last.
    LocalPeerDiscovery::releaseRef(&listener);
    EXPECT_TRUE(LocalPeerDiscovery::instance());
    LocalPeerDiscovery::removeGroup(a);
    EXPECT_TRUE(LocalPeerDiscovery::instance());
    LocalPeerDiscovery::removeGroup(b);
    EXPECT_FALSE(LocalPeerDiscovery::instance());
    EXPECT_FALSE(ConnectionManager::findInterface("LocalPeerDiscovery"));

    // Removing a group that was never added still drops a user.
    LocalPeerDiscovery::addRef(&listener);
    // The listener is the single user at this point, so this one removal brings the use count to
    // zero and no releaseRef follows.
    LocalPeerDiscovery::removeGroup(a);
    EXPECT_FALSE(LocalPeerDiscovery::instance());
    // The domain outlives the instance.
    LocalPeerDiscovery::defaultDomain("district7");
    EXPECT_EQ(LocalPeerDiscovery::defaultDomain(), "district7");
}

TEST_F(LocalPeerDiscoveryTest, WithoutThePeeringListenerNothingIsSentOrLogged) {
    ConnectionManager::installServerWorker(nullptr);
    ConnectionManager manager;
    CountedPointer<LocalPeerGroup> server(new peergrouptest::StaticGroup("LocalPeer::lab", 0, 3));
    // Gives discovery a group it could announce and keeps an instance alive for deliver(), so the
    // empty log is not merely due to having nothing to do.
    LocalPeerDiscovery::addGroup(server);
    LocalPeerDiscovery::defaultDomain("district7");
    testsupport::LogCapture log;
    LocalPeerDiscovery::discover();
    LocalPeerDiscovery::announce();
    // The command still counts as handled although no answer is logged.
    EXPECT_TRUE(deliver(incoming("discover", {}, {}), {}));
    EXPECT_TRUE(log.matching("Issuing discover").empty());
    EXPECT_TRUE(log.matching("Announcing").empty());
    LocalPeerDiscovery::removeGroup(server);
}

TEST_F(LocalPeerDiscoveryTest, SynchronousQueryCollectsAnnouncesWhileRunning) {
    const std::string host = "ns.district7.example";
    {
        // Two answers naming one group: the later domain stays; an announce after completion changes nothing.
        SynchronousPeerQuery query(60, false);
        deliver(incoming("announce", {}, {"lab,art", "district7", host}), {});
        deliver(incoming("announce", {}, {"lab", "district8", host}), {});
        deliver(incoming("announce", {}, {"music", "district9", "ns.other.example"}), {});
        query.requery(1); // a run is in progress: nothing changes, so the run does not end after 1 s
        // Ends the 60-second run at once, so the results can be read without waiting for it.
        query.queryComplete();
        deliver(incoming("announce", {}, {"late", "district7", host}), {});
        VDictionary& groups = query.activeGroups();
        // "lab" and "art" remain: "music" came from another name server and "late" arrived after
        // completion.
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups["lab"].toString(), "district8");
        EXPECT_EQ(groups["art"].toString(), "district7");
        // Both names came in untagged announces, so both are listed here as well.
        EXPECT_EQ(query.unauthenticatedGroups().size(), 2u);
    }
    {
        // Stops at the first answer, long before its 30 seconds.
        const auto start = std::chrono::steady_clock::now();
        SynchronousPeerQuery query(30, true);
        deliver(incoming("announce", {}, {"lab", "district7", host}), {});
        EXPECT_EQ(query.activeGroups().size(), 1u);
        // The clock is read after activeGroups() has returned, so a query that sat out its 30
        // seconds would fail; 20 leaves ample room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    {
        // A run of 0 seconds completes at its first tick, empty; requery starts a new run that keeps results.
        SynchronousPeerQuery query(0, false);
        EXPECT_TRUE(query.activeGroups().empty());
        // Long enough for the announce to fall inside the run, which queryComplete() then ends by
        // hand.
        query.requery(30);
        deliver(incoming("announce", {}, {"lab", "district7", host}), {});
        query.queryComplete();
        query.requery(0);
        // The 0-second run heard nothing, so the one group is left over from the run before.
        EXPECT_EQ(query.activeGroups().size(), 1u);
    }
    // The queries were the only users in this test, and each gave up its use when its scope
    // closed.
    EXPECT_FALSE(LocalPeerDiscovery::instance());
}

TEST_F(LocalPeerDiscoveryTest, AsynchronousQueryPostsOneMessagePerAnnounce) {
    const std::string host = "ns.district7.example";
    CountedPointer<LocalPeerDiscovery> held;
    {
        AsynchronousPeerQuery query;
        // Held beyond the query's scope so that an announce can still be dispatched after the
        // query is destroyed.
        held = LocalPeerDiscovery::instance();
        deliver(incoming("announce", {}, {"lab,art", "district7", host}), {});
        deliver(incoming("announce", {}, {"music", "district9", "ns.other.example"}), {});
        deliver(incoming("announce", kNodeKey, {"zoo", "district8", host}), kNodeKey);
    }
    // The query has gone: an announce still reaching the old instance posts nothing.
    PeerGroup::keySetting().reset();
    // Untagged, hence the key reset just before: a keyed node would refuse it, and the missing
    // message would then say nothing about the query.
    Request after = incoming("announce", {}, {"after", "district7", host});
    DispatchResult result;
    // Dispatched on the held pointer directly, as deliver() would look up the current instance and
    // the query that used it is gone.
    EXPECT_TRUE(held->dispatch(after, result));
    IThreadMessageQueue::MessageList posted;
    IThreadMessage::GetQueue()->Get(posted);
    // Of four announces, "music" fails the name-server filter and "after" comes too late, leaving
    // the "lab,art" and "zoo" ones in order of arrival.
    ASSERT_EQ(posted.size(), 2u);
    const CountedPointer<IThreadMessage> first = posted.front();
    const CountedPointer<IThreadMessage> second = posted.back();
    EXPECT_EQ(*first->className(), "PeerQuery");
    EXPECT_EQ(*first->messageName(), "Discover");
    const VDictionary& a = *first->argument().toVDictionary();
    const IVariant::VArray& names = a.at("groups").toVArray();
    ASSERT_EQ(names.size(), 2u);
    // Sent as "lab,art" but posted in sorted order.
    EXPECT_EQ(names[0].toString(), "art");
    EXPECT_EQ(names[1].toString(), "lab");
    EXPECT_EQ(a.at("domain").toString(), "district7");
    EXPECT_FALSE(a.at("authenticated").toBool());
    const VDictionary& b = *second->argument().toVDictionary();
    EXPECT_EQ(b.at("groups").toVArray().at(0).toString(), "zoo");
    // This announce was tagged under the key the node held when it was delivered.
    EXPECT_TRUE(b.at("authenticated").toBool());
}

} // namespace localpeerdiscoverytest
