#include "KelvoryApp/Kelvory.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>

#include "AppFramework/Communication/IAppUpdate.h"
#include "AppFramework/Communication/INetwork.h"
#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IExtensionMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/Video/AVideoCard.h"
#include "AppFramework/GRAPHICS/Video/AWindow.h"
#include "AppFramework/PrintSupport/IPrintManager.h"
#include "AppFramework/Text/Edit/TextEdits.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"
#include "Interp/Machine/ScriptMachine.h"
#include "KelvoryApp/ARTSplashScreen.h"
#include "KelvoryApp/AppSequencer.h"
#include "KelvoryApp/FileMaintenance.h"
#include "KelvoryShell/IShellModule.h"
#include "KelvoryShell/ISupervisorTool.h"
#include "NetClient/IAdmin.h"
#include "Platform/AppDirectories.h"
#include "QX_Tools/ImeCandidate/ImeCandidateModule.h"
#include "Res/Manager/AssetStoreReport.h"
#include "Res/Packs/IAssetDownload.h"
#include "Res/Remote/ASPeer.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/AppShellServices.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/Thread.h"

namespace {

char g_szLaunchedDir[1024] = {};
char g_szExeName[1024] = {};

std::atomic<KelvoryApplication::MainRunner> g_mainRunner{nullptr};

void onMain(const std::function<void()>& task) {
    if (KelvoryApplication::MainRunner runner = g_mainRunner.load())
        runner(task);
    else
        task();
}

void copyTruncated(char (&target)[1024], const QXString<char>& text) {
    const size_t length = std::min<size_t>(text.size(), sizeof target - 1);
    std::memcpy(target, text.c_str(), length);
    target[length] = '\0';
}

} // namespace

Kelvory::Kelvory(int argc, const char* const* argv, QX::ConfigChain* chain, const QXString<char>& dataDir,
                 AppSequencer* sequencer)
    : IAppFramework(argc, argv, chain, dataDir, sequencer ? &sequencer->getOpt() : nullptr),
      m_pSequencer(sequencer) {
    m_signOnLink.RegisterFor(IUserLoggedIn::GetAdminMsgClass());
}

Kelvory::~Kelvory() {
    m_pAppUpdate = CountedPointer<IAppUpdate>();
    if (m_listening && m_pRuntime)
        m_pRuntime->RemoveListener(IRuntime::GetRTSceneVersionMismatchToken(), &m_runtimeListener);
    // The login first (it waits for a running login), then the runtime and its script machine, then the
    // network (its shutdown writes the configuration this object holds).
    stopLogin();
    m_pRuntime.reset();
    m_scriptMachine.reset();
    IAutomationMgr::install(nullptr);
    m_automation.reset();
    m_extensionMgr.reset();
    m_pNetwork.reset();
}

void Kelvory::SetNetwork(std::unique_ptr<INetwork> network) {
    if (network.get() != m_pNetwork.get())
        m_pNetwork = std::move(network);
}

bool Kelvory::Run() {
    if (m_pRuntime && !m_listening) {
        m_pRuntime->AddListener(IRuntime::GetRTSceneVersionMismatchToken(), &m_runtimeListener, false);
        m_listening = true;
        // The notification goes out once per process; when it went before anyone listened, it is acted on
        // now.
        if (m_pRuntime->VersionMismatchHandled())
            startRuntimeUpdate();
    }
    return IAppFramework::Run();
}

bool Kelvory::RunGameLoopOnce() {
    forgetSignOnLinkToken();
    if (m_pAppUpdate) {
        const IAppUpdate::UpdateState state = m_pAppUpdate->state();
        if (state >= IAppUpdate::kComplete) {
            static bool dumpedToLog = false;
            if (!dumpedToLog) {
                dumpedToLog = true;
                QXString<char> name;
                IAppUpdate::stateToString(state, name);
                QX_LOG(AppLog::kInfo, "App", "IAppFramework", "RunGameLoopOnce",
                       "AppUpdater has finished, with status = " << name);
            }
            // The learner's session is never cut short: the update waits until nobody is logged in.
            if (!IAdmin::instance()->isLoggedIn()) {
                QXString<char> message;
                bool restart = true;
                int mode = 0;
                if (state == IAppUpdate::kManualUpdate) {
                    mode = 2;
                    if (m_pSequencer)
                        restart =
                            m_pSequencer->HandleManualUpdateAction(IAppUpdate::getDefaultAction(), message);
                } else if (state == IAppUpdate::kError) {
                    mode = 1;
                }
                m_pAppUpdate = CountedPointer<IAppUpdate>();
                if (state == IAppUpdate::kError) {
                    if (informUserOfRestart(1, message, restart) || ISequencedApplication::g_reRun.load())
                        OS_ExitApp();
                } else if (state != IAppUpdate::kVersionOk && informUserOfRestart(mode, message, restart)) {
                    ISequencedApplication::g_reRun.store(true);
                    OS_ExitApp();
                }
            }
        }
    }
    return IAppFramework::RunGameLoopOnce();
}

