// The drag and drop behaviours: event tables (state, consumed flag, capture and cursor after each event),
// constraints, the drop zone and accepted names, every drop action with and without snap, the return
// animation, clone drags, the faults mended against the described behaviour, and drag commands told apart
// from plain routed requests of the same name.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/Timelines/AnimationEquations.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "DragDropFakes.h"

namespace dragdroptest {

using namespace dragdropfakes;
using Names = std::vector<std::string>;
using P = tPoint<float>;

// One event and what follows it.
struct Step {
    // The tables give raw event numbers: 0 is the press, 1 the release and 6 the pointer-over move
    // that can start a drag.
    tEventType type;
    int x, y;
    // For mouse events this is the button, and 1 is the one that drags; for keyboard events it is
    // the key.
    tKey key;
    EventSubType subtype;
    bool consumed;
    IBehaviorDrag::DragState state;
    bool captured; // the item holds the capture
    // Expected values are 6 while idle or pressed and 8 while dragging over nothing that takes the
    // item.
    int cursor;
};

constexpr EventSubType kMouse = IEvent::kSubtypeMouse;
constexpr EventSubType kTouch = IEvent::kSubtypeTouch;
constexpr auto kIdle = IBehaviorDrag::kIdle;
constexpr auto kPressed = IBehaviorDrag::kPressed;
constexpr auto kDragging = IBehaviorDrag::kDragging;

// Each table gets a stage of its own, so no state or capture carries over from one table to the
// next. Within a table the steps build on each other: after one failed step the later ones may
// fail too, so look at the lowest step number first.
void runSteps(const char* what, bool sticky, const std::vector<Step>& steps) {
    DragStage s;
    s.drag->SetAllowStickyDrag(sticky);
    s.activate();
    int i = 0;
    for (const Step& k : steps) {
        EXPECT_EQ(s.event(k.type, k.x, k.y, k.key, k.subtype), k.consumed) << what << " step " << i;
        EXPECT_EQ(s.drag->GetDragState(), k.state) << what << " step " << i;
        EXPECT_EQ(s.runtime.m_holder, k.captured ? s.item : nullptr) << what << " step " << i;
        EXPECT_EQ(IBehaviorDrag::ms_eCursorType, k.cursor) << what << " step " << i;
        ++i;
    }
}

TEST(DragEvents, Tables) {
    // The press is at (20, 20); the radius is 6 and a move must go past it (36 is not more than 36).
    runSteps("(6, 0) starts no drag", false,
             {{0, 20, 20, 1, kMouse, true, kPressed, true, 6},
              {6, 26, 20, 1, kMouse, false, kPressed, true, 6},
              {1, 26, 20, 1, kMouse, false, kIdle, false, 6}});
    // One pixel further than the table above: 7 * 7 = 49 is more than 36. From here on the move
    // and the release are consumed, while in the table above neither was.
    runSteps("(7, 0) starts one", false,
             {{0, 20, 20, 1, kMouse, true, kPressed, true, 6},
              {6, 27, 20, 1, kMouse, true, kDragging, true, 8},
              {1, 27, 20, 1, kMouse, true, kIdle, false, 6}});
    // The squares of both axes are added: 25 + 25 = 50 is more than 36, although neither axis
    // alone goes past the radius of 6.
    runSteps(
        "(5, 5) starts one; over nothing the cursor says not allowed", false,
        {{0, 20, 20, 1, kMouse, true, kPressed, true, 6}, {6, 25, 25, 1, kMouse, true, kDragging, true, 8}});
    // The moves go to (60, 60), far past the radius, so it is the event type alone that keeps the
    // drag from starting. The press stays armed and the capture stays held.
    runSteps("only pointer-over moves arm a drag", false,
             {{0, 20, 20, 1, kMouse, true, kPressed, true, 6},
              {7, 60, 60, 1, kMouse, false, kPressed, true, 6},
              {11, 60, 60, 1, kMouse, false, kPressed, true, 6},
              {8, 60, 60, 1, kMouse, false, kPressed, true, 6},
              {12, 60, 60, 1, kMouse, false, kPressed, true, 6}});
    // Events 10 and 18 are sent once while idle and once in the middle of a drag. In both states
    // they are not consumed and change neither the state, the capture nor the cursor.
    runSteps("the second press of a double click neither arms nor drops", false,
             {{0, 20, 20, 1, kMouse, true, kPressed, true, 6},
              {1, 20, 20, 1, kMouse, false, kIdle, false, 6},
              {10, 20, 20, 1, kMouse, false, kIdle, false, 6},
              {18, 20, 20, 1, kMouse, false, kIdle, false, 6},
              {0, 20, 20, 1, kMouse, true, kPressed, true, 6},
              {6, 40, 40, 1, kMouse, true, kDragging, true, 8},
              {10, 40, 40, 1, kMouse, false, kDragging, true, 8},
              {18, 40, 40, 1, kMouse, false, kDragging, true, 8}});
    // The last step releases button 2 while button 1 is armed: the press has to survive it,
    // capture included.
    runSteps("other buttons and keys are not taken", false,
             {{0, 20, 20, 2, kMouse, false, kIdle, false, 6},
              {3, 20, 20, 65, IEvent::kSubtypeKeyboard, false, kIdle, false, 6},
              {0, 20, 20, 1, kMouse, true, kPressed, true, 6},
              {1, 20, 20, 2, kMouse, false, kPressed, true, 6}});
    // A sticky mouse press starts the drag at once, without a move. The release at (22, 22) is 4 +
    // 4 = 8 from the press, within 36, so it counts as a click and the item stays on the pointer
    // until the next press drops it.
    runSteps("sticky: press, release, press", true,
             {{0, 20, 20, 1, kMouse, true, kDragging, true, 8},
              {1, 22, 22, 1, kMouse, true, kDragging, true, 8},
              {6, 60, 60, 1, kMouse, true, kDragging, true, 8},
              {0, 60, 60, 1, kMouse, true, kIdle, false, 6}});
    // Here the release is 1600 + 1600 = 3200 from the press, so the gesture counts as an ordinary
    // drag and ends without a second press.
    runSteps("sticky: a release past the radius drops", true,
             {{0, 20, 20, 1, kMouse, true, kDragging, true, 8},
              {6, 60, 60, 1, kMouse, true, kDragging, true, 8},
              {1, 60, 60, 1, kMouse, true, kIdle, false, 6}});
    // The sticky flag is on, yet touch follows the plain path: the press waits for a move, (24,
    // 24) gives 32 and is too near, and (40, 40) gives 800 and starts the drag. A further touch
    // press does not drop the item, unlike the second mouse press above.
    runSteps("touch only arms, even when sticky", true,
             {{0, 20, 20, 1, kTouch, true, kPressed, true, 6},
              {1, 22, 22, 1, kTouch, false, kPressed, true, 6},
              {6, 24, 24, 1, kTouch, false, kPressed, true, 6},
              {6, 40, 40, 1, kTouch, true, kDragging, true, 8},
              {0, 40, 40, 1, kTouch, true, kDragging, true, 8}});
}

TEST(DragEvents, InactiveDisabledAndAnimatingTakeNothing) {
    DragStage s;
    EXPECT_FALSE(s.event(0, 20, 20)) << "not active";
    s.activate();
    // The conditions are tried one at a time, and input is enabled again before the next one, so
    // that each refusal has a single cause.
    s.drag->SetInputEnabled(false);
    EXPECT_FALSE(s.event(0, 20, 20)) << "input disabled";
    s.drag->SetInputEnabled(true);
    s.dragTo(200, 200); // dropped on nothing: animated home
    EXPECT_TRUE(s.drag->IsAnimating());
    EXPECT_EQ(s.drag->OnBehaviorSetCursor(), 1) << "the arrow while the item returns";
    EXPECT_FALSE(s.event(0, 20, 20)) << "presses are ignored meanwhile";
    s.settle();
    EXPECT_FALSE(s.drag->IsAnimating());
    EXPECT_EQ(s.drag->OnBehaviorSetCursor(), 6);
}

TEST(DragEvents, CursorOverDropZoneAndOverCommands) {
    DragStage s;
    // The target starts at (300, 300), so insets of 10 move the near corner of its zone to (310,
    // 310): the pointer at (305, 305) is over the target but not in the zone.
    s.drop->SetInsets(tRect<float>(10, 10, 10, 10));
    s.activate();
    s.event(0, 20, 20);
    s.event(6, 305, 305); // over the target, outside its zone
    EXPECT_EQ(IBehaviorDrag::ms_eCursorType, 8);
    s.event(6, 350, 350);
    EXPECT_EQ(IBehaviorDrag::ms_eCursorType, 7);
    EXPECT_EQ(s.spy->m_seen, (Names{"1", "1"})) << "each move over the target sends an over command";
    // Disabling happens in the middle of the drag and has to take effect on the next move: the
    // cursor goes back to 8 and the spy gets no third command.
    s.drop->SetInputEnabled(false);
    s.event(6, 355, 355);
    EXPECT_EQ(IBehaviorDrag::ms_eCursorType, 8) << "a disabled drop behaviour is no target";
    EXPECT_EQ(s.spy->m_seen.size(), 2u);
}

TEST(DragEvents, SnapToMouseAndTheDropTargetsHoverMethod) {
    // With "SnapToMouse" the item's location jumps to the pointer when the drag starts, then follows it.
    DragStage s;
    s.drag->SetSnapToMouse(true);
    s.scripts.m_methods = {"OnDragOver"};
    IPropertyList p;
    // The delegate property holds the name of the script method to call; the script fake is told
    // of the same name above, and the two have to agree.
    p.emplace_back(nullptr, &g_PropDef_OnDragOverDelegate, IVariant(QXString<char>("OnDragOver")));
    s.drop->SetPropValues(p);
    s.activate();
    // This one event is sent to the drop behaviour twice, before and during a drag, so the
    // differing answers come from the drag state and not from the event.
    IEvent over(IEvent::kBrowseOver, kMouse, 0, 0, false, 350, 350);
    EXPECT_FALSE(s.drop->HandleEvent(&over)) << "nothing is being dragged";
    s.event(0, 20, 20);
    s.event(6, 40, 40);
    EXPECT_EQ(DragStage::locationOf(*s.item), P(60, 60)) << "placed at (40, 40), then moved by (20, 20)";
    s.event(6, 350, 350);
    EXPECT_EQ(s.scripts.m_calls, (Names{"OnDragOver"})) << "the over command reached the hover method";
    // The checked arguments are the drop behaviour first and the dragged item third; the second is
    // not looked at here.
    ASSERT_EQ(s.scripts.m_args[0].size(), 3u);
    EXPECT_EQ(NodeProps::NodeFromValue(s.scripts.m_args[0][0]), s.drop);
    EXPECT_EQ(NodeProps::NodeFromValue(s.scripts.m_args[0][2]), s.item);
    EXPECT_EQ(s.spy->m_seen, (Names{"1"}));
    EXPECT_TRUE(s.drop->HandleEvent(&over)) << "browse events while something is dragged";
    EXPECT_EQ(s.scripts.m_calls.size(), 2u);
    // Even while an item is dragged, a press sent to the drop behaviour itself is not taken.
    IEvent press(IEvent::kButtonPressed, kMouse, 1, 0, false, 350, 350);
    EXPECT_FALSE(s.drop->HandleEvent(&press));
}

// Constraints

TEST(DragConstraints, InsideAnArea) {
    struct Case {
        const char* what;
        tRect<float> item;
        int toX;
        float left, right;
    };
    // When the item fits, both sides stay within 0 to 100. When it is wider than the area, the
    // left side wins: 150 wide at 0 leaves the right side at 150, outside the area, whichever way
    // the pointer goes.
    const Case cases[] = {
        {"an item 20 wide stops at the right side", {10, 10, 30, 30}, 500, 80, 100},
        {"an item 150 wide keeps its left side at 0", {0, 10, 150, 30}, 70, 0, 150},
        {"and cannot leave on the left either", {0, 10, 150, 30}, -100, 0, 150},
    };
    for (const Case& k : cases) {
        DragStage s;
        s.item->SetWorldRect(k.item, true);
        // The mode has to be set before the area, because SetConstrainTo() clears the area; in the
        // other order the item would be held in an empty rect.
        s.drag->SetConstrainTo(IBehaviorDrag::kInsideArea);
        s.drag->SetConstrainToArea(tRect<float>(0, 0, 100, 100));
        s.activate();
        s.event(0, 20, 20);
        s.event(6, k.toX, 20);
        tRect<float> r;
        s.item->GetRect(r);
        EXPECT_EQ(r.left, k.left) << k.what;
        EXPECT_EQ(r.right, k.right) << k.what;
    }
}

TEST(DragConstraints, ConstrainToClearsTheArea) {
    IBehaviorDrag drag;
    drag.SetConstrainToArea(tRect<float>(1, 2, 3, 4));
    // Changing the mode drops the area set just before it, so callers that want both must set the
    // area last.
    drag.SetConstrainTo(IBehaviorDrag::kInsideArea);
    EXPECT_EQ(drag.GetConstrainToArea(), tRect<float>(0, 0, 0, 0));
    IPropertyList values;
    values.emplace_back(nullptr, &g_PropDef_ConstrainToArea, IVariant(QXString<char>("5,6,7,8")));
    IPropertyList mode;
    mode.emplace_back(nullptr, &g_PropDef_Constraints, IVariant(2));
    drag.SetPropValues(mode);
    EXPECT_EQ(drag.GetConstrainTo(), 2);
    EXPECT_EQ(drag.GetConstrainToArea(), tRect<float>(0, 0, 0, 0));
}

// An item (150, 150, 170, 170) in a box (100, 100, 300, 300) under the stage.
struct ParentStage : DragStage {
    ParentStage() {
        box = makeComponent("Box", tRect<float>(100, 100, 300, 300));
        stage->InsertChild(box, -1);
        item->MoveNode(box, -1);
        // The world rect is set after the move into the box, so the item's place on the stage does
        // not depend on what the move did to its coordinates.
        item->SetWorldRect(tRect<float>(150, 150, 170, 170), true);
        drag->SetConstrainTo(IBehaviorDrag::kInsideParent);
    }
    UIScreenComponent* box;
};

TEST(DragConstraints, InsideTheParentWithInsetsAndTheDropBehaviours) {
    struct Case {
        const char* what;
        tRect<float> insets, dropInsets;
        bool withDrop;
        tRect<float> area;
    };
    // Insets are in the order left, top, right, bottom and add up. In the third case the left side
    // is 100 + 10 + 20 = 130 and the bottom is 300 - 10 - 30 = 260. In the fourth, left becomes
    // 250 and right 150; they have crossed, so both go to their midpoint, 200.
    const Case cases[] = {
        {"the parent's rect", {0, 0, 0, 0}, {0, 0, 0, 0}, false, {100, 100, 300, 300}},
        {"less the drag's insets", {10, 10, 10, 10}, {0, 0, 0, 0}, false, {110, 110, 290, 290}},
        {"and the parent's drop insets", {10, 10, 10, 10}, {20, 0, 0, 30}, true, {130, 110, 290, 260}},
        {"insets past the width meet in the middle",
         {150, 0, 150, 0},
         {0, 0, 0, 0},
         false,
         {200, 100, 200, 300}},
        {"the drop insets collapse the same way", {0, 0, 0, 0}, {0, 500, 0, 500}, true, {100, 200, 300, 200}},
    };
    for (const Case& k : cases) {
        ParentStage s;
        s.drag->SetInsets(k.insets);
        if (k.withDrop) {
            // This drop behaviour belongs to the box, beside the item, and not to a target: a
            // parent that accepts drops also narrows the area for drags confined to it.
            auto* drop = new IBehaviorDrop("BoxDrop");
            drop->SetInsets(k.dropInsets);
            s.box->InsertChild(drop, -1);
        }
        s.activate();
        s.event(0, 160, 160);
        s.event(6, 170, 170);
        tRect<float> area;
        s.drag->getParentConstrainedRect(area);
        EXPECT_EQ(area, k.area) << k.what;
    }
}

TEST(DragConstraints, PointerClampAndDropsOfParentConstrainedDrags) {
    ParentStage s;
    s.drag->SetInsets(tRect<float>(10, 10, 10, 10));
    s.activate();
    s.event(0, 160, 160);
    s.event(6, 170, 170);
    // The drag starts on the move to (170, 170): the grab point is then 20 in from the item's left and top
    // and on its right and bottom.
    EXPECT_EQ(s.drag->GetPointerClamp(), tRect<float>(130, 130, 290, 290));
    // The pointer counts as 290, a move of 120 from 170, so the item goes from 150 to 270 and its
    // right side just touches the area.
    s.event(6, 1000, 1000);
    tRect<float> r;
    s.item->GetRect(r);
    EXPECT_EQ(r, tRect<float>(270, 270, 290, 290));
    // Still beyond the clamp, so the pointer counts as 290 again and the difference from the last
    // move is 0.
    s.event(6, 900, 1000);
    s.item->GetRect(r);
    EXPECT_EQ(r, tRect<float>(270, 270, 290, 290)) << "moves beyond the clamp do not move the item back";
    s.event(6, 200, 200);
    s.item->GetRect(r);
    EXPECT_EQ(r, tRect<float>(180, 180, 200, 200)) << "back by 90 from the clamped 290";
}

// Drop zone and accepted names

TEST(DropZone, InsetsAndCollapse) {
    struct Case {
        tRect<float> insets;
        int x, y;
        bool in;
    };
    // With insets of 10 the zone is (10, 10, 90, 40). The left and top sides belong to it and the
    // right and bottom do not: (89, 39) is in, while x = 90 or y = 40 is out. Insets of 60 on both
    // sides leave a width of 0, so even x = 50 is out.
    const Case cases[] = {
        {{10, 10, 10, 10}, 10, 10, true},  {{10, 10, 10, 10}, 89, 39, true},
        {{10, 10, 10, 10}, 90, 20, false}, {{10, 10, 10, 10}, 50, 40, false},
        {{10, 10, 10, 10}, 9, 20, false},  {{0, 0, 0, 0}, 0, 0, true},
        {{60, 0, 60, 0}, 50, 20, false},   {{60, 0, 60, 0}, 40, 20, false},
    };
    for (const Case& k : cases) {
        UIScreenComponent* actor = makeComponent("Actor", tRect<float>(0, 0, 100, 50));
        std::unique_ptr<UIScreenComponent> owner(actor);
        auto* drop = new IBehaviorDrop("Drop");
        actor->InsertChild(drop, -1);
        runFramePasses(*actor);
        drop->SetInsets(k.insets);
        EXPECT_EQ(drop->isPointIn(tPoint<int>(k.x, k.y)), k.in) << k.x << "," << k.y;
    }
    UIScreenComponent* actor = makeComponent("Actor", tRect<float>(0, 0, 100, 50));
    std::unique_ptr<UIScreenComponent> owner(actor);
    auto* drop = new IBehaviorDrop("Drop");
    actor->InsertChild(drop, -1);
    runFramePasses(*actor);
    // The left side would be 60 and the right side 100 - 60 = 40. GetDropZone() still succeeds for
    // this zone without width, though no point lies in it.
    drop->SetInsets(tRect<float>(60, 0, 60, 0));
    tRect<int> zone;
    ASSERT_TRUE(drop->GetDropZone(zone));
    EXPECT_EQ(zone, tRect<int>(50, 0, 50, 50)) << "the crossed sides meet at their midpoint";
    // A behaviour that hangs on no actor has no zone; both calls have to cope with that and answer
    // as for a miss.
    IBehaviorDrop loose;
    EXPECT_FALSE(loose.isPointIn(tPoint<int>(0, 0)));
    EXPECT_EQ(loose.setDropCursor(), 8) << "no actor";
}

TEST(DropNames, SplittingAndMatching) {
    IBehaviorDrop drop;
    // Blanks separate names just as commas do, and empty pieces are dropped, so this gives a, b
    // and c. A name therefore cannot contain a blank.
    drop.SetAcceptDropItems(", a  b,,c ");
    EXPECT_EQ(drop.GetAcceptedNames().size(), 3u);
    IPropertyList out;
    drop.GetProp(nullptr, &g_PropDef_AcceptDropItems, out, ISceneGNode::kValueAsHeld);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value.toString(), QXString<char>("a, b, c"));
    // A text of separators alone gives an empty list, and an empty list accepts every name, as the
    // first two cases below show.
    drop.SetAcceptDropItems(" , ,");
    EXPECT_TRUE(drop.GetAcceptedNames().empty());

