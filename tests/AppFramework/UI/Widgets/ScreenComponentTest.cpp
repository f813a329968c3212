// Screen component: interfaces and the factory, locks, insets, flips, sizing, sizing to the actor, hit tests,
// the routing of events, focus, cursor and commands, and the faults mended in moving and freezing.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IClassDescription.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "Utils/Text/UniqueString.h"
#include "WidgetFakes.h"

namespace screencomponenttest {

using namespace widgetfakes;
using Names = std::vector<std::string>;

// A component under a reporting group, sized by its rect.
struct Fixture {
    // The size option goes before the rect, which would otherwise be ignored. The parent is
    // activated before the changes, and what they reported is cleared, so a test sees only its
    // own. The location stays (0, 0), the rect's top left corner.
    Fixture() {
        parent.InsertChild(c, -1);
        parent.onActiveTraversal(true);
        c->SetSizeTo(MSizeMove::kSizeToOwnRect);
        c->SetWorldRect(tRect<float>(0, 0, 100, 100), true);
        parent.m_reported.clear();
    }
    ReportingGroup parent{"Parent"};
    UIScreenComponent* c = new UIScreenComponent("C");
};

TEST(ScreenComponent, DefaultsInterfacesAndFactory) {
    UIScreenComponent c;
    EXPECT_EQ(c.GetSizeTo(), MSizeMove::kSizeToContent);
    EXPECT_EQ(c.GetFinalizedWorldRect(), tRect<float>(0, 0, 100, 100));
    EXPECT_TRUE(c.GetBoxPick());
    EXPECT_FALSE(c.GetClipChildren());
    EXPECT_FALSE(c.GetTabStop());
    EXPECT_EQ(c.GetAlphaTrans(), 255);
    // GetInterface answers 0 when it knows the number and stores the matching base pointer. The
    // static_casts matter, because with several bases the same object can have a different address
    // for each.
    void* part = nullptr;
    EXPECT_EQ(c.GetInterface(4, &part), 0);
    EXPECT_EQ(part, static_cast<MJoint*>(&c));
    EXPECT_EQ(c.GetInterface(12, &part), 0);
    EXPECT_EQ(part, &c);
    EXPECT_EQ(c.GetInterface(17, &part), 0);
    EXPECT_EQ(part, static_cast<MSizeMove*>(&c));
    // part still holds the pointer from the call before, so the null shows that a failed request
    // clears it.
    EXPECT_NE(c.GetInterface(7, &part), 0);
    EXPECT_EQ(part, nullptr);

    // Installing lets the factory make nodes 12 and 21 and gives the viewer its windows. It has to
    // come before the factory is used, and Uninstall at the end takes the shared registration
    // back.
    UIWidgets::Install();
    ISceneGraphFactory factory;
    std::unique_ptr<ISceneGNode> made(factory.CreateNode(12, nullptr));
    EXPECT_NE(dynamic_cast<UIScreenComponent*>(made.get()), nullptr);
    std::unique_ptr<ISceneGNode> window(factory.CreateNode(21, nullptr));
    auto* w = dynamic_cast<QX::UIWindow*>(window.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w->GetName()->c_str()), "UIWindow");
    EXPECT_EQ(w->GetClassInfoV().m_category, 6u);
    // The scene graph's viewer goes through the installed widgets.
    std::unique_ptr<MGroup> viewer(ViewerWidgets::installed().CreateWindow("DefaultView", 320, 200));
    ASSERT_NE(dynamic_cast<QX::UIWindow*>(static_cast<ISceneGNode*>(viewer.get())), nullptr);
    // A window has no separate client node; it answers with itself.
    EXPECT_EQ(ViewerWidgets::installed().GetClientNode(viewer.get()), viewer.get());
    UIWidgets::Uninstall();
}

