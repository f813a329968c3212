// Inertial scrolling with injected pointer events (time stamps in milliseconds): the initiate radius, the
// 5 ms sample rule, the 99 ms release rule, fast flings (480 and 640 pixels), slow releases, a press during a
// fling (only this form's fling stops), the constraints, Escape, a refused capture and a plain component.
#include <gtest/gtest.h>

#include "ScrollingFakes.h"

namespace inertialscrollingtest {

using namespace scrollingfakes;

// Each test starts with a 400 x 300 form in the middle of a 3000 x 3000 page, so a drag or fling
// has room in every direction and no expected distance is cut short by the edge of the content.
class InertialScroll : public ::testing::Test, public FormStage {
protected:
    // The order matters: the page gives the form something to scroll over, and ScrollTo is ignored
    // until the form has been activated.
    void SetUp() override {
        addChild("Page", tRect<float>(0, 0, 3000, 3000));
        activate();
        form->ScrollTo(tPoint<float>(1000, 1000));
        form->SetScrollerConstraint(0); // both axes (the default, 1, scrolls only vertically)
    }
    // Returns whether the form consumed the event. The time stamp is set by hand because the
    // sample and release rules depend only on the differences between these stamps.
    bool event(tEventType type, int x, int y, uint32_t t, tKey key = 1) {
        IEvent e(type, IEvent::kSubtypeMouse, key, 0, false, x, y);
        e.m_timeStamp = t;
        return form->HandleEvent(&e);
    }
    // Press at (500, 500) at t0 and start tracking at (500 + dx, 500) 10 ms later.
    void startDrag(uint32_t t0, int dx = -20) {
        // The press only records where the pointer went down. The move 20 pixels away leaves the
        // radius and takes the capture, but does not scroll yet; the moves after it do.
        event(IEvent::kButtonPressed, 500, 500, t0);
        EXPECT_TRUE(event(IEvent::kBrowseOver, 500 + dx, 500, t0 + 10));
        // A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_EQ(form->GetInertialScroller().GetState(), InertialScrolling::kTracking);
    }
    // Flings advance only when the animator list is updated, so this runs them to their end by
    // hand before a final position is compared.
    void settle() {
        scene->GetAnimatorList().Update(1.0f);
        scene->GetAnimatorList().Update(5.0f);
        scene->GetAnimatorList().Update(6.0f);
    }
    InertialScrolling& scroller() { return form->GetInertialScroller(); }
};

TEST_F(InertialScroll, RadiusSamplesAndTheSlowDecay) {
    // The radius is compared as a squared distance: (7, 7) gives 49 + 49 = 98 and stays inside,
    // (10, 1) gives 100 + 1 = 101 and starts tracking.
    EXPECT_FALSE(event(IEvent::kButtonPressed, 100, 100, 1000));
    EXPECT_FALSE(event(IEvent::kBrowseOver, 107, 107, 1010)) << "98 < 100: still within the radius";
    EXPECT_EQ(runtime.m_holder, nullptr);
    EXPECT_TRUE(event(IEvent::kBrowseOver, 110, 101, 1020)) << "101 > 100: tracking";
    EXPECT_EQ(runtime.m_holder, form);
    EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(1000, 1000)) << "the first position does not move";
    EXPECT_TRUE(event(IEvent::kBrowseOver, 90, 101, 1030));
    EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(1020, 1000)) << "the contents follow the pointer";
    // One millisecond is added to the interval, hence 31, and a new sample weighs 0.8 against a
    // previous velocity of zero: about -516 pixels a second.
    EXPECT_FLOAT_EQ(scroller().GetVelocity().x, 0.8f * (-20 * 1000.0f / 31)) << "30 ms since the press";
    EXPECT_TRUE(event(IEvent::kBrowseOver, 80, 101, 1034)) << "consumed, but 4 ms is too soon";
    EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(1020, 1000));
    EXPECT_EQ(scroller().GetLastPoint(), tPoint<int>(90, 101));
    // The rejected move left the last point at 90 and its time at 1030, so this one counts 20
    // pixels over 10 ms and no movement is lost.
    EXPECT_TRUE(event(IEvent::kBrowseOver, 70, 101, 1040));
    EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(1040, 1000)) << "measured from the last accepted sample";
    EXPECT_EQ(scroller().GetLastInterval(), 10);
    EXPECT_TRUE(event(IEvent::kButtonReleased, 70, 101, 1140)) << "100 ms later";
    EXPECT_EQ(scene->GetAnimatorList().size(), 0u) << "no speed left, no fling";
    EXPECT_EQ(runtime.m_holder, nullptr);
    EXPECT_EQ(scroller().GetState(), InertialScrolling::kIdle);
}

