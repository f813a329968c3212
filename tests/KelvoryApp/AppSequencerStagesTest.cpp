// The sequencer's stage machine: the stages' threads in the desktop split and with a waiting main thread, the
// failure of each stage (code, stages, dialogs, parking and resuming), fatal exceptions, service mode, the
// update path, the missing window, clean-up and its recovery, and the one-pass start.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KelvoryApp/AppSequencer.h"
#include "KelvoryApp/SequencerFakes.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedCurrentDir.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SystemLogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/Files/IDir.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace appsequencerstagestest {

using sequencerfakes::CallLog;
using sequencerfakes::Faults;
using sequencerfakes::RecordingSequencer;
using sequencerfakes::RecordingShell;
using Strings = std::vector<std::string>;

// The text is built by IException itself, so the expected boxes and log lines follow whatever
// format toString gives.
const std::string kHookFailed = std::string(IException(IException::kGeneral, "hook failed").toString());
// One text serves three expectations: the audio box, the meaning in the error box of stage 13, and
// the log line that replaces the box under automation.
const char* const kAudioText =
    "The audio device on this computer is missing or not configured. If you are using "
    "headphones, try plugging them in and restarting Orrindal.";

// Default data and cache directories in a temporary folder, a recording shell, and no worker left behind.
class StagesFixture : public testing::Test {
protected:
    void SetUp() override {
        // The thread count is taken before the test makes a sequencer; finishWorkers later waits
        // for the count to fall back to this value.
        m_base = testsupport::baselineThreadCount();
        IDir::makeDir((m_temp / "data").c_str());
        IDir::makeDir((m_temp / "cache").c_str());
        OS_SetSystemAppDataDir((m_temp / "data").c_str());
        OS_SetSystemAppCacheDir((m_temp / "cache").c_str());
        // The configuration and logs beside them, as with a data folder of its own.
        OS_SetSystemAppConfigDir((m_temp / "data").c_str());
        OS_SetSystemAppLogDir((m_temp / "data").c_str());
        // The installed shell is a process-wide pointer. A test that installs a shell of its own
        // inside a loop must put this one back at its end, since the local shell is destroyed with
        // its iteration.
        AppShellServices::install(&m_shell);
        // The flag is static and outlives a test, and the clean-up test leaves it true after its
        // second pass. It is therefore reset both here and in TearDown.
        ISequencedApplication::g_reRun = false;
    }
    // Workers are stopped first, because a stage still running could use the shell or the
    // directories. The shell pointer is then cleared before m_shell is destroyed with the fixture.
    void TearDown() override {
        finishWorkers();
        AppShellServices::install(nullptr);
        ISequencedApplication::g_reRun = false;
        OS_SetSystemAppDataDir(QXString<char>());
        OS_SetSystemAppCacheDir(QXString<char>());
        OS_SetSystemAppConfigDir(QXString<char>());
        OS_SetSystemAppLogDir(QXString<char>());
    }
    // Stops the "AppSequencer" policy and waits until its worker has ended, so that no stage runner outlives
    // the sequencer of the test.
    void finishWorkers() {
        // A test whose worker may still be running calls this itself while its local sequencer is
        // alive; TearDown comes too late for that, as it runs after the test body's locals are
        // gone.
        ThreadManager::ClearPolicy("AppSequencer");
        EXPECT_TRUE(testsupport::waitForThreadsBackTo(m_base)) << testsupport::threadNames();
    }
    // The fixture points the configuration directory at the data folder, so this file is the user
    // configuration. Write it before the sequencer runs, as the stages read it on their way.
    void writeUserConfig(const std::string& text) { testsupport::writeFile(m_temp / "data/QX.Ini", text); }
    // The calls after the first call of `from`, restricted to `wanted`.
    static Strings callsAfter(const CallLog& log, const std::string& from, const Strings& wanted) {
        Strings out;
        const Strings all = log.names();
        bool on = false;
        for (const std::string& call : all) {
            // The flag is set before the filter looks at the call, so the first `from` is itself
            // returned when `wanted` lists it: "preExecute" is in the result of the Execute test,
            // while "Run" is left out where it is not wanted. If `from` was not called, the result
            // is empty.
            on = on || call == from;
            if (on && std::find(wanted.begin(), wanted.end(), call) != wanted.end())
                out.push_back(call);
        }
        return out;
    }

    int m_base = 0;
    // This member must stay above m_keepDir, whose initializer reads its path. Members are
    // destroyed in reverse order, so the folder also outlives m_keepDir.
    testsupport::ScopedTempDir m_temp;
    testsupport::ScopedCurrentDir m_keepDir{m_temp.path()};
    // The log is declared before m_shell, which is constructed from it.
    CallLog m_log;
    Faults m_faults;
    RecordingShell m_shell{m_log};
};