TEST(ScreenComponent, LocationAndLocks) {
    struct Case {
        MSizeMove::PosLocked_t lock;
        bool ignore;
        tPoint<float> location;
        tRect<float> rect;
    };
    // Moving by (10, 5) from (0, 0) with the rect (0, 0, 100, 100).
    const Case cases[] = {
        {MSizeMove::kPosUnlocked, false, {10, 5}, {10, 5, 110, 105}},
        {MSizeMove::kPosLockX, false, {0, 5}, {0, 5, 100, 105}},
        {MSizeMove::kPosLockY, false, {10, 0}, {10, 0, 110, 100}},
        {MSizeMove::kPosLockBoth, false, {0, 0}, {0, 0, 100, 100}},
        {MSizeMove::kPosLockBoth, true, {10, 5}, {10, 5, 110, 105}},
    };
    for (const Case& k : cases) {
        Fixture f;
        f.c->SetPositionLocked(k.lock);
        f.parent.m_reported.clear();
        f.c->SetLocationRel(10, 5, k.ignore);
        tPoint<float> at;
        f.c->GetLocation(at);
        EXPECT_EQ(at, k.location) << k.lock << k.ignore;
        tRect<float> r;
        f.c->GetRect(r);
        EXPECT_EQ(r, k.rect) << "the rect follows only what the lock let through: " << k.lock;
    }
    Fixture f;
    // A move by nothing sends no report, while a real one does.
    f.c->SetLocationRel(0, 0, false);
    EXPECT_TRUE(f.parent.m_reported.empty());
    f.c->SetLocation(tPoint<float>(3, 4), false);
    EXPECT_FALSE(f.parent.m_reported.empty());
    // The joint is already at (3, 4), so false means no change, although z differs.
    EXPECT_FALSE(f.c->SetJointTranslation(3, 4, 9)) << "z is not used";
}

TEST(ScreenComponent, WorldRectLocksAndDims) {
    struct Case {
        MSizeMove::DimsLocked_t lock;
        tRect<float> request;
        bool changed;
        tRect<float> rect;
    };
    // A locked side keeps its old length, centred on the request. For x from 10 to 50 the centre
    // is 30, so a width of 100 gives -20 to 80. In the fifth row both centres are 50, which yields
    // the old rect and therefore false. The sixth request has its right edge left of its left edge
    // and is refused.
    const Case cases[] = {
        {MSizeMove::kDimsUnlocked, {10, 10, 50, 30}, true, {10, 10, 50, 30}},
        {MSizeMove::kDimsLockWidth, {10, 10, 50, 30}, true, {-20, 10, 80, 30}},
        {MSizeMove::kDimsLockHeight, {10, 10, 50, 30}, true, {10, -30, 50, 70}},
        {MSizeMove::kDimsLockBoth, {10, 10, 50, 30}, true, {-20, -30, 80, 70}},
        {MSizeMove::kDimsLockBoth, {-10, -20, 110, 120}, false, {0, 0, 100, 100}},
        {MSizeMove::kDimsUnlocked, {50, 0, 10, 10}, false, {0, 0, 100, 100}},
        {MSizeMove::kDimsUnlocked, {0, 0, 100, 100}, false, {0, 0, 100, 100}},
    };
    for (const Case& k : cases) {
        Fixture f;
        f.c->SetDimensionLocked(k.lock);
        // False keeps the locks in force; the fixture passes true to get its starting rect.
        EXPECT_EQ(f.c->SetWorldRect(k.request, false), k.changed) << k.lock;
        tRect<float> r;
        f.c->GetRect(r);
        EXPECT_EQ(r, k.rect) << k.lock;
    }
    // "Dims" ignores the locks and takes whole numbers.
    Fixture f;
    f.c->SetDimensionLocked(MSizeMove::kDimsLockBoth);
    // The width travels in the first entry and the height in the continuation entry after it.
    // Fractions are cut off, not rounded: 40.7 becomes 40.
    IPropertyList dims;
    dims.emplace_back(nullptr, &g_PropDef_Dimensions, IVariant(40.7f));
    dims.emplace_back(nullptr, &g_PropDef_Cont, IVariant(20.2f));
    f.c->SetPropValues(dims);
    EXPECT_EQ(f.c->GetWidth(), 40);
    EXPECT_EQ(f.c->GetHeight(), 20);
}