void Kelvory::onRuntimeNotification(INotificationMsg& message) {
    if (message.reason() == IRuntime::GetRTSceneVersionMismatchToken())
        startRuntimeUpdate();
}

void Kelvory::startRuntimeUpdate() {
    if (m_pAppUpdate)
        return;
    QX_LOG(AppLog::kInfo, "App", "Kelvory", "onRuntimeNotification",
           "IAppFramework received a RT Version Mismatch and is starting RT update");
    m_pAppUpdate = CountedPointer<IAppUpdate>(new IAppUpdate(100));
    m_pAppUpdate->Start();
}

QXString<char> Kelvory::peerGroupWaitText(int secondsLeft) {
    return QXString<char>("Waiting for the local peer group to form: ") +
           std::to_string(secondsLeft).c_str() + " s";
}

bool Kelvory::waitServingWindow(int milliseconds) {
    if (AppShellServices* shell = AppShellServices::installed())
        return shell->serveWindow(milliseconds);
    usleep(useconds_t(milliseconds) * 1000u);
    return true;
}

QXString<char> Kelvory::restartText(int mode, const QXString<char>& message, bool restart, int remaining) {
    QXString<char> text = message + "\n";
    if (mode == 1)
        text += "An updated version of Orrindal is required to run.\nHowever, an error has prevented "
                "automatic "
                "update. Please try again soon.\n\nOrrindal will shutdown in: ";
    else if (mode == 2)
        text += restart ? "Orrindal will restart in: " : "Orrindal will continue in: ";
    else
        text += "An updated version of Orrindal has been downloaded.\n\nOrrindal will restart in: ";
    text += std::to_string(remaining).c_str();
    text += "secs";
    return text;
}

bool Kelvory::informUserOfRestart(int mode, const QXString<char>& message, bool restart) {
    std::unique_ptr<ARTSplashScreen> splash = m_pSequencer ? m_pSequencer->getSplashScreen() : nullptr;
    if (splash)
        splash->Show();
    const int64_t started = OS_GetCurrentTime();
    int shown = 0;
    bool first = true;
    bool interrupted = false;
    for (;;) {
        const uint32_t elapsed = static_cast<uint32_t>(OS_GetCurrentTime() - started) / 1000;
        const int remaining = sm_restartCountdownSeconds - static_cast<int>(elapsed);
        if (first || remaining != shown) {
            first = false;
            shown = remaining;
            // Each line once in the log: the splash screen logs what it shows.
            const QXString<char> text = restartText(mode, message, restart, remaining);
            if (splash)
                splash->ShowStatusMsg(text);
            else
                QX_LOG(AppLog::kInfo, "App", "Kelvory", "informUserOfRestart", text);
            if (remaining <= 0)
                break;
        }
        // The clock moves in whole seconds. Between its texts the window keeps answering: it draws the status
        // line again when uncovered, and closing it ends the countdown (and the program, without a restart).
        if (!waitServingWindow(20)) {
            interrupted = true;
            break;
        }
    }
    if (splash)
        splash->Destroy();
    if (interrupted) {
        QX_LOG(AppLog::kInfo, "App", "Kelvory", "informUserOfRestart",
               "The program is ending: the countdown stops, nothing restarts");
        return false;
    }
    return restart;
}