    struct Case {
        const char* accepted;
        const char* name;
        bool accepts;
    };
    // An empty list lets anything in, even a drag without a name. Otherwise the name must equal
    // one entry exactly, upper and lower case included, and a drag without a name is refused.
    const Case cases[] = {
        {"", "Anything", true},         {"", "", true},
        {"Apple", "Apple", true},       {"Apple", "apple", false},
        {"Pear, Apple", "Apple", true}, {"Apple", "", false},
    };
    for (const Case& k : cases) {
        DragStage s;
        s.drop->SetAcceptDropItems(k.accepted);
        s.activate();
        IEvent e(IEvent::kButtonReleased, kMouse, 1, 0, false, 350, 350);
        // The commands are built by hand and sent straight to the drop behaviour, so no drag is
        // running and the answer depends on the names, the point and the parent flag alone.
        IDragCommandRequest r(IDragCommandRequest::kDrop, s.item, k.name, &e, false, QXString<char>());
        EXPECT_EQ(s.drop->OnCommand(r), k.accepts) << k.accepted << " / " << k.name;
        EXPECT_EQ(r.m_handled, k.accepts);
        IEvent outside(IEvent::kButtonReleased, kMouse, 1, 0, false, 50, 50);
        IDragCommandRequest far(IDragCommandRequest::kDrop, s.item, k.name, &outside, false,
                                QXString<char>());
        EXPECT_FALSE(s.drop->OnCommand(far)) << "outside the zone";
        // The flag lifts the test for the zone but not the one for names: at the same point
        // outside, the result is again k.accepts.
        IDragCommandRequest parent(IDragCommandRequest::kDrop, s.item, k.name, &outside, true,
                                   QXString<char>());
        EXPECT_EQ(s.drop->OnCommand(parent), k.accepts)
            << "a drag constrained to its parent is accepted anywhere";
    }
}

