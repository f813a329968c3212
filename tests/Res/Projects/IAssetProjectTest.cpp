// The project module over each store kind, with a scripted server and peer group: loading from the server and
// from the cache, the root project check, corrupt cached data, unresolved names, shutting down, and the
// store chosen by the configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "NetClient/IAdmin.h"
#include "Res/Projects/AssetProjectPeers.h"
#include "Res/Projects/ProjectTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Config/MemoryConfigFile.h"

namespace iassetprojecttest {

using projecttest::crcOf;
using projecttest::memOf;
using projecttest::oidsOf;
using projecttest::StoreKind;
using projecttest::StoreUnderTest;

// Shared by the scripted server and the scripted peers. The oid is not a field because it is the
// key of the maps that hold these; `depends` carries oids too, so a dependency has no name here.
struct ServedProject {
    QXString<char> name;
    ByteString data;
    uint32_t version = 1;
    OidSet depends;
};

// The server: answers from its projects while reachable, throws as an unreachable server does otherwise.
class ScriptedServer : public IResSuperProjects {
public:
    // Writes to the journal before the reachability check, so a request that then throws still
    // leaves a line. An unknown name answers 0, which keeps "no such project" apart from "no
    // server", an exception.
    uint32_t getProjectOid(const QXString<char>& name) override {
        record("getProjectOid " + std::string(name.c_str()));
        check();
        for (const auto& [oid, p] : projects)
            if (p.name == name)
                return oid;
        return 0;
    }
    // A name the server does not know is left out of `oids` and the call still succeeds: asking
    // for P and Nope fills in P=7 and returns true.
    bool getProjectOids(const std::set<QXString<char>>& names,
                        std::map<QXString<char>, uint32_t>& oids) override {
        std::string line = "getProjectOids";
        for (const QXString<char>& n : names)
            line += " " + std::string(n.c_str());
        record(line);
        check();
        for (const auto& [oid, p] : projects)
            if (names.count(p.name))
                oids[p.name] = oid;
        return true;
    }
    // Gives one answer per validator, in the order asked. A validator is handed back as it came
    // when its oid is unknown or both crc and version match; a difference in either one brings the
    // full data. P is served at version 3, so a validator for 7 with version 2 gets the data even
    // if its crc matches.
    bool getAssetProjects(std::list<RawDataValidator>& validators, std::list<KeyedRawData>& out) override {
        std::string line = "getAssetProjects";
        for (const RawDataValidator& v : validators)
            line += " " + std::to_string(v.m_oid) + "/" + std::to_string(v.m_version);
        record(line);
        check();
        for (const RawDataValidator& v : validators) {
            auto found = projects.find(v.m_oid);
            if (found == projects.end() ||
                (v.m_crc == crcOf(found->second.data) && v.m_version == found->second.version)) {
                out.emplace_back(v); // unknown, or the cached data is current
                continue;
            }
            out.emplace_back();
            out.back().set(found->second.data,
                           RawDataValidator(v.m_oid, crcOf(found->second.data), found->second.version),
                           found->second.depends);
        }
        return true;
    }
    // The lock is for loads that run on several threads at once. Tests read and clear `journal`
    // without it, which holds as long as they do so while no load is running.
    void record(const std::string& line) {
        std::lock_guard<std::mutex> hold(m_journalMutex);
        journal.push_back(line);
    }
    void check() {
        if (!reachable)
            throw IException(IException::kNet, "server unreachable");
    }
    // The root project "/" as oid `rootOid` listing every other project.
    void publishRoot(uint32_t rootOid) {
        // An earlier root has to go first, whatever its oid. Were root 1 still there when root 2
        // is published, the loop below would meet it under the name "/" and set that entry back to
        // 1, and two projects would be called "/".
        std::erase_if(projects, [](const auto& entry) { return entry.second.name == "/"; });
        // The root lists itself as well. With the fixture's projects and root oid 1 the list is
        // "/"=1, P=7, Q=8.
        std::map<QXString<char>, uint32_t> list{{"/", rootOid}};
        for (const auto& [oid, project] : projects)
            list[project.name] = oid;
        projects[rootOid] = ServedProject{"/", projecttest::rootDataOf(list), 1, {}};
    }