TEST(ScreenComponent, InsetsFlipsAndTheFinalizedRect) {
    struct Case {
        tRect<float> insets;
        unsigned flips;
        tRect<float> content;   // GetRect(1)
        tRect<float> finalized; // after flips about the location (50, 50)
    };
    // Insets are left, top, right, bottom. In the first row 100 - 30 and 100 - 40 give the far
    // edges 70 and 60. In the third the left edge reaches 80 and the right one 20, so both settle
    // at 50. In the last the inset stays on the left after mirroring, giving 10 to 100 and not 0
    // to 90.
    const Case cases[] = {
        {{10, 20, 30, 40}, 0, {10, 20, 70, 60}, {10, 20, 70, 60}},
        {{150, 0, 0, 0}, 0, {100, 0, 100, 100}, {100, 0, 100, 100}}, // limited to the width
        {{80, 0, 80, 0}, 0, {50, 0, 50, 100}, {50, 0, 50, 100}},     // crossed: the midpoint
        {{10, 0, 0, 0}, 1, {10, 0, 100, 100}, {10, 0, 100, 100}},    // mirrored about x = 50: same rect
    };
    for (const Case& k : cases) {
        Fixture f;
        // The location goes first because moving carries the rect along; setting the rect
        // afterwards puts it back at 0 to 100, with the location at its centre.
        f.c->SetLocation(tPoint<float>(50, 50), true);
        f.c->SetWorldRect(tRect<float>(0, 0, 100, 100), true);
        f.c->SetInsets(k.insets);
        f.c->SetFlippingFlags(k.flips);
        tRect<float> content;
        f.c->GetRect(MSizeMove::kContentRect, content);
        EXPECT_EQ(content, k.content);
        EXPECT_EQ(f.c->GetFinalizedWorldRect(), k.finalized);
    }
    // A mirrored rect that is not centred on the location lands on the other side.
    Fixture f;
    // The location is still (0, 0) here, so mirroring turns 10 to 30 into -30 to -10.
    f.c->SetWorldRect(tRect<float>(10, 0, 30, 10), true);
    f.c->SetFlippingFlags(1);
    EXPECT_EQ(f.c->GetFinalizedWorldRect(), tRect<float>(-30, 0, -10, 10));
    EXPECT_EQ(f.c->GetFlippingFlags(), 1u);
    // The flags are bits, 1 for x and 2 for y. Each flipped axis shows up as a negative joint
    // scale.
    f.c->SetFlippingFlags(3);
    EXPECT_LT(f.c->GetJointScaling().x, 0);
    EXPECT_LT(f.c->GetJointScaling().y, 0);
    // Sized to content: the content rect is the rect; the finalized rect grows by the insets.
    f.c->SetSizeTo(MSizeMove::kSizeToContent);
    // The insets now go outward: 10 - 1, 0 - 2, 30 + 3 and 10 + 4. Both flips are still set, but
    // the expected rect is not mirrored.
    f.c->SetInsets(tRect<float>(1, 2, 3, 4));
    tRect<float> content;
    f.c->GetRect(MSizeMove::kContentRect, content);
    EXPECT_EQ(content, tRect<float>(10, 0, 30, 10));
    EXPECT_EQ(f.c->GetFinalizedWorldRect(), tRect<float>(9, -2, 33, 14));
}