// Drop actions

struct ActionCase {
    int action;
    bool snap;
    // Name of the final parent; nullptr in the row whose item is removed, where the location and
    // visibility are not checked either.
    const char* parent;
    P location; // in the final parent's space
    // animated is the state right after the release, while visible and the location are checked
    // once the animation has ended.
    bool visible, removed, animated;
};

TEST(DropActions, Table) {
    // The item (home (0, 0)) is dragged by (330, 330) onto the target at (300, 300) and released.
    const ActionCase cases[] = {
        {0, false, "Stage", {330, 330}, true, false, false},
        {0, true, "Stage", {300, 300}, true, false, true},
        {1, false, "Stage", {0, 0}, true, false, true},
        {2, true, "Stage", {0, 0}, true, false, true},
        {3, false, "Stage", {0, 0}, true, false, true},
        {4, false, nullptr, {0, 0}, false, true, false},
        {5, false, "Stage", {0, 0}, false, false, false},
        {6, true, "Stage", {0, 0}, true, false, false},
        {7, false, "Target", {30, 30}, true, false, false},
        {7, true, "Target", {0, 0}, true, false, true},
        {8, false, "Stage", {330, 330}, true, false, false},
        {9, false, "Stage", {0, 0}, true, false, true},
        {9, true, "Stage", {0, 0}, true, false, true},
    };
    // Rows at 330 keep the release point, 350 less the 20 at which the item was grabbed. Action 7
    // puts the item under the target, where the same place is 330 - 300 = 30. Snap changes the
    // result for actions 0 and 7; action 9 goes home with or without it.
    for (const ActionCase& k : cases) {
        const std::string what = "action " + std::to_string(k.action) + (k.snap ? " snap" : "");
        DragStage s;
        s.drop->SetDropAction(k.action);
        s.drop->SetSnapToCenter(k.snap);
        // The path leads to the target itself. It is set for every row, but the item changes its
        // parent in the rows with action 7 alone.
        s.drop->SetParentPath("./");
        s.scripts.m_methods = {"OnDragCompleted", "OnDropCompleted"};
        IPropertyList names;
        names.emplace_back(nullptr, &g_PropDef_OnDragCompletedDelegate,
                           IVariant(QXString<char>("OnDragCompleted")));
        s.drag->SetPropValues(names);
        IPropertyList dropNames;
        dropNames.emplace_back(nullptr, &g_PropDef_OnDropCompletedDelegate,
                               IVariant(QXString<char>("OnDropCompleted")));
        s.drop->SetPropValues(dropNames);
        s.activate();
        s.dragTo(350, 350);
        // This is still valid for the row that removes the item, because its nodes are deleted
        // later, in processDeletedNodes().
        EXPECT_EQ(s.drag->IsAnimating(), k.animated) << what;
        // A moving item has two animators, one for X and one for Y.
        EXPECT_EQ(s.scene->GetAnimatorList().size(), k.animated ? 2u : 0u) << what;
        if (k.removed) {
            // The item went with its drag behaviour; the scene deletes it at its next safe point.
            EXPECT_EQ(s.stage->GetChildsIndex(s.item), -1) << what;
            s.scene->processDeletedNodes();
            EXPECT_EQ(s.spy->m_seen, (Names{"1", "2", "3 no item"})) << what;
            EXPECT_EQ(s.scripts.m_calls, (Names{"OnDropCompleted"}))
                << what << ": OnDragCompleted is not called";
            // The item and its drag behaviour are gone by now, so the checks below, which use
            // both, must not run for this row.
            continue;
        }
        s.settle();
        EXPECT_FALSE(s.drag->IsAnimating()) << what;
        ASSERT_NE(s.item->GetParent(), nullptr) << what;
        EXPECT_EQ(std::string(static_cast<ISceneGNode*>(s.item->GetParent())->GetName()->c_str()), k.parent)
            << what;
        // Under the target the item comes after the two children already there. In the other rows
        // it is back at its old index 0, so its place among its siblings is restored too.
        EXPECT_EQ(s.item->GetParent()->GetChildsIndex(s.item), k.action == 7 ? 2 : 0) << what;
        EXPECT_EQ(DragStage::locationOf(*s.item), k.location) << what;
        EXPECT_EQ(s.item->IsVisible(), k.visible) << what;
        // The spy sees 1 for the move over the target, 2 for the offered drop and 3 once the drop
        // is done.
        EXPECT_EQ(s.spy->m_seen, (Names{"1", "2", "3"})) << what;
        EXPECT_EQ(s.scripts.m_calls, (Names{"OnDragCompleted", "OnDropCompleted"})) << what;
        EXPECT_FALSE(s.drag->IsInputEnabled()) << what << ": DisableOnDrop";
    }
}

