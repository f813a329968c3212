/*
 * Drives the manager's static pack calls against the journalling pack manager and checks three
 * things: the returned value, the state of the PackDownloadWork record and the calls that reached
 * the pack manager. A test registers a path, sets the fake's answers through packs(), queues work
 * into a record and then hands that same record to the wait and abort calls. Answers are often
 * changed halfway through a test, so the order of its statements matters. The last test takes the
 * other way in, opening class files through the ordinary search and watching which pack calls that
 * sets off.
 */
#include <gtest/gtest.h>

#include "Res/Manager/ManagerTestSupport.h"
#include "Res/Packs/PackStore.h"
#include "TestSupport/CapturingLogger.h"

namespace packhookstest {

using managertest::journal;
using managertest::packs;

class PackHooks : public managertest::StoreManagerFixture {
protected:
    // The base part runs first because it registers the store kinds and installs the fake factory.
    // Only configuration entries are added here; each test registers its own path, since one of
    // them must do without the pack store.
    void SetUp() override {
        StoreManagerFixture::SetUp();
        set("packStore", "path", (m_dir / "packs").c_str());
        set("remote1", "type", "recordRemote");
    }
    void withPackStore() { AssetStoreMgr::registerPath("default", "packStore remote1", m_config); }
};

TEST_F(PackHooks, WithoutAPackStoreEveryHookSaysNo) {
    // The configuration still has a packStore section, but the path leaves it out, and that alone
    // must make the calls below fail.
    AssetStoreMgr::registerPath("default", "remote1", m_config);
    ByteString bytes;
    PackDownloadWork work;
    EXPECT_FALSE(AssetStoreMgr::InitPackStore());
    EXPECT_FALSE(AssetStoreMgr::IsPackStoreOnline());
    EXPECT_FALSE(AssetStoreMgr::FetchRegisteredRouting("r", false, bytes));
    EXPECT_FALSE(AssetStoreMgr::QueueRoutingWork(0, {"r"}, false, work));
    EXPECT_FALSE(AssetStoreMgr::QueueSceneGraphWork(0, "p", "s", false, "", work));
    EXPECT_FALSE(AssetStoreMgr::CheckPackExists("p", "b", false, "", "default"));
    // One record went through both queue calls, so this shows that neither touched it.
    EXPECT_EQ(work.state, PackDownloadWork::kNotQueued);
}

TEST_F(PackHooks, InitAndOnlineState) {
    withPackStore();
    // Set after the path is registered, so an entry with this version can only come from the
    // InitPackStore call below. The trailing 1 counts remote1; the pack store itself is not among
    // the remotes.
    NetApp::sm_packFileVersion = "3.1";
    EXPECT_TRUE(AssetStoreMgr::InitPackStore());
    EXPECT_EQ(journal().front(), "ResetContext 3.1 1") << "the chain's remote stores are the context";
    EXPECT_TRUE(AssetStoreMgr::IsPackStoreOnline());
    // Initialising again is allowed and follows the present state rather than the earlier success.
    packs().online = false;
    EXPECT_FALSE(AssetStoreMgr::InitPackStore());
    EXPECT_FALSE(AssetStoreMgr::IsPackStoreOnline());
    // The fixture's TearDown does not reset this static, so the test has to.
    NetApp::sm_packFileVersion.clear();
}

TEST_F(PackHooks, RoutingWork) {
    withPackStore();
    // Three situations are covered: "here" is known with bytes, the two later files are known
    // without bytes, and "unknown" is not listed at all.
    packs().routing = {{"here", "routing bytes"}, {"later1", ""}, {"later2", ""}};
    ByteString bytes;
    EXPECT_FALSE(AssetStoreMgr::FetchRegisteredRouting("", false, bytes));
    EXPECT_FALSE(AssetStoreMgr::FetchRegisteredRouting("unknown", false, bytes));
    EXPECT_TRUE(AssetStoreMgr::FetchRegisteredRouting("here", false, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "routing bytes");

    PackDownloadWork untouched;
    EXPECT_FALSE(AssetStoreMgr::QueueRoutingWork(0, {}, false, untouched));
    EXPECT_EQ(untouched.state, PackDownloadWork::kNotQueued);

    PackDownloadWork available;
    // "here" is already at hand and "unknown" has no reference, so nothing is left to download.
    // That counts as success, and an unknown name does not spoil the request.
    EXPECT_TRUE(AssetStoreMgr::QueueRoutingWork(5, {"here", "unknown"}, false, available));
    EXPECT_EQ(available.state, PackDownloadWork::kNothingToWait);
    // Searching backwards from position 0 can match only at the start, so this looks for entries
    // that begin with "queue".
    EXPECT_TRUE(std::none_of(journal().begin(), journal().end(),
                             [](const std::string& c) { return c.rfind("queue", 0) == 0; }));
    EXPECT_TRUE(AssetStoreMgr::WaitForDownloadWork(available));

    PackDownloadWork queued;
    // Of the three names only the two without bytes are queued. The priority of 5 is not passed
    // on, and the names come out sorted although later2 was asked for first.
    EXPECT_TRUE(AssetStoreMgr::QueueRoutingWork(5, {"later2", "here", "later1"}, false, queued));
    EXPECT_EQ(journal().back(), "queue 0 later1 later2") << "routing files queue at priority 0, by name";
    EXPECT_EQ(queued.state, PackDownloadWork::kQueued);
    EXPECT_EQ(queued.references.size(), 2u);
    packs().waitResult = false;
    EXPECT_FALSE(AssetStoreMgr::WaitForDownloadWork(queued));
    AssetStoreMgr::AbortDownloadWork(queued);
    EXPECT_EQ(journal().back(), "abort 2");
    EXPECT_EQ(queued.state, PackDownloadWork::kQueued) << "waiting and aborting leave the state";

    // A refused queue differs from a request with no names: the state moves to kNothingToWait and
    // the failed flag is set, whereas the empty request left kNotQueued.
    packs().queueFails = true;
    PackDownloadWork failed;
    EXPECT_FALSE(AssetStoreMgr::QueueRoutingWork(0, {"later1"}, false, failed));
    EXPECT_EQ(failed.state, PackDownloadWork::kNothingToWait);
    EXPECT_TRUE(failed.failed);
    // Nothing was queued in this record, so aborting it must not reach the pack manager; an
    // unchanged journal length proves that.
    const size_t before = journal().size();
    AssetStoreMgr::AbortDownloadWork(failed);
    EXPECT_EQ(journal().size(), before);
}

TEST_F(PackHooks, SceneGraphWorkAndPackExistence) {
    withPackStore();
    packs().sceneGraphPacks = {{"scene1", "pack1"}, {"scene2", ""}};
    PackDownloadWork work;
    // The scene is known to the fake, so it is the empty project name that makes this fail.
    EXPECT_FALSE(AssetStoreMgr::QueueSceneGraphWork(0, "", "scene1", false, "", work));
    EXPECT_FALSE(AssetStoreMgr::QueueSceneGraphWork(0, "proj", "unknown", false, "", work));
    EXPECT_EQ(work.state, PackDownloadWork::kNotQueued) << "a failed lookup leaves the record";
    // The record left alone by the two failures can be used again. Unlike routing work, the
    // priority is passed through as given.
    EXPECT_TRUE(AssetStoreMgr::QueueSceneGraphWork(3, "proj", "scene1", false, "", work));
    EXPECT_EQ(journal().back(), "queue 3 pack1");
    EXPECT_EQ(work.state, PackDownloadWork::kQueued);
    EXPECT_TRUE(AssetStoreMgr::WaitForDownloadWork(work));
    PackDownloadWork empty;
    // The lookup succeeds with no packs, so the call returns true with nothing to wait for, unlike
    // the unknown scene above.
    EXPECT_TRUE(AssetStoreMgr::QueueSceneGraphWork(0, "proj", "scene2", false, "", empty));
    EXPECT_EQ(empty.state, PackDownloadWork::kNothingToWait);

    packs().existingPacks = {"proj/bag"};
    EXPECT_TRUE(AssetStoreMgr::CheckPackExists("proj", "bag", false, "", "default"));
    EXPECT_FALSE(AssetStoreMgr::CheckPackExists("proj", "other", false, "", "default"));
    EXPECT_FALSE(AssetStoreMgr::CheckPackExists("", "bag", false, "", "default"));
    // The pack exists, but no path of that name was registered.
    EXPECT_FALSE(AssetStoreMgr::CheckPackExists("proj", "bag", false, "", "elsewhere"));
}

TEST_F(PackHooks, ClassPacksThroughThePackStore) {
    withPackStore();
    // The first package has source 1 and the others source 2. Together with loadedPackages this
    // gives one package for each route: register from disk, download, or already loaded.
    packs().classPacks = {{"com.example", PackReference{0, "classes-com.example", 1, ""}},
                          {"org.remote", PackReference{0, "classes-org.remote", 2, ""}},
                          {"org.loaded", PackReference{0, "classes-org.loaded", 2, ""}}};
    packs().loadedPackages = {"org.loaded"};
    // The bytes are there from the start, so the calls, not the bytes read, show which route was
    // taken.
    packs().assets = {{"classes\\com.example.Game.qxcls", "A"},
                      {"classes\\org.remote.Thing.QXCLS", "B"},
                      {"classes\\org.loaded.X.qxcls", "C"}};

    // The package is what stands between the folder and the class name:
    // "classes\\com.example.Game.qxcls" gives com.example. "Loose" has no such part, so the pack
    // manager is never asked for a package. The upper-case ending must be treated like the
    // lower-case one.
    struct Case {
        const char* file;
        bool opens;
        std::vector<std::string> calls; // pack manager calls besides reading
    } cases[] = {
        {"classes\\com.example.Game.qxcls", true, {"findClass com.example", "fromDisk 1"}},
        {"classes\\org.remote.Thing.QXCLS",
         true,
         {"findClass org.remote", "queue 0 classes-org.remote", "wait 1"}},
        {"classes\\org.loaded.X.qxcls", true, {"findClass org.loaded"}},
        {"classes\\org.unknown.Y.qxcls", false, {"findClass org.unknown"}},
        {"classes\\Loose.qxcls", false, {}},
    };
    for (const Case& c : cases) {
        // The calls are compared as a whole list, so each case needs an empty journal.
        journal().clear();
        CapturedLog log;
        FileVer ver(c.file, 1, 0);
        EXPECT_EQ(bool(AssetStoreMgr::SearchAndOpen(ver, "default", true)), c.opens) << c.file;
        std::vector<std::string> calls;
        // Reads are left out, so the number of times the store tries to read the file is not fixed
        // by this test.
        for (const std::string& call : journal())
            if (call != "open packStore")
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls) << c.file;
        if (std::string(c.file) == "classes\\Loose.qxcls") {
            EXPECT_EQ(
                log.linesWith(
                       "Failed loading class, could not determine package name for: classes\\Loose.qxcls")
                    .size(),
                1u);
        }
    }
    // The fake still holds this file's bytes, so the failed wait alone must make the open fail.
    packs().waitResult = false;
    FileVer notArrived("classes\\org.remote.Thing.QXCLS", 1, 0);
    EXPECT_FALSE(AssetStoreMgr::SearchAndOpen(notArrived, "default", true));
}

} // namespace packhookstest
