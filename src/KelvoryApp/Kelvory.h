// Kelvory: the one top-level application object of the process (an IAppFramework): it finds and shows the
// log-in scene, starts the first activity after log-in, hands opened URLs to the start-up sequencer and runs
// one frame per timer tick. KelvoryApplication is what the start-up sequencer drives (ISequencedApplication):
// it owns the Kelvory object and moves the window, video card and audio engine into it. The same unit holds
// the process-start record of the launch directory and executable name (grabLaunchedDir, orrindalMain).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "AppFramework/Communication/Automation/AutomationMgr.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "KelvoryApp/ISequencedApplication.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Values/SmartBody.h"

class AppSequencer;
class IAppUpdate;
class IExtensionMgr;
class IUserLoggedIn;
class INetwork;
class ScriptMachine;

class Kelvory : public IAppFramework {
public:
    Kelvory(int argc, const char* const* argv, QX::ConfigChain* chain, const QXString<char>& dataDir,
            AppSequencer* sequencer);
    ~Kelvory() override;

    // Listens for the runtime's scene-version mismatch (which starts the application's self-update; a
    // mismatch the runtime handled before, as the start-up's check of the server's runtime format, starts it
    // now), then runs.
    bool Run() override;
    // Finishes a self-update that has ended (once nobody is logged in), then runs the frame.
    bool RunGameLoopOnce() override;
    // The runtime's scene-version mismatch: starts the self-update unless one is under way.
    void onRuntimeNotification(INotificationMsg& message);
    void startRuntimeUpdate();
    // A ten-second countdown on the splash screen with the message and the text of the mode (1: the update
    // failed and the program shuts down; 2: a manual update, restarting or continuing; else: an update was
    // downloaded and the program restarts); answers `restart`. The window keeps answering meanwhile; closed,
    // it ends the countdown early, and the answer is false (the program ends without a restart).
    bool informUserOfRestart(int mode, const QXString<char>& message, bool restart);
    // The countdown's text for a remaining number of seconds.
    static QXString<char> restartText(int mode, const QXString<char>& message, bool restart, int remaining);
    // The seconds the countdown shows; tests shorten it.
    static inline int sm_restartCountdownSeconds = 10;
    // How long a start whose first scene was not found waits for its peer group to form before it asks again;
    // the splash shows the seconds left.
    static constexpr int kPeerGroupFormSeconds = 60;
    static QXString<char> peerGroupWaitText(int secondsLeft);
    // The self-update in progress (null when none).
    IAppUpdate* GetAppUpdate() const noexcept { return m_pAppUpdate.get(); }
    // Off the main thread (start-up's own worker) the login scene is read right there, so that start-up
    // learns whether it could be read: false then, with the cause in LoginSceneFailure. On the main thread it
    // is read on a worker and the answer is always true.
    bool ShowLoginScreen(bool showLogin, bool runFirstActivity) override;
    // Why the login scene last shown could not be read (the scene, its file and the reason); empty when it
    // could.
    const std::string& LoginSceneFailure() const noexcept { return m_loginSceneFailure; }
    bool postLogin(bool loggedIn, bool runFirstActivity) override;
    bool FindLoginScene() override;
    // At the frame after a sign-on link came (KelvorySignOn.cpp): the link's token, which the sequencer kept
    // in the configuration for the login code, goes (a login the link started holds it by then).
    void forgetSignOnLinkToken();
    // With a user logged in, destroys the login controller (which logs the user off) and installs a fresh one
    // over the same runtime that remembers the user name; none without a runtime. Nobody logged in: kept.
    bool LogUserOut() override;
    void onOpenURL(const QXString<char>& url) override;
    bool SetWindow(std::unique_ptr<AWindow> window) override;
    // Makes the runtime's extension manager (once) and registers the tool modules linked into the program:
    // the shell module, the input-method candidate module, the Supervisor tool module; false without a
    // runtime.
    bool RegisterTools();
    // The same registration on a given manager, in that order.
    static void registerLinkedModules(IExtensionMgr& manager);
    // The runtime is made on the main thread, whose thread it records as its own, with the script machine
    // installed for its life and left for the runtime's start-up to start.
    std::unique_ptr<IRuntime> createRuntime() override;

    // Takes the started network object (start-up stage 9); a different one held before is deleted, which
    // shuts it down. The destructor deletes it after the runtime, while the configuration is still there.
    void SetNetwork(std::unique_ptr<INetwork> network);
    INetwork* GetNetwork() const noexcept { return m_pNetwork.get(); }

    static const char* GetLaunchedDir();
    static const char* GetExeName();
    // Records the launch directory and the executable's name: the running executable's real folder and file
    // name (argv[0] only when that cannot be read; messages on standard error).
    static void grabLaunchedDir(int argc, const char* const* argv);

    // The login controller over the runtime (made once Init has made the runtime; KelvoryLogin.cpp),
    // installed as the application's login; stopLogin takes it out and destroys it.
    void startLogin();
    void stopLogin();
    IUserLoggedIn* GetUserLoggedIn() const noexcept { return m_login.get(); }
    // Whether the user's configuration signs a remembered user in without the login scene: auto-login with a
    // remembered name and password, or a single-sign-on token (reads the configuration again).
    bool SignsInRememberedUser();