TEST(DropActions, ScriptAnswers) {
    // OnDrop answers false: refused, the item returns home; OnDragFinished is told of the abort.
    {
        DragStage s;
        s.scripts.m_methods = {"OnDrop", "OnDragFinished"};
        // An explicit false refuses the drop; the last block shows that a method without an answer
        // does not.
        s.scripts.m_answers["OnDrop"] = IVariant(false);
        IPropertyList p;
        p.emplace_back(nullptr, &g_PropDef_OnDropDelegate, IVariant(QXString<char>("OnDrop")));
        s.drop->SetPropValues(p);
        IPropertyList q;
        q.emplace_back(nullptr, &g_PropDef_OnDragFinishedDelegate,
                       IVariant(QXString<char>("OnDragFinished")));
        s.drag->SetPropValues(q);
        s.activate();
        s.dragTo(350, 350);
        EXPECT_EQ(s.scripts.m_calls, (Names{"OnDrop", "OnDragFinished"}));
        ASSERT_EQ(s.scripts.m_args.size(), 2u);
        EXPECT_EQ(s.scripts.m_args[0][1].toString(), QXString<char>(""));
        EXPECT_EQ(NodeProps::NodeFromValue(s.scripts.m_args[0][2]), s.item);
        // After a refusal the second argument is the abort flag and the third, the target, is
        // null, although the item was released over one.
        EXPECT_TRUE(s.scripts.m_args[1][1].toBool()) << "aborted";
        EXPECT_EQ(NodeProps::NodeFromValue(s.scripts.m_args[1][2]), nullptr);
        EXPECT_TRUE(s.drag->IsAnimating());
        s.settle();
        EXPECT_EQ(DragStage::locationOf(*s.item), P(0, 0));
        EXPECT_TRUE(s.drag->IsInputEnabled()) << "a refused drop does not disable the drag";
    }
    // OnDragFinished answers true on a refused drop: the item stays where it was released.
    {
        DragStage s;
        s.scripts.m_methods = {"OnDragFinished"};
        // Answering true takes over the return: no animation starts and the item stays at 200 - 20
        // = 180.
        s.scripts.m_answers["OnDragFinished"] = IVariant(true);
        IPropertyList q;
        q.emplace_back(nullptr, &g_PropDef_OnDragFinishedDelegate,
                       IVariant(QXString<char>("OnDragFinished")));
        s.drag->SetPropValues(q);
        s.activate();
        s.dragTo(200, 200);
        EXPECT_FALSE(s.drag->IsAnimating());
        EXPECT_EQ(DragStage::locationOf(*s.item), P(180, 180));
    }
    // OnDrop returning nothing accepts.
    {
        DragStage s;
        s.scripts.m_methods = {"OnDrop"};
        IPropertyList p;
        p.emplace_back(nullptr, &g_PropDef_OnDropDelegate, IVariant(QXString<char>("OnDrop")));
        s.drop->SetPropValues(p);
        s.activate();
        s.dragTo(350, 350);
        EXPECT_EQ(DragStage::locationOf(*s.item), P(330, 330));
        EXPECT_EQ(s.drag->GetDropTarget(), nullptr) << "finished";
    }
}

