// The window: frame commands (moves, the eight resizes with the minimum size, minimise, maximise, restore,
// close modes and a refusing OnClose), body drag, full screen under the view group, the background fill
// rules, the client and camera lookup, and the faults mended in saving and restoring the rect.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "WidgetFakes.h"

namespace windowtest {

using namespace widgetfakes;

// A window (100, 100)-(200, 160) in a desktop group with two siblings, the window in the middle.
struct Desk {
    // A new window starts maximised, so it is restored before it gets its rect and the move and
    // resize tests work on a window in the normal state. Inserting at -1 appends, which leaves the
    // window at index 1 of 0..2.
    Desk() {
        desk.InsertChild(new MGroup("Before"), -1);
        desk.InsertChild(w, -1);
        desk.InsertChild(new MGroup("After"), -1);
        w->RestoreSize();
        w->SetWorldRect(tRect<float>(100, 100, 200, 160), true);
    }
    bool command(const char* text) {
        ICommandSGRoutedRequest r(text, w);
        return w->OnCommand(r);
    }
    // Hands the event straight to the window, so the position need not lie inside its rect; the
    // tests below rely on the distance between two positions. Key 1 is the left button.
    void pointer(int type, int x, int y, tKey key = 1) {
        IEvent e(type, IEvent::kSubtypeMouse, key, 0, false, x, y);
        m_lastAnswer = w->HandleEvent(&e);
    }
    // Declared first, so it is constructed before the group and the window and destroyed after
    // them.
    FakeWidgetRuntime runtime;
    MGroup desk{"Desk"};
    QX::UIWindow* w = new QX::UIWindow();
    bool m_lastAnswer = false;
};

TEST(Window, Construction) {
    QX::UIWindow w;
    EXPECT_EQ(w.GetSizeTo(), MSizeMove::kSizeToOwnRect);
    EXPECT_TRUE(w.GetClipChildren());
    EXPECT_TRUE(w.GetBringToTop());
    EXPECT_EQ(w.GetSizeState(), QX::UIWindow::kMaximized);
    EXPECT_EQ(w.GetWindowState(), QX::UIWindow::kIdle);
    EXPECT_EQ(w.GetBackgroundColor(), IRGB(0xCC, 0xCC, 0xCC, 0xFF));
    EXPECT_TRUE(w.IsBackgroundAuthoringOnly());
    // Create sizes the rect about its centre, then moves the joint to half the size: with a rect centred on
    // the joint (as the scene graph sets up its viewer) the top-left corner lands on the parent's origin.
    w.SetWorldRect(tRect<float>(-50, -50, 50, 50), true);
    EXPECT_TRUE(w.Create(320, 200));
    tRect<float> r;
    w.GetRect(r);
    // Worked through: about the centre (0, 0) the new size gives (-160, -100)-(160, 100), and
    // moving the joint by (160, 100) gives (0, 0)-(320, 200).
    EXPECT_EQ(r, tRect<float>(0, 0, 320, 200));
    EXPECT_EQ(w.GetTranslation(), tPoint<float>(160, 100));
}

TEST(Window, Moves) {
    struct Case {
        const char* what;
        bool bringToTop;
        MSizeMove::PosLocked_t lock;
        tRect<float> after;
        int index;
    };
    // The pointer goes from (50, 50) to (60, 55), a step of (10, 5), so the plain case ends at
    // (110, 105)-(210, 165) and the x lock drops the 10. Being brought to the top means becoming
    // the last child, index 2; otherwise the window stays at index 1 between its siblings.
    const Case cases[] = {
        {"plain", true, MSizeMove::kPosUnlocked, {110, 105, 210, 165}, 2},
        {"x locked", true, MSizeMove::kPosLockX, {100, 105, 200, 165}, 2},
        {"BringToTop false keeps the order", false, MSizeMove::kPosUnlocked, {110, 105, 210, 165}, 1},
    };
    for (const Case& k : cases) {
        Desk d;
        d.w->SetBringToTop(k.bringToTop);
        d.w->SetPositionLocked(k.lock);
        // The command carries no position, so the window measures the move from the last pointer
        // position it saw. This hover sets that starting point.
        d.pointer(IEvent::kBrowseOver, 50, 50);
        EXPECT_TRUE(d.command("DlgMove")) << k.what;
        EXPECT_EQ(d.w->GetWindowState(), QX::UIWindow::kMoving);
        EXPECT_EQ(d.runtime.m_holder, d.w) << "the mouse is captured";
        EXPECT_EQ(d.desk.GetChildsIndex(d.w), k.index) << k.what;
        d.pointer(IEvent::kBrowseOver, 60, 55);
        EXPECT_FALSE(d.m_lastAnswer) << "pointer moves are not consumed";
        tRect<float> r;
        d.w->GetRect(r);
        EXPECT_EQ(r, k.after) << k.what;
        // The release is at the point already reached, so it ends the move and gives up the
        // capture without shifting the rect further.
        d.pointer(IEvent::kButtonReleased, 60, 55);
        EXPECT_TRUE(d.m_lastAnswer);
        EXPECT_EQ(d.w->GetWindowState(), QX::UIWindow::kIdle);
        EXPECT_EQ(d.runtime.m_holder, nullptr);
    }
    // A capture the runtime refuses still moves the window with the events it gets.
    Desk d;
    QX::UIWindow other;
    d.runtime.m_holder = &other;
    d.command("DlgMove");
    EXPECT_EQ(d.w->GetWindowState(), QX::UIWindow::kMoving);
    // The earlier holder keeps the mouse: starting a move must not take the capture away from it.
    EXPECT_EQ(d.runtime.m_holder, &other);
}

TEST(Window, Resizes) {
    struct Case {
        const char* command;
        // The step from the starting point (0, 0). It is added to the edges the command names and
        // the others stay put: TL with (10, 5) takes left to 110 and top to 105.
        int dx, dy;
        // The edges differ at the minimum. Left by 90 would leave a width of 10, so left stops at
        // 200 - 30 = 170. Right by -90 would do the same and stops at 100 + 30 = 130. Top by 40
        // takes its whole step to 140, and the bottom then moves to 140 + 50 = 190 to keep the
        // height.
        tRect<float> after;
    };
    // From (100, 100)-(200, 160): 100 wide, 60 high; the minimum is 30 x 50.
    const Case cases[] = {
        {"DlgResizeTL", 10, 5, {110, 105, 200, 160}},
        {"DlgResizeT", 0, 5, {100, 105, 200, 160}},
        {"DlgResizeTR", 10, 5, {100, 105, 210, 160}},
        {"DlgResizeL", -10, 0, {90, 100, 200, 160}},
        {"DlgResizeR", 10, 0, {100, 100, 210, 160}},
        {"DlgResizeBL", 10, 5, {110, 100, 200, 165}},
        {"DlgResizeBR", 10, 5, {100, 100, 210, 165}},
        {"DlgResizeB", 0, -20, {100, 100, 200, 150}}, // height clamped to 50
        {"DlgResizeL", 90, 0, {170, 100, 200, 160}},  // the left edge stops 30 short of the right
        {"DlgResizeR", -90, 0, {100, 100, 130, 160}},
        {"DlgResizeT", 0, 40, {100, 140, 200, 190}}, // the top pushes the bottom down
    };
    for (const Case& k : cases) {
        Desk d;
        d.pointer(IEvent::kBrowseOver, 0, 0);
        EXPECT_TRUE(d.command(k.command));
        EXPECT_EQ(d.w->GetWindowState(), QX::UIWindow::kResizing);
        d.pointer(IEvent::kBrowseOver, k.dx, k.dy);
        tRect<float> r;
        d.w->GetRect(r);
        EXPECT_EQ(r, k.after) << k.command << " " << k.dx << "," << k.dy;
        d.pointer(IEvent::kButtonReleased, k.dx, k.dy);
        EXPECT_EQ(d.w->GetWindowState(), QX::UIWindow::kIdle);
    }
    // The dimension lock applies.
    Desk d;
    // With the width locked, dragging the right edge must leave the width at 100.
    d.w->SetDimensionLocked(MSizeMove::kDimsLockWidth);
    d.command("DlgResizeR");
    d.pointer(IEvent::kBrowseOver, 20, 0);
    EXPECT_EQ(d.w->GetWidth(), 100);
}

TEST(Window, MinimiseMaximiseRestore) {
    // A new window starts maximised; nothing was saved, so minimising saves the rect it has.
    FakeWidgetRuntime runtime;
    QX::UIWindow w;
    w.SetWorldRect(tRect<float>(10, 20, 110, 220), true);
    // Insets are set so that saving the inner rect in place of the window's own rect would show up
    // as a wrong rect after the restore.
    w.SetInsets(tRect<float>(5, 5, 5, 5));
    ICommandSGRoutedRequest minimise("DlgMinimize", &w), maximise("DlgMaximize", &w),
        restore("DlgRestore", &w);
    EXPECT_TRUE(w.OnCommand(minimise));
    tRect<float> r;
    w.GetRect(r);
    // Minimising keeps the width of 110 - 10 = 100, cuts the height to 20 and puts the window at
    // the origin.
    EXPECT_EQ(r, tRect<float>(0, 0, 100, 20));
    EXPECT_EQ(w.GetSizeState(), QX::UIWindow::kMinimized);
    EXPECT_TRUE(w.OnCommand(restore));
    w.GetRect(r);
    EXPECT_EQ(r, tRect<float>(10, 20, 110, 220)) << "the rect itself comes back, insets included";
    // Restoring leads to the normal state, not back to the maximised state the window had before
    // it was minimised.
    EXPECT_EQ(w.GetSizeState(), QX::UIWindow::kNormal);
    EXPECT_TRUE(w.OnCommand(maximise));
    w.GetRect(r);
    EXPECT_EQ(r, tRect<float>(0, 0, 640, 480));
    // A second save here would overwrite (10, 20)-(110, 220) with the full 640 x 480 rect, and the
    // restore below would then change nothing.
    EXPECT_TRUE(w.OnCommand(maximise)) << "maximised again: the saved rect stays";
    EXPECT_TRUE(w.OnCommand(restore));
    w.GetRect(r);
    EXPECT_EQ(r, tRect<float>(10, 20, 110, 220));
    // Restoring a window that never saved a rect keeps its rect.
    QX::UIWindow fresh;
    fresh.SetWorldRect(tRect<float>(1, 2, 3, 4), true);
    fresh.RestoreSize();
    fresh.GetRect(r);
    EXPECT_EQ(r, tRect<float>(1, 2, 3, 4));
}

class RefusingWindow : public QX::UIWindow {
public:
    // Refuses until m_agree is set, and counts the calls so a test can tell whether the window
    // asked at all.
    bool OnClose() override {
        ++m_asked;
        return m_agree;
    }
    int m_asked = 0;
    bool m_agree = false;
};

TEST(Window, CloseModes) {
    struct Case {
        int mode;
        bool visible;
        bool closedFlag;
    };
    // Mode 0 hides the window, mode 1 hides it and also sets the closed flag, and mode 2 leaves it
    // visible with input enabled. In all three the window state becomes kClosed, so that state
    // alone does not tell whether the window is still on screen.
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, false}};
    for (const Case& k : cases) {
        FakeWidgetRuntime runtime;
        RefusingWindow w;
        w.SetCloseMode(k.mode);
        ICommandSGRoutedRequest close("DlgClose", &w);
        EXPECT_TRUE(w.OnCommand(close)) << "a frame command is handled even when refused";
        EXPECT_EQ(w.GetWindowState(), QX::UIWindow::kIdle);
        EXPECT_TRUE(w.IsVisible());
        w.m_agree = true;
        // DlgCancel takes the same path as DlgClose: it asks OnClose and then applies the close
        // mode.
        ICommandSGRoutedRequest cancel("DlgCancel", &w);
        EXPECT_TRUE(w.OnCommand(cancel));
        EXPECT_EQ(w.GetWindowState(), QX::UIWindow::kClosed);
        EXPECT_EQ(w.IsVisible(), k.visible) << k.mode;
        EXPECT_EQ(w.IsInputEnabled(), k.visible) << k.mode;
        EXPECT_EQ(w.IsClosed(), k.closedFlag) << k.mode;
        // Close on a window already closed reports success without calling OnClose, so the count
        // stays at 2: the refused DlgClose and the accepted DlgCancel.
        EXPECT_TRUE(w.Close());
        EXPECT_EQ(w.m_asked, 2) << "a closed window is not asked again";
    }
}

