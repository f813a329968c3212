// The sequencer's stage machine, its hand-off between threads, the one-pass start, the run and the clean-up.
#include <exception>
#include <string>

#include "AppFramework/Communication/INetwork.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "KelvoryApp/AppSequencer.h"
#include "KelvoryApp/StartupSettings.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/AtExit.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

namespace {

const char* const kSequencerUnexpectedError = "An unexpected error occured.";
const char* const kSequencerAudioFailure =
    "The audio device on this computer is missing or not configured. If you "
    "are using headphones, try plugging them in and restarting Orrindal.";

// The configuration the settings are read from: the application's once it has one, else the sequencer's
// chain.
AConfigFile& settingsSource(AppSequencer& sequencer) {
    // Both steps can come up empty: there is no application object before stage 8, and the object
    // may have no configuration file of its own. In either case the chain filled by the system and
    // user configuration steps answers, so callers get a usable reference at any stage.
    if (ISequencedApplication* app = sequencer.application())
        if (AConfigFile* file = app->configurationData().getConfigFile())
            return *file;
    return sequencer.configChain();
}

// With logging: the remote log control's folder (beside the program's own rotated logs) and collectors.
void applyLoggingSettings(AppSequencer& sequencer) {
    QXString<char> logDir;
    OS_GetSystemAppLogDir(logDir);
    StartupSettings::applyLogging(settingsSource(sequencer), logDir + "/" + INetwork::kLogFolderName);
}

// Before the network starts: its keys, allow-lists and switches.
void applyNetworkSettings(AppSequencer& sequencer) {
    StartupSettings::applyNetwork(settingsSource(sequencer));
}

// The text lives in a function-local static, built on first use, so setProductNotice may be called
// before any sequencer exists, even from another file's static initialiser. It belongs to the
// process, not to one sequencer. While it is unset the splash status before the update check is an
// empty string.
QXString<char>& sequencerProductNotice() {
    static QXString<char> sm_notice;
    return sm_notice;
}

} // namespace

void AppSequencer::setProductNotice(const QXString<char>& text) {
    sequencerProductNotice() = text;
}

// The loop condition of both staged runners. The maximum is inclusive: with setMaxStage(10) the
// window stage still runs, m_stage becomes 11 and the loops stop there without an error. The error
// stage is number 1, so a failure is still reported under any maximum of 1 or more.
bool AppSequencer::stageMayRun() const {
    const int32_t stage = m_stage.load();
    return stage <= m_maxStage.load() && stage != kStageFinished && stage != kStageParked;
}

// The code is stored before the stage, so a thread that polls m_stage and sees the error stage
// also finds the code that belongs to it. The number of the failed stage is not known here;
// runNextStage records it in m_errorStage once the action returns.
void AppSequencer::failStage(int32_t code) {
    m_error.store(code);
    m_stage.store(kStageError);
}

// Without a splash the text is dropped, so stages may report progress whether or not the platform
// made one, and also after the run stage has deleted it.
void AppSequencer::showSplashStatus(const char* text) {
    if (m_splash)
        m_splash->ShowStatusMsg(text);
}

// Rethrowing the stored exception is how its type is found out. The suffix, such as " in stage
// 12", goes to the log only; the returned dialog text leaves it out. An exception that is not an
// IException has no text to show, so the dialog gets the general sentence.
QXString<char> AppSequencer::reportFatal(const char* function, std::exception_ptr error, const char* suffix) {
    try {
        std::rethrow_exception(error);
    } catch (const IException& e) {
        QX_LOG(AppLog::kCritical, "RT", "AppSequencer", function,
               "Fatal error, Caught " << e.toString() << suffix);
        return QXString<char>("Caught ") + e.toString();
    } catch (...) {
        QX_LOG(AppLog::kCritical, "RT", "AppSequencer", function,
               "Fatal error, Caught unknown exception" << (suffix[0] != '\0' ? suffix : "."));
        return QXString<char>(kSequencerUnexpectedError);
    }
}