TEST(DropActions, AbortedByScriptReturnsHomeWithoutOfferingTheDrop) {
    DragStage s;
    s.scripts.m_methods = {"OnDragFinished"};
    IPropertyList q;
    q.emplace_back(nullptr, &g_PropDef_OnDragFinishedDelegate, IVariant(QXString<char>("OnDragFinished")));
    s.drag->SetPropValues(q);
    s.activate();
    // Called before any press, so it must do nothing: the script is not told of an abort and the
    // drag below starts normally.
    s.drag->AbortDrag(nullptr);
    EXPECT_TRUE(s.scripts.m_calls.empty()) << "nothing to abort while idle";
    s.event(0, 20, 20);
    s.event(6, 350, 350);
    s.drag->AbortDrag(nullptr);
    // The state is idle at once, and the capture and the runtime's dragged item are given up,
    // although the item is still on its way home until settle().
    EXPECT_EQ(s.drag->GetDragState(), kIdle);
    EXPECT_EQ(s.runtime.m_holder, nullptr);
    EXPECT_EQ(s.runtime.m_dragged, nullptr);
    EXPECT_EQ(s.spy->m_seen, (Names{"1"})) << "no drop is offered";
    ASSERT_EQ(s.scripts.m_calls, (Names{"OnDragFinished"}));
    EXPECT_TRUE(s.scripts.m_args[0][1].toBool());
    s.settle();
    EXPECT_EQ(DragStage::locationOf(*s.item), P(0, 0));
    EXPECT_TRUE(s.drag->IsInputEnabled());
}

