// Searches of the members inside one process: the server's list of members that are not searching (answers
// to "getPeersToSearch" and "endSearch" as they arrive from the network), the searching node's rotated order
// and idle marks, overlapping searches, a refused search, the pruning after a synchronisation, and the member
// order of requests to members (with a count).
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Threads/ThreadManager.h"

namespace localpeersearchtest {

IUserLocation at(const std::string& host, unsigned short port) {
    return IUserLocation(Endpoint(host.c_str(), port));
}

// Member n listens at port n of 10.0.0.0 (whose low half is 0, so that its id is n).
IUserLocation member(unsigned n) {
    return at("10.0.0.0", static_cast<unsigned short>(n));
}

// A group outside the registry whose members, role and search list the test sets.
class SearchGroup : public LocalPeerGroup {
public:
    SearchGroup(unsigned id, PeerGroup::Role r, std::vector<unsigned> members) {
        setIdentity(id, member(id));
        makeAvailable();
        QX::MutexLock hold(m_mutex);
        for (unsigned n : members)
            m_members[n] = member(n);
        if (r != waiting)
            m_serverLocation = r == server ? member(id) : member(members.front());
        role(r);
    }
    void drop(unsigned n) {
        QX::MutexLock hold(m_mutex);
        m_members.erase(n);
    }
    void add(const IUserLocation& location) {
        QX::MutexLock hold(m_mutex);
        m_members[PeerGroup::idFor(location.listener)] = location;
    }
    // Members that left after the list of a request was made: isAPeer says no.
    bool isAPeer(const Endpoint& endpoint) override { return !left && LocalPeerGroup::isAPeer(endpoint); }
    void sync() override { ++syncs; }
    bool left = false;
    int syncs = 0;
};

// The request as the group's dispatch receives it (after the tag) from `sender`.
Request received(Request& sent, const Endpoint& sender) {
    sent.makeHeaderFinal(false);
    Request r(sent.interfaceName(), sent.command());
    r.construct(sent.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
    r.address(sender);
    return r;
}

// Sends a search command from member n (at its own address unless `from` is given); the reply.
struct Reply {
    bool accepted = false;
    PeerGroup::MemberMap list;
};
Reply ask(LocalPeerGroup& g, const char* command, unsigned n, const Endpoint* from = nullptr) {
    Request sent("LocalPeer::", command);
    sent << n << member(n);
    Request r = received(sent, from ? *from : member(n).listener);
    EXPECT_TRUE(g.dispatch(r));
    r.rewind();
    Reply reply;
    r >> reply.accepted;
    if (reply.accepted && std::string(command) == "getPeersToSearch")
        readMemberMap(r, reply.list);
    return reply;
}

std::vector<unsigned> idsOf(const PeerGroup::MemberMap& list) {
    std::vector<unsigned> ids;
    for (const auto& entry : list)
        ids.push_back(entry.first);
    return ids;
}

// "port:idle" of each entry, in order.
std::vector<std::string> describe(const std::list<LocalPeerGroup::SearchEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(std::to_string(e.endpoint.port) + (e.idle ? ":idle" : ""));
    return out;
}

class LocalPeerSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConnectionManager::installServerWorker(nullptr);
        m_manager = std::make_unique<ConnectionManager>();
        PeerGroup::keySetting().set(ByteString(32, 0x5a));
        PeerGroup::forgetSeenTags();
    }
    void TearDown() override {
        ThreadManager::ClearPolicy(PeerGroup::sm_policyName);
        m_manager.reset();
        ConnectionManager::clearInterfaceRegistry();
        PeerGroup::keySetting().reset();
    }
    template <class... A> CountedPointer<SearchGroup> make(A&&... args) {
        return CountedPointer<SearchGroup>(new SearchGroup(std::forward<A>(args)...));
    }
    std::unique_ptr<ConnectionManager> m_manager;
};