TEST(ScreenComponent, SizingOptions) {
    // Under option 1 the content decides: SetSize and SetWorldRect do nothing.
    UIScreenComponent c;
    // The second argument lifts dimension locks, not the size option, so even true changes nothing
    // here.
    EXPECT_FALSE(c.SetWorldRect(tRect<float>(0, 0, 5, 5), true));
    c.SetSize(5, 5, true);
    EXPECT_EQ(c.GetWidth(), 100);
    struct Case {
        MSizeMove::SizingOption before;
        tRect<float> rect;
        tRect<float> after;
    };
    // SetSizeTo(0) on an empty rect: 100 x 100 around it unless the previous option was 1.
    const Case cases[] = {
        {MSizeMove::kSizeToActor, {20, 30, 20, 30}, {-30, -20, 70, 80}},
        {MSizeMove::kSizeToContent, {20, 30, 20, 30}, {20, 30, 20, 30}},
        {MSizeMove::kSizeToActor, {20, 30, 20, 40}, {20, 30, 20, 40}},
    };
    for (const Case& k : cases) {
        UIScreenComponent d;
        // The rect can only be set under the own-rect option, so the component passes through it
        // first, then takes the previous option of the case, then returns.
        d.SetSizeTo(MSizeMove::kSizeToOwnRect);
        d.SetWorldRect(k.rect, true);
        d.SetSizeTo(k.before);
        d.SetSizeTo(MSizeMove::kSizeToOwnRect);
        tRect<float> r;
        d.GetRect(r);
        EXPECT_EQ(r, k.after) << k.before;
    }
    UIScreenComponent e;
    e.SetSizeTo(MSizeMove::kSizeToOwnRect);
    // A negative side is refused and the old size stays. The valid size below is laid around the
    // centre (50, 50), so 40 x 10 gives 30 to 70 and 45 to 55.
    e.SetSize(-1, 10, true);
    EXPECT_EQ(e.GetWidth(), 100);
    e.SetSize(40, 10, true);
    EXPECT_EQ(e.GetFinalizedWorldRect(), tRect<float>(30, 45, 70, 55));
}

TEST(ScreenComponent, SizeRectToActor) {
    struct Case {
        float rotation;
        float width, height;
    };
    // The actor's content rect (0, 0, 100, 50) less insets 10 all round is 80 x 30. The actor's own joint
    // lies between it and its child: the rect is that size scaled, aspect kept, by how much the rotation
    // widens it (90 degrees: bounds 30 x 80, factor min(80 / 30, 30 / 80)).
    const Case cases[] = {
        {0, 80, 30},
        {90, 30, 11.25f},
    };
    for (const Case& k : cases) {
        UIScreenComponent actor("Actor");
        actor.SetSizeTo(MSizeMove::kSizeToOwnRect);
        actor.SetWorldRect(tRect<float>(0, 0, 100, 50), true);
        actor.SetInsets(tRect<float>(10, 10, 10, 10));
        actor.SetJointRotation(0, 0, k.rotation);
        auto* child = new UIScreenComponent("Child");
        actor.InsertChild(child, -1);
        child->SetSizeTo(MSizeMove::kSizeToActor);
        // Activation enters the child in the actor's list of members with dynamic bounds, and the
        // frame passes then size it. Deactivation has to take it out again, as checked at the end
        // of the loop.
        actor.onActiveTraversal(true);
        EXPECT_EQ(actor.GetDynamicBoundsMembers().size(), 1u);
        runFramePasses(actor);
        EXPECT_NEAR(child->GetWidth(), k.width, 1e-3) << k.rotation;
        EXPECT_NEAR(child->GetHeight(), k.height, 1e-3) << k.rotation;
        if (k.rotation == 0) {
            tRect<float> r;
            child->GetRect(r);
            // Without rotation the child's rect is exactly the actor's content rect, position
            // included.
            EXPECT_EQ(r, tRect<float>(10, 10, 90, 40));
        }
        actor.onActiveTraversal(false);
        EXPECT_TRUE(actor.GetDynamicBoundsMembers().empty());
    }
    // A singular transform between actor and child gives the zero rect.
    UIScreenComponent actor("Actor");
    actor.SetSizeTo(MSizeMove::kSizeToOwnRect);
    actor.SetWorldRect(tRect<float>(0, 0, 100, 50), true);
    auto* joint = new UIScreenComponent("Joint");
    actor.InsertChild(joint, -1);
    auto* child = new UIScreenComponent("Child");
    joint->InsertChild(child, -1);
    child->SetSizeTo(MSizeMove::kSizeToActor);
    // Called directly, so neither activation nor frame passes are needed. There are no insets
    // here, and the child takes the actor's full width of 100.
    EXPECT_TRUE(child->SizeRectToActor(&actor));
    EXPECT_NEAR(child->GetWidth(), 100, 1e-3);
    // Zero scaling cannot be inverted, so the actor's rect has no image in the child's
    // coordinates. The call still answers true, because the rect changed.
    joint->SetJointScaling(0, 0, 1);
    EXPECT_TRUE(child->SizeRectToActor(&actor));
    tRect<float> r;
    child->GetRect(r);
    EXPECT_EQ(r, tRect<float>());
}