// Leaves m_app null whatever happens, and does nothing when it is null already. Callers rely on
// that: a Cleanup that follows a failed Start or run finds no object and does not terminate it
// again.
void AppSequencer::dropApplication() {
    if (!m_app)
        return;
    // This runs after a fatal exception: the object goes even when its Terminate fails as well.
    try {
        m_app->Terminate();
    } catch (...) {
        QX_LOG(AppLog::kCritical, "RT", "AppSequencer", "dropApplication",
               "Terminate failed while the application was dropped after a fatal error");
    }
    m_app.reset();
}

// The instance check comes before the object is made, so a second instance stops without having
// built anything. Per its declaration the instance name is formed from the working directory,
// which setupDataDir sets to the data folder, so that step has to run first. The service flag is
// copied into m_runAsService because Cleanup and Execute also decide by it.
bool AppSequencer::createApplicationObject(const QXString<char>& dataDir) {
    if (isAlreadyRunning(generateUniqueInstanceName()))
        return false;
    m_app = createApplication(dataDir);
    m_runAsService = m_app->configurationData().RunAsService();
    return true;
}

std::unique_ptr<ISequencedApplication> AppSequencer::createApplication(const QXString<char>& dataDir) {
    return ISequencedApplication::make(m_argc, m_argumentPointers.data(), &m_configChain, dataDir, this);
}

// Needs m_app and has to run before the window is created, since the window, video card and
// runtime steps all read m_appInit. Each side of the size is tested on its own: a configured 0 x
// 900 becomes 1024 x 900. Testing before the cast matters, as a negative int turned into uint32_t
// would be a huge size.
void AppSequencer::onFillAppInit(AppInit_t& init) {
    Dimensions<int> size;
    IAppFrameworkConfigurationData& config = m_app->configurationData();
    config.GetMaxDesktopSize(size);
    // A size that is not positive is no size: the defaults hold.
    init.width = size.width > 0 ? uint32_t(size.width) : 1024u;
    init.height = size.height > 0 ? uint32_t(size.height) : 768u;
    init.pixelFormat = 16;
    init.fullScreen = !config.RunInWindow();
    init.secondFlag = false;
    init.reserved = 0;
    init.instanceHandle = uintptr_t(m_appHandle);
}

bool AppSequencer::runInitialScene() {
    return m_app && m_app->ShowLoginScreen(true, false);
}

// Runs before initRuntime, so the application object is deleted without Terminate, its Init not
// having been called yet. The relaunch comes last, after the window, the object, the exit handlers
// and the search paths are done with. Afterwards m_app is null, and later steps have to cope with
// that.
void AppSequencer::stopForUpdate() {
    if (m_splash)
        m_splash->Destroy();
    m_window.reset();
    m_app.reset();
    runExitHandlers();
    clearSearchPaths();
    if (!m_noRelaunch) {
        QXString<char> dir, exe;
        OS_GetLaunchedDir(dir, exe);
        reRunOurselves(dir, exe);
    }
}

// The format number is a code, not a count of bits: the 16 that onFillAppInit sets is logged as
// "32-bit".
void AppSequencer::logVideoBitDepth() const {
    const char* depth =
        m_appInit.pixelFormat == 1 ? "8-bit Palette" : (m_appInit.pixelFormat == 16 ? "32-bit" : "other");
    QX_LOG(AppLog::kInfo, "AppSquencer", "Appsequencer", "Execute", "Video: BitDepth=" << depth);
}

bool AppSequencer::initRuntime() {
    showSplashStatus("Initializing Runtime...");
    // The video card and audio engine are handed over with std::move, so the sequencer's members
    // must not be counted on afterwards, even when Init fails. The window is only lent here; it
    // stays in m_window until setUpDisplay passes it on.
    if (m_app->Init(&m_appInit, m_window.get(), std::move(m_videoCard), std::move(m_audioEngine)))
        return true;
    QX_LOG(AppLog::kError, "RT", "Kelvory", "Init", "IAppFramework::Init failed.");
    return false;
}

