// The second-generation text run with the fixed-advance font renderer: the line end as one position of the
// range outside the text, removal, splitting (the tail takes the line end), which neighbours may merge,
// fitting, measuring, hit testing and the highlight background.
#include <gtest/gtest.h>

#include <memory>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/TText2.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "TextFakes.h"

namespace textrun2test {

using textfakes::FixedFontTest;
using R = tRect<float>;

// Only the fitting test passes this context on, to SetRunLocation and CalcDims.
const TTextUpdateContext kLayout(nullptr, R(0, 0, 200, 100), nullptr, TTextUpdateContext::kAllRows, 0, 5);

// The line end is set as a flag after the text and is no character of the string, so a run built
// from "ab" with a line end still reads back as "ab".
std::unique_ptr<TText2> run2(const wchar_t* text, bool lineEnd = false) {
    auto run = std::make_unique<TText2>();
    run->SetText(QXString<wchar_t>(text));
    run->SetHardReturn(lineEnd);
    return run;
}

// Takes the base type, so the tails that SplitRun hands back can be read without a cast.
std::wstring textOf(TRun& run) {
    QXString<wchar_t> t;
    run.GetText(t);
    return std::wstring(t);
}

TEST(TextRun2, TheLineEndIsAPositionOutsideTheText) {
    auto run = run2(L"ab", true);
    // Two characters plus one position for the line end make 3, while the render range counts the
    // two characters alone.
    EXPECT_EQ(run->GetRange(), 3);
    EXPECT_EQ(run->getRenderRange(), 2);
    EXPECT_EQ(textOf(*run), L"ab");
    EXPECT_EQ(run->GetFontDesc().m_pointSize, 14);
    // Index 2 is one past the last character, which is the position of the line end. The text
    // stays, and the range falls from 3 to 2.
    EXPECT_TRUE(run->Remove(TCursor(2, 0)));
    EXPECT_FALSE(run->GetHardReturn()) << "removing position 2 removes the line end";
    EXPECT_EQ(textOf(*run), L"ab");
    EXPECT_EQ(run->GetRange(), 2);

    struct Case {
        int begin, end;
        bool result;
        const wchar_t* text;
        bool lineEnd;
    } cases[] = {{0, 1, true, L"b", true},
                 {1, 3, true, L"a", false},
                 {0, 3, true, L"", false},
                 {1, 1, false, L"ab", true}};
    // Remove changes the run, so each case starts from a fresh "ab" with a line end. The range (1,
    // 3) covers "b" at 1 and the line end at 2 and leaves a bare "a"; (0, 1) stops short of the
    // line end, which survives.
    for (const Case& c : cases) {
        auto r = run2(L"ab", true);
        EXPECT_EQ(r->Remove(TSelection(c.begin, c.end)), c.result) << c.begin << "," << c.end;
        EXPECT_EQ(textOf(*r), c.text) << c.begin << "," << c.end;
        EXPECT_EQ(r->GetHardReturn(), c.lineEnd) << c.begin << "," << c.end;
    }
    // Position 0 of this run is its line end, yet the removal is refused because there is no text.
    auto empty = run2(L"", true);
    EXPECT_FALSE(empty->Remove(TCursor(0, 0))) << "an empty text";
    EXPECT_FALSE(run2(L"ab")->Remove(TCursor(-1, 0)));
    auto last = run2(L"abc", true);
    last->Remove();
    EXPECT_EQ(textOf(*last), L"ab");
    EXPECT_TRUE(last->GetHardReturn()) << "Remove() takes the last character, never the line end";
}

TEST(TextRun2, SplittingHandsTheLineEndToTheTail) {
    auto run = run2(L"abc", true);
    // A cut at 0 or at the full range, here 4, would leave one side with nothing, so no run is
    // returned.
    EXPECT_EQ(run->SplitRun(0u), nullptr);
    EXPECT_EQ(run->SplitRun(unsigned(run->GetRange())), nullptr);
    // Index 3 lies between the last character and the line end, so the head keeps all of "abc".
    // The caller owns the returned run.
    std::unique_ptr<TRun> tail(run->SplitRun(3u));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(textOf(*run), L"abc");
    EXPECT_FALSE(run->GetHardReturn());
    EXPECT_EQ(textOf(*tail), L"");
    EXPECT_TRUE(tail->GetHardReturn()) << "an empty tail carrying the line end";
    EXPECT_EQ(tail->GetRange(), 1);

    auto middle = run2(L"abcd", true);
    std::unique_ptr<TRun> rest(middle->SplitRun(1u));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(textOf(*middle), L"a");
    EXPECT_EQ(textOf(*rest), L"bcd");
    EXPECT_TRUE(rest->GetHardReturn());
    // The tail comes back as a TRun, so the cast checks that its concrete class is that of the run
    // it was cut from.
    EXPECT_NE(dynamic_cast<TText2*>(rest.get()), nullptr) << "a second-generation run";
}

TEST(TextRun2, WhichNeighboursMerge) {
    auto plain = run2(L"ab"), same = run2(L"cd"), ended = run2(L"ab", true), bold = run2(L"cd");
    bold->SetBold(true);
    auto readOnly = run2(L"cd");
    readOnly->SetReadOnly(true);
    auto empty = run2(L""), bareEnd = run2(L"", true);
    // The flag "after" tells on which side the other run stands: true means that it follows self.
    // The answer can change with it, as a run with a line end may only be the later of the two.
    struct Case {
        TText2* self;
        TText2* other;
        bool after, expected;
        const char* what;
    } cases[] = {
        {plain.get(), same.get(), true, true, "equal looks"},
        {plain.get(), same.get(), false, true, "equal looks, before"},
        {ended.get(), same.get(), true, false, "nothing follows a line end"},
        {same.get(), ended.get(), false, false, "a line end never comes before"},
        {same.get(), ended.get(), true, true, "a line-end run may follow"},
        {plain.get(), bold.get(), true, false, "different looks"},
        {plain.get(), readOnly.get(), true, false, "different read-only flags"},
        {plain.get(), empty.get(), true, true, "an empty run"},
        {empty.get(), bold.get(), true, true, "into an empty run"},
        {plain.get(), bareEnd.get(), true, true, "a bare line end joins any run"},
        {bold.get(), bareEnd.get(), false, false, "but never comes before"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.self->CanCombineWith(*c.other, c.after), c.expected) << c.what;
}

using TextRun2Font = FixedFontTest;

TEST_F(TextRun2Font, FitsMeasuresAndHits) {
    auto run = run2(L"abc de", true);
    // Advances 10, 10, 10, 5, 10, 10.
    EXPECT_EQ(run->NumCharsThatFit(R(0, 0, 9, 10)), 0u) << "wider than the rectangle in its first character";
    // Three characters of 10 make exactly 30 and all count. SplitRun below is stricter: there a
    // character whose sum reaches the width no longer fits.
    EXPECT_EQ(run->NumCharsThatFit(R(0, 0, 30, 10)), 3u) << "a sum equal to the width fits";
    EXPECT_EQ(run->NumCharsThatFit(R(0, 0, 500, 10)), 6u) << "the line end takes no width";

    // The location gives the left and top edges, and CalcDims works out the others from them: 10 +
    // 55 = 65 for the right edge and 5 + 16.5 = 21.5 for the bottom.
    run->SetRunLocation(tPoint<float>(10, 5), kLayout);
    run->CalcDims(kLayout);
    EXPECT_EQ(run->GetLocation(), R(10, 5, 65, 5 + 16 + 0.5f));
    run->SetLeading(3);
    run->SetRunLocation(tPoint<float>(10, 5), kLayout);
    run->CalcDims(kLayout);
    EXPECT_EQ(run->GetLocation().bottom, 5 + 16 + 0.5f + 3) << "the leading is added";
    EXPECT_EQ(run->getAlignedLoc(), tPoint<float>(10, 5));

    struct Case {
        float x;
        bool whole;
        int position;
    } cases[] = {{14, false, 0}, {16, false, 1}, {16, true, 1}, {21, true, 2}, {300, false, 6}};
    // The run starts at x = 10. Without "whole" the nearer edge of a character wins: 14 is 4 into
    // the first one and gives 0, 16 is 6 into it and gives 1. With "whole" a touched character
    // counts in full, so 21, just inside the second, gives 2. Far to the right the answer is 6,
    // the end of the text, not the line end's far side.
    for (const Case& c : cases) {
        TCursor out;
        EXPECT_TRUE(run->GetCursorAtPixel(TCursor(0, 0), tPoint<float>(c.x, 8), out, c.whole));
        EXPECT_EQ(out.Index(), c.position) << c.x << (c.whole ? " whole" : "");
    }
    // Starts at (7, 7) so that the check can tell a copied start cursor from an untouched result.
    TCursor out(7, 7);
    EXPECT_TRUE(run->GetCursorAtPixel(TCursor(2, 0), tPoint<float>(0, 0), out, false));
    EXPECT_EQ(out, TCursor(2, 0)) << "(0, 0) is no point";
}

TEST_F(TextRun2Font, SplitsWhereTheWidthIsReached) {
    // Advances 10, 10, 5, 10, 10, 10 for "ab cde"; "ab" reaches 20.
    struct Case {
        float width;
        const R* whole;
        const wchar_t *kept, *tail;
    };
    const R sameLine(0, 0, 20, 10), wider(0, 0, 100, 10), narrow(0, 0, 35, 10);
    // The running sums are 10, 20, 25, 35, 45 and 55. At width 20 the "b" reaches the limit and
    // there is no break before it; at 35 the "c" does, and the cut falls after the space.
    const Case cases[] = {
        {20, nullptr, L"a", L"b cde"},    // no break before the reaching character: cut there
        {20, &sameLine, L"a", L"b cde"},  // alone on a whole line of that width
        {20, &wider, L"ab cde", nullptr}, // not alone: the run moves on whole
        {35, &narrow, L"ab ", L"cde"},    // after the last break before the overflow
        {100, nullptr, L"ab cde", nullptr},
    };
    for (const Case& c : cases) {
        auto run = run2(L"ab cde", true);
        std::unique_ptr<TRun> tail(run->SplitRun(R(0, 0, c.width, 10), c.whole));
        EXPECT_EQ(textOf(*run), c.kept) << c.width;
        // Stops the test on a mismatch, so that below a tail always has an expected text to be
        // compared with.
        ASSERT_EQ(tail == nullptr, c.tail == nullptr) << c.width;
        if (tail != nullptr) {
            EXPECT_EQ(textOf(*tail), c.tail) << c.width;
            EXPECT_TRUE(tail->GetHardReturn());
            EXPECT_FALSE(run->GetHardReturn());
        }
    }
}

TEST_F(TextRun2Font, AHighlightedRunFillsWithTheHighlightColour) {
    IDrawContext dc(&drawing, nullptr, tRect<int>(0, 0, 64, 32));
    struct Case {
        bool highlighted, focused, transparent;
        const char* fill;
    } cases[] = {
        {true, true, true, "fill 1,2,3,4 FFFFFF00"},
        {true, false, true, nullptr},
        {true, false, false, "fill 1,2,3,4 FF0000FF"},
        {false, true, false, "fill 1,2,3,4 FF0000FF"},
    };
    for (const Case& c : cases) {
        // The fixture's fill log lasts through the whole loop, so the fills of the case before
        // must go first.
        fills->m_log.clear();
        auto run = run2(L"ab");
        run->SetHighlighted(c.highlighted);
        TTextRenderContext ctx(dc, ITransform2d::Identity(), R(0, 0, 64, 32), nullptr, nullptr, true);
        ctx.m_focused = c.focused;
        IFontStyle style;
        style.m_backgroundColor = IRGB(0, 0, 255, 255);
        style.m_transparent = c.transparent;
        // The blue background is set on the font renderer alone and not on the run, so the
        // expected FF0000FF shows that renderBackground takes the colour and the transparency from
        // the renderer's current style.
        font->UseFontStyle(style);
        run->renderBackground(ctx, font.get(), fills.get(), R(1, 2, 3, 4));
        if (c.fill == nullptr)
            EXPECT_TRUE(fills->m_log.empty());
        else
            EXPECT_EQ(fills->m_log, textfakes::Log{c.fill});
    }
}

} // namespace textrun2test