// The third case reaches the same velocity as the first but is released 100 ms after its last
// sample, so it must not fling. Doubling the velocity lengthens the fling from 480 to only 640
// pixels, so distance is not proportional to speed.
TEST_F(InertialScroll, FastFlings) {
    // The capturing move is no sample, so the first sample measures from the press: 10 (20) pixels in 7 ms
    // give a velocity of exactly 0.8 x 10 x 1000 / 8 = 1000 (2000) pixels a second, leftwards.
    struct Case {
        int dx;
        uint32_t releaseAfter;
        float velocity, fling;
    } cases[] = {{10, 40, -1000, 480}, {20, 0, -2000, 640}, {10, 100, -1000, 0}};
    for (const Case& c : cases) {
        FormStage stage;
        stage.addChild("Page", tRect<float>(0, 0, 3000, 3000));
        stage.activate();
        stage.form->ScrollTo(tPoint<float>(1000, 1000));
        stage.form->SetScrollerConstraint(0);
        auto send = [&](tEventType type, int x, uint32_t t) {
            IEvent e(type, IEvent::kSubtypeMouse, 1, 0, false, x, 500);
            e.m_timeStamp = t;
            return stage.form->HandleEvent(&e);
        };
        send(IEvent::kButtonPressed, 500, 100);
        send(IEvent::kBrowseOver, 480, 103);
        // Only 4 ms have passed since the capturing move. The sample is accepted because its
        // interval runs from the press at 100, which makes it 7 ms.
        send(IEvent::kBrowseOver, 480 - c.dx, 107);
        EXPECT_FLOAT_EQ(stage.form->GetInertialScroller().GetVelocity().x, c.velocity);
        // Read after the drag has scrolled the form, so that the final comparison measures the
        // fling alone.
        const float at = stage.form->GetScrollPoint().x;
        send(IEvent::kButtonReleased, 480 - c.dx, 107 + c.releaseAfter);
        // One fling puts two entries in the animator list; a release without a fling puts none.
        ASSERT_EQ(stage.scene->GetAnimatorList().size(), c.fling == 0 ? 0u : 2u) << c.releaseAfter;
        stage.scene->GetAnimatorList().Update(1.0f);
        stage.scene->GetAnimatorList().Update(5.0f);
        stage.scene->GetAnimatorList().Update(6.0f);
        EXPECT_NEAR(stage.form->GetScrollPoint().x, at + c.fling, 0.01) << c.releaseAfter;
        EXPECT_EQ(stage.form->GetScrollPoint().y, 1000);
    }
}

TEST_F(InertialScroll, SlowReleaseFlingsByItsOwnMovement) {
    event(IEvent::kButtonPressed, 500, 500, 0);
    event(IEvent::kBrowseOver, 520, 500, 200);
    event(IEvent::kBrowseOver, 521, 500, 400); // velocity 0.2 x 0 + 0.8 x 1000 / 201 = 3.98
    ASSERT_LT(std::fabs(scroller().GetVelocity().x), 10);
    const float at = form->GetScrollPoint().x;
    // The release comes 20 ms after the last move, soon enough to fling, but the speed is very
    // low. The pointer goes from 521 to 524, and the scroll point moves the opposite way by those
    // 3 pixels.
    event(IEvent::kButtonReleased, 524, 500, 420);
    settle();
    EXPECT_NEAR(form->GetScrollPoint().x, at - 3, 0.01) << "the release's own 3 pixels";
}

TEST_F(InertialScroll, PressDuringAFlingStopsOnlyThisForm) {
    auto* other = new UIScrollingForm("Other");
    other->SetWorldRect(tRect<float>(0, 0, 400, 300), true);
    other->InsertChild(makeComponent("Page", tRect<float>(0, 0, 3000, 3000)), -1);
    scene->InsertChild(other, -1);
    other->onActiveTraversal(true);
    other->SetScrollerConstraint(0);
    tPoint<float> delta(-100, 0);
    // Starts a fling on the second form without any pointer events. A delta of -100 moves its
    // scroll point by +100, which is the value checked at the end.
    other->GetInertialScroller().updateActor(delta, true);
    startDrag(0);
    event(IEvent::kBrowseOver, 400, 500, 20);
    event(IEvent::kButtonReleased, 400, 500, 20);
    // Two entries for each form's fling.
    ASSERT_EQ(scene->GetAnimatorList().size(), 4u);
    // These updates leave both flings partway, so the press below interrupts a movement that is
    // still running.
    scene->GetAnimatorList().Update(1.0f);
    scene->GetAnimatorList().Update(1.3f);
    const tPoint<float> mid = form->GetScrollPoint();
    event(IEvent::kButtonPressed, 300, 300, 100);
    scene->GetAnimatorList().Update(1.5f);
    EXPECT_EQ(scene->GetAnimatorList().size(), 2u) << "the other form's fling goes on";
    // Runs the remaining fling to its end. This form has to stay at the position noted before the
    // press while the other one travels its full 100 pixels.
    settle();
    EXPECT_EQ(form->GetScrollPoint(), mid) << "this form stops where it was";
    EXPECT_EQ(other->GetScrollPoint().x, 100);
}