    // The script machine, made with the runtime (null before).
    ScriptMachine* GetScriptMachine() const noexcept { return m_scriptMachine.get(); }
    // The automation manager, made with the runtime (null before); installed only when the configuration
    // allows automation or macro recording.
    AutomationMgr* GetAutomationMgr() const noexcept { return m_automation.get(); }
    // At the end of start-up: recording on when "RecordAlways" asks for it and macro recording is allowed.
    void startRecordingIfAlways();

private:
    // Waits on the main thread while the window keeps answering (the shell's serveWindow); false once the
    // program is ending.
    static bool waitServingWindow(int milliseconds);

    std::string m_loginSceneFailure;
    // Installs the "KeyShortcuts" section of the configuration chain in the runtime's shortcut table.
    void loadKeyShortcuts();

    // The outcome of the remembered user's sign-in ("IAdmin"/"LoadDef"): the curriculum starts once the
    // login succeeded; a refused one shows the login scene (with the box of a refused sign-on link).
    void onRememberedLogin(const CountedPointer<IThreadMessage>& message);

    // A sign-on link handed over while the program runs ("IAdmin"/"SSOLogin", KelvorySignOn.cpp): left to
    // a running scene's script that takes IAdminSSOLogin; otherwise the program signs the learner in with its
    // token. Not used while a login runs or a learner is signed in.
    void onSignOnLink(const CountedPointer<IThreadMessage>& message);
    // The outcome of that sign-in: the curriculum starts (unless a running scene's script takes the outcome
    // and starts it, as after a typed login); a refused link gets its box and the login scene stays.
    void onSignOnLinkOutcome(int outcome);
    // Whether the login outcome is the server's refusal of a sign-on token (used or unknown, or no tokens
    // at all), and the box that tells the learner.
    static bool isRefusedSignOnLink(int outcome);
    static void showSignOnLinkRefused(int outcome);

    INotifyViaMember<Kelvory> m_runtimeListener{this, &Kelvory::onRuntimeNotification};
    IThreadMessageHandler<Kelvory> m_loginOutcome{&Kelvory::onRememberedLogin, this};
    IThreadMessageHandler<Kelvory> m_signOnLink{&Kelvory::onSignOnLink, this};
    bool m_awaitingRememberedLogin = false;
    bool m_signingInByLink = false;
    bool m_signOnLinkTokenKept = false;
    bool m_runFirstAfterLogin = false;
    CountedPointer<IAppUpdate> m_pAppUpdate;
    bool m_listening = false;
    AppSequencer* m_pSequencer;
    std::unique_ptr<IUserLoggedIn> m_login;
    std::unique_ptr<INetwork> m_pNetwork;
    // The runtime's extension manager: deleted after the runtime, whose shutdown closes the tools it made.
    std::unique_ptr<IExtensionMgr> m_extensionMgr;
    // The script machine: installed with the runtime, uninstalled and deleted right after it (its scenes'
    // script objects go with the runtime's shutdown).
    std::unique_ptr<ScriptMachine> m_scriptMachine;
    // Lives as long as the runtime: uninstalled and deleted right after it (and the script machine).
    std::unique_ptr<AutomationMgr> m_automation;
};

// Records the launch directory and links every scene-node class registration into the program; 0.
int orrindalMain(int argc, const char* const* argv);

// The sequencer's view of the application object. The calls that touch the window run on the main thread
// through the desktop shell (`onMain`).
class KelvoryApplication : public ISequencedApplication {
public:
    using MainRunner = void (*)(const std::function<void()>& task);

    KelvoryApplication(int argc, const char* const* argv, QX::ConfigChain* chain,
                       const QXString<char>& dataDir, AppSequencer* sequencer);
    ~KelvoryApplication() override;

    IAppFrameworkConfigurationData& configurationData() override { return m_app->GetConfigData(); }
    void SetupLogging() override {}
    std::vector<QXString<char>> GetAudioAPIs() override { return m_app->GetAudioAPIs(); }
    bool Init(AppInit_t* init, AWindow* window, OwnedVideoCard videoCard,
              OwnedAudioEngine audioEngine) override;
    void RegisterTools() override { m_app->RegisterTools(); }
    void PauseRuntime(bool showPauseDialog) override;
    void SetWindow(OwnedWindow window) override;
    bool HasWindow() const override { return m_app->GetWindow() != nullptr; }
    void ConnectWindowEvents() override {}
    void DisconnectWindowEvents() override {}
    bool HasComposeCanvas() const override;
    void ChangeToFullscreenOrWindow(bool fullScreen, uint32_t width, uint32_t height,
                                    uint32_t pixelFormat) override;
    void ChangeToNoDisplayMode(uint32_t width, uint32_t height, uint32_t pixelFormat) override;
    void ClearDisplay() override { m_app->ClearDisplay(); }
    // The start's login: the remembered user when the configuration signs them in, else the login scene.
    bool ShowLoginScreen(bool first, bool second) override;
    void Run() override;
    void Terminate() override { m_app->Terminate(); }

    Kelvory& app() noexcept { return *m_app; }
    // The runner of main-thread calls (the desktop shell's); without one calls run on the calling thread.
    static void setMainRunner(MainRunner runner);
    // Makes KelvoryApplication the sequencer's application (ISequencedApplication::installMaker).
    static void install();
    // Installs the curriculum engine and its runtime side (KelvoryCurriculum.cpp); part of install.
    static void installCurriculum();
    // Registers every store kind the store factory does not build itself and installs the program's download
    // factory, KelvoryDownloadFactory (KelvoryDownloadFactory.cpp); part of install.
    static void installDownloads();

private:
    std::unique_ptr<Kelvory> m_app;
};
