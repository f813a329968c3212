// The peer store with a stand-in peer group in this process: what it asks of the group, which searches it
// ends, which entries it skips, the download service it shares, and its answer to the service's peer
// request. The searches between real installations are in PeerStoreNamespaceTest.
#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Transport/ConnectionManager.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Res/Download/Download_i.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Remote/ASNet.h"
#include "Res/Remote/ASPeer.h"
#include "Res/Remote/RemoteTestSupport.h"
#include "Res/Stores/AssetStoreChain.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Crypto/KeySetting.h"

namespace aspeertest {

// A group that answers searches as the test says and counts what the store asks.
class StandInGroup : public LocalPeerGroup, public LocalPeerGroup::Service {
public:
    QXString<char> groupName() override { return "lab"; }
    CountedPointer<LocalPeerGroup> findOrCreate(const QXString<char>& name) override {
        CountedPointer<LocalPeerGroup> group;
        if (name == "lab")
            group = this;
        return group;
    }
    void AddRef() override { ++users; }
    int Release() override { return --users; }
    bool getPeersToSearch(std::list<SearchEntry>& out) override {
        ++searches;
        out = entries;
        return accept;
    }
    bool endSearch() override {
        ++ended;
        return true;
    }
    bool isAPeer(const Endpoint& endpoint) override { return endpoint.host != "10.9.9.9"; }
    void sync() override { ++syncs; }
    void getGroupMembersToIterate(std::list<Endpoint>& out, GroupListFilters, int) override { out = members; }

    std::list<SearchEntry> entries;
    std::list<Endpoint> members;
    bool accept = true;
    int users = 0, searches = 0, ended = 0, syncs = 0;
};

class PeerStore : public remotetest::ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        SmartBody::dupl(&m_group); // the test's own reference: the store's never destroys it
        LocalPeerGroup::install(&m_group);
        // As with a course server that publishes no content digests: members' files are taken as they come.
        ContentDigests::reset();
        ContentDigests::noteNonePublished();
    }
    void TearDown() override {
        ContentDigests::reset();
        LocalPeerGroup::install(nullptr);
        ConnectionManager::removeInterface("Download");
        ClientFixture::TearDown();
    }
    StandInGroup m_group;
};

TEST_F(PeerStore, SearchesAreEndedOnlyWhenAccepted) {
    remotetest::ServiceNode holder(remote(), "lab");
    remotetest::randomFile(remote() + "/x", 3000);
    {
        CountedPointer<ASPeer> store(new ASPeer("localStore", "lab", ""));
        EXPECT_EQ(m_group.users, 1);
        EXPECT_EQ(std::string(store->peerKey()), "lab");
        store->net().m_pushEnabled = false; // as the factory makes it by default
        AssetStoreMgr::registerPath("default", "localStore", m_config);
        AssetStoreChain chain;
        ASSERT_TRUE(AssetStoreMgr::GetStoreChain("default", chain));

        // Nothing missing: no search at all.
        CountedPointer<AssetGroup> none(new AssetGroup("default"));
        CapturedLog log;
        store->preLoad(chain, *none);
        EXPECT_EQ(m_group.searches, 0);
        EXPECT_EQ(log.linesWith("Not trying peers, since we have all assets.").size(), 1u);

        // A refused search is not ended here (the group undoes its own count).
        CountedPointer<AssetGroup> group(new AssetGroup("default"));
        group->Add(FileVer("x", 0, 0));
        m_group.accept = false;
        store->preLoad(chain, *group);
        EXPECT_EQ(m_group.searches, 1);
        EXPECT_EQ(m_group.ended, 0);
        EXPECT_EQ(log.linesWith("Could not get peers to search!").size(), 1u);

        // Accepted: an entry that is no member is skipped without a word, a dead one is tried and troubles
        // the search, the holder serves; one endSearch and one sync.
        m_group.accept = true;
        m_group.entries = {
            {Endpoint("10.9.9.9", 7000), true}, {Endpoint("127.0.0.1", 1), true}, {holder.endpoint(), true}};
        store->preLoad(chain, *group);
        EXPECT_TRUE(group->FilesToBring().empty());
        EXPECT_EQ(m_group.ended, 1);
        EXPECT_EQ(m_group.syncs, 1);
        EXPECT_TRUE(log.linesWith("10.9.9.9").empty());
        EXPECT_EQ(log.linesWith("All assets retrieved.").size(), 1u);
        EXPECT_EQ(remotetest::sha256(local() + "/x"), remotetest::sha256(remote() + "/x"));
        EXPECT_EQ(holder.served(), 1);
    }
    EXPECT_EQ(m_group.users, 0) << "the store's use of the group ends with it";
}