// Hit tests on a component (0, 0, 100, 50) with a child box (120, 0, 140, 10) outside it.
struct HitScene {
    // The passes run here so that bounds and canvas rects are current before the first hit.
    HitScene() {
        c.SetSizeTo(MSizeMove::kSizeToOwnRect);
        c.SetWorldRect(tRect<float>(0, 0, 100, 50), true);
        c.InsertChild(box, -1);
        runFramePasses(c);
    }
    // Context and result are made anew for each call, so nothing of an earlier hit remains in the
    // answer.
    IHitDetectReturnData hit(int x, int y, uint32_t flags = 0) {
        IHitDetectContext ctx;
        ctx.m_x = x;
        ctx.m_y = y;
        ctx.m_flags = flags;
        IHitDetectReturnData out;
        c.HitDetectTraversal(ctx, out);
        return out;
    }
    UIScreenComponent c{"C"};
    FillBox* box = new FillBox(tRect<float>(120, 0, 140, 10), IRGB(1, 2, 3));
};

TEST(ScreenComponentHits, Table) {
    struct Case {
        const char* what;
        int x, y;
        bool boxPick, clip, inputEnabled, contributor, boxTest;
        int expected; // 0 none, 1 the component, 2 the child box
    };
    // The rect is half open: 0 is inside, while 100 across and 50 down are outside. The box test
    // flag stands in for a missing box pick. Clipping hides the child at (125, 5), since that
    // point lies beyond the component's right edge.
    const Case cases[] = {
        {"inside", 10, 10, true, false, true, true, false, 1},
        {"left and top edges are in", 0, 0, true, false, true, true, false, 1},
        {"right edge is out", 100, 10, true, false, true, true, false, 0},
        {"bottom edge is out", 10, 50, true, false, true, true, false, 0},
        {"no box pick", 10, 10, false, false, true, true, false, 0},
        {"no box pick, the context asks for boxes", 10, 10, false, false, true, true, true, 1},
        {"child outside, not clipped", 125, 5, true, false, true, true, false, 2},
        {"child outside, clipped", 125, 5, true, true, true, true, false, 0},
        {"input disabled", 10, 10, true, false, false, true, false, 0},
        {"not a bounds contributor", 10, 10, true, false, true, false, false, 0},
    };
    for (const Case& k : cases) {
        HitScene s;
        s.c.SetBoxPick(k.boxPick);
        s.c.SetClipChildren(k.clip);
        s.c.SetInputEnabled(k.inputEnabled);
        s.c.SetIsBoundsContributor(k.contributor);
        // The setters come after the scene's first passes, so these run again; the clipped canvas
        // rect, for one, is only renewed by them.
        runFramePasses(s.c);
        const IHitDetectReturnData out =
            s.hit(k.x, k.y, k.boxTest ? uint32_t(IHitDetectContext::kBoxTest) : 0u);
        ISceneGNode* expected = k.expected == 0   ? nullptr
                                : k.expected == 1 ? static_cast<ISceneGNode*>(&s.c)
                                                  : s.box;
        EXPECT_EQ(out.m_hit, expected) << k.what;
        // The actor is the component even when the node hit is its child box; with no hit it is
        // null as well.
        EXPECT_EQ(out.m_actor, k.expected == 0 ? nullptr : &s.c) << k.what;
    }
    // Clipping keeps the canvas rect to the component's own.
    HitScene s;
    // The union of the component's 100 x 50 and the box reaching to x = 140; with clipping the box
    // no longer counts.
    EXPECT_EQ(s.c.GetCanvasRect(), tRect<int>(0, 0, 140, 50));
    s.c.SetClipChildren(true);
    runFramePasses(s.c);
    EXPECT_EQ(s.c.GetCanvasRect(), tRect<int>(0, 0, 100, 50));
}

