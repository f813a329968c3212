// Several group engines in one process, each behind its own TCP listener on 127.0.0.1 (port 0), with the
// group's interface routed to the engine whose listener took the connection: joining and redirects, the
// loop stop, elections when the server stops answering, leaving, dissolving, tags and sender checks, and
// add-on values carried between nodes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Server/Interface.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/APeerGroupAddon.h"
#include "PeerGroup/PeerGroup.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

namespace peergrouptest {

const char* const kGroup = "TestGroup";

bool waitFor(const std::function<bool()>& condition, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Hands each request to the engine listening on the port the connection came in on; a node marked dead
// answers every two-way request with an error and drops one-way ones, as a node that stopped serving.
class Router : public Interface {
public:
    Router() : Interface(kGroup) {}
    bool dispatch(Request&) override { return false; }
    bool dispatch(Request& r, DispatchResult& result) override {
        CountedPointer<PeerGroup> node;
        {
            QX::MutexLock hold(m_lock);
            auto it = m_nodes.find(r.connection() ? r.connection()->localAddress().port : 0);
            if (it == m_nodes.end() || m_dead.count(it->first)) {
                if (r.replyExpected())
                    throw IException(IException::kNet, "node stopped");
                return true;
            }
            node = it->second;
        }
        return node->dispatch(r, result);
    }
    void add(unsigned short port, const CountedPointer<PeerGroup>& node) {
        QX::MutexLock hold(m_lock);
        m_nodes[port] = node;
    }
    void kill(unsigned short port) {
        QX::MutexLock hold(m_lock);
        m_dead.insert(port);
    }
    void clear() {
        QX::MutexLock hold(m_lock);
        m_nodes.clear();
    }

private:
    QX::Mutex m_lock;
    std::map<unsigned short, CountedPointer<PeerGroup>> m_nodes;
    std::set<unsigned short> m_dead;
};

class PeerGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConnectionManager::installServerWorker(nullptr);
        m_manager = std::make_unique<ConnectionManager>();
        NetApp::sm_ready = true;
        PeerGroup::keySetting().set(ByteString(32, 0x5a));
        PeerGroup::forgetSeenTags();
        PeerGroup::sm_timeoutPercent = 25;
        m_router = new Router;
        SmartBody::dupl(m_router);
        ConnectionManager::addInterface(m_router);
    }
    void TearDown() override {
        for (auto& node : m_nodes)
            node->makeUnavailable();
        m_router->clear();
        ThreadManager::ClearPolicy(PeerGroup::sm_policyName);
        NetApp::sm_ready = false;
        m_manager.reset();
        ConnectionManager::removeInterface(kGroup);
        ConnectionManager::clearInterfaceRegistry();
        SmartBody::release(m_router);
        m_nodes.clear();
        PeerGroup::keySetting().reset();
        PeerGroup::sm_timeoutPercent = 100;
    }

    CountedPointer<PeerGroup> node(PeerGroup* group = nullptr) {
        CountedPointer<PeerGroup> g(group ? group : new PeerGroup(kGroup));
        const std::string name = "node" + std::to_string(m_nodes.size());
        const unsigned short port = m_manager->addListener(0, name.c_str(), false, nullptr, true);
        EXPECT_NE(port, 0);
        const Endpoint at("127.0.0.1", port);
        g->setIdentity(PeerGroup::idFor(at), IUserLocation(at));
        m_router->add(port, g);
        g->makeAvailable();
        m_nodes.push_back(g);
        return g;
    }
    static bool join(PeerGroup& joiner, PeerGroup& target, PeerGroup::Status* out = nullptr) {
        IUserLocation where = target.myLocation();
        PeerGroup::Status st = PeerGroup::uninitialized;
        PeerGroup::Role ro = PeerGroup::waiting;
        const bool result = joiner.joinYou(where, st, ro, true);
        if (out)
            *out = st;
        return result;
    }
    static std::vector<unsigned> ids(PeerGroup& g) {
        std::vector<unsigned> out;
        g.getPeerList(out);
        return out;
    }

    std::unique_ptr<ConnectionManager> m_manager;
    Router* m_router = nullptr;
    std::vector<CountedPointer<PeerGroup>> m_nodes;
};