// Without a table in use or the server's word that it publishes none, nothing a member brings could be
// taken: the store asks no member, neither for files (said once) nor for revisions; the signed table itself
// is still asked for under a key.
TEST_F(PeerStore, NoMemberIsAskedWhileNothingCouldBeVerified) {
    remotetest::ServiceNode holder(remote(), "lab");
    remotetest::randomFile(remote() + "/x", 3000);
    ContentDigests::reset();
    CountedPointer<ASPeer> store(new ASPeer("localStore", "lab", ""));
    store->net().m_pushEnabled = false;
    AssetStoreMgr::registerPath("default", "localStore", m_config);
    AssetStoreChain chain;
    ASSERT_TRUE(AssetStoreMgr::GetStoreChain("default", chain));
    m_group.entries = {{holder.endpoint(), true}};
    m_group.members = {holder.endpoint()};
    CapturedLog log;
    for (int round = 0; round < 2; ++round) {
        CountedPointer<AssetGroup> group(new AssetGroup("default"));
        group->Add(FileVer("x", 0, 0));
        store->preLoad(chain, *group);
        EXPECT_EQ(group->wanted().size(), 1u);
    }
    EXPECT_EQ(m_group.searches, 0);
    EXPECT_EQ(holder.served(), 0);
    EXPECT_EQ(log.linesWith("nothing is taken from the other computers").size(), 1u);
    FileVer asked("x", 0, 0);
    EXPECT_FALSE(store->dir(asked));
    EXPECT_EQ(asked.revision, 0u);
    // The table may be brought under a key (any key here: the holder has no table to give), so the search
    // goes ahead.
    ContentDigests::signingKey().set(ByteString{0x30, 0x59});
    CountedPointer<AssetGroup> table(new AssetGroup("default"));
    table->Add(FileVer(ContentDigests::kTableName, 0, 0));
    store->preLoad(chain, *table);
    EXPECT_EQ(m_group.searches, 1);
    ContentDigests::signingKey().reset();
}

// The start's wait for a group that is still forming: none without a peer store or once the group has formed;
// with a waiting group it ends as the group forms, at the bound when it does not, or when the caller gives
// up.
TEST_F(PeerStore, TheWaitForAFormingGroupEndsWhenItFormsOrAtItsBound) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    EXPECT_FALSE(ASPeer::waitForGroupsToForm(5)) << "no peer store";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    {
        CountedPointer<ASPeer> store(new ASPeer("localStore", "lab", ""));
        m_group.role(PeerGroup::waiting);
        start = Clock::now();
        std::thread forms([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_group.role(PeerGroup::backup);
        });
        EXPECT_TRUE(ASPeer::waitForGroupsToForm(20));
        forms.join();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

        start = Clock::now();
        EXPECT_FALSE(ASPeer::waitForGroupsToForm(5)) << "the group has formed: nothing to wait for";
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

        m_group.role(PeerGroup::waiting);
        start = Clock::now();
        EXPECT_FALSE(ASPeer::waitForGroupsToForm(1));
        EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));

        // The caller hears the whole seconds left while the wait goes on, and ends it by answering false.
        std::vector<int> told;
        start = Clock::now();
        EXPECT_FALSE(ASPeer::waitForGroupsToForm(30, [&told](int left) {
            told.push_back(left);
            return told.size() < 3;
        }));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        ASSERT_EQ(told.size(), 3u);
        EXPECT_EQ(told.front(), 30);
        EXPECT_LE(told.back(), 30);
    }
    start = Clock::now();
    EXPECT_FALSE(ASPeer::waitForGroupsToForm(5)) << "the store is gone, and its group with it";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST_F(PeerStore, SharesTheDownloadServiceAndAnswersPeerRequests) {
    CountedPointer<ASPeer> store(new ASPeer("packStore", "lab", "labPath"));
    CountedPointer<Interface> found = ConnectionManager::findInterface("Download");
    auto* service = dynamic_cast<Download_i*>(found.get());
    ASSERT_NE(service, nullptr) << "the store registers a service when none is there";
    CountedPointer<ASPeer> second(new ASPeer("packStore", "lab", "other"));
    EXPECT_EQ(ConnectionManager::findInterface("Download").get(), found.get()) << "and shares it";
    second = nullptr;

    // Peer requests: another group's path leaves the flag; this group's is allowed with no search open.
    const INotificationReason reason = Download_i::PeerRequestMsg::PeerRequestReason();
    Download_i::PeerRequestMsg other(reason, *service, "elsewhere");
    other.allow = false;
    store->OnNotify(other);
    EXPECT_FALSE(other.allow);
    Download_i::PeerRequestMsg own(reason, *service, "lab");
    store->OnNotify(own);
    EXPECT_TRUE(own.allow);

    // The search path is served to members only: a host that is not one gets code 4.
    std::list<QX::FileInfo> pieces;
    try {
        service->prepare("192.0.2.7", FileVerList{FileVer("x", 0, 0)}, 1000, "labPath", 1, false, pieces);
        ADD_FAILURE() << "served";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kNotAuthorized);
    }
}

} // namespace aspeertest
