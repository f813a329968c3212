// Row layout with the fixed-advance font renderer: height of an empty row, placing runs on the baseline of
// the tallest runs, wrapping (the one-pixel tolerance, hard returns, pulling the next row up by its average
// word width, a lone long word), caret, hit and selection geometry, and drawing.
#include <gtest/gtest.h>

#include <memory>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "RowFakes.h"
#include "TextFakes.h"

namespace textrowlayouttest {

using rowfakes::Metered;
using rowfakes::OpenRow;
using rowfakes::Pinned;
using textfakes::FixedFontTest;
using R = tRect<float>;

const TTextUpdateContext kLayout(nullptr, R(0, 0, 200, 100), nullptr, TTextUpdateContext::kAllRows, 0, 5);

std::wstring rowText(TRow& row) {
    QXString<wchar_t> t;
    row.GetText(t);
    return std::wstring(t);
}

std::unique_ptr<OpenRow> rowOf(std::initializer_list<const wchar_t*> runs) {
    auto row = std::make_unique<OpenRow>();
    for (const wchar_t* t : runs)
        row->add(t);
    row->UpdateText(kLayout);
    return row;
}

// The texts of the rows Reflow left in pending, which the test then owns.
std::wstring drain(TRow::RowList& pending) {
    std::wstring all;
    for (TRow* row : pending) {
        all += (all.empty() ? L"" : L"|") + rowText(*row);
        delete row;
    }
    pending.clear();
    return all;
}

TEST(TextRowLayout, PlacesRunsOnTheBaselineOfTheTallest) {
    struct Case {
        unsigned otherHeight, otherDescent;
        float textY, otherY;
    } cases[] = {{20, 0, 11.0f, 0.0f}, {20, 5, 6.0f, 0.0f}};
    for (const Case& c : cases) {
        OpenRow row;
        row.m_runs.push_back(new Metered(12, 3, 30));
        row.m_runs.push_back(new Metered(c.otherHeight, c.otherDescent, 40));
        row.SetRowLocation(tPoint<float>(0, 0), kLayout);
        EXPECT_EQ(row.GetRun(0)->GetLocation().top, c.textY) << c.otherDescent;
        EXPECT_EQ(row.GetRun(1)->GetLocation().top, c.otherY);
        EXPECT_EQ(row.GetRun(1)->GetLocation().left, 30.0f) << "runs are laid left to right";
        EXPECT_EQ(row.GetHeight(), 20u);
    }
    TRow empty;
    EXPECT_EQ(empty.GetHeight(), 0u) << "no display: no primary drawing context";
}

using TextRowLayoutFont = FixedFontTest;

TEST_F(TextRowLayoutFont, AnEmptyRowIsAsTallAsI) {
    TRow row;
    EXPECT_EQ(row.GetHeight(), 16u);
}

TEST_F(TextRowLayoutFont, WrapsWithOnePixelToSpare) {
    // "abc de": 10 + 10 + 10 + 5 + 10 + 10 = 55 px.
    struct Case {
        float width;
        std::wstring first, second;
    } cases[] = {{54, L"abc de", L""}, {53, L"abc ", L"de"}, {200, L"abc de", L""},
                 // wider than the int range (a damaged record): everything fits
                 {3e10f, L"abc de", L""}};
    for (const Case& c : cases) {
        auto row = rowOf({L"abc de"});
        TRow::RowList pending{row.get()}, emptied;
        const bool moved = TRow::Reflow(kLayout, *font, R(0, 0, c.width, 100), TCursor(), pending, emptied);
        EXPECT_EQ(moved, !c.second.empty()) << c.width;
        EXPECT_EQ(rowText(*row), c.first) << c.width;
        if (!pending.empty() && pending.front() == row.get())
            pending.pop_front();
        EXPECT_EQ(drain(pending), c.second) << c.width;
        EXPECT_TRUE(emptied.empty());
    }
}

TEST_F(TextRowLayoutFont, AHardReturnEndsTheRowEvenWhenEverythingFits) {
    auto row = rowOf({L"ab", L"cd"});
    row->GetRun(0)->SetHardReturn(true);
    auto following = rowOf({L"ef"});
    TRow::RowList pending{row.get(), following.get()}, emptied;
    EXPECT_TRUE(TRow::Reflow(kLayout, *font, R(0, 0, 200, 100), TCursor(), pending, emptied));
    EXPECT_EQ(rowText(*row), L"ab");
    EXPECT_EQ(rowText(*following), L"cdef") << "pushed to the front of the next row, merged";
}

TEST_F(TextRowLayoutFont, PullsTheNextRowUpByItsAverageWordWidth) {
    // "cd ef" is 45 px and two words: an average of 45 / 3 = 15 px. "ab" leaves width - 20.
    struct Case {
        float width;
        bool pulled;
        std::wstring first, back;
    } cases[] = {{34, false, L"ab", L"cd ef"},
                 {35, true, L"abc", L"d ef"}, // "abcd ef" alone on the line: split inside the word
                 {50, true, L"abcd ", L"ef"},
                 {80, true, L"abcd ef", L""}};
    for (const Case& c : cases) {
        auto row = rowOf({L"ab"});
        auto* next = rowOf({L"cd ef"}).release();
        TRow::RowList pending{row.get(), next}, emptied;
        TRow::Reflow(kLayout, *font, R(0, 0, c.width, 100), TCursor(), pending, emptied);
        EXPECT_EQ(rowText(*row), c.first) << c.width;
        if (!c.pulled) {
            EXPECT_TRUE(emptied.empty());
            EXPECT_EQ(rowText(*next), c.back);
            delete next;
            continue;
        }
        ASSERT_EQ(emptied.size(), 1u) << c.width;
        EXPECT_EQ(emptied.front(), next);
        EXPECT_TRUE(next->Runs().empty());
        delete next;
        EXPECT_EQ(drain(pending), c.back) << "the text that did not fit went back";
    }
}

TEST_F(TextRowLayoutFont, ARowPulledUpInVainKeepsItsTextAndPlace) {
    // "defghkl j k" is 100 px in three words: an average of 25 px, and "abc " leaves 65 of 100. The pull-up
    // goes ahead, but its first word (70 px) does not fit: the row keeps "abc " and the next row takes all of
    // its text back. It stays in its place (with its font and alignment) and the row after it is untouched; the text
    // handed on to that row would otherwise shift each following row's text into its successor on every
    // layout.
    auto row = rowOf({L"abc "});
    auto next = std::make_unique<OpenRow>();
    next->add(L"defghkl j k", false, true);
    next->UpdateText(kLayout);
    auto after = rowOf({L"xy"});
    TRow::RowList pending{row.get(), next.get(), after.get()}, emptied;
    EXPECT_FALSE(TRow::Reflow(kLayout, *font, R(0, 0, 100, 100), TCursor(), pending, emptied));
    EXPECT_EQ(rowText(*row), L"abc ");
    EXPECT_EQ(rowText(*next), L"defghkl j k");
    ASSERT_EQ(next->Runs().size(), 1u);
    EXPECT_TRUE(next->Runs().front()->GetHardReturn());
    EXPECT_EQ(rowText(*after), L"xy");
    EXPECT_TRUE(emptied.empty());
    EXPECT_EQ(pending, (TRow::RowList{next.get(), after.get()}));
}

TEST_F(TextRowLayoutFont, NoPullUpPastAWideGraphic) {
    auto row = rowOf({L"ab"});
    auto following = std::make_unique<OpenRow>();
    auto* graphic = new Pinned();
    graphic->m_width = 40;
    following->m_runs.push_back(graphic);
    TRow::RowList pending{row.get(), following.get()}, emptied;
    EXPECT_FALSE(TRow::Reflow(kLayout, *font, R(0, 0, 59, 100), TCursor(), pending, emptied));
    EXPECT_EQ(following->Runs().size(), 1u);
    graphic->m_width = 39;
    pending = {row.get(), following.get()};
    TRow::Reflow(kLayout, *font, R(0, 0, 59, 100), TCursor(), pending, emptied);
    EXPECT_EQ(row->Runs().size(), 2u) << "a graphic that fits is pulled up";
    EXPECT_EQ(emptied.size(), 1u);
}

TEST_F(TextRowLayoutFont, ALoneLongWordIsSplitInsideAndAWordAfterTextMovesWhole) {
    auto row = rowOf({L"abcdefghij"});
    TRow::RowList pending{row.get()}, emptied;
    EXPECT_TRUE(TRow::Reflow(kLayout, *font, R(0, 0, 45, 100), TCursor(), pending, emptied));
    EXPECT_EQ(rowText(*row), L"abcd");
    EXPECT_EQ(drain(pending), L"efghi|j") << "each new row is wrapped in turn (\"i\" is 4 px)";

    auto text = rowOf({L"ab cdefgh"});
    pending = {text.get()};
    TRow::Reflow(kLayout, *font, R(0, 0, 45, 100), TCursor(), pending, emptied);
    EXPECT_EQ(rowText(*text), L"ab ");
    EXPECT_EQ(drain(pending), L"cdef|gh");
}

TEST_F(TextRowLayoutFont, AFirstRunThatCannotBeSplitStays) {
    // "W" is 15 px: not even one character fits in 10, and a wide graphic never splits. Moving such a run
    // would make it the first run of the next row, which would move it again without end.
    auto text = rowOf({L"WW"});
    auto graphicRow = std::make_unique<OpenRow>();
    auto* graphic = new Pinned();
    graphic->m_width = 40;
    graphicRow->m_runs.push_back(graphic);
    graphicRow->add(L"ab");
    for (OpenRow* row : {text.get(), graphicRow.get()}) {
        const size_t runs = row->Runs().size();
        TRow::RowList pending{row}, emptied;
        TRow::Reflow(kLayout, *font, R(0, 0, 10, 100), TCursor(), pending, emptied);
        if (!pending.empty() && pending.front() == row)
            pending.pop_front();
        const std::wstring moved = drain(pending);
        EXPECT_EQ(row->Runs().front(), row == text.get() ? row->Runs().front() : graphic);
        EXPECT_LE(row->Runs().size(), runs);
        EXPECT_EQ(moved, row == text.get() ? L"" : L"ab") << "what follows the first run still wraps";
    }
    EXPECT_EQ(rowText(*text), L"WW");

    auto hard = rowOf({L"WW"});
    hard->GetRun(0)->SetHardReturn(true);
    TRow::RowList pending{hard.get()}, emptied;
    EXPECT_FALSE(TRow::Reflow(kLayout, *font, R(0, 0, 10, 100), TCursor(), pending, emptied));
    EXPECT_EQ(rowText(*hard), L"WW") << "also with its hard return";
}

TEST_F(TextRowLayoutFont, ARunStartingAtTheRightEdgeMovesWithItsParagraphEnd) {
    // "abcd" fills 40 px exactly; "e" ends the paragraph and "fg" follows it. "e" starts at the right edge,
    // so it cannot be split there: it goes to the next row with its paragraph end, and "fg" after it.
    auto row = std::make_unique<OpenRow>();
    row->add(L"abcd");
    row->add(L"e", true, true);
    row->add(L"fg");
    row->UpdateText(kLayout);
    TRow::RowList pending{row.get()}, emptied;
    EXPECT_TRUE(TRow::Reflow(kLayout, *font, R(0, 0, 40, 100), TCursor(), pending, emptied));
    EXPECT_EQ(rowText(*row), L"abcd");
    ASSERT_FALSE(pending.empty());
    TRow* next = pending.front();
    ASSERT_EQ(next->Runs().size(), 1u);
    EXPECT_EQ(rowText(*next), L"e");
    EXPECT_TRUE(next->Runs().back()->GetHardReturn()) << "no text after a paragraph end within a row";
    pending.pop_front();
    EXPECT_EQ(drain(pending), L"fg");
    delete next;
}

TEST_F(TextRowLayoutFont, CaretHitAndSelectionGeometry) {
    auto row = rowOf({L"ab", L"cd"});
    row->GetRun(1)->SetBold(true);
    row->UpdateText(kLayout);
    row->SetRowLocation(tPoint<float>(100, 50), kLayout);
    // The row is 16 px high ("I"), the runs' line height 18 with descent 4: they sit at 50 + 16 - 18 + 4.
    EXPECT_EQ(row->GetRun(0)->GetLocation().top, 52.0f);
    struct Caret {
        int at;
        R rect;
    } carets[] = {{0, R(100, 50, 100, 50)},
                  {2, R(110, 50, 120, 66)},
                  {3, R(120, 50, 130, 66)},
                  {4, R(130, 50, 140, 66)}};
    for (const Caret& c : carets) {
        R rect(-1, -1, -1, -1);
        int height = 0;
        TCursor cursor(c.at, 3);
        row->GetCursorRect(TCursor(), cursor, rect, height);
        EXPECT_EQ(rect, c.rect) << c.at << " (between runs: the earlier run)";
        EXPECT_EQ(cursor, TCursor(c.at, 3));
    }
    struct Hit {
        float x;
        bool inside;
        int position;
    } hits[] = {{99, false, 0}, {100, false, 0}, {104, true, 0}, {106, true, 1},
                {125, true, 2}, {126, true, 3},  {141, false, 4}};
    for (const Hit& h : hits) {
        TCursor out(-1, -1);
        EXPECT_EQ(row->GetCursorAtPixel(TCursor(0, 2), tPoint<float>(h.x, 55), out, false), h.inside) << h.x;
        EXPECT_EQ(out, TCursor(h.position, out.y)) << h.x << " (the margin is the row's start)";
    }
    struct Sel {
        int begin, end;
        R rect;
    } sels[] = {{0, 0, R()},
                {1, 3, R(110, 52, 130, 68)},
                {0, 4, R(100, 52, 140, 68)},
                {4, 5, R()},
                {2, 2, R(120, 52, 120, 68)}};
    for (const Sel& s : sels) {
        R rect(-1, -1, -1, -1);
        row->GetSelectionLocation(TCursor(), TSelection(s.begin, s.end), rect);
        EXPECT_EQ(rect, s.rect) << s.begin << "," << s.end;
    }
}

TEST_F(TextRowLayoutFont, DrawsItsRunsWithTheRunningOffset) {
    auto row = rowOf({L"ab", L"cd"});
    row->GetRun(1)->SetTextColor(IRGB(255, 0, 0));
    row->UpdateText(kLayout);
    row->SetRowLocation(tPoint<float>(0, 10), kLayout);
    IDrawContext dc(&drawing, nullptr, tRect<int>(0, 0, 64, 32));
    TSelectionEffect effect(TSelection(1, 3), IFontStyle());
    TTextRenderContext ctx(dc, ITransform2d::Identity(), R(0, 0, 64, 32), nullptr, &effect, true);
    row->Draw(ctx);
    EXPECT_EQ(ctx.m_indexOffset, 4u);
    EXPECT_EQ(ctx.m_rect, R(0, 0, 64, 32)) << "the drawing rectangle is restored";
    EXPECT_FALSE(font->m_log.empty());
    font->m_log.clear();
    TTextRenderContext below(dc, ITransform2d::Identity(), R(0, 40, 64, 80), nullptr, nullptr, true);
    row->Draw(below);
    EXPECT_TRUE(font->m_log.empty()) << "a row outside the rectangle draws nothing";
}

} // namespace textrowlayouttest
