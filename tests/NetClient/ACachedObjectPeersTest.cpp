/*
 * Tests how cached object copies travel between the members of a peer group, in both directions.
 * For incoming traffic, helpers build a request, deliver it to the handlers registered with a
 * recording group, and look at the answer or at what the store then holds. For outgoing traffic, a
 * proxy announces its copy or asks for a newer one; announcements are collected in the group, and
 * questions reach a test server whose address the group gives as its member. The group and its key
 * are installed globally, so they are set before sharing starts and removed after each test.
 */
#include <filesystem>

#include "NetClient/AdminTestSupport.h"
#include "NetClient/CachedObjectTestSupport.h"
#include "TestSupport/LogCapture.h"

namespace acachedobjectpeerstest {

using cachedobjecttest::CachedObjectFixture;
using Header = ACachedObjectProxy::DataHeader;

// The recording group of the login tests, counting the membership updates asked for.
class CountingGroup : public admintest::RecordingGroup {
public:
    // Only counts and does not call the base class, so a test can tell whether a proxy fell back
    // on a membership update.
    void sync() override { ++syncs; }
    std::atomic<int> syncs{0};
};

// What ask() read from an answer. Apart from found, the fields are filled only when found is true
// and otherwise keep their defaults.
struct PeerAnswer {
    bool found = false;
    Header header;
    VDictionary values;
    std::set<QXString<char>> names;
};

class ACachedObjectPeersTest : public CachedObjectFixture {
protected:
    void SetUp() override {
        CachedObjectFixture::SetUp();
        LocalPeerGroup::install(&group);
        open("files", true);
        group.memberAddress = peer.endpoint();
        PeerGroup::keySetting().set(ByteString(32, 0x5a));
        ACachedObjectProxy::startPeerShare();
    }
    // The base class is torn down while the group is still installed. Then the global pointer is
    // cleared, because group is a member of this fixture and would leave it dangling for the next
    // test.
    void TearDown() override {
        CachedObjectFixture::TearDown();
        LocalPeerGroup::install(nullptr);
        PeerGroup::keySetting().reset();
    }

    // Writes the part both commands begin with; the order of the fields is the message format. The
    // object id goes out twice, in the token and in the header, and the token's text is left
    // empty.
    Request message(const char* command, const std::string& type, const Header& h) {
        Request r(group.interfaceName(), command);
        r << AuthToken(h.oid, QXString<char>()) << QXString<char>(type) << h.oid << h.ccoVersion
          << h.localRevision << h.generation;
        return r;
    }
    PeerAnswer ask(const std::string& type, const Header& h, bool fromMember = true) {
        Request r = message("COUpdateRequest", type, h);
        // Delivery counts as handled even for a caller that is not a member; the refusal shows
        // only as found being false.
        EXPECT_TRUE(
            group.deliver(r, fromMember ? group.memberCaller() : Endpoint("127.0.0.77", 4100), false));
        PeerAnswer a;
        Request& answer = group.lastAnswer;
        answer >> a.found;
        if (a.found) {
            answer >> a.header.oid >> a.header.ccoVersion >> a.header.localRevision >> a.header.generation;
            // The cast picks the extraction of the underlying container, matching the form in
            // which notify() and the member's answers in these tests write their values.
            answer >> static_cast<VDictionary::base_type&>(a.values) >> a.names;
        }
        return a;
    }
    // Returns whether the command was handled, not whether the copy was taken: a notice with an
    // older header also gives true. Use storedAlpha() to see the effect.
    bool notify(const std::string& type, const Header& h, const VDictionary& values) {
        Request r = message("COUpdateNotify2", type, h);
        r << static_cast<const VDictionary::base_type&>(values) << std::set<QXString<char>>{"Alpha"};
        return group.deliver(r, group.memberCaller(), false);
    }
    // Stores a copy of user 42's "AGData" with that header.
    void store(const Header& h, int alpha) {
        // Writes straight to the store instead of going through save() and commit(), so the header
        // is exactly the one the test passes in.
        CountedPointer<CachedObjectProxy> p = proxy();
        p->m_header = h;
        (*p->m_modules)["Alpha"] = IVariant(alpha);
        QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
        ASSERT_TRUE(ACachedObjectProxy::sm_coStoreImpl->writeData(p.get()));
    }
    int storedAlpha() {
        // A new proxy each time, so the value comes from the store and not from what an earlier
        // proxy holds in memory.
        CountedPointer<CachedObjectProxy> p = proxy();
        return (*p->load(42, true))["Alpha"].toInt32();
    }