// Comes after initRuntime has succeeded. The window is handed over before its events are
// connected, and from then on m_window is empty: later code has to ask the application object, as
// Cleanup does with HasWindow. The switch to full screen or window is skipped when the application
// has a compose canvas.
void AppSequencer::setUpDisplay() {
    m_app->RegisterTools();
    m_app->PauseRuntime(true);
    // The window hook may have made no window; there is then nothing to hand over and no events to route.
    if (m_window) {
        m_app->SetWindow(std::move(m_window));
        m_app->ConnectWindowEvents();
    } else {
        QX_LOG(AppLog::kWarning, "RT", "AppSequencer", "runNextStage",
               "No main window: the window hand-over and its events are skipped");
    }
    if (!m_app->HasComposeCanvas())
        m_app->ChangeToFullscreenOrWindow(m_appInit.fullScreen, m_appInit.width, m_appInit.height,
                                          m_appInit.pixelFormat);
    m_app->ClearDisplay();
}

// Performs one stage and stores the next one in m_stage, or calls failStage. As a rule the new
// stage is stored after the work is done, so when an action throws, m_stage still names the stage
// that threw and runNextStage can log it. Start repeats the same steps in the same order without
// this switch, so a change to a step usually belongs in both.
void AppSequencer::runStageAction(int32_t stage) {
    switch (stage) {
    case kStageStart:
        m_error.store(0);
        m_stage.store(kStagePreExecute);
        break;
    case kStageError:
        onError();
        break;
    case kStagePreExecute:
        if (preExecute())
            m_stage.store(kStageSystemConfig);
        else
            failStage(1);
        break;
    case kStageSystemConfig:
        if (setupSystemConfigChain())
            m_stage.store(kStageDataDir);
        else
            failStage(9);
        break;
    case kStageDataDir:
        if (setupDataDir(m_dataDir, m_cacheDir))
            m_stage.store(kStageFileMaintenance);
        else
            failStage(8);
        break;
    case kStageFileMaintenance:
        if (!doFileMaintenance()) {
            failStage(10);
            break;
        }
        // Stored before falling through, so an exception from setupConfigChain is logged as stage
        // 6. runNextStage still holds 5 as the stage it began, though: a failure with code 9 in
        // this pass is recorded as m_errorStage 5, and a resume repeats the file maintenance. For
        // the same reason a maximum of 5 runs both stages.
        m_stage.store(kStageUserConfig);
        [[fallthrough]];
    case kStageUserConfig: {
        QXString<char> configDir;
        if (setupConfigChain(OS_GetSystemAppConfigDir(configDir), "QX.Ini"))
            m_stage.store(kStageInitialSetup);
        else
            failStage(9);
        break;
    }
    case kStageInitialSetup:
        if (onInitialSetup())
            m_stage.store(kStageApplication);
        else
            failStage(7);
        break;
    case kStageApplication: {
        // The application's own folder is where its configuration and keys are kept.
        QXString<char> configDir;
        if (!createApplicationObject(OS_GetSystemAppConfigDir(configDir))) {
            failStage(2);
            break;
        }
        // Service mode leaves out the splash, window, display and run stages. A result of 0 goes
        // on to clean-up, while any other value becomes the error code and makes runNextStage
        // finish at its next step.
        if (m_runAsService) {
            m_error.store(runAsService());
            m_stage.store(kStageCleanup);
            break;
        }
        // The splash may be null. Status texts are then dropped, and stage 11 skips the update
        // check.
        m_splash = getSplashScreen();
        if (m_splash)
            m_splash->Show();
        m_app->SetupLogging();
        applyLoggingSettings(*this);
        // Fills the width, height and full-screen flag that stages 10, 12, 14 and 15 read, so it
        // cannot move behind them.
        onFillAppInit(m_appInit);
        m_stage.store(kStageNetwork);
        break;
    }
    case kStageNetwork:
        applyNetworkSettings(*this);
        initNetwork(m_splash.get(), m_app.get());
        m_stage.store(kStageWindow);
        break;
    case kStageWindow:
        showSplashStatus("Creating Window...");
        // A stage can run again after resumeFromLastError. Assigning alone would build the new
        // window while the old one still exists; the reset makes the old one go first. The video
        // card and audio engine stages do the same.
        m_window.reset();
        m_window = createWindow("Kelvory", m_appInit.width, m_appInit.height);
        m_stage.store(kStageUpdateCheck);
        break;
    case kStageUpdateCheck: {
        showSplashStatus(sequencerProductNotice().c_str());
        bool stop = false;
        // getUpdatedVersion takes the splash by reference, so without a splash there is no check
        // and the start goes on with stage 12.
        if (m_splash)
            stop = getUpdatedVersion(*m_splash);
        if (stop) {
            stopForUpdate();
            m_stage.store(kStageFinished);
        } else {
            m_stage.store(kStageDisplay);
        }
        break;
    }
    case kStageDisplay:
        showSplashStatus("Initializing Display...");
        logVideoBitDepth();
        m_videoCard.reset();
        m_videoCard = createVideoCardObj(m_window.get(), m_appInit.fullScreen);
        // A missing video card is an error here, with code 3. Start treats the same case
        // differently: it switches the application to its no-display mode and carries on.
        if (m_videoCard) {
            m_stage.store(kStageAudio);
        } else {
            QX_LOG(AppLog::kError, "RT", "Kelvory", "Init", "Failed to Create the Video Card object.");
            failStage(3);
        }
        break;
    case kStageAudio:
        showSplashStatus("Initializing Audio...");
        m_audioEngine.reset();
        m_audioEngine = createAudioWavePlayer(m_window.get(), m_app->GetAudioAPIs());
        if (m_audioEngine) {
            m_stage.store(kStageRuntime);
        } else {
            QX_LOG(AppLog::kError, "RT", "Kelvory", "Init", "Failed to Create the Audio Player object.");
            OS_MessageBox(
                "Audio Device Failure",
                m_errorCause.empty()
                    ? QXString<char>(kSequencerAudioFailure)
                    : QXString<char>((std::string(kSequencerAudioFailure) + "\n\n" + m_errorCause).c_str()),
                0);
            failStage(4);
        }
        break;
    case kStageRuntime:
        if (initRuntime())
            m_stage.store(kStageDisplaySetup);
        else
            failStage(5);
        break;
    case kStageDisplaySetup:
        setUpDisplay();
        m_stage.store(kStageLoadScene);
        break;
    case kStageLoadScene:
        showSplashStatus("Loading Initial Scene...");
        if (loadInitialScene())
            m_stage.store(kStageRunScene);
        else
            failStage(6);
        break;
    case kStageRunScene:
        if (runInitialScene())
            m_stage.store(kStageRun);
        else
            failStage(6);
        break;
    case kStageRun:
        // The splash goes before RunGameLoop, which returns only when the application's run has
        // ended.
        if (m_splash)
            m_splash->Destroy();
        m_splash.reset();
        m_error.store(RunGameLoop());
        m_stage.store(kStageCleanup);
        break;
    case kStageCleanup:
        m_error.store(Cleanup());
        m_stage.store(kStageFinished);
        break;
    default:
        break;
    }
}

