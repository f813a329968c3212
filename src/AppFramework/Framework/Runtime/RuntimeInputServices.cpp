#include "AppFramework/Framework/Runtime/RuntimeInputServices.h"

#include <atomic>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "NetClient/IAdmin.h"

void RuntimeInputServices::OnPauseKey(IRuntime& runtime) {
    if (runtime.IsPaused())
        runtime.Resume();
    else
        runtime.Pause(true);
}

bool RuntimeInputServices::HasRight(const QXString<char>& right) {
    IAdmin* admin = IAdmin::instance();
    return admin != nullptr && admin->checkAuth(right, true);
}

namespace {

RuntimeInputServices g_defaultInputServices;
std::atomic<RuntimeInputServices*> g_installedInputServices{nullptr};

} // namespace

void RuntimeInputServices::install(RuntimeInputServices* services) {
    g_installedInputServices.store(services);
}

RuntimeInputServices& RuntimeInputServices::installed() {
    RuntimeInputServices* services = g_installedInputServices.load();
    return services != nullptr ? *services : g_defaultInputServices;
}
