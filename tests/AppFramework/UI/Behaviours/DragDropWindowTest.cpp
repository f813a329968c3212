// Drag and drop by the pointer of a real window: under a private X server, xdotool presses, moves (in steps,
// each waited for) and releases the pointer in an SDL2 window of the desktop shell's event source; the
// window's events, turned into input records by the OpenGL view, reach the drag behaviour of a stage the
// window's size. An item dragged onto a drop target joins it (drop action 7), one dropped on nothing returns
// home, a sticky drag is carried by one click and dropped by the next, and a double click's second press
// neither arms nor drops, with the state, consumed flag, capture and cursor the event tables give after each
// input.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../Widgets/PointerWindow.h"
#include "DragDropFakes.h"
#include "TestSupport/XvfbServer.h"

namespace dragdropwindowtest {

using namespace dragdropfakes;
using P = tPoint<float>;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// What the stage's drag behaviour was left in after one input handed to it.
struct Seen {
    int type;
    int x, y;
    bool consumed;
    IBehaviorDrag::DragState state;
    bool captured;
    int cursor;
};

// The pointer window whose inputs go to the stage as the runtime dispatches them to a component: presses and
// releases to it, pointer moves as browse-over (6) only while it holds the pointer capture. What the stage
// did with each input is recorded.
class DragWindow : public widgetfakes::PointerWindow {
public:
    DragWindow() : PointerWindow("drag", kWidth, kHeight) {
        setDeliver([this](const ViewInput& input) { deliver(input); });
    }
    // The stage the inputs go to; what it did with each is recorded from here on.
    void attach(DragStage& stage) {
        m_stage = &stage;
        m_seen.clear();
    }
    // What the stage did after the last input of that type at (x, y).
    const Seen* after(int type, int x, int y) const {
        for (auto it = m_seen.rbegin(); it != m_seen.rend(); ++it)
            if (it->type == type && it->x == x && it->y == y)
                return &*it;
        return nullptr;
    }

private:
    void deliver(const ViewInput& input) {
        if (m_stage == nullptr)
            return;
        int type = input.type;
        if (type == IEvent::kPointerMoved) {
            if (m_stage->runtime.m_holder == nullptr)
                return;
            type = IEvent::kBrowseOver;
        }
        const bool consumed =
            m_stage->event(tEventType(type), input.x, input.y, tKey(input.key), EventSubType(input.subtype));
        m_seen.push_back(Seen{input.type, input.x, input.y, consumed, m_stage->drag->GetDragState(),
                              m_stage->runtime.m_holder == m_stage->item, IBehaviorDrag::ms_eCursorType});
    }

    DragStage* m_stage = nullptr;
    std::vector<Seen> m_seen;
};

void expectSeen(const DragWindow& window, int type, int x, int y, bool consumed,
                IBehaviorDrag::DragState state, bool captured, int cursor) {
    const Seen* seen = window.after(type, x, y);
    ASSERT_NE(seen, nullptr) << "no input of type " << type << " at " << x << "," << y;
    EXPECT_EQ(seen->consumed, consumed) << type << " at " << x << "," << y;
    EXPECT_EQ(seen->state, state) << type << " at " << x << "," << y;
    EXPECT_EQ(seen->captured, captured) << type << " at " << x << "," << y;
    EXPECT_EQ(seen->cursor, cursor) << type << " at " << x << "," << y;
}

// The item (10, 10, 30, 30) on a stage whose target (300, 300, 400, 400) joins what is dropped on it.
void joinOnDrop(DragStage& s) {
    s.drop->SetDropAction(IBehaviorDrop::kJoinParent);
    s.drop->SetParentPath("./");
    s.activate();
}

// Each test has an X server and a window of its own: presses at one place in quick succession would
// otherwise make a double click.
class DragDropWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.ok());
        m_window = std::make_unique<DragWindow>();
        ASSERT_TRUE(m_window->ok());
        ASSERT_TRUE(m_window->moveTo(20, 20));
    }
    void TearDown() override { m_window.reset(); }

    testsupport::XvfbServer m_server;
    std::unique_ptr<DragWindow> m_window;
};