TEST(ScreenComponentBounds, FloatRectsSaturate) {
    UIScreenComponent c;
    c.SetSizeTo(MSizeMove::kSizeToOwnRect);
    // 1e30 does not fit an int, so the edges stop at plus and minus 2^30. Ordinary edges round
    // outward, to keep partly covered pixels: 0.5 becomes 0 and 10.25 becomes 11.
    c.SetWorldRect(tRect<float>(-1e30f, 0.5f, 1e30f, 10.25f), true);
    runFramePasses(c);
    EXPECT_EQ(c.GetOwnCanvasRect(), tRect<int>(-(1 << 30), 0, 1 << 30, 11));
}

// Event routing: every behaviour sees each event, then the script, then the parent.
TEST(ScreenComponentRouting, Events) {
    // Declared before the components so that it outlives them; it plays the script's part and
    // records which nodes the script saw.
    FakeWidgetRuntime runtime;
    std::vector<std::string> journal;
    UIScreenComponent outer("Outer");
    auto* inner = new UIScreenComponent("Inner");
    outer.InsertChild(inner, -1);
    auto* a = new RecordingBehaviour("A", &journal);
    auto* b = new RecordingBehaviour("B", &journal);
    auto* off = new RecordingBehaviour("Off", &journal);
    inner->InsertChild(a, -1);
    inner->InsertChild(b, -1);
    inner->InsertChild(off, -1);
    off->SetInputEnabled(false);
    auto* parentBehaviour = new RecordingBehaviour("P", &journal);
    outer.InsertChild(parentBehaviour, -1);
    // Drops whatever the setup wrote to the journal.
    journal.clear();
    IEvent e(IEvent::kButtonPressed, IEvent::kSubtypeMouse, 1, 0, false, 5, 5);

    // A takes the event, yet B is still asked: the answers are gathered, not cut short. Since it
    // was taken, the outer component's behaviour P sees nothing.
    a->m_takesEvents = true;
    EXPECT_TRUE(inner->HandleEvent(&e));
    EXPECT_EQ(journal, (Names{"A: event", "B: event"})) << "all input-enabled behaviours, no early stop";
    EXPECT_EQ(runtime.m_scriptSaw, std::vector<ISceneGNode*>{inner}) << "the script sees it too";

    journal.clear();
    runtime.m_scriptSaw.clear();
    a->m_takesEvents = false;
    EXPECT_FALSE(inner->HandleEvent(&e)) << "nobody took it: the parent's answer";
    EXPECT_EQ(journal, (Names{"A: event", "B: event", "P: event"})) << "it bubbled to the outer component";
    EXPECT_EQ(runtime.m_scriptSaw, (std::vector<ISceneGNode*>{inner})) << "the outer one has no parent";

    journal.clear();
    // Neither behaviour takes the event, but the script does, and that alone keeps it from the
    // parent: no P in the journal.
    runtime.m_scriptConsumes = true;
    EXPECT_TRUE(inner->HandleEvent(&e));
    EXPECT_EQ(journal, (Names{"A: event", "B: event"}));

    // The journal is cleared after this call, because switching input off is itself reported to
    // the behaviours. A disabled component then refuses the event without asking anyone, its
    // parent included.
    inner->SetInputEnabled(false);
    journal.clear();
    EXPECT_FALSE(inner->HandleEvent(&e));
    EXPECT_TRUE(journal.empty());
}