TEST_F(LocalPeerSearchTest, ServerListsMembersThatAreNotSearching) {
    CountedPointer<SearchGroup> g = make(10u, PeerGroup::server, std::vector<unsigned>{5, 7, 8});
    EXPECT_TRUE(ask(*g, "endSearch", 7).accepted);
    EXPECT_TRUE(ask(*g, "endSearch", 8).accepted);
    // 7 searches: it leaves the list and gets the others.
    Reply reply = ask(*g, "getPeersToSearch", 7);
    EXPECT_TRUE(reply.accepted);
    EXPECT_EQ(idsOf(reply.list), (std::vector<unsigned>{8}));
    EXPECT_EQ(idsOf(g->searchList()), (std::vector<unsigned>{8}));
    // Its end puts it back under the location of that request.
    EXPECT_TRUE(ask(*g, "endSearch", 7).accepted);
    reply = ask(*g, "getPeersToSearch", 5);
    EXPECT_EQ(idsOf(reply.list), (std::vector<unsigned>{7, 8}));
    EXPECT_EQ(reply.list[7], member(7));
    // A request naming another node than its sender changes nothing and is refused.
    const Endpoint elsewhere("10.0.0.99", 7);
    const unsigned refusals = PeerGroup::sm_refusals;
    EXPECT_FALSE(ask(*g, "endSearch", 5, &elsewhere).accepted);
    EXPECT_FALSE(ask(*g, "getPeersToSearch", 8, &elsewhere).accepted);
    EXPECT_EQ(PeerGroup::sm_refusals, refusals + 2);
    EXPECT_EQ(idsOf(g->searchList()), (std::vector<unsigned>{7, 8}));
}

TEST_F(LocalPeerSearchTest, OnlyAServerAccepts) {
    for (PeerGroup::Role r : {PeerGroup::peer, PeerGroup::backup, PeerGroup::waiting}) {
        CountedPointer<SearchGroup> g = make(10u, r, std::vector<unsigned>{5});
        EXPECT_FALSE(ask(*g, "endSearch", 5).accepted) << r;
        EXPECT_FALSE(ask(*g, "getPeersToSearch", 5).accepted) << r;
        EXPECT_TRUE(g->searchList().empty());
    }
}

TEST_F(LocalPeerSearchTest, SearchOrderStartsAfterOwnIdAndOverlappingSearchesMarkNothingIdle) {
    struct Case {
        unsigned own;
        std::vector<std::string> first;
    } cases[] = {
        {10, {"12:idle", "5:idle", "9"}},
        {20, {"5:idle", "9", "12:idle"}},
        {1, {"5:idle", "9", "12:idle"}},
    };
    for (const Case& c : cases) {
        CountedPointer<SearchGroup> g = make(c.own, PeerGroup::server, std::vector<unsigned>{5, 9, 12});
        ask(*g, "endSearch", 5);
        ask(*g, "endSearch", 12);
        std::list<LocalPeerGroup::SearchEntry> first, second;
        ASSERT_TRUE(g->getPeersToSearch(first));
        EXPECT_EQ(describe(first), c.first) << c.own;
        // The server searching itself left its list (it was never in it) and the others stay listed.
        EXPECT_EQ(idsOf(g->searchList()), (std::vector<unsigned>{5, 12}));
        ASSERT_TRUE(g->getPeersToSearch(second));
        for (const auto& e : second)
            EXPECT_FALSE(e.idle) << c.own;
        EXPECT_EQ(g->searchCount(), 2);
        // The first end is not reported; the last one is (the server reports to itself).
        EXPECT_TRUE(g->endSearch());
        EXPECT_EQ(g->searchCount(), 1);
        EXPECT_EQ(g->searchList().count(c.own), 0u);
        EXPECT_TRUE(g->endSearch());
        EXPECT_EQ(g->searchCount(), 0);
        EXPECT_EQ(g->searchList().count(c.own), 1u);
    }
}

