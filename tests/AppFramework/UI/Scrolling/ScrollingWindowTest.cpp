// Scrolling by the pointer of a real window: under a private X server, xdotool rolls the wheel, drags a scroll
// bar's thumb and drags and flings a scrolling form in an SDL2 window of the desktop shell's event source. The
// window's inputs, turned into input records by the OpenGL view, go to the form or to the thumb's drag
// behaviour as the runtime dispatches them to a component. The form (0, 0, 600, 600) shows content 3000 high;
// its vertical bar (guide 700-720 x 0-600, thumb 40 high) sends to it by path.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../Widgets/PointerWindow.h"
#include "ScrollingFakes.h"
#include "TestSupport/XvfbServer.h"

namespace scrollingwindowtest {

using namespace scrollingfakes;

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;

struct ScrollDesk {
    ScrollDesk() {
        host = makeComponent("Host", tRect<float>(0, 0, 800, 600));
        host->SetBoxPick(false);
        scene->InsertChild(host, -1);
        form = new UIScrollingForm("Form");
        form->SetWorldRect(tRect<float>(0, 0, 600, 600), true);
        form->InsertChild(makeComponent("Page", tRect<float>(0, 0, 600, 3000)), -1);
        host->InsertChild(form, -1);
        bar = new UIScrollbar("Bar");
        bar->SetSizeTo(MSizeMove::kSizeToOwnRect);
        bar->SetWorldRect(tRect<float>(700, 0, 720, 600), true);
        bar->SetSendCommandsTo(QXString<char>("../Form"));
        bar->SetScrollConstraint(UIScrollbar::kVertical);
        guide = makeComponent("Guide", tRect<float>(700, 0, 720, 600));
        guide->InsertChild(new IBehaviorDrop("Drop"), -1);
        thumb = makeComponent("Thumb", tRect<float>(700, 0, 720, 40));
        drag = new IBehaviorDrag("Drag");
        thumb->InsertChild(drag, -1);
        guide->InsertChild(thumb, -1);
        bar->InsertChild(guide, -1);
        host->InsertChild(bar, -1);
        runtime.m_hitRoot = host;
        host->onActiveTraversal(true);
        frame();
    }
    void frame() { runFramePasses(*host); }
    // Hands an input to the thumb's drag behaviour or to the form; pointer moves as browse-over.
    void deliver(const ViewInput& input) {
        tEventType type = tEventType(input.type);
        if (type == IEvent::kPointerMoved)
            type = IEvent::kBrowseOver;
        IEvent e(type, EventSubType(input.subtype), tKey(input.key), input.modifiers, false, input.x, input.y);
        runtime.m_mouse = tPoint<int>(input.x, input.y);
        if (toThumb) {
            if (type != IEvent::kBrowseOver || runtime.m_holder != nullptr)
                thumb->HandleEvent(&e);
        } else {
            form->HandleEvent(&e);
        }
        frame();
    }

    FakeWidgetRuntime runtime;
    std::unique_ptr<ScriptedScene> scene = std::make_unique<ScriptedScene>();
    UIScreenComponent* host;
    UIScrollingForm* form;
    UIScrollbar* bar;
    UIScreenComponent* guide;
    UIScreenComponent* thumb;
    IBehaviorDrag* drag;
    bool toThumb = false;
};

class ScrollingWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.ok());
        m_window = std::make_unique<widgetfakes::PointerWindow>("scroll", kWindowWidth, kWindowHeight);
        ASSERT_TRUE(m_window->ok());
        ASSERT_TRUE(m_window->moveTo(300, 300));
        m_window->setDeliver([this](const ViewInput& input) { m_desk.deliver(input); });
    }
    void TearDown() override { m_window.reset(); }

    testsupport::XvfbServer m_server;
    ScrollDesk m_desk;
    std::unique_ptr<widgetfakes::PointerWindow> m_window;
};

TEST_F(ScrollingWindow, TheWheelScrollsTheFormAndItsBar) {
    ASSERT_EQ(m_desk.form->GetVerticalScrollbar(), m_desk.bar);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_window->run({"click", "5"}, IEvent::kScrollWheel, 300, 300));
    EXPECT_EQ(m_desk.form->GetScrollPoint().y, 30);
    EXPECT_EQ(m_desk.bar->GetValue(), 30);
    // Shift is held (its key-down seen) before the wheel turns: the modifiers are read as the wheel's event is.
    ASSERT_TRUE(m_window->run({"keydown", "shift"}, IEvent::kButtonPressed, 300, 300));
    ASSERT_TRUE(m_window->run({"click", "5"}, IEvent::kScrollWheel, 300, 300));
    ASSERT_TRUE(m_window->run({"keyup", "shift"}, IEvent::kButtonReleased, 300, 300));
    EXPECT_EQ(m_desk.form->GetScrollPoint().y, 30) << "a wheel with a modifier does nothing";
}

TEST_F(ScrollingWindow, DraggingTheThumbScrollsInProportion) {
    m_desk.toThumb = true;
    ASSERT_TRUE(m_window->moveTo(710, 20));
    ASSERT_TRUE(m_window->press(710, 20));
    ASSERT_TRUE(m_window->moveInSteps(710, 20, 710, 300, 7));
    // The track is 560 pixels long (600 less the thumb): 280 pixels are half the range [0, 2400].
    EXPECT_NEAR(m_desk.bar->GetValue(), 1200, 0.01);
    EXPECT_NEAR(m_desk.form->GetScrollPoint().y, 1200, 0.01);
    ASSERT_TRUE(m_window->release(710, 300));
}

TEST_F(ScrollingWindow, AFastReleaseFlingsAndAPausedOneDoesNot) {
    struct Case {
        bool pause;
        size_t animators;
    } cases[] = {{false, 2}, {true, 0}};
    int x = 100;
    for (const Case& c : cases) {
        m_desk.scene->GetAnimatorList().AbortAll(false);
        m_desk.form->SetScrollerConstraint(1);
        m_desk.form->ScrollTo(tPoint<float>(0, 1000));
        ASSERT_TRUE(m_window->moveTo(x, 400));
        ASSERT_TRUE(m_window->press(x, 400));
        ASSERT_TRUE(m_window->moveInSteps(x, 400, x, 240, 4));
        EXPECT_GT(m_desk.form->GetScrollPoint().y, 1000) << "the contents followed the pointer";
        // The fast release comes with the last move; a slow one 0.2 s after it (past the speed's lifetime).
        if (c.pause) {
            ASSERT_TRUE(m_window->moveTo(x, 200));
            ASSERT_TRUE(m_window->run({"sleep", "0.2", "mouseup", "1"}, IEvent::kButtonReleased, x, 200));
        } else {
            ASSERT_TRUE(m_window->moveAndRelease(x, 200));
        }
        EXPECT_EQ(m_desk.scene->GetAnimatorList().size(), c.animators) << (c.pause ? "paused" : "at once");
        x += 150; // away from the last press, so that no double click is made
    }
}

} // namespace scrollingwindowtest