TEST(Window, BodyDragAndOtherEvents) {
    Desk d;
    std::vector<std::string> journal;
    auto* behaviour = new RecordingBehaviour("B", &journal);
    d.w->InsertChild(behaviour, -1);
    d.pointer(IEvent::kButtonPressed, 5, 5);
    EXPECT_EQ(d.w->GetWindowState(), QX::UIWindow::kIdle) << "no body drag";
    d.w->SetBodyDrag(true);
    d.pointer(IEvent::kButtonPressed, 5, 5, 2);
    EXPECT_EQ(d.w->GetWindowState(), QX::UIWindow::kIdle) << "only the left button";
    d.pointer(IEvent::kBrowseOver, 5, 5);
    // Hover and press share one point, so the drag is measured from (5, 5) and the later move to
    // (15, 5) shifts the window by 10 in x.
    d.pointer(IEvent::kButtonPressed, 5, 5);
    EXPECT_TRUE(d.m_lastAnswer);
    EXPECT_EQ(d.w->GetWindowState(), QX::UIWindow::kMoving);
    d.pointer(IEvent::kBrowseOver, 15, 5);
    tRect<float> r;
    d.w->GetRect(r);
    EXPECT_EQ(r, tRect<float>(110, 100, 210, 160));
    d.pointer(IEvent::kButtonReleased, 15, 5);

    // Events the window does not consume go to the component's routing, whose answer is returned.
    journal.clear();
    // A character event neither starts, continues nor ends a drag, so it reaches the behaviour
    // child. The journal was cleared just before, so it must hold this one event.
    behaviour->m_takesEvents = true;
    d.pointer(IEvent::kKeyboardChar, 0, 0);
    EXPECT_TRUE(d.m_lastAnswer);
    EXPECT_EQ(journal, std::vector<std::string>{"B: event"});
    behaviour->m_takesEvents = false;
    // With the behaviour declining, the script is the one left to take the event, and its answer
    // must still come back through HandleEvent.
    d.runtime.m_scriptConsumes = true;
    d.pointer(IEvent::kKeyboardChar, 0, 0);
    EXPECT_TRUE(d.m_lastAnswer) << "the script took it: reported as consumed";
}