bool Kelvory::FindLoginScene() {
    const QXString<char> loginScene = m_config.LoginScene();
    QXString<char> project, name;
    if (!IAssetDownloadFactory::SplitFullQAssetName(loginScene, project, name))
        return false;
    if (m_pRuntime && m_pRuntime->DownloadSceneGraph(project, name, false))
        return true;
    // A peer store skips its peers until its installation has joined their group, and the first scene is
    // asked for early in the start: when the group forms within the bound, the scene is asked for again
    // (through the peers this time). The splash says what start-up waits for, and the wait ends when the
    // program is closed.
    ARTSplashScreen* splash = m_pSequencer ? m_pSequencer->splash() : nullptr;
    int shownLeft = -1;
    const auto keepWaiting = [splash, &shownLeft](int left) {
        if (splash && left != shownLeft) {
            shownLeft = left;
            splash->ShowStatusMsg(peerGroupWaitText(left));
        }
        AppShellServices* shell = AppShellServices::installed();
        return shell == nullptr || !shell->exiting();
    };
    if (m_pRuntime && ASPeer::waitForGroupsToForm(kPeerGroupFormSeconds, keepWaiting) &&
        m_pRuntime->DownloadSceneGraph(project, name, false))
        return true;
    if (AppShellServices* shell = AppShellServices::installed(); shell && shell->exiting()) {
        // Closed while it waited: nothing to tell anyone, the program ends.
        QX_LOG(AppLog::kInfo, "App", "Kelvory", "FindLoginScene",
               "The program is ending: the login scene is not looked for further");
        return true;
    }
    // The network is blamed only when a server of the search path could not be reached; a local problem
    // start-up found is named instead, and otherwise the stores that were asked and where the name comes
    // from.
    const AssetFailureMessage message = AssetStoreReport::missingAsset(
        "The login scene " + loginScene, "Check its name: it comes from " + m_config.LoginSceneSource() + ".",
        "Check your network connection and try again.\n\nError reason: Could not download login scene");
    QX_LOG(AppLog::kError, "App", "Kelvory", "FindLoginScene",
           "The login scene " << loginScene << " could not be had from any store");
    OS_MessageBox(message.caption, message.text, 1, true);
    OS_ExitApp();
    return false;
}

void Kelvory::loadKeyShortcuts() {
    QX::ConfigChain* chain = m_config.getConfigFile();
    const VDictionary* section = chain != nullptr ? chain->findSection("KeyShortcuts") : nullptr;
    if (section == nullptr || !m_pRuntime)
        return;
    for (const auto& entry : *section) {
        QXString<char> definition = entry.first;
        m_pRuntime->GetKeyShortcuts().AddShortcut(definition);
    }
}

bool Kelvory::ShowLoginScreen(bool showLogin, bool runFirstActivity) {
    if (showLogin) {
        const QXString<char> loginScene = m_config.LoginScene();
        // A login scene of another kind (a start scene that runs without logging in) gets the key shortcuts
        // the login would have installed.
        if (loginScene.find("Login") == QXString<char>::npos)
            loadKeyShortcuts();
        // The runtime's lookup takes the full name ("Main.OrrindalLogin") and finds the scene that
        // FindLoginScene brought local.
        m_loginSceneFailure.clear();
        if (m_pRuntime) {
            if (auto* scene =
                    dynamic_cast<IScene*>(m_pRuntime->FindScene(nullptr, UniqueString::Get(loginScene)))) {
                // Start-up shows the scene from a worker of its own: the scene is read there and then, so a
                // scene that cannot be read stops start-up with its cause instead of leaving an empty window.
                const bool here = !QX::Thread::isMainThread();
                scene->RunScene(!here, IRuntime::kRequestPlain);
                const QXString<char> failure = here ? scene->LoadFailure() : QXString<char>();
                if (!failure.empty()) {
                    m_loginSceneFailure = "The scene " + std::string(loginScene) +
                                          " cannot be read from its store:\n" + std::string(failure);
                    return false;
                }
            }
        }
    } else {
        // The remembered user signs in without the login screen.
        if (m_login) {
            m_login->readUserConfigData();
            const IUserConfigurationData user = m_login->GetUserConfigData();
            // The learner's own domain, the one the configuration logs in to ("DefaultDomain", written at
            // each login); "authors" only when it names none.
            const QXString<char> domain =
                m_config.findValue("UserConfig", "DefaultDomain", IVariant("authors")).toString();
            // The login runs in the background; the curriculum cannot start before it is through (the
            // Supervisor refuses while nobody is logged in), so postLogin follows its outcome.
            m_runFirstAfterLogin = runFirstActivity;
            if (!m_awaitingRememberedLogin) {
                m_awaitingRememberedLogin = true;
                m_loginOutcome.RegisterFor(IUserLoggedIn::GetAdminMsgClass());
            }
            m_login->LoginUser(user.m_userName, user.m_password, domain);
        } else {
            postLogin(true, runFirstActivity);
        }
    }
    if (m_pRuntime)
        m_pRuntime->CloseAllDialogs();
    return true;
}