// Does one step of the machine. A stage runs only while the error code is 0; the error stage goes
// to onError; any other leftover error finishes the machine. Example: the video card fails in
// stage 12, so the action sets error 3 and stage 1, and this step records m_errorStage 12. The
// next step sees stage 1, reports the error and returns without recording anything. An exception
// becomes code 11, finishes the machine and asks the application to exit.
void AppSequencer::runNextStage() {
    const int32_t stage = m_stage.load();
    const bool fatalBefore = m_error.load() == 11;
    QXString<char> fatalMessage;
    const unsigned exitsBefore = OS_ExitRequestCount();
    if (m_error.load() == 0 && stage <= m_maxStage.load() && stage <= kStageCleanup) {
        // Kept in a member because onError needs it one step later. The error step does not
        // overwrite it, since the error code is no longer 0 by then.
        m_exitsBeforeStage.store(exitsBefore);
        try {
            runStageAction(stage);
        } catch (...) {
            if (OS_ExitRequestCount() != exitsBefore) {
                // The stage told the user in its own box and asked for the end; what it threw only ends it.
                try {
                    std::rethrow_exception(std::current_exception());
                } catch (const IException& e) {
                    QX_LOG(AppLog::kError, "RT", "AppSequencer", "runNextStage",
                           "Start-up stopped in stage " << m_stage.load()
                                                        << " after its box: " << e.message());
                } catch (...) {
                    QX_LOG(AppLog::kError, "RT", "AppSequencer", "runNextStage",
                           "Start-up stopped in stage " << m_stage.load() << " after its box");
                }
            } else {
                const QXString<char> suffix =
                    QXString<char>((" in stage " + std::to_string(m_stage.load())).c_str());
                fatalMessage = reportFatal("runNextStage", std::current_exception(), suffix.c_str());
            }
            m_error.store(11);
            m_stage.store(kStageFinished);
        }
    } else if (stage == kStageError) {
        onError();
    } else if (m_error.load() != 0 && stage <= m_maxStage.load() && stage <= kStageCleanup) {
        // An error left at a stage that is not the error stage (service mode, a failed run) stops the machine
        // here: nothing could advance it, and the staged loops would step it for ever.
        QX_LOG(AppLog::kWarning, "", "AppSequencer", "runNextStage",
               "Startup stopped at stage " << stage << " with error code " << m_error.load());
        m_stage.store(kStageFinished);
    }

    // The fatal dialog belongs to the step that made the error fatal.
    if (!fatalBefore && m_error.load() == 11) {
        // A stage that showed its own box and asked for the end (a runtime that could not start) has said
        // why; the exception that follows is only logged.
        if (OS_ExitRequestCount() == exitsBefore)
            OS_MessageBox("Fatal Error!", fatalMessage, 1);
        OS_ExitApp();
    }

    // An error step must not be recorded, or m_errorStage would become 1 and a resume would
    // restart at the error stage. Finishing is not recorded either: after a full run without
    // errors m_lastGoodStage is 18, although clean-up ran as stage 19.
    if (stage == kStageError || m_stage.load() == kStageFinished)
        return;
    if (m_error.load() == 0)
        m_lastGoodStage.store(stage);
    else
        m_errorStage.store(stage);
}

