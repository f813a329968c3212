// The runtime's start-up boxes on fakes: the download-all option, a pack store that cannot start, a pack
// store offline with and without an earlier login on this machine, and common assets that cannot be
// downloaded. Each failure shows its box, asks the shell to exit and makes Init false; the others let
// start-up finish.
#include <gtest/gtest.h>

#include "AppFramework/Framework/App/AppInit.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "Res/Packs/LocalOnlyDownloadFactory.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RecordingShell.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/MemoryConfigFile.h"

namespace runtimeinittest {

class InitFramework : public IAppFramework {
public:
    explicit InitFramework(QX::ConfigChain* chain) : IAppFramework(0, nullptr, chain, "", nullptr) {}
    bool ShowLoginScreen(bool, bool) override { return true; }
    bool postLogin(bool, bool) override { return true; }
};

// A pack manager that starts (its manifest loads) but reports itself offline.
class OfflinePackManager : public managertest::JournalPackManager {
public:
    bool LoadGlobalManifest() override { return true; }
    bool isOffline() const override { return true; }
};

// What a box that stops start-up says when the network does not run and the search path downloads.
const char* const kNotAskedText =
    "Orrindal runs without its network, so the course server is not asked.\nConnect this computer to the "
    "network (and set GoOnline = true in the settings if it is false), then start Orrindal again.|1";
const char* const kOfflineBox =
    "Running offline|Network connection not detected.\n\nYou will only be able to visit "
    "activities you have viewed in a previous session.|0";
const char* const kDownloadAllBox =
    "Feature no longer supported|You have configured Orrindal to download all "
    "assets.\n\nThis feature is no longer supported.|0";

// A runtime whose shutdown leaves the process's services alone: the real one shuts downloads and the graphics
// system down for good, which would end them for every later test of this program (the shutdown order has a
// test of its own).
class InitRuntime : public IRuntime {
public:
    // Shut down here, while the override below is still this object's: the base's destructor would run the
    // real groups.
    ~InitRuntime() override { Shutdown(); }
    void shutdownGroup(int) override {}
};

class RuntimeInit : public managertest::StoreManagerFixture {
protected:
    void SetUp() override {
        StoreManagerFixture::SetUp();
        m_chain.insertConfig(new MemoryConfigFile(true), true, QX::ConfigChain::ROLE_USER);
        m_chain.insert("packStore", "path", IVariant((m_dir / "packs").c_str()));
    }
    void TearDown() override {
        NetApp::sm_usePackFiles = false;
        IAdmin::deinitialize();
        StoreManagerFixture::TearDown();
    }
    void usePacks(bool offline) {
        NetApp::sm_usePackFiles = true;
        if (offline)
            PackManager::installFactory([](const QXString<char>&, unsigned long, unsigned long) {
                return std::unique_ptr<PackManager>(new OfflinePackManager);
            });
    }
    void previousLogin() {
        IAdmin::initialize(m_dir.path().c_str());
        ASSERT_TRUE(IAdmin::UpdateCachedStartingPoints(1001, {"north"}));
    }
    // Init of a new runtime, paused beforehand (with pausing disabled when `pausingOff`, as a dialog leaves
    // it).
    bool init(bool pausingOff = false) {
        InitFramework framework(&m_chain);
        InitRuntime runtime;
        AppInit_t appInit;
        appInit.width = 1024;
        appInit.height = 768;
        runtime.Pause(true); // start-up ends with the runtime running whatever paused it
        runtime.Pause(true);
        runtime.EnablePausing(!pausingOff);
        const bool result = runtime.Init(&appInit, &framework);
        m_pauseCount = runtime.GetPauseCount();
        m_pausingEnabled = runtime.IsPausingEnabled();
        return result;
    }

