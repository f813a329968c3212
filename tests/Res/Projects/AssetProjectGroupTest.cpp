// The project exchange with the peer group over a SQLite store (rows checked with the sqlite3 tool): the
// handler of the four project commands as requests from a member arrive (notify, request, root request and
// root notify), the refusal of non-members and of inconsistent data, and the root question to members that
// all fail.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Res/Projects/AssetProjectPeers.h"
#include "Res/Projects/ProjectTestSupport.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Threads/ThreadManager.h"

namespace assetprojectgrouptest {

using projecttest::crcOf;
using projecttest::memOf;
using projecttest::oidsOf;
using projecttest::StoreKind;
using projecttest::StoreUnderTest;

// SetUp puts only the first of these in the group. The second uses a different address and port.
const Endpoint kMember("127.0.0.5", 5005);
const Endpoint kStranger("127.0.0.9", 5009);

// The module's group: a stand-in whose members the test sets, counting synchronisations.
class ProjectGroup : public LocalPeerGroup {
public:
    ProjectGroup() {
        setIdentity(1, IUserLocation(Endpoint("127.0.0.1", 1)));
        role(peer);
    }
    // Files the member under the id derived from its address, so that a request from that address
    // can be matched to it.
    void member(const Endpoint& at) {
        QX::MutexLock hold(m_mutex);
        m_members[PeerGroup::idFor(at)] = IUserLocation(at);
    }
    // Only counts, so a test can tell how often the module asked for a synchronisation without any
    // network traffic.
    void sync() override { ++syncs; }
    int syncs = 0;
};

// The request as the handler receives it from `sender`, after the group checked its tag.
Request received(Request& sent, const Endpoint& sender) {
    // The header has to be completed before the buffer is handed on, since the receiving request
    // is built from those bytes.
    sent.makeHeaderFinal(false);
    Request r(sent.interfaceName(), sent.command());
    // Both ends are this process, so the bytes are read in the host's own order.
    r.construct(sent.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
    // The sender's address does not travel in the fields. It is set here, and the handler judges
    // membership by it.
    r.address(sender);
    return r;
}

// A "ProjectUpdateNotify" from `sender` whose dependencies are written as given (not necessarily ascending).
void notify(uint32_t oid, const std::string& name, uint32_t crc, uint32_t version, const ByteString& data,
            const std::vector<uint32_t>& dependencies, const Endpoint& sender = kMember) {
    Request sent("LocalPeer::lab", "ProjectUpdateNotify");
    // The order of these fields is the message format: oid, name, crc, version, data,
    // dependencies. The handler reads them back in the same order.
    sent << oid << QXString<char>(name.c_str()) << crc << version << data << dependencies;
    Request r = received(sent, sender);
    // True means that the command is one of the module's, not that the data was accepted. Refusals
    // show only in the stored rows.
    EXPECT_TRUE(IAssetProject::onPeerDispatchCallback(r));
}

// Puts the module's static state in place by hand, with a SQLite store and a one-member group, and
// takes it down again after each test.
class AssetProjectGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedHost = NetApp::sm_NShost;
        NetApp::sm_NShost = "ns.district7.example";
        QX::MutexLock hold(IAssetProject::sm_projectMutex);
        IAssetProject::sm_assetProjectData.clear();
        // The module gets a plain pointer to the fixture's store. TearDown sets it back to null
        // before the store is destroyed.
        IAssetProject::sm_cacheImpl = m_store.get();
        IAssetProject::sm_initDone = true;
        IAssetProject::sm_shutdown = false;
        m_group = CountedPointer<ProjectGroup>(new ProjectGroup);
        m_group->member(kMember);
        IAssetProject::localPeerGroup(CountedPointer<LocalPeerGroup>(m_group.get()));
        // The group is now held by two counted pointers made from the same raw pointer, the
        // fixture's and the module's. This accounts for the second, so that dropping the module's
        // in TearDown leaves the fixture's usable.
        SmartBody::dupl(m_group.get());
    }
    void TearDown() override {
        IAssetProject::localPeerGroup(CountedPointer<LocalPeerGroup>());
        QX::MutexLock hold(IAssetProject::sm_projectMutex);
        IAssetProject::sm_assetProjectData.clear();
        IAssetProject::sm_cacheImpl = nullptr;
        IAssetProject::sm_initDone = false;
        // The host is a static shared by the whole program, so the saved value goes back for later
        // tests.
        NetApp::sm_NShost = m_savedHost;
    }
    std::string rows() {
        // Reads the database file with the command line tool, so a result does not depend on the
        // store's own reading code. Columns are separated by "|" and each row ends with a newline.
        return sqlitetest::cli(m_store.dbPath(),
                               "SELECT oid, name, version FROM asset_project_res ORDER BY oid;");
    }
    void store(uint32_t oid, const std::string& name, uint32_t version, const ByteString& data) {
        MemStorage bytes = memOf(data);
        // A failed ASSERT leaves only this helper. The calling test runs on, although it is marked
        // as failed.
        ASSERT_TRUE(m_store->updateProj(oid, name.c_str(), crcOf(data), version, bytes, OidSet()));
    }
    Endpoint nameServer() {
        Endpoint ns;
        return NetApp::getNSLocation(ns);
    }