void AppSequencer::onError() {
    // The code and the stage are for the log; the box says what went wrong, in words of the desktop, and what
    // to do.
    QX_LOG(AppLog::kWarning, "", "AppSequencer", "onError",
           "Error code " << m_error.load() << " during startup at stage " << m_lastGoodStage.load()
                         << (m_errorCause.empty() ? "" : ": ") << m_errorCause.c_str());
    // A stage that showed its own box and asked for the end (a login scene no store has) has said why.
    const bool alreadyTold = OS_ExitRequestCount() != m_exitsBeforeStage.load();
    // m_errorStage was written by the step before this one. Only the scene loading stage (16)
    // takes this path; when showing the scene fails in stage 17, the code is also 6 but the
    // general path below applies.
    if (m_errorStage.load() == kStageLoadScene) {
        if (!alreadyTold) {
            if (m_errorCause.empty())
                OS_MessageBox(
                    "Connect to a Network!",
                    "The initial activity has not been downloaded yet. Connect to a network, then try "
                    "again.",
                    0);
            else
                OS_MessageBox("Error", m_errorCause.c_str(), 1);
        }
        // Finished either way: the stage loops must not report the same error again while the application
        // terminates.
        m_stage.store(kStageFinished);
        // When the foreground does not wait, no caller is left to act on the returned error code,
        // so the exit is requested here.
        if (!m_foregroundWaits.load())
            OS_ExitApp();
        return;
    }
    // Both values make stageMayRun false, which ends the loops. A waiting foreground gets the
    // error code back from its call and is finished; otherwise the machine parks, waitingOnError
    // becomes true and resumeFromLastError can start it again.
    m_stage.store(m_foregroundWaits.load() ? kStageFinished : kStageParked);
    if (!alreadyTold)
        OS_MessageBox("Error", startupErrorText(), 1);
}