void Kelvory::onRememberedLogin(const CountedPointer<IThreadMessage>& message) {
    if (!message || message->messageName() != UniqueString::Get("LoadDef") || !m_awaitingRememberedLogin)
        return;
    m_awaitingRememberedLogin = false;
    m_loginOutcome.UnregisterFor(IUserLoggedIn::GetAdminMsgClass());
    const int outcome = message->argument().toInt();
    if (m_signingInByLink) {
        onSignOnLinkOutcome(outcome);
        return;
    }
    if (outcome == 0) {
        QX_LOG(AppLog::kInfo, "App", "Kelvory", "onRememberedLogin", "The remembered user is signed in.");
        postLogin(true, m_runFirstAfterLogin);
        return;
    }
    QX_LOG(AppLog::kWarning, "App", "Kelvory", "onRememberedLogin",
           "The remembered user could not be signed in (outcome " << outcome
                                                                  << "): showing the login scene.");
    // The start-up brought the login scene local before it signed the user in.
    ShowLoginScreen(true, false);
    // A link the program was started with whose token the server refused: the learner learns why.
    if (isRefusedSignOnLink(outcome))
        showSignOnLinkRefused(outcome);
}

bool Kelvory::SignsInRememberedUser() {
    if (!m_login)
        return false;
    m_login->readUserConfigData();
    const IUserConfigurationData user = m_login->GetUserConfigData();
    return user.m_autoLogin &&
           (!user.m_ssoToken.empty() || (!user.m_userName.empty() && !user.m_password.empty()));
}

bool Kelvory::postLogin(bool, bool runFirstActivity) {
    if (!runFirstActivity || !m_pRuntime)
        return true;
    // The curriculum engine's tool starts the first activity; without it the shell tool runs.
    ICommandSGRoutedRequest first("Supervisor.RunFirstActivity()", nullptr);
    if (!m_pRuntime->OnCommand(nullptr, first)) {
        ICommandSGRoutedRequest shell("OrrindalMain", nullptr);
        m_pRuntime->OnCommand(nullptr, shell);
    }
    return true;
}

void Kelvory::onOpenURL(const QXString<char>& url) {
    if (m_pSequencer)
        m_pSequencer->HandleOpenURL(url, true);
}

bool Kelvory::SetWindow(std::unique_ptr<AWindow> window) {
    if (window && window.get() == m_pWindow.get()) {
        (void)window.release();
        return true;
    }
    return IAppFramework::SetWindow(std::move(window));
}

std::unique_ptr<IRuntime> Kelvory::createRuntime() {
    // The automation manager comes with the runtime, enabled and installed when the configuration allows
    // automation or macro recording; without either the widgets keep the null one.
    IAutomationMgr::install(nullptr);
    m_automation = std::make_unique<AutomationMgr>();
    m_automation->Configure(GetConfigData());
    if (m_automation->IsEnabled())
        IAutomationMgr::install(m_automation.get());
    // The script machine is installed before the runtime's start-up, which loads the common script classes
    // and starts it once the stores are set up; one machine made before goes first.
    m_scriptMachine.reset();
    std::unique_ptr<IRuntime> runtime;
    onMain([this, &runtime] {
        runtime = std::make_unique<IRuntime>();
        m_scriptMachine = std::make_unique<ScriptMachine>();
    });
    return runtime;
}

void Kelvory::startRecordingIfAlways() {
    if (m_pRuntime && m_automation && m_automation->IsEnabled() && GetConfigData().AllowRecordMacro() &&
        GetConfigData().RecordAlways() && !m_automation->IsRecordingMacro())
        m_pRuntime->ToggleRecord();
}

bool Kelvory::RegisterTools() {
    if (!m_pRuntime)
        return false;
    if (!m_extensionMgr) {
        m_extensionMgr = std::make_unique<IExtensionMgr>(m_pRuntime.get());
        m_pRuntime->SetExtensionMgr(m_extensionMgr.get());
        registerLinkedModules(*m_extensionMgr);
    }
    return true;
}

void Kelvory::registerLinkedModules(IExtensionMgr& manager) {
    manager.RegisterExtensionsLinked(GetOrrindalMainModule());
    manager.RegisterExtensionsLinked(ImeCandidateModule);
    manager.RegisterExtensionsLinked(GetSupervisorToolModule());
}

const char* Kelvory::GetLaunchedDir() {
    return g_szLaunchedDir;
}

const char* Kelvory::GetExeName() {
    return g_szExeName;
}

void Kelvory::grabLaunchedDir(int argc, const char* const* argv) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        std::cerr << "argv[0] is NULL!!!!!" << std::endl;
        return;
    }
    // The program's own folder is the real executable's: a start through PATH gives argv[0] without a
    // folder, and an installation's bin/orrindal is a link into lib/orrindal. File maintenance and the
    // self-update work in this folder. argv[0] counts only when the executable's path cannot be read.
    const std::string real = Platform::executablePath();
    const QXString<char> exe = !real.empty() ? QXString<char>(real.c_str()) : QXString<char>(argv[0]);
    QXString<char> dir = IPath::pathName(exe);
    if (dir == IPath::cm_thisdir || dir.empty())
        IDir::pwd(dir);
    copyTruncated(g_szLaunchedDir, dir);
    copyTruncated(g_szExeName, IPath::fileName(exe));
}

