// AppSequencer: the application's start-up sequencer. It brings the application up in numbered stages
// (configuration, directories, file maintenance, the user configuration, the application object, network,
// window, update check, display, audio, runtime, display set-up, the initial scene, the run) and takes it
// down again. The stages run all in one call (Execute) or one at a time (ExecuteStaged), handed between the
// thread that started them, the main thread and a worker of the "AppSequencer" thread policy so that the main
// thread's event loop is never blocked. It also owns the command line, the configuration chain every later
// subsystem reads, and the choice of the data and cache directories.
//
// The platform hooks (instance check, service mode, splash, network, window, update check, relaunch, video
// card, audio engine, initial scene) are pure; a platform subclass implements them and may replace the
// thread hand-off (isNextStageAsync, signalMain, waitInMain).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "KelvoryApp/ARTSplashScreen.h"
#include "KelvoryApp/ISequencedApplication.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/GetOpt.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/VDictionary.h"

class AppSequencer {
public:
    // Stage numbers; see runNextStage.
    enum Stage : int32_t {
        kStageStart = 0,
        kStageError = 1,
        kStagePreExecute = 2,
        kStageSystemConfig = 3,
        kStageDataDir = 4,
        kStageFileMaintenance = 5,
        kStageUserConfig = 6,
        kStageInitialSetup = 7,
        kStageApplication = 8,
        kStageNetwork = 9,
        kStageWindow = 10,
        kStageUpdateCheck = 11,
        kStageDisplay = 12,
        kStageAudio = 13,
        kStageRuntime = 14,
        kStageDisplaySetup = 15,
        kStageLoadScene = 16,
        kStageRunScene = 17,
        kStageRun = 18,
        kStageCleanup = 19,
        kStageFinished = 20,
        kStageParked = 21,
    };

    // The option letters of the command line: i, s, u, p, r, d and a take a value, l takes none.
    static const char* const kCommandLineOptions;

    // Parses the command line once against `options` (argv[0] is the program). The arguments are copied, so
    // the caller's vector need not outlive the sequencer. A password option is resolved here (see
    // resolvePasswordOption). Registers for the network's thread messages.
    AppSequencer(uint64_t appHandle, int argc, const char* const* argv,
                 const char* options = kCommandLineOptions);
    // Deletes what it still holds (window, video card, audio engine, splash and an application object that
    // clean-up did not delete).
    virtual ~AppSequencer();

    AppSequencer(const AppSequencer&) = delete;
    AppSequencer& operator=(const AppSequencer&) = delete;

    // Start, run and clean up on the calling thread; the error code (0 on success).
    virtual int Execute();
    // Staged execution. Off the main thread with `foregroundWaits` true it throws IException 3. Returns the
    // error code when the calling side stops.
    virtual int ExecuteStaged(bool foregroundWaits);
    virtual int ExecuteStagedFromMainThread();
    virtual void ExecuteStagedInBG();
    void setMaxStage(int32_t stage) { m_maxStage.store(stage); }
    // Leaves the error stage: restarts at the stage that failed with no error, and runs on when parked.
    virtual void resumeFromLastError();
    int32_t currentStage() const { return m_stage.load(); }
    int32_t currentErrorStage() const { return m_errorStage.load(); }
    int32_t currentError() const { return m_error.load(); }
    int32_t lastGoodStage() const { return m_lastGoodStage.load(); }
    // The actions of stages 2 to 17 in order on this thread, without the stage machine; the first error code.
    virtual int Start();
    // Runs the application object; 2 after an exception (the object is then terminated and deleted).
    virtual int RunGameLoop();
    // Terminates and deletes the application object, runs the exit handlers and relaunches when an update
    // asked for it. Always 0.
    virtual int Cleanup();

    // Platform events; nothing here.
    virtual void HandleLowMemoryNotification() {}
    virtual void HandleBackgroundNotification() {}
    virtual void HandleForegroundNotification() {}
    virtual void HandleInterruptionNotification() {}
    virtual void HandleResumeFromInterruptionNotification() {}
    virtual void HandleConfigurationDataChange() {}
    virtual void HandleNetworkReachabilityChange(int /*status*/) {}

    // Called when an update cannot be applied automatically. Actions 1 and 3 (optional update): the message
    // says so and the result is false (keep running); 2 and 4 (required update): the message says so and the
    // result is true; any other action leaves the message and gives true.
    virtual bool HandleManualUpdateAction(int action, QXString<char>& message);
    // A new splash screen of the platform (the application object shows its restart countdown on one).
    virtual std::unique_ptr<ARTSplashScreen> getSplashScreen() = 0;