TEST_F(PeerGroupTest, JoinMakesServerAndBackupAndRedirectsLaterJoinersToTheServer) {
    auto p = node(), q = node(), r = node();
    ASSERT_TRUE(join(*p, *q));
    EXPECT_EQ(q->role(), PeerGroup::server);
    EXPECT_EQ(q->status(), PeerGroup::inUse);
    EXPECT_EQ(p->role(), PeerGroup::backup);
    EXPECT_EQ(p->serverLocation(), q->myLocation());
    EXPECT_EQ(ids(*p), std::vector<unsigned>{q->id()});
    EXPECT_EQ(q->backupLocation(), p->myLocation());

    // R asks the backup P, is sent on to Q and becomes a peer there; the server pushes the new state.
    ASSERT_TRUE(join(*r, *p));
    EXPECT_EQ(r->role(), PeerGroup::peer);
    EXPECT_EQ(r->serverLocation(), q->myLocation());
    std::vector<unsigned> pq{p->id(), q->id()};
    std::sort(pq.begin(), pq.end());
    EXPECT_EQ(ids(*r), pq);
    std::vector<unsigned> qr{q->id(), r->id()};
    std::sort(qr.begin(), qr.end());
    EXPECT_TRUE(waitFor([&] { return ids(*p) == qr; }));
    // The map a member receives never holds the member and always holds the sender.
    for (auto* g : {p.get(), r.get()}) {
        PeerGroup::MemberMap sent;
        q->sync_i(g->id(), sent);
        EXPECT_EQ(sent.count(g->id()), 0u);
        EXPECT_EQ(sent.at(q->id()), q->myLocation());
        EXPECT_EQ(sent.size(), 2u);
    }
    for (auto* g : {p.get(), r.get()}) {
        EXPECT_EQ(g->members().count(g->id()), 0u);
        EXPECT_EQ(g->members().count(q->id()), 1u);
    }
}

TEST_F(PeerGroupTest, JoinChainLeadingBackStopsWithNotAllowed) {
    auto p = node(), q = node(), r = node();
    // P believes Q is its server and Q believes P is: each sends joiners to the other.
    p->status(PeerGroup::inUse);
    q->status(PeerGroup::inUse);
    p->syncGroup_i(0, q->myLocation(), IUserLocation::cm_empty, {{q->id(), q->myLocation()}});
    q->syncGroup_i(0, p->myLocation(), IUserLocation::cm_empty, {{p->id(), p->myLocation()}});
    PeerGroup::Status st = PeerGroup::uninitialized;
    testsupport::LogCapture log;
    EXPECT_FALSE(join(*r, *p, &st));
    EXPECT_EQ(st, PeerGroup::notAllowed);
    EXPECT_EQ(r->role(), PeerGroup::waiting);
    std::ostringstream warning;
    warning << "Cannot attempt to join to 127.0.0.1 (" << p->myLocation().listener.port
            << "), which would cause an endless loop.";
    EXPECT_EQ(log.matching(warning.str()).size(), 1u) << warning.str();
}

TEST_F(PeerGroupTest, JoinerBringsItsMembersAndEveryoneIsPushedTheGroup) {
    auto p = node(), q = node(), r = node(), s = node();
    ASSERT_TRUE(join(*q, *p)); // P server, Q backup
    ASSERT_TRUE(join(*s, *r)); // R server, S backup
    // R's server joins P's group with its members: S comes along and learns its server from the push.
    IUserLocation target = p->myLocation();
    ASSERT_TRUE(r->spliceGroups(target));
    EXPECT_TRUE(waitFor([&] { return s->serverLocation() == p->myLocation(); }));
    EXPECT_EQ(p->getPeerCount(), 3u);
    EXPECT_TRUE(waitFor([&] { return q->getPeerCount() == 3 && r->getPeerCount() == 3; }));
    EXPECT_EQ(r->role(), PeerGroup::peer);
}

