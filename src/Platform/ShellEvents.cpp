#include "Platform/ShellEvents.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/ClickCounter.h"
#include "Platform/DisplayGuard.h"
#include "Platform/ProgramEnd.h"

extern char** environ;

namespace Platform {

namespace {

std::atomic<Uint32> g_wakeEvent{0};

// Once the X connection is lost nothing here calls SDL's video any more (its calls on the dead connection
// fail, and its event wait would turn into a busy loop): the main thread's waits and wakes go through this
// condition instead.
struct ShellWithoutDisplay {
    std::mutex mutex;
    std::condition_variable condition;
    bool wake = false;
    bool quit = false;
};

ShellWithoutDisplay& shellWithoutDisplay() {
    static ShellWithoutDisplay* state = new ShellWithoutDisplay;
    return *state;
}

unsigned modifiersOf(Uint16 mod) {
    unsigned result = 0;
    if (mod & KMOD_SHIFT)
        result |= ShellEvent::kModShift;
    if (mod & KMOD_CTRL)
        result |= ShellEvent::kModCtrl;
    if (mod & KMOD_ALT)
        result |= ShellEvent::kModAlt;
    if (mod & KMOD_GUI)
        result |= ShellEvent::kModGui;
    if (mod & KMOD_CAPS)
        result |= ShellEvent::kModCaps;
    return result;
}

static_assert(ShellEvent::kScancodeF11 == SDL_SCANCODE_F11);

// Clicks are counted by the X server's time stamps (ClickCounter), with SDL's own limits: its double-click
// setting (SDL_MOUSE_DOUBLE_CLICK_TIME, 500 ms) and radius (SDL_MOUSE_DOUBLE_CLICK_RADIUS, 32 pixels). SDL
// hands each X event to the event filter as a window-system event just before the events it makes of it, so a
// press's stamp is known when its button event is queued. Only the thread that pumps the window system's
// events (the main thread) touches these.
struct PressStamp {
    bool valid = false;
    int button = 0;
    uint32_t time = 0;
    int x = 0, y = 0;
};
PressStamp g_pressStamp;
ClickCounter g_clickCounter(500, 32);

uint32_t hintNumber(const char* name, uint32_t fallback) {
    const char* text = SDL_GetHint(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    const long value = std::strtol(text, nullptr, 10);
    return value < 0 ? fallback : uint32_t(value);
}

// X's buttons 4 to 7 are the wheel's; 8 and 9 are SDL's X1 and X2.
int sdlButtonOf(unsigned xButton) {
    return xButton <= 3 ? int(xButton) : xButton >= 8 ? int(xButton) - 4 : 0;
}

int SDLCALL countClicks(void*, SDL_Event* event) {
    switch (event->type) {
    case SDL_SYSWMEVENT: {
        const SDL_SysWMmsg* message = event->syswm.msg;
        if (message != nullptr && message->subsystem == SDL_SYSWM_X11 &&
            message->msg.x11.event.type == ButtonPress) {
            const XButtonEvent& press = message->msg.x11.event.xbutton;
            g_pressStamp = {true, sdlButtonOf(press.button), uint32_t(press.time), press.x, press.y};
        }
        return 0; // read here only: the queue never holds them
    }
    case SDL_MOUSEBUTTONDOWN:
        if (g_pressStamp.valid && g_pressStamp.button == event->button.button &&
            event->button.which != SDL_TOUCH_MOUSEID) {
            g_clickCounter.setLimits(hintNumber(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, 500),
                                     int(hintNumber(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, 32)));
            const int clicks =
                g_clickCounter.press(g_pressStamp.button, g_pressStamp.time, g_pressStamp.x, g_pressStamp.y);
            if (clicks > 0)
                event->button.clicks = Uint8(clicks);
        }
        g_pressStamp.valid = false;
        return 1;
    case SDL_MOUSEBUTTONUP:
        if (event->button.which != SDL_TOUCH_MOUSEID) {
            const int clicks = g_clickCounter.clicks(event->button.button);
            if (clicks > 0)
                event->button.clicks = Uint8(clicks);
        }
        return 1;
    default:
        return 1;
    }
}

ShellEvent translate(const SDL_Event& event) {
    ShellEvent out;
    const Uint32 wake = g_wakeEvent.load();
    if (wake != 0 && event.type == wake) {
        out.kind = ShellEvent::kWake;
        return out;
    }
    switch (event.type) {
    case SDL_QUIT:
        out.kind = ShellEvent::kQuit;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.kind = event.type == SDL_KEYDOWN ? ShellEvent::kKeyDown : ShellEvent::kKeyUp;
        out.scancode = int(event.key.keysym.scancode);
        out.keysym = int(event.key.keysym.sym);
        out.modifiers = modifiersOf(event.key.keysym.mod);
        out.repeat = event.key.repeat != 0;
        break;
    case SDL_TEXTINPUT:
        out.kind = ShellEvent::kText;
        out.text = event.text.text;
        out.modifiers = modifiersOf(SDL_GetModState());
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out.kind = event.type == SDL_MOUSEBUTTONDOWN ? ShellEvent::kButtonDown : ShellEvent::kButtonUp;
        out.button = event.button.button;
        out.clicks = event.button.clicks;
        out.x = event.button.x;
        out.y = event.button.y;
        out.modifiers = modifiersOf(SDL_GetModState());
        break;
    case SDL_MOUSEMOTION:
        out.kind = ShellEvent::kMotion;
        out.x = event.motion.x;
        out.y = event.motion.y;
        out.modifiers = modifiersOf(SDL_GetModState());
        break;
    case SDL_MOUSEWHEEL:
        out.kind = ShellEvent::kWheel;
        out.wheelY = event.wheel.preciseY;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            out.wheelY = -out.wheelY;
        out.modifiers = modifiersOf(SDL_GetModState());
        break;
    case SDL_WINDOWEVENT:
        out.width = event.window.data1;
        out.height = event.window.data2;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
            out.kind = ShellEvent::kMinimized;
            break;
        case SDL_WINDOWEVENT_RESTORED:
            out.kind = ShellEvent::kRestored;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.kind = ShellEvent::kFocusGained;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.kind = ShellEvent::kFocusLost;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.kind = ShellEvent::kResized;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            out.kind = ShellEvent::kExposed;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            out.kind = ShellEvent::kHidden;
            break;
        case SDL_WINDOWEVENT_SHOWN:
            out.kind = ShellEvent::kShown;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            out.kind = ShellEvent::kCloseRequested;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return out;
}

// A connection to the X display for one caps-lock call (they are rare; a kept one would outlive its server).
struct XConnection {
    Display* display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    XConnection() = default;
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    ~XConnection() {
        if (display)
            XCloseDisplay(display);
    }
};

// The variable PrepareKeyboardTextLookup sets, and whether it set it (rather than found it set by the user).
constexpr const char* kKeyboardCharsetVariable = "_XKB_CHARSET";
std::atomic<bool> g_keyboardCharsetSet{false};

} // namespace

bool PrepareKeyboardTextLookup() {
    SDL_version linked;
    SDL_GetVersion(&linked);
    if (SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) >= SDL_VERSIONNUM(2, 28, 0))
        return false;
    if (std::getenv(kKeyboardCharsetVariable) != nullptr ||
        setenv(kKeyboardCharsetVariable, "ISO8859-1", 0) != 0)
        return false;
    g_keyboardCharsetSet.store(true);
    return true;
}

std::vector<char*> EnvironmentForChildren() {
    std::vector<char*> out;
    const bool ours = g_keyboardCharsetSet.load();
    const std::string_view name = kKeyboardCharsetVariable;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (ours && text.size() > name.size() && text.substr(0, name.size()) == name &&
            text[name.size()] == '=')
            continue;
        out.push_back(*entry);
    }
    out.push_back(nullptr);
    return out;
}

bool InitShellEvents(std::string& error) {
    // The ending signals are the program's own (Platform::WatchEndingSignals); SDL would turn SIGTERM and
    // SIGINT into a quit event that names no signal, and leave SIGHUP to end the process at once.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the window is a request the program answers (a scene may refuse it): SDL's own quit after the
    // last window's close would end the program whatever the answer.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = SDL_GetError();
        return false;
    }
    if (g_wakeEvent.load() == 0) {
        const Uint32 type = SDL_RegisterEvents(1);
        if (type == Uint32(-1)) {
            error = "no SDL user event left";
            return false;
        }
        g_wakeEvent.store(type);
    }
    g_pressStamp = PressStamp();
    g_clickCounter = ClickCounter(500, 32);
    SDL_SetEventFilter(countClicks, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

bool ShellHasDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

void QuitShellEvents() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool SetClipboardText(const std::string& text) {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_SetClipboardText(text.c_str()) == 0;
}

bool GetClipboardText(std::string& out) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_HasClipboardText() == SDL_FALSE)
        return false;
    char* text = SDL_GetClipboardText();
    if (text == nullptr)
        return false;
    out = text;
    SDL_free(text);
    return true;
}