    // Declared before the store, so it is destroyed after it.
    sqlitetest::ScopedSQLiteState m_sqliteState;
    StoreUnderTest m_store{StoreKind::SQLite};
    CountedPointer<ProjectGroup> m_group;
    QXString<char> m_savedHost;
};

// Stores one project at version 3, then sends notifications that must change nothing, and last one
// that must be accepted.
TEST_F(AssetProjectGroupTest, NotifyStoresConsistentNewerDataFromMembersOnly) {
    const ByteString data = projecttest::projectDescsOf({"P.a"});
    const ByteString other = projecttest::projectDescsOf({"P.b"});
    notify(7, "P", crcOf(data), 3, data, {8, 9});
    EXPECT_EQ(rows(), "7|P|3\n");
    // Not newer: kept as it is.
    notify(7, "P", crcOf(other), 2, other, {});
    // An equal version is not newer either, even though the data differs.
    notify(7, "P", crcOf(other), 3, other, {});
    // Inconsistent or from a stranger: nothing stored, whatever the version.
    struct Case {
        const char* what;
        uint32_t oid;
        std::string name;
        uint32_t crc;
        std::vector<uint32_t> dependencies;
        Endpoint sender;
    } cases[] = {
        {"wrong crc", 7, "P", crcOf(other) ^ 1, {}, kMember},
        {"descending dependencies", 7, "P", crcOf(other), {9, 8}, kMember},
        {"repeated dependency", 7, "P", crcOf(other), {8, 8}, kMember},
        {"control character in the name", 7, "P\n", crcOf(other), {}, kMember},
        {"empty name", 7, "", crcOf(other), {}, kMember},
        {"oid 0", 0, "P", crcOf(other), {}, kMember},
        {"not a member", 7, "P", crcOf(other), {}, kStranger},
    };
    // Version 9 is well above the stored 3, so the version cannot be the reason for a refusal.
    // Only the flaw named in the case can.
    for (const Case& c : cases)
        notify(c.oid, c.name, c.crc, 9, other, c.dependencies, c.sender);
    EXPECT_EQ(rows(), "7|P|3\n");
    // Still the dependencies 8 and 9 of the first notification: no refused one added to them or
    // cleared them.
    EXPECT_EQ(sqlitetest::cli(m_store.dbPath(), "SELECT count(*) FROM dependency;"), "2\n");
    // The same data and name without a flaw are accepted at version 4, which confirms that the
    // cases above failed for their flaws.
    notify(7, "P", crcOf(other), 4, other, {});
    EXPECT_EQ(rows(), "7|P|4\n");
}

// A member sends the oid, crc and version it holds of each project and gets back those the store
// has in a newer version, keyed by name.
TEST_F(AssetProjectGroupTest, RequestAnswersNewerProjectsAndTheRootUnderItsName) {
    const ByteString root = projecttest::rootDataOf({{"P", 7}});
    const ByteString p = projecttest::projectDescsOf({"P.a"});
    store(1, "/", 5, root);
    EXPECT_FALSE(m_store->updateProjOid("/", 1)) << "the stored row already names the root";
    store(7, "P", 3, p);
    // Sends one request and returns the projects in the answer, empty when there are none.
    const auto ask = [&](std::list<RawDataValidator> validators, const Endpoint& sender = kMember) {
        Request sent("LocalPeer::lab", "ProjectUpdateRequest");
        sent << validators;
        Request r = received(sent, sender);
        EXPECT_TRUE(IAssetProject::onPeerDispatchCallback(r));
        // The handler writes its answer into the request it was given, so reading starts again
        // from the beginning.
        r.rewind();
        std::map<QXString<char>, KeyedRawData> answer;
        bool any = false;
        // The flag comes first and the map follows only if it is true. Reading the map regardless
        // would run past the answer.
        r >> any;
        if (any)
            r >> answer;
        EXPECT_EQ(any, !answer.empty());
        return answer;
    };
    EXPECT_TRUE(ask({}).empty());
    EXPECT_TRUE(ask({{7, crcOf(p), 3}, {1, crcOf(root), 5}}).empty()) << "all current";
    // The same question about project 7 is answered for a member just below, so only the sender
    // can make the difference.
    EXPECT_TRUE(ask({{7, 0, 2}}, kStranger).empty()) << "not a member";
    // Oid 0 asks for the root without knowing its oid: 4 is older than the stored 5, so it is
    // sent. Project 7 at 2 is older than 3 and is sent too. Oid 99 is not stored and is left out.
    std::map<QXString<char>, KeyedRawData> answer = ask({{0, 0, 4}, {7, 0, 2}, {99, 0, 0}});
    ASSERT_EQ(answer.size(), 2u);
    // The answer gives the root's real oid, 1, and not the 0 that was asked with.
    EXPECT_EQ(answer.at("/").m_validator, RawDataValidator(1, crcOf(root), 5));
    EXPECT_EQ(answer.at("/").m_data.m_buffer, root);
    EXPECT_EQ(answer.at("P").m_validator, RawDataValidator(7, crcOf(p), 3));
}

