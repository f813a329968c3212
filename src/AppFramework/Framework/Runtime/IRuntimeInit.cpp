// The runtime's start-up (Init), its window and focus, the desktop size, and its shutdown in fixed groups.
#include <ctime>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/App/AppInit.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IExtensionMgr.h"
#include "AppFramework/Framework/Runtime/IProfiler.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/Video/AWindow.h"
#include "Interp/Api/ScriptObjects.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Manager/AssetStoreReport.h"
#include "Res/Packs/IAssetDownload.h"
#include "Supervisor/Api/SelfHealingCheck.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Values/IException.h"

namespace {

QXString<char> timeText() {
    char text[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%x %X", &local);
    return text;
}

// Shows the box of a start-up failure and ends the process. `what` is what could not be had; the network is
// blamed (the box keeps its network text for `reason`) only when a server of the search path could not be
// reached; a cause start-up found on this computer is named instead, and otherwise the stores looked in and
// `advice`.
bool failInit(const char* what, const char* advice, const char* reason, bool plural = false) {
    const AssetFailureMessage message = AssetStoreReport::missingAsset(
        what, advice,
        QXString<char>("Check your network connection and try again.\n\nError reason: ") + reason, plural);
    QX_LOG(AppLog::kError, "RT", "IRuntime", "Init", reason);
    OS_MessageBox(message.caption, message.text, 1);
    OS_ExitApp();
    return false;
}

const char* const kPackAdvice =
    "Pack files are on (UsePackFiles = true): for a course of loose files set UsePackFiles = false in the "
    "settings; otherwise connect this computer to the course server and start Orrindal again.";

} // namespace

void IRuntime::KillInterpreter() {
    QX_LOG(AppLog::kDebug, "RT", "IRuntime", "KillInterpreter", "Stopping the script machine.");
    ScriptObjects::installed().KillInterpreter();
}

bool IRuntime::StartInterpreter() {
    QX_LOG(AppLog::kDebug, "RT", "IRuntime", "StartInterpreter", "Starting the script machine.");
    return ScriptObjects::installed().StartInterpreter(this);
}

bool IRuntime::Init(const AppInit_t* init, IAppFramework* framework) {
    QX_LOG(AppLog::kDebug, "RT", "IRuntime", "Init", "Running.");
    m_pApp = framework;
    IAppFrameworkConfigurationData* config = framework ? &framework->GetConfigData() : nullptr;

    if (config) {
        m_bAllowAutomation = config->AllowAutomation();
        m_bAllowRecordMacro = config->AllowRecordMacro();
        SetDefaultShell(config->DefaultShell());
    }
    if (init)
        SetDesktopSize(int32_t(init->width), int32_t(init->height), true);

    QX_LOG(AppLog::kDebug, "RT", "IRuntime", "Init", "Calling AssetStoreMgr::initSearchPaths().");
    const int64_t storesStart = OS_GetCurrentTime();
    QXString<char> searchPath = NetApp::sm_usePackFiles.load() ? AssetStoreMgr::sm_PACK_STORE_NAME
                                                               : AssetStoreMgr::sm_LOCAL_STORE_NAME;
    if (NetApp::sm_allowPeering)
        searchPath += QXString<char>(" ") + AssetStoreMgr::sm_PEER_STORE_NAME;
    searchPath += QXString<char>(" ") + AssetStoreMgr::sm_NET_STORE_NAME;
    if (config && config->getConfigFile()) {
        AssetStoreMgr::StoreConfig stores;
        stores.configuration = config->getConfigFile();
        stores.localStoreType = "volume";
        // The download store is an HTTP one on the content-delivery network and when every request goes
        // through the send proxy.
        bool overHttp = false;
        {
            QX::MutexLock hold(NetApp::sm_mutex);
            overHttp = NetApp::sm_useCDN || NetApp::sm_AlwaysUseSendProxy == NetApp::kProxyAlways;
        }
        stores.netStoreType = overHttp ? "http" : "net";
        stores.peerStoreType = "peer";
        stores.defaultMaxSize = 1000;
        AssetStoreMgr::initSearchPaths(stores, "Download", searchPath);
        const bool purged = AssetStoreMgr::TestAndPurgeLocalStores(*config->getConfigFile());
        QX_LOG(
            AppLog::kInfo, "RT", "IRuntime", "Init",
            (purged ? "AssetStore:: Local stores were purged." : "AssetStore:: Local stores are preserved."));
    }
    if (framework && framework->isDownloadAllEnabled()) {
        OS_MessageBox(
            "Feature no longer supported",
            "You have configured Orrindal to download all assets.\n\nThis feature is no longer supported.",
            0);
        framework->removeDownloadAllConfig();
    }
    // The pack store exists only with pack files in use; without them there is nothing to initialise or to
    // find offline, and the loose stores of the search path serve every asset.
    if (NetApp::sm_usePackFiles.load()) {
        if (!AssetStoreMgr::InitPackStore())
            return failInit("The list of the course's pack files (its manifest)", kPackAdvice,
                            "Could not initialize pack downloads");
        if (!AssetStoreMgr::IsPackStoreOnline()) {
            if (!IAdmin::HasPreviousLogin())
                return failInit("The course's pack files", kPackAdvice,
                                "Could not proceed with pack downloads", true);
            // Only the course server not answering is not the same as no network at all: the learner (or
            // whoever looks after the computer) is told which it is, and of a file found damaged meanwhile.
            QXString<char> server = AssetStoreReport::notAnswering(AssetStoreReport::searchPath().servers);
            server[0] = 'T';
            const QXString<char> damage = AssetStoreReport::damageMessage();
            OS_MessageBox(
                "Running offline",
                (NetApp::ready() ? server + "." : QXString<char>("Network connection not detected.")) +
                    "\n\nYou will only be able to visit activities you have viewed in a previous "
                    "session." +
                    (damage.empty() ? QXString<char>() : "\n\n" + damage),
                0);
        }
    } else {
        QX_LOG(AppLog::kInfo, "RT", "IRuntime", "Init",
               "Pack files are not in use: the pack store is skipped.");
    }
    QX_LOG(AppLog::kInfo, "RT", "IRuntime", "Init",
           "\n--> Time in AssetStore::initialize()= " << (OS_GetCurrentTime() - storesStart) << " ms");

    QX_LOG(AppLog::kDebug, "RT", "IRuntime", "Init", "Calling SelfHealing::CheckForWork().");
    if (supapi::checkForSelfHealingWork())
        QX_LOG(AppLog::kDebug, "RT", "IRuntime", "Init", "Starting SelfHealing process.");

    // The common script classes and the interpreter need the script machine; until it is installed there is
    // nothing to download them for or to start.
    if (ScriptObjects::isInstalled()) {
        QX_LOG(AppLog::kDebug, "RT", "IRuntime", "Init", "Loading Utils.comorrindal");
        if (!DownloadSceneGraph("Utils", "comorrindal", true))
            return failInit(
                "The program's common script classes (Utils.comorrindal)",
                "They come with the program, in its store \"samples\": reinstall the program, and "
                "keep that store on the search path (assetSearchPath).",
                "Could not download app common assets", true);
        // The machine starts only now: it loads its native-resource class from the stores set up above.
        QX_LOG(AppLog::kDebug, "RT", "IRuntime", "Init", "Calling StartInterpreter().");
        StartInterpreter();
    } else {
        QX_LOG(AppLog::kInfo, "RT", "IRuntime", "Init",
               "No script machine: the common script classes and the interpreter are skipped.");
    }

    Profiler.SetDefaultSamples(10);
    Profiler.NewTimer("True FPS:", IProfileTimer::kMeasureRate, 3);
    Profiler.NewTimer("Game Loop:", IProfileTimer::kMeasureRate);
    Profiler.NewTimer("Update:", IProfileTimer::kMeasureDuration);
    Profiler.NewTimer("Render:", IProfileTimer::kMeasureDuration);
    Profiler.NewTimer("Upd Primary:", IProfileTimer::kMeasureDuration);

    QX_LOG(AppLog::kDebug, "RT", "IRuntime", "Init", "Calling SubmitDesktopScene(0).");
    SubmitDesktopScene(SubmitSceneRequest{nullptr, kRequestPlain});

    // A dialog shown during start-up may have disabled pausing; the loop below must end with the runtime
    // running, so pausing is enabled again first.
    m_bPausingEnabled = true;
    while (m_nPauseCount > 0)
        Resume();
    QX_LOG(AppLog::kInfo, "RT", "IRuntime", "Init", "Runtime Initialization Completed");
    return true;
}

void IRuntime::UseWindow(AWindow* window) {
    m_pWindow = window;
    OS_SetActiveWindow(window ? window->GetHWND() : nullptr);
}

void IRuntime::onChangeOfFocus(bool hasFocus) {
    QX_LOG(AppLog::kDebug, "RT", "IRuntime", "onChangeOfFocus",
           "==> gainingFocus=" << (hasFocus ? "true" : "false") << "  numTimesPaused=" << m_nPauseCount);
    // Focus changes pause and resume only when the configuration asks for it, and never under automation.
    if (m_pApp == nullptr || !m_pApp->GetConfigData().PauseWhenLoseFocus() || m_bAllowAutomation)
        return;
    if (hasFocus)
        Resume();
    else if (m_nPauseCount == 0)
        Pause(true);
}

int IRuntime::GetPreferredUpdateStrategy() const {
    if (m_pDesktopScene == nullptr || m_pDesktopScene->GetType() != 22)
        return 0;
    return static_cast<const IScene*>(m_pDesktopScene)->GetPreferredUpdateStrategy();
}

void IRuntime::SetDesktopSize(int32_t width, int32_t height, bool notifyScenes) {
    if (m_desktopSize.width == width && m_desktopSize.height == height)
        return;
    QX_LOG(AppLog::kInfo, "RT", "IRuntime", "SetDesktopSize",
           "Changing desktop size to " << width << "x" << height);
    m_desktopSize.width = width;
    m_desktopSize.height = height;
    if (m_pDesktopScene != nullptr)
        m_pDesktopScene->SetStageSize(m_desktopSize);
    if (m_pApp != nullptr) {
        m_pApp->onDesktopSizeChanged(width, height);
        if (notifyScenes)
            sendSystemNotification(0, nullptr);
    }
}

void IRuntime::shutdownGroup(int group) {
    switch (group) {
    case 1:
        LOG_REL(0, "=============== Runtime Beginning Shutdown: %s ==================", timeText().c_str());
        break;
    case 2:
        m_bShuttingDown = true;
        break;
    case 3:
        // The tools started so far close here; their modules belong to the extension manager, which the
        // application object owns.
        CloseTools();
        break;
    case 4:
        PurgeAllScenes();
        break;
    case 5:
        // Audio tracks stop first; the engine the runtime adopted stops here, one the framework holds is
        // stopped by the framework after the runtime.
        IAudioTrackBase::StopAudioTracks(nullptr);
        if (m_pAudioEngine != nullptr)
            m_pAudioEngine->m_notificationHandler = nullptr;
        if (m_pOwnedAudioEngine) {
            m_pOwnedAudioEngine->Shutdown();
            m_pOwnedAudioEngine.reset();
        }
        m_pAudioEngine = nullptr;
        break;
    case 6:
        if (m_pApp != nullptr) {
            const int64_t start = OS_GetCurrentTime();
            m_pApp->LogUserOut();
            QX_LOG(AppLog::kInfo, "RT", "IRuntime", "~IRuntime",
                   "--> Time in m_pApp->LogUserOut() = " << (OS_GetCurrentTime() - start) << " ms");
        }
        break;
    case 7: {
        const int64_t start = OS_GetCurrentTime();
        IAssetDownloadFactory::Shutdown();
        AssetStoreMgr::clearSearchPaths();
        QX_LOG(AppLog::kInfo, "RT", "IRuntime", "~IRuntime",
               "--> Time in AssetStore::deinitialize()= " << (OS_GetCurrentTime() - start) << " ms");
        break;
    }
    case 8:
        FileBase::RemoveAllFileBases();
        break;
    case 9:
        QX_LOG(AppLog::kNote, "RT", "IRuntime", "~IRuntime", "Shutting down Graphics system...");
        IGraphicsSystem::Instance()->Shutdown();
        QX_LOG(AppLog::kNote, "RT", "IRuntime", "~IRuntime", "Shutting down Window system...");
        m_pWindow = nullptr;
        QX_LOG(AppLog::kNote, "RT", "IRuntime", "~IRuntime", "Runtime Shutdown Completed");
        break;
    default:
        break;
    }
}

void IRuntime::Shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    try {
        for (int group = 1; group <= 9; ++group)
            shutdownGroup(group);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "RT", "IRuntime", "~IRuntime",
               "Caught " << e.toString() << " while shutting down.");
    } catch (...) {
        QX_LOG(AppLog::kError, "RT", "IRuntime", "~IRuntime",
               "Caught unknown exception while shutting down.");
    }
    m_bShuttingDown = true;
}