    CountingGroup group;
    admintest::SecurityServer peer;
};

TEST_F(ACachedObjectPeersTest, JoinsTheGroupOnce) {
    EXPECT_EQ(group.users, 1);
    EXPECT_EQ(group.handlers.size(), 2u);
    ACachedObjectProxy::startPeerShare();
    EXPECT_EQ(group.users, 1);
    ACachedObjectProxy::deinitialize();
    EXPECT_EQ(group.users, 0);
    EXPECT_TRUE(group.handlers.empty());
}

TEST_F(ACachedObjectPeersTest, AnswersOnlyWithANewerCopy) {
    // The rows are weighed against this header, and its second number counts before the third: an
    // asker with 1, 4 is older than 3, 0 despite the larger third number, while 3, 1 is newer.
    store(Header{42, 3, 0, 0}, 1);
    const struct {
        const char* name;
        std::string type;
        Header asker;
        bool fromMember;
        bool found;
    } cases[] = {
        {"equal header", "AGData", Header{42, 3, 0, 0}, true, false},
        {"older asker", "AGData", Header{42, 1, 4, 0}, true, true},
        {"newer asker", "AGData", Header{42, 3, 1, 0}, true, false},
        {"never stored", "AGData", Header{43, 0, 0, 0}, true, false},
        {"not a member", "AGData", Header{42, 1, 0, 0}, false, false},
        {"type naming a path", "../x", Header{42, 0, 0, 0}, true, false},
    };
    for (const auto& c : cases) {
        const PeerAnswer a = ask(c.type, c.asker, c.fromMember);
        EXPECT_EQ(a.found, c.found) << c.name;
        if (a.found) {
            EXPECT_EQ(a.header, (Header{42, 3, 0, 0})) << c.name;
            EXPECT_EQ(a.values.count("Alpha"), 1u) << c.name;
        }
    }
    // "../x" leads out of the store's folder, so an x here would mean the type had been used as a
    // path.
    EXPECT_FALSE(std::filesystem::exists(dir().path() + "/cache/x"));
    Request other(group.interfaceName(), "SomethingElse");
    EXPECT_FALSE(group.deliver(other, group.memberCaller(), false));
}

TEST_F(ACachedObjectPeersTest, NoticesCreateOrRewriteButNeverOverwriteNewer) {
    VDictionary values;
    values["Alpha"] = IVariant(5);
    // An equal header is enough for a notice to be stored, whereas a question with an equal header
    // gets no copy. Below, 1, 9 loses to 2, 0 because the second number decides first.
    EXPECT_TRUE(notify("AGData", Header{42, 2, 0, 0}, values));
    EXPECT_EQ(storedAlpha(), 5);
    values["Alpha"] = IVariant(6);
    EXPECT_TRUE(notify("AGData", Header{42, 2, 0, 0}, values)); // equal header: rewritten
    EXPECT_EQ(storedAlpha(), 6);
    values["Alpha"] = IVariant(7);
    EXPECT_TRUE(notify("AGData", Header{42, 1, 9, 0}, values)); // older: ignored
    EXPECT_EQ(storedAlpha(), 6);
    EXPECT_TRUE(notify("../x", Header{42, 9, 0, 0}, values));
    EXPECT_FALSE(std::filesystem::exists(dir().path() + "/cache/x"));
    // No journal entry on the receiving side.
    EXPECT_FALSE(std::filesystem::exists(cco() + "/cop.log"));
}

TEST_F(ACachedObjectPeersTest, AnnouncesOnlyCopiesThatAreNotStale) {
    CountedPointer<CachedObjectProxy> p = proxy();
    p->load(42, true);
    p->m_stale = true;
    p->informGroupOfNewCO();
    {
        // Held in a block of its own, so the mutex is free again before the next announcement is
        // recorded.
        std::lock_guard<std::mutex> hold(group.mutex);
        EXPECT_TRUE(group.notified.empty());
    }
    p->m_stale = false;
    p->informGroupOfNewCO();
    std::lock_guard<std::mutex> hold(group.mutex);
    ASSERT_EQ(group.notified.size(), 1u);
    Request& sent = group.notified[0];
    EXPECT_EQ(sent.command(), "COUpdateNotify2");
    AuthToken token;
    sent >> token;
    EXPECT_EQ(token.user, 42u);
    EXPECT_TRUE(token.token.empty()) << "the token text never goes to peers";
}

TEST_F(ACachedObjectPeersTest, TakesANewerCopyFromAMember) {
    store(Header{42, 1, 0, 0}, 1);
    peer.answerWith("COUpdateRequest", [](Request& reply) {
        // Found, then object id and the three header numbers, in the order ask() reads them. The u
        // suffixes matter, since the literal's type picks the encoding.
        reply << true << 42u << 4u << 0u << 0u;
        VDictionary values;
        values["Alpha"] = IVariant(9);
        reply << static_cast<const VDictionary::base_type&>(values) << std::set<QXString<char>>();
    });
    CountedPointer<CachedObjectProxy> p = proxy();
    p->load(42, true);
    p->syncCacheFromGroup();
    EXPECT_EQ(p->m_header, (Header{42, 4, 0, 0}));
    EXPECT_EQ((*p->m_modules)["Alpha"].toInt32(), 9);
    EXPECT_EQ(storedAlpha(), 9);
    EXPECT_EQ(group.syncs, 0);
    // The request carried the group's tag, which a member verifies (a member refuses one without it).
    const auto asked = peer.received("COUpdateRequest");
    ASSERT_EQ(asked.size(), 1u);
    {
        Request incoming(static_cast<Connection*>(nullptr));
        MemStorage stored(asked[0].plain, false);
        // The bytes were written in this same process, so the host's order is the right one to
        // parse them with.
        incoming.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
        QXString<char> why;
        EXPECT_TRUE(PeerGroup::verify(incoming, &why)) << why;
        AuthToken token;
        QXString<char> type;
        incoming >> token >> type;
        EXPECT_EQ(type, "AGData");
    }
    // A member answering with another object's copy changes nothing.
    peer.answerWith("COUpdateRequest", [](Request& reply) {
        // The version 8 is higher than the 4 held, so only the foreign object id 99 can be the
        // reason for turning this copy down.
        reply << true << 99u << 8u << 0u << 0u;
        reply << static_cast<const VDictionary::base_type&>(VDictionary()) << std::set<QXString<char>>();
    });
    p->syncCacheFromGroup();
    EXPECT_EQ(p->m_header, (Header{42, 4, 0, 0}));
}

TEST_F(ACachedObjectPeersTest, FailedMemberEndsWithSync) {
    testsupport::LogCapture log;
    peer.fail("COUpdateRequest", 3079);
    CountedPointer<CachedObjectProxy> p = proxy();
    p->load(42, true);
    p->syncCacheFromGroup();
    // A member that fails makes the proxy ask for a membership update once; after the successful
    // exchange in the test above the count stayed at 0.
    EXPECT_EQ(group.syncs, 1);
    EXPECT_FALSE(log.matching(", while trying to send to ").empty());
}

} // namespace acachedobjectpeerstest
