// The scrolling form: scrolls before activation, content areas (empty, narrow, bordered), named positions
// with and without keeping the viewer inside, scroll bar ranges and links, the wheel, following content that
// shrinks, the zoom, the checks on plain requests that carry the form's command names, and the joint's
// rectangle and its sides, which the form answers as zero and does not take.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Visuals/ICamera.h"
#include "ScrollingFakes.h"
#include "TestSupport/HostileButton.h"
#include "Utils/Storage/MemStorage.h"

namespace scrollingformtest {

using namespace scrollingfakes;

// A scroll bar (guide and thumb) next to the form, sending to it by path.
UIScrollbar* makeLinkedBar(MGroup& parent) {
    // The parent must also hold a child named "Form", because the bar's path goes up one level and
    // down to it. The parent takes the bar, which is returned inactive: the caller activates it
    // once the form is active, and that is when the two are linked.
    auto* bar = new UIScrollbar("Bar");
    auto* guide = makeComponent("Guide", tRect<float>(0, 0, 20, 200));
    guide->InsertChild(makeComponent("Thumb", tRect<float>(0, 0, 20, 20)), -1);
    bar->InsertChild(guide, -1);
    bar->SetSendCommandsTo(QXString<char>("../Form"));
    bar->SetScrollConstraint(UIScrollbar::kVertical);
    parent.InsertChild(bar, -1);
    return bar;
}

// There is no SetUp, because many settings have to be made before activation. Tests with a table
// of cases build a fresh FormStage for each case, so that no scroll position carries over.
class ScrollingForm : public ::testing::Test, public FormStage {};

TEST_F(ScrollingForm, ScrollsBeforeActivationAreIgnored) {
    addChild("Page", tRect<float>(0, 0, 1000, 1000));
    form->SetScrolledMethod(QXString<char>("Moved"));
    form->ScrollTo(tPoint<float>(50, 60));
    EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(0, 0));
    // Activates the form once and then deactivates it, to show that being inactive now is what
    // counts, not whether the form has ever been active.
    activate();
    form->onActiveTraversal(false);
    form->ScrollTo(tPoint<float>(50, 60));
    EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(0, 0)) << "inactive";
    EXPECT_TRUE(scripts.m_calls.empty());
    form->onActiveTraversal(true);
    form->ScrollTo(tPoint<float>(50, 60));
    EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(50, 60));
    // The script method is called once for the single scroll that took effect; the two ignored
    // ones called nothing.
    ASSERT_EQ(scripts.m_calls, std::vector<std::string>{"Moved"});
    ASSERT_EQ(scripts.m_args[0].size(), 3u);
    // The new scroll point is in the second and third arguments.
    EXPECT_FLOAT_EQ(scripts.m_args[0][1].toFloat32(), 50);
    EXPECT_FLOAT_EQ(scripts.m_args[0][2].toFloat32(), 60);
    // One coordinate that is not a number drops the whole scroll, including the valid 0 for y.
    form->ScrollTo(tPoint<float>(NAN, 0));
    EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(50, 60));
}

