/*
 * Exercises CSuperCache::LoadDeferred along its two routes to a gzipped graph definition: asking a
 * server with a local store behind it, and reading routing pack files. NetApp::sm_usePackFiles
 * picks the route, so each fixture sets it. The server tests script the "getAGDefn" reply, then
 * compare the result, the decoded definition and the store's recorded calls. The pack test fills
 * the managertest fakes instead and reads their journal and the log. The cache, network and pack
 * settings are static, so the fixtures put them back after each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/AdminTestSupport.h"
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

namespace loaddeferredtest {

using GraphDef = CountedPointer<IActivityGraphDefinition>;

// The gzip form (by `gzip -6`) of a graph node whose definition is named `name` with one start point.
ByteString storedDefinition(const char* name) {
    GraphDef def(new IActivityGraphDefinition("Lesson", name, "", 77));
    CountedPointer<IJoinNode> go(new IJoinNode(IJoinNode::kStart));
    go->SetName("go");
    go->AddFollower(CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop)));
    def->AddStartNode(go);
    CountedPointer<IActivityGraph> graph(new IActivityGraph());
    graph->definition(def);
    return modeltest::gzippedMessageOf(CountedPointer<AGNode>(graph));
}

// A routing cache store in memory that records what it is asked to write and erase.
class MemoryDefStore : public QX::ASuperCacheStore {
public:
    struct Entry {
        unsigned crc, version;
        ByteString bytes;
        OidSet deps;
        // False describes an entry whose crc and version can be read while its bytes cannot:
        // loadDefInfo succeeds for it and loadDef returns false.
        bool hasBytes = true;
    };
    bool updateDef(unsigned oid, unsigned crc, unsigned version, MemStorage& bytes,
                   const OidSet& d) override {
        calls.push_back("updateDef " + std::to_string(oid) + " " + std::to_string(crc) + " " +
                        std::to_string(version));
        // Replaces an earlier entry of the same oid; hasBytes is not listed and so takes its
        // default, true.
        defs[oid] = Entry{crc, version, bytes.m_buffer, d};
        return true;
    }
    // Answers from the entry alone, whatever hasBytes says, and leaves the dependents argument
    // untouched. An unknown oid returns false with the outputs unchanged.
    bool loadDefInfo(unsigned oid, unsigned& crc, unsigned& version, OidSet&, bool) override {
        auto found = defs.find(oid);
        if (found == defs.end())
            return false;
        crc = found->second.crc;
        version = found->second.version;
        return true;
    }
    bool loadDef(unsigned oid, unsigned& crc, unsigned& version, MemStorage& bytes, OidSet& d) override {
        auto found = defs.find(oid);
        if (found == defs.end() || !found->second.hasBytes)
            return false;
        crc = found->second.crc;
        version = found->second.version;
        bytes.assume(found->second.bytes, false);
        d = found->second.deps;
        return true;
    }
    bool eraseDef(unsigned oid) override {
        // Recorded before the lookup, so erasing an oid that has no entry still shows in calls
        // although the result is false. The refused cases below rely on this, as their store
        // starts empty.
        calls.push_back("eraseDef " + std::to_string(oid));
        return defs.erase(oid) != 0;
    }
    // The calls from here to saveAvailEP fail without being recorded, so the call log holds
    // definition writes and erases only.
    bool updateEp(unsigned, unsigned, unsigned, MemStorage&, const OidSet&) override { return false; }
    bool loadEp(unsigned, unsigned&, unsigned&, MemStorage&, OidSet&) override { return false; }
    bool loadEpInfo(unsigned, unsigned&, unsigned&, OidSet&, bool) override { return false; }
    bool eraseEp(unsigned) override { return false; }
    bool updateUserEPs(unsigned, ITime&, ValidatorList&, CurriculumMap&) override { return false; }
    bool loadUserEPs(unsigned, ITime&, ValidatorList&, CurriculumMap&) override { return false; }
    bool saveUserEPs(unsigned, const ITime&, const ValidatorList&, const CurriculumMap&) override {
        return false;
    }
    bool saveUserCurriculum(unsigned, unsigned, const ITime&, const CurriculumMap&) override { return false; }
    bool eraseUserCurriculum(unsigned) override { return false; }
    bool getAllCurriculum(OidSet&, OidSet&) override { return false; }
    bool eraseCurriculum(unsigned) override { return false; }
    bool loadAvailEP(const IVariant&, RawDataValidator&) override { return false; }
    bool saveAvailEP(const RawDataValidator&) override { return false; }

    // Tests seed this map directly, which leaves no trace in calls.
    std::map<unsigned, Entry> defs;
    std::vector<std::string> calls;
};

class ServerMode : public ::testing::Test {
protected:
    static void SetUpTestSuite() { modeltest::registerGraphModel(); }
    void SetUp() override {
        // Shut down and reset before init, so that a network or settings left over from an earlier
        // test do not carry into this one.
        nettest::shutDownNetwork();
        NetApp::resetSettings();
        NetApp::init();
        ASSERT_TRUE(NetApp::ready());
        // False selects the server and store route; PackMode sets the same flag to true.
        NetApp::sm_usePackFiles = false;
        proxy.useSpecificEndpoint(server.endpoint());
        CSuperCache::useSupervisorClient(&proxy);
    }
    void TearDown() override {
        // CSuperCache was given the address of a fixture member, so the pointer is withdrawn here,
        // before proxy is destroyed.
        CSuperCache::useSupervisorClient(nullptr);
        CSuperCache::Cleanup();
        nettest::shutDownNetwork();
        NetApp::resetSettings();
    }
    // The server delivers `bytes` with `crc`, version 9 and the dependents {4, 5}.
    void deliver(const ByteString& bytes, unsigned int crc) {
        server.answerWith("getAGDefn", [bytes, crc](Request& reply) {
            // The leading false says that the copy held is not current, so a definition follows. A
            // current copy is answered with true and its version only, as in
            // CachedCopiesAndTheNetwork. The order of the values is the wire order and must match
            // what the client reads.
            reply << false << true << bytes << crc << 9u << std::set<unsigned int>{4, 5};
        });
    }
    // The smart pointer handed to the cache owns the store. The returned pointer is only for
    // seeding and inspection: do not delete it, and do not use it after CSuperCache::Cleanup.
    MemoryDefStore* attachStore() {
        auto* store = new MemoryDefStore();
        CSuperCache::attachStore(SmartPointer<QX::ASuperCacheStore>(store));
        return store;
    }

    // Declared before proxy, so it is destroyed after it and the endpoint outlives the client.
    admintest::SecurityServer server;
    ISupervisor proxy;
};

TEST_F(ServerMode, ADeliveredDefinitionIsCheckedStoredAndDecoded) {
    const ByteString payload = storedDefinition("Fetched");
    // The checksum covers the gzipped bytes as sent, not the decoded message.
    const unsigned int crc = modeltest::zlibCrc(payload);
    struct Case {
        const char* name;
        bool damage; // one byte of the payload changed before sending
        int crcKind; // 0: none sent, 1: the payload's, 2: of what was sent, 3: wrong
        bool decode;
        bool stored; // the copy was accepted and written to the store
        bool result;
    } cases[] = {
        {"good", false, 1, true, true, true},
        {"no crc sent", false, 0, true, true, true},
        {"decode false stores only", false, 1, false, true, true},
        {"wrong crc", false, 3, true, false, false},
        {"damaged byte", true, 1, true, false, false},
        {"damaged byte with its own crc", true, 2, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDefStore* store = attachStore();
        ByteString sent = payload;
        // Flipping bits with a non-zero mask is certain to change the byte, and the middle of the
        // buffer lies beyond the gzip header.
        if (c.damage)
            sent[sent.size() / 2] ^= 0x55;
        // A crc of 0 counts as none sent, and that case expects the payload to be accepted
        // unchecked. For the wrong crc, flipping the lowest bit guarantees a value that differs
        // from the right one.
        const unsigned int sentCrc = c.crcKind == 0   ? 0
                                     : c.crcKind == 1 ? crc
                                     : c.crcKind == 2 ? modeltest::zlibCrc(sent)
                                                      : crc ^ 1;
        deliver(sent, sentCrc);
        GraphDef def;
        OidSet deps;
        EXPECT_EQ(CSuperCache::LoadDeferred(42, 600, def, deps, c.decode), c.result);
        if (c.stored) {
            // The update is expected as the second call, so the size is asserted before at(1) is
            // read.
            ASSERT_GE(store->calls.size(), 2u);
            EXPECT_EQ(store->calls.at(1), "updateDef 600 " + std::to_string(sentCrc) + " 9");
            EXPECT_EQ(std::set<unsigned int>(deps.begin(), deps.end()), (std::set<unsigned int>{4, 5}));
        } else {
            EXPECT_EQ(store->calls, (std::vector<std::string>{"eraseDef 600", "eraseDef 600"}))
                << "refused: nothing stored";
        }
        if (c.result && c.decode) {
            ASSERT_TRUE(def);
            EXPECT_EQ(def->name(), "Fetched");
            // The user id is the first argument of LoadDeferred, here 42; the pack test sees its 8
            // in the same way.
            EXPECT_EQ(def->UserId(), 42u);
        } else {
            EXPECT_FALSE(def) << "nothing decoded";
        }
        // Only the last case gets here: its crc matches the damaged bytes, so they are accepted
        // and stored, and the failed decoding then has to remove them.
        if (c.stored && !c.result) {
            EXPECT_EQ(store->calls.back(), "eraseDef 600") << "bytes that fail to decode are erased";
        }
        // Ends this case's store, so the next case starts with an empty one and a fresh call log.
        CSuperCache::Cleanup();
    }
}

TEST_F(ServerMode, CachedCopiesAndTheNetwork) {
    const ByteString payload = storedDefinition("Cached");
    // Up to date, and the store delivers its copy: decoded into the caller's definition object.
    MemoryDefStore* store = attachStore();
    // Version 3 is the one the server's reply names as current. The crc 11 is not computed from
    // the payload.
    store->defs[700] = MemoryDefStore::Entry{11, 3, payload, OidSet()};
    server.answerWith("getAGDefn", [](Request& reply) { reply << true << 3u; });
    GraphDef mine(new IActivityGraphDefinition());
    // Remembers which object was passed in, so the later comparison shows that it was filled in
    // place and not replaced.
    IActivityGraphDefinition* before = mine.get();
    EXPECT_TRUE(CSuperCache::LoadDeferred(1, 700, mine, true));
    EXPECT_EQ(mine.get(), before);
    EXPECT_EQ(mine->name(), "Cached");
    const auto asked = server.received("getAGDefn");
    ASSERT_EQ(asked.size(), 1u);

    // Up to date, but the store cannot deliver the bytes: erased, false.
    store->defs[701] = MemoryDefStore::Entry{11, 3, ByteString(), OidSet(), false};
    GraphDef none;
    // The entry has the current version 3 but hasBytes is false, so loadDef has nothing to give.
    EXPECT_FALSE(CSuperCache::LoadDeferred(1, 701, none, true));
    EXPECT_EQ(store->calls.back(), "eraseDef 701");
    EXPECT_FALSE(none);

    // The network not started: the server is not asked, the store alone answers.
    nettest::shutDownNetwork();
    ASSERT_FALSE(NetApp::ready());
    GraphDef fromStore;
    EXPECT_TRUE(CSuperCache::LoadDeferred(1, 700, fromStore, true));
    EXPECT_EQ(fromStore->name(), "Cached");
    // Oid 702 was never seeded, so with the network down nothing can supply it.
    GraphDef missing;
    EXPECT_FALSE(CSuperCache::LoadDeferred(1, 702, missing, true));
    EXPECT_EQ(server.count("getAGDefn"), 2) << "only the two calls with the network started asked";

    // 0xFFFFFFFF asks nothing.
    NetApp::init();
    // The network is up again, so a request would be possible; the count staying at 2 shows that
    // the oid itself prevents it.
    EXPECT_FALSE(CSuperCache::LoadDeferred(1, 0xFFFFFFFF, missing, true));
    EXPECT_EQ(server.count("getAGDefn"), 2);
}

class PackMode : public managertest::StoreManagerFixture {
protected:
    static void SetUpTestSuite() { modeltest::registerGraphModel(); }
    void SetUp() override {
        // The base fixture goes first because m_dir and m_config, used below, belong to it.
        StoreManagerFixture::SetUp();
        set("packStore", "path", (m_dir / "packs").c_str());
        set("remote1", "type", "recordRemote");
        AssetStoreMgr::registerPath("default", "packStore remote1", m_config);
        NetApp::sm_usePackFiles = true;
    }
    void TearDown() override {
        // The flag is static and would otherwise send later tests down the pack route.
        NetApp::sm_usePackFiles = false;
        StoreManagerFixture::TearDown();
    }
};

TEST_F(PackMode, RoutingFilesNamedAfterTheOid) {
    const ByteString payload = storedDefinition("Packed");
    // The entry name is "Deferred" followed by the decimal oid. The string is built from iterators
    // because gzip data may contain zero bytes, at which a C string would end.
    managertest::packs().routing = {{"Deferred1234", std::string(payload.begin(), payload.end())}};
    GraphDef def;
    EXPECT_TRUE(CSuperCache::LoadDeferred(8, 1234, def, true));
    ASSERT_TRUE(def);
    EXPECT_EQ(def->name(), "Packed");
    EXPECT_EQ(def->UserId(), 8u);

    // A queued download that fails: one error in category "Download", the pointer untouched.
    CapturedLog log;
    managertest::packs().routing = {{"Deferred1235", ""}};
    managertest::packs().queueFails = true;
    GraphDef untouched;
    EXPECT_FALSE(CSuperCache::LoadDeferred(8, 1235, untouched, true));
    EXPECT_FALSE(untouched);
    const auto errors = log.linesWith("Could not fetch routing deferred node: Deferred1235");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find("Download"), std::string::npos) << errors.front();

    // Oids of 2^31 and more print with a minus sign; a failed wait is the second error.
    managertest::packs().queueFails = false;
    managertest::packs().waitResult = false;
    // 2147483648 is 0x80000000, which read as a signed 32-bit number is -2147483648; the minus
    // sign becomes part of the name.
    managertest::packs().routing = {{"Deferred-2147483648", ""}};
    EXPECT_FALSE(CSuperCache::LoadDeferred(8, 2147483648u, untouched, true));
    // Queuing works this time, so the call gets as far as the wait before it fails.
    EXPECT_EQ(managertest::journal().back(), "wait 1");
    EXPECT_EQ(
        log.linesWith("Errors detected while fetching routing deferred node: Deferred-2147483648").size(),
        1u);

    // Measured just before the call, so that an unchanged size proves nothing was queued or waited
    // for.
    const size_t before = managertest::journal().size();
    EXPECT_FALSE(CSuperCache::LoadDeferred(8, 0xFFFFFFFF, untouched, true));
    EXPECT_EQ(managertest::journal().size(), before) << "0xFFFFFFFF asks nothing";
}

} // namespace loaddeferredtest