TEST_F(PeerGroupTest, BackupPromotesItselfWhenTheServerStopsAndAPeerGets3072) {
    auto p = node(), q = node(), r = node(), s = node();
    ASSERT_TRUE(join(*p, *q)); // Q server, P backup
    ASSERT_TRUE(join(*r, *q));
    ASSERT_TRUE(join(*s, *q));
    ASSERT_TRUE(waitFor([&] { return p->getPeerCount() == 3 && r->getPeerCount() == 3; }));
    m_router->kill(q->myLocation().listener.port);

    // A peer cannot take over.
    CountedPointer<Connection> connection;
    std::unique_ptr<Request> req(r->makePeerRequest("sync", connection));
    *req << r->id();
    try {
        r->sendToServer(*req, true);
        ADD_FAILURE() << "a peer's request reached a stopped server";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3072);
        EXPECT_EQ(std::string(e.message()), "Elections failed or still incomplete in sendToServer.");
    }

    // The backup promotes itself, picks the lowest other id and pushes.
    std::unique_ptr<Request> breq(p->makePeerRequest("sync", connection));
    *breq << p->id();
    p->sendToServer(*breq, true);
    EXPECT_EQ(p->role(), PeerGroup::server);
    const unsigned lowest = std::min(r->id(), s->id());
    const IUserLocation expected = lowest == r->id() ? r->myLocation() : s->myLocation();
    EXPECT_EQ(p->backupLocation(), expected);
    EXPECT_TRUE(waitFor(
        [&] { return r->serverLocation() == p->myLocation() && s->serverLocation() == p->myLocation(); }));
}

TEST_F(PeerGroupTest, LeavingServerHandsOverAndAbandonResetsEveryone) {
    auto p = node(), q = node(), r = node(), s = node();
    ASSERT_TRUE(join(*p, *q)); // Q server, P backup
    ASSERT_TRUE(join(*r, *q));
    ASSERT_TRUE(join(*s, *q));
    ASSERT_TRUE(
        waitFor([&] { return p->getPeerCount() == 3 && r->getPeerCount() == 3 && s->getPeerCount() == 3; }));
    q->leaveGroup();
    EXPECT_EQ(q->role(), PeerGroup::waiting);
    EXPECT_EQ(q->status(), PeerGroup::available);
    EXPECT_EQ(q->getPeerCount(), 0u);
    EXPECT_EQ(p->role(), PeerGroup::server);
    EXPECT_TRUE(waitFor(
        [&] { return r->serverLocation() == p->myLocation() && s->serverLocation() == p->myLocation(); }));
    EXPECT_TRUE(waitFor([&] { return p->getPeerCount() == 2; }));
    // The last push has reached both members (pushes and the dissolution are not ordered with each other).
    EXPECT_TRUE(waitFor([&] { return r->getPeerCount() == 2 && s->getPeerCount() == 2; }));

    p->abandonGroup();
    EXPECT_EQ(p->role(), PeerGroup::waiting);
    for (auto* g : {r.get(), s.get()})
        EXPECT_TRUE(
            waitFor([&] { return g->role() == PeerGroup::waiting && g->status() == PeerGroup::available; }));
}

TEST_F(PeerGroupTest, TagsAndSenderChecksRefuseBeforeAnyReceiverRuns) {
    auto p = node(), q = node();
    ASSERT_TRUE(join(*p, *q));
    auto send = [&](PeerGroup& to, const char* command, const std::function<void(Request&)>& values,
                    bool signIt, bool twoWay) {
        CountedPointer<Connection> c(m_manager->connection(to.myLocation().listener, false, 5));
        std::unique_ptr<Request> r(c->request(kGroup, command));
        PeerGroup::writeTagPlaceholder(*r);
        values(*r);
        if (signIt)
            PeerGroup::sign(*r);
        r->timeout(5);
        r->invoke(twoWay, true);
    };
    const unsigned before = PeerGroup::sm_refusals;
    // A dissolution naming a server other than P's own is refused (one-way: dropped).
    send(
        *p, "abandonGroup", [&](Request& r) { r << p->myLocation(); }, true, false);
    // A two-way request without a valid tag is answered with code 4.
    for (bool signIt : {false}) {
        try {
            send(
                *q, "canIJoinYou", [&](Request& r) { r << p->id() << p->myLocation(); }, signIt, true);
            ADD_FAILURE() << "an unsigned request was answered";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 4);
        }
    }
    // A joiner whose id does not belong to its host is refused.
    try {
        send(
            *q, "canIJoinYou", [&](Request& r) { r << (p->id() ^ 0x10000u) << p->myLocation(); }, true, true);
        ADD_FAILURE() << "a lying id was answered";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 4);
    }
    EXPECT_TRUE(waitFor([&] { return PeerGroup::sm_refusals - before == 3; }));
    EXPECT_EQ(p->role(), PeerGroup::backup);
    EXPECT_EQ(p->serverLocation(), q->myLocation());
    EXPECT_EQ(q->role(), PeerGroup::server);
}

