/*
 * Passes the input dispatch's requests on to the runtime, its overlay scene and the login, and
 * keeps the instance that answers them. The cursor methods look the overlay up on each call and do
 * nothing while there is none, so callers need not ask HasOverlay first. With nothing installed, a
 * static default instance answers.
 */
#include "AppFramework/Framework/Runtime/RuntimeInputServices.h"

#include <atomic>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/SystemOverlayScene.h"
#include "NetClient/IAdmin.h"

void RuntimeInputServices::OnPauseKey(IRuntime& runtime) {
    if (runtime.IsPaused())
        runtime.Resume();
    else
        runtime.Pause(true);
}

void RuntimeInputServices::CopyRoutingPathToClipboard(IRuntime& runtime) {
    runtime.CopyRoutingPathToClipboard();
}

bool RuntimeInputServices::ifToolCommandThenRun(IRuntime& runtime, ICommandSGRoutedRequest& request) {
    return runtime.ifToolCommandThenRun(request);
}

void RuntimeInputServices::ToggleMacroRecording(IRuntime& runtime) {
    runtime.ToggleRecord();
}

bool RuntimeInputServices::HasOverlay(IRuntime& runtime) {
    return runtime.GetSystemOverlay() != nullptr;
}

void RuntimeInputServices::ShowCustomMouse(IRuntime& runtime, bool show) {
    if (SystemOverlayScene* overlay = runtime.GetSystemOverlay())
        overlay->ShowCustomMouse(show);
}

void RuntimeInputServices::InstallCursor(IRuntime& runtime, ISceneGNode* cursor, int32_t type,
                                         const tPoint<float>* position) {
    if (SystemOverlayScene* overlay = runtime.GetSystemOverlay())
        overlay->InstallCursor(cursor, type, position);
}

void RuntimeInputServices::SetMouseCursor(IRuntime& runtime, int32_t type) {
    if (SystemOverlayScene* overlay = runtime.GetSystemOverlay())
        overlay->SetMouseCursor(type);
}

void RuntimeInputServices::SetMouseLocation(IRuntime& runtime, int x, int y) {
    if (SystemOverlayScene* overlay = runtime.GetSystemOverlay())
        overlay->SetMouseLocation(tPoint<float>(float(x), float(y)));
}

bool RuntimeInputServices::HasRight(const QXString<char>& right) {
    IAdmin* admin = IAdmin::instance();
    // Without a login object the right is refused, so callers need no test of their own for that
    // case.
    return admin != nullptr && admin->checkAuth(right, true);
}

namespace {

RuntimeInputServices g_defaultInputServices;
// Atomic, so a thread calling installed() sees either the old or the new pointer whole; the object
// behind it gets no protection from this.
std::atomic<RuntimeInputServices*> g_installedInputServices{nullptr};

} // namespace

void RuntimeInputServices::install(RuntimeInputServices* services) {
    g_installedInputServices.store(services);
}

// The reference is that of the moment: one kept across a later install still names the earlier
// services, which their owner may have destroyed.
RuntimeInputServices& RuntimeInputServices::installed() {
    RuntimeInputServices* services = g_installedInputServices.load();
    return services != nullptr ? *services : g_defaultInputServices;
}
