// Platform::ShellEvents: the desktop shell's event source over SDL2. The main thread waits for the next
// window, input or wake-up event as a plain ShellEvent record (nothing above this folder sees SDL); any
// thread may wake it (WakeShell) so that it runs its task queue, or ask it to quit. Also the modal message
// box (SDL's), and the keyboard's caps-lock state, read and set through the X server's keyboard extension.
#pragma once

#include <string>
#include <vector>

namespace Platform {

struct ShellEvent {
    enum Kind {
        kNone,
        kWake,
        kQuit,
        kKeyDown,
        kKeyUp,
        kButtonDown,
        kButtonUp,
        kMotion,
        kWheel,
        kMinimized,
        kRestored,
        kFocusGained,
        kFocusLost,
        kResized,
        kExposed,
        kHidden,
        kShown,
        kCloseRequested,
        // Text typed through the keyboard layout or an input method (`text`, UTF-8).
        kText,
    };
    enum : unsigned { kModShift = 1, kModCtrl = 2, kModAlt = 4, kModGui = 8, kModCaps = 16 };
    // The scancode of F11, the desktop's full-screen key.
    static constexpr int kScancodeF11 = 68;

    Kind kind = kNone;
    int scancode = 0; // SDL_Scancode (USB usage) of a key
    int keysym = 0;   // the layout's key symbol of a key
    unsigned modifiers = 0;
    bool repeat = false;
    int x = 0, y = 0; // pointer position in window pixels, y down
    int button = 0;   // 1 left, 2 middle, 3 right
    int clicks = 0;   // 1 a single click, 2 a double click, ...: counted by the window system's time stamps
    float wheelY = 0; // precise vertical scroll amount
    int width = 0, height = 0;
    std::string text; // kText: the typed characters, UTF-8
};

// Works around SDL before 2.28 on X11, whose key-release path converts XLookupString's text from Latin-1 to
// UTF-8 even when the locale (C.UTF-8 here) already made it UTF-8, garbling it and reading past the buffer
// it made (the release of a dead key or of any key beyond ASCII): Xlib is told to give XLookupString's text
// in Latin-1 (_XKB_CHARSET), which that path expects. Typed text comes from the input method
// (Xutf8LookupString, UTF-8 whatever the setting). Called once at the process's start, before any thread
// starts and before SDL opens the display; a value the user set is kept. True when it set the variable.
bool PrepareKeyboardTextLookup();
// The environment for programs this process starts: its own, without the variable PrepareKeyboardTextLookup
// set for this process's SDL alone (another program's Xlib would give it Latin-1 text). Null-terminated; the
// strings are the process's own and stay valid while the environment is not changed.
std::vector<char*> EnvironmentForChildren();
// Starts SDL's video and events; false with SDL's text in `error`. SDL handles no signal: the ending signals
// are the program's (Platform::WatchEndingSignals). Once the X connection is lost (Platform::DisplayGuard)
// the waits and wakes below no longer go through SDL: WaitShellEvent gives only kWake and kQuit.
bool InitShellEvents(std::string& error);
// The next event, waiting at most `timeoutMs` (kNone when none came).
ShellEvent WaitShellEvent(int timeoutMs);
// Any thread: wakes the waiting main thread with a kWake event.
void WakeShell();
// Any thread: makes the main thread see kQuit.
void PostShellQuit();
// Test hook: queue a window event of that kind as if the window system had sent it.
void InjectShellEvent(ShellEvent::Kind kind);

// The clipboard's text (UTF-8), through the video started by InitShellEvents; false without a clipboard or
// text. The text stays offered to other programs while events are being waited for.
bool SetClipboardText(const std::string& text);
bool GetClipboardText(std::string& out);
// Whether InitShellEvents reached a window system (X11 or Wayland), rather than SDL's drawing to nowhere.
bool ShellHasDisplay();
// Stops what InitShellEvents started.
void QuitShellEvents();

// A modal box with the buttons (left to right); the index of the button pressed, -1 when none was (or when
// the box's process was ended, or could not show it: `why`, when given, then says why).
//
// The box is shown by a process of its own: this program started anew (posix_spawn of /proc/self/exe with
// the box's arguments), which RunMessageBoxHelper serves. SDL shows an X11 box from a child it forks without
// exec; forked from this process, with its many threads, the child could wait for ever on a lock another
// thread held at the fork (the allocator's, Xlib's), the box never showing and the program waiting for its
// answer. The helper is single-threaded, so SDL's fork there is safe. The helper ends with the program: it is
// the program's child (ended by EndChildProcesses), and dies with the thread that started it when that was
// the main thread; SDL's own child in it dies with the helper (PrepareForkedChildren).
int ShowMessageBox(const std::string& caption, const std::string& text,
                   const std::vector<std::string>& buttons, bool critical, std::string* why = nullptr);

// Whether the process was started by ShowMessageBox to show a box (its first argument says so); then main
// returns RunMessageBoxHelper at once, before anything else starts.
bool IsMessageBoxHelper(int argc, char** argv);
// Shows the box its arguments describe and writes the index of the button pressed to standard output; status
// 0 when the box was shown, 1 (SDL's reason on standard error) when not.
int RunMessageBoxHelper(int argc, char** argv);

// The desktop clipboard's text (UTF-8; the X11 CLIPBOARD selection), through SDL: false before the shell's
// events are started or when the clipboard holds no text.
bool SetClipboardText(const std::string& utf8);
bool GetClipboardText(std::string& utf8);

// The caps-lock state of the X server's core keyboard (false without an X display).
bool GetCapsLock();
// Locks or unlocks caps lock to exactly `on`; false without an X display.
bool SetCapsLock(bool on);

} // namespace Platform