// The desktop platform's hand-off: only the display set-up is tied to the main thread, and the background
// side hands over by queueing ExecuteStagedFromMainThread on the main thread's loop (here the test's).
class SplitSequencer : public RecordingSequencer {
public:
    using RecordingSequencer::RecordingSequencer;

    // Runs queued calls on this thread until `done` or the time-out.
    bool runMainLoopUntil(const std::function<bool()>& done) {
        // The time-out turns a lost hand-off into a failed assertion instead of a test that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The queue's mutex is held while `done` is evaluated, so `done` must not queue a call or
        // wait for a thread that does.
        std::unique_lock<std::mutex> hold(m_queueMutex);
        while (!done()) {
            if (m_queue.empty()) {
                // The wait is cut into slices of 5 ms because `done` may become true without a
                // notification: stage 19 is reached on a worker, which queues nothing for it.
                // False is returned when a slice has timed out and the 60 seconds are over as
                // well.
                if (m_queueChanged.wait_until(hold, std::min(deadline, std::chrono::steady_clock::now() +
                                                                           std::chrono::milliseconds(5))) ==
                        std::cv_status::timeout &&
                    std::chrono::steady_clock::now() > deadline)
                    return false;
                // After a notification, a spurious wake-up or an ended slice, `done` and the queue
                // are both looked at again.
                continue;
            }
            // The call is taken out of the queue and the mutex released before it runs. The call
            // drives the sequencer, which may reach signalMain again; that locks the same
            // non-recursive mutex, so holding it here would deadlock.
            std::function<void()> task = std::move(m_queue.front());
            m_queue.pop_front();
            hold.unlock();
            task();
            // The lock is needed again for the next check of `done` and of the queue.
            hold.lock();
        }
        return true;
    }

protected:
    bool isNextStageAsync() override {
        QX::MutexLock hold(m_stageMutex);
        // The answer concerns the stage about to run, so it is read under the stage mutex. Any
        // stage except the display set-up may leave the main thread.
        return m_stage.load() != kStageDisplaySetup;
    }
    void signalMain() override {
        std::lock_guard<std::mutex> hold(m_queueMutex);
        // The call is queued, not run, since this is the background side. It captures the
        // sequencer by pointer, which holds because the queue is a member and goes with it.
        m_queue.push_back([this] { ExecuteStagedFromMainThread(); });
        m_queueChanged.notify_all();
    }
    // The main thread gets its work from runMainLoopUntil, so there is nothing to block on here; a
    // blocking wait would keep the queue from being served.
    void waitInMain() override {}

private:
    // This mutex guards m_queue and is the one m_queueChanged waits with.
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_queue;
};

// Three threads take part: the starter calls ExecuteStaged, the test's thread plays the main loop,
// and the sequencer's worker takes over after the display set-up. The recorded thread ids show
// which of them ran each hook.
TEST_F(StagesFixture, DesktopSplitRunsEachStageOnItsThreadAndStopsAfterTheRun) {
    {
        SplitSequencer sequencer(m_log, m_faults);
        // With a maximum of 18 the machine stops at 19 once the run has returned, so clean-up does
        // not start and the state can be examined.
        sequencer.setMaxStage(18);
        int startResult = -1;
        std::thread::id startThread;
        // The starter writes startThread and startResult without a lock. They are read after the
        // join, which orders the accesses.
        std::thread starter([&] {
            startThread = std::this_thread::get_id();
            startResult = sequencer.ExecuteStaged(false);
        });
        ASSERT_TRUE(sequencer.runMainLoopUntil([&] { return sequencer.currentStage() == 19; }));
        starter.join();
        // The worker must have ended before the sequencer goes out of scope at the end of this
        // block.
        finishWorkers();

        EXPECT_EQ(startResult, 0);
        EXPECT_EQ(sequencer.currentError(), 0);
        EXPECT_EQ(sequencer.lastGoodStage(), 18);
        const std::thread::id mainThread = std::this_thread::get_id();
        for (const char* call : {"preExecute", "setupDataDir", "doFileMaintenance", "setupConfigChain",
                                 "isAlreadyRunning", "initNetwork", "createWindow", "getUpdatedVersion",
                                 "createVideoCardObj", "createAudioWavePlayer", "Init"})
            EXPECT_EQ(m_log.threadsOf(call), (std::set<std::thread::id>{startThread})) << call;
        for (const char* call :
             {"RegisterTools", "PauseRuntime with dialog", "SetWindow", "ConnectWindowEvents",
              "ChangeToFullscreenOrWindow 1 1024x768 16", "ClearDisplay"})
            EXPECT_EQ(m_log.threadsOf(call), (std::set<std::thread::id>{mainThread})) << call;
        // The worker's id is not known beforehand. It is taken from loadInitialScene, required to
        // differ from the two known threads, and then expected for the login screen and the run
        // too.
        const std::set<std::thread::id> workers = m_log.threadsOf("loadInitialScene");
        ASSERT_EQ(workers.size(), 1u);
        EXPECT_NE(*workers.begin(), mainThread);
        EXPECT_NE(*workers.begin(), startThread);
        EXPECT_EQ(m_log.threadsOf("ShowLoginScreen"), workers);
        EXPECT_EQ(m_log.threadsOf("Run"), workers);
        EXPECT_TRUE(m_log.has("splash Destroy"));
        EXPECT_FALSE(m_log.has("Terminate")); // no clean-up: the maximum stage is 18
        EXPECT_EQ(sequencer.splash(), nullptr);
        EXPECT_TRUE(sequencer.m_networkGotSplashAndApp);
        EXPECT_TRUE(m_shell.boxes().empty());
    }
    // This is looked up after the inner block, when the sequencer has been destroyed and its
    // application with it.
    EXPECT_TRUE(m_log.has("app deleted"));
}