// The return animation

TEST(DragAnimation, DurationsEasingAndTheFinishingRequest) {
    // The four values fit distance / 2400 held between 0.1 and 0.7 seconds: 1200 gives 0.5, 120
    // would give 0.05 and is raised, 3000 would give 1.25 and is cut.
    EXPECT_FLOAT_EQ(IBehaviorDrag::AnimationDuration(120), 0.1f);
    EXPECT_FLOAT_EQ(IBehaviorDrag::AnimationDuration(1200), 0.5f);
    EXPECT_FLOAT_EQ(IBehaviorDrag::AnimationDuration(3000), 0.7f);
    EXPECT_FLOAT_EQ(IBehaviorDrag::AnimationDuration(0), 0.1f);

    DragStage s;
    s.activate();
    s.dragTo(520, 20); // released over nothing, 500 px from home: 0.208 s
    const float d = IBehaviorDrag::AnimationDuration(500);
    ASSERT_EQ(s.scene->GetAnimatorList().size(), 2u);
    // The first update sets the animators' start time, so the updates in the loop are t seconds
    // into the animation; the three values of t are below the duration of 0.208.
    s.scene->GetAnimatorList().Update(1.0f);
    for (float t : {0.05f, 0.1f, 0.15f}) {
        s.scene->GetAnimatorList().Update(1.0f + t);
        // Start 500, change -500. At t = 0.1 the ratio t / d is 0.48, and 500 + 500 * 0.48 * (0.48
        // - 2) gives 135.2.
        const double expected =
            Animation::EvaluateEquation(Animation::AnimationEquations(2), t, 500, -500, d);
        EXPECT_NEAR(DragStage::locationOf(*s.item).x, expected, 0.01) << t;
        // Quadratic ease-out: value = start - change * (t / d) * (t / d - 2).
        EXPECT_NEAR(expected, 500 - (-500) * (t / d) * (t / d - 2), 1e-3) << t;
    }
    // An end request with the X animator's id does not finish; the Y animator's does.
    IActionRequest x;
    x.m_name = *Animator::GetActionRequestName();
    // Value 0 is the X animator's id. Ending on it would stop the return while Y may still be
    // moving, so the behaviour waits for the other request.
    x.m_value1 = 0;
    s.drag->OnActionRequest(x);
    EXPECT_TRUE(s.drag->IsAnimating());
    s.settle();
    EXPECT_FALSE(s.drag->IsAnimating());
    EXPECT_EQ(DragStage::locationOf(*s.item), P(0, 0));
}

