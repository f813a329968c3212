#include "AppFramework/UI/Widgets/WidgetRuntime.h"

#include <atomic>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"

namespace {

// The runtime's own services. Input dispatch keeps the capture holder; the script event handler is not wired
// to scenes yet, so no event is consumed there.
class RuntimeWidgetServices : public WidgetRuntime {
public:
    bool CaptureMouse(bool capture, ISceneGNode* node) override {
        IRuntime* runtime = theRuntime;
        if (runtime == nullptr)
            return false;
        if (node == nullptr)
            node = runtime->GetBrowseObject();
        return runtime->CaptureMouse(capture, node);
    }
    bool EventInterpreter(ISceneGNode&, IEvent&) override { return false; }
    void OnActorDeactivated(ISceneGNode* component) override {
        if (IRuntime* runtime = theRuntime)
            runtime->NodeInputDisabled(component);
    }
    void showFullscreen(ISceneGNode* window) override {
        if (IRuntime* runtime = theRuntime)
            runtime->showFullscreen(window);
    }
    Dimensions<int> GetWindowSize() override {
        if (IRuntime* runtime = theRuntime)
            return runtime->GetDesktopSize();
        return Dimensions<int>{0, 0};
    }
    IArtistCommune* CreateOffscreenCommune(int w, int h) override {
        return IGraphicsSystem::Instance()->CreateCommune(w, h, kPix32Alpha, 7, SurfaceType_t(1),
                                                          VideoMemoryLocation_t(2));
    }
};

RuntimeWidgetServices g_runtimeWidgetServices;
std::atomic<WidgetRuntime*> g_installedWidgetRuntime{nullptr};

} // namespace

void WidgetRuntime::install(WidgetRuntime* runtime) {
    g_installedWidgetRuntime.store(runtime);
}

WidgetRuntime& WidgetRuntime::installed() {
    WidgetRuntime* runtime = g_installedWidgetRuntime.load();
    return runtime != nullptr ? *runtime : g_runtimeWidgetServices;
}