    // Atomic because loading threads read it. `projects` has no lock of its own, so change it
    // between loads, as the tests do.
    std::atomic<bool> reachable{true};
    std::map<uint32_t, ServedProject> projects;
    std::vector<std::string> journal;

private:
    std::mutex m_journalMutex;
};

class RecordingPeers : public AssetProjectPeers {
public:
    void record(const std::string& line) {
        std::lock_guard<std::mutex> hold(m_journalMutex);
        journal.push_back(line);
    }
    bool joinGroup() override {
        record("join");
        return true;
    }
    void leaveGroup() override { record("leave"); }
    // The journal line shows which oids were asked for, but the delivery does not depend on them:
    // everything in `delivers` is written, and nothing when it is empty.
    void getLatestProjectsFromGroup(const OidSet& oids) override {
        QXString<char> list;
        oids.fmtList(list, ',');
        record("latest " + std::string(list.c_str()));
        // What the members deliver goes to the store, as the exchange does.
        SmartPointer<AAssetProjectStore> store = IAssetProject::store();
        // Goes through the store's own update rule, so a delivered project does not replace a
        // stored one of the same or a newer version.
        for (auto& [oid, project] : delivers) {
            MemStorage data = memOf(project.data);
            store->updateProj(oid, project.name, crcOf(project.data), project.version, data, project.depends);
        }
    }
    // `oid` is both input and output: it comes in as the caller's root and can be raised but not
    // lowered. The default `peersRoot` of 0 therefore leaves it alone. This call writes no journal
    // line.
    void getNewRootProjOidFromGroup(uint32_t& oid) override {
        if (peersRoot > oid)
            oid = peersRoot;
    }
    void informGroupOfNewProj(uint32_t oid, const QXString<char>& name, uint32_t, uint32_t, MemStorage&,
                              const OidSet&) override {
        record("new " + std::to_string(oid) + " " + std::string(name.c_str()));
    }
    void informGroupOfNewRootProjOid(uint32_t oid) override { record("root " + std::to_string(oid)); }

    uint32_t peersRoot = 0;
    std::map<uint32_t, ServedProject> delivers;
    std::vector<std::string> journal;

private:
    std::mutex m_journalMutex;
};

void setAssetProjectNetReady(bool ready) {
    QX::MutexLock hold(NetApp::sm_mutex);
    NetApp::sm_ready = ready;
}

// Installs the store, server and peers for one test and leaves the module as it found it.
class AssetProjectModule : public testing::TestWithParam<StoreKind> {
protected:
    // Remembers the old readiness before overwriting it, so the destructor can put it back. The
    // module is reset onto this test's store before the server and peers are installed.
    AssetProjectModule() {
        {
            QX::MutexLock hold(NetApp::sm_mutex);
            m_wasReady = NetApp::sm_ready;
        }
        setAssetProjectNetReady(true);
        resetModule(m_store.get());
        IResSuper::installProjects(&m_server);
        AssetProjectPeers::install(&m_peers);
        // P (7) depends on Q (8). Both must be in place before publishRoot, which lists what
        // `projects` holds at that moment.
        m_server.projects[7] =
            ServedProject{"P", projecttest::projectDescsOf({"P.a", "P.b"}), 3, oidsOf({8})};
        m_server.projects[8] = ServedProject{"Q", projecttest::projectDescsOf({"Q.x"}), 1, {}};
        m_server.publishRoot(1);
    }
    // The module holds on to the store, server and peers through static state, while they are
    // members of this fixture. They are detached here in the body because members are destroyed
    // right after it. Clearing the name cache keeps descriptors found in one test from being found
    // in the next.
    ~AssetProjectModule() override {
        resetModule(nullptr);
        IResSuper::installProjects(nullptr);
        AssetProjectPeers::install(nullptr);
        IAssetDesc::ClearNameCache();
        IAssetDesc::setProjectLoader(nullptr);
        setAssetProjectNetReady(m_wasReady);
    }
    // Puts the static state back to "not initialised, not shut down, not in a group" under the
    // module's mutex, which also lets a test follow one that called Cleanup. The contents of
    // `store` are not touched; a test that needs an empty cache must also call deleteAllData.
    static void resetModule(const SmartPointer<AAssetProjectStore>& store) {
        QX::MutexLock hold(IAssetProject::sm_projectMutex);
        IAssetProject::sm_assetProjectData.clear();
        IAssetProject::sm_cacheImpl = store;
        IAssetProject::sm_initDone = false;
        IAssetProject::sm_shutdown = false;
        IAssetProject::sm_groupJoined = false;
    }
    // Takes the names by value because Load changes the set it is given, leaving the names it
    // could not resolve. A test that wants to see those calls Load itself.
    bool load(std::set<QXString<char>> names, bool requireServer = false) {
        return IAssetProject::Load(names, requireServer);
    }
    // Asks the store directly and not the module, so the answer is about the cache and does not
    // change when projects are merely unloaded.
    bool cached(uint32_t oid) { return m_store->dataExists(oid); }