// A root oid has meaning only within one name server, so both commands carry the sender's name
// server and take effect only if it matches this one.
TEST_F(AssetProjectGroupTest, RootRequestAndNotifyKeepToTheSameNameServer) {
    const ByteString root = projecttest::rootDataOf({{"P", 7}});
    store(4, "/", 5, root);
    EXPECT_FALSE(m_store->updateProjOid("/", 4)) << "the stored row already names the root";
    // Gives the root oid from the answer, or -1 if the handler reports none newer. The oid follows
    // only after a true flag.
    const auto ask = [&](uint32_t theirs, const Endpoint& ns) {
        Request sent("LocalPeer::lab", "ProjectUpdateRootRequest");
        sent << theirs << ns;
        Request r = received(sent, kMember);
        EXPECT_TRUE(IAssetProject::onPeerDispatchCallback(r));
        r.rewind();
        bool newer = false;
        uint32_t oid = 0;
        r >> newer;
        if (newer)
            r >> oid;
        return newer ? static_cast<int>(oid) : -1;
    };
    EXPECT_EQ(ask(2, nameServer()), 4);
    EXPECT_EQ(ask(4, nameServer()), -1) << "its own root oid";
    // Only the host differs and the port is the same, so the host has to be part of the
    // comparison.
    EXPECT_EQ(ask(2, Endpoint("ns.other.example", nameServer().port)), -1) << "another name server";

    const auto rootNotify = [&](uint32_t oid, const Endpoint& ns) {
        Request sent("LocalPeer::lab", "ProjectUpdateRootNotify");
        sent << oid << ns;
        Request r = received(sent, kMember);
        EXPECT_TRUE(IAssetProject::onPeerDispatchCallback(r));
    };
    const auto storedRoot = [&] {
        uint32_t oid = 0;
        m_store->loadProjOid("/", oid);
        return oid;
    };
    rootNotify(9, Endpoint("ns.other.example", nameServer().port));
    EXPECT_EQ(storedRoot(), 4u);
    rootNotify(4, nameServer());
    EXPECT_EQ(storedRoot(), 4u);
    // The root project is not loaded: the new root is recorded, its record incomplete (fetched before use).
    rootNotify(9, nameServer());
    EXPECT_EQ(storedRoot(), 9u);
    // The one row has moved from oid 4 to 9 and its version is now 0 instead of 5, so any real
    // version counts as newer.
    EXPECT_EQ(rows(), "9|/|0\n");
    // Any other command is not the module's.
    Request sent("LocalPeer::lab", "LoginUpdateNotify");
    Request r = received(sent, kMember);
    // False leaves the command to another handler.
    EXPECT_FALSE(IAssetProject::onPeerDispatchCallback(r));
}

TEST_F(AssetProjectGroupTest, AllMembersFailingLeaveTheStoredRootAndSyncOnce) {
    PeerGroup::keySetting().set(ByteString(32, 0x33));
    ConnectionManager::installServerWorker(nullptr);
    auto manager = std::make_unique<ConnectionManager>();
    // These ports refuse connections, so asking the two members added below fails without waiting
    // for an answer.
    sockettest::RefusingPort first, second;
    m_group->member(Endpoint("127.0.0.1", first.port()));
    m_group->member(Endpoint("127.0.0.1", second.port()));
    store(4, "/", 5, projecttest::rootDataOf({{"P", 7}}));
    EXPECT_FALSE(m_store->updateProjOid("/", 4)) << "the stored row already names the root";
    // Passed in as the oid known so far and overwritten with the stored root's, although no member
    // answered.
    uint32_t oid = 2;
    AssetProjectPeers::localGroup().getNewRootProjOidFromGroup(oid);
    EXPECT_EQ(oid, 4u);
    // One synchronisation for the whole round, not one for each member that failed.
    EXPECT_EQ(m_group->syncs, 1);
    AssetProjectPeers::localGroup().getLatestProjectsFromGroup(oidsOf({7}));
    // The second question also adds exactly one.
    EXPECT_EQ(m_group->syncs, 2);
    // The manager goes before the registry is cleared and the key is reset, so it is not left
    // running without them.
    manager.reset();
    ConnectionManager::clearInterfaceRegistry();
    PeerGroup::keySetting().reset();
}

} // namespace assetprojectgrouptest