int orrindalMain(int argc, const char* const* argv) {
    Kelvory::grabLaunchedDir(argc, argv);
    // Every scene-node class registration is referred to here, so that the linker keeps each of them (read
    // through a volatile, so that the reads are not dropped either).
    volatile unsigned types = 0;
    for (ISceneGNodeClassDescription* description : NodeClasses::g_all)
        types = types + (description ? description->m_typeID : 0u);
    return 0;
}

// KelvoryApplication.

bool KelvoryApplication::ShowLoginScreen(bool showLogin, bool runFirstActivity) {
    // The configuration that remembers the last user and logs in automatically skips the login scene: the
    // user is signed in and their curriculum starts (a failed sign-in shows the login scene).
    if (showLogin && m_app->SignsInRememberedUser())
        return m_app->ShowLoginScreen(false, true);
    return m_app->ShowLoginScreen(showLogin, runFirstActivity);
}

KelvoryApplication::KelvoryApplication(int argc, const char* const* argv, QX::ConfigChain* chain,
                                       const QXString<char>& dataDir, AppSequencer* sequencer)
    : m_app(std::make_unique<Kelvory>(argc, argv, chain, dataDir, sequencer)) {}

KelvoryApplication::~KelvoryApplication() {
    // The window and the GL context belong to the main thread.
    onMain([this] { m_app.reset(); });
}

void KelvoryApplication::setMainRunner(MainRunner runner) {
    g_mainRunner.store(runner);
}

void KelvoryApplication::install() {
    // Once per process, before any scene is read or any search path is configured: the widgets (node classes
    // of the screen component and the window, the viewer of scene graphs), the print manager's factory, the
    // store kinds and the downloads, and the curriculum engine.
    UIWidgets::Install();
    TextEdits::Install();
    UIListBox::Install();
    IPrintManager::Install();
    installDownloads();
    installCurriculum();
    // The self-update writes the launch and resource folders only when the program provably owns them.
    IAppUpdate::sm_ownsInstall = [] { return FileMaintenance::ownsLaunchDir(FileMaintenance::current()); };
    IAppUpdate::sm_installNotOwnedReason = [] {
        return FileMaintenance::ownershipProblem(FileMaintenance::current());
    };
    IAppUpdate::installCheck();
    ISequencedApplication::installMaker([](int argc, const char* const* argv, QX::ConfigChain* chain,
                                           const QXString<char>& dataDir, AppSequencer* sequencer) {
        return std::unique_ptr<ISequencedApplication>(
            std::make_unique<KelvoryApplication>(argc, argv, chain, dataDir, sequencer));
    });
}

bool KelvoryApplication::Init(AppInit_t* init, AWindow* window, OwnedVideoCard videoCard,
                              OwnedAudioEngine audioEngine) {
    // The card's maker gave a plain deleter: the graphics system takes it as a plain object.
    std::unique_ptr<AVideoCard> card(videoCard.release());
    if (!m_app->Init(init, window, std::move(card), std::move(audioEngine)))
        return false;
    m_app->startRecordingIfAlways();
    m_app->startLogin();
    return true;
}

void KelvoryApplication::PauseRuntime(bool showPauseDialog) {
    if (IRuntime* runtime = m_app->GetRuntime())
        runtime->Pause(showPauseDialog);
}

void KelvoryApplication::SetWindow(OwnedWindow window) {
    std::unique_ptr<AWindow> plain(window.release());
    m_app->SetWindow(std::move(plain));
}

bool KelvoryApplication::HasComposeCanvas() const {
    return IGraphicsSystem::Instance()->GetRenderSurface() != nullptr;
}

void KelvoryApplication::ChangeToFullscreenOrWindow(bool fullScreen, uint32_t width, uint32_t height,
                                                    uint32_t pixelFormat) {
    m_app->ChangeToFullscreenOrWindow(fullScreen, int(width), int(height), PixelFormat_t(pixelFormat));
}

void KelvoryApplication::ChangeToNoDisplayMode(uint32_t width, uint32_t height, uint32_t pixelFormat) {
    m_app->ChangeToNoDisplayMode(int(width), int(height), PixelFormat_t(pixelFormat));
}

void KelvoryApplication::Run() {
    onMain([this] { m_app->Run(); });
}
