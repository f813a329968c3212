/*
 * Checks how CSuperCache gathers entry points and which copies it accepts. Without pack files the
 * server lists validators (oid, crc, version); an up-to-date copy comes from the attached store,
 * the rest from getStartPoints, and a fetched copy is checked against its crc before it is stored.
 * With pack files the start nodes from the server supply names, and the result is the contents of
 * the routing files so named. Each fixture connects a proxy to a local server whose replies the
 * test sets beforehand. CSuperCache holds proxy and store for the process, so they are detached
 * after each test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/AdminTestSupport.h"
#include "NetClient/IAdmin.h"
#include "NetClient/NetworkShutdown.h"
#include "Res/Client/IResSuper.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "Supervisor/Cache/CSuperCache.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Crypto/GzipStorage.h"

namespace entrypointstest {

using Items = std::list<KeyedRawData>;
using Validators = CSuperCache::ValidatorList;

// The gzip form (by `gzip -6`) of a start node named `name`, the way the server sends an entry point.
ByteString storedStart(const char* name) {
    CountedPointer<IJoinNode> go(new IJoinNode(IJoinNode::kStart));
    go->SetName(name);
    go->AddFollower(CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop)));
    return modeltest::gzippedMessageOf(CountedPointer<AGNode>(go));
}

std::string text(const ByteString& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A routing cache store in memory for entry points, learners and curricula; records writes and erases.
class MemoryRoutingStore : public QX::ASuperCacheStore {
public:
    struct Entry {
        unsigned crc, version;
        ByteString bytes;
    };
    struct User {
        ValidatorList eps;
    };
    bool updateDef(unsigned, unsigned, unsigned, MemStorage&, const OidSet&) override { return false; }
    bool loadDefInfo(unsigned, unsigned&, unsigned&, OidSet&, bool) override { return false; }
    bool loadDef(unsigned, unsigned&, unsigned&, MemStorage&, OidSet&) override { return false; }
    bool eraseDef(unsigned) override { return false; }
    bool updateEp(unsigned oid, unsigned crc, unsigned version, MemStorage& bytes, const OidSet&) override {
        calls.push_back("updateEp " + std::to_string(oid));
        eps[oid] = Entry{crc, version, bytes.m_buffer};
        return true;
    }
    // A miss leaves the caller's variables alone, and a hit does not enter the call list, so the
    // list shows changes to the store and no reads.
    bool loadEp(unsigned oid, unsigned& crc, unsigned& version, MemStorage& bytes, OidSet&) override {
        auto found = eps.find(oid);
        if (found == eps.end())
            return false;
        crc = found->second.crc;
        version = found->second.version;
        bytes.assume(found->second.bytes, false);
        return true;
    }
    bool loadEpInfo(unsigned oid, unsigned& crc, unsigned& version, OidSet&, bool) override {
        auto found = eps.find(oid);
        if (found == eps.end())
            return false;
        crc = found->second.crc;
        version = found->second.version;
        return true;
    }
    bool eraseEp(unsigned oid) override {
        calls.push_back("eraseEp " + std::to_string(oid));
        return eps.erase(oid) != 0;
    }
    bool updateUserEPs(unsigned, ITime&, ValidatorList&, CurriculumMap&) override { return false; }
    bool loadUserEPs(unsigned user, ITime&, ValidatorList& list, CurriculumMap&) override {
        auto found = users.find(user);
        if (found == users.end())
            return false;
        list = found->second.eps;
        return true;
    }
    bool saveUserEPs(unsigned user, const ITime&, const ValidatorList& list, const CurriculumMap&) override {
        calls.push_back("saveUserEPs " + std::to_string(user));
        users[user] = User{list};
        return true;
    }
    bool saveUserCurriculum(unsigned, unsigned, const ITime&, const CurriculumMap&) override { return false; }
    bool eraseUserCurriculum(unsigned user) override {
        calls.push_back("eraseUserCurriculum " + std::to_string(user));
        return users.erase(user) != 0;
    }
    // The curricula replace the caller's set, while the entry points are added to theirs. The oids
    // come from the stored entries, so one that no curriculum lists, such as 99 in the curriculum
    // test, is reported too.
    bool getAllCurriculum(OidSet& c, OidSet& e) override {
        c = curricula;
        for (const auto& entry : eps)
            e.insert(entry.first);
        return true;
    }
    bool eraseCurriculum(unsigned curriculum) override {
        calls.push_back("eraseCurriculum " + std::to_string(curriculum));
        return curricula.erase(curriculum) != 0;
    }
    bool loadAvailEP(const IVariant&, RawDataValidator&) override { return false; }
    bool saveAvailEP(const RawDataValidator&) override { return false; }

    std::map<unsigned, Entry> eps;
    std::map<unsigned, User> users;
    OidSet curricula;
    std::vector<std::string> calls;
};

// Server replies of the Supervisor interface.
void writeValidators(Request& reply, const Validators& list) {
    // The leading true says that the learner has a subscription; the rows without one send a lone
    // false.
    reply << true << list << ITime::null;
}

// The list is written by hand as a vector: count first, then the items inside a scope that has to
// stay open while they are written. The count must match the number of items that follow.
void writeItems(Request& reply, const Items& items) {
    reply << true;
    reply.writeCount(Request::kVector, items.size());
    Request::SequenceScope inside(reply);
    for (const KeyedRawData& item : items)
        reply << item;
}

// The crc is taken as given and not worked out from the bytes, so a test can send a wrong one or
// 0.
KeyedRawData item(unsigned oid, const ByteString& bytes, unsigned crc, unsigned version) {
    KeyedRawData made;
    made.set(bytes, RawDataValidator(oid, crc, version), OidSet());
    return made;
}

// Compresses the two start nodes once for the suite. The crcs are taken over the gzip bytes, the
// form in which the server sends them and the store keeps them.
class Payloads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        modeltest::registerGraphModel();
        alpha = storedStart("Alpha");
        beta = storedStart("Beta");
        alphaCrc = modeltest::zlibCrc(alpha);
        betaCrc = modeltest::zlibCrc(beta);
    }
    static ByteString alpha, beta;
    static unsigned alphaCrc, betaCrc;
};
ByteString Payloads::alpha, Payloads::beta;
unsigned Payloads::alphaCrc, Payloads::betaCrc;

class ServerEntryPoints : public Payloads {
protected:
    void SetUp() override {
        nettest::shutDownNetwork();
        NetApp::resetSettings();
        NetApp::init();
        ASSERT_TRUE(NetApp::ready());
        // Selects the path through validators, store and getStartPoints; PackEntryPoints sets the
        // opposite.
        NetApp::sm_usePackFiles = false;
        proxy.useSpecificEndpoint(server.endpoint());
        CSuperCache::useSupervisorClient(&proxy);
    }
    void TearDown() override {
        // The proxy is a member of the fixture, so CSuperCache must let go of it before it is
        // destroyed. Cleanup then drops the store a test attached.
        CSuperCache::useSupervisorClient(nullptr);
        CSuperCache::Cleanup();
        nettest::shutDownNetwork();
        NetApp::resetSettings();
    }
    // CSuperCache takes ownership; the returned pointer serves for seeding and inspection and is
    // good until Cleanup.
    MemoryRoutingStore* attachStore() {
        auto* store = new MemoryRoutingStore();
        CSuperCache::attachStore(SmartPointer<QX::ASuperCacheStore>(store));
        return store;
    }

    admintest::SecurityServer server;
    ISupervisor proxy;
};

TEST_F(ServerEntryPoints, LoadEntryPointsStatuses) {
    const Validators both{RawDataValidator(10, alphaCrc, 2), RawDataValidator(11, betaCrc, 3)};
    ByteString damaged = alpha;
    // One flipped bit keeps the length, but the bytes no longer fit alphaCrc, which the row still
    // sends.
    damaged[damaged.size() / 2] ^= 0x40;
    struct Case {
        const char* name;
        int users;             // 0: answers the validators, 1: answers false, 2: the call fails
        Validators validators; // what the server lists
        Items starts;          // what getStartPoints delivers
        bool cachedUser;       // the store knows the learner and both entry points
        unsigned user;
        // Failed does not mean an empty result: with 10 missing or refused, out still holds the
        // copy of 11.
        unsigned status;
        // The order follows the server's validator list, not the replies: one row sends 11 before
        // 10 and still expects alpha, then beta.
        std::vector<std::string> loaded; // the bytes in out, in order
        int startCalls;
    } cases[] = {
        {"both delivered",
         0,
         both,
         {item(10, alpha, alphaCrc, 2), item(11, beta, betaCrc, 3)},
         false,
         7,
         CSuperCache::Loaded,
         {text(alpha), text(beta)},
         1},
        {"no crc sent",
         0,
         both,
         {item(10, alpha, 0, 2), item(11, beta, 0, 3)},
         false,
         7,
         CSuperCache::Loaded,
         {text(alpha), text(beta)},
         1},
        {"replies in another order",
         0,
         both,
         {item(11, beta, betaCrc, 3), item(10, alpha, alphaCrc, 2)},
         false,
         7,
         CSuperCache::Loaded,
         {text(alpha), text(beta)},
         1},
        {"one left out",
         0,
         both,
         {item(11, beta, betaCrc, 3)},
         false,
         7,
         CSuperCache::Failed,
         {text(beta)},
         1},
        {"wrong crc",
         0,
         both,
         {item(10, alpha, alphaCrc ^ 1, 2), item(11, beta, betaCrc, 3)},
         false,
         7,
         CSuperCache::Failed,
         {text(beta)},
         1},
        {"damaged byte",
         0,
         both,
         {item(10, damaged, alphaCrc, 2), item(11, beta, betaCrc, 3)},
         false,
         7,
         CSuperCache::Failed,
         {text(beta)},
         1},
        {"empty list", 0, {}, {}, false, 7, CSuperCache::Loaded, {}, 0},
        {"no subscription", 1, {}, {}, false, 7, CSuperCache::NoSubscription, {}, 0},
        {"call fails, nothing cached", 2, {}, {}, false, 7, CSuperCache::NoCache, {}, 0},
        {"call fails, learner cached", 2, {}, {}, true, 7, CSuperCache::Loaded, {text(alpha), text(beta)}, 0},
        {"user 0xFFFFFFFF", 0, both, {}, false, 0xFFFFFFFF, CSuperCache::Failed, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets an empty store and drops it at the end of the loop, so nothing cached by
        // one row can help the next.
        MemoryRoutingStore* store = attachStore();
        if (c.cachedUser) {
            // Learner and both entries are stored with matching validators, so a failed call to
            // the server can be answered from the store without a fetch.
            store->users[7] = MemoryRoutingStore::User{both};
            store->eps[10] = MemoryRoutingStore::Entry{alphaCrc, 2, alpha};
            store->eps[11] = MemoryRoutingStore::Entry{betaCrc, 3, beta};
        }
        // The server's counters run on through the rows, so the checks use differences.
        const int usersBefore = server.count("getUserEntryPoints");
        const int startsBefore = server.count("getStartPoints");
        if (c.users == 0) {
            const Validators list = c.validators;
            server.answerWith("getUserEntryPoints", [list](Request& reply) { writeValidators(reply, list); });
        } else if (c.users == 1) {
            server.answerWith("getUserEntryPoints", [](Request& reply) { reply << false; });
        } else {
            server.fail("getUserEntryPoints", 3075);
        }
        const Items starts = c.starts;
        server.answerWith("getStartPoints", [starts](Request& reply) { writeItems(reply, starts); });

        Items out;
        EXPECT_EQ(CSuperCache::LoadEntryPoints(c.user, out), c.status);
        std::vector<std::string> loaded;
        for (const KeyedRawData& got : out)
            loaded.push_back(text(got.m_data.m_buffer));
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(server.count("getStartPoints") - startsBefore, c.startCalls);
        // User 0xFFFFFFFF is turned away before the server is asked, hence no call at all.
        EXPECT_EQ(server.count("getUserEntryPoints") - usersBefore, c.user == 0xFFFFFFFF ? 0 : 1);
        // What the server delivered with a good checksum is kept; a refused copy never reaches the store.
        for (const KeyedRawData& got : out) {
            if (!c.cachedUser) {
                EXPECT_EQ(text(store->eps.at(got.m_validator.m_oid).bytes), text(got.m_data.m_buffer));
            }
        }
        if (c.name == std::string("wrong crc") || c.name == std::string("damaged byte")) {
            EXPECT_EQ(store->eps.count(10), 0u);
        }
        // A refused subscription removes what was kept for the learner; the exact list also shows
        // that nothing was written.
        if (c.users == 1) {
            EXPECT_EQ(store->calls, (std::vector<std::string>{"eraseUserCurriculum 7"}));
        }
        CSuperCache::Cleanup();
    }
}

// The same delivery as the first row above, but with no store: a fetched copy that cannot be kept
// still counts as loaded.
TEST_F(ServerEntryPoints, NothingAttachedEveryEntryPointComesFromTheServer) {
    const Validators both{RawDataValidator(10, alphaCrc, 2), RawDataValidator(11, betaCrc, 3)};
    server.answerWith("getUserEntryPoints", [both](Request& reply) { writeValidators(reply, both); });
    const Items starts{item(10, alpha, alphaCrc, 2), item(11, beta, betaCrc, 3)};
    server.answerWith("getStartPoints", [starts](Request& reply) { writeItems(reply, starts); });
    Items out;
    EXPECT_EQ(CSuperCache::LoadEntryPoints(7, out), CSuperCache::Loaded);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.front().m_validator.m_crc, alphaCrc);
    EXPECT_EQ(out.back().m_validator.m_version, 3u);
    // The entry point read back is the start node the server sent.
    MemStorage reading(out.front().m_data.m_buffer, false);
    CountedPointer<AGNode> start;
    {
        GzipStorage inflating(reading, 6);
        IAGStreamStorage::streamOut(inflating, start);
    }
    ASSERT_TRUE(start);
    EXPECT_EQ(start->name(), "Alpha");
}

TEST_F(ServerEntryPoints, ValidatorRules) {
    MemoryRoutingStore* store = attachStore();
    // Accepting a cached copy (crc 5, version 3) for a requested validator; refused copies are erased.
    struct Accept {
        // 0 in a request stands for any value, so 0/3 and 5/0 fit the cached 5/3. A version other
        // than 0 must be equal: 2 is refused although the cached copy is newer.
        unsigned crc, version;
        bool accepted;
    } accepts[] = {{0, 0, true},  {5, 3, true},  {5, 0, true}, {0, 3, true},
                   {6, 3, false}, {5, 4, false}, {5, 2, false}};
    for (const Accept& a : accepts) {
        SCOPED_TRACE(std::to_string(a.crc) + "/" + std::to_string(a.version));
        // Stored anew for each row, because a refusal erases the entry.
        store->eps[20] = MemoryRoutingStore::Entry{5, 3, alpha};
        store->calls.clear();
        KeyedRawData got;
        EXPECT_EQ(CSuperCache::GetEntryPointFromCache(RawDataValidator(20, a.crc, a.version), got),
                  a.accepted);
        if (a.accepted) {
            // The caller gets the cached copy's own validator, so a request of 0/0 comes back as
            // 5/3.
            EXPECT_EQ(got.m_validator, RawDataValidator(20, 5, 3));
            EXPECT_EQ(text(got.m_data.m_buffer), text(alpha));
        } else {
            EXPECT_EQ(store->calls, (std::vector<std::string>{"eraseEp 20"}));
            EXPECT_EQ(store->eps.count(20), 0u);
        }
    }
    // Up to date: same crc and a cached version at least the server's.
    store->eps[20] = MemoryRoutingStore::Entry{5, 3, alpha};
    // Against the cached 5/3 the server's versions 2 and 3 are covered, version 4 is newer, crc 6
    // differs and 21 is not stored, so the last three are out of date. Here, unlike above, an
    // older version on the server's side is fine.
    const Validators server{RawDataValidator(20, 5, 2), RawDataValidator(20, 5, 3),
                            RawDataValidator(20, 5, 4), RawDataValidator(20, 6, 3),
                            RawDataValidator(21, 0, 0)};
    Validators stale;
    EXPECT_TRUE(CSuperCache::GetEntryPointsOutOfDate(server, stale));
    EXPECT_EQ(stale, (Validators{RawDataValidator(20, 5, 4), RawDataValidator(20, 6, 3),
                                 RawDataValidator(21, 0, 0)}));
    stale.clear();
    // The result says whether anything is out of date: true with three entries above, false for
    // one that is covered.
    EXPECT_FALSE(CSuperCache::GetEntryPointsOutOfDate(Validators{RawDataValidator(20, 5, 1)}, stale));

    // From the cache: all or false, with the refused ones left out of the output.
    Items out;
    EXPECT_TRUE(CSuperCache::GetEntryPointsFromCache(Validators{}, out));
    // 20 is found and kept in the output; 22 is not in the store, which makes the whole result
    // false.
    EXPECT_FALSE(CSuperCache::GetEntryPointsFromCache(
        Validators{RawDataValidator(20, 0, 0), RawDataValidator(22, 0, 0)}, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().m_validator, RawDataValidator(20, 5, 3));
}

TEST_F(ServerEntryPoints, AllCurriculaPrunedAndLoaded) {
    MemoryRoutingStore* store = attachStore();
    // The store knows curricula 1, 2 and 3, the server below just 1 and 3, so 2 is the one to be
    // erased.
    store->curricula = OidSet{std::set<unsigned int>{1, 2, 3}};
    store->eps[10] = MemoryRoutingStore::Entry{alphaCrc, 2, alpha};
    store->eps[99] = MemoryRoutingStore::Entry{1, 1, beta}; // no curriculum lists it any more
    server.answerWith("getCurriculumInfo", [](Request& reply) {
        reply.writeCount(Request::kMap, 2);
        reply << 1u << std::set<unsigned int>{10, 11};
        reply << 3u << std::set<unsigned int>{11};
    });
    Validators eps;
    EXPECT_TRUE(CSuperCache::GetAllCurriculum(eps));
    // Entry point 11 is listed by both curricula but appears once. 10 takes crc and version from
    // the store, and 11, which is not stored, gets 0/0 and so accepts whatever copy arrives. 99 is
    // left out.
    EXPECT_EQ(eps, (Validators{RawDataValidator(10, alphaCrc, 2), RawDataValidator(11, 0, 0)}));
    // Just the curriculum is erased: entry 99 is not reported but stays in the store.
    EXPECT_EQ(store->calls, (std::vector<std::string>{"eraseCurriculum 2"}));

    // Every curriculum's entry points: the store's up-to-date copy of 10, 11 fetched from the server.
    const Items starts{item(11, beta, betaCrc, 3)};
    // The server offers 11 alone, so alpha can have come from nowhere but the store.
    server.answerWith("getStartPoints", [starts](Request& reply) { writeItems(reply, starts); });
    Items out;
    EXPECT_TRUE(CSuperCache::LoadAllEntryPoints(out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(text(out.front().m_data.m_buffer), text(alpha));
    EXPECT_EQ(text(out.back().m_data.m_buffer), text(beta));
    EXPECT_EQ(server.count("getStartPoints"), 1);
    EXPECT_EQ(store->eps.at(11).crc, betaCrc);

    // The server knows no curriculum, or cannot be reached: false.
    server.answerWith("getCurriculumInfo", [](Request& reply) { reply.writeCount(Request::kMap, 0); });
    eps.clear();
    // An empty map counts as a failure rather than as an empty success.
    EXPECT_FALSE(CSuperCache::GetAllCurriculum(eps));
    server.fail("getCurriculumInfo", 3075);
    out.clear();
    // With the curriculum call failing, even the copies of 10 and 11 in the store are not
    // returned.
    EXPECT_FALSE(CSuperCache::LoadAllEntryPoints(out));
    EXPECT_TRUE(out.empty());
}

// Runs the load on the pack path: routing files are looked up by name in a fake pack store, and
// IAdmin keeps the names for times when the server is down.
class PackEntryPoints : public managertest::StoreManagerFixture {
protected:
    static void SetUpTestSuite() {
        modeltest::registerGraphModel();
        alpha = storedStart("Alpha");
        beta = storedStart("Beta");
    }
    void SetUp() override {
        StoreManagerFixture::SetUp();
        set("packStore", "path", (m_dir / "packs").c_str());
        set("remote1", "type", "recordRemote");
        AssetStoreMgr::registerPath("default", "packStore remote1", m_config);
        nettest::shutDownNetwork(true);
        NetApp::resetSettings();
        // IAdmin holds the login cache, so each test gets a directory of its own and begins
        // without cached names.
        IAdmin::initialize(m_adminDir.path().c_str());
        NetApp::init();
        NetApp::sm_usePackFiles = true;
        proxy.useSpecificEndpoint(server.endpoint());
        CSuperCache::useSupervisorClient(&proxy);
    }
    void TearDown() override {
        CSuperCache::useSupervisorClient(nullptr);
        nettest::shutDownNetwork(true);
        NetApp::resetSettings();
        StoreManagerFixture::TearDown();
    }

    static ByteString alpha, beta;
    testsupport::ScopedTempDir m_adminDir;
    admintest::SecurityServer server;
    ISupervisor proxy;
};
ByteString PackEntryPoints::alpha, PackEntryPoints::beta;

TEST_F(PackEntryPoints, RoutingFilesOfTheStartNodes) {
    using Names = std::vector<QXString<char>>;
    struct Case {
        const char* name;
        int users;    // 0: answers two entry points, 1: answers none, 2: the call fails
        Names cached; // in the login cache beforehand (empty: none stored)
        // Asks for SDF_Test_Routing besides the names from the server. It is loaded or reported
        // missing like the others, but not put in the login cache.
        bool sdf;
        std::map<std::string, std::string> routing;
        // One routing file is enough for Loaded; the missing names are just logged. Failed is left
        // for rows where no file is found at all or no names are known.
        unsigned status;
        std::vector<std::string> loaded;
        // The server's names are cached even if their routing files are missing, and a failed call
        // leaves the cached names as they were.
        Names cachedAfter;
        std::string missing; // the lines after "Missing starting points:"
    } cases[] = {
        {"server up",
         0,
         {},
         false,
         {{"Alpha", "route-a"}, {"Beta", "route-b"}},
         CSuperCache::Loaded,
         {"route-a", "route-b"},
         {"Alpha", "Beta"},
         ""},
        {"no subscription", 1, {}, false, {{"Alpha", "route-a"}}, CSuperCache::NoSubscription, {}, {}, ""},
        {"server down, names cached",
         2,
         {"Beta"},
         false,
         {{"Beta", "route-b"}},
         CSuperCache::Loaded,
         {"route-b"},
         {"Beta"},
         ""},
        {"server down, nothing cached", 2, {}, false, {{"Beta", "route-b"}}, CSuperCache::Failed, {}, {}, ""},
        {"test routing asked and missing",
         0,
         {},
         true,
         {{"Beta", "route-b"}},
         CSuperCache::Loaded,
         {"route-b"},
         {"Alpha", "Beta"},
         "    Alpha\n    SDF_Test_Routing\n"},
        {"test routing delivered",
         0,
         {},
         true,
         {{"Alpha", "route-a"}, {"Beta", "route-b"}, {"SDF_Test_Routing", "route-t"}},
         CSuperCache::Loaded,
         {"route-a", "route-b", "route-t"},
         {"Alpha", "Beta"},
         ""},
        {"all missing",
         0,
         {},
         false,
         {},
         CSuperCache::Failed,
         {},
         {"Alpha", "Beta"},
         "    Alpha\n    Beta\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IAdmin::deinitialize();
        // A new directory for each row keeps names cached by one row from answering for the server
        // in another.
        testsupport::ScopedTempDir adminDir;
        IAdmin::initialize(adminDir.path().c_str());
        if (!c.cached.empty())
            IAdmin::UpdateCachedStartingPoints(0xFFFFFFFF, c.cached);
        NetApp::sm_loadSdfRouting = c.sdf;
        managertest::packs().routing = c.routing;
        const Validators two{RawDataValidator(10, 0, 0), RawDataValidator(11, 0, 0)};
        if (c.users == 0)
            server.answerWith("getUserEntryPoints", [two](Request& reply) { writeValidators(reply, two); });
        else if (c.users == 1)
            server.answerWith("getUserEntryPoints", [](Request& reply) { reply << false; });
        else
            server.fail("getUserEntryPoints", 3075);
        // One start carries its crc and the other 0, so both the checked and the unchecked
        // delivery have to yield a name.
        const Items starts{item(10, alpha, modeltest::zlibCrc(alpha), 1), item(11, beta, 0, 1)};
        server.answerWith("getStartPoints", [starts](Request& reply) { writeItems(reply, starts); });

        CapturedLog log;
        Items out;
        EXPECT_EQ(CSuperCache::LoadEntryPoints(0xFFFFFFFF, out), c.status)
            << "pack mode does not test the user";
        std::vector<std::string> loaded;
        for (const KeyedRawData& got : out) {
            loaded.push_back(text(got.m_data.m_buffer));
            // A routing file is found by name, so its item carries just a default validator.
            EXPECT_EQ(got.m_validator, RawDataValidator());
        }
        EXPECT_EQ(loaded, c.loaded);
        Names cachedAfter;
        IAdmin::LoadCachedStartingPoints(0xFFFFFFFF, cachedAfter);
        EXPECT_EQ(cachedAfter, c.cachedAfter);
        const auto errors = log.linesWith("Could not find all routing starting points");
        // Joined, because the heading and the names are looked for as one block with its line
        // breaks.
        std::string joined;
        for (const std::string& line : log.lines())
            joined += line + "\n";
        if (c.missing.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            // One error covers the whole list of missing names.
            EXPECT_EQ(errors.size(), 1u);
            EXPECT_NE(joined.find("  Missing starting points:\n" + c.missing), std::string::npos) << joined;
        }
        NetApp::sm_loadSdfRouting = false;
        // Closed before adminDir leaves scope at the end of the loop body, while its directory
        // still exists.
        IAdmin::deinitialize();
    }
}

// Alpha's crc is spoilt by one bit, so its start node is refused and its name stays unknown.
// route-a is available but not asked for, and the load still counts as Loaded, where the store
// path would answer Failed.
TEST_F(PackEntryPoints, StartPointsThatFailTheirCheckNameNothing) {
    const Validators two{RawDataValidator(10, 0, 0), RawDataValidator(11, 0, 0)};
    server.answerWith("getUserEntryPoints", [two](Request& reply) { writeValidators(reply, two); });
    const Items starts{item(10, alpha, modeltest::zlibCrc(alpha) ^ 4, 1),
                       item(11, beta, modeltest::zlibCrc(beta), 1)};
    server.answerWith("getStartPoints", [starts](Request& reply) { writeItems(reply, starts); });
    managertest::packs().routing = {{"Alpha", "route-a"}, {"Beta", "route-b"}};
    Items out;
    EXPECT_EQ(CSuperCache::LoadEntryPoints(3, out), CSuperCache::Loaded);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(text(out.front().m_data.m_buffer), "route-b");
}

TEST_F(PackEntryPoints, AFailedQueueIsAFailedLoad) {
    const Validators one{RawDataValidator(10, 0, 0)};
    server.answerWith("getUserEntryPoints", [one](Request& reply) { writeValidators(reply, one); });
    const Items starts{item(10, alpha, 0, 1)};
    server.answerWith("getStartPoints", [starts](Request& reply) { writeItems(reply, starts); });
    managertest::packs().routing = {{"Alpha", ""}}; // known, still to be downloaded
    // The download queue refuses, which must fail the load instead of returning an entry without
    // content.
    managertest::packs().queueFails = true;
    Items out;
    EXPECT_EQ(CSuperCache::LoadEntryPoints(3, out), CSuperCache::Failed);
    EXPECT_TRUE(out.empty());
    ASSERT_FALSE(managertest::journal().empty());
    // The last journal entry shows that the load got as far as queueing Alpha, so the failure is
    // the queue's.
    EXPECT_EQ(managertest::journal().back(), "queue 0 Alpha");
}

} // namespace entrypointstest
