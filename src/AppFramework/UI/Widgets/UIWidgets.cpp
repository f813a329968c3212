/*
 * Lets callers that hold only plain scene nodes and groups work on the real windows, scrolling
 * forms and screen components. Install gives the node classes their create functions and registers
 * one shared adapter, which has no fields of its own, as the viewer operations. The adapter's
 * setters and queries find the concrete type of the node by a dynamic cast and forward the call. A
 * null node, or one of another type, makes the call do nothing or answer null, zero or false.
 */
#include "AppFramework/UI/Widgets/UIWidgets.h"

#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/Buttons/UIDialogBehavior.h"
#include "AppFramework/UI/Buttons/UIRadioButtonBehavior.h"
#include "AppFramework/UI/Layouts/UILayout.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/UI/Scrolling/UIScrollingForm.h"
#include "AppFramework/UI/Widgets/UIWindow.h"

namespace {

// The cast gives null both for a null node and for a node of another type, so one test in the
// caller covers both.
UIScreenComponent* asComponent(ISceneGNode* node) {
    return dynamic_cast<UIScreenComponent*>(node);
}

// Goes up to the common node base first and then down by run-time type, so a group that is not a
// scrolling form gives null.
UIScrollingForm* asForm(MGroup* group) {
    return dynamic_cast<UIScrollingForm*>(static_cast<ISceneGNode*>(group));
}

// The viewer operations over the real widgets.
class WidgetViewer : public ViewerWidgets {
public:
    MGroup* CreateWindow(const char* name, float width, float height) override {
        // The adapter keeps no pointer to the new window: the caller receives it raw and must give
        // it an owner.
        auto* window = new QX::UIWindow(name);
        window->Create(width, height);
        return window;
    }
    MGroup* CreateScrollingForm(const char* name) override { return new UIScrollingForm(name); }
    void ReplaceClientNode(MGroup* window, MGroup* form) override {
        if (auto* w = dynamic_cast<QX::UIWindow*>(static_cast<ISceneGNode*>(window)))
            w->ReplaceClientNode(form);
    }
    MGroup* GetClientNode(MGroup* window) override {
        // A window without a client area answers with itself, so null here means that the group
        // passed in was not a window.
        auto* w = dynamic_cast<QX::UIWindow*>(static_cast<ISceneGNode*>(window));
        return w != nullptr ? w->GetClientNode() : nullptr;
    }
    void SetInitialScrollLocation(MGroup* form, int location) override {
        // The number is cast to the enum with no range check, so the caller must pass a ScrollTo_t
        // value.
        if (UIScrollingForm* f = asForm(form))
            f->SetInitialScrollLocation(UIScrollingForm::ScrollTo_t(location));
    }
    void UseInertialScrolling(MGroup* form, bool on) override {
        if (UIScrollingForm* f = asForm(form))
            f->UseInertialScrolling(on);
    }
    void SetAutoScrollToKeepContentInView(MGroup* form, bool on) override {
        if (UIScrollingForm* f = asForm(form))
            f->SetAutoScrollToKeepContentInView(on);
    }
    void SetKeepViewerWithinContent(MGroup* form, bool on) override {
        if (UIScrollingForm* f = asForm(form))
            f->SetKeepViewerWithinContent(on);
    }
    void ScrollTo(MGroup* form, float x, float y) override {
        if (UIScrollingForm* f = asForm(form))
            f->ScrollTo(tPoint<float>(x, y));
    }
    int GetLayeringFlags(ISceneGNode* window) override {
        // Zero stands for two cases: a window with neither layering bit set, and a node that is
        // not a window.
        auto* w = dynamic_cast<QX::UIWindow*>(window);
        return w != nullptr ? w->GetLayeringFlags() : 0;
    }
    void MaximizeWindow(ISceneGNode* window) override {
        auto* w = dynamic_cast<QX::UIWindow*>(window);
        // A new window already starts as kMaximized, so this call leaves its rect alone. Such a
        // window gets the screen's size when it is activated under the "ViewGroup" parent.
        if (w != nullptr && w->GetSizeState() != QX::UIWindow::kMaximized)
            w->Maximize();
    }
    void SetSizeTo(ISceneGNode* component, int option) override {
        if (UIScreenComponent* c = asComponent(component))
            c->SetSizeTo(MSizeMove::SizingOption(option));
    }
    void SetJointPivotXY(ISceneGNode* component, float x, float y) override {
        if (UIScreenComponent* c = asComponent(component))
            c->SetJointPivotXY(x, y);
    }
    void SetJointTranslation(ISceneGNode* component, float x, float y, float z) override {
        if (UIScreenComponent* c = asComponent(component))
            c->SetJointTranslation(x, y, z);
    }
    void SetWorldRect(ISceneGNode* component, float left, float top, float right, float bottom,
                      bool flag) override {
        if (UIScreenComponent* c = asComponent(component))
            c->SetWorldRect(tRect<float>(left, top, right, bottom), flag);
    }
    void ShowScreenComponent(ISceneGNode* component, bool show) override {
        if (UIScreenComponent* c = asComponent(component))
            c->Show(show);
    }
    void SetAlphaTrans(ISceneGNode* component, int alpha) override {
        if (UIScreenComponent* c = asComponent(component))
            c->SetAlphaTrans(alpha);
    }
    bool ComponentOnCommand(ISceneGNode* component, ICommandSGRoutedRequest& request) override {
        // False covers both a node that is no component and a component that did not handle the
        // command.
        UIScreenComponent* c = asComponent(component);
        return c != nullptr && c->OnCommand(request);
    }
};

// Static, so the address handed over in Install stays valid while the program runs and nothing has
// to delete it.
WidgetViewer g_widgetViewer;

} // namespace

namespace UIWidgets {

void Install() {
    NodeClasses::UIScreenComponent.SetCreateFunction(&UIScreenComponent::CreateObject);
    // UIWindow's create function returns a void pointer made from an ISceneGNode pointer, so
    // whoever reads it back must take it as ISceneGNode and not as UIWindow.
    NodeClasses::UIWindow.SetCreateFunction(&QX::UIWindow::CreateObject);
    NodeClasses::IBehaviorDrag.SetCreateFunction(&IBehaviorDrag::CreateObject);
    NodeClasses::IBehaviorDrop.SetCreateFunction(&IBehaviorDrop::CreateObject);
    NodeClasses::UIButtonBehavior.SetCreateFunction(&UIButtonBehavior::CreateObject);
    NodeClasses::UIRadioButtonBehavior.SetCreateFunction(&UIRadioButtonBehavior::CreateObject);
    NodeClasses::UIDialogBehavior.SetCreateFunction(&UIDialogBehavior::CreateObject);
    NodeClasses::UIScrollbar.SetCreateFunction(&UIScrollbar::CreateObject);
    NodeClasses::UIScrollingForm.SetCreateFunction(&UIScrollingForm::CreateObject);
    ViewerWidgets::install(&g_widgetViewer);
    ALayout::RegisterMaker(&UILayout::Make);
}

void Uninstall() {
    // Only the registration is cleared; the adapter object itself stays and can be registered
    // again by Install.
    ViewerWidgets::install(nullptr);
}

} // namespace UIWidgets
