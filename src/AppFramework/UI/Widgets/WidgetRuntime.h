// WidgetRuntime: what the widgets ask of the runtime: pointer capture, the script's event handler, the
// notice that an actor was deactivated, full-screen windows and the window size, and for drag and drop the
// hit test under a point, the component being dragged, the pointer position and the keyboard focus. The
// installed one (by default the runtime's own, over `theRuntime`) may be replaced, as tests do with a fake.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/Dimensions.h"
#include "AppFramework/Utils/tPoint.h"

class IArtistCommune;
class ISceneGNode;
struct IEvent;

class WidgetRuntime {
public:
    virtual ~WidgetRuntime() = default;

    // Taking the capture succeeds only while nobody holds it, releasing it only for its holder; a null node
    // means the browsed component. True on success; otherwise nothing changes.
    virtual bool CaptureMouse(bool capture, ISceneGNode* node) = 0;
    // Offers an input event to the scene's script event handler; true when the script consumed it.
    virtual bool EventInterpreter(ISceneGNode& node, IEvent& event) = 0;
    // Drops mouse browsing, keyboard focus and the text cursor from a component being deactivated.
    virtual void OnActorDeactivated(ISceneGNode* component) = 0;
    // Shows a window full screen (the runtime decides whether it may).
    virtual void showFullscreen(ISceneGNode* window) = 0;
    // The application window's size in pixels.
    virtual Dimensions<int> GetWindowSize() = 0;
    // A drawing context (the caller owns it) with an off-screen canvas of w x h pixels with alpha; null when
    // the graphics system gives none.
    virtual IArtistCommune* CreateOffscreenCommune(int w, int h) = 0;
    // The visual and the component under a canvas point (the component being dragged is skipped); 1 when
    // something was hit.
    virtual int FindObjectUnderPt(const tPoint<int>& point, ISceneGNode** visual,
                                  ISceneGNode** component) = 0;
    virtual void SetActorBeingDragged(ISceneGNode* component) = 0;
    virtual ISceneGNode* GetActorBeingDragged() = 0;
    // The pointer's last canvas position.
    virtual tPoint<int> GetMousePosition() = 0;
    virtual ISceneGNode* GetActorWithKeyboardFocus() = 0;
    virtual void SetKeyboardFocus(ISceneGNode* component) = 0;
    // The component the pointer browses (hovers over), or null.
    virtual ISceneGNode* GetBrowseObject() { return nullptr; }

    // The installed services (not owned); null puts the runtime's own back.
    static void install(WidgetRuntime* runtime);
    static WidgetRuntime& installed();
};
