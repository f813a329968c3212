#include "KelvoryApp/DesktopShell.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <exception>
#include <future>
#include <iostream>
#include <sstream>

#include "AppFramework/Communication/INetwork.h"
#include "AppFramework/Communication/RemoteControl.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/GRAPHICS/Linux/IWindow_Linux.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/Video/IVideoMgr_SDL.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "KelvoryApp/AppSequencer_Linux.h"
#include "KelvoryApp/ISequencedApplication.h"
#include "KelvoryApp/Kelvory.h"
#include "KelvoryApp/OpenURL.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Platform/DisplayGuard.h"
#include "Platform/ProgramEnd.h"
#include "Platform/ShellEvents.h"
#include "Res/Packs/IAssetDownload.h"
#include "Utils/Log/ALogger.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/StderrLogger.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

namespace {

std::atomic<DesktopShell*> g_shell{nullptr};

using EndClock = std::chrono::steady_clock;
// The end's steps are done within this time of the cause; the last guard ends the process at the second.
constexpr std::chrono::milliseconds kEndTime{8500};
constexpr std::chrono::milliseconds kEndGuardTime{9500};

// What the last guard reads, which outlives the shell: the status the process ends with, and the time boxes
// were shown to the user since the end was asked for (a box open now counts from when it opened).
std::atomic<int> g_endStatus{0};
std::atomic<int64_t> g_endBoxMilliseconds{0};
std::atomic<int64_t> g_boxOpenSince{0}; // EndClock ticks in milliseconds, 0 while no box is open

int64_t endClockMilliseconds(EndClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::chrono::milliseconds boxTimeSince(EndClock::time_point asked) {
    int64_t total = g_endBoxMilliseconds.load();
    const int64_t openSince = g_boxOpenSince.load();
    if (openSince != 0)
        total += endClockMilliseconds(EndClock::now()) - std::max(openSince, endClockMilliseconds(asked));
    return std::chrono::milliseconds(total);
}

// Counts the time a box is shown after the end was asked for: the user, not the program, takes it.
class BoxTime {
public:
    explicit BoxTime(bool ending) : m_ending(ending), m_opened(EndClock::now()) {
        g_boxOpenSince.store(endClockMilliseconds(m_opened));
    }
    ~BoxTime() {
        g_boxOpenSince.store(0);
        if (m_ending)
            g_endBoxMilliseconds.fetch_add(
                std::chrono::duration_cast<std::chrono::milliseconds>(EndClock::now() - m_opened).count());
    }
    BoxTime(const BoxTime&) = delete;
    BoxTime& operator=(const BoxTime&) = delete;

private:
    bool m_ending;
    EndClock::time_point m_opened;
};

// The last guard: whatever holds the end up (a step that ignores its bound, an exit handler, the main
// thread stuck in a frame), the process ends by the guard's time, saying so on standard error (the log may
// be what is stuck). Only async-signal-safe calls and atomics once it fires.
void startEndGuard(EndClock::time_point asked) {
    std::thread([asked] {
        for (;;) {
            const EndClock::time_point due = asked + kEndGuardTime + boxTimeSince(asked);
            const EndClock::time_point now = EndClock::now();
            if (now >= due)
                break;
            std::this_thread::sleep_for(
                std::min<EndClock::duration>(due - now, std::chrono::milliseconds(100)));
        }
        static const char text[] = "orrindal: the end did not finish in time; the process ends now\n";
        if (::write(STDERR_FILENO, text, sizeof text - 1) < 0) {
            // Nowhere to say it.
        }
        Platform::EndChildProcesses(0);
        _exit(g_endStatus.load());
    }).detach();
}

void runOnMain(const std::function<void()>& task) {
    if (DesktopShell* shell = g_shell.load())
        shell->Post(task, true);
    else
        task();
}

// The whole number in the environment variable `name`, `fallback` when it is unset or empty; false (with the
// message printed) when it holds anything but a number from `low` to `high`.
bool environmentNumber(const char* name, long low, long high, long fallback, long& out) {
    out = fallback;
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return true;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        std::cerr << "orrindal: " << name << "=" << text << " is not a whole number from " << low << " to "
                  << high << std::endl;
        return false;
    }
    out = value;
    return true;
}

} // namespace

DesktopShell::DesktopShell() {
    g_shell.store(this);
}

DesktopShell::~DesktopShell() {
    g_shell.store(nullptr);
    Platform::StopWatchingEndingSignals();
}