TEST(Window, FullscreenUnderTheViewGroup) {
    FakeWidgetRuntime runtime;
    MGroup view("ViewGroup");
    auto* w = new QX::UIWindow();
    view.InsertChild(w, -1);
    view.onActiveTraversal(true);
    // Two conditions are needed for full screen: the parent is named ViewGroup and the window is
    // maximised, which a new window is. The blocks below take away one condition at a time.
    EXPECT_EQ(runtime.m_fullscreen, std::vector<ISceneGNode*>{w});
    tRect<float> r;
    w->GetRect(r);
    EXPECT_EQ(r, tRect<float>(0, 0, 640, 480));

    MGroup other("Other");
    auto* v = new QX::UIWindow();
    other.InsertChild(v, -1);
    other.onActiveTraversal(true);
    EXPECT_EQ(runtime.m_fullscreen.size(), 1u);
    auto* normal = new QX::UIWindow();
    normal->RestoreSize();
    // The group is deactivated and activated again so that its windows go through activation once
    // more. The first window adds a second entry; a third would mean the restored window had gone
    // full screen too.
    view.onActiveTraversal(false);
    view.InsertChild(normal, -1);
    view.onActiveTraversal(true);
    EXPECT_EQ(runtime.m_fullscreen.size(), 2u) << "only the maximised one again";
}

