// The factory's choices (pack, loose or empty; the server's descriptor or a local one), the empty and the
// pack download, and shutdown.
#include <gtest/gtest.h>

#include "Res/Client/IResSuper.h"
#include "Res/Download/AssetDownloadTestSupport.h"
#include "Res/Download/ILooseDownload.h"
#include "Res/Download/IPackDownload.h"
#include "Res/Packs/IAssetDownload.h"
#include "Res/Packs/PackStore.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunInChild.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"

namespace assetdownloadfactorytest {

using managertest::journal;
using managertest::packs;

// The server's descriptor query: knows the names in `known`, or throws while unreachable.
class DescriptorServer : public IResSuperProjects {
public:
    // The project queries report nothing found; only the descriptor query below has answers that a
    // test can steer.
    uint32_t getProjectOid(const QXString<char>&) override { return 0; }
    bool getProjectOids(const std::set<QXString<char>>&, std::map<QXString<char>, uint32_t>&) override {
        return false;
    }
    bool getAssetProjects(std::list<RawDataValidator>&, std::list<KeyedRawData>&) override { return false; }
    // Gives one of three outcomes: an exception while unreachable, false with desc left untouched
    // for an unknown name, or true with a new descriptor of revision 1. Type "A" makes an asset
    // bag descriptor and any other type a scene.
    bool getAssetDesc(const QXString<char>& name, const QXString<char>& type,
                      CountedPointer<IAssetDesc>& desc) override {
        // Recorded before the reachability check, so a query that ends in the exception is listed
        // too.
        asked.push_back(std::string(name.c_str()) + " " + type.c_str());
        if (!reachable)
            throw IException(IException::kNet, "server unreachable");
        if (!known.count(name.c_str()))
            return false;
        desc = CountedPointer<IAssetDesc>(
            new IAssetDesc(name, 1, type == "A" ? KeyAssetFile::kAssetBagRuntime : KeyAssetFile::kSceneRuntime));
        return true;
    }
    std::set<std::string> known;
    // One entry per query in call order, name and type parted by a space, such as "P.S S".
    std::vector<std::string> asked;
    bool reachable = true;
};

// Sets the flag under NetApp's own mutex, so code that reads it under that lock sees the change
// whole.
void setNetReady(bool ready) {
    QX::MutexLock hold(NetApp::sm_mutex);
    NetApp::sm_ready = ready;
}

// Runs each test with networking marked ready, a "default" path of one recording local and one
// recording remote store, and m_server answering descriptor queries. Tests change process-wide
// state through it, which TearDown puts back.
class Factory : public managertest::StoreManagerFixture {
protected:
    void SetUp() override {
        StoreManagerFixture::SetUp();
        set("local1", "type", "recordLocal");
        set("remote1", "type", "recordRemote");
        AssetStoreMgr::registerPath("default", "local1 remote1", m_config);
        m_local = store<managertest::RecordingLocal>("local1");
        IResSuper::installProjects(&m_server);
        // The flag is shared by the whole process and the tests overwrite it, so its value is kept
        // here for TearDown.
        m_usedPacks = NetApp::sm_usePackFiles.load();
        setNetReady(true);
    }
    void TearDown() override {
        setNetReady(false);
        NetApp::sm_usePackFiles = m_usedPacks;
        // The installed pointer refers to a member of this fixture and must be gone before the
        // fixture is destroyed.
        IResSuper::installProjects(nullptr);
        IAssetDesc::CleanThreadFixupAssetMap();
        // Drops this fixture's reference to the store before the base class tears down.
        m_local = nullptr;
        StoreManagerFixture::TearDown();
    }
    // A null download fails the cast just as a pack download does, so both give "<not loose>" and
    // a comparison with a real name fails without a crash.
    static QXString<char> nameOf(const CountedPointer<IAssetDownload>& download) {
        ILooseDownload* loose = dynamic_cast<ILooseDownload*>(download.get());
        return loose ? loose->name() : QXString<char>("<not loose>");
    }