namespace {

// The causes from outside reach the shell through these, on the watcher's thread or from inside Xlib.
void endForSignal(const Platform::EndingSignal& received) {
    if (DesktopShell* shell = DesktopShell::Instance())
        shell->requestEnd(
            Platform::SignalName(received.signal) +
                (received.sender > 0 ? " from process " + std::to_string(received.sender) : std::string()),
            true);
}

void endForLostDisplay() {
    if (DesktopShell* shell = DesktopShell::Instance())
        shell->requestEnd("the X connection was lost (the X server ended or the desktop session closed)",
                          true);
}

} // namespace

DesktopShell* DesktopShell::Instance() {
    return g_shell.load();
}

std::vector<std::string> DesktopShell::ButtonsOf(int type) {
    switch (type) {
    case 0:
    case 1:
        return {"Ok"};
    case 2:
        return {"OK", "Cancel"};
    case 3:
        return {"Yes", "No"};
    case 4:
        return {"Yes", "No", "Cancel"};
    default:
        return {};
    }
}

int DesktopShell::ResultOf(int type, int pressed) {
    switch (type) {
    case 2:
        return pressed == 1 ? 2 : 1;
    case 3:
        return pressed == 0 ? 6 : pressed == 1 ? 7 : 1;
    case 4:
        return pressed == 0 ? 6 : pressed == 1 ? 7 : pressed == 2 ? 2 : 1;
    default:
        return 1;
    }
}