// Clone drags

TEST(CloneDrags, SelfCloneKeptOnAcceptAndRemovedOnAbort) {
    for (bool accept : {true, false}) {
        DragStage s;
        s.drag->SetNodeToClone("self");
        s.drop->SetDropAction(IBehaviorDrop::kStayWhereDropped);
        s.activate();
        // Counted before the move, because the clone is made when the drag starts and not on the
        // press.
        const size_t before = s.stage->GetChildren().size();
        s.event(0, 20, 20);
        s.event(6, 30, 30);
        ASSERT_EQ(s.stage->GetChildren().size(), before + 1) << "the clone joined the stage";
        auto* clone = dynamic_cast<UIScreenComponent*>(s.stage->GetChildren().back());
        ASSERT_NE(clone, nullptr);
        auto* cloneDrag = dynamic_cast<IBehaviorDrag*>(clone->GetChildren().front());
        ASSERT_NE(cloneDrag, nullptr);
        EXPECT_FALSE(clone->IsSaveable());
        EXPECT_FALSE(cloneDrag->IsSaveable()) << "nor its children";
        EXPECT_TRUE(cloneDrag->IsClonesBehavior());
        EXPECT_EQ(cloneDrag->GetDragState(), kDragging);
        EXPECT_EQ(s.drag->GetDragState(), kIdle) << "the source's behaviour stays idle";
        EXPECT_EQ(s.runtime.m_holder, clone);
        // 350 lies over the target, which accepts; 200 lies over nothing, which aborts.
        const int x = accept ? 350 : 200;
        // From here on the events go to the clone's behaviour: the clone holds the capture and the
        // source's behaviour is idle again.
        s.event(6, x, x, 1, kMouse, cloneDrag);
        EXPECT_EQ(DragStage::locationOf(*s.item), P(0, 0)) << "the source stays";
        s.event(1, x, x, 1, kMouse, cloneDrag);
        if (accept) {
            EXPECT_FALSE(cloneDrag->IsAnimating());
            EXPECT_EQ(DragStage::locationOf(*clone), P(330, 330));
            EXPECT_FALSE(cloneDrag->IsClonesBehavior()) << "the clone is dragged itself from now on";
            // With the name still set, the next drag of the dropped clone would make another clone
            // instead of moving it.
            EXPECT_TRUE(cloneDrag->GetNodeToClone().empty());
            EXPECT_EQ(s.stage->GetChildren().size(), before + 1);
        } else {
            // Asked before settle(), since the clone leaves the stage when its return ends and
            // cloneDrag must not be used after that.
            EXPECT_TRUE(cloneDrag->IsAnimating());
            s.settle();
            EXPECT_EQ(s.stage->GetChildren().size(), before) << "the aborted clone is removed";
        }
    }
}

// Mended faults

TEST(DragMended, StickyPressWhoseStartFailsReleasesTheCapture) {
    DragStage s;
    s.drag->SetAllowStickyDrag(true);
    // The path names no node, so there is nothing to clone and the start fails. A sticky press
    // starts the drag within the press itself, after the capture was taken, so the failure has to
    // undo it; the press still counts as consumed.
    s.drag->SetNodeToClone("Nowhere");
    s.activate();
    EXPECT_TRUE(s.event(0, 20, 20));
    EXPECT_EQ(s.runtime.m_holder, nullptr) << "the capture taken for the press is given back";
    EXPECT_EQ(s.drag->GetDragState(), kIdle);
}