    DescriptorServer m_server;
    CountedPointer<managertest::RecordingLocal> m_local;
    bool m_usedPacks = true;
};

TEST_F(Factory, EveryCreatorIsNullBeforeNetworkingIsReady) {
    setNetReady(false);
    // A default-made descriptor is enough: the same list yields null here and a download once
    // networking is ready, which pins the difference on the flag.
    std::list<CountedPointer<IAssetDesc>> one{CountedPointer<IAssetDesc>(new IAssetDesc)};
    EXPECT_FALSE(IAssetDownloadFactory::CreateEmptyDownload());
    EXPECT_FALSE(IAssetDownloadFactory::CreateLooseDownload(one, "x"));
    EXPECT_FALSE(IAssetDownloadFactory::CreateProjectDownload("P", "S", false, ""));
    EXPECT_FALSE(IAssetDownloadFactory::CreateStandaloneDownload("P", "S", false));
    setNetReady(true);
    EXPECT_TRUE(IAssetDownloadFactory::CreateEmptyDownload());
    EXPECT_FALSE(IAssetDownloadFactory::CreateLooseDownload({}, "x")) << "an empty list";
    EXPECT_TRUE(IAssetDownloadFactory::CreateLooseDownload(one, "x"));
}

TEST_F(Factory, TheEmptyDownloadIsFinishedFromTheStart) {
    CountedPointer<IAssetDownload> d = IAssetDownloadFactory::CreateEmptyDownload();
    ASSERT_TRUE(d);
    // The second round repeats the checks after Abort and Download, showing that neither call
    // changes the finished state.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(d->isDownloaded());
        EXPECT_TRUE(d->isDownloaded("anything"));
        EXPECT_FALSE(d->isError());
        EXPECT_FALSE(d->isShuttingDown());
        EXPECT_FALSE(d->isWaiting());
        d->Abort(true);
        d->Download(1);
    }
}

TEST_F(Factory, PackDownloadsQueueOnceAndFinishOnlyWhenWaitedOn) {
    NetApp::sm_usePackFiles = true;
    set("packStore", "path", (m_dir / "packs").c_str());
    // Registers "default" again with a pack store in place of the local one.
    AssetStoreMgr::registerPath("default", "packStore remote1", m_config);
    packs().sceneGraphPacks = {{"S", "pack1"}};
    // The full name splits into project and asset; the project download is a pack download too.
    QXString<char> project, asset;
    ASSERT_TRUE(IAssetDownloadFactory::SplitFullQAssetName("P.S", project, asset));
    CountedPointer<IAssetDownload> d = IAssetDownloadFactory::CreateProjectDownload(project, asset, false, "");
    ASSERT_TRUE(dynamic_cast<IPackDownload*>(d.get()));
    // The last argument is true here, asking for a bag, and the choice of a pack download stays
    // the same.
    EXPECT_TRUE(dynamic_cast<IPackDownload*>(IAssetDownloadFactory::CreateStandaloneDownload("P", "S", true).get()));
    d->Download(0);
    EXPECT_EQ(journal().back(), "queue 0 pack1");
    EXPECT_FALSE(d->isDownloaded()) << "nobody has waited yet";
    // Counting the entries, rather than reading only the last one, is what would reveal a second
    // queue entry written before the wait.
    const size_t calls = journal().size();
    d->Download(1);
    ASSERT_EQ(journal().size(), calls + 1) << "waits without queueing again";
    EXPECT_EQ(journal().back(), "wait 1");
    EXPECT_TRUE(d->isDownloaded());
    EXPECT_FALSE(d->isError());

    // A scene without packs: queueing fails; the waiting call still ends it, with the error.
    CountedPointer<IAssetDownload> unknown = IAssetDownloadFactory::CreateStandaloneDownload("P", "Nope", false);
    unknown->Download(0);
    // The error shows at once, while isDownloaded stays false until a waiting call. Code that
    // polls only isDownloaded would therefore miss the failure.
    EXPECT_TRUE(unknown->isError());
    EXPECT_FALSE(unknown->isDownloaded());
    unknown->Download(1);
    // Finished does not mean successful: both answers are true here, so a caller has to check
    // isError as well.
    EXPECT_TRUE(unknown->isDownloaded() && unknown->isError());
}