TEST(PeerGroupTagTest, SignAndVerify) {
    PeerGroup::keySetting().set(ByteString(32, 0x11));
    PeerGroup::forgetSeenTags();
    Request r(kGroup, "sync");
    PeerGroup::writeTagPlaceholder(r);
    r << 42u;
    ASSERT_TRUE(PeerGroup::sign(r));
    r.makeHeaderFinal(false);
    Request received(kGroup, "sync");
    received.construct(r.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
    QXString<char> why;
    EXPECT_TRUE(PeerGroup::verify(received, &why)) << why;
    unsigned v = 0;
    received >> v;
    EXPECT_EQ(v, 42u);
    // The same tag again is a replay.
    Request replay(kGroup, "sync");
    replay.construct(r.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
    EXPECT_FALSE(PeerGroup::verify(replay, &why));
    EXPECT_EQ(std::string(why), "repeated tag");
    // Another key, or a changed value byte, fails the code.
    PeerGroup::forgetSeenTags();
    PeerGroup::keySetting().set(ByteString(32, 0x12));
    Request other(kGroup, "sync");
    other.construct(r.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
    EXPECT_FALSE(PeerGroup::verify(other, &why));
    EXPECT_EQ(std::string(why), "wrong tag");
    // No key: nothing is signed or accepted.
    PeerGroup::keySetting().reset();
    Request unsigned_(kGroup, "sync");
    PeerGroup::writeTagPlaceholder(unsigned_);
    EXPECT_FALSE(PeerGroup::sign(unsigned_));
    Request noKey(kGroup, "sync");
    noKey.construct(r.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
    EXPECT_FALSE(PeerGroup::verify(noKey, &why));
}

TEST(PeerGroupTextTest, RoleAndStatusTexts) {
    EXPECT_EQ(std::string(PeerGroup::roleToString(PeerGroup::backup)), "backup");
    EXPECT_EQ(std::string(PeerGroup::stateToString(PeerGroup::redirect)), "redirect");
    try {
        PeerGroup::roleToString(static_cast<PeerGroup::Role>(7));
        ADD_FAILURE();
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3);
        EXPECT_EQ(std::string(e.message()), "Role 7 was invalid in PeerGroup::roleToString(Role r)");
    }
    try {
        PeerGroup::stateToString(static_cast<PeerGroup::Status>(9));
        ADD_FAILURE();
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3);
        EXPECT_EQ(std::string(e.message()), "Status 9 was invalid in PeerGroup::stateToString(Status s)");
    }
}

// Writes a text before "joinYou"'s arguments; its partner on the other node reads it there.
class NoteAddon : public APeerGroupAddon {
public:
    explicit NoteAddon(std::string* seen) : m_seen(seen) {}
    void joinYouPreInvoke(Request& r) override { r << std::string("hello from joiner"); }
    void joinYouPreDispatch(Request& r) override {
        std::string text;
        r >> text;
        *m_seen = text;
    }
    void syncPreInvoke(Request& r) override { r << std::string("sync from member"); }
    void syncPreDispatch(Request& r) override {
        std::string text;
        r >> text;
        *m_seen = text;
    }

private:
    std::string* m_seen;
};

TEST_F(PeerGroupTest, AddonValuesTravelWithJoinYouAndNullAddonsAreSkipped) {
    std::string seenOnP, seenOnQ;
    auto p = node(), q = node();
    p->addAddon("a", new NoteAddon(&seenOnP));
    p->addAddon("b", nullptr);
    q->addAddon("a", new NoteAddon(&seenOnQ));
    ASSERT_TRUE(join(*p, *q));
    EXPECT_EQ(seenOnQ, "hello from joiner");
    EXPECT_EQ(p->role(), PeerGroup::backup);
    // The member's pull carries its add-on's value before the id; the server's partner reads it there and
    // the server still answers with the group.
    p->sync();
    EXPECT_EQ(seenOnQ, "sync from member");
    EXPECT_EQ(p->serverLocation(), q->myLocation());
    EXPECT_EQ(p->members().count(q->id()), 1u);
}

} // namespace peergrouptest

namespace peergrouptest {

// A lying member in Python, connecting from 127.0.0.2.
class PeerGroupLyingPeerTest : public PeerGroupTest {
protected:
    std::string lie(PeerGroup& to, const std::vector<std::string>& args) {
        std::vector<std::string> command{"/usr/bin/python3", testsupport::dataPath("PeerGroup/lying_peer.py"),
                                         std::to_string(to.myLocation().listener.port), std::string(64, '5'),
                                         kGroup};
        for (size_t i = 0; i < command[3].size(); i += 2)
            command[3][i + 1] = 'a';
        command.insert(command.end(), args.begin(), args.end());
        return testsupport::runProgram(command);
    }
};

TEST_F(PeerGroupLyingPeerTest, OnlyCorrectlyTaggedTruthfulRequestsAreServed) {
    auto a = node(), s = node(), q = node();
    ASSERT_TRUE(join(*q, *s)); // S server, Q backup
    testsupport::LogCapture log;
    const unsigned before = PeerGroup::sm_refusals;

    EXPECT_EQ(lie(*a, {"join", "40000"}), "result 1 1\n");
    EXPECT_EQ(lie(*a, {"join-untagged", "40000"}), "exception 4\n");
    EXPECT_EQ(lie(*a, {"join-wrong-key", "40000"}), "exception 4\n");
    EXPECT_EQ(lie(*a, {"join-replay", "40000"}), "result 1 1\nexception 4\n");
    EXPECT_EQ(lie(*a, {"join-as-loopback", "40000"}), "exception 4\n");
    EXPECT_EQ(PeerGroup::sm_refusals - before, 4u);

    // A push naming a server on another host than the sender's, and a dissolution from a node that is not
    // Q's server: refused, nothing changes.
    EXPECT_EQ(lie(*a, {"sync-group", "127.0.0.1", std::to_string(s->myLocation().listener.port)}), "sent\n");
    EXPECT_EQ(lie(*q, {"abandon", "127.0.0.1", std::to_string(s->myLocation().listener.port)}), "sent\n");
    EXPECT_TRUE(waitFor([&] { return PeerGroup::sm_refusals - before == 6; }));
    EXPECT_EQ(a->role(), PeerGroup::waiting);
    EXPECT_EQ(a->status(), PeerGroup::available);
    EXPECT_EQ(q->role(), PeerGroup::backup);
    EXPECT_EQ(q->serverLocation(), s->myLocation());

    // The refusals were warned about once for the address, naming it.
    size_t warnings = 0;
    for (const auto& line : log.matching("refused"))
        if (line.level == AppLog::kWarning && line.text.find("127.0.0.2") != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1u);

    // A truthful push is taken: A now believes the liar is its server.
    EXPECT_EQ(lie(*a, {"sync-group", "127.0.0.2", "40001"}), "sent\n");
    EXPECT_TRUE(waitFor([&] { return a->serverLocation().listener.host == "127.0.0.2"; }));
    EXPECT_EQ(a->role(), PeerGroup::peer);
}

} // namespace peergrouptest

namespace peergrouptest {

// A location where nothing listens: a port the kernel gave and took back.
IUserLocation deadLocation() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return IUserLocation(Endpoint("127.0.0.1", ntohs(a.sin_port)));
}

TEST_F(PeerGroupTest, UnreachableMemberIsRemovedByTheAwolChainAndTheRestArePushed) {
    auto p = node(), q = node(), r = node();
    ASSERT_TRUE(join(*p, *q)); // Q server, P backup
    ASSERT_TRUE(join(*r, *q));
    const IUserLocation dead = deadLocation();
    const unsigned deadId = PeerGroup::idFor(dead.listener);
    PeerGroup::Role given = PeerGroup::waiting;
    ASSERT_TRUE(q->addToList(deadId, dead, given));
    EXPECT_EQ(given, PeerGroup::peer);
    q->syncGroup(false);
    EXPECT_TRUE(waitFor([&] { return q->members().count(deadId) == 0; }));
    EXPECT_TRUE(waitFor([&] { return p->getPeerCount() == 2 && r->getPeerCount() == 2; }));
    EXPECT_EQ(p->members().count(deadId), 0u);

    // A report naming a member at another endpoint is ignored.
    q->reportAWOLPeer(r->id(), dead.listener);
    EXPECT_EQ(q->members().count(r->id()), 1u);
}

TEST_F(PeerGroupTest, PushSignedBeforeTheDissolutionDoesNotPullAMemberBack) {
    auto p = node(), q = node(), r = node();
    ASSERT_TRUE(join(*p, *q)); // Q server, P backup
    ASSERT_TRUE(join(*r, *q));
    ASSERT_TRUE(waitFor([&] { return p->getPeerCount() == 2 && r->getPeerCount() == 2; }));

    // A push of Q's group to R, signed before Q dissolves the group (engines in one process share the tag
    // nonce and counter) and delivered after R has taken the dissolution.
    CountedPointer<Connection> c(m_manager->connection(r->myLocation().listener, false, 5));
    std::unique_ptr<Request> late(c->request(kGroup, "syncGroup"));
    PeerGroup::writeTagPlaceholder(*late);
    *late << q->id() << q->myLocation() << p->myLocation();
    writeMemberMap(*late, PeerGroup::MemberMap{{q->id(), q->myLocation()}, {p->id(), p->myLocation()}});
    ASSERT_TRUE(PeerGroup::sign(*late));
    q->abandonGroup();
    ASSERT_TRUE(waitFor([&] { return r->role() == PeerGroup::waiting && p->role() == PeerGroup::waiting; }));
    late->timeout(30);
    late->invoke(true, true); // answered once R has dealt with it
    EXPECT_EQ(r->role(), PeerGroup::waiting);
    EXPECT_EQ(r->status(), PeerGroup::available);
    EXPECT_EQ(r->serverLocation(), IUserLocation::cm_empty);
    EXPECT_EQ(r->getPeerCount(), 0u);

    // A push signed after the dissolution is taken: R can be pulled into a new group.
    std::unique_ptr<Request> fresh(c->request(kGroup, "syncGroup"));
    PeerGroup::writeTagPlaceholder(*fresh);
    *fresh << q->id() << q->myLocation() << p->myLocation();
    writeMemberMap(*fresh, PeerGroup::MemberMap{{q->id(), q->myLocation()}});
    ASSERT_TRUE(PeerGroup::sign(*fresh));
    fresh->timeout(30);
    fresh->invoke(true, true);
    EXPECT_EQ(r->role(), PeerGroup::peer);
    EXPECT_EQ(r->serverLocation(), q->myLocation());
}

TEST_F(PeerGroupTest, RestoringOrderFollowsTheLowestReachableId) {
    std::vector<CountedPointer<PeerGroup>> n{node(), node(), node()};
    std::sort(n.begin(), n.end(), [](const auto& a, const auto& b) { return a->id() < b->id(); });
    auto& low = n[0];
    auto& mid = n[1];
    auto& high = n[2];
    auto others = [&](PeerGroup& self) {
        PeerGroup::MemberMap m;
        for (auto& g : n)
            if (g.get() != &self)
                m[g->id()] = g->myLocation();
        return m;
    };
    for (auto& g : n) {
        g->status(PeerGroup::inUse);
        g->syncGroup_i(0, IUserLocation::cm_empty, IUserLocation::cm_empty, others(*g));
    }
    // The highest asks the lowest reachable lower id, which takes the server role and pushes the group.
    ASSERT_TRUE(high->restoreOrderFromChaos(true));
    EXPECT_EQ(high->serverLocation(), low->myLocation());
    EXPECT_TRUE(waitFor([&] { return low->role() == PeerGroup::server; }));
    EXPECT_EQ(low->backupLocation(), mid->myLocation());
    EXPECT_TRUE(waitFor([&] { return mid->role() == PeerGroup::backup && high->role() == PeerGroup::peer; }));

    // The lowest id becomes the server without asking anybody.
    low->syncGroup_i(0, IUserLocation::cm_empty, IUserLocation::cm_empty, others(*low));
    ASSERT_TRUE(low->restoreOrderFromChaos(true));
    EXPECT_EQ(low->role(), PeerGroup::server);
    EXPECT_EQ(low->serverLocation(), low->myLocation());

    // Nobody reachable and not a candidate itself: the node gives up and is free again.
    auto lone = node();
    const IUserLocation dead = deadLocation();
    lone->status(PeerGroup::inUse);
    lone->syncGroup_i(0, dead, IUserLocation::cm_empty, {{PeerGroup::idFor(dead.listener), dead}});
    EXPECT_FALSE(lone->restoreOrderFromChaos(false));
    EXPECT_EQ(lone->role(), PeerGroup::waiting);
    EXPECT_EQ(lone->status(), PeerGroup::available);
    EXPECT_EQ(lone->getPeerCount(), 0u);
}

TEST_F(PeerGroupTest, AvailabilityAndAServerWithoutMembers) {
    auto p = node(), q = node();
    // Making a member available again changes nothing; an unavailable node comes back waiting.
    ASSERT_TRUE(join(*p, *q));
    p->makeAvailable();
    EXPECT_EQ(p->status(), PeerGroup::inUse);
    EXPECT_EQ(p->role(), PeerGroup::backup);
    p->makeUnavailable();
    EXPECT_EQ(p->status(), PeerGroup::unavailable);
    EXPECT_EQ(p->role(), PeerGroup::waiting);
    p->makeAvailable();
    EXPECT_EQ(p->status(), PeerGroup::available);
    // Q lost its only member: its next push leaves its own group.
    EXPECT_TRUE(waitFor([&] { return q->getPeerCount() == 0; }));
    q->syncGroup(false);
    EXPECT_EQ(q->role(), PeerGroup::waiting);
    EXPECT_EQ(q->status(), PeerGroup::available);
}

TEST_F(PeerGroupTest, APushToANodeOutOfServiceIsNotTakenAndItsServerIsToldSo) {
    auto p = node(), q = node(), r = node();
    ASSERT_TRUE(join(*p, *q)); // Q server, P backup
    ASSERT_TRUE(join(*r, *q));
    p->makeUnavailable();
    ASSERT_EQ(p->status(), PeerGroup::unavailable);
    // Q still counts P a member (a push of Q's crossed P's leave): Q's push reaches P, which takes nothing
    // of it, not even for a moment, and tells Q that it is not a member.
    ASSERT_TRUE(waitFor([&] { return q->getPeerCount() == 1; }));
    PeerGroup::Role given = PeerGroup::waiting;
    ASSERT_TRUE(q->addToList(p->id(), p->myLocation(), given));
    std::atomic<bool> watching{true}, tookIt{false};
    std::thread watch([&] {
        while (watching.load()) {
            if (p->role() != PeerGroup::waiting || p->status() != PeerGroup::unavailable || p->getPeerCount() != 0)
                tookIt = true;
            std::this_thread::yield();
        }
    });
    // (A push of the joins that P answered the same way may have taken P off Q's list again already.)
    q->syncGroup(false);
    EXPECT_TRUE(waitFor([&] { return q->getPeerCount() == 1 && q->members().count(p->id()) == 0; }));
    EXPECT_EQ(q->role(), PeerGroup::server);
    watching = false;
    watch.join();
    EXPECT_FALSE(tookIt.load());
    EXPECT_EQ(p->serverLocation(), IUserLocation::cm_empty);
    // Made available again, it is.
    p->makeAvailable();
    EXPECT_EQ(p->status(), PeerGroup::available);
}

} // namespace peergrouptest