void DesktopShell::Post(std::function<void()> task, bool wait) {
    if (wait && OnMainThread()) {
        task();
        return;
    }
    if (!wait) {
        {
            std::lock_guard<std::mutex> hold(m_taskMutex);
            m_tasks.push_back(std::move(task));
        }
        Platform::WakeShell();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard<std::mutex> hold(m_taskMutex);
        m_tasks.push_back([task = std::move(task), done] {
            try {
                task();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
    }
    Platform::WakeShell();
    finished.get();
}

void DesktopShell::RunTasks() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> hold(m_taskMutex);
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

const char* DesktopShell::launchedDir() const {
    return Kelvory::GetLaunchedDir();
}

const char* DesktopShell::exeName() const {
    return Kelvory::GetExeName();
}

void DesktopShell::requestRelaunch() {
    ISequencedApplication::g_reRun.store(true);
}

void DesktopShell::exitApp() {
    requestEnd("the program ended itself (OS_ExitApp)", false);
}

void DesktopShell::requestEnd(const std::string& cause, bool nobodyAtTheWindow) {
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(m_endMutex);
        if (m_endCause.empty()) {
            m_endCause = cause;
            m_endAsked = EndClock::now();
            first = true;
        }
    }
    if (nobodyAtTheWindow)
        m_nobodyAtTheWindow.store(true);
    if (first) {
        QX_LOG(AppLog::kNote, "App", "DesktopShell", "requestEnd", "Ending: " << cause.c_str());
        g_endStatus.store(m_exitStatus.load());
        startEndGuard(m_endAsked);
    } else {
        QX_LOG(AppLog::kInfo, "App", "DesktopShell", "requestEnd",
               "Also asked to end (" << cause.c_str() << ") while ending");
    }
    m_quit.store(true);
    // The main thread's wait ends and it sees the flag (a quit event would read as the window system's own).
    Platform::WakeShell();
    // A box shown now (its own child process) would hold the main thread: with nobody at the window it is
    // closed, as are the program's other children.
    if (nobodyAtTheWindow) {
        const std::vector<pid_t> ended = Platform::EndChildProcesses(300);
        if (!ended.empty())
            QX_LOG(AppLog::kInfo, "App", "DesktopShell", "requestEnd",
                   "Ended " << ended.size() << " child process(es) of the program (a box, a helper)");
    }
}

std::string DesktopShell::endCause() const {
    std::lock_guard<std::mutex> hold(m_endMutex);
    return m_endCause;
}

EndClock::time_point DesktopShell::endDeadline() const {
    EndClock::time_point asked;
    {
        std::lock_guard<std::mutex> hold(m_endMutex);
        asked = m_endCause.empty() ? EndClock::now() : m_endAsked;
    }
    return asked + kEndTime + boxTimeSince(asked);
}

// The system's narrow text and the desktop clipboard's are UTF-8; text in the older single-byte form goes out
// converted, and whatever another client put there comes in as UTF-8.
bool DesktopShell::setClipboardText(const QXString<char>& text) {
    return Platform::SetClipboardText(std::string(StringConversion::ToUtf8(text)));
}

bool DesktopShell::getClipboardText(QXString<char>& out) {
    std::string utf8;
    if (!Platform::GetClipboardText(utf8))
        return false;
    out = StringConversion::ToUtf8(utf8);
    return true;
}

void DesktopShell::setMouseLocation(int, int) {}

int DesktopShell::PresentOnDesktop(const std::string& caption, const std::string& text,
                                   const std::vector<std::string>& buttons, bool critical) {
    std::string why;
    const int pressed = Platform::ShowMessageBox(caption, text, buttons, critical, &why);
    if (!why.empty())
        QX_LOG(AppLog::kWarning, "App", "DesktopShell", "messageBox",
               "The box \"" << caption.c_str() << "\" was not answered: " << why.c_str());
    return pressed;
}

int DesktopShell::messageBox(const QXString<char>& caption, const QXString<char>& text, int type, bool) {
    const std::string rule(40, '-');
    QX_LOG(AppLog::kInfo, "", "", "",
           "\n\nOS_MessageBox presented to the user\n"
               << rule << "\nType: " << type << "\nCaption: " << caption << "\nText:\n"
               << text << "\n"
               << rule << "\n\n");
    // The desktop's boxes take UTF-8.
    const std::string captionText = StringConversion::ToUtf8(caption.c_str());
    const std::string bodyText = StringConversion::ToUtf8(text.c_str());
    int pressed = -1;
    // Nobody is at the window any more (a signal, the session's end, the display lost): the box is logged
    // only, answered as no button pressed.
    if (m_nobodyAtTheWindow.load()) {
        QX_LOG(AppLog::kInfo, "", "DesktopShell", "messageBox",
               "The box is not shown: the program is ending (" << endCause().c_str() << ")");
        return ResultOf(type, -1);
    }
    const auto present = [&] {
        const BoxTime shown(!endCause().empty());
        pressed = m_presenter(captionText, bodyText, ButtonsOf(type), type != 0);
    };
    if (OnMainThread()) {
        present();
        // A box of the main thread's own may be shown from inside a frame: only before frames start is the
        // window drawn again here.
        if (!m_frameTimer)
            repaintAfterBox();
    } else {
        // Other threads' boxes one at a time, each shown by the main thread while its caller waits. The main
        // thread never takes this lock, so a box of its own cannot wait for one it is about to show.
        std::lock_guard<std::mutex> hold(m_boxMutex);
        Post(
            [&] {
                present();
                repaintAfterBox();
            },
            true);
    }
    const int answer = ResultOf(type, pressed);
    if (m_headless)
        QX_LOG(AppLog::kInfo, "", "DesktopShell", "messageBox",
               "Headless: the box is answered with its first button (" << answer << ")");
    return answer;
}

void DesktopShell::repaintAfterBox() {
    if (m_headless)
        return;
    // The window system keeps no copy of what the box covered, and the next box may follow at once: the
    // window is drawn again now (the frame, else the splash's status line, else black), so that no box is
    // shown over the remains of the one before.
    IAppFramework* framework = app();
    if (m_frameTimer && framework != nullptr && framework->GetRuntime() != nullptr) {
        framework->onDisplayChange();
        renderFrame();
        return;
    }
    if (m_splash.IsUp()) {
        m_splash.Repaint();
        return;
    }
    if (IWindow_Linux* window = IWindow_Linux::Main())
        if (Platform::GLWindow* gl = window->GetGLWindow())
            gl->ClearAndShow();
}

IAppFramework* DesktopShell::app() const {
    auto* application = m_sequencer ? dynamic_cast<KelvoryApplication*>(m_sequencer->application()) : nullptr;
    return application ? &application->app() : nullptr;
}

void DesktopShell::pauseRuntime(IRuntime* runtime) {
    if (runtime && runtime->GetPauseCount() == 0 && runtime->IsPausingEnabled()) {
        runtime->Pause(true);
        QX_LOG(AppLog::kInfo, "App", "DesktopShell", "pauseRuntime", "Runtime paused");
    }
}

void DesktopShell::resumeRuntime(IRuntime* runtime) {
    if (runtime && runtime->GetPauseCount() != 0) {
        runtime->Resume();
        QX_LOG(AppLog::kInfo, "App", "DesktopShell", "resumeRuntime", "Runtime resumed");
    }
}

bool DesktopShell::ReactToActivity(Platform::ShellEvent::Kind kind, IRuntime* runtime,
                                   bool pauseWhenLoseFocus) {
    using Platform::ShellEvent;
    switch (kind) {
    case ShellEvent::kMinimized:
    case ShellEvent::kHidden:
        pauseRuntime(runtime);
        return true;
    case ShellEvent::kRestored:
    case ShellEvent::kShown:
    case ShellEvent::kFocusGained:
        resumeRuntime(runtime);
        return true;
    case ShellEvent::kFocusLost:
        if (pauseWhenLoseFocus)
            pauseRuntime(runtime);
        return true;
    default:
        return false;
    }
}

void DesktopShell::startAppSequencerCB() {
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(true); }
    } done{m_startDone};
    m_sequencer->setMaxStage(18);
    m_sequencer->ExecuteStaged(false);
    for (;;) {
        const int stage = m_sequencer->currentStage();
        if (stage == 1 || stage == 19 || stage == 20 || stage == 21) {
            if (stage == 19) {
                Post([this] { appStartupCompleteCB(); }, false);
            } else {
                // Whatever boxes the stop showed are answered before the process ends (the main loop runs
                // the tasks that show them until this thread is done).
                // Numbered as the log's start-up error line numbers it: by the last stage that succeeded.
                QX_LOG(AppLog::kError, "RT", "DesktopShell", "startAppSequencerCB",
                       "Start-up stopped with error code " << m_sequencer->currentError() << " after stage "
                                                           << m_sequencer->lastGoodStage() << "; exiting");
                // A start-up stopped by the end itself (its box closed for a signal) ends as that end does.
                if (!m_nobodyAtTheWindow.load()) {
                    m_exitStatus.store(2);
                    g_endStatus.store(2);
                }
                requestEnd("start-up stopped", false);
            }
            return;
        }
        // The stages run on the sequencer's own threads; a short poll lets frames start within a couple of
        // milliseconds of the last one instead of up to a frame later.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void DesktopShell::appStartupCompleteCB() {
    // Stage 19 reached with an error (service mode) is no completed start-up: the error is shown and no frame
    // runs.
    if (m_sequencer->currentError() != 0) {
        QX_LOG(AppLog::kError, "RT", "DesktopShell", "appStartupCompleteCB",
               "Error code " << m_sequencer->currentError() << " during startup (service mode)");
        OS_MessageBox("Error",
                      "Orrindal cannot run as a service on Linux: the setting RunAsService is true. Set "
                      "RunAsService = false in [AppConfig] of QX.Ini, then start Orrindal again.",
                      1);
        m_exitStatus.store(2);
        g_endStatus.store(2);
        requestEnd("start-up stopped (service mode)", false);
        return;
    }
    IAppFramework* framework = app();
    if (framework && framework->GetWindow()) {
        IAppFrameworkConfigurationData& config = framework->GetConfigData();
        AWindow* window = framework->GetWindow();
        const bool inWindow = config.RunInWindow();
        if (inWindow == window->IsFullScreen())
            framework->ToggleFullscreen();
    }
    m_pacer = FramePacer(
        framework ? framework->GetConfigData().ConfiguredMaxFrameRate().value_or(FramePacer::kDefaultRate)
                  : FramePacer::kDefaultRate);
    QX_LOG(AppLog::kInfo, "App", "DesktopShell", "appStartupCompleteCB",
           "Start-up complete: frames start, at most " << m_pacer.rate() << " a second");
    m_pacer.start(FramePacer::Clock::now());
    m_frameTimer = true;
    // A file start-up could not write (a full disk) was said on standard error; the user at the window is
    // told as well, since what the learner does now may be lost.
    const QXString<char> unwritten = OS_WriteFailureLines();
    if (!unwritten.empty())
        OS_MessageBox("Cannot save",
                      QXString<char>("Orrindal cannot write its files:") + unwritten +
                          "\n\nThe log and what the learner does now may not be kept. Free some space on the "
                          "disk (or make the folder writable), then start Orrindal again.",
                      0);
}

void DesktopShell::renderFrame() {
    IAppFramework* framework = app();
    IRuntime* runtime = framework ? framework->GetRuntime() : nullptr;
    if (!runtime)
        return;
    if (auto* window = dynamic_cast<IWindow_Linux*>(framework->GetWindow())) {
        Platform::GLWindow* gl = window->GetGLWindow();
        gl->MakeCurrent();
        int width = 0, height = 0;
        gl->GetSize(width, height);
        const Dimensions<int>& stage = runtime->GetDesktopSize();
        m_view.SetSizes(width, height, stage.width, stage.height);
        m_view.SetStretch(framework->IsStretchToWindow());
        const StageViewport viewport = m_view.Viewport();
        Platform::GLPresent::SetViewport(viewport.offsetX, viewport.offsetY, int(viewport.width),
                                         int(viewport.height));
        // What was presented in the old viewport is redrawn in the new one: otherwise the frames before a
        // scene set the stage size would stay stretched over the whole window until something changes.
        if (viewport.offsetX != m_viewport.offsetX || viewport.offsetY != m_viewport.offsetY ||
            viewport.width != m_viewport.width || viewport.height != m_viewport.height)
            IGraphicsSystem::Instance()->MarkAsDirty();
        m_viewport = viewport;
    }
    // Start-up wrote its configuration (the crash marker) while the window was made: it is on disk before the
    // first frame shows.
    if (m_frames == 0)
        if (auto* kelvory = dynamic_cast<Kelvory*>(framework))
            if (INetwork* network = kelvory->GetNetwork())
                network->joinStartupCommit();
    try {
        framework->RunGameLoopOnce();
    } catch (const IException& e) {
        runtime->FatalError(QXString<char>("Caught IException in IApp::Run()\n") + e.toString());
    } catch (const std::exception& e) {
        runtime->FatalError(QXString<char>("Caught std::exception in IApp::Run()\n") + e.what());
    } catch (...) {
        runtime->FatalError("Unknown Exception Caught in IApp::Run()");
    }
    ++m_frames;
    if (m_frames == 1)
        QX_LOG(AppLog::kInfo, "App", "DesktopShell", "renderFrame", "First frame");
    if (m_exitAfterFrames >= 0 && m_frames >= m_exitAfterFrames && !m_quit.load())
        requestEnd("ORRINDAL_EXIT_AFTER_FRAMES=" + std::to_string(m_exitAfterFrames) + " frames were drawn",
                   false);
}

void DesktopShell::handleEvent(const Platform::ShellEvent& event) {
    using Platform::ShellEvent;
    IAppFramework* framework = app();
    switch (event.kind) {
    case ShellEvent::kQuit:
        // Asked by the window system (the program's own requests have their cause already).
        requestEnd("the window system asked the program to quit", false);
        return;
    case ShellEvent::kCloseRequested:
        if (!framework || framework->onRequestingClose())
            requestEnd("the window was closed", false);
        return;
    case ShellEvent::kMinimized:
    case ShellEvent::kHidden:
    case ShellEvent::kRestored:
    case ShellEvent::kShown:
    case ShellEvent::kFocusGained:
    case ShellEvent::kFocusLost:
        if (framework && framework->GetRuntime())
            ReactToActivity(event.kind, framework->GetRuntime(),
                            framework->GetConfigData().PauseWhenLoseFocus());
        // A window shown again has lost what it held while hidden: the whole frame is drawn again.
        if (event.kind == ShellEvent::kRestored || event.kind == ShellEvent::kShown) {
            if (framework)
                framework->onDisplayChange();
            m_splash.Repaint();
        }
        return;
    case ShellEvent::kExposed:
        // Part or all of the window was uncovered (another window moved away, the window mapped again): the
        // window system keeps no copy of it, so the whole frame is drawn again.
        if (framework)
            framework->onDisplayChange();
        m_splash.Repaint();
        return;
    case ShellEvent::kKeyDown:
    case ShellEvent::kKeyUp:
        // F11 (alone) switches between the window and full screen, as on the rest of the desktop; the lesson
        // does not see it.
        if (event.scancode == ShellEvent::kScancodeF11 && (event.modifiers & ~ShellEvent::kModCaps) == 0) {
            if (framework && event.kind == ShellEvent::kKeyDown && !event.repeat)
                framework->onSpecialKey(kSpecialKeyToggleFullscreen, 0, 0, 0);
            return;
        }
        break;
    case ShellEvent::kResized:
        if (framework) {
            framework->onResize(event.width, event.height);
            framework->onDisplayChange();
        }
        m_splash.Repaint();
        return;
    default:
        break;
    }
    IRuntime* runtime = framework ? framework->GetRuntime() : nullptr;
    if (!runtime || !m_frameTimer)
        return;
    // The pointer is placed on the stage as it is now: a scene started in the last frame may have changed
    // the stage size (and with it the letterbox) since the frame began.
    if (auto* window = dynamic_cast<IWindow_Linux*>(framework->GetWindow())) {
        int width = 0, height = 0;
        window->GetGLWindow()->GetSize(width, height);
        const Dimensions<int>& stage = runtime->GetDesktopSize();
        m_view.SetSizes(width, height, stage.width, stage.height);
        m_view.SetStretch(framework->IsStretchToWindow());
    }
    for (const ViewInput& input : m_view.Translate(event)) {
        traceInput(input, *runtime);
        runtime->GetEventQueue().HandleEvent(new IEvent(tEventType(input.type), EventSubType(input.subtype),
                                                        tKey(input.key), input.modifiers, input.repeat,
                                                        input.x, input.y));
    }
}

void DesktopShell::traceInput(const ViewInput& input, IRuntime& runtime) const {
    if (m_stderrLevel < AppLog::kDebug)
        return;
    const bool typed = input.subtype == IEvent::kSubtypeKeyboard || input.type == IEvent::kKeyboardChar;
    bool secret = false;
    if (typed)
        for (ISceneGNode* node : {runtime.GetActorWithKeyboardFocus(), runtime.GetActorWithTextCursor()})
            if (auto* edit = dynamic_cast<UISingleLineEdit*>(node))
                secret = secret || edit->IsPassword();
    std::ostringstream line;
    line << "DEBUG:  Input type=" << input.type << " subtype=" << input.subtype << " key=";
    if (secret)
        line << "*";
    else
        line << input.key;
    line << " mods=" << input.modifiers << " x=" << input.x << " y=" << input.y << "\n";
    std::cerr << line.str() << std::flush;
}

bool DesktopShell::serveWindow(int milliseconds) {
    if (!OnMainThread())
        return AppShellServices::serveWindow(milliseconds);
    using Platform::ShellEvent;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!m_quit.load()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        const ShellEvent event = Platform::WaitShellEvent(int(left));
        switch (event.kind) {
        case ShellEvent::kNone:
        case ShellEvent::kWake:
        // What is typed or clicked while nothing runs is meant for nothing on the screen.
        case ShellEvent::kKeyDown:
        case ShellEvent::kKeyUp:
        case ShellEvent::kButtonDown:
        case ShellEvent::kButtonUp:
        case ShellEvent::kMotion:
        case ShellEvent::kWheel:
        case ShellEvent::kText:
            break;
        default:
            handleEvent(event);
            break;
        }
    }
    return !m_quit.load();
}

