// The text caret: its bar, sizing, blinking on an injected wall clock, deactivation, the runtime's caret, a
// clone and a second activation, and that scenes never store it.
#include <gtest/gtest.h>

#include <atomic>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Timelines/ISimulationTime.h"
#include "AppFramework/Text/Edit/TextEdits.h"
#include "AppFramework/Text/Edit/UITextCursor.h"

namespace textcarettest {

// Tests a blinking text caret against a clock the test controls. The millisecond count here is
// what injectedNow returns, and the fixture installs that function as the reference clock. Calling
// advance moves the count on and then updates the runtime's world time, which is what lets an
// activated caret take its next blink step. The tests read the result from the alpha of the
// caret's bar, so no real waiting is involved.
std::atomic<int64_t> g_nowMs{1000};
int64_t injectedNow() {
    return g_nowMs.load();
}

class TextCaret : public ::testing::Test {
protected:
    // The count is a global and keeps its value between tests, so it is set back to 1000 here.
    void SetUp() override {
        ISimulationTime::SetReferenceClock(&injectedNow);
        g_nowMs = 1000;
        TextEdits::Install();
    }
    // The reference clock is static state that outlives the fixture, so it is taken out again.
    void TearDown() override { ISimulationTime::SetReferenceClock(nullptr); }
    // Moves the injected clock on and lets the wall clock tell its due listeners.
    void advance(int ms) {
        g_nowMs += ms;
        runtime.GetWorldTime().Update();
    }
    static int alpha(UITextCursor& caret) { return caret.GetLine()->GetFillAttributes().m_color.alpha; }

    IRuntime runtime;
};

TEST_F(TextCaret, BarIsCentredAndSized) {
    UITextCursor caret;
    ISimpleShape2d* bar = caret.GetLine();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->GetName(), nullptr);
    EXPECT_EQ(*bar->GetName(), "CursorLine");
    EXPECT_EQ(bar->GetParent(), &caret);
    tRect<float> r;
    bar->GetRect(r);
    EXPECT_EQ(r, tRect<float>(-1, -10, 1, 10));
    EXPECT_EQ(bar->GetFillAttributes().m_color.GetPacked(), 0xFF000000u);
    EXPECT_EQ(bar->GetFrameAttributes().m_color.alpha, 0);
    EXPECT_FALSE(caret.IsInputEnabled());
    EXPECT_FALSE(caret.IsSaveable()) << "no scene holds a caret";
    EXPECT_FALSE(bar->IsSaveable());
    // Height 17 is halved to 8.5 on either side of the centre.
    caret.SetDimensions(1, 17);
    bar->GetRect(r);
    EXPECT_EQ(r, tRect<float>(-1, -8.5f, 1, 8.5f));
}

TEST_F(TextCaret, BlinksOnTheWallClockUntilDeactivated) {
    UITextCursor caret;
    // Brings the world time to the injected 1000 before the caret starts to listen.
    runtime.GetWorldTime().Update();
    caret.onActiveTraversal(true);
    EXPECT_EQ(alpha(caret), 255) << "shown until the first step";
    advance(1);
    EXPECT_EQ(alpha(caret), 0) << "the first step hides it";
    // From here the steps fall at 1001 (hidden), 1201 (shown) and 1701 (hidden); the checks 1 ms
    // earlier pin the exact boundaries.
    advance(199);
    EXPECT_EQ(alpha(caret), 0);
    advance(1);
    EXPECT_EQ(alpha(caret), 255) << "200 ms hidden";
    advance(499);
    EXPECT_EQ(alpha(caret), 255);
    advance(1);
    EXPECT_EQ(alpha(caret), 0) << "500 ms shown";
    caret.onActiveTraversal(false);
    EXPECT_EQ(runtime.GetWorldTime().size(), 0u);
    advance(5000);
    EXPECT_EQ(alpha(caret), 0) << "a deactivated caret keeps its alpha";
}

TEST_F(TextCaret, ActivatingTwiceKeepsOneListenerAndAClonesIsFresh) {
    UITextCursor caret;
    runtime.GetWorldTime().Update();
    caret.onActiveTraversal(true);
    // A second listener would toggle the alpha twice in one update, back to 255.
    caret.onActiveTraversal(true);
    EXPECT_EQ(runtime.GetWorldTime().size(), 1u);
    advance(1);
    EXPECT_EQ(alpha(caret), 0) << "one step, not two that cancel out";
    std::unique_ptr<ISceneGNode> copy(caret.Clone());
    auto* clone = dynamic_cast<UITextCursor*>(copy.get());
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->GetLine(), nullptr);
    EXPECT_NE(clone->GetLine(), caret.GetLine());
    // The original is hidden at this moment, so 255 shows that the blink state is not copied.
    EXPECT_EQ(alpha(*clone), 255) << "in the constructor's state";
    clone->onActiveTraversal(true);
    advance(1);
    EXPECT_EQ(alpha(*clone), 0) << "the clone blinks for itself";
    EXPECT_EQ(alpha(caret), 0) << "and leaves the original alone";
    clone->onActiveTraversal(false);
    caret.onActiveTraversal(false);
}

TEST_F(TextCaret, RuntimeMakesItByType) {
    auto* caret = dynamic_cast<UITextCursor*>(runtime.GetTextCursor());
    ASSERT_NE(caret, nullptr) << "the node factory makes type 64";
    EXPECT_EQ(caret->GetParent(), nullptr);
}

} // namespace textcarettest