    // Declared before the store so that it is destroyed after it.
    sqlitetest::ScopedSQLiteState m_sqliteState;
    StoreUnderTest m_store{GetParam()};
    ScriptedServer m_server;
    RecordingPeers m_peers;
    bool m_wasReady = false;
};

TEST_P(AssetProjectModule, LoadsFromTheServerThenFromTheCache) {
    ASSERT_TRUE(load({"P"}));
    EXPECT_TRUE(IAssetProject::IsLoaded("P"));
    EXPECT_TRUE(IAssetProject::IsLoaded(7u));
    EXPECT_FALSE(IAssetProject::IsLoaded("Q")) << "a dependency is not loaded with it";
    QXString<char> name;
    // Q was not loaded and P's data names its dependency by oid alone, so the name for 8 can come
    // only from the root's list.
    EXPECT_TRUE(IAssetProject::FindName(8, name));
    EXPECT_EQ(name, "Q");
    EXPECT_EQ(IAssetProject::Find("P")->dependencies(), oidsOf({8}));
    std::list<CountedPointer<IAssetDesc>> assets;
    IAssetDesc::GetProjectAssets("P", assets);
    EXPECT_EQ(assets.size(), 2u);
    EXPECT_TRUE(cached(1) && cached(7)) << "root and project are in the cache";
    // The group is joined before anything is announced to it. What came from the server, root oid
    // and project, is then passed on to the members.
    EXPECT_EQ(m_peers.journal.front(), "join");
    EXPECT_NE(std::find(m_peers.journal.begin(), m_peers.journal.end(), "root 1"), m_peers.journal.end());
    EXPECT_NE(std::find(m_peers.journal.begin(), m_peers.journal.end(), "new 7 P"), m_peers.journal.end());

    // Loaded projects are not asked for again; an empty set is a failure.
    m_server.journal.clear();
    EXPECT_TRUE(load({"P"}));
    EXPECT_TRUE(m_server.journal.empty());
    EXPECT_FALSE(load({}));

    // After unloading, with the server gone: from the cache unless the server is required.
    IAssetProject::UnloadAllProjects();
    EXPECT_FALSE(IAssetProject::IsLoaded("P"));
    m_server.reachable = false;
    EXPECT_FALSE(load({"P"}, true)) << "the server is required";
    IAssetProject::UnloadAllProjects();
    // Succeeds without a server because the first load left root 1 and project 7 in the store, and
    // unloading does not remove them.
    EXPECT_TRUE(load({"P"}));
    EXPECT_TRUE(IAssetProject::IsLoaded("P"));
    EXPECT_EQ(IAssetProject::Find("P")->dependencies(), oidsOf({8}));
}

TEST_P(AssetProjectModule, PeersDeliverWhatTheServerCannot) {
    // No server, an empty cache, and a root oid that only the peers know: the projects come from them.
    m_server.reachable = false;
    // With nothing stored the root starts at 0, and 1 is greater, so the peers' answer is taken.
    // `delivers` is a copy of the server's projects, root included.
    m_peers.peersRoot = 1;
    m_peers.delivers = m_server.projects;
    // The file store learns the root's name and oid from the root check; the SQLite store keeps names only
    // in project rows, so the root row is what the peers deliver.
    EXPECT_TRUE(load({"P"}));
    EXPECT_TRUE(IAssetProject::IsLoaded("P"));
    EXPECT_EQ(IAssetProject::Find("P")->dependencies(), oidsOf({8}));
    std::list<CountedPointer<IAssetDesc>> assets;
    IAssetDesc::GetProjectAssets("P", assets);
    EXPECT_EQ(assets.size(), 2u);
}

TEST_P(AssetProjectModule, DescriptorsFindTheirProject) {
    ASSERT_TRUE(IAssetProject::Init()); // network start-up
    // No load is requested here: looking up P.b is enough to get project P loaded, the part before
    // the dot being the project's name.
    CountedPointer<IAssetDesc> found = IAssetDesc::Find(IAssetDescKey("P.b", KeyAssetFile::kAssetBagRuntime));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->m_revision, 1u) << "the descriptor of the project's data, not a placeholder";
    EXPECT_TRUE(IAssetProject::IsLoaded("P"));
    // A project that nobody knows loads as empty (nothing failed), so its assets are placeholders.
    CapturedLog log;
    CountedPointer<IAssetDesc> placeholder =
        IAssetDesc::Find(IAssetDescKey("Nope.x", KeyAssetFile::kAssetBagRuntime));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->m_revision, 0u);
    EXPECT_EQ(log.linesWith("Unable to find 'Nope.x' type = ").size(), 1u);
}