TEST_F(ScrollingForm, ContentAreasAndNamedPositions) {
    // The viewer is 400 x 300. Kept inside a 1000 x 1000 page it can reach 1000 - 400 = 600 and
    // 1000 - 300 = 700, and the centre is half of that, (300, 350). Without keeping, the right
    // edge itself becomes the scroll point, at x = 1000. Content narrower than the viewer holds x
    // at 0 while y still scrolls.
    struct Case {
        const char* what;
        tRect<float> child; // empty: no child with an extent
        bool keep;
        tPoint<float> scrollTo;
        int named; // -1: scroll to the point
        tPoint<float> expected;
    } cases[] = {
        {"top right, kept", {0, 0, 1000, 1000}, true, {}, UIScrollingForm::TopRight, {600, 0}},
        {"top right, not kept", {0, 0, 1000, 1000}, false, {}, UIScrollingForm::TopRight, {1000, 0}},
        {"bottom right, kept", {0, 0, 1000, 1000}, true, {}, UIScrollingForm::BottomRight, {600, 700}},
        {"centre", {0, 0, 1000, 1000}, true, {}, UIScrollingForm::Center, {300, 350}},
        {"above 6", {0, 0, 1000, 1000}, false, {}, 7, {0, 0}},
        {"narrow content", {0, 0, 100, 1000}, true, {30, 10}, -1, {0, 10}},
        {"narrow content, left", {0, 0, 100, 1000}, true, {-50, 0}, -1, {0, 0}},
        {"empty content", {}, true, {50, 50}, -1, {0, 0}},
        {"empty content, not kept", {}, false, {50, 50}, -1, {50, 50}},
    };
    for (const Case& c : cases) {
        FormStage stage;
        if (c.child.right > 0)
            stage.addChild("Page", c.child);
        stage.form->SetKeepViewerWithinContent(c.keep);
        // Switched off so that the result comes from ScrollTo alone and not from a later
        // correction to the content.
        stage.form->SetAutoScrollToKeepContentInView(false);
        stage.activate();
        // Starts away from the origin where the content allows it, so that an expected (0, 0)
        // shows a real move and not a call that did nothing. This matters for the unknown position
        // 7.
        stage.form->ScrollTo(tPoint<float>(20, 20));
        if (c.named >= 0)
            stage.form->ScrollTo(UIScrollingForm::ScrollTo_t(c.named));
        else
            stage.form->ScrollTo(c.scrollTo);
        EXPECT_EQ(stage.form->GetScrollPoint(), c.expected) << c.what;
        // With no content to measure, a form that keeps the viewer inside takes the viewing area
        // as its content, which leaves nowhere to scroll.
        if (c.child.right == 0 && c.keep) {
            EXPECT_EQ(stage.form->GetContentArea(), stage.form->GetViewingArea()) << c.what;
        }
    }
}

TEST_F(ScrollingForm, BordersWidenTheContent) {
    addChild("Page", tRect<float>(10, 20, 110, 220));
    form->SetBorders(tRect<float>(1, 2, 3, 4));
    activate();
    // Each border pushes its own side outwards: 10 - 1, 20 - 2, 110 + 3 and 220 + 4.
    EXPECT_EQ(form->GetContentArea(), tRect<float>(9, 18, 113, 224));
}

TEST_F(ScrollingForm, ScrollbarRanges) {
    // The range ends at the content height minus the viewer height, 1000 - 300.2 = 699.8. Content
    // shorter than the viewer gives an empty range, not a negative one.
    struct Case {
        float contentBottom;
        float lo, hi;
    } cases[] = {{1000, 0, 699.8f}, {100, 0, 0}};
    for (const Case& c : cases) {
        FormStage stage;
        stage.form->SetWorldRect(tRect<float>(0, 0, 400, 300.2f), true);
        stage.addChild("Page", tRect<float>(0, 0, 400, c.contentBottom));
        UIScrollbar* bar = makeLinkedBar(*stage.scene);
        stage.activate();
        // The bar is activated after the form; its activation request is what makes the form link
        // it and set its range and steps.
        bar->onActiveTraversal(true);
        ASSERT_EQ(stage.form->GetVerticalScrollbar(), bar);
        float lo, hi;
        bar->GetMinMax(lo, hi);
        EXPECT_FLOAT_EQ(lo, c.lo);
        EXPECT_NEAR(hi, c.hi, 1e-3);
        // The steps are whole numbers although the viewer is 300.2 high: a page is 300 and a unit
        // is a tenth of that.
        EXPECT_EQ(bar->GetPageIncrement(), 300);
        EXPECT_EQ(bar->GetUnitIncrement(), 30);
        // Only the long page leaves room to scroll. The two directions are tried one after the
        // other with different values, so neither check can pass on what the other left behind.
        if (c.contentBottom == 1000) {
            bar->setValue(120, true);
            EXPECT_EQ(stage.form->GetScrollPoint(), tPoint<float>(0, 120)) << "the bar drives the form";
            stage.form->ScrollTo(tPoint<float>(0, 200));
            EXPECT_EQ(bar->GetValue(), 200) << "the form drives the bar";
        }
        bar->onActiveTraversal(false);
        EXPECT_EQ(stage.form->GetVerticalScrollbar(), nullptr);
        // Linked again, so that the removal below is tested by itself and not after a deactivation
        // that has already unlinked the bar.
        bar->onActiveTraversal(true);
        stage.scene->RemoveChild(bar, false);
        EXPECT_EQ(stage.form->GetVerticalScrollbar(), nullptr) << "a bar that leaves is unlinked";
        // RemoveChild was told not to delete the bar, so it belongs to the test now.
        delete bar;
    }
}