    // Chooses the data and cache directories, creating them as needed, and makes the data directory the
    // working directory. An override that cannot be used falls back to the platform default once. `dataDir`
    // receives the data directory (empty when unusable), `cacheDir` the cache directory or, when that is
    // unusable, what `dataDir` holds. True when both are usable.
    virtual bool setupDataDir(QXString<char>& dataDir, QXString<char>& cacheDir);
    // Replaces the default directories before they are checked; true when it did. Here: option "d" names the
    // data directory.
    virtual bool getOverriddenDataDir(QXString<char>& dataDir, QXString<char>& cacheDir);
    // Adds the in-memory configuration (role 1) and the user's writable file `fileName` in `dir` (role 4),
    // first copying that file from the default data directory when `dir` lacks it. Never fails.
    virtual bool setupConfigChain(const QXString<char>& dir, const QXString<char>& fileName);
    // Adds the platform's system configuration (role 5); nothing here.
    virtual bool setupSystemConfigChain();

    // The application's own URLs: "orrindal", any run of ':' and '/', the command, any run of '/' and '?',
    // then
    // '&'-separated parameters. Scheme and command compare without regard to case. A parameter is split at
    // its first '=' only and its value percent-decoded; a value that is empty is the null variant; a key
    // given twice keeps its last value. True when the scheme is ours and the command is not empty.
    static bool parseURL(const QXString<char>& url, QXString<char>& command, VDictionary& parameters);
    // The URL as it may be logged: every "token" value replaced by "<redacted>".
    static QXString<char> redactURL(const QXString<char>& url);
    // Longer URLs are ignored.
    static constexpr size_t kMaxURLLength = 4096;
    // Acts on a URL: nothing while a user is logged in; "doSSO" keeps its "token" for the login code in the
    // configuration chain's in-memory member ("UserConfig", "SSOToken"), never in the user's file, and when
    // `postLogin` (the URL came while the application runs) posts "IAdmin"/"SSOLogin" with it. The token
    // proves nothing by itself: the login code has the server check it.
    virtual void HandleOpenURL(const QXString<char>& url, bool postLogin);

    // Consumes the network's "ConnectFailed" messages ("Net" class) during start-up: true exactly for those.
    virtual bool HandleThreadMessage(const CountedPointer<IThreadMessage>& message);
    bool waitingOnError() const { return m_stage.load() == kStageParked; }
    // "Global\Orrindal_", the working directory lowered with '.', '/', ':' and '\' made '_', and "_qx_qxc".
    static QXString<char> generateUniqueInstanceName();

    // The product's notice, shown on the splash before the update check; set once by the product.
    static void setProductNotice(const QXString<char>& text);

    GetOpt& getOpt() noexcept { return m_getOpt; }
    QX::ConfigChain& configChain() noexcept { return m_configChain; }
    const QXString<char>& dataDir() const noexcept { return m_dataDir; }
    const QXString<char>& cacheDir() const noexcept { return m_cacheDir; }
    ISequencedApplication* application() const noexcept { return m_app.get(); }
    const AppInit_t& appInit() const noexcept { return m_appInit; }
    ARTSplashScreen* splash() const noexcept { return m_splash.get(); }

protected:
    // Whether a user is logged in (the network client's administrator object).
    virtual bool isUserLoggedIn();
    // Posts "IAdmin"/"SSOLogin" with the token as a string variant.
    virtual void postSSOLogin(const QXString<char>& token);
    // Tells whoever is at the computer that a sign-on link came while a learner is logged in and was not
    // used (a box saying to log off first).
    virtual void showSignOnLinkRefused();

    // Start-up steps with trivial defaults (true).
    virtual bool preExecute() { return true; }
    virtual bool onInitialSetup() { return true; }
    virtual bool doFileMaintenance() { return true; }

    // Platform hooks.
    virtual bool isAlreadyRunning(const QXString<char>& instanceName) = 0;
    virtual int runAsService() = 0;
    virtual void initNetwork(ARTSplashScreen* splash, ISequencedApplication* app) = 0;
    virtual OwnedWindow createWindow(const QXString<char>& title, uint32_t width, uint32_t height) = 0;
    // True when the process must stop for an update.
    virtual bool getUpdatedVersion(ARTSplashScreen& splash) = 0;
    virtual void reRunOurselves(const QXString<char>& dir, const QXString<char>& exeName) = 0;
    virtual OwnedVideoCard createVideoCardObj(AWindow* window, bool fullScreen) = 0;
    virtual OwnedAudioEngine createAudioWavePlayer(AWindow* window,
                                                   const std::vector<QXString<char>>& apis) = 0;
    virtual bool loadInitialScene() = 0;
    // The application object's log-in scene.
    virtual bool runInitialScene();
    // Makes the application object (the installed maker of ISequencedApplication) for the data directory.
    virtual std::unique_ptr<ISequencedApplication> createApplication(const QXString<char>& dataDir);
    // Fills the initial display settings from the application's configuration.
    virtual void onFillAppInit(AppInit_t& init);

