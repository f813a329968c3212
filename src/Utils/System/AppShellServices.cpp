/*
 * Holds the one installed shell pointer and turns missing answers into values that callers can use
 * without a null check. The pointer is stored with release order and loaded with acquire order, so
 * a thread that sees it also sees the finished object behind it. The base class versions log a box
 * or sleep.
 */
#include "Utils/System/AppShellServices.h"

#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<AppShellServices*> g_shell{nullptr};
} // namespace

void AppShellServices::install(AppShellServices* services) {
    g_shell.store(services, std::memory_order_release);
}

AppShellServices* AppShellServices::installed() {
    return g_shell.load(std::memory_order_acquire);
}

const char* GetLaunchedDir() {
    AppShellServices* shell = AppShellServices::installed();
    const char* dir = shell != nullptr ? shell->launchedDir() : nullptr;
    return dir != nullptr ? dir : "";
}

const char* GetExeName() {
    AppShellServices* shell = AppShellServices::installed();
    const char* name = shell != nullptr ? shell->exeName() : nullptr;
    return name != nullptr ? name : "";
}

int AppShellServices::messageBox(const QXString<char>& caption, const QXString<char>& text, int type,
                                 bool /*flag*/) {
    QX_LOG(type == 1 ? AppLog::kError : AppLog::kWarning, "", "OS", "OS_MessageBox",
           "Message box '" << caption << "': " << text);
    return OS_MessageBoxFirstButton(type);
}

bool AppShellServices::serveWindow(int milliseconds) {
    // Zero or a negative wait skips the sleep and only asks whether termination was requested.
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return !exiting();
}