// Stages 2 to 14 and 16 to 18 may run in the background; the main thread waits for them in the base
// hand-off (a condition) and runs stage 15 itself.
class WaitingSequencer : public RecordingSequencer {
public:
    using RecordingSequencer::RecordingSequencer;

protected:
    bool isNextStageAsync() override {
        QX::MutexLock hold(m_stageMutex);
        const int32_t stage = m_stage.load();
        // The lower bound keeps the steps before stage 2 on the calling thread.
        return stage >= kStagePreExecute && stage != kStageDisplaySetup;
    }
};

// Here the test's thread is the main thread and asks to wait. ExecuteStaged(true) returns when
// stage 19 is reached, so the stage can be checked without a loop.
TEST_F(StagesFixture, TheMainThreadWaitsWhileBackgroundStagesRun) {
    WaitingSequencer sequencer(m_log, m_faults);
    sequencer.setMaxStage(18);
    EXPECT_EQ(sequencer.ExecuteStaged(true), 0);
    EXPECT_EQ(sequencer.currentStage(), 19);
    // The sequencer is a local of the test, so its worker has to end here and not in TearDown.
    finishWorkers();
    const std::thread::id mainThread = std::this_thread::get_id();
    EXPECT_EQ(m_log.threadsOf("RegisterTools"), (std::set<std::thread::id>{mainThread}));
    for (const char* call : {"preExecute", "Init", "loadInitialScene", "Run"}) {
        // A size of one makes the dereference below valid and shows that the hook did not move
        // between threads. The hooks are not required to share one worker.
        ASSERT_EQ(m_log.threadsOf(call).size(), 1u) << call;
        EXPECT_NE(*m_log.threadsOf(call).begin(), mainThread) << call;
    }
}

TEST_F(StagesFixture, StagedStartInTheBackgroundCannotMakeTheForegroundWait) {
    RecordingSequencer sequencer(m_log, m_faults);
    // The starting values differ from the expected ones, so the checks below fail if nothing is
    // thrown.
    IException::Code code = IException::kUnknown;
    std::string message;
    // An exception leaving a thread's function ends the process, so it is caught inside the thread
    // and its parts are checked after the join.
    std::thread background([&] {
        try {
            sequencer.ExecuteStaged(true);
        } catch (const IException& e) {
            code = e.code();
            message = std::string(e.message());
        }
    });
    background.join();
    EXPECT_EQ(code, IException::kInvalidArgument);
    EXPECT_EQ(message,
              "Cannot start staged startup in background while indicating the foreground should wait.");
    // The request is refused before any stage has run.
    EXPECT_EQ(sequencer.currentStage(), 0);
}