// A cause set by the failing stage is shown as it is, without the pointer to the log. The fixed
// texts are for stages that gave none. Codes 1, 2 and 7 get the general sentence, so a second
// instance, which fails with code 2, reads "Orrindal could not start."
QXString<char> AppSequencer::startupErrorText() const {
    std::string text = m_errorCause;
    if (text.empty()) {
        switch (m_error.load()) {
        case 3:
            text = "Orrindal cannot draw its window: no display could be opened for it.";
            break;
        case 4:
            text = kSequencerAudioFailure;
            break;
        case 5:
            text = "Orrindal's runtime could not start (its drawing, its fonts or its script machine).";
            break;
        case 6:
            text = "The login scene could not be shown.";
            break;
        case 9:
            text = "Orrindal's settings could not be read.";
            break;
        case 10:
            text = "Orrindal could not put its own files in order.";
            break;
        default:
            text = "Orrindal could not start.";
            break;
        }
        // Where the details are: the log file, or standard error when there is none.
        QXString<char> logDir;
        OS_GetSystemAppLogDir(logDir);
        text += OS_LogFolderUsable() ? "\nThe log, " + std::string(logDir) + "/Orrindal.log, says more."
                                     : std::string("\nThe log on standard error says more.");
    }
    return QXString<char>(text.c_str());
}

// Undoes a failure: after a missing video card the stage goes from 21 back to 12 and the error to
// 0. The error has to be cleared, since runNextStage performs a stage only with code 0. When
// parked, no loop is running any more, so one is started here; otherwise only the state changes.
void AppSequencer::resumeFromLastError() {
    const bool parked = m_stage.load() == kStageParked;
    m_stage.store(m_errorStage.load());
    m_error.store(0);
    if (parked)
        ExecuteStagedFromMainThread();
}

// m_inBackground records which side holds the stages and has to be set before either runner
// starts, because both hand-off methods decide by it. With `foregroundWaits` false the returned
// code can be an interim one, as a worker may still be running stages.
int AppSequencer::ExecuteStaged(bool foregroundWaits) {
    m_foregroundWaits.store(foregroundWaits);
    const bool onMain = QX::Thread::isMainThread();
    m_inBackground.store(!onMain);
    if (!onMain && foregroundWaits)
        throw IException(
            IException::kInvalidArgument,
            "Cannot start staged startup in background while indicating the foreground should wait.");
    if (onMain)
        ExecuteStagedFromMainThread();
    else
        ExecuteStagedInBG();
    return m_error.load();
}

int AppSequencer::ExecuteStagedFromMainThread() {
    while (stageMayRun()) {
        if (isNextStageAsync()) {
            // The lock spans the hand-over and the wait, so the worker cannot clear m_inBackground
            // in between. runNextStageInBG and waitInMain take the same mutex again on this
            // thread: it has to be recursive, and the wait has to give up every level, or the
            // worker could not get in to signal.
            QX::MutexLock hold(m_stageMutex);
            runNextStageInBG();
            // Returning lets the main thread go back to its event loop while the worker runs. No
            // one is in waitInMain in this mode, so a later main-thread stage depends on what
            // signalMain does in the subclass.
            if (!m_foregroundWaits.load())
                return m_error.load();
            waitInMain();
        } else {
            // This loop keeps the thread from its event loop, so messages queued by other threads
            // are delivered between stages here.
            IThreadMessage::ProcessQueue();
            runNextStage();
        }
    }
    return m_error.load();
}

