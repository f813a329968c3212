// DesktopShell: the process around the start-up sequencer and the frame loop on Linux. The main thread runs
// the event loop (window and input events, a task queue other threads post to, a frame every 1/60 s, or
// 1/MaxFrameRate s when that is configured, once start-up completed); a background thread creates the
// sequencer and runs the start-up stages, handing the main-thread stage to the task queue. It pauses and
// resumes the runtime as the window is minimised, hidden or loses focus, translates input through the OpenGL
// view into the runtime's event queue, shows message boxes on the main thread for any thread, and on
// termination stops the thread policies and cleans up.
//
// Every cause of the end goes through the same end (requestEnd): SIGTERM, SIGINT and SIGHUP, the window
// closed, the X connection lost, the login manager removing the desktop session, the program's own exit
// (a fatal error among them). The log names the cause ("Ending: SIGTERM from process 4242"). The end's steps
// are bounded: a step that does not finish in its time is logged and left behind, and the process then ends
// without waiting for it; a last guard ends the process whatever happens within ten seconds of the cause
// (time a box of the program's is shown to the user at the end aside). Child processes end with it.
//
// A start-up that stops before completing ends the process with status 2 once its boxes are answered.
// Environment: ORRINDAL_HEADLESS=1 answers every box with its first button (logged);
// ORRINDAL_EXIT_AFTER_FRAMES=n quits normally after n frames.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "KelvoryApp/DesktopSplash.h"
#include "KelvoryApp/FramePacer.h"
#include "KelvoryApp/URLHandOver.h"
#include "Utils/System/AppShellServices.h"

class AppSequencer_Linux;
class IAppFramework;
class IRuntime;

class DesktopShell : public AppShellServices {
public:
    DesktopShell();
    ~DesktopShell() override;

    // The whole process: set-up, the event loop until quit, termination. The process's exit status.
    int Main(int argc, char** argv);

    // Runs `task` on the main thread; `wait` blocks until it ran (inline when called on the main thread).
    void Post(std::function<void()> task, bool wait);
    // Runs the tasks posted so far (the main thread's loop does this after every batch of events).
    void RunTasks();
    bool OnMainThread() const { return std::this_thread::get_id() == m_mainThread; }
    static DesktopShell* Instance();

    // The message box's buttons and its result for a type and a pressed button (-1: none pressed).
    static std::vector<std::string> ButtonsOf(int type);
    static int ResultOf(int type, int pressed);
    // What shows a box on the main thread: caption, text, buttons (left to right) and whether the box is
    // critical; the index of the button pressed, -1 when none was. A modal dialog by default; headless, the
    // first button, logged.
    using BoxPresenter = std::function<int(const std::string& caption, const std::string& text,
                                           const std::vector<std::string>& buttons, bool critical)>;
    void SetBoxPresenter(BoxPresenter presenter) { m_presenter = std::move(presenter); }
    // The desktop's box (Platform::ShowMessageBox); a box it could not show, or that was ended unanswered, is
    // logged with the reason.
    static int PresentOnDesktop(const std::string& caption, const std::string& text,
                                const std::vector<std::string>& buttons, bool critical);

    // AppShellServices.
    const char* launchedDir() const override;
    const char* exeName() const override;
    void exitApp() override;
    // Sets the application object's rerun flag: the sequencer relaunches the executable after clean-up.
    void requestRelaunch() override;
    bool setClipboardText(const QXString<char>& text) override;
    bool getClipboardText(QXString<char>& out) override;
    void setMouseLocation(int x, int y) override;
    int messageBox(const QXString<char>& caption, const QXString<char>& text, int type, bool flag) override;
    // On the main thread: the window's events for up to `milliseconds` (closing, showing again, which
    // redraws the splash's status line while it is up); input is dropped, nothing else runs. Elsewhere a
    // plain wait.
    bool serveWindow(int milliseconds) override;
    bool exiting() const override { return m_quit.load(); }

    // Any thread: ends the program in order, for `cause`; the first cause is the one the end is for (logged
    // "Ending: <cause>"), a later one is logged as well. `nobodyAtTheWindow` (a signal, the session's end,
    // the display lost): the boxes shown now are closed and later ones are logged, not shown.
    void requestEnd(const std::string& cause, bool nobodyAtTheWindow);
    // The cause the end is for; empty while the program runs.
    std::string endCause() const;

    // The reactions to the user leaving and coming back (main thread): minimised or hidden pauses, restored,
    // shown or focus gained resumes, focus lost pauses only when the configuration asks for it. False for
    // events of another kind. Nothing happens without a runtime.
    static bool ReactToActivity(Platform::ShellEvent::Kind kind, IRuntime* runtime, bool pauseWhenLoseFocus);
    // Pauses a running runtime while pausing is enabled; resumes a paused one.
    static void pauseRuntime(IRuntime* runtime);
    static void resumeRuntime(IRuntime* runtime);

private:
    void startAppSequencerCB();
    void appStartupCompleteCB();
    void handleEvent(const Platform::ShellEvent& event);
    // What the learner types (passwords among it) is traced only on standard error, from log level 7 on, and
    // never reaches a log file or a log collector; a password field's keys are traced as "*".
    void traceInput(const ViewInput& input, IRuntime& runtime) const;
    void renderFrame();
    // Draws the window again after a box was answered (before frames start: black; after: a frame).
    void repaintAfterBox();
    void terminate();
    // One step of the end: `step` runs on a thread of its own while this (the main) thread keeps running
    // posted tasks (a thread that waits for the main thread, a box still to show, a window to delete, cannot
    // hold it up), for at most `bound` and never past the end's deadline. True when it finished; otherwise it
    // is logged and left running, and the process ends without waiting for it (see Main).
    bool endStep(const char* name, std::chrono::milliseconds bound, std::function<void()> step);
    // A step of the end that belongs to the main thread (the clean-up of the application object and its
    // window): run here; when it holds the thread past its bound that is logged, and the end's last guard
    // ends the process.
    bool endStepOnMain(const char* name, std::chrono::milliseconds bound, const std::function<void()>& step);
    // When the end's steps must be done by: the end's time from the cause, plus the time boxes of the
    // program's were shown to the user since.
    std::chrono::steady_clock::time_point endDeadline() const;
    // The end's last line: its cause, how long it took, and whether a step was left behind.
    void logEnded();
    IAppFramework* app() const;

    const std::thread::id m_mainThread = std::this_thread::get_id();
    int m_argc = 0;
    char** m_argv = nullptr;
    bool m_headless = false;
    long m_exitAfterFrames = -1;
    long m_stderrLevel = 6; // ORRINDAL_LOG_LEVEL
    long m_frames = 0;
    std::atomic<int> m_exitStatus{0};
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_startDone{false};
    bool m_frameTimer = false;
    FramePacer m_pacer;
    std::mutex m_taskMutex;
    std::deque<std::function<void()>> m_tasks;
    std::mutex m_boxMutex; // boxes asked for by other threads, one at a time
    BoxPresenter m_presenter = &PresentOnDesktop;
    std::unique_ptr<AppSequencer_Linux> m_sequencer;
    mutable std::mutex m_endMutex;
    std::string m_endCause;
    std::chrono::steady_clock::time_point m_endAsked;
    std::atomic<bool> m_nobodyAtTheWindow{false};
    bool m_endStepSkipped = false;
    URLHandOver m_urlHandOver;
    std::thread m_startThread;
    OpenGLView m_view;
    StageViewport m_viewport; // the viewport of the last frame
    DesktopSplash m_splash;   // the splash screens' status line
};