TEST_F(ScrollingForm, Wheel) {
    addChild("Page", tRect<float>(0, 0, 1000, 1000));
    activate();
    // Three wheel events of 10 each add up to 30. The wheel scrolls vertically under constraints 0
    // and 1; Shift stops that, and so do constraints 2 and 3, although 3 lets a drag move both
    // axes.
    struct Case {
        int constraint;
        unsigned short modifiers;
        float dy;
    } cases[] = {{1, 0, 30}, {0, 0, 30}, {1, IEvent::kModShift, 0}, {2, 0, 0}, {3, 0, 0}};
    for (const Case& c : cases) {
        // Puts y back to 100, so each case measures its own three events.
        form->ScrollTo(tPoint<float>(0, 100));
        form->SetScrollerConstraint(c.constraint);
        for (int i = 0; i < 3; ++i) {
            IEvent wheel(IEvent::kScrollWheel, IEvent::kSubtypeMouse, 10, c.modifiers, false, 50, 50);
            EXPECT_FALSE(form->HandleEvent(&wheel)) << "the wheel is never consumed";
        }
        EXPECT_EQ(form->GetScrollPoint().y, 100 + c.dy) << c.constraint << " " << c.modifiers;
    }
}

TEST_F(ScrollingForm, FollowsShrinkingContent) {
    // At x = 600 the viewer's right edge is at 1000. When the page shrinks to 800 the form scrolls
    // back to 800 - 400 = 400. A page of 300 is narrower than the viewer, so the left edges are
    // aligned at 0.
    struct Case {
        float newRight;
        float x;
    } cases[] = {{800, 400}, {300, 0}};
    for (const Case& c : cases) {
        FormStage stage;
        UIScreenComponent* page = stage.addChild("Page", tRect<float>(0, 0, 1000, 300));
        // Keeping the viewer inside is off, so the correction comes from the automatic scrolling,
        // which this test leaves on.
        stage.form->SetKeepViewerWithinContent(false);
        stage.activate();
        stage.form->ScrollTo(tPoint<float>(600, 0));
        page->SetWorldRect(tRect<float>(0, 0, c.newRight, 300), true);
        // The form looks at its content again in the update traversal, so the scroll point is
        // compared only after it.
        stage.form->UpdateTraversal(IUpdateContext());
        EXPECT_EQ(stage.form->GetScrollPoint().x, c.x) << "right edges meet, or the left ones";
    }
}