// Called with the flag clear, it only starts a worker. With the flag set it is the worker's loop:
// it runs stages as long as they may run off the main thread, then hands over and returns, which
// ends this piece of work. The main loop submits a new one when an asynchronous stage comes up
// again.
void AppSequencer::ExecuteStagedInBG() {
    if (!m_inBackground.load()) {
        runNextStageInBG();
        return;
    }
    while (stageMayRun()) {
        if (!isNextStageAsync()) {
            runNextStageInMain();
            return;
        }
        runNextStage();
    }
    // Nothing more may run. A main thread that waits for the background stages is let go (otherwise it would
    // wait for ever).
    if (m_foregroundWaits.load()) {
        QX::MutexLock hold(m_stageMutex);
        m_inBackground.store(false);
        signalMain();
    }
}

void AppSequencer::runNextStageInBG() {
    if (m_inBackground.load()) {
        runNextStage();
        return;
    }
    QX::MutexLock hold(m_stageMutex);
    // Set before the work is submitted: the worker enters ExecuteStagedInBG and, finding the flag
    // clear, would submit another piece of work instead of running a stage.
    m_inBackground.store(true);
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy("AppSequencer");
    policy->submit(
        new IBackgroundWork(new FuncHandleM(this, &AppSequencer::ExecuteStagedInBG), "runNextStageInBG"));
}

// Called by the worker when the next stage belongs to the main thread. It does not run that stage;
// it gives up the flag and signals, and the main loop then picks up m_stage where the worker left
// it.
void AppSequencer::runNextStageInMain() {
    if (!m_inBackground.load()) {
        runNextStage();
        return;
    }
    QX::MutexLock hold(m_stageMutex);
    m_inBackground.store(false);
    signalMain();
}

bool AppSequencer::isNextStageAsync() {
    QX::MutexLock hold(m_stageMutex);
    return false;
}

void AppSequencer::signalMain() {
    QX::MutexLock hold(m_stageMutex);
    m_stageCondition.broadcast();
}

void AppSequencer::waitInMain() {
    QX::MutexLock hold(m_stageMutex);
    // The background side clears the flag before it signals; re-testing it makes a spurious wake-up harmless.
    while (m_inBackground.load())
        m_stageCondition.wait();
}

void AppSequencer::runExitHandlers() {
    AtExit::execute();
}

void AppSequencer::clearSearchPaths() {
    AssetStoreMgr::clearSearchPaths();
}

// Having no application object counts as success, which is what Execute meets after an update
// stop. After an exception the object is gone when this returns 2.
int AppSequencer::RunGameLoop() {
    if (!m_app)
        return 0;
    try {
        m_app->Run();
        return 0;
    } catch (...) {
        const QXString<char> text = reportFatal("RunGameLoop", std::current_exception());
        OS_MessageBox("Fatal Error!", text, 1);
        dropApplication();
        return 2;
    }
}

int AppSequencer::Cleanup() {
    QX_LOG(AppLog::kInfo, "RT", "AppSequencer", "Cleanup",
           "================== Shutting Down ==================");
    try {
        // A service run skips Terminate, and its object is only deleted below. Window events are
        // disconnected before Terminate, while the window still exists.
        if (!m_runAsService && m_app) {
            if (m_app->HasWindow())
                m_app->DisconnectWindowEvents();
            m_app->Terminate();
        }
        const bool reRun = ISequencedApplication::g_reRun.load();
        m_app.reset();
        if (reRun)
            OS_MessageBox("Note!", "Orrindal has been updated.\nPlease restart Orrindal.", 0);
        runExitHandlers();
        clearSearchPaths();
        // The flag is read afresh rather than taken from `reRun`, so a request raised while the
        // object was deleted or the exit handlers ran still restarts the program, though without
        // the notice.
        if (ISequencedApplication::g_reRun.load()) {
            QXString<char> dir, exe;
            OS_GetLaunchedDir(dir, exe);
            reRunOurselves(dir, exe);
        }
    } catch (...) {
        const QXString<char> text = reportFatal("Cleanup", std::current_exception());
        OS_MessageBox("Fatal Error!", text, 1);
        // The recovery itself lets nothing escape: clean-up runs while the application terminates.
        try {
            dropApplication();
            clearSearchPaths();
            runExitHandlers();
        } catch (...) {
            reportFatal("Cleanup", std::current_exception());
        }
    }
    return 0;
}