// Each stage's failure gives its code and parks (or ends, for the initial scene): the "Error" box says what
// the code means and where the log is; the code and the last stage that succeeded are in the log, not in the
// box.
TEST_F(StagesFixture, EachStageFailureGivesItsCodeDialogAndResumesAtThatStage) {
    // The recording shell notes a box as title, text and a final number, joined by bars.
    const std::string audioBox = std::string("Audio Device Failure|") + kAudioText + "|0";
    // The directory is read back from the OS layer, so the expected path has the form that layer
    // gives.
    QXString<char> logDir;
    OS_GetSystemAppLogDir(logDir);
    const std::string logTail = "\nThe log, " + std::string(logDir) + "/Orrindal.log, says more.|1";
    // For example, errorBox("Orrindal could not start.") gives "Error|Orrindal could not start.",
    // a line break, the sentence naming the log file, and "|1".
    const auto errorBox = [&](const std::string& meaning) { return "Error|" + meaning + logTail; };
    const std::string couldNotStart = errorBox("Orrindal could not start.");
    const std::string settings = errorBox("Orrindal's settings could not be read.");
    // `stage` is where the fault is planted, and the sequencer's report can differ from it. A
    // fault in stage 6 is reported at stage 5 with 4 as the last good one. For stage 7 the last
    // good stage is 5, not 6, because stage 6 runs within step 5.
    const struct {
        int stage;
        const char* hook; // called again by the resumed run
        int code;
        int lastGood;
        int errorStage;
        Strings boxes;
        bool
            parks; // else the run ends (stage 16: finished, the application asked to exit; 18: after the run)
    } cases[] = {
        {2, "preExecute", 1, 0, 2, {couldNotStart}, true},
        {3, "setupSystemConfigChain", 9, 2, 3, {settings}, true},
        {4, "setupDataDir", 8, 3, 4, {couldNotStart}, true},
        {5,
         "doFileMaintenance",
         10,
         4,
         5,
         {errorBox("Orrindal could not put its own files in order.")},
         true},
        // The user configuration runs in the file maintenance's step, so that step is the one that failed.
        {6, "setupConfigChain", 9, 4, 5, {settings}, true},
        {7, "onInitialSetup", 7, 5, 7, {couldNotStart}, true},
        {8, "isAlreadyRunning", 2, 7, 8, {couldNotStart}, true},
        {12,
         "createVideoCardObj",
         3,
         11,
         12,
         {errorBox("Orrindal cannot draw its window: no display could be opened for it.")},
         true},
        {13, "createAudioWavePlayer", 4, 12, 13, {audioBox, errorBox(kAudioText)}, true},
        {14,
         "Init",
         5,
         13,
         14,
         {errorBox("Orrindal's runtime could not start (its drawing, its fonts or its script machine).")},
         true},
        {16,
         "loadInitialScene",
         6,
         15,
         16,
         {"Connect to a Network!|The initial activity has not been downloaded yet. Connect to a network, "
          "then try "
          "again.|0"},
         false},
        {17, "ShowLoginScreen", 6, 16, 17, {errorBox("The login scene could not be shown.")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        // Each row has its own log, faults, shell and sequencer, so the hook counts and boxes
        // start from nothing.
        CallLog log;
        Faults faults;
        faults.failStage = c.stage;
        RecordingShell shell(log);
        AppShellServices::install(&shell);
        RecordingSequencer sequencer(log, faults);
        sequencer.setMaxStage(18);
        testsupport::LogCapture captured;

        EXPECT_EQ(sequencer.ExecuteStaged(false), c.code);
        EXPECT_EQ(sequencer.currentError(), c.code);
        EXPECT_EQ(sequencer.lastGoodStage(), c.lastGood);
        EXPECT_EQ(sequencer.currentErrorStage(), c.errorStage);
        EXPECT_EQ(shell.boxes(), c.boxes);
        // The log line names the last good stage, not the failing one: the fault in stage 2 logs
        // "Error code 1 during startup at stage 0".
        EXPECT_EQ(captured
                      .matching("Error code " + std::to_string(c.code) + " during startup at stage " +
                                std::to_string(c.lastGood))
                      .size(),
                  1u);
        EXPECT_EQ(sequencer.waitingOnError(), c.parks);
        // A run that does not park goes on to stage 20 and asks the application to exit once.
        // There is nothing to resume, so the rest of the row is skipped.
        if (!c.parks) {
            EXPECT_EQ(sequencer.currentStage(), 20);
            EXPECT_EQ(shell.exits.load(), 1);
            continue;
        }
        // Stage 21 is where a parked sequencer stands. It has not asked for an exit, since it may
        // still be resumed.
        EXPECT_EQ(sequencer.currentStage(), 21);
        EXPECT_EQ(shell.exits.load(), 0);
        EXPECT_EQ(log.count(c.hook), 1u);

        // The fault is lifted on the object the sequencer was made with, and the test relies on
        // the sequencer seeing the change.
        faults.failStage = -1;
        sequencer.resumeFromLastError();
        // The second call shows that the resumed run starts again at the failed step and does not
        // skip past it. The checks follow directly, so the resumed run must be complete when
        // resumeFromLastError returns.
        EXPECT_EQ(log.count(c.hook), 2u);
        EXPECT_EQ(sequencer.currentStage(), 19);
        EXPECT_EQ(sequencer.currentError(), 0);
        EXPECT_TRUE(log.has("Run"));
        // The resumed run shows no further box.
        EXPECT_EQ(shell.boxes().size(), c.boxes.size());
    }
    AppShellServices::install(&m_shell);
}

// An exception from the run itself is treated more mildly than one from an earlier stage: the code
// is 2 and not 11, the machine stops at 19, and no exit is requested.
TEST_F(StagesFixture, AnExceptionFromTheRunEndsItWithCode2AndDropsTheApplication) {
    m_faults.throwStage = 18;
    RecordingSequencer sequencer(m_log, m_faults);
    sequencer.setMaxStage(18);
    EXPECT_EQ(sequencer.ExecuteStaged(false), 2);
    EXPECT_EQ(sequencer.currentStage(), 19);
    EXPECT_EQ(sequencer.currentErrorStage(), 18);
    EXPECT_EQ(m_shell.boxes(), (Strings{"Fatal Error!|Caught " + kHookFailed + "|1"}));
    // The application is terminated and deleted although the maximum of 18 keeps the clean-up
    // stage from running.
    EXPECT_EQ(callsAfter(m_log, "Run", {"Terminate", "app deleted"}), (Strings{"Terminate", "app deleted"}));
    EXPECT_EQ(sequencer.application(), nullptr);
    EXPECT_EQ(m_shell.exits.load(), 0);
}

TEST_F(StagesFixture, AnExceptionLeavingAStageIsFatal) {
    // For an exception of unknown type the box and the log differ: the box has a general sentence,
    // the log says "Caught unknown exception" with the stage.
    const struct {
        int stage;
        bool unknown;
        std::string text;
        std::string logged;
    } cases[] = {
        {10, false, "Caught " + kHookFailed, "Fatal error, Caught " + kHookFailed + " in stage 10"},
        {10, true, "An unexpected error occured.", "Fatal error, Caught unknown exception in stage 10"},
        {3, false, "Caught " + kHookFailed, "Fatal error, Caught " + kHookFailed + " in stage 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        CallLog log;
        Faults faults;
        faults.throwStage = c.stage;
        faults.throwUnknown = c.unknown;
        RecordingShell shell(log);
        AppShellServices::install(&shell);
        testsupport::LogCapture captured;
        RecordingSequencer sequencer(log, faults);
        sequencer.setMaxStage(18);

        EXPECT_EQ(sequencer.ExecuteStaged(false), 11);
        // A fatal exception does not park. The machine goes to 20 even though the maximum is 18,
        // and one exit is requested.
        EXPECT_EQ(sequencer.currentStage(), 20);
        EXPECT_EQ(shell.boxes(), (Strings{"Fatal Error!|" + c.text + "|1"}));
        EXPECT_EQ(shell.exits.load(), 1);
        // The subtraction is right for these rows (10 gives 9, 3 gives 2). It would not be for
        // stage 7, whose predecessor in the count is 5.
        EXPECT_EQ(sequencer.lastGoodStage(), c.stage - 1);
        EXPECT_EQ(captured.matching(c.logged).size(), 1u);
    }
    AppShellServices::install(&m_shell);
}

TEST_F(StagesFixture, FileMaintenanceRunsTheUserConfigurationInTheSameStep) {
    RecordingSequencer sequencer(m_log, m_faults);
    // Single steps on this thread stop the machine just before the file maintenance, which could
    // not be seen from a whole run.
    while (sequencer.currentStage() != 5)
        sequencer.step();
    sequencer.step();
    // One step leads from 5 to 7, and the last good stage is 5: the user configuration is not
    // counted as a stage of its own.
    EXPECT_EQ(sequencer.currentStage(), 7);
    EXPECT_EQ(sequencer.lastGoodStage(), 5);
    EXPECT_EQ(m_log.names(), (Strings{"preExecute", "setupSystemConfigChain", "setupDataDir",
                                      "doFileMaintenance", "setupConfigChain"}));
}

TEST_F(StagesFixture, TheDisplaySettingsComeFromTheConfiguration) {
    // A missing, negative or zero size falls back to 1024x768, and fullScreen is the opposite of
    // RunInWindow. The second row sets all three values.
    const struct {
        const char* ini;
        uint32_t width;
        uint32_t height;
        bool fullScreen;
    } cases[] = {
        {"", 1024, 768, true},
        {"[Graphics]\nMaxDesktopWidth=1280\nMaxDesktopHeight=720\n[AppConfig]\nRunInWindow=1\n", 1280, 720,
         false},
        {"[Graphics]\nMaxDesktopWidth=-5\nMaxDesktopHeight=0\n", 1024, 768, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        writeUserConfig(c.ini);
        CallLog log;
        RecordingSequencer sequencer(log, m_faults);
        // The width is 800 before any stage has run, so the 1024 expected later is shown to come
        // from the stages and not from the initial value.
        EXPECT_EQ(sequencer.appInit().width, 800u);
        // The loop includes stage 10 and stops beyond it, when the window has been requested with
        // the final size.
        while (sequencer.currentStage() <= 10)
            sequencer.step();
        const AppInit_t& init = sequencer.appInit();
        EXPECT_EQ(init.width, c.width);
        EXPECT_EQ(init.height, c.height);
        EXPECT_EQ(init.fullScreen, c.fullScreen);
        EXPECT_EQ(init.pixelFormat, 16u);
        EXPECT_EQ(init.instanceHandle, 7u);
        // The window request carries the same size as the settings, for example "Kelvory 1280x720"
        // for the second row.
        EXPECT_EQ(sequencer.m_windowRequest,
                  "Kelvory " + std::to_string(c.width) + "x" + std::to_string(c.height));
    }
}

TEST_F(StagesFixture, ServiceModeGoesFromTheApplicationToCleanUp) {
    // The file is written once and applies to each row below.
    writeUserConfig("[AppConfig]\nRunAsService=1\n");
    // With a maximum above 18 the error left at stage 19 stops the machine instead of stepping it for ever.
    const struct {
        // The service's result becomes the return value. A result of 1 ends quietly, while 11 is
        // handled as fatal, with a box whose text is empty and one exit request. The maximum
        // decides whether the machine stops at 19 or goes through clean-up to 20.
        int result;
        int maxStage;
        int endStage;
        Strings boxes;
        int exits;
    } cases[] = {
        {1, 18, 19, {}, 0},
        {11, 18, 19, {"Fatal Error!||1"}, 1},
        {1, 20, 20, {}, 0},
        {11, 20, 20, {"Fatal Error!||1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + std::to_string(c.maxStage));
        CallLog log;
        Faults faults;
        faults.serviceResult = c.result;
        RecordingShell shell(log);
        AppShellServices::install(&shell);
        RecordingSequencer sequencer(log, faults);
        sequencer.setMaxStage(c.maxStage);
        EXPECT_EQ(sequencer.ExecuteStaged(false), c.result);
        EXPECT_EQ(sequencer.currentStage(), c.endStage);
        // The service runs within stage 8, so its result is recorded there, and the splash screen
        // of the normal start is not fetched.
        EXPECT_EQ(sequencer.currentErrorStage(), 8);
        EXPECT_TRUE(log.has("runAsService"));
        EXPECT_FALSE(log.has("getSplashScreen"));
        EXPECT_EQ(shell.boxes(), c.boxes);
        EXPECT_EQ(shell.exits.load(), c.exits);
    }
    AppShellServices::install(&m_shell);
}

// An update is not an error: the result is 0, yet the machine goes straight through clean-up to 20
// although the maximum is 18.
TEST_F(StagesFixture, AnUpdateStopsTheStartAndRelaunchesUnlessSuppressed) {
    for (const bool noRelaunch : {false, true}) {
        SCOPED_TRACE(noRelaunch);
        CallLog log;
        Faults faults;
        faults.updateStops = true;
        RecordingSequencer sequencer(log, faults);
        sequencer.setNoRelaunch(noRelaunch);
        sequencer.setMaxStage(18);
        EXPECT_EQ(sequencer.ExecuteStaged(false), 0);
        EXPECT_EQ(sequencer.currentStage(), 20);
        // The relaunch comes last, when the window, the application, the exit handlers and the
        // search paths have been dealt with. Suppressing it changes nothing else in the order.
        Strings expected{"getUpdatedVersion", "splash Destroy",  "delete window",
                         "app deleted",       "runExitHandlers", "clearSearchPaths"};
        if (!noRelaunch)
            expected.push_back("reRunOurselves /opt/orrindal orrindal");
        const Strings all = log.names();
        const auto from = std::find(all.begin(), all.end(), "getUpdatedVersion");
        // The whole rest of the log is compared, so an extra call fails the test too. If
        // getUpdatedVersion was not called, the range is empty and the comparison fails.
        EXPECT_EQ(Strings(from, all.end()), expected);
        EXPECT_EQ(sequencer.application(), nullptr);
    }
}

TEST_F(StagesFixture, WithoutAWindowTheHandOverAndItsEventsAreSkipped) {
    for (const bool composeCanvas : {false, true}) {
        SCOPED_TRACE(composeCanvas);
        CallLog log;
        Faults faults;
        faults.noWindow = true;
        faults.hasComposeCanvas = composeCanvas;
        RecordingSequencer sequencer(log, faults);
        sequencer.setMaxStage(18);
        EXPECT_EQ(sequencer.ExecuteStaged(false), 0);
        EXPECT_EQ(sequencer.currentStage(), 19);
        EXPECT_EQ(sequencer.app()->m_initWindow, nullptr);
        // SetWindow and ConnectWindowEvents, which a start with a window makes around here, are
        // missing from this list on purpose.
        Strings expected{"RegisterTools", "PauseRuntime with dialog"};
        // A compose canvas drops the change of the display mode, but the display is still cleared.
        if (!composeCanvas)
            expected.push_back("ChangeToFullscreenOrWindow 1 1024x768 16");
        expected.push_back("ClearDisplay");
        expected.push_back("status Loading Initial Scene...");
        const Strings all = log.names();
        const auto from = std::find(all.begin(), all.end(), "RegisterTools");
        // An unbroken run of calls is compared, so a window call slipping in between would show.
        EXPECT_EQ(Strings(from, from + static_cast<long>(expected.size())), expected);
    }
}

TEST_F(StagesFixture, CleanUpKeepsItsOrder) {
    for (const bool reRun : {false, true}) {
        SCOPED_TRACE(reRun);
        CallLog log;
        RecordingShell shell(log);
        AppShellServices::install(&shell);
        testsupport::LogCapture captured;
        RecordingSequencer sequencer(log, m_faults);
        // The start is stopped at 19 first and the maximum raised to 20 afterwards. This leaves a
        // point between the run and clean-up at which g_reRun can be set.
        sequencer.setMaxStage(18);
        ASSERT_EQ(sequencer.ExecuteStaged(false), 0);
        ISequencedApplication::g_reRun = reRun;
        sequencer.setMaxStage(20);
        EXPECT_EQ(sequencer.ExecuteStagedFromMainThread(), 0);
        EXPECT_EQ(sequencer.currentStage(), 20);

        // Window events are disconnected before the application is terminated and deleted. With a
        // re-run the note is shown after that, and the relaunch follows when the exit handlers and
        // search paths are done.
        Strings expected{"DisconnectWindowEvents", "Terminate", "app deleted"};
        if (reRun)
            expected.push_back("box Note!");
        expected.push_back("runExitHandlers");
        expected.push_back("clearSearchPaths");
        if (reRun)
            expected.push_back("reRunOurselves /opt/orrindal orrindal");
        EXPECT_EQ(
            callsAfter(log, "Run",
                       {"DisconnectWindowEvents", "Terminate", "app deleted", "box Note!", "runExitHandlers",
                        "clearSearchPaths", "reRunOurselves /opt/orrindal orrindal"}),
            expected);
        EXPECT_EQ(shell.boxes(), reRun
                                     ? Strings{"Note!|Orrindal has been updated.\nPlease restart Orrindal.|0"}
                                     : Strings{});
        EXPECT_EQ(captured.matching("================== Shutting Down ==================").size(), 1u);
        EXPECT_EQ(sequencer.application(), nullptr);
    }
    AppShellServices::install(&m_shell);
}

TEST_F(StagesFixture, CleanUpRecoversWhenAStepThrows) {
    RecordingSequencer sequencer(m_log, m_faults);
    sequencer.setMaxStage(18);
    ASSERT_EQ(sequencer.ExecuteStaged(false), 0);
    // The fault is planted after the start has succeeded, so it strikes in clean-up alone.
    m_faults.failTerminate = true;
    // The result is 0 although a step threw; the failure is reported through the box.
    EXPECT_EQ(sequencer.Cleanup(), 0);
    const std::string terminateFailed =
        std::string(IException(IException::kGeneral, "terminate failed").toString());
    EXPECT_EQ(m_shell.boxes(), (Strings{"Fatal Error!|Caught " + terminateFailed + "|1"}));
    // Recovery calls Terminate a second time before the application is deleted. It then clears the
    // search paths before running the exit handlers, the reverse of the normal clean-up's order.
    EXPECT_EQ(
        callsAfter(m_log, "Run",
                   {"Terminate", "box Fatal Error!", "app deleted", "clearSearchPaths", "runExitHandlers"}),
        (Strings{"Terminate", "box Fatal Error!", "Terminate", "app deleted", "clearSearchPaths",
                 "runExitHandlers"}));
    EXPECT_EQ(sequencer.application(), nullptr);
}

TEST_F(StagesFixture, ExecuteRunsEveryStepOnTheCallingThreadThenCleansUp) {
    RecordingSequencer sequencer(m_log, m_faults);
    EXPECT_EQ(sequencer.Execute(), 0);
    // Execute does not go through the stage counter, which is still 0 at the end.
    EXPECT_EQ(sequencer.currentStage(), 0);
    EXPECT_TRUE(sequencer.dataDir().empty());
    // The recorded directory shows what was in force on the way, as dataDir() is empty again after
    // clean-up.
    EXPECT_EQ(sequencer.m_appDataDir, m_temp / "data");
    EXPECT_EQ(callsAfter(m_log, "preExecute",
                         {"preExecute", "setupDataDir", "setupConfigChain", "isAlreadyRunning", "Init",
                          "RegisterTools", "loadInitialScene", "ShowLoginScreen", "Run", "Terminate",
                          "runExitHandlers"}),
              (Strings{"preExecute", "setupDataDir", "setupConfigChain", "isAlreadyRunning", "Init",
                       "RegisterTools", "loadInitialScene", "ShowLoginScreen", "Run", "Terminate",
                       "runExitHandlers"}));
    // The set of one id shows that the run stayed on the calling thread.
    EXPECT_EQ(m_log.threadsOf("Run"), (std::set<std::thread::id>{std::this_thread::get_id()}));
}

TEST_F(StagesFixture, StartDiffersFromTheStagesWhereDisplayAudioOrAHookFails) {
    // Each row is the counterpart of a staged failure. Without a video card the stages park with
    // code 3, while Start goes on in a mode without display and returns 0. Missing audio gives one
    // box and not two, a missing data directory or scene gives none, and the throwing window hook
    // returns 2 and not 11.
    const struct {
        const char* name;
        int failStage;
        int throwStage;
        bool automation;
        int result;
        Strings boxes;
        const char* expectedCall; // made on the way (or "" for none)
        bool appKept;
    } cases[] = {
        {"no video card", 12, -1, false, 0, {}, "ChangeToNoDisplayMode 1024x768", true},
        {"no audio", 13, -1, false, 4, {std::string("Audio Device Failure|") + kAudioText + "|0"}, "", true},
        {"no audio under automation", 13, -1, true, 4, {}, "", true},
        {"no data directory", 4, -1, false, 8, {}, "", false},
        {"no initial scene", 16, -1, false, 6, {}, "", true},
        {"window hook throws",
         -1,
         10,
         false,
         2,
         {"Fatal Error!|Caught " + kHookFailed + "|1"},
         "Terminate",
         false},
    };
    // The log entry is copied by value, as AddEntry below redefines entry 14 for the whole
    // process. The copy is written back after the loop.
    const ILogEntryDef saved = *Logger.GetEntry(14);
    // The entry is sent to the debug output with the prefix "Rel: ", the form in which the system
    // log capture is searched below.
    Logger.AddEntry(14, "Release", "Rel: ", DestDebugOutput, nullptr);
    Logger.SetLevel(14, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rewritten for each row, so the automation setting of the third row does not
        // reach the fourth.
        writeUserConfig(c.automation ? "[AppConfig]\nAllowAutomation=1\n" : "");
        CallLog log;
        Faults faults;
        faults.failStage = c.failStage;
        faults.throwStage = c.throwStage;
        RecordingShell shell(log);
        AppShellServices::install(&shell);
        testsupport::SystemLogCapture syslog;
        RecordingSequencer sequencer(log, faults);

        EXPECT_EQ(sequencer.Start(), c.result);
        EXPECT_EQ(shell.boxes(), c.boxes);
        if (c.expectedCall[0] != '\0') {
            EXPECT_TRUE(log.has(c.expectedCall));
        }
        EXPECT_EQ(sequencer.application() != nullptr, c.appKept);
        // Under automation the box is replaced by this log line, so the row expects no box and one
        // line; the other rows expect no such line.
        EXPECT_EQ(
            syslog.count(std::string("Rel: OS_MessageBox blocked by automation. Routed to log instead. '") +
                         kAudioText + "'\n"),
            c.automation ? 1u : 0u);
        EXPECT_EQ(sequencer.currentStage(), 0);
    }
    *Logger.GetEntry(14) = saved;
    AppShellServices::install(&m_shell);
}

// The recording hooks with the sequencer's own application maker.
class NullAppSequencer : public RecordingSequencer {
public:
    using RecordingSequencer::RecordingSequencer;

protected:
    std::unique_ptr<ISequencedApplication> createApplication(const QXString<char>& dataDir) override {
        // The qualified call passes over the recording override and runs the base class's own
        // maker without virtual dispatch.
        return AppSequencer::createApplication(dataDir);
    }
};

// An application that only counts how often it was made.
std::atomic<int> g_installedAppsMade{0};

std::unique_ptr<ISequencedApplication> makeCountedNullApp(int, const char* const*, QX::ConfigChain* chain,
                                                          const QXString<char>& dataDir, AppSequencer*) {
    ++g_installedAppsMade;
    // A null application is made here too, so the checks of the test below hold in both passes and
    // the counter tells the two makers apart.
    return std::make_unique<NullSequencedApplication>(chain, dataDir, nullptr);
}

TEST_F(StagesFixture, TheNullApplicationLetsTheStartRunAndAnInstalledMakerReplacesIt) {
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        // Installing a null pointer takes the maker away again, so the first pass uses the
        // sequencer's own choice.
        ISequencedApplication::installMaker(installed ? &makeCountedNullApp : nullptr);
        g_installedAppsMade = 0;
        CallLog log;
        NullAppSequencer sequencer(log, m_faults);
        sequencer.setMaxStage(18);
        // A connection failure reported during start-up is consumed by the main thread's drain.
        IThreadMessage::Post("Net", "ConnectFailed", IVariant(true));
        EXPECT_EQ(sequencer.ExecuteStaged(false), 0);
        EXPECT_EQ(sequencer.currentStage(), 19);
        EXPECT_EQ(IThreadMessage::ProcessQueue(), 0);
        EXPECT_EQ(g_installedAppsMade.load(), installed ? 1 : 0);
        EXPECT_TRUE(log.has("delete video card")); // the null framework does not keep the card
        EXPECT_TRUE(log.has("delete audio engine"));
        EXPECT_FALSE(log.has("delete window")); // the null application holds the window
        ASSERT_NE(sequencer.application(), nullptr);
        EXPECT_FALSE(sequencer.application()->configurationData().RunAsService());
        // Clean-up releases the application and with it the window, whose deletion was absent from
        // the log a few lines earlier.
        EXPECT_EQ(sequencer.Cleanup(), 0);
        EXPECT_TRUE(log.has("delete window"));
    }
    // The maker is process-wide, so it is removed to keep it out of later tests.
    ISequencedApplication::installMaker(nullptr);
}

} // namespace appsequencerstagestest