TEST_F(Factory, WithoutPacksTheDescriptorComesFromTheServerOrTheLocalStores) {
    NetApp::sm_usePackFiles = false;
    m_server.known = {"P.S", "P.B"};
    EXPECT_EQ(nameOf(IAssetDownloadFactory::CreateStandaloneDownload("P", "S", false)), "P.S Scene");
    EXPECT_EQ(nameOf(IAssetDownloadFactory::CreateStandaloneDownload("P", "B", true)), "P.B Bag");
    // The flag picks the type asked for: false sends "S" and true sends "A". Exactly two entries
    // also prove that each creation asked the server once.
    EXPECT_EQ(m_server.asked, (std::vector<std::string>{"P.S S", "P.B A"}));

    // Unknown to the server and to the stores: none. Only a local store has it: a loose download, also while
    // the server is unreachable.
    EXPECT_FALSE(IAssetDownloadFactory::CreateStandaloneDownload("P", "L", false));
    const std::string irt = downloadtestsupport::descriptorFile(KeyAssetFile::kSceneRuntime, {"QX\\l.wav"});
    // The asset P.L is looked up in the stores as QX\P\L.irt, the project becoming a folder.
    m_local->add("QX\\P\\L.irt", 1, uint32_t(irt.size()), irt);
    // From here the query throws instead of answering false, so the factory has to catch it before
    // it can turn to the stores.
    m_server.reachable = false;
    CapturedLog log;
    CountedPointer<IAssetDownload> local = IAssetDownloadFactory::CreateStandaloneDownload("P", "L", false);
    EXPECT_EQ(nameOf(local), "P.L Scene");
    EXPECT_FALSE(log.linesWith("Caught ").empty()) << "the failed query is logged";
    std::list<CountedPointer<IAssetDescSubset>> subsets;
    local->GetAssetSubsetList(subsets);
    ASSERT_EQ(subsets.size(), 1u);
    EXPECT_TRUE(subsets.front()->m_desc->m_local) << "its file was brought local before it was read";

    // A project download knows keys only and starts with the project work.
    CountedPointer<IAssetDownload> keyed = IAssetDownloadFactory::CreateProjectDownload("P", "S", false, "part");
    ASSERT_TRUE(dynamic_cast<ILooseDownload*>(keyed.get()));
    // The name carries no " Scene" suffix, unlike the standalone downloads above, because no
    // descriptor has supplied a type yet.
    EXPECT_EQ(nameOf(keyed), "P.S");
    EXPECT_EQ(dynamic_cast<ILooseDownload*>(keyed.get())->state(), ILooseDownload::PreLoadRequired);
    EXPECT_FALSE(IAssetDownloadFactory::CreateProjectDownload("a", "", false, "")) << "\"a.\" has no asset";
}

// Shutdown is for good: checked in a process of its own (which, ending with _exit, leaves its fixture's
// folder to this process: see runInChild).
TEST_F(Factory, AfterShutdownNothingIsMadeAndLooseDownloadsStop) {
    // The lambda reports through its return value: 0 for success, otherwise the number of the step
    // that failed.
    const int status = testsupport::runInChild([] {
        NetApp::sm_usePackFiles = false;
        std::list<CountedPointer<IAssetDesc>> one{
            CountedPointer<IAssetDesc>(new IAssetDesc("P.S", 1, KeyAssetFile::kSceneRuntime))};
        // Made before the shutdown, so that there is a live loose download for it to stop.
        CountedPointer<IAssetDownload> before = IAssetDownloadFactory::CreateLooseDownload(one, "x");
        if (!before || before->isShuttingDown())
            return 1;
        // Both policies are requested first so that they exist when Shutdown clears them.
        ThreadManager::GetThreadPolicy("AssetGroup");
        ThreadManager::GetThreadPolicy("PushDownload");
        IAssetDownloadFactory::Shutdown();
        if (!before->isShuttingDown())
            return 2;
        before->Download(1); // returns at once
        // Networking is still marked ready from SetUp, so a null result here comes from the
        // shutdown and not from the readiness check.
        if (IAssetDownloadFactory::CreateEmptyDownload() ||
            IAssetDownloadFactory::CreateLooseDownload(one, "x") ||
            IAssetDownloadFactory::CreateProjectDownload("P", "S", false, "") ||
            IAssetDownloadFactory::CreateStandaloneDownload("P", "S", false))
            return 3;
        // The cleared policies were stopped and dropped: asking again makes new, idle ones.
        if (ThreadManager::GetThreadPolicy("AssetGroup")->numberWorking() != 0 ||
            ThreadManager::GetThreadPolicy("PushDownload")->numberWaiting() != 0)
            return 4;
        return 0;
    });
    // A status of 3, for example, means that some creator still returned a download after the
    // shutdown.
    EXPECT_EQ(status, 0);
}

} // namespace assetdownloadfactorytest