bool DesktopShell::endStepOnMain(const char* name, std::chrono::milliseconds bound,
                                 const std::function<void()>& step) {
    const EndClock::time_point started = EndClock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(endDeadline() - started);
    if (left.count() <= 0) {
        QX_LOG(AppLog::kWarning, "App", "DesktopShell", "terminate",
               "The end's step \"" << name << "\" is skipped: the end's time is up");
        m_endStepSkipped = true;
        return false;
    }
    bound = std::min(bound, left);
    // Nobody can take the step from this thread: a step that holds it past its time is said, and the end's
    // last guard ends the process.
    struct Late {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto late = std::make_shared<Late>();
    std::thread([late, name, bound, started] {
        std::unique_lock<std::mutex> hold(late->mutex);
        // A box the step shows to the user lengthens its time by as much.
        while (!late->finished) {
            if (EndClock::now() >= started + bound + boxTimeSince(started)) {
                QX_LOG(AppLog::kWarning, "App", "DesktopShell", "terminate",
                       "The end's step \""
                           << name << "\" did not finish within " << bound.count()
                           << " ms on the main thread: the end's last guard ends the process");
                return;
            }
            late->done.wait_for(hold, std::chrono::milliseconds(100));
        }
    }).detach();
    step();
    {
        std::lock_guard<std::mutex> hold(late->mutex);
        late->finished = true;
    }
    late->done.notify_all();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(EndClock::now() - started);
    QX_LOG(AppLog::kDebug, "App", "DesktopShell", "terminate",
           "The end's step \"" << name << "\" took " << took.count() << " ms");
    return true;
}

bool DesktopShell::endStep(const char* name, std::chrono::milliseconds bound, std::function<void()> step) {
    const EndClock::time_point started = EndClock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(endDeadline() - started);
    if (left.count() <= 0) {
        QX_LOG(AppLog::kWarning, "App", "DesktopShell", "terminate",
               "The end's step \"" << name << "\" is skipped: the end's time is up");
        m_endStepSkipped = true;
        return false;
    }
    bound = std::min(bound, left);
    // Shared with the step's thread, which may outlive this call.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([step = std::move(step), done] {
        step();
        done->store(true);
        Platform::WakeShell();
    });
    // A box the step shows to the user lengthens its time by as much.
    const int64_t boxesBefore = g_endBoxMilliseconds.load();
    const auto until = [&] {
        return started + bound + std::chrono::milliseconds(g_endBoxMilliseconds.load() - boxesBefore) +
               (g_boxOpenSince.load() != 0
                    ? EndClock::now() - EndClock::time_point(std::chrono::milliseconds(g_boxOpenSince.load()))
                    : EndClock::duration::zero());
    };
    while (!done->load() && EndClock::now() < until()) {
        RunTasks();
        Platform::WaitShellEvent(10);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(EndClock::now() - started);
    if (done->load()) {
        worker.join();
        RunTasks();
        QX_LOG(AppLog::kDebug, "App", "DesktopShell", "terminate",
               "The end's step \"" << name << "\" took " << took.count() << " ms");
        return true;
    }
    worker.detach();
    QX_LOG(AppLog::kWarning, "App", "DesktopShell", "terminate",
           "The end's step \"" << name << "\" did not finish within " << took.count()
                               << " ms: it is left behind, and the program ends without it");
    m_endStepSkipped = true;
    return false;
}