// The capturing move to (480, 470) does not scroll; the next one moves the pointer by (-20, -30),
// so an unconstrained drag scrolls by (20, 30). Constraint 1 keeps only the vertical part, 2 only
// the horizontal part, and 3 keeps both.
TEST_F(InertialScroll, ConstraintsAndEscape) {
    struct Case {
        int constraint;
        tPoint<float> moved;
    } cases[] = {{1, {0, 30}}, {3, {20, 30}}, {2, {20, 0}}};
    for (const Case& c : cases) {
        form->SetScrollerConstraint(c.constraint);
        // The cases share one form, so each measures from where the one before it ended.
        const tPoint<float> at = form->GetScrollPoint();
        event(IEvent::kButtonPressed, 500, 500, 0);
        event(IEvent::kBrowseOver, 480, 470, 10);
        event(IEvent::kBrowseOver, 460, 440, 20);
        // Key 27 marks the release as Escape. It arrives at the same time as the last sample, when
        // an ordinary release at this speed would have started a fling.
        EXPECT_TRUE(event(IEvent::kButtonReleased, 460, 440, 20, 27)) << "Escape ends the drag";
        EXPECT_EQ(scene->GetAnimatorList().size(), 0u) << "without a fling";
        EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(at.x + c.moved.x, at.y + c.moved.y)) << c.constraint;
        EXPECT_EQ(runtime.m_holder, nullptr);
    }
}

TEST_F(InertialScroll, ClicksPassAndCaptureMayBeRefused) {
    EXPECT_FALSE(event(IEvent::kButtonPressed, 100, 100, 0));
    // The squared distance is 25 + 25 = 50, inside the radius, so the whole click passes through
    // and the runtime is never asked for the capture.
    EXPECT_FALSE(event(IEvent::kBrowseOver, 105, 105, 30));
    EXPECT_FALSE(event(IEvent::kButtonReleased, 105, 105, 60)) << "a click inside the radius is never taken";
    EXPECT_EQ(runtime.m_calls, std::vector<std::string>{});
    // With another holder in place the form cannot take the capture. It then has to return to idle
    // and leave the move unconsumed, not track without the capture.
    runtime.m_holder = scene.get();
    EXPECT_FALSE(event(IEvent::kButtonPressed, 100, 100, 100));
    EXPECT_FALSE(event(IEvent::kBrowseOver, 150, 100, 130)) << "refused capture";
    EXPECT_EQ(scroller().GetState(), InertialScrolling::kIdle);
    runtime.m_holder = nullptr;
    // Time stamps that wrap around 2^32 still measure forwards.
    event(IEvent::kButtonPressed, 500, 500, 0xFFFFFFF0u);
    // The press is 16 ms before the wrap and the last move 4 ms after it, so the unsigned
    // difference is 20.
    event(IEvent::kBrowseOver, 480, 500, 0xFFFFFFFAu);
    EXPECT_TRUE(event(IEvent::kBrowseOver, 460, 500, 4u));
    EXPECT_EQ(scroller().GetLastInterval(), 20) << "from the press: the first tracked position is no sample";
    form->onActiveTraversal(false);
    EXPECT_EQ(runtime.m_holder, nullptr) << "detaching while tracking releases the capture";
}

TEST_F(InertialScroll, APlainComponentIsMoved) {
    UIScreenComponent* box = makeComponent("Box", tRect<float>(0, 0, 50, 50));
    InertialScrolling s;
    s.AttachTo(box);
    tPoint<float> d(7, -3);
    // A component that is not a scrolling form is moved by the delta itself, whereas a form's
    // scroll point moves against it.
    s.updateActor(d, true);
    EXPECT_EQ(DragStage::locationOf(*box), tPoint<float>(7, -3));
    // Detached first, so that the scroller does not keep a pointer to the deleted box. The box was
    // never inserted into a parent, so the test deletes it.
    s.AttachTo(nullptr);
    delete box;
}

} // namespace inertialscrollingtest