TEST_P(AssetProjectModule, ANewRootOidEmptiesTheStore) {
    ASSERT_TRUE(load({"P"}));
    // An unrelated cached project shows whether the store was emptied.
    const ByteString other = projecttest::projectDescsOf({"Z.z"});
    MemStorage bytes = memOf(other);
    // Written straight into the store under an oid that the server does not list, so loading P has
    // no reason to touch it. Its presence depends on whether the store was emptied.
    ASSERT_TRUE(m_store->updateProj(50, "Z", crcOf(other), 1, bytes, OidSet()));

    IAssetProject::UnloadAllProjects(); // sets the re-check flag
    ASSERT_TRUE(load({"P"}));
    EXPECT_TRUE(cached(50)) << "the same root oid leaves the store as it is";

    m_server.publishRoot(2);
    IAssetProject::UnloadAllProjects();
    ASSERT_TRUE(load({"P"}));
    EXPECT_FALSE(cached(50)) << "a new root oid invalidates every cached project";
    // P was wiped along with project 50, so finding 7 here means it was fetched again after the
    // store was emptied.
    EXPECT_TRUE(cached(2) && cached(7));
    EXPECT_NE(std::find(m_peers.journal.begin(), m_peers.journal.end(), "root 2"), m_peers.journal.end());

    // Without a server the peers may know a newer root; never below the stored one.
    m_server.reachable = false;
    // The stored root is 2 by now, so the peers' 1 is older.
    m_peers.peersRoot = 1;
    IAssetProject::UnloadAllProjects();
    EXPECT_TRUE(load({"P"}));
    EXPECT_TRUE(cached(7)) << "an older root from the peers changes nothing";
}

