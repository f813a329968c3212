// Project work over the asset-project module (SQLite store, scripted server), and loose downloads built from
// keys, which load their projects first.
#include <gtest/gtest.h>

#include "Res/Download/AssetDownloadTestSupport.h"
#include "Res/Download/ILooseDownload.h"
#include "Res/Download/ProjectWork.h"
#include "Res/Projects/AssetProjectPeers.h"
#include "Res/Projects/ProjectTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IPath.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace projectworktest {

using downloadtestsupport::remote;
using projecttest::crcOf;
using projecttest::oidsOf;

struct Served {
    QXString<char> name;
    ByteString data;
    OidSet depends;
};

// The server's project calls, answered from `projects`.
class ProjectServer : public IResSuperProjects {
public:
    // The map is keyed by oid, so a name needs a walk over all entries. Zero is the answer for a
    // name nobody has, which means no project here may use oid 0.
    uint32_t getProjectOid(const QXString<char>& name) override {
        for (const auto& [oid, p] : projects)
            if (p.name == name)
                return oid;
        return 0;
    }
    // Names without a project are simply left out of `oids` while the call still succeeds, so a
    // caller has to look for the gap in the map and not at the return value.
    bool getProjectOids(const std::set<QXString<char>>& names, std::map<QXString<char>, uint32_t>& oids) override {
        for (const auto& [oid, p] : projects)
            if (names.count(p.name))
                oids[p.name] = oid;
        return true;
    }
    // Gives one entry in `out` for each validator, in the same order. The mutex is there for
    // `asked`, which loadedOids() reads under the same lock; the name lookups above read
    // `projects` without it, so a test must fill `projects` before any work starts.
    bool getAssetProjects(std::list<RawDataValidator>& validators, std::list<KeyedRawData>& out) override {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (const RawDataValidator& v : validators) {
            // Recorded before the lookup, so an oid the server does not have is noted too.
            asked.push_back(v.m_oid);
            auto found = projects.find(v.m_oid);
            if (found == projects.end()) {
                // An unknown oid is answered with the asker's own validator and no data, instead
                // of failing the whole call.
                out.emplace_back(v);
                continue;
            }
            out.emplace_back();
            // The checksum is computed from the very bytes being served, so a test can change a
            // project's data without keeping a CRC in step.
            out.back().set(found->second.data, RawDataValidator(v.m_oid, crcOf(found->second.data), 1),
                           found->second.depends);
        }
        return true;
    }
    // Builds the root project, which lists every name with its oid, itself included as "/". It is
    // a snapshot, so it has to follow the other entries: in SetUp the list becomes "/" 1, P 7, Q 8
    // and R 9, and oid 12 stays without a name.
    void publishRoot(uint32_t rootOid) {
        std::map<QXString<char>, uint32_t> list{{"/", rootOid}};
        for (const auto& [oid, project] : projects)
            list[project.name] = oid;
        projects[rootOid] = Served{"/", projecttest::rootDataOf(list), {}};
    }
    std::vector<uint32_t> loadedOids() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return asked;
    }
    std::map<uint32_t, Served> projects;

private:
    std::mutex m_mutex;
    std::vector<uint32_t> asked;
};

