/*
 * Keeps one program-wide pointer to the installed widgets and falls back to a static do-nothing
 * object while that pointer is null.
 */
#include "AppFramework/UI/Api/ViewerWidgets.h"

#include <atomic>

ViewerWidgets::~ViewerWidgets() = default;

namespace {

// Overrides just the pure virtual calls; the rest already have do-nothing defaults in the base
// class.
class NullViewerWidgets : public ViewerWidgets {
public:
    MGroup* CreateWindow(const char*, float, float) override { return nullptr; }
    MGroup* CreateScrollingForm(const char*) override { return nullptr; }
    void ReplaceClientNode(MGroup*, MGroup*) override {}
    MGroup* GetClientNode(MGroup*) override { return nullptr; }
    void SetInitialScrollLocation(MGroup*, int) override {}
    void UseInertialScrolling(MGroup*, bool) override {}
    void SetAutoScrollToKeepContentInView(MGroup*, bool) override {}
    void SetKeepViewerWithinContent(MGroup*, bool) override {}
    void ScrollTo(MGroup*, float, float) override {}
    void SetSizeTo(ISceneGNode*, int) override {}
    void SetJointPivotXY(ISceneGNode*, float, float) override {}
    void SetJointTranslation(ISceneGNode*, float, float, float) override {}
    void SetWorldRect(ISceneGNode*, float, float, float, float, bool) override {}
};

NullViewerWidgets g_nullViewerWidgets;
std::atomic<ViewerWidgets*> g_installedViewerWidgets{nullptr};

} // namespace

void ViewerWidgets::install(ViewerWidgets* widgets) {
    // The previous object is not deleted; its owner must keep it alive while references from
    // installed() are in use.
    g_installedViewerWidgets.store(widgets);
}

ViewerWidgets& ViewerWidgets::installed() {
    ViewerWidgets* widgets = g_installedViewerWidgets.load();
    // Testing the loaded copy means a concurrent install cannot make it null between test and use.
    return widgets != nullptr ? *widgets : g_nullViewerWidgets;
}