TEST_F(LocalPeerSearchTest, WaitingNodeIsRefusedUndoesItsCountAndAnnounces) {
    CountedPointer<SearchGroup> g = make(10u, PeerGroup::waiting, std::vector<unsigned>{});
    testsupport::LogCapture log;
    std::list<LocalPeerGroup::SearchEntry> entries;
    EXPECT_FALSE(g->getPeersToSearch(entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(g->searchCount(), 0);
    EXPECT_EQ(log.matching("getPeersToSearch): Peer server has rejected our request").size(), 1u);
    // Restoring order announces (here without the peering listener, which is noted).
    EXPECT_EQ(log.matching("Cannot announce masters by broadcast").size(), 1u);
}

TEST_F(LocalPeerSearchTest, SynchronisationDropsExMembersButKeepsTheServer) {
    CountedPointer<SearchGroup> g = make(10u, PeerGroup::server, std::vector<unsigned>{5, 9, 12});
    for (unsigned n : {5u, 9u, 12u})
        ask(*g, "endSearch", n);
    g->drop(9);
    g->drop(12);
    testsupport::LogCapture log;
    g->OnSync();
    // 10 is the server itself: it reported itself after the synchronisation, not searching.
    EXPECT_EQ(idsOf(g->searchList()), (std::vector<unsigned>{5, 10}));
    EXPECT_EQ(log.matching("Removing (12, 10.0.0.0) from the currentSearchList").size(), 1u);
    g->OnSync();
    EXPECT_EQ(idsOf(g->searchList()), (std::vector<unsigned>{5, 10}));
    // A dead member leaves the list at once; a node that is no server forgets the list.
    g->OnRemoveDeadPeer(5, member(5));
    EXPECT_EQ(idsOf(g->searchList()), (std::vector<unsigned>{10}));
    g->role(PeerGroup::peer);
    EXPECT_TRUE(g->searchList().empty());
}

TEST_F(LocalPeerSearchTest, MembersToIterateRotateAndCountLimits) {
    struct Case {
        unsigned own;
        std::vector<unsigned> members;
        int count;
        std::vector<unsigned> expected;
    } cases[] = {
        {10, {5, 9, 12}, -1, {12, 5, 9}},
        {20, {5, 9, 12}, -1, {5, 9, 12}},
        {10, {3, 8, 20}, -1, {20, 3, 8}},
        {10, {3, 8, 20}, 2, {20, 3}},
        {10, {3, 8, 20}, 16, {20, 3, 8}},
        {10, {}, -1, {}},
    };
    for (const Case& c : cases) {
        CountedPointer<SearchGroup> g = make(c.own, PeerGroup::peer, c.members.empty() ? std::vector<unsigned>{1}
                                                                                     : c.members);
        if (c.members.empty())
            g->drop(1);
        std::list<Endpoint> out;
        g->getGroupMembersToIterate(out, c.count == 16 ? 5 : 0, c.count);
        std::vector<unsigned> ports;
        for (const Endpoint& e : out)
            ports.push_back(e.port);
        EXPECT_EQ(ports, c.expected) << c.own << " count " << c.count;
    }
}

TEST_F(LocalPeerSearchTest, RequestsSkipMembersThatLeftAndNeedMembers) {
    NetApp::sm_ready = true;
    struct Ready {
        ~Ready() { NetApp::sm_ready = false; }
    } ready;
    sockettest::LoopbackListener listener;
    const auto connections = [&] {
        pollfd p{listener.fd(), POLLIN, 0};
        return poll(&p, 1, 300);
    };
    // No members: nothing is sent and nothing synchronised.
    CountedPointer<SearchGroup> g = make(10u, PeerGroup::peer, std::vector<unsigned>{1});
    g->drop(1);
    Request r(g->interfaceName(), "Echo");
    r << 1;
    g->invokeToGroupMembers(r, nullptr);
    EXPECT_EQ(g->syncs, 0);
    // A member that left after the list was made is not even connected to.
    g->add(IUserLocation(listener.endpoint()));
    g->left = true;
    g->invokeToGroupMembers(r, nullptr);
    EXPECT_EQ(connections(), 0);
    EXPECT_EQ(g->syncs, 0);
    // Still a member: it is connected to and sent the request.
    g->left = false;
    g->invokeToGroupMembers(r, nullptr);
    EXPECT_EQ(connections(), 1);
    EXPECT_EQ(g->syncs, 0);
}

} // namespace localpeersearchtest