class ProjectWorkRun : public managertest::StoreManagerFixture {
protected:
    void SetUp() override {
        StoreManagerFixture::SetUp();
        {
            // The flag is process-wide, so its old value is kept under the mutex for TearDown to
            // put back.
            QX::MutexLock hold(NetApp::sm_mutex);
            m_wasReady = NetApp::sm_ready;
            NetApp::sm_ready = true;
        }
        // P needs Q; R needs a project (oid 12) nobody can name.
        m_server.projects[7] = Served{"P", projecttest::projectDescsOf({"P.a"}), oidsOf({8})};
        m_server.projects[8] = Served{"Q", projecttest::projectDescsOf({"Q.x"}), {}};
        m_server.projects[9] = Served{"R", projecttest::projectDescsOf({"R.r"}), oidsOf({12})};
        m_server.publishRoot(1);
        // Clears sm_initDone and swaps in this test's store before Init runs, so that nothing an
        // earlier test loaded counts as loaded here.
        resetModule(m_store.get());
        IResSuper::installProjects(&m_server);
        AssetProjectPeers::install(&m_peers);
        ASSERT_TRUE(IAssetProject::Init());

        AssetStoreMgr::registerStoreKind("folderRemote", [](const AssetStoreMgr::StoreKindArgs&) -> AssetStore* {
            return new downloadtestsupport::FolderRemote;
        });
        set("local1", "type", "recordLocal");
        set("remote1", "type", "folderRemote");
        AssetStoreMgr::registerPath("default", "local1 remote1", m_config);
        m_local = store<managertest::RecordingLocal>("local1");
        // remote() is shared by the tests and outlives this fixture. It gets a bare pointer to the
        // local store, which TearDown clears before m_local lets go, and its fetch order is
        // emptied so that order.front() belongs to this test.
        remote().local = m_local.get();
        remote().folder = m_dir / "remote";
        remote().order.clear();
        downloadtestsupport::openGate();
    }
    void TearDown() override {
        remote().local = nullptr;
        m_local = nullptr;
        AssetStoreMgr::registerStoreKind("folderRemote", nullptr);
        // The module's store pointer is static; without this it would go on referring to the
        // m_store of a finished test.
        resetModule(nullptr);
        IResSuper::installProjects(nullptr);
        AssetProjectPeers::install(nullptr);
        IAssetDesc::ClearNameCache();
        IAssetDesc::setProjectLoader(nullptr);
        IAssetDesc::CleanThreadFixupAssetMap();
        {
            QX::MutexLock hold(NetApp::sm_mutex);
            NetApp::sm_ready = m_wasReady;
        }
        StoreManagerFixture::TearDown();
    }
    // Puts the module's static state back to the point before Init, under the module's own mutex.
    // SetUp passes the test's store, TearDown passes null.
    static void resetModule(const SmartPointer<AAssetProjectStore>& store) {
        QX::MutexLock hold(IAssetProject::sm_projectMutex);
        IAssetProject::sm_assetProjectData.clear();
        IAssetProject::sm_cacheImpl = store;
        IAssetProject::sm_initDone = false;
        IAssetProject::sm_shutdown = false;
        IAssetProject::sm_groupJoined = false;
    }
    // The project oids the SQLite store holds, read with the sqlite3 tool.
    std::string storedOids() {
        // A separate process sees only what has been committed. Oid 1, the root, is filtered out,
        // and an empty table gives a NULL that prints as a bare newline, hence the "\n" expected
        // before any work has run.
        return testsupport::runProgram(
            {"sqlite3", m_store.dbPath(), "SELECT group_concat(oid, ',') FROM (SELECT oid FROM asset_project_res "
                                          "WHERE oid <> 1 ORDER BY oid);"});
    }
    // Runs the work on the calling thread, as a policy does, and returns the state its listeners heard.
    int run(ProjectWork& work) {
        // Stays -1 if no notification arrives, so a missing one cannot pass for a state.
        int heard = -1;
        INotifyViaFunction unused;
        struct Listener : ANotifyMethod {
            int* heard;
            void OnNotify(INotificationMsg& msg) override {
                *heard = static_cast<ProjectWork&>(static_cast<MTNotificationSender&>(msg.sender())).state();
            }
        } listener;
        listener.heard = &heard;
        work.AddListener(ProjectWork::CompleteReason(), &listener, false);
        SmartBody::dupl(static_cast<Work*>(&work));
        ThreadManager::GetThreadPolicy("none")->submit(&work);
        // The listener lives on this stack frame and must be taken off before returning, or the
        // work would keep a pointer to a dead object.
        work.RemoveListener(ProjectWork::CompleteReason(), &listener);
        return heard;
    }

    // Declared ahead of m_store so that it is constructed first and destroyed last, around the
    // whole life of the store.
    sqlitetest::ScopedSQLiteState m_sqliteState;
    projecttest::StoreUnderTest m_store{projecttest::StoreKind::SQLite};
    ProjectServer m_server;
    AssetProjectPeers m_peers;
    bool m_wasReady = false;
    CountedPointer<managertest::RecordingLocal> m_local;
};