TEST_P(AssetProjectModule, CorruptCachedDataIsErasedAndFetchedAgain) {
    ASSERT_TRUE(load({"P"}));
    // The cached data of P is replaced by bytes that are no gzip stream (with a matching crc, so the file
    // store's own check passes).
    const ByteString bad(reinterpret_cast<const unsigned char*>("not gzip at all"), 15);
    MemStorage bytes = memOf(bad);
    // Version 4 is needed because the store takes newer versions only: with the served version 3
    // the good data would stay and nothing would be corrupt.
    ASSERT_TRUE(m_store->updateProj(7, "P", crcOf(bad), 4, bytes, oidsOf({8})));
    IAssetProject::UnloadAllProjects();
    // With the server away the erased project cannot be replaced within the same load, so the
    // failure and the erasure can both be seen.
    m_server.reachable = false;
    CapturedLog log;
    EXPECT_FALSE(load({"P"}));
    EXPECT_EQ(log.linesWith("While reading 7 from cache, Caught ").size(), 1u);
    EXPECT_FALSE(cached(7)) << "erased from the store";
    EXPECT_FALSE(IAssetProject::IsLoaded("P"));

    m_server.reachable = true;
    // The bad record took its version 4 with it when erased; otherwise the server's version 3
    // would count as older and not be stored.
    EXPECT_TRUE(load({"P"})) << "the next load fetches it again";
    EXPECT_TRUE(cached(7));
}

TEST_P(AssetProjectModule, NamesNobodyResolvesAreHandedBack) {
    ASSERT_TRUE(load({"P"}));
    IAssetProject::UnloadAllProjects();
    m_server.reachable = false;
    // Kept in a variable because Load edits it: P is resolved from the cached root and removed,
    // Nope stays. Nope has no oid, which is why the peers are asked for 0 and 7 alone.
    std::set<QXString<char>> names{"P", "Nope"};
    EXPECT_TRUE(IAssetProject::Load(names, false)) << "every project that could be loaded was";
    EXPECT_EQ(names, (std::set<QXString<char>>{"Nope"}));
    EXPECT_TRUE(IAssetProject::IsLoaded("P"));
    EXPECT_NE(std::find(m_peers.journal.begin(), m_peers.journal.end(), "latest 0,7"), m_peers.journal.end())
        << "the peers are asked for the wanted oids, 0 standing for the root";

    // A server that does not know "/" and an empty cache: the root cannot be found.
    resetModule(m_store.get());
    // Resetting the module leaves the store's contents, so the cached root has to be deleted
    // separately. With project 1 gone from the server too, "/" resolves to 0 there, and
    // `peersRoot` is still 0.
    m_store->deleteAllData();
    m_server.reachable = true;
    m_server.projects.erase(1);
    CapturedLog log;
    EXPECT_FALSE(load({"/"}));
    EXPECT_FALSE(log.linesWith("Unable to get root project from network or cache.").empty());
}

TEST_P(AssetProjectModule, AStoredNameThatDiffersIsReportedAndUsed) {
    // Loads the root alone, so that P is known as oid 7 while its own record is not cached yet.
    ASSERT_TRUE(load({"/"}));
    const ServedProject& p = m_server.projects[7];
    MemStorage bytes = memOf(p.data);
    // Crc and version equal the server's, so the server regards the cached record as current and
    // sends no replacement. The wrong name therefore survives until the module compares it with
    // the root's.
    ASSERT_TRUE(m_store->updateProj(7, "Other", crcOf(p.data), p.version, bytes, p.depends));
    CapturedLog log;
    EXPECT_TRUE(load({"P"}));
    EXPECT_EQ(log.linesWith("Problem with project info. P doesn't match Other").size(), 1u);
    EXPECT_TRUE(IAssetProject::IsLoaded("P"));
}

