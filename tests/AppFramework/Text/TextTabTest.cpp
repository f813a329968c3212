// The tab run with the fixed-advance font renderer: tab widths to the next stops, count editing and removal
// with the line end, splitting, fitting, the caret, the background and selection fills, and the record,
// which keeps the count by writing the tab characters (older formats hold no tab runs).
#include <gtest/gtest.h>

#include <memory>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/TTab.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "TextFakes.h"
#include "Utils/Storage/MemStorage.h"

namespace texttabtest {

using P = tPoint<float>;
using R = tRect<float>;

// The placing and measuring calls below share this context, and the expected widths rest on tab
// stops 50 apart under it.
const TTextUpdateContext kLayout(nullptr, R(0, 0, 300, 100), nullptr, TTextUpdateContext::kAllRows, 0, 5);

// SetTabs is called even for a count of 0, because a new TTab already holds one tab: the last test
// reads nothing into a new run and still finds 1.
std::unique_ptr<TTab> tabs(unsigned n, bool lineEnd = false) {
    auto run = std::make_unique<TTab>();
    run->SetTabs(n);
    run->SetHardReturn(lineEnd);
    return run;
}

std::wstring textOf(TRun& run) {
    QXString<wchar_t> t;
    run.GetText(t);
    return std::wstring(t);
}

// A tab ends at the next stop, so only the first one depends on where the run starts. At offset 23
// it is 50 - 23 = 27 wide and the others take a full 50; at 99 it is 1 wide. A run that starts
// exactly on a stop, at 0 or 50, gets a whole 50 and not a width of 0.
TEST(TextTab, WidthsReachTheNextStops) {
    struct Case {
        float start;
        std::vector<unsigned> widths;
    } cases[] = {{23, {27, 50, 50}}, {50, {50, 50, 50}}, {0, {50, 50, 50}}, {99, {1, 50, 50}}};
    for (const Case& c : cases) {
        auto run = tabs(3);
        run->CalcDims(kLayout);
        EXPECT_EQ(run->GetWidth(), 150u) << "whole stops before placement";
        // Placement replaces the 150 that CalcDims gave: from offset 23 the total becomes 27 + 50
        // + 50 = 127. The height is the 20 passed here.
        run->SetTabLocation(P(100 + c.start, 7), P(100, 7), 20, kLayout);
        EXPECT_EQ(run->GetTabWidths(), c.widths) << c.start;
        unsigned sum = 0;
        for (unsigned w : c.widths)
            sum += w;
        EXPECT_EQ(run->GetWidth(), sum);
        EXPECT_EQ(run->GetLocation().bottom - run->GetLocation().top, 20.0f) << "the row's height";
    }
}

TEST(TextTab, CountsTabsOnly) {
    auto run = tabs(3);
    EXPECT_EQ(textOf(*run), L"\t\t\t");
    EXPECT_EQ(run->GetRange(), 3);
    // The line end takes one position after the tabs, so the range is 3 + 1.
    EXPECT_EQ(tabs(3, true)->GetRange(), 4);
    QXString<wchar_t> part;
    // The selection runs backwards, from 2 to 0, and still yields the two characters between its
    // ends.
    run->GetText(part, TSelection(2, 0));
    EXPECT_EQ(std::wstring(part), L"\t\t");
    EXPECT_FALSE(run->Insert(TCursor(1, 0), L'a'));
    EXPECT_EQ(run->GetTabs(), 3u) << "inserting a letter changes nothing";
    EXPECT_TRUE(run->Insert(TCursor(0, 0), L'\t'));
    EXPECT_TRUE(run->Insert(TCursor(0, 0), QXString<wchar_t>(L"\t\t")));
    // A refused string can still change the run: tabs are taken up to the first other character.
    // The count goes 3 + 1 + 2 + 1 = 7 although this call returns false.
    EXPECT_FALSE(run->Insert(TCursor(0, 0), QXString<wchar_t>(L"\tx")));
    EXPECT_EQ(run->GetTabs(), 7u) << "the leading tab of \"\\tx\" counts";
    EXPECT_FALSE(run->SetText(QXString<wchar_t>(L"\t"), TSelection(0, 1)));
    EXPECT_FALSE(run->Replace(TSelection(0, 1), QXString<wchar_t>(L"\t")));
    // The whole-text form sets the count instead of adding to the 7. Counting stops at the first
    // letter, so the tab after "ab" is left out and 2 remain.
    run->SetText(QXString<wchar_t>(L"\t\tab\t"));
    EXPECT_EQ(run->GetTabs(), 2u);
    EXPECT_FALSE(run->CanInsert());
    EXPECT_TRUE(run->CanCombineWith(*tabs(1), true));
    TText2 text;
    EXPECT_FALSE(run->CanCombineWith(text, true));
    EXPECT_EQ(run->GetType(), TRun::kTab);
}

TEST(TextTab, RemovalAndSplitting) {
    // Three tabs with a line end span positions 0 to 4, the line end being the last. Removing (0,
    // 4) therefore clears both, while (0, 5) reaches past the range and must leave the run as it
    // was. (1, 3) takes the second and third tab and keeps the line end.
    struct Case {
        unsigned tabs;
        bool lineEnd;
        TSelection removed;
        bool result;
        unsigned left;
        bool lineEndLeft;
    } cases[] = {
        {3, false, TSelection(0, 2), true, 1, false},
        {3, true, TSelection(0, 4), true, 0, false},
        {3, true, TSelection(0, 5), false, 3, true},
        {3, true, TSelection(1, 3), true, 1, true},
    };
    for (const Case& c : cases) {
        auto run = tabs(c.tabs, c.lineEnd);
        EXPECT_EQ(run->Remove(c.removed), c.result) << c.removed.Begin() << "," << c.removed.End();
        EXPECT_EQ(run->GetTabs(), c.left) << c.removed.Begin() << "," << c.removed.End();
        EXPECT_EQ(run->GetHardReturn(), c.lineEndLeft) << c.removed.Begin() << "," << c.removed.End();
    }
    auto ended = tabs(2, true);
    // Position 2 lies just behind the two tabs, where the line end sits.
    EXPECT_TRUE(ended->Remove(TCursor(2, 0)));
    EXPECT_FALSE(ended->GetHardReturn());
    EXPECT_EQ(ended->GetTabs(), 2u) << "at the end of the tabs the line end goes";
    ended->Remove(TCursor(0, 0));
    EXPECT_EQ(ended->GetTabs(), 1u);

    auto four = tabs(4, true);
    // Four tabs and the line end make a range of 5, so a split there would leave nothing for the
    // tail and yields null.
    EXPECT_EQ(four->SplitRun(5u), nullptr);
    // The caller owns the new run. It takes what follows position 1: three tabs and the line end,
    // which the front run gives up.
    std::unique_ptr<TRun> tail(four->SplitRun(1u));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(four->GetTabs(), 1u);
    EXPECT_FALSE(four->GetHardReturn());
    EXPECT_EQ(static_cast<TTab*>(tail.get())->GetTabs(), 3u);
    EXPECT_TRUE(tail->GetHardReturn());
    EXPECT_EQ(tail->GetType(), TRun::kTab);
}

// The cells end at 27, 77 and 127 from the run's left edge. A tab counts as soon as some of it
// lies within the width: 10 already gives 1, 27 still gives 1, and 28 reaches into the second tab.
// The result stops at the number of tabs, as 500 shows.
TEST(TextTab, FittingCountsTheCrossingTab) {
    auto run = tabs(3);
    run->SetTabLocation(P(23, 0), P(0, 0), 20, kLayout); // 27, 50, 50
    struct Case {
        float width;
        unsigned fit;
    } cases[] = {{0, 0}, {10, 1}, {27, 1}, {28, 2}, {77, 2}, {500, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(run->NumCharsThatFit(R(0, 0, c.width, 10)), c.fit) << c.width;
    EXPECT_EQ(tabs(0)->NumCharsThatFit(R(0, 0, 100, 10)), 0u);
    // This overload answers for the rectangle's left edge and not with the placed total of 127; a
    // run without tabs gives 0 for the same rectangle.
    EXPECT_EQ(run->GetWidth(tRect<int>(23, 0, 0, 0)), 23);
    EXPECT_EQ(tabs(0)->GetWidth(tRect<int>(23, 0, 0, 0)), 0);
}

using TextTabFont = textfakes::FixedFontTest;

TEST_F(TextTabFont, CaretAndDrawing) {
    auto run = tabs(3);
    R rect(9, 9, 9, 9);
    int height = 0;
    TCursor to(2, 0);
    run->GetCursorRect(TCursor(0, 0), to, rect, height);
    EXPECT_EQ(rect, R(9, 9, 9, 9)) << "not placed: nothing set";
    run->SetTabLocation(P(23, 4), P(0, 4), 20, kLayout); // 27, 50, 50 from x 23
    // The cells are 23 to 50, 50 to 100 and 100 to 150. Index 2 gives the cell that ends there,
    // the second. The caret is 16 high although the row is 20.
    run->GetCursorRect(TCursor(0, 0), to, rect, height);
    EXPECT_EQ(rect, R(50, 4, 100, 4 + 16)) << "the last cell counted";
    EXPECT_EQ(height, 16);
    TCursor none(0, 0);
    run->GetCursorRect(TCursor(0, 0), none, rect, height);
    EXPECT_EQ(rect, R(23, 4, 24, 4 + 16)) << "at least one pixel wide";

    IDrawContext dc(&drawing, nullptr, tRect<int>(0, 0, 64, 32));
    IFontStyle style;
    style.m_backgroundColor = IRGB(0, 0, 255, 255);
    style.m_transparent = false;
    TTab filled(IFontDesc(), style);
    filled.SetTabs(3);
    filled.SetTabLocation(P(23, 4), P(0, 4), 20, kLayout);
    TSelectionEffect effect(TSelection(1, 2), IFontStyle());
    // The background fill takes its top and bottom, 2 and 30, from this rectangle and not from the
    // run's own 4 to 24; left and right come from the tab cells.
    TTextRenderContext ctx(dc, ITransform2d::Identity(), R(0, 2, 300, 30), nullptr, &effect, true);
    filled.Draw(ctx);
    ASSERT_EQ(fills->m_log.size(), 2u);
    EXPECT_EQ(fills->m_log[0], "fill 23,2,150,30 FF0000FF") << "the cell in the background colour";
    // The 15 characters compared cover left, top, right and the first digit of the bottom; the
    // rest of the entry, colour included, is left open.
    EXPECT_EQ(fills->m_log[1].substr(0, 15), "fill 50,2,100,2") << "the selected second tab";

    fills->m_log.clear();
    // The log must hold exactly one fill, so the context's highlight colour stands in for the blue
    // background and is not drawn on top of it. The log writes alpha first: FFFFFF00 is opaque
    // yellow.
    filled.SetHighlighted(true);
    TTextRenderContext plain(dc, ITransform2d::Identity(), R(0, 2, 300, 30), nullptr, nullptr, true);
    filled.Draw(plain);
    EXPECT_EQ(fills->m_log, textfakes::Log{"fill 23,2,150,30 FFFFFF00"}) << "highlighted";
    fills->m_log.clear();
    TTab transparent;
    transparent.SetTabs(2);
    transparent.SetBGColor(IRGB(0, 0, 0, 0));
    transparent.SetTabLocation(P(0, 0), P(0, 0), 20, kLayout);
    plain.m_drawMode = TTextRenderContext::kBothPasses;
    transparent.Draw(plain);
    EXPECT_TRUE(fills->m_log.empty()) << "a transparent background draws nothing";
}

// Each count is written and read back through a second storage over the same buffer. A count of 0
// comes back as 1, and the line end survives in each case.
TEST(TextTab, TheRecordKeepsTheCount) {
    FileBase file{"Scene"};
    file.SetFormatVersion(0x90044);
    for (unsigned n : {1u, 3u, 0u}) {
        auto run = tabs(n, true);
        MemStorage out(true);
        run->Write(&file, out);
        MemStorage in(out.m_buffer, false);
        TTab back;
        back.Read(&file, in);
        EXPECT_EQ(back.GetTabs(), n == 0 ? 1u : n) << n << " tabs (none reads as one)";
        EXPECT_TRUE(back.GetHardReturn());
    }
    // Older formats hold no tab runs: nothing is read.
    auto run = tabs(3);
    MemStorage out(true);
    run->Write(&file, out);
    // The record was written under the newer version; lowering it on the same file makes Read take
    // the older path. The position must stay at 0, since consuming bytes here would shift whatever
    // follows in an older file.
    file.SetFormatVersion(0x90038);
    MemStorage in(out.m_buffer, false);
    TTab old;
    old.Read(&file, in);
    EXPECT_EQ(old.GetTabs(), 1u);
    EXPECT_EQ(in.Tell(), 0u);
}

} // namespace texttabtest
