/*
 * Gives widgets a single way to reach pointer capture, focus, hit tests, dragging and the screen
 * size. The installed() call returns the object set by install(), or a built-in one when none is
 * set. The built-in one looks up the global runtime afresh on every call that needs it, so it can
 * be used before a runtime exists and picks one up later. Until then its actions do nothing and
 * its queries give empty answers.
 */
#include "AppFramework/UI/Widgets/WidgetRuntime.h"

#include <atomic>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"

namespace {

// The runtime's own services: pointer capture, the scene script's event handler and the clean-up of a
// deactivated component go to the runtime's input dispatch.
class RuntimeWidgetServices : public WidgetRuntime {
public:
    bool CaptureMouse(bool capture, ISceneGNode* node) override {
        IRuntime* runtime = theRuntime;
        // False reports that nothing was captured, as there is no runtime to do it.
        if (runtime == nullptr)
            return false;
        return runtime->CaptureMouse(capture, node);
    }
    bool EventInterpreter(ISceneGNode& node, IEvent& event) override {
        IRuntime* runtime = theRuntime;
        // Without a runtime no script can take the event, so the answer is false.
        return runtime != nullptr && runtime->EventInterpreter(node, event);
    }
    void OnActorDeactivated(ISceneGNode* component) override {
        if (IRuntime* runtime = theRuntime)
            runtime->OnActorDeactivated(component);
    }
    void showFullscreen(ISceneGNode* window) override {
        if (IRuntime* runtime = theRuntime)
            runtime->showFullscreen(window);
    }
    Dimensions<int> GetWindowSize() override {
        if (IRuntime* runtime = theRuntime)
            return runtime->GetDesktopSize();
        // Callers that fit something to the screen must expect a size of 0 by 0 here.
        return Dimensions<int>{0, 0};
    }
    IArtistCommune* CreateOffscreenCommune(int w, int h) override {
        // Goes to the graphics system and not to the runtime, so that system must exist before the
        // call, whether or not there is a runtime.
        return IGraphicsSystem::Instance()->CreateCommune(w, h, kPix32Alpha, 7, SurfaceType_t(1),
                                                          VideoMemoryLocation_t(2));
    }
    int FindObjectUnderPt(const tPoint<int>& point, ISceneGNode** visual, ISceneGNode** component) override {
        if (IRuntime* runtime = theRuntime)
            return runtime->FindObjectUnderPt(point, visual, component);
        // Both results are optional. Those asked for are set to null, so the caller does not go on
        // with an old pointer.
        if (visual != nullptr)
            *visual = nullptr;
        if (component != nullptr)
            *component = nullptr;
        return 0;
    }
    void SetActorBeingDragged(ISceneGNode* component) override {
        if (IRuntime* runtime = theRuntime)
            runtime->SetActorBeingDragged(component);
    }
    ISceneGNode* GetActorBeingDragged() override {
        IRuntime* runtime = theRuntime;
        return runtime != nullptr ? runtime->GetActorBeingDragged() : nullptr;
    }
    tPoint<int> GetMousePosition() override {
        IRuntime* runtime = theRuntime;
        return runtime != nullptr ? runtime->GetMousePosition() : tPoint<int>();
    }
    ISceneGNode* GetActorWithKeyboardFocus() override {
        IRuntime* runtime = theRuntime;
        return runtime != nullptr ? runtime->GetActorWithKeyboardFocus() : nullptr;
    }
    void SetKeyboardFocus(ISceneGNode* component) override {
        if (IRuntime* runtime = theRuntime)
            runtime->SetKeyboardFocus(component);
    }
    ISceneGNode* GetBrowseObject() override {
        IRuntime* runtime = theRuntime;
        return runtime != nullptr ? runtime->GetBrowseObject() : nullptr;
    }
};

RuntimeWidgetServices g_runtimeWidgetServices;
// Initialised as a constant, before constructors of static objects run, so it can already be read
// or set at that stage.
std::atomic<WidgetRuntime*> g_installedWidgetRuntime{nullptr};

} // namespace

// Takes no ownership: the object must live for as long as it is installed. Passing null brings
// back the built-in services.
void WidgetRuntime::install(WidgetRuntime* runtime) {
    g_installedWidgetRuntime.store(runtime);
}

WidgetRuntime& WidgetRuntime::installed() {
    // Loaded once into a local, so the test and the use below see the same pointer even if another
    // thread installs a different one in between.
    WidgetRuntime* runtime = g_installedWidgetRuntime.load();
    return runtime != nullptr ? *runtime : g_runtimeWidgetServices;
}