namespace peergrouptest {

TEST(PeerGroupKeyTest, KeyComesFromTheEncipheredConfigurationAndIsNeverLogged) {
    const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    ByteString fromHex;
    for (size_t i = 0; i < hex.size(); i += 2)
        fromHex.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    struct Case {
        const char* name;
        IVariant value;
        bool taken;
        ByteString expected;
    };
    const std::vector<Case> cases = {
        {"32-byte blob", IVariant(ByteString(32, 0x77)), true, ByteString(32, 0x77)},
        {"64 hex digits", IVariant(QXString<char>(hex.c_str())), true, fromHex},
        {"16-byte blob", IVariant(ByteString(16, 0x77)), false, {}},
        {"63 hex digits", IVariant(QXString<char>(hex.substr(1).c_str())), false, {}},
        {"not hexadecimal", IVariant(QXString<char>(std::string(64, 'z').c_str())), false, {}},
        {"absent", IVariant(), false, {}},
    };
    for (const Case& c : cases) {
        PeerGroup::keySetting().reset();
        MemoryConfigFile secrets(true);
        if (!c.value.isNull())
            secrets.insert("Network", "PeerGroupKey", c.value);
        testsupport::LogCapture log;
        EXPECT_EQ(PeerGroup::configureKey(secrets), c.taken) << c.name;
        EXPECT_EQ(PeerGroup::keySetting().bytes(), c.expected) << c.name;
        for (const auto& line : log.lines())
            EXPECT_EQ(line.text.find("zzzz"), std::string::npos) << c.name << ": " << line.text;
    }
    // Without a key a group stays out of every group.
    PeerGroup::keySetting().reset();
    CountedPointer<PeerGroup> keyless(new PeerGroup(kGroup));
    keyless->makeAvailable();
    EXPECT_EQ(keyless->status(), PeerGroup::uninitialized);
    EXPECT_EQ(keyless->role(), PeerGroup::waiting);
}

} // namespace peergrouptest