    // The stage machine and its hand-off between threads.
    virtual void runNextStage();
    virtual void runNextStageInBG();
    virtual void runNextStageInMain();
    // Whether the next stage may run off the main thread; the base runs every stage on the calling side.
    virtual bool isNextStageAsync();
    // The background side hands the stages back to the main thread, which waits for that in waitInMain.
    virtual void signalMain();
    virtual void waitInMain();
    // Reports the current error (log and dialog) and parks, finishes or ends the application.
    virtual void onError();
    // The "Error" box's text: the cause the failing stage gave, else what the error code means and where the
    // log is.
    QXString<char> startupErrorText() const;
    // The process's exit handlers and the asset search paths, at clean-up and on the update path.
    virtual void runExitHandlers();
    virtual void clearSearchPaths();

    // Checks (and creates) both directories; see setupDataDir. A folder is usable when it is there or could
    // be made, and a file can be made in it; the data folder must also be entered.
    void checkDirectories(const QXString<char>& dataDir, const QXString<char>& cacheDir, bool& dataUsable,
                          bool& cacheUsable) const;
    // Why a folder cannot hold the program's files (made when missing): empty when it can, else the system's
    // reason.
    static std::string folderProblem(const std::string& folder);
    // The cache and log folders are not needed to run: without a usable cache folder the run keeps what it
    // downloads in a temporary folder of its own (removed with the sequencer), without a usable log folder it
    // logs to standard error only. Each is said once (a folder note). False when not even the temporary
    // cache folder can be made.
    bool fallBackFromCacheFolder(const std::string& cacheDir, QXString<char>& cacheOut);
    void fallBackFromLogFolder(const std::string& logDir);
    // Logs the folder notes (once: they are forgotten after).
    void logFolderNotes();

    // The password never travels on the command line, where every user of the machine can read it: option
    // "p" names a file of mode 0600 owned by this user, or "-" for the first line of standard input. The
    // password read is appended as option "p"; any other value is dropped (an empty "p" is appended) with a
    // warning.
    void resolvePasswordOption();

    std::unique_ptr<ISequencedApplication> m_app;
    AppInit_t m_appInit;
    uint64_t m_appHandle;
    std::vector<QXString<char>> m_arguments;
    std::vector<const char*> m_argumentPointers;
    GetOpt m_getOpt;
    QX::ConfigChain m_configChain;
    bool m_runAsService = false;
    int m_argc = 0;
    bool m_noRelaunch = false;
    QXString<char> m_dataDir;
    QXString<char> m_cacheDir;
    std::unique_ptr<ARTSplashScreen> m_splash;
    OwnedWindow m_window;
    OwnedVideoCard m_videoCard;
    OwnedAudioEngine m_audioEngine;
    // The stage runners on several threads write these; other threads poll them.
    std::atomic<bool> m_inBackground{false};
    std::atomic<int32_t> m_stage{kStageStart};
    std::atomic<int32_t> m_error{0};
    std::atomic<int32_t> m_maxStage{kStageFinished};
    std::atomic<int32_t> m_lastGoodStage{0};
    std::atomic<int32_t> m_errorStage{0};
    // The application's exit requests before the last stage ran: one more after it means that the stage told
    // the user in a box of its own.
    std::atomic<unsigned> m_exitsBeforeStage{0};
    // What made a stage fail, when the stage knows (a folder and the system's reason, and what to do), shown
    // as the "Error" box's text; the error code and stage go to the log only.
    std::string m_errorCause;
    // Notes on the program's folders (level, text), logged once the log file is open (or when a start-up
    // that stopped earlier ends), so that each is said once and lands in the log file too.
    std::vector<std::pair<int, std::string>> m_folderNotes;
    // The run's own cache folder, made when the user's cannot be used; removed with the sequencer.
    std::string m_temporaryCache;
    QX::Mutex m_stageMutex;
    QX::Condition m_stageCondition{m_stageMutex};
    std::atomic<bool> m_foregroundWaits{true};

private:
    // A stage may run: not above the maximum, neither finished nor parked.
    bool stageMayRun() const;
    // The action of `stage`; sets the next stage or fails.
    void runStageAction(int32_t stage);
    void failStage(int32_t code);
    void showSplashStatus(const char* text);
    // Stage 8's start: the instance check and the application object; false when another instance runs.
    bool createApplicationObject(const QXString<char>& dataDir);
    // Stage 11's update path: everything goes, and the program restarts unless that is suppressed.
    void stopForUpdate();
    void logVideoBitDepth() const;
    // Stages 12 to 15 as the stage machine and Start share them.
    bool initRuntime();
    void setUpDisplay();
    // Terminates and deletes the application object after a fatal exception.
    void dropApplication();
    // Logs and shows an exception caught by `function`; the dialog's text.
    QXString<char> reportFatal(const char* function, std::exception_ptr error, const char* suffix = "");

    void onThreadMessage(const CountedPointer<IThreadMessage>& message) { HandleThreadMessage(message); }
    IThreadMessageHandler<AppSequencer> m_messageHandler{&AppSequencer::onThreadMessage, this};
};
