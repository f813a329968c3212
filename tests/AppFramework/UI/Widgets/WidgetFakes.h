// Fakes for the widget tests: runtime services that keep the capture rule, hit-test a root component
// (skipping the component being dragged) and record what widgets ask, a behaviour node that records events
// and commands, a box visual that fills its canvas rect, a Cairo image commune, and a scene that records
// routed commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/ReportingGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"

namespace widgetfakes {

// A drawing context over a new Cairo ARGB32 canvas with the 32-bit blitter and the 2-D drawer.
inline IArtistCommune* makeCairoCommune(int w, int h) {
    // The canvas is reference counted, so the failure path gives it back through
    // SmartBody::release instead of delete. A caller gets nullptr when the canvas cannot be
    // created and has to check for that before drawing.
    auto* canvas = new qxSkiaCanvas(nullptr);
    if (!canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), w, h, kPix32Alpha)) {
        SmartBody::release(canvas);
        return nullptr;
    }
    auto* commune = new IArtistCommune(kPix32Alpha, nullptr);
    commune->adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRendererBlitter32(nullptr)),
                             CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
    // The canvas goes in once the renderers are in place. From here the two objects travel as a
    // pair, and destroyCommune is the counterpart that takes them apart again.
    commune->AttachCanvas(canvas);
    return commune;
}

// Detaches and releases the canvas, then deletes the commune.
inline void destroyCommune(IArtistCommune* commune) {
    if (commune == nullptr)
        return;
    // The pointer is fetched before detaching, because after AttachCanvas(nullptr) the commune no
    // longer hands it out and the canvas could not be released.
    ACanvas* canvas = commune->GetCanvas();
    // Detaching comes before the release so that the commune does not still refer to a released
    // canvas while it is being deleted.
    commune->AttachCanvas(nullptr);
    if (canvas != nullptr)
        SmartBody::release(canvas);
    delete commune;
}

// Tests steer this runtime by setting its public fields and then read the recorded vectors and
// counters. The node pointers in it are only borrowed: nothing here deletes a node, so a test must
// keep the nodes alive as long as it uses them through the runtime.
class FakeWidgetRuntime : public WidgetRuntime {
public:
    // Construction makes this object the installed runtime, and destruction installs nullptr
    // instead of restoring an earlier one. Keep one instance alive at a time, and let it outlive
    // the widgets that call it.
    FakeWidgetRuntime() { install(this); }
    ~FakeWidgetRuntime() override { install(nullptr); }

    bool CaptureMouse(bool capture, ISceneGNode* node) override {
        // Logged before the checks, so refused captures and releases appear in the journal as well
        // as successful ones.
        m_calls.push_back(capture ? "capture" : "release");
        if (node == nullptr)
            return false;
        // Capture succeeds only while nobody holds the mouse, and release only for the holder. If
        // A captures, a capture by B fails, and so does a second one by A; a release by B fails
        // too, and A's own release then frees the mouse.
        if (capture) {
            if (m_holder != nullptr)
                return false;
            m_holder = node;
            return true;
        }
        if (m_holder != node)
            return false;
        m_holder = nullptr;
        return true;
    }
    bool EventInterpreter(ISceneGNode& node, IEvent&) override {
        m_scriptSaw.push_back(&node);
        return m_scriptConsumes;
    }
    void OnActorDeactivated(ISceneGNode* component) override { m_deactivated.push_back(component); }
    void showFullscreen(ISceneGNode* window) override { m_fullscreen.push_back(window); }
    Dimensions<int> GetWindowSize() override { return m_windowSize; }
    IArtistCommune* CreateOffscreenCommune(int w, int h) override {
        // Counted before the refusal is decided, so a test can see that a widget asked even when
        // m_refuseCommunes makes it get nullptr.
        ++m_communesMade;
        return m_refuseCommunes ? nullptr : makeCairoCommune(w, h);
    }
    int FindObjectUnderPt(const tPoint<int>& point, ISceneGNode** visual, ISceneGNode** component) override {
        IHitDetectReturnData found;
        bool hit = false;
        // Without a root there is nothing to search, so the result is 0. Set m_hitRoot before
        // testing anything that looks under the mouse.
        if (m_hitRoot != nullptr) {
            IHitDetectContext ctx;
            ctx.m_x = point.x;
            ctx.m_y = point.y;
            // The dragged component is excluded so that the search finds what lies beneath it,
            // which a drop needs; otherwise the component under the pointer would hide its own
            // target.
            ctx.m_excluded = m_dragged;
            hit = m_hitRoot->HitDetectTraversal(ctx, found);
        }
        if (component != nullptr)
            *component = found.m_actor;
        // A visual is reported only when it differs from the component. A hit on a box inside
        // component C gives the box and C; a hit on C itself gives nullptr and C.
        if (visual != nullptr)
            *visual = found.m_hit != found.m_actor ? found.m_hit : nullptr;
        return hit ? 1 : 0;
    }
    void SetActorBeingDragged(ISceneGNode* component) override { m_dragged = component; }
    ISceneGNode* GetActorBeingDragged() override { return m_dragged; }
    tPoint<int> GetMousePosition() override { return m_mouse; }
    ISceneGNode* GetActorWithKeyboardFocus() override { return m_keyboardFocus; }
    void SetKeyboardFocus(ISceneGNode* component) override { m_keyboardFocus = component; }

