// The scroll bar: range and value rules, the requests it sends and to whom, the thumb track (also under a
// rotated and scaled guide, against NumPy), thumb drags, paging by the pointer, activation and the checks on
// requests that merely carry a scroll bar's command names.
#include <sstream>

#include <gtest/gtest.h>

#include "ScrollingFakes.h"
#include "TestSupport/HostileButton.h"
#include "TestSupport/RunProgram.h"

namespace scrollbartest {

using namespace scrollingfakes;

// The bar sits inside a host whose spy records each request that reaches it. Tests activate the
// stage themselves, because some have to change the bar, its guide or its thumb first. With a 200
// high guide and a 20 high thumb the thumb's top runs from 0 to 180, and the default range is 0 to
// 100, so one unit of value is 1.8 pixels.
class Scrollbar : public ::testing::Test, public BarStage {
protected:
    // Imitates a drag in the order the bar relies on: the thumb is moved first, then the request
    // tells the bar to work out its value from the thumb's new place.
    void dragThumbTo(float y) {
        thumb->SetJointTranslation(0, y, 0);
        IDragCommandRequest over(IDragCommandRequest::kDragOver, thumb, QXString<char>(), nullptr, false, {});
        EXPECT_TRUE(bar->OnCommand(over));
    }
};

TEST_F(Scrollbar, ActivationLinksAndResendsTheValue) {
    // On activation the bar announces itself first and then sends its value. The previous value is
    // given as one less than the current one, so the request shows a change even though the value
    // stayed the same, also for 0, where it is -1.
    struct Case {
        float value;
        std::vector<std::string> seen;
    } cases[] = {{7, {"activation 1 1", "value 6 7"}}, {0, {"activation 1 1", "value -1 0"}}};
    for (const Case& c : cases) {
        BarStage stage;
        stage.bar->setValue(c.value, false);
        // Drops whatever was recorded before activation, so the list holds only what activation
        // sends.
        stage.spy->m_seen.clear();
        stage.activate();
        EXPECT_EQ(stage.spy->m_seen, c.seen) << c.value;
        EXPECT_EQ(stage.bar->GetThumb(), stage.thumb);
        EXPECT_EQ(stage.bar->GetGuide(), stage.guide);
        EXPECT_FLOAT_EQ(stage.bar->GetThumbLength(), 20);
        EXPECT_FLOAT_EQ(stage.thumbY(), c.value / 100 * 180) << "track 0..180";
    }
}

TEST_F(Scrollbar, RangeAndValueRules) {
    activate();
    spy->m_seen.clear();
    // A maximum below the minimum is raised to it, so (5, 2) becomes 5 to 5 and the value 0 is
    // clamped to 5.
    bar->SetMinMax(5, 2);
    float lo, hi;
    bar->GetMinMax(lo, hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 5);
    EXPECT_EQ(bar->GetValue(), 5);
    EXPECT_FLOAT_EQ(thumbY(), 0) << "an empty range puts the thumb at the track start";
    EXPECT_TRUE(spy->m_seen.empty()) << "a range change sends nothing";

    bar->SetMinMax(0, 10);
    bar->setValue(10, true);
    spy->m_seen.clear();
    bar->setValue(10, true);
    bar->setValue(50, true);
    EXPECT_TRUE(spy->m_seen.empty()) << "the current value, and a value clamped to it, send nothing";

    // At 2 in a range of 0 to 10 the thumb stands at 36. The new range 5 to 15 clamps the value to
    // 5 at once, but the thumb goes to the track start only in the update traversal.
    bar->setValue(2, true);
    spy->m_seen.clear();
    const float before = thumbY();
    bar->SetMinMax(5, 15);
    EXPECT_EQ(bar->GetValue(), 5);
    EXPECT_TRUE(spy->m_seen.empty());
    EXPECT_EQ(thumbY(), before) << "a moved range only reports; the thumb follows at the update";
    bar->UpdateTraversal(IUpdateContext());
    EXPECT_FLOAT_EQ(thumbY(), 0);

    // One bad bound drops the whole call, so the minimum stays 5. An infinite value is ignored
    // too, not clamped to the maximum.
    bar->SetMinMax(NAN, 3);
    bar->setValue(INFINITY, true);
    bar->SetUnitIncrement(NAN);
    bar->GetMinMax(lo, hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(bar->GetValue(), 5);
    EXPECT_EQ(bar->GetUnitIncrement(), 1) << "non-finite numbers are ignored";

    for (int constraint : {-1, 3, 7}) {
        bar->SetScrollConstraint(constraint);
        EXPECT_EQ(bar->effectiveOrientation(), UIScrollbar::kVertical) << constraint << " counts as 0 (automatic)";
    }
}

TEST_F(Scrollbar, CollapsedInsetsFixTheThumb) {
    auto* drop = new IBehaviorDrop("Drop");
    // The top and bottom insets add up to 300 on a guide 200 high, so no track is left between
    // them.
    drop->SetInsets(tRect<float>(0, 150, 0, 150));
    guide->InsertChild(drop, -1);
    activate();
    EXPECT_EQ(bar->GetGuideInsets(), tRect<float>(0, 150, 0, 150));
    float at[2];
    for (int i = 0; i < 2; ++i) {
        bar->setValue(i == 0 ? 0.0f : 100.0f, true);
        at[i] = thumbY();
    }
    // The midpoint is 100. At the minimum the thumb's top lies on it; at the maximum its bottom
    // does, which puts the top at 100 - 20 = 80.
    EXPECT_FLOAT_EQ(at[0], 100) << "the track collapses to the guide's midpoint: the thumb's top there";
    EXPECT_FLOAT_EQ(at[1], 80) << "and its bottom there";
}

TEST_F(Scrollbar, ThumbDrags) {
    activate();
    spy->m_seen.clear();
    // The fraction is 0.99995, which would give 99.995 without the snap to the end. Likewise 0.01
    // of 180 pixels is a fraction of about 0.00006 and becomes exactly 0.
    dragThumbTo(180 * 0.99995f);
    EXPECT_EQ(bar->GetValue(), 100) << "within 0.0001 of the end sets the maximum exactly";
    EXPECT_FLOAT_EQ(thumbY(), 180 * 0.99995f) << "the thumb stays where the drag put it";
    dragThumbTo(0.01f);
    EXPECT_EQ(bar->GetValue(), 0);
    dragThumbTo(90);
    EXPECT_FLOAT_EQ(bar->GetValue(), 50);
    // Each request carries the value the drag before it left behind, so snapped ends are reported
    // as exact values.
    EXPECT_EQ(spy->m_seen, (std::vector<std::string>{"value 0 100", "value 100 0", "value 0 50"}));

    bar->SetMinMax(5, 5);
    dragThumbTo(120);
    EXPECT_FLOAT_EQ(thumbY(), 0) << "an empty range snaps the thumb back";

    IDragCommandRequest start(IDragCommandRequest::kDragStart, thumb, QXString<char>(), nullptr, false, {});
    // The range is still empty, so a drag-over would have sent the thumb back to 0. Staying at 60
    // shows that the start command does not touch it.
    thumb->SetJointTranslation(0, 60, 0);
    EXPECT_TRUE(bar->OnCommand(start)) << "other drag commands are handled and do nothing";
    EXPECT_FLOAT_EQ(thumbY(), 60);
}

TEST_F(Scrollbar, SteppingCommands) {
    activate();
    bar->setValue(50, true);
    // Paging compares the pointer with the thumb's canvas rectangle, which the frame passes bring
    // up to date. They therefore run after each change of value.
    runFramePasses(*host);
    bar->SetPageIncrement(10);
    // The cases build on one another. Before "page" the value is 50 and the thumb's top is at 90,
    // so a pointer at 89 is just above it and pages back to 40.
    struct Case {
        const char* command;
        int pointerY;
        float expected;
    } cases[] = {{"Inc", 0, 51},       {"Dec", 0, 50},       {"PageInc", 0, 60},     {"PageDec", 0, 50},
                 {"page", 89, 40},     {"Page", 0, 30}};
    for (const Case& c : cases) {
        tRect<int> t;
        thumb->GetCanvasRect(t);
        // The page command carries no position; the bar uses the one from the last pointer event
        // it handled.
        IEvent move(IEvent::kBrowseOver, IEvent::kSubtypeMouse, 0, 0, false, 5, c.pointerY);
        bar->HandleEvent(&move);
        ICommandSGRoutedRequest request(c.command, nullptr);
        EXPECT_TRUE(bar->OnCommand(request)) << c.command;
        EXPECT_FLOAT_EQ(bar->GetValue(), c.expected) << c.command << " thumb top " << t.top;
        runFramePasses(*host);
    }
    // The pointer exactly on the thumb's top edge pages forward.
    tRect<int> t;
    // The value is now 30, so the top edge is at 54 and the page goes forward to 40.
    thumb->GetCanvasRect(t);
    IEvent onEdge(IEvent::kBrowseOver, IEvent::kSubtypeMouse, 0, 0, false, 5, t.top);
    bar->HandleEvent(&onEdge);
    const float before = bar->GetValue();
    ICommandSGRoutedRequest page("Page", nullptr);
    bar->OnCommand(page);
    EXPECT_FLOAT_EQ(bar->GetValue(), before + 10);

    // With no step to take, the bar neither changes its value nor consumes the command.
    bar->SetUnitIncrement(0);
    spy->m_seen.clear();
    ICommandSGRoutedRequest inc("Inc", nullptr);
    bar->OnCommand(inc);
    EXPECT_EQ(spy->m_seen, std::vector<std::string>{"plain Inc"}) << "a zero step goes on to the host";
}

TEST_F(Scrollbar, PointerCapture) {
    activate();
    IEvent press(IEvent::kButtonPressed, IEvent::kSubtypeMouse, 1, 0, false, 3, 4);
    IEvent release(IEvent::kButtonReleased, IEvent::kSubtypeMouse, 1, 0, false, 3, 4);
    EXPECT_TRUE(bar->HandleEvent(&press));
    EXPECT_TRUE(bar->IsMouseCaptured());
    EXPECT_EQ(runtime.m_holder, bar);
    EXPECT_TRUE(bar->HandleEvent(&release));
    EXPECT_FALSE(bar->IsMouseCaptured());
    EXPECT_EQ(runtime.m_holder, nullptr);
    // With input disabled the same press that was taken above is left unhandled.
    bar->SetInputEnabled(false);
    EXPECT_FALSE(bar->HandleEvent(&press));
}

TEST_F(Scrollbar, Receivers) {
    // A global reference, a path to a component, a path to a node that is no component (swallowed).
    auto* other = makeComponent("Other", tRect<float>(0, 0, 10, 10));
    auto* otherSpy = new ScrollSpy();
    other->InsertChild(otherSpy, -1);
    host->InsertChild(other, -1);
    auto* plain = new MGroup("Plain");
    host->InsertChild(plain, -1);
    scene->GetGlobalReferences().AddReference(UniqueString::Get("Ref"), other, nullptr, 0);
    activate();
    // The two counts say how many requests reach the host's spy and the other component's spy. A
    // path that leads to nothing usable does not fall back to the host.
    struct Case {
        const char* path;
        size_t hostSees, otherSees;
    } cases[] = {{"G Ref", 0, 1}, {"../Other", 0, 1}, {"../Plain", 0, 0}, {"../Missing", 0, 0}, {"", 1, 0}};
    for (const Case& c : cases) {
        spy->m_seen.clear();
        otherSpy->m_seen.clear();
        bar->SetSendCommandsTo(QXString<char>(c.path));
        // The value has to change each time, since setting the current value sends nothing and a
        // count of zero would then prove nothing.
        bar->setValue(bar->GetValue() + 1, true);
        EXPECT_EQ(spy->m_seen.size(), c.hostSees) << c.path;
        EXPECT_EQ(otherSpy->m_seen.size(), c.otherSees) << c.path;
    }
}

TEST_F(Scrollbar, PlainRequestsWithTheBarsNamesAreNotRead) {
    // Buttons on the thumb whose commands carry the names of the scroll requests: nothing is linked or
    // scrolled, and the requests go on as plain ones (under AddressSanitizer nothing is read past them).
    activate();
    // These requests share only their names with the drag and scroll requests, so the bar has to
    // tell them apart by type before reading any extra fields.
    for (const char* command : {"DragCmd", "_ScrollbarActivation", "Scroll.Vertical"}) {
        UIScreenComponent* button = testsupport::makeHostileButton(command);
        thumb->InsertChild(button, -1);
        button->onActiveTraversal(true);
        spy->m_seen.clear();
        const float before = bar->GetValue();
        testsupport::pressHostileButton(*button);
        EXPECT_EQ(bar->GetValue(), before) << command;
        ASSERT_EQ(spy->m_seen.size(), 1u) << command;
        // Searching backwards from position 0 finds the text only at the very start, so this
        // checks the prefix.
        EXPECT_EQ(spy->m_seen[0].rfind("plain ", 0), 0u) << command;
    }
}

TEST_F(Scrollbar, ThumbTrackUnderATransformedGuideMatchesNumPy) {
    // Rotation with unequal scaling makes swapped axes or a wrong order of steps show up, which a
    // plain guide would hide. The insets and the drag area differ on most sides for the same
    // reason.
    guide->SetJointRotation(0, 0, 30);
    guide->SetJointScaling(2, 1.5f, 1);
    guide->SetJointTranslation(40, 60, 0);
    thumb->SetJointTranslation(3, 4, 0);
    auto* drop = new IBehaviorDrop("Drop");
    drop->SetInsets(tRect<float>(2, 5, 3, 7));
    guide->InsertChild(drop, -1);
    auto* drag = new IBehaviorDrag("Drag");
    drag->SetConstrainToArea(tRect<float>(1, 2, 1, 3));
    thumb->InsertChild(drag, -1);
    activate();
    // Works out the track from the placement set above, so that both calculations start from the
    // same state.
    bar->updateThumbPosParams();
    const tRect<float> g = guide->GetFinalizedWorldRect();
    tRect<float> t;
    thumb->GetRect(t);
    const ITransform2d m = guide->GetTransformMatrix();
    std::ostringstream args;
    // All sixteen numbers go to the script as one argument: the guide's rectangle, the thumb's
    // rectangle, the matrix row by row and the thumb's location. Their order is the contract with
    // the script.
    args << g.left << ' ' << g.top << ' ' << g.right << ' ' << g.bottom << ' ' << t.left << ' ' << t.top << ' '
         << t.right << ' ' << t.bottom << ' ' << m.a << ' ' << m.b << ' ' << m.tx << ' ' << m.c << ' ' << m.d << ' '
         << m.ty << ' ' << DragStage::locationOf(*thumb).x << ' ' << DragStage::locationOf(*thumb).y;
    std::istringstream out(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/UI/scrollbar_track.py"), args.str()}));
    float sx, sy, ex, ey;
    // If the script fails or prints too little, the test stops here and does not compare
    // uninitialised numbers.
    ASSERT_TRUE(out >> sx >> sy >> ex >> ey);
    // The stream writes six significant digits by default, so the script works on slightly rounded
    // input and an exact match cannot be expected.
    EXPECT_NEAR(bar->GetTrackStart().x, sx, 1e-3);
    EXPECT_NEAR(bar->GetTrackStart().y, sy, 1e-3);
    EXPECT_NEAR(bar->GetTrackEnd().x, ex, 1e-3);
    EXPECT_NEAR(bar->GetTrackEnd().y, ey, 1e-3);
}

} // namespace scrollbartest