void DesktopShell::logEnded() {
    EndClock::time_point asked;
    const std::string cause = endCause();
    {
        std::lock_guard<std::mutex> hold(m_endMutex);
        asked = m_endAsked;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(EndClock::now() - asked);
    QX_LOG(AppLog::kNote, "App", "DesktopShell", "terminate",
           "Ended (" << cause.c_str() << ") in " << took.count() << " ms"
                     << (m_endStepSkipped ? ", with steps left behind" : ""));
}

void DesktopShell::terminate() {
    m_frameTimer = false;
    // The start-up thread may still wait for a task of this thread: tasks run until it has ended. A start-up
    // that does not stop (a stage waiting for the network) leaves nothing to clean up that it does not still
    // use: the rest of the end is skipped then.
    const bool startedUp = endStep("the start-up's end", std::chrono::seconds(5), [this] {
        while (!m_startDone.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    if (startedUp && m_startThread.joinable())
        m_startThread.join();
    else if (m_startThread.joinable())
        m_startThread.detach();
    endStep("the URL hand-over", std::chrono::seconds(1), [this] { m_urlHandOver.stop(); });
    if (!startedUp) {
        QX_LOG(AppLog::kWarning, "App", "DesktopShell", "terminate",
               "Start-up is still running: the program ends without its clean-up");
        return;
    }
    // The loopback services answer nobody from here on: a client still sending requests (one waiting for this
    // thread among them) would otherwise keep the connection workers busy, and the thread shutdown below
    // waiting for them, for as long as it goes on. Peers are served no more either: the connections they
    // hold are closed, so that no worker waits for their next request and none is accepted after.
    WebDriver::Kill();
    RemoteConnect::Kill();
    endStep("the network's serving and transfers", std::chrono::milliseconds(1500), [] {
        if (ConnectionManager* manager = ConnectionManager::instance())
            manager->stopServing();
        // A download or a request waiting for its reply would hold its thread policy up for its whole
        // time-out; what the end itself sends goes over connections made anew.
        if (const int cut = Connection::abortTransfers())
            QX_LOG(AppLog::kInfo, "App", "DesktopShell", "terminate",
                   "The end cut " << cut << " transfer(s) under way");
    });
    // The clean-up (the application object, the runtime and its window) belongs to the main thread.
    if (m_sequencer) {
        const bool policiesStopped = endStep("the thread policies", std::chrono::seconds(4), [] {
            // Downloads waited for stop waiting, and what the policies' work still sends or receives (a
            // download tried again) is cut as it starts, so that their work ends at once.
            std::atomic<bool> stopped{false};
            std::thread cutting([&stopped] {
                while (!stopped.load()) {
                    Connection::abortTransfers();
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            });
            IAssetDownloadFactory::Shutdown();
            ThreadManager::Shutdown();
            stopped.store(true);
            cutting.join();
        });
        if (policiesStopped) {
            endStepOnMain("the clean-up", std::chrono::seconds(6), [this] { m_sequencer->Cleanup(); });
            endStepOnMain("the sequencer", std::chrono::seconds(1), [this] { m_sequencer.reset(); });
        } else {
            // The application object is left to what the stopped policies still run.
            QX_LOG(AppLog::kWarning, "App", "DesktopShell", "terminate",
                   "The program ends without its clean-up: work of its thread policies still runs");
            m_sequencer.release();
        }
    }
    const std::vector<pid_t> children = Platform::EndChildProcesses(300);
    if (!children.empty())
        QX_LOG(AppLog::kInfo, "App", "DesktopShell", "terminate",
               "Ended " << children.size() << " child process(es) of the program (a box, a helper)");
}

int DesktopShell::Main(int argc, char** argv) {
    m_argc = argc;
    m_argv = argv;
    m_headless =
        std::getenv("ORRINDAL_HEADLESS") != nullptr && std::string(std::getenv("ORRINDAL_HEADLESS")) == "1";
    long exitAfter = -1, level = AppLog::kInfo;
    if (!environmentNumber("ORRINDAL_EXIT_AFTER_FRAMES", 1, INT_MAX, -1, exitAfter) ||
        !environmentNumber("ORRINDAL_LOG_LEVEL", 0, 8, AppLog::kInfo, level))
        return 2;
    m_exitAfterFrames = exitAfter;
    m_stderrLevel = level;
    if (m_headless)
        m_presenter = [](const std::string&, const std::string&, const std::vector<std::string>&, bool) {
            return 0;
        };
    AppLog::setMaxLogLevel(int(level));
    AppLog::addLogger(new StderrLogger((int32_t(2) << std::min(int(level), 8)) - 1), "");
    AppShellServices::install(this);
    KelvoryApplication::install();
    KelvoryApplication::setMainRunner(&runOnMain);

    const auto refuseWithoutDisplay = [] {
        std::cerr << "orrindal: no display\n"
                  << "Set DISPLAY to an X server, or ORRINDAL_HEADLESS=1 to run without one." << std::endl;
        return 1;
    };
    const auto named = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    // Whatever ends the program goes through its orderly end, and nothing it starts outlives it; all three
    // before SDL's video starts and opens its X connections (a child forked without exec, should a library
    // make one, keeps none of the program's descriptors; the boxes have a process of their own).
    Platform::PrepareForkedChildren();
    Platform::WatchEndingSignals(&endForSignal);
    Platform::GuardDisplayConnections(&endForLostDisplay);
    if (!m_headless && !named("DISPLAY") && !named("WAYLAND_DISPLAY"))
        return refuseWithoutDisplay();
    std::string error;
    if (!Platform::InitShellEvents(error)) {
        std::cerr << "orrindal: no display: " << error << std::endl;
        return 1;
    }
    // Without a window system SDL falls back to drawing nowhere: the program would run unseen until killed.
    // Only a run that asks for it goes on that way.
    if (!m_headless && !Platform::ShellHasDisplay()) {
        Platform::QuitShellEvents();
        return refuseWithoutDisplay();
    }
    IVideoMgr_SDL::CaptureDisplays();

    m_sequencer = std::make_unique<AppSequencer_Linux>(
        0, argc, argv, [this](std::function<void()> task, bool wait) { Post(std::move(task), wait); });
    m_sequencer->setSplashView(&m_splash);
    // URLs of later launches arrive on the hand-over's thread and are acted on here, on the main thread.
    const bool listening = m_urlHandOver.listen([this](const std::string& url) {
        // A sign-on token in the URL is never logged.
        QX_LOG(AppLog::kInfo, "App", "DesktopShell", "Main",
               "A later launch handed over the URL " << AppSequencer::redactURL(QXString<char>(url.c_str())));
        Post([this, url] { OS_ReceiveURL(m_sequencer.get(), QXString<char>(url)); }, false);
    });
    if (listening)
        QX_LOG(AppLog::kInfo, "App", "DesktopShell", "Main",
               "URLs of later launches are taken on " << URLHandOver::socketName().c_str());
    else
        QX_LOG(AppLog::kNote, "App", "DesktopShell", "Main",
               "URLs of later launches cannot be taken: another instance listens on "
                   << URLHandOver::socketName().c_str() << ", or the socket cannot be made");
    m_startThread = std::thread([this] { startAppSequencerCB(); });

    using Clock = FramePacer::Clock;
    while (!m_quit.load()) {
        // Asleep in the event wait until the next frame is due (or 50 ms before frames start): never a spin.
        const int timeout = m_frameTimer ? m_pacer.timeoutMs(Clock::now()) : 50;
        Platform::ShellEvent event = Platform::WaitShellEvent(timeout);
        while (event.kind != Platform::ShellEvent::kNone) {
            handleEvent(event);
            event = Platform::WaitShellEvent(0);
        }
        RunTasks();
        if (m_frameTimer && !m_quit.load() && m_pacer.due(Clock::now())) {
            renderFrame();
            m_pacer.frameRan(Clock::now());
        }
    }
    terminate();
    logEnded();
    if (m_endStepSkipped) {
        // A step still runs on a thread of its own and may use anything that returning would destroy: the
        // process ends here, the log written out first.
        AppLog::clearLoggers(AppLog::AllLoggers, "");
        _exit(m_exitStatus.load());
    }
    AppShellServices::install(nullptr);
    return m_exitStatus.load();
}