TEST(ScreenComponentRouting, FocusCursorVisibilityAndActivation) {
    FakeWidgetRuntime runtime;
    std::vector<std::string> journal;
    UIScreenComponent c("C");
    auto* a = new RecordingBehaviour("A", &journal);
    auto* b = new RecordingBehaviour("B", &journal);
    c.InsertChild(a, -1);
    c.InsertChild(b, -1);
    EXPECT_TRUE(c.OnFocusChange(true));
    // Focus needs the consent of both behaviours; one refusal is enough for false.
    b->m_acceptsFocus = false;
    EXPECT_FALSE(c.OnFocusChange(true));
    // A still answers 0, which means no opinion, so B's 6 is used. Once A answers 3, it wins by
    // coming first.
    b->m_cursor = 6;
    EXPECT_EQ(c.OnSetCursor(), 6);
    a->m_cursor = 3;
    EXPECT_EQ(c.OnSetCursor(), 3) << "the first non-zero answer";
    journal.clear();
    // Hiding also switches input off. Both behaviours learn that they are hidden before either
    // hears about input.
    EXPECT_TRUE(c.Show(false));
    EXPECT_EQ(journal, (Names{"A: hidden", "B: hidden", "A: input off", "B: input off"}));
    EXPECT_FALSE(c.OnFocusChange(true)) << "input disabled refuses focus";
    c.onActiveTraversal(true);
    // Only the step from active to inactive is recorded by the runtime, once for this component.
    c.onActiveTraversal(false);
    EXPECT_EQ(runtime.m_deactivated, std::vector<ISceneGNode*>{&c});
}

// A script host that records the calls of component methods.
class CommandScripts : public NodeRuntimeHost {
public:
    // The object makes itself the installed host and removes itself when destroyed, so only one
    // should exist at a time, declared before the nodes that call it.
    CommandScripts() { NodeRuntimeHost::install(this); }
    ~CommandScripts() override { NodeRuntimeHost::install(nullptr); }
    bool HasMethod(const QXString<char>*, const FileBase*) override { return true; }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    // Keeps the name and arguments of the latest call and returns m_answer, by which a test
    // decides whether the script takes the command. The other overload answers with an empty value
    // and records nothing.
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>& args,
                          bool) override {
        m_method = name->c_str();
        m_args = args;
        return m_answer;
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    std::string m_method;
    std::vector<IVariant> m_args;
    IVariant m_answer;
};

TEST(ScreenComponentRouting, Commands) {
    CommandScripts scripts;
    std::vector<std::string> journal;
    CommandScene scene;
    auto* outer = new UIScreenComponent("Outer");
    scene.InsertChild(outer, -1);
    auto* plain = new MGroup("Plain");
    outer->InsertChild(plain, -1);
    auto* inner = new UIScreenComponent("Inner");
    plain->InsertChild(inner, -1);
    // The link leads from the component to the scene, where a command goes when no component takes
    // it.
    inner->setFileBaseLink(&scene);
    auto* a = new RecordingBehaviour("A", &journal);
    auto* b = new RecordingBehaviour("B", &journal);
    inner->InsertChild(a, -1);
    inner->InsertChild(b, -1);
    auto* up = new RecordingBehaviour("Up", &journal);
    outer->InsertChild(up, -1);

    // The text is split at the first dot: "Go" is the command and "far;away", semicolon included,
    // its parameter.
    ICommandSGRoutedRequest request("Go.far;away", inner);
    a->m_takesCommands = true;
    EXPECT_TRUE(inner->OnCommand(request));
    EXPECT_EQ(journal, (Names{"A: command Go"})) << "the first behaviour that handles it ends the routing";

    // The script method gets four parameters; a true answer ends the routing with false.
    a->m_takesCommands = false;
    journal.clear();
    IPropertyList onCommand;
    // This property names the script method to call; before it is set, the component has none to
    // ask.
    onCommand.emplace_back(nullptr, &g_PropDef_OnCommandDelegate, IVariant(QXString<char>("OnInnerCommand")));
    inner->SetPropValues(onCommand);
    scripts.m_answer = IVariant(true);
    // Here false does not mean that nobody took it: the scene's command list is still empty below,
    // so the routing did stop.
    EXPECT_FALSE(inner->OnCommand(request));
    EXPECT_EQ(scripts.m_method, "OnInnerCommand");
    ASSERT_EQ(scripts.m_args.size(), 4u);
    // The first and third arguments are both inner, because the component handling the request is
    // also the node it was made with.
    EXPECT_EQ(NodeProps::NodeFromValue(scripts.m_args[0]), inner);
    EXPECT_EQ(scripts.m_args[1].toString(), QXString<char>("Go"));
    EXPECT_EQ(NodeProps::NodeFromValue(scripts.m_args[2]), inner);
    EXPECT_EQ(scripts.m_args[3].toString(), QXString<char>("far;away"));
    EXPECT_TRUE(scene.m_commands.empty());

    // Not taken: up to the nearest component (over the plain group), then the scene.
    scripts.m_answer = IVariant();
    journal.clear();
    EXPECT_TRUE(inner->OnCommand(request));
    EXPECT_EQ(journal, (Names{"A: command Go", "B: command Go", "Up: command Go"}));
    EXPECT_EQ(scene.m_commands, Names{"Go"});
    // With nobody else taking the command, the scene's answer becomes the result.
    scene.m_answer = false;
    EXPECT_FALSE(inner->OnCommand(request));
    // Cleared while the scene still exists, so the component does not keep a link to it during
    // destruction.
    inner->setFileBaseLink(nullptr);
}