ShellEvent WaitShellEvent(int timeoutMs) {
    if (DisplayConnectionLost()) {
        ShellWithoutDisplay& state = shellWithoutDisplay();
        std::unique_lock<std::mutex> hold(state.mutex);
        state.condition.wait_for(hold, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                 [&state] { return state.wake || state.quit; });
        ShellEvent event;
        if (std::exchange(state.quit, false))
            event.kind = ShellEvent::kQuit;
        else if (std::exchange(state.wake, false))
            event.kind = ShellEvent::kWake;
        return event;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeoutMs) == 0)
        return ShellEvent();
    return translate(event);
}

void WakeShell() {
    if (DisplayConnectionLost()) {
        ShellWithoutDisplay& state = shellWithoutDisplay();
        {
            std::lock_guard<std::mutex> hold(state.mutex);
            state.wake = true;
        }
        state.condition.notify_all();
        return;
    }
    const Uint32 type = g_wakeEvent.load();
    if (type == 0)
        return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

void PostShellQuit() {
    if (DisplayConnectionLost()) {
        ShellWithoutDisplay& state = shellWithoutDisplay();
        {
            std::lock_guard<std::mutex> hold(state.mutex);
            state.quit = true;
        }
        state.condition.notify_all();
        return;
    }
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

void InjectShellEvent(ShellEvent::Kind kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    switch (kind) {
    case ShellEvent::kMinimized:
        event.window.event = SDL_WINDOWEVENT_MINIMIZED;
        break;
    case ShellEvent::kRestored:
        event.window.event = SDL_WINDOWEVENT_RESTORED;
        break;
    case ShellEvent::kFocusGained:
        event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        break;
    case ShellEvent::kFocusLost:
        event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        break;
    case ShellEvent::kHidden:
        event.window.event = SDL_WINDOWEVENT_HIDDEN;
        break;
    case ShellEvent::kShown:
        event.window.event = SDL_WINDOWEVENT_SHOWN;
        break;
    default:
        return;
    }
    SDL_PushEvent(&event);
}

namespace {

// The first argument of the program started to show a box.
constexpr char kBoxHelperArgument[] = "--show-message-box";

} // namespace

int ShowMessageBox(const std::string& caption, const std::string& text,
                   const std::vector<std::string>& buttons, bool critical, std::string* why) {
    const auto fail = [why](const std::string& reason) {
        if (why != nullptr)
            *why = reason;
        return -1;
    };
    // Without the X server there is nowhere to show it.
    if (DisplayConnectionLost())
        return fail("the X connection is lost");
    // The helper's arguments: the marker, the process it dies with (0: none), the kind, caption, text and
    // buttons. Only a box started by the main thread dies with the program's process: the parent-death signal
    // follows the thread that started the child.
    const bool fromMain = pid_t(::syscall(SYS_gettid)) == ::getpid();
    std::vector<std::string> args{"orrindal",
                                  kBoxHelperArgument,
                                  std::to_string(fromMain ? ::getpid() : 0),
                                  critical ? "error" : "information",
                                  caption,
                                  text};
    args.insert(args.end(), buttons.begin(), buttons.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return fail(std::string("no pipe for the box's answer: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, answer[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // No blocked signals, and the ending signals and SIGPIPE at their defaults, whatever this process set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(answer[1]);
    if (spawned != 0) {
        ::close(answer[0]);
        return fail(std::string("the box's process cannot start: ") + std::strerror(spawned));
    }
    // The answer, then the end of the helper (and of SDL's child in it, which shares the pipe).
    std::string reply;
    char buffer[64];
    for (;;) {
        const ssize_t got = ::read(answer[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || reply.size() > 64)
            break;
        reply.append(buffer, size_t(got));
    }
    ::close(answer[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return fail(std::string("the box's process cannot be waited for: ") + std::strerror(errno));
    if (WIFSIGNALED(status))
        return fail("the box's process was ended (signal " + std::to_string(WTERMSIG(status)) + ")");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail("the box could not be shown (the reason is on standard error)");
    char* end = nullptr;
    const long pressed = std::strtol(reply.c_str(), &end, 10);
    if (end == reply.c_str() || *end != '\n' || pressed < -1 ||
        pressed >= long(std::max<size_t>(buttons.size(), 1)))
        return fail("the box's process gave no answer");
    return int(pressed);
}

bool IsMessageBoxHelper(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], kBoxHelperArgument) == 0;
}

int RunMessageBoxHelper(int argc, char** argv) {
    // Nothing of the program runs here: the process ends with _exit, without its atexit work (or the leak
    // check of a sanitizer build, which would take SDL's and Xlib's process-long allocations for leaks).
    if (argc < 6) {
        std::fputs("orrindal: a box needs its parent, kind, caption and text\n", stderr);
        std::fflush(stderr);
        ::_exit(2);
    }
    const long parent = std::strtol(argv[2], nullptr, 10);
    if (parent > 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != pid_t(parent))
            ::_exit(1); // the program ended before the line above took effect
    }
    // SDL shows the box from a child it forks: that child dies with this process.
    PrepareForkedChildren();
    std::vector<SDL_MessageBoxButtonData> data;
    for (int i = 6; i < argc; ++i) {
        SDL_MessageBoxButtonData button{};
        button.buttonid = i - 6;
        button.text = argv[i];
        if (i == 6)
            button.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        data.push_back(button);
    }
    SDL_MessageBoxButtonData fallback{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "OK"};
    SDL_MessageBoxData box{};
    box.flags = std::strcmp(argv[3], "error") == 0 ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    box.title = argv[4];
    box.message = argv[5];
    box.numbuttons = data.empty() ? 1 : int(data.size());
    box.buttons = data.empty() ? &fallback : data.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        std::fprintf(stderr, "orrindal: the box \"%s\" cannot be shown: %s\n", argv[4], SDL_GetError());
        std::fflush(stderr);
        ::_exit(1);
    }
    std::printf("%d\n", pressed);
    std::fflush(stdout);
    ::_exit(0);
}

bool GetCapsLock() {
    XConnection connection;
    Display* display = connection.display;
    if (!display)
        return false;
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    return (state.locked_mods & LockMask) != 0;
}

bool SetCapsLock(bool on) {
    XConnection connection;
    Display* display = connection.display;
    if (!display)
        return false;
    const bool done = XkbLockModifiers(display, XkbUseCoreKbd, LockMask, on ? LockMask : 0) != 0;
    XSync(display, False);
    return done;
}

} // namespace Platform