TEST_F(ProjectWorkRun, LoadsTheClosureStepByStep) {
    EXPECT_EQ(storedOids(), "\n") << "nothing stored beforehand";
    CountedPointer<ProjectWork> work(new ProjectWork({"P"}, 3));
    EXPECT_EQ(work->state(), ProjectWork::kInitialized);
    EXPECT_EQ(work->priority(), 3);
    EXPECT_EQ(run(*work), ProjectWork::kDone);
    EXPECT_TRUE(IAssetProject::IsLoaded("P"));
    EXPECT_TRUE(IAssetProject::IsLoaded("Q")) << "the second step loads what P needs";
    const std::vector<uint32_t> asked = m_server.loadedOids();
    // Compares where each oid was first asked for. An oid never asked for gives end(): a missing 7
    // fails here, while a missing 8 would pass and is caught by the check on Q above.
    EXPECT_LT(std::find(asked.begin(), asked.end(), 7u), std::find(asked.begin(), asked.end(), 8u))
        << "P in the first step, Q in the second";
    // R (9) is absent because neither P nor Q depends on it.
    EXPECT_EQ(storedOids(), "7,8\n");
}

// R's own data is served, and only its dependency 12 has no name in the root list. The work
// therefore ends in error although R itself is loaded and stored beside P and Q.
TEST_F(ProjectWorkRun, AProjectThatCannotLoadMakesAnErrorButTheOthersLoad) {
    CapturedLog log;
    CountedPointer<ProjectWork> work(new ProjectWork({"P", "R"}, 0));
    EXPECT_EQ(run(*work), ProjectWork::kError);
    EXPECT_EQ(log.linesWith("Could not find project name for oid = 12").size(), 1u);
    EXPECT_TRUE(IAssetProject::IsLoaded("P") && IAssetProject::IsLoaded("Q") && IAssetProject::IsLoaded("R"));
    EXPECT_EQ(storedOids(), "7,8,9\n");
}

TEST_F(ProjectWorkRun, AbortedWorkStopsAndSaysSo) {
    CountedPointer<ProjectWork> work(new ProjectWork({"P"}, 0));
    work->Abort();
    // run() would return -1 had the listener heard nothing, so this also shows that aborted work
    // still notifies.
    EXPECT_EQ(run(*work), ProjectWork::kAborted);
    EXPECT_FALSE(IAssetProject::IsLoaded("P"));
}

TEST_F(ProjectWorkRun, AKeyBuiltDownloadLoadsItsProjectsFirst) {
    // P.a is an asset bag of project P; its compiled file and the file it lists are at the remote.
    const std::string iab = downloadtestsupport::descriptorFile(KeyAssetFile::kAssetBagRuntime, {"QX\\a.wav"});
    // Both files go below the folder that SetUp gave to remote(). They are written with forward
    // slashes, while the stores know the same files by backslash names such as QX\P\a.iab.
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"QX/P/a.iab", iab}, {"QX/a.wav", "a"}}) {
        IDir::makeDir(IPath::pathName((m_dir / "remote/" + name).c_str()));
        testsupport::writeFile(m_dir / ("remote/" + name), bytes);
    }
    ILooseDownload d(std::list<IAssetDescKeySubset>{IAssetDescKeySubset("P.a", KeyAssetFile::kAssetBagRuntime)},
                     "P.a", "AssetGroup");
    // Building the download from a key loads nothing yet; the state says that projects must come
    // first, and Download does both steps.
    EXPECT_EQ(d.state(), ILooseDownload::PreLoadRequired);
    d.Download(1);
    EXPECT_EQ(d.state(), ILooseDownload::Downloaded);
    EXPECT_TRUE(IAssetProject::IsLoaded("P") && IAssetProject::IsLoaded("Q"));
    // The descriptor has to be fetched first, since it is what names a.wav.
    EXPECT_EQ(remote().order.front(), "QX\\P\\a.iab") << "the descriptor from P's data, its file fetched";
    EXPECT_EQ(m_local->m_files.count("QX\\P\\a.iab"), 1u);
    std::list<CountedPointer<IAssetDescSubset>> subsets;
    d.GetAssetSubsetList(subsets);
    ASSERT_EQ(subsets.size(), 1u) << "the key became a subset";
    EXPECT_TRUE(d.isDownloaded("P.a"));

    // A key of a project that cannot be loaded fully ends in error.
    ILooseDownload failed(std::list<IAssetDescKeySubset>{IAssetDescKeySubset("R.r", KeyAssetFile::kAssetBagRuntime)},
                          "R.r", "AssetGroup");
    CapturedLog log;
    failed.Download(1);
    EXPECT_EQ(failed.state(), ILooseDownload::Error);
    EXPECT_FALSE(log.linesWith("the project work has an error for 'R.r'").empty());
}

} // namespace projectworktest
