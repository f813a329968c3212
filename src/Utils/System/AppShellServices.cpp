#include "Utils/System/AppShellServices.h"

#include <atomic>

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
