#include "Platform/DisplayGuard.h"

#include <dlfcn.h>

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace Platform {

namespace {

std::atomic<bool> g_displayGuarding{false};
std::atomic<bool> g_displayLost{false};
std::mutex g_displayLostMutex;
std::function<void()> g_onDisplayLost;

void reportDisplayLost() {
    if (g_displayLost.exchange(true))
        return;
    std::function<void()> onLost;
    {
        std::lock_guard<std::mutex> hold(g_displayLostMutex);
        onLost = g_onDisplayLost;
    }
    if (onLost)
        onLost();
}

// The process-wide I/O error handler: Xlib calls it first, then the display's exit handler. Its result is
// not used.
int onDisplayIOError(Display*) {
    reportDisplayLost();
    return 0;
}

// The display's exit handler: returning leaves the connection marked dead instead of ending the process.
void onDisplayExit(Display*, void*) {
    reportDisplayLost();
}

using OpenDisplay = Display* (*)(const char*);

OpenDisplay realOpenDisplay() {
    static const OpenDisplay real = reinterpret_cast<OpenDisplay>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    return real;
}

} // namespace

void GuardDisplayConnections(std::function<void()> lost) {
    {
        std::lock_guard<std::mutex> hold(g_displayLostMutex);
        g_onDisplayLost = std::move(lost);
    }
    realOpenDisplay();
    XSetIOErrorHandler(&onDisplayIOError);
    g_displayGuarding.store(true);
}

bool DisplayConnectionLost() {
    return g_displayLost.load();
}

} // namespace Platform

// Every display of the process is opened here, SDL's among them: the guard is put on it as it opens.
extern "C" Display* XOpenDisplay(_Xconst char* name) {
    const Platform::OpenDisplay real = Platform::realOpenDisplay();
    Display* display = real != nullptr ? real(name) : nullptr;
    if (display != nullptr && Platform::g_displayGuarding.load())
        XSetIOErrorExitHandler(display, &Platform::onDisplayExit, nullptr);
    return display;
}