    QX::ConfigChain m_chain;
    testsupport::RecordingShell m_shell;
    int m_pauseCount = -1;
    bool m_pausingEnabled = false;
};

TEST_F(RuntimeInit, TheDownloadAllOptionIsAnnouncedRemovedAndStartUpGoesOn) {
    m_chain.insert("AppConfig", "DownloadAll", IVariant(true));
    EXPECT_TRUE(init());
    EXPECT_EQ(m_shell.boxes, (std::vector<std::string>{kDownloadAllBox}));
    EXPECT_EQ(m_shell.exits, 0);
    EXPECT_EQ(m_pauseCount, 0);
    EXPECT_FALSE(m_chain.keyExists("AppConfig", "DownloadAll"));
    m_shell.boxes.clear();
    EXPECT_TRUE(init());
    EXPECT_TRUE(m_shell.boxes.empty()) << "once";
}

TEST_F(RuntimeInit, APackStoreThatCannotStartEndsTheProcess) {
    usePacks(false);
    m_chain.insert("Download", "assetSearchPath", IVariant("netStore")); // no pack store on the path
    EXPECT_FALSE(init());
    // The network does not run here, and the search path downloads: the box says that the thing is not on
    // this computer and that the server is not asked without the network.
    EXPECT_EQ(m_shell.boxes, (std::vector<std::string>{
                                 "Running offline|The list of the course's pack files (its manifest) is "
                                 "not on this computer, and " +
                                 std::string(kNotAskedText)}));
    EXPECT_EQ(m_shell.exits, 1);
}

TEST_F(RuntimeInit, OfflineWithoutAnEarlierLoginEndsTheProcess) {
    usePacks(true);
    EXPECT_FALSE(init());
    EXPECT_EQ(m_shell.boxes,
              (std::vector<std::string>{"Running offline|The course's pack files are not on this "
                                        "computer, and " +
                                        std::string(kNotAskedText)}));
    EXPECT_EQ(m_shell.exits, 1);
}

TEST_F(RuntimeInit, OfflineAfterAnEarlierLoginRunsOffline) {
    usePacks(true);
    previousLogin();
    EXPECT_TRUE(init());
    EXPECT_EQ(m_shell.boxes, (std::vector<std::string>{kOfflineBox}));
    EXPECT_EQ(m_shell.exits, 0);
    EXPECT_EQ(m_pauseCount, 0);
}

TEST_F(RuntimeInit, CommonAssetsThatCannotBeDownloadedEndTheProcess) {
    runtimefakes::RecordingMachine machine; // a script machine: the common script classes are needed
    EXPECT_FALSE(init());
    EXPECT_EQ(m_shell.boxes, (std::vector<std::string>{
                                 "Running offline|The program's common script classes (Utils.comorrindal) "
                                 "are not on this computer, and " +
                                 std::string(kNotAskedText)}));
    EXPECT_EQ(m_shell.exits, 1);
}

TEST_F(RuntimeInit, WithAScriptMachineTheCommonAssetsLoadAndTheMachineStartsOnce) {
    std::vector<std::string> asked;
    // Every scene is there at once (an empty file name is found without a store).
    LocalOnlyDownloadFactory downloads(
        [&asked](const QXString<char>& project, const QXString<char>& name, bool isBag) {
            asked.push_back(std::string(project.c_str()) + "." + name.c_str() + (isBag ? " bag" : " scene"));
            return QXString<char>();
        });
    IAssetDownloadFactory::install(&downloads);
    runtimefakes::RecordingMachine machine;
    EXPECT_TRUE(init());
    IAssetDownloadFactory::install(nullptr);
    EXPECT_TRUE(m_shell.boxes.empty());
    EXPECT_EQ(asked, (std::vector<std::string>{"Utils.comorrindal bag"})) << "the common assets are a bag";
    EXPECT_EQ(machine.m_lifecycle, (std::vector<std::string>{"start"})) << "bound to the runtime, once";
}

// The runtime's own stores: "localStore" a volume store of at most 1000 MiB, and "netStore" a store of the
// download service, or an HTTP one on the content-delivery network or when every request goes through the
// send proxy.
TEST_F(RuntimeInit, TheDownloadStoreIsAnHttpOneOnTheDeliveryNetworkOrBehindAnAlwaysProxy) {
    m_chain.insert("Download", "assetSearchPath", IVariant("localStore netStore"));
    const struct {
        bool cdn;
        int32_t proxy;
        bool http;
    } cases[] = {
        {false, NetApp::kProxyNever, false},
        {false, NetApp::kProxyAutoDetect, false},
        {true, NetApp::kProxyNever, true},
        {false, NetApp::kProxyAlways, true},
    };
    const int32_t proxyBefore = NetApp::sm_AlwaysUseSendProxy;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cdn) + " " + std::to_string(c.proxy));
        NetApp::sm_useCDN = c.cdn;
        NetApp::sm_AlwaysUseSendProxy = c.proxy;
        EXPECT_TRUE(init());
        const auto made = managertest::madeKinds();
        AssetStoreMgr::clearSearchPaths();
        managertest::madeKinds().clear();
        ASSERT_EQ(made.count("netStore"), 1u);
        EXPECT_EQ(made.at("netStore").settings.count("url"), c.http ? 1u : 0u) << "an http store has a url";
        EXPECT_EQ(made.at("netStore").settings.count("serviceName"), c.http ? 0u : 1u);
        ASSERT_EQ(made.count("localStore"), 1u);
        EXPECT_EQ(made.at("localStore").settings.at("MaxSizeThreshold").toInt32(), 1000);
    }
    NetApp::sm_AlwaysUseSendProxy = proxyBefore;
}

TEST_F(RuntimeInit, WithoutPacksOrAScriptMachineTheirStepsAreSkippedAndLogged) {
    testsupport::LogCapture log;
    EXPECT_TRUE(init());
    EXPECT_TRUE(m_shell.boxes.empty());
    EXPECT_EQ(log.matching("Pack files are not in use: the pack store is skipped.").size(), 1u);
    EXPECT_EQ(
        log.matching("No script machine: the common script classes and the interpreter are skipped.").size(),
        1u);
    EXPECT_EQ(m_pauseCount, 0);
}

TEST_F(RuntimeInit, StartUpEndsRunningEvenWithPausingDisabled) {
    EXPECT_TRUE(init(true));
    EXPECT_EQ(m_pauseCount, 0);
    EXPECT_TRUE(m_pausingEnabled);
}

} // namespace runtimeinittest