TEST(Window, ClientAndCamera) {
    QX::UIWindow w;
    EXPECT_EQ(w.GetClientNode(), &w) << "no client area: the window itself";
    EXPECT_EQ(w.GetCameraNode(), nullptr);
    auto* frame = new MGroup("Frame");
    w.InsertChild(frame, -1);
    auto* scroller = new MGroup("Scroller");
    frame->InsertChild(scroller, -1);
    auto* camera = new MGroup("Camera");
    frame->InsertChild(camera, -1);
    // The lookups below run on a clone, which brings its own copies of the frame, scroller and
    // camera. The scroller sits two levels down, so the client search goes deeper than the direct
    // children. The caller owns the clone.
    std::unique_ptr<ISceneGNode> copy(w.Clone());
    auto* c = dynamic_cast<QX::UIWindow*>(copy.get());
    ASSERT_NE(c, nullptr);
    MGroup* client = c->GetClientNode();
    ASSERT_NE(client, c);
    EXPECT_EQ(std::string(client->GetName()->c_str()), "ClientArea") << "a scroller is renamed";
    ASSERT_NE(c->GetCameraNode(), nullptr);
    EXPECT_EQ(std::string(c->GetCameraNode()->GetName()->c_str()), "Camera");

    // Replacing the client moves the old client's children over and puts the new one first.
    auto* form = new MGroup("Form");
    // The new client takes the ClientArea name, which lets later lookups find it. It becomes a
    // direct child of the window, while the old client sat inside the frame.
    c->ReplaceClientNode(form);
    EXPECT_EQ(std::string(form->GetName()->c_str()), "ClientArea");
    EXPECT_EQ(c->GetNthChild(0), form);
    EXPECT_EQ(c->GetClientNode(), form);
    EXPECT_EQ(c->GetCameraNode()->GetParent()->GetParent(), c) << "the frame's camera, two levels down";
    // Three levels down, no camera is found.
    QX::UIWindow deep;
    auto* a = new MGroup("A");
    deep.InsertChild(a, -1);
    auto* b = new MGroup("B");
    a->InsertChild(b, -1);
    b->InsertChild(new MGroup("Camera"), -1);
    EXPECT_EQ(deep.GetCameraNode(), nullptr);
}

