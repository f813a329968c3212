// ViewerWidgets: the widgets a scene graph builds its viewer from: the application window node (with its
// surface and its client node), the scrolling form that becomes the window's client area, and the layout
// operations of screen components. The widget subsystem installs its implementation at start-up; until then
// the null implementation creates nothing, so a scene graph has no viewer.
#pragma once

class ICommandSGRoutedRequest;
class ISceneGNode;
class MGroup;

class ViewerWidgets {
public:
    virtual ~ViewerWidgets();

    // A new window node named `name` whose surface is made for the size; null when there are no widgets.
    virtual MGroup* CreateWindow(const char* name, float width, float height) = 0;
    // A new scrolling form named `name`; null when there are no widgets.
    virtual MGroup* CreateScrollingForm(const char* name) = 0;
    // Makes `form` the window's client node.
    virtual void ReplaceClientNode(MGroup* window, MGroup* form) = 0;
    // The window's client node, or null.
    virtual MGroup* GetClientNode(MGroup* window) = 0;

    // Scrolling-form settings.
    virtual void SetInitialScrollLocation(MGroup* form, int location) = 0;
    virtual void UseInertialScrolling(MGroup* form, bool on) = 0;
    virtual void SetAutoScrollToKeepContentInView(MGroup* form, bool on) = 0;
    virtual void SetKeepViewerWithinContent(MGroup* form, bool on) = 0;
    virtual void ScrollTo(MGroup* form, float x, float y) = 0;

    // The layering bits of a window: 1 keeps it at the bottom of the desktop, 2 on top; none without widgets.
    virtual int GetLayeringFlags(ISceneGNode* /*window*/) { return 0; }
    // Maximises a window (to the desktop) unless it already is maximised; nothing without widgets.
    virtual void MaximizeWindow(ISceneGNode* /*window*/) {}

    // Screen-component layout.
    virtual void SetSizeTo(ISceneGNode* component, int option) = 0;
    virtual void SetJointPivotXY(ISceneGNode* component, float x, float y) = 0;
    virtual void SetJointTranslation(ISceneGNode* component, float x, float y, float z) = 0;
    virtual void SetWorldRect(ISceneGNode* component, float left, float top, float right, float bottom,
                              bool flag) = 0;
    // Shows or hides a screen component (a node of type 12, UIScreenComponent::Show); nothing without
    // widgets.
    virtual void ShowScreenComponent(ISceneGNode* /*component*/, bool /*show*/) {}
    // The alpha transparency a screen component draws with (0 to 255); nothing without widgets.
    virtual void SetAlphaTrans(ISceneGNode* /*component*/, int /*alpha*/) {}
    // A screen component's own command handling; false (not consumed) without widgets.
    virtual bool ComponentOnCommand(ISceneGNode* /*component*/, ICommandSGRoutedRequest& /*request*/) {
        return false;
    }

    // The installed widgets (not owned), or the null ones; null puts the null ones back.
    static void install(ViewerWidgets* widgets);
    static ViewerWidgets& installed();
};