TEST_F(ScrollingForm, ZoomAndViewTransform) {
    addChild("Page", tRect<float>(0, 0, 1000, 1000));
    activate();
    form->ScrollTo(tPoint<float>(100, 50));
    form->SetZoom(2);
    // At zoom 2 the 400 x 300 viewport shows 200 x 150 of the content, starting at the scroll
    // point.
    EXPECT_EQ(form->GetViewingArea(), tRect<float>(100, 50, 300, 200));
    const ITransform2d view = form->GetViewTransform();
    EXPECT_EQ(view(tPoint<float>(100, 50)), tPoint<float>(0, 0)) << "the scroll point is at the corner";
    EXPECT_EQ(view(tPoint<float>(110, 60)), tPoint<float>(20, 20));
    // A zoom has to be finite and above zero; other values leave the current one in place.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
        form->SetZoom(bad);
        EXPECT_EQ(form->GetZoom(), 2) << bad;
    }
    form->RotateViewport(90);
    EXPECT_EQ(form->GetRotation(), 90);
    // The point is 10 to the right of the scroll point, 20 after the zoom, and the quarter turn
    // carries it from the x axis to the y axis.
    tPoint<float> r = form->GetViewTransform()(tPoint<float>(110, 50));
    EXPECT_NEAR(r.x, 0, 1e-4);
    EXPECT_NEAR(r.y, 20, 1e-4);
    // "Width" sets zoom = viewport width / width.
    IPropertyList list;
    list.emplace_back(nullptr, &g_PropDef_ViewportDimensionW, IVariant(100.0f), 0);
    auto it = list.begin(), end = list.end();
    EXPECT_EQ(form->Set(it, end), 1u);
    // The viewport is 400 wide, so a width of 100 gives 400 / 100 = 4 and replaces the zoom of 2.
    EXPECT_EQ(form->GetZoom(), 4);
}

TEST_F(ScrollingForm, AnimatorPathScrolls) {
    addChild("Page", tRect<float>(0, 0, 1000, 1000));
    activate();
    // Each pin sets one coordinate, so the second call has to keep the x that the first one set.
    EXPECT_TRUE(form->SetPinValue(UniqueString::Get("Viewport.ScrollPoint.X"), IVariant(70.0f)));
    EXPECT_TRUE(form->SetPinValue(UniqueString::Get("Viewport.ScrollPoint.Y"), IVariant(80.0f)));
    EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(70, 80));
}

TEST_F(ScrollingForm, PlainRequestsWithTheFormsNamesAreNotRead) {
    addChild("Page", tRect<float>(0, 0, 1000, 1000));
    auto* spy = new ScrollSpy();
    form->InsertChild(spy, 0);
    // The spy records each request but passes it on, so the form itself still has to decide what
    // to do with it.
    spy->m_takes = false;
    activate();
    for (const char* command : {"_ScrollbarActivation", "Scroll.Vertical", "DragCmd"}) {
        UIScreenComponent* button = testsupport::makeHostileButton(command);
        form->InsertChild(button, -1);
        button->onActiveTraversal(true);
        spy->m_seen.clear();
        testsupport::pressHostileButton(*button);
        EXPECT_EQ(form->GetScrollPoint(), tPoint<float>(0, 0)) << command;
        EXPECT_EQ(form->GetVerticalScrollbar(), nullptr) << command;
        // The name is recorded only up to the dot, so "Scroll.Vertical" appears as "plain Scroll".
        // For names without a dot, find returns npos and substr keeps the whole name.
        EXPECT_EQ(spy->m_seen, std::vector<std::string>{"plain " + std::string(command).substr(
                                                                       0, std::string(command).find('.'))})
            << command;
    }
}

TEST_F(ScrollingForm, CamerasShowingOtherNodesAreNotSaved) {
    // The form under the scene's view group holds the scene's own camera and one showing something else.
    auto* viewGroup = new MGroup("ViewGroup");
    // Taken out without being deleted, because the same form goes back in below the view group.
    scene->RemoveChild(form, false);
    viewGroup->InsertChild(form, -1);
    scene->InsertChild(viewGroup, -1);
    auto* content = new MGroup("Content");
    scene->InsertChild(content, -1);
    // The scene's content node is the reference: a camera aimed at it counts as the scene's own,
    // and one aimed at another node does not.
    scene->SetContentNode(content);
    auto* own = new ICamera();
    auto* other = new ICamera();
    form->InsertChild(own, -1);
    form->InsertChild(other, -1);
    own->Init(content);
    other->Init(viewGroup);
    MemStorage out(true);
    // Writing is what settles the cameras' saveable flags, so they are read afterwards. The
    // written bytes are not examined.
    form->Write(out);
    EXPECT_TRUE(own->IsSaveable());
    EXPECT_FALSE(other->IsSaveable());
}