TEST_P(AssetProjectModule, AShutDownModuleLoadsNothing) {
    ASSERT_TRUE(load({"P"}));
    IAssetProject::Cleanup();
    EXPECT_EQ(m_peers.journal.back(), "leave");
    EXPECT_FALSE(IAssetProject::Init());
    EXPECT_FALSE(load({"P"}));
    EXPECT_FALSE(IAssetProject::IsLoaded("P")) << "the registry was cleared";
    try {
        // Find reports the shut-down module by throwing, whereas Init and Load return false.
        IAssetProject::Find("new");
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 4101);
        EXPECT_EQ(e.message(), "Unable to initialize IAssetProject.");
    }
    MemStorage data(true);
    OidSet depends;
    EXPECT_FALSE(IAssetProject::loadProjData(7, data, depends)) << "no store";
    EXPECT_FALSE(IAssetProject::updateProjOid("/", 3));
}

TEST_P(AssetProjectModule, ThreadsLoadTheSameProjectsTogether) {
    // Work items of downloads and self-repair load project lists at the same time; each sees every project
    // loaded, and the registry holds one object per name.
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // Even threads ask for P and Q; for odd ones both entries are P and the set collapses
            // to one name. P is thus wanted by all four at once and Q by two. Each thread needs a
            // set of its own because Load modifies it.
            std::set<QXString<char>> names{i % 2 ? "P" : "Q", "P"};
            if (IAssetProject::Load(names, false))
                ++succeeded;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(succeeded.load(), 4);
    EXPECT_TRUE(IAssetProject::IsLoaded("P") && IAssetProject::IsLoaded("Q"));
    EXPECT_EQ(IAssetProject::Find("P").get(), IAssetProject::Find("P").get());
    EXPECT_EQ(IAssetProject::Find("P")->dependencies(), oidsOf({8}));
}

INSTANTIATE_TEST_SUITE_P(Stores, AssetProjectModule, testing::Values(StoreKind::File, StoreKind::SQLite),
                         projecttest::storeKindName);

// Stands outside the fixture, which installs a store itself; here Init has to pick one from the
// configuration.
TEST(IAssetProject, TheConfigurationChoosesTheStore) {
    sqlitetest::ScopedSQLiteState sqliteState;
    testsupport::ScopedTempDir root;
    const QXString<char> oldRoot = IAdmin::sm_cacheRootDir;
    // The default database is created under this directory, so it points to a temporary one for
    // the test and is put back at the end.
    IAdmin::sm_cacheRootDir = root.path();
    struct Case {
        const char* type; // null: no section
        bool sqlite;
    };
    // A missing section and "SQL" both select the SQLite store; other text, known or not, gives
    // the file store.
    const Case cases[] = {{nullptr, true}, {"SQL", true}, {"file", false}, {"anything", false}};
    for (const Case& c : cases) {
        MemoryConfigFile config(true);
        if (c.type)
            config.insert("AssetProject", "type", IVariant(QXString<char>(c.type)));
        {
            QX::MutexLock hold(IAssetProject::sm_projectMutex);
            // Without this the later cases would find the module already initialised and would not
            // choose again.
            IAssetProject::sm_initDone = false;
            IAssetProject::sm_shutdown = false;
        }
        EXPECT_TRUE(IAssetProject::Init(config));
        SmartPointer<AAssetProjectStore> store = IAssetProject::store();
        auto* sqlite = dynamic_cast<SQLiteAssetProjectStore*>(store.get());
        EXPECT_EQ(sqlite != nullptr, c.sqlite) << (c.type ? c.type : "none");
        if (sqlite) {
            EXPECT_EQ(sqlite->databaseName(), "project");
        }
    }
    // The last two cases use the file store, so the database found here was left by the first two.
    EXPECT_EQ(access((root / "project.db").c_str(), F_OK), 0) << "the default database under the cache root";
    {
        QX::MutexLock hold(IAssetProject::sm_projectMutex);
        // The module gives up its store before the database is unregistered and the temporary
        // directory goes away.
        IAssetProject::sm_cacheImpl = nullptr;
        IAssetProject::sm_initDone = false;
    }
    SQLiteDB::unregisterDB("project");
    IAdmin::sm_cacheRootDir = oldRoot;
    IAssetDesc::setProjectLoader(nullptr);
}

} // namespace iassetprojecttest