    ISceneGNode* m_holder = nullptr;
    ISceneGNode* m_hitRoot = nullptr;
    ISceneGNode* m_dragged = nullptr;
    ISceneGNode* m_keyboardFocus = nullptr;
    tPoint<int> m_mouse;
    std::vector<std::string> m_calls;
    std::vector<ISceneGNode*> m_scriptSaw;
    bool m_scriptConsumes = false;
    std::vector<ISceneGNode*> m_deactivated;
    std::vector<ISceneGNode*> m_fullscreen;
    Dimensions<int> m_windowSize{640, 480};
    bool m_refuseCommunes = false;
    int m_communesMade = 0;
};

// A behaviour node (category 5): records events and commands; answers them as told.
class RecordingBehaviour : public ISceneGNode, public MBehavior, public ACommandProcessor {
public:
    // The journal is borrowed and may be null, in which case notes are dropped. Several nodes can
    // share one vector, which then shows the order in which they were called.
    explicit RecordingBehaviour(const char* name, std::vector<std::string>* journal = nullptr)
        : ISceneGNode(name), m_journal(journal) {}
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return NodeClasses::ABehaviorNode; }
    int GetInterface(tSGInterfaceID id, void** out) override {
        void* part = nullptr;
        // Each base is a separate subobject with its own address, so the cast to the exact
        // interface must happen before the pointer becomes a void*. Storing plain `this` would
        // give callers a wrong address.
        if (id == MBehavior::kInterfaceId)
            part = static_cast<MBehavior*>(this);
        else if (id == ACommandProcessor::kInterfaceId)
            part = static_cast<ACommandProcessor*>(this);
        // A null out only asks whether the interface exists. For an id not handled here, out is
        // cleared first and the base class then decides both the pointer and the result.
        if (out != nullptr)
            *out = part;
        return part != nullptr ? 0 : ISceneGNode::GetInterface(id, out);
    }
    bool HandleEvent(IEvent*) override {
        note("event");
        return m_takesEvents;
    }
    bool OnCommand(ICommandSGRoutedRequest& request) override {
        note("command " + std::string(request.GetCommandName().c_str()));
        return m_takesCommands;
    }
    int OnBehaviorSetCursor() override { return m_cursor; }
    bool OnBehaviorFocusChange(bool) override { return m_acceptsFocus; }
    void OnInputEnabledChanged(bool on) override { note(on ? "input on" : "input off"); }
    void OnVisibilityChanged(bool on) override { note(on ? "visible" : "hidden"); }

    void note(const std::string& what) {
        // Entries carry the node's name, so a node called "A" whose input is switched off adds "A:
        // input off".
        if (m_journal != nullptr)
            m_journal->push_back(std::string(GetName()->c_str()) + ": " + what);
    }

    std::vector<std::string>* m_journal;
    bool m_takesEvents = false;
    bool m_takesCommands = false;
    bool m_acceptsFocus = true;
    int m_cursor = 0;
};

// A visual that fills its canvas rect with one colour through the commune's 2-D drawer.
class FillBox : public AVisualRect {
public:
    FillBox(const tRect<float>& rect, const IRGB& color) : AVisualRect("Box"), m_color(color) {
        SetWorldRect(rect, true);
    }
    bool DrawTraversal(IDrawContext& ctx) override {
        APrimitiveRenderer2d* drawer = ctx.m_commune->GetPrimitiveDrawer();
        IBrushAttributes brush;
        brush.m_color = m_color;
        // Without anti-aliasing, edge pixels are not blended with the background, so a test can
        // compare them with the exact colour.
        brush.m_antiAlias = false;
        drawer->BeginDraw();
        drawer->SetBrushAttributes(brush);
        // The origin shifts the canvas rect into the target's coordinates: a left edge of 10 with
        // an origin of 5 is filled from 15. The rect must be up to date before drawing; see
        // runFramePasses.
        drawer->DrawRectFill(
            float(m_canvasRect.left + ctx.m_originX), float(m_canvasRect.top + ctx.m_originY),
            float(m_canvasRect.right + ctx.m_originX), float(m_canvasRect.bottom + ctx.m_originY), nullptr);
        drawer->EndDraw();
        return true;
    }
    IRGB m_color;
};

// A scene that records the routed commands that reach it.
class CommandScene : public ISceneGraph {
public:
    CommandScene() : ISceneGraph("Scene") {}
    bool OnCommand(ICommandSGRoutedRequest& request) override {
        // Recorded before answering, so the command is listed whether m_answer accepts or declines
        // it.
        m_commands.push_back(request.GetCommandName().c_str());
        return m_answer;
    }
    std::vector<std::string> m_commands;
    bool m_answer = true;
};

using scenetest::ReportingGroup;

// The bounds and world-to-canvas passes from `root` down, with the given transform.
inline void runFramePasses(ISceneGNode& root, const ITransform2d& xf = ITransform2d()) {
    IWorldBoundsTraversalContext bounds;
    bounds.m_transform = xf;
    bounds.m_force = true;
    root.WorldBoundsTraversal(bounds);
    // This pass comes second because it works from the world bounds that the first one has just
    // brought up to date. The given transform enters only through the bounds pass; this context
    // keeps its defaults.
    IWorldToCanvasTraversalContext canvas;
    root.WorldToCanvasTraversal(canvas);
}

} // namespace widgetfakes