// Returns the codes the stage machine would set, but touches neither m_stage nor m_error and shows
// no general error box. Code 2 has two meanings here: another instance is running, or an exception
// was caught. In service mode the result is that of runAsService.
int AppSequencer::Start() {
    try {
        QXString<char> dataDir, cacheDir;
        if (!preExecute())
            return 1;
        if (!setupSystemConfigChain())
            return 9;
        if (!setupDataDir(dataDir, cacheDir))
            return 8;
        if (!doFileMaintenance())
            return 10;
        QXString<char> configDir;
        if (!setupConfigChain(OS_GetSystemAppConfigDir(configDir), "QX.Ini"))
            return 9;
        if (!onInitialSetup())
            return 7;
        // The application object gets the configuration directory the call chose (the members stay empty).
        if (!createApplicationObject(configDir))
            return 2;
        if (m_runAsService)
            return runAsService();
        m_splash = getSplashScreen();
        if (m_splash)
            m_splash->Show();
        m_app->SetupLogging();
        applyLoggingSettings(*this);
        onFillAppInit(m_appInit);

        applyNetworkSettings(*this);
        initNetwork(m_splash.get(), m_app.get());

        showSplashStatus("Creating Window...");
        m_window = createWindow("Kelvory", m_appInit.width, m_appInit.height);

        showSplashStatus(sequencerProductNotice().c_str());
        // Returns 0 although m_app is gone. Execute then calls RunGameLoop, which finds no object
        // and returns 0 as well, so stopping for an update ends as a success.
        if (m_splash && getUpdatedVersion(*m_splash)) {
            stopForUpdate();
            return 0;
        }

        showSplashStatus("Initializing Display...");
        logVideoBitDepth();
        m_videoCard = createVideoCardObj(m_window.get(), m_appInit.fullScreen);
        if (!m_videoCard) {
            QX_LOG(AppLog::kError, "RT", "Kelvory", "Init", "Failed to Create the Video Card object.");
            m_app->ChangeToNoDisplayMode(m_appInit.width, m_appInit.height, m_appInit.pixelFormat);
        }

        showSplashStatus("Initializing Audio...");
        m_audioEngine = createAudioWavePlayer(m_window.get(), m_app->GetAudioAPIs());
        if (!m_audioEngine) {
            QX_LOG(AppLog::kError, "RT", "Kelvory", "Init", "Failed to Create the Audio Player object.");
            // A message box would hold up an unattended run, so under automation the text goes to
            // the log; the result is 4 either way.
            if (m_app->configurationData().AllowAutomation())
                LOG_REL(0, "OS_MessageBox blocked by automation. Routed to log instead. '%s'",
                        kSequencerAudioFailure);
            else
                OS_MessageBox("Audio Device Failure", kSequencerAudioFailure, 0);
            return 4;
        }

        if (!initRuntime())
            return 5;
        setUpDisplay();

        showSplashStatus("Loading Initial Scene...");
        if (!loadInitialScene())
            return 6;
        if (!runInitialScene())
            return 6;
        return 0;
    } catch (...) {
        const QXString<char> text = reportFatal("Execute", std::current_exception());
        OS_MessageBox("Fatal Error!", text, 1);
        dropApplication();
        return 2;
    }
}

// Cleanup runs after a failed start too, and its own result is dropped so that the code of the
// start or the run reaches the caller. A service has done its work inside Start, so the game loop
// is left out.
int AppSequencer::Execute() {
    int result = Start();
    if (result == 0 && !m_runAsService)
        result = RunGameLoop();
    Cleanup();
    return result;
}