TEST_F(DragDropWindow, ThePointerDragsOntoATarget) {
    DragWindow& window = *m_window;
    DragStage s;
    joinOnDrop(s);
    window.attach(s);
    ASSERT_TRUE(window.press(20, 20));
    ASSERT_TRUE(window.moveInSteps(20, 20, 350, 350, 6));
    ASSERT_TRUE(window.release(350, 350));
    expectSeen(window, 0, 20, 20, true, IBehaviorDrag::kPressed, true, 6);
    expectSeen(window, 2, 75, 75, true, IBehaviorDrag::kDragging, true, 8);
    expectSeen(window, 2, 350, 350, true, IBehaviorDrag::kDragging, true, 7);
    expectSeen(window, 1, 350, 350, true, IBehaviorDrag::kIdle, false, 6);
    EXPECT_FALSE(s.drag->IsAnimating());
    EXPECT_EQ(s.item->GetParent(), s.target) << "the item joined the target";
    EXPECT_EQ(s.target->GetChildsIndex(s.item), 2);
    EXPECT_EQ(DragStage::locationOf(*s.item), P(30, 30)) << "where it was dropped, in the target's space";
    ASSERT_GE(s.spy->m_seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(s.spy->m_seen.end() - 2, s.spy->m_seen.end()),
              (std::vector<std::string>{"2", "3"}))
        << "over commands, then the drop and its completion";
}

TEST_F(DragDropWindow, ThePointerDragsAwayAndTheItemReturnsHome) {
    DragWindow& window = *m_window;
    DragStage s;
    joinOnDrop(s);
    window.attach(s);
    ASSERT_TRUE(window.press(20, 20));
    ASSERT_TRUE(window.moveInSteps(20, 20, 200, 200, 4));
    ASSERT_TRUE(window.release(200, 200));
    expectSeen(window, 2, 200, 200, true, IBehaviorDrag::kDragging, true, 8);
    expectSeen(window, 1, 200, 200, true, IBehaviorDrag::kIdle, false, 6);
    EXPECT_TRUE(s.drag->IsAnimating()) << "dropped on nothing: animated home";
    EXPECT_EQ(DragStage::locationOf(*s.item), P(180, 180));
    s.settle();
    EXPECT_FALSE(s.drag->IsAnimating());
    EXPECT_EQ(s.item->GetParent(), s.stage);
    EXPECT_EQ(DragStage::locationOf(*s.item), P(0, 0)) << "back home";
    EXPECT_TRUE(s.spy->m_seen.empty()) << "the target saw nothing";
}

TEST_F(DragDropWindow, AStickyDragIsCarriedByOneClickAndDroppedByTheNext) {
    DragWindow& window = *m_window;
    DragStage s;
    s.drag->SetAllowStickyDrag(true);
    joinOnDrop(s);
    window.attach(s);
    ASSERT_TRUE(window.press(20, 20));
    ASSERT_TRUE(window.release(20, 20));
    expectSeen(window, 0, 20, 20, true, IBehaviorDrag::kDragging, true, 8);
    expectSeen(window, 1, 20, 20, true, IBehaviorDrag::kDragging, true, 8); // the release keeps it
    ASSERT_TRUE(window.moveInSteps(20, 20, 350, 350, 6));
    expectSeen(window, 2, 350, 350, true, IBehaviorDrag::kDragging, true, 7);
    ASSERT_TRUE(window.press(350, 350));
    expectSeen(window, 0, 350, 350, true, IBehaviorDrag::kIdle, false, 6);
    EXPECT_EQ(s.item->GetParent(), s.target) << "the second click dropped it on the target";
    EXPECT_EQ(DragStage::locationOf(*s.item), P(30, 30));
    ASSERT_TRUE(window.release(350, 350));
    expectSeen(window, 1, 350, 350, false, IBehaviorDrag::kIdle, false, 6);
    EXPECT_EQ(s.item->GetParent(), s.target);
}

TEST_F(DragDropWindow, TheSecondPressOfADoubleClickNeitherArmsNorDrops) {
    DragWindow& window = *m_window;
    DragStage s;
    joinOnDrop(s);
    window.attach(s);
    ASSERT_TRUE(window.doubleClick(20, 20));
    expectSeen(window, 0, 20, 20, true, IBehaviorDrag::kPressed, true, 6);
    expectSeen(window, 1, 20, 20, false, IBehaviorDrag::kIdle, false, 6);
    expectSeen(window, 10, 20, 20, false, IBehaviorDrag::kIdle, false, 6);
    expectSeen(window, 18, 20, 20, false, IBehaviorDrag::kIdle, false, 6);
    EXPECT_EQ(s.item->GetParent(), s.stage);
    EXPECT_EQ(DragStage::locationOf(*s.item), P(0, 0));
}

} // namespace dragdropwindowtest