TEST(DragMended, CloneOfAZeroWidthActorUsesScaleOne) {
    DragStage s;
    auto* proto = makeComponent("Proto", tRect<float>(500, 500, 540, 520));
    // The prototype needs a drag behaviour of its own; a clone without one is taken away again, as
    // the next test shows.
    proto->InsertChild(new IBehaviorDrag("ProtoDrag"), -1);
    s.stage->InsertChild(proto, -1);
    // Left and right are both 10. A scale taken as a ratio to this width would divide by zero and
    // put an infinite or NaN value into the clone's location.
    s.item->SetWorldRect(tRect<float>(10, 10, 10, 30), true);
    s.drag->SetNodeToClone("../../Proto");
    s.activate();
    s.event(0, 10, 20);
    s.event(6, 30, 20);
    auto* clone = dynamic_cast<UIScreenComponent*>(s.stage->GetChildren().back());
    ASSERT_NE(clone, proto);
    const P at = DragStage::locationOf(*clone);
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));
}

TEST(DragMended, CloneWithoutADragBehaviourIsTakenAway) {
    DragStage s;
    auto* proto = makeComponent("Proto", tRect<float>(500, 500, 540, 520));
    s.stage->InsertChild(proto, -1);
    s.drag->SetNodeToClone("../../Proto");
    s.activate();
    // Counted with the prototype already on the stage, so any child beyond this number would be a
    // leftover clone.
    const size_t before = s.stage->GetChildren().size();
    s.event(0, 20, 20);
    IEvent e(IEvent::kBrowseOver, kMouse, 1, 0, false, 40, 40);
    // Called directly and not through a move event, so that the failure shows in the return value.
    // The capture taken by the press has to be released here too.
    EXPECT_FALSE(s.drag->startDrag(&e));
    EXPECT_EQ(s.stage->GetChildren().size(), before) << "no clone is left behind";
    EXPECT_EQ(s.runtime.m_holder, nullptr);
    EXPECT_EQ(s.runtime.m_dragged, nullptr);
}

TEST(DragMended, JoinParentNamingANonGroupGoesHome) {
    DragStage s;
    s.drop->SetDropAction(IBehaviorDrop::kJoinParent);
    // The path does lead to a node, but one that cannot hold children. The drop then falls back to
    // the animated return, and the item gets its old parent and index again.
    s.drop->SetParentPath("./Drop"); // the drop behaviour: no group
    s.activate();
    s.dragTo(350, 350);
    EXPECT_TRUE(s.drag->IsAnimating());
    s.settle();
    EXPECT_EQ(s.item->GetParent(), s.stage);
    EXPECT_EQ(s.stage->GetChildsIndex(s.item), 0);
    EXPECT_EQ(DragStage::locationOf(*s.item), P(0, 0));
}

// Plain requests named "DragCmd"

TEST(DropCommands, APlainRequestNamedDragCmdIsRefusedAndRoutedOn) {
    DragStage s;
    s.activate();
    // Placed after the drop behaviour among the target's children, so it sees a request when the
    // drop behaviour lets it pass.
    auto* after = new DragCommandSpy();
    s.target->InsertChild(after, -1);
    UIScreenComponent button("Button");
    // The request has the name of a drag command but not its type. Going by the name alone would
    // read drag data that a plain request does not carry.
    ICommandSGRoutedRequest plain("DragCmd", &button);
    EXPECT_FALSE(s.drop->OnCommand(plain));
    EXPECT_FALSE(s.target->OnCommand(plain));
    EXPECT_EQ(after->m_seen, (Names{"plain DragCmd"})) << "the routing went on past the drop behaviour";
    EXPECT_FALSE(plain.m_handled);
}

TEST(DragAutomation, RegistrationAndRecords) {
    // Declared before the stage, so it exists first and is destroyed last; the stage can report to
    // it during its whole life.
    RecordingAutomation automation;
    DragStage s;
    s.scripts.m_automation = true;
    s.activate();
    s.dragTo(350, 350);
    EXPECT_EQ(automation.m_log,
              (Names{"register Drag", "register Drop", "start Drag 0,0", "end Target 350,350"}));
}

// Escape pressed while the runtime has an actor being dragged aborts that actor's drag.
TEST(DragEscape, EscapeAbortsTheDragOfTheDraggedActor) {
    DragStage s;
    s.activate();
    s.event(0, 20, 20);
    s.event(6, 350, 350);
    ASSERT_EQ(s.drag->GetDragState(), IBehaviorDrag::kDragging);
    IRuntime runtime;
    // This is a runtime of its own, apart from the fake one in the stage that the drag reported
    // to, so it has to be told of the dragged item by hand.
    runtime.SetActorBeingDragged(s.item);
    IEvent escape(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, 27, 0, false, 0, 0);
    runtime.onKeyPress(&escape);
    EXPECT_EQ(s.drag->GetDragState(), IBehaviorDrag::kIdle);
    // Cleared so that the runtime no longer points to the item when both are destroyed at the end
    // of the test.
    runtime.SetActorBeingDragged(nullptr);
}

} // namespace dragdroptest