TEST(Window, LayeringAndBringToTopProperties) {
    QX::UIWindow w;
    // The bit is or-ed in so the rest of the subclass word is kept; bit value 2 comes back as
    // layering flag 2.
    w.SetSubclassWord(uint16_t(w.GetSubclassWord() | 2));
    EXPECT_EQ(w.GetLayeringFlags(), 2);
    IPropertyList off;
    off.emplace_back(nullptr, &g_PropDef_BringToTop, IVariant(false));
    w.SetPropValues(off);
    // The property is stored inverted: BringToTop false sets the kNoBringToTop bit.
    EXPECT_EQ(w.GetComponentFlags() & UIScreenComponent::kNoBringToTop, UIScreenComponent::kNoBringToTop);
    IPropertyList colour;
    // The colour travels as text in the order red, green, blue, alpha, and reading the property
    // back must give the same text.
    colour.emplace_back(nullptr, &g_PropDef_BGFillColor, IVariant(QXString<char>("1,2,3,4")));
    w.SetPropValues(colour);
    EXPECT_EQ(w.GetBackgroundColor(), IRGB(1, 2, 3, 4));
    IPropertyList read;
    w.Get(&g_PropDef_BGFillColor, read, ISceneGNode::kValueAsHeld);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].value.toString(), QXString<char>("1,2,3,4"));
}

} // namespace windowtest

namespace windowtest {

// A copy fills its background as its source does, whatever the source's authoring-only node flag says.
TEST(WindowMended, CopyKeepsTheBackgroundRule) {
    for (bool authoringOnly : {true, false}) {
        QX::UIWindow w;
        w.SetBackgroundAuthoringOnly(authoringOnly);
        // The node flag is set to the opposite of the background flag in both rounds, so a copy
        // that took its background rule from the node flag would fail each time.
        w.SetIsAuthoringOnlyNode(!authoringOnly);
        w.SetCloseMode(2);
        w.SetBackgroundColor(IRGB(1, 2, 3));
        std::unique_ptr<ISceneGNode> copy(w.Clone());
        auto* c = dynamic_cast<QX::UIWindow*>(copy.get());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->IsBackgroundAuthoringOnly(), authoringOnly);
        EXPECT_EQ(c->GetCloseMode(), 2);
        EXPECT_EQ(c->GetBackgroundColor(), IRGB(1, 2, 3));
        // The window state and body drag were not touched on the source, so the copy must show a
        // fresh window's values.
        EXPECT_EQ(c->GetWindowState(), QX::UIWindow::kIdle);
        EXPECT_FALSE(c->GetBodyDrag());
    }
}

} // namespace windowtest