// Moving the component by the offset its lock lets through keeps rect and location together; moving it by
// the full offset would part them.
TEST(ScreenComponentMended, LockedMoveKeepsTheRectWithTheLocation) {
    UIScreenComponent c;
    c.SetSizeTo(MSizeMove::kSizeToOwnRect);
    c.SetWorldRect(tRect<float>(-50, -50, 50, 50), true);
    c.SetPositionLocked(MSizeMove::kPosLockX);
    // The lock reduces (30, 0) to nothing, so the rect stays put; shifted by the full offset it
    // would be at -20 to 80 with its location still at 0.
    c.SetLocationRel(30, 0, false);
    tRect<float> r;
    c.GetRect(r);
    EXPECT_EQ(r, tRect<float>(-50, -50, 50, 50));
}

// Freezing with nothing to snapshot (no canvas, empty or oversized rect) leaves the component live; a frozen
// component without a snapshot would show nothing until thawed.
TEST(ScreenComponentMended, FreezeWithoutACanvasStaysLive) {
    FakeWidgetRuntime runtime;
    struct Case {
        const char* what;
        tRect<float> rect;
        bool refuse;
        bool frozen;
    };
    const Case cases[] = {
        {"no canvas", {0, 0, 20, 20}, true, false},
        {"empty", {5, 5, 5, 5}, false, false},
        {"oversized", {0, 0, 100000, 20}, false, false},
        {"ordinary", {0, 0, 20, 20}, false, true},
    };
    for (const Case& k : cases) {
        // Makes the runtime hand out no canvas, the only failing case that does not come from the
        // rect.
        runtime.m_refuseCommunes = k.refuse;
        UIScreenComponent c;
        c.SetSizeTo(MSizeMove::kSizeToOwnRect);
        c.SetWorldRect(k.rect, true);
        // Clipping holds the canvas rect to the component's own rect. Without it the 10 x 10 child
        // would give the empty case an area to snapshot.
        c.SetClipChildren(true);
        c.InsertChild(new FillBox(tRect<float>(0, 0, 10, 10), IRGB(9, 9, 9)), -1);
        // Run before freezing, so that the canvas rect is up to date when the snapshot is
        // considered.
        runFramePasses(c);
        c.Freeze();
        EXPECT_EQ(c.IsFrozen(), k.frozen) << k.what;
        // The component draws nothing of its own while live, so it has a visual exactly when it
        // holds a snapshot.
        EXPECT_EQ(c.hasVisualToDraw(), k.frozen) << k.what;
    }
}

} // namespace screencomponenttest