// The joint's rectangle and each of its sides read as zero and take writes without effect; the sides are the
// same records as those of the form's own "Rect", which answers (and moves the form) only as a whole.
TEST_F(ScrollingForm, TheJointsRectangleAndItsSidesReadZeroAndWritesChangeNothing) {
    // No side is zero, so a zero read cannot be the form's real rectangle. Only the last record in
    // the table, the form's own "Rect", gives these numbers back.
    const tRect<float> placed(10, 20, 110, 220);
    const struct {
        const _data_member_info* info;
        std::vector<float> read; // what a read gives
    } reads[] = {
        {&g_PropDef_JointRect, {0, 0, 0, 0}},
        {&g_PropDef_RectLeft, {0}},
        {&g_PropDef_RectTop, {0}},
        {&g_PropDef_RectRight, {0}},
        {&g_PropDef_RectBottom, {0}},
        {&g_PropDef_Rect, {10, 20, 110, 220}},
    };
    form->SetWorldRect(placed, true);
    for (const auto& c : reads) {
        SCOPED_TRACE(std::string(*c.info->name) + " " + std::to_string(c.info->id));
        IPropertyList read;
        // Get returns the number of entries it added: four for a whole rectangle and one for a
        // single side.
        ASSERT_EQ(form->Get(c.info, read, ISceneGNode::kValueAsHeld), c.read.size());
        EXPECT_EQ(read.front().info, c.info);
        for (size_t i = 0; i < c.read.size(); ++i)
            EXPECT_EQ(read[i].value.toFloat32(), c.read[i]) << i;
    }

    // The joint's records are accepted and counted as taken even though they change nothing, so
    // the caller moves past them. Only "Rect" gives the form the new values 1, 2, 3 and 4.
    const struct {
        const _data_member_info* info;
        unsigned taken;    // entries the write takes (the values, never the entry after them)
        tRect<float> rect; // the form's rectangle afterwards
    } writes[] = {
        {&g_PropDef_JointRect, 4, placed},  {&g_PropDef_RectLeft, 1, placed},
        {&g_PropDef_RectTop, 1, placed},    {&g_PropDef_RectRight, 1, placed},
        {&g_PropDef_RectBottom, 1, placed}, {&g_PropDef_Rect, 4, {1, 2, 3, 4}},
    };
    for (const auto& c : writes) {
        SCOPED_TRACE(std::string(*c.info->name) + " " + std::to_string(c.info->id));
        // Put back for each case, so that an unchanged rectangle shows that this write had no
        // effect.
        form->SetWorldRect(placed, true);
        // A property of several values is one entry with its record, followed by continuation
        // entries. For a count of 4 the values are 1, 2, 3 and 4. The zoom entry at the end marks
        // where the write has to stop.
        IPropertyList write{IProperty(nullptr, c.info, IVariant(1.0f))};
        for (unsigned i = 1; i < c.taken; ++i)
            write.emplace_back(nullptr, &g_PropDef_Cont, IVariant(float(i + 1)));
        write.emplace_back(nullptr, &g_PropDef_ViewportZoom, IVariant(2.0f));
        auto it = write.begin();
        auto end = write.end();
        // Set moves the iterator past what it took, so afterwards it must stand on the zoom entry,
        // neither short of it nor beyond it.
        EXPECT_EQ(form->Set(it, end), c.taken);
        EXPECT_EQ(it->info, &g_PropDef_ViewportZoom) << "and nothing after them";
        tRect<float> rect;
        form->GetRect(rect);
        EXPECT_EQ(rect, c.rect);
    }
}

} // namespace scrollingformtest
