// Text column layout with the fixed-advance font renderer: reflow wraps a paragraph and keeps its text, the
// selection rectangles are one per row and the first is the single-row rectangle, and a scrolled column draws
// backgrounds and text of the visible rows only, ending in the text pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "ColumnFakes.h"
#include "TextFakes.h"

namespace textcolumnlayouttest {

using columnfakes::rowTexts;
using R = tRect<float>;

class TextColumnLayout : public textfakes::FixedFontTest {
protected:
    void layOut(float width, const TCursor* origin = nullptr) {
        col.SetColRect(R(0, 0, width, 200));
        const TTextUpdateContext ctx(nullptr, col.GetColRect(), origin, TTextUpdateContext::kAllRows, 0, 4);
        col.UpdateText(ctx);
    }
    TCol col;
};

TEST_F(TextColumnLayout, ReflowWrapsAndKeepsTheText) {
    col.SetFormattedText(QXString<wchar_t>(L"ab cd ef gh\r\nxy"));
    layOut(60); // "ab cd " is 55 px wide
    EXPECT_EQ(rowTexts(col), (std::vector<std::wstring>{L"ab cd ", L"ef gh", L"xy"}));
    EXPECT_FALSE(col.GetReflowPending());
    QXString<wchar_t> text;
    col.GetFormattedText(text, true);
    EXPECT_EQ(std::wstring(text), L"ab cd ef gh\r\nxy");
    EXPECT_EQ(col.GetNumberOfLines(false), 2u);

    layOut(300);
    EXPECT_EQ(rowTexts(col), (std::vector<std::wstring>{L"ab cd ef gh", L"xy"})) << "a wider column pulls up";
    float y = 0;
    for (TRow* row : col.Rows()) {
        EXPECT_EQ(row->GetLocation().y, y);
        y += float(row->GetHeight());
    }
}

// A paragraph's last row that wraps gives its overflow to a new row of its own: the next paragraph's rows keep
// their text with their own fonts and alignment, and every paragraph is wrapped, not only the first that
// changed.
TEST_F(TextColumnLayout, WrappingAParagraphLeavesTheNextParagraphsRowsAlone) {
    col.SetFormattedText(QXString<wchar_t>(L"ab cd ef gh\r\n\r\nij kl mn op"));
    ASSERT_EQ(col.GetRowCount(), 3u);
    const IFontDesc desc(QXString<char>("Liberation Serif"), 20, 2, 1, 0.0f, 0);
    col.GetRowPtr(1)->SetFontDesc(desc);
    col.GetRowPtr(2)->SetHorzAlign(2);
    TRow* empty = col.GetRowPtr(1);
    TRow* last = col.GetRowPtr(2);

    layOut(60);
    EXPECT_EQ(rowTexts(col), (std::vector<std::wstring>{L"ab cd ", L"ef gh", L"", L"ij kl ", L"mn op"}));
    EXPECT_EQ(col.GetRowPtr(2), empty) << "the empty paragraph keeps its row";
    EXPECT_EQ(col.GetRowPtr(2)->GetFontDesc(), desc);
    EXPECT_EQ(col.GetRowPtr(3), last);
    EXPECT_EQ(col.GetRowPtr(3)->GetHorzAlign(), 2);

    layOut(300);
    EXPECT_EQ(rowTexts(col), (std::vector<std::wstring>{L"ab cd ef gh", L"", L"ij kl mn op"}));
    EXPECT_EQ(col.GetRowPtr(1), empty);
    EXPECT_EQ(col.GetRowPtr(2), last);
    QXString<wchar_t> text;
    col.GetFormattedText(text, true);
    EXPECT_EQ(std::wstring(text), L"ab cd ef gh\r\n\r\nij kl mn op");
}

// Runs placed far out, where a float holds no whole pixel (a damaged record's position), keep what they
// measured: laid out again in a column near the origin, they wrap as before.
TEST_F(TextColumnLayout, APlaceFarOutKeepsWhatTheRunsMeasured) {
    col.SetFormattedText(QXString<wchar_t>(L"ab cd ef gh"));
    layOut(60);
    const std::vector<std::wstring> rows = rowTexts(col);
    ASSERT_EQ(rows, (std::vector<std::wstring>{L"ab cd ", L"ef gh"}));
    std::vector<int> widths;
    for (TRow* row : col.Rows())
        widths.push_back(row->GetWidth());

    const R far(4.6e24f, 5.8e22f, 4.6e24f, 5.8e22f);
    col.SetColRect(far);
    col.UpdateText(TTextUpdateContext(nullptr, far, nullptr, TTextUpdateContext::kAllRows, 0, 4));
    EXPECT_EQ(col.GetRowPtr(0)->GetWidth(), widths[0]);

    layOut(60);
    EXPECT_EQ(rowTexts(col), rows);
    for (size_t i = 0; i < widths.size() && i < col.GetRowCount(); ++i)
        EXPECT_EQ(col.GetRowPtr(unsigned(i))->GetWidth(), widths[i]) << i;
}

// A column less than a pixel wide (a damaged record's, or a multi-line edit sized to no width) has no room
// for a character: its rows stay as they are and its reflow mark waits for a width, so laying it out there
// and at a width in turn comes to rest.
TEST_F(TextColumnLayout, AColumnWithoutWidthKeepsItsRows) {
    col.SetFormattedText(QXString<wchar_t>(L"ab cd ef gh\r\nxy"));
    layOut(60);
    const std::vector<std::wstring> rows = rowTexts(col);
    ASSERT_EQ(rows, (std::vector<std::wstring>{L"ab cd ", L"ef gh", L"xy"}));
    for (float width : {0.0f, 0.5f, -5.0f, std::nanf("")}) {
        layOut(width);
        EXPECT_EQ(rowTexts(col), rows) << width;
        EXPECT_TRUE(col.GetReflowPending()) << width;
    }
    for (int pass = 0; pass < 3; ++pass) {
        layOut(60);
        layOut(0);
        EXPECT_EQ(rowTexts(col), rows) << pass;
    }
}

// A row the reflow adds at the end of the column is made by the column, with its default font and style (one made
// without them was saved naming a font the scene's font table did not hold).
TEST_F(TextColumnLayout, ARowTheReflowAddsHasTheColumnsDefaults) {
    col.SetFormattedText(QXString<wchar_t>(L"ab cd ef gh"));
    const IFontDesc desc(QXString<char>("Liberation Serif"), 20, 2, 1, 0.0f, 0);
    col.SetDefaultFontDesc(desc); // for rows made from now on; the text keeps its runs' fonts
    layOut(60);
    ASSERT_EQ(rowTexts(col), (std::vector<std::wstring>{L"ab cd ", L"ef gh"}));
    EXPECT_EQ(col.GetRowPtr(1)->GetFontDesc(), desc);
}

TEST_F(TextColumnLayout, SelectionRectanglesOnePerRow) {
    col.SetFormattedText(QXString<wchar_t>(L"ab cd ef gh\r\nxy"));
    layOut(60);
    std::vector<R> rects;
    const TCursor origin(0, 0);
    col.GetSelectionLocations(origin, TSelection(1, 14), rects);
    ASSERT_EQ(rects.size(), 3u);
    R first;
    col.GetSelectionLocation(origin, TSelection(1, 14), first);
    EXPECT_EQ(rects[0], first);
    EXPECT_LT(rects[0].top, rects[1].top);
    EXPECT_LT(rects[1].top, rects[2].top);
    col.GetSelectionLocation(origin, TSelection(6, 8), first);
    EXPECT_EQ(first, R(0, 0, 0, 0)) << "a selection beginning on the row break";
    std::vector<R> fromBreak;
    col.GetSelectionLocations(origin, TSelection(6, 14), fromBreak);
    EXPECT_EQ(fromBreak, std::vector<R>(rects.begin() + 1, rects.end()))
        << "the rows after a row break the selection begins on";
    // Scrolled by one row: a selection beginning in the row scrolled away shows from the first visible row.
    const TCursor scrolled(0, 1);
    layOut(60, &scrolled);
    col.GetSelectionLocations(origin, TSelection(1, 14), rects);
    ASSERT_EQ(rects.size(), 3u);
    std::vector<R> visible;
    col.GetSelectionLocations(scrolled, TSelection(1, 14), visible);
    EXPECT_EQ(visible, std::vector<R>(rects.begin() + 1, rects.end()));
    col.GetSelectionLocation(scrolled, TSelection(1, 14), first);
    EXPECT_EQ(first, rects[1]);
    col.GetSelectionLocations(scrolled, TSelection(1, 5), visible);
    EXPECT_TRUE(visible.empty()) << "all of it scrolled away";
    TCursor hit;
    col.GetCursorAtPixel(origin, tPoint<float>(5, 500), hit, false);
    EXPECT_LE(hit.x, col.GetRange()) << "below the last row: inside the last row";
}

// Font renderer and fill log that write into one sequence.
struct OrderedFont : textfakes::FixedFont {
    explicit OrderedFont(textfakes::Log& seq) : seq(seq) {}
    void DrawText(float x, float y, const ITransform2d* xf, const wchar_t* text, unsigned count,
                  unsigned start) override {
        FixedFont::DrawText(x, y, xf, text, count, start);
        seq.push_back("text");
    }
    textfakes::Log& seq;
};
struct OrderedFills : textfakes::FillLog {
    explicit OrderedFills(textfakes::Log& seq) : seq(seq) {}
    void DrawRectFill(float x0, float y0, float x1, float y1, const ITransform2d* xf) override {
        FillLog::DrawRectFill(x0, y0, x1, y1, xf);
        seq.push_back("fill");
    }
    textfakes::Log& seq;
};

TEST_F(TextColumnLayout, DrawsEveryBackgroundBeforeAnyText) {
    col.SetFormattedText(QXString<wchar_t>(L"ab cd ef gh\r\nxy"));
    layOut(60);
    textfakes::Log seq;
    IArtistCommune ordered{kPix32, nullptr};
    CountedPointer<OrderedFont> orderedFont{new OrderedFont(seq)};
    CountedPointer<OrderedFills> orderedFills{new OrderedFills(seq)};
    ordered.Adopt(orderedFont);
    ordered.Adopt(orderedFills);
    IDrawContext dc(&ordered, nullptr, tRect<int>(0, 0, 64, 200));
    TSelectionEffect effect(TSelection(1, 14), IFontStyle());
    TTextRenderContext ctx(dc, ITransform2d::Identity(), R(0, 0, 64, 200), nullptr, &effect, true);
    col.Draw(ctx);
    // The background pass fills every selected rectangle before any text; a run's text pass fills its own
    // selected part again right before its text, never a rectangle the background pass left out.
    const size_t before = size_t(std::find(seq.begin(), seq.end(), "text") - seq.begin());
    ASSERT_LT(before, seq.size());
    const textfakes::Log& fills = orderedFills->m_log;
    ASSERT_LE(before, fills.size());
    const std::set<std::string> background(fills.begin(), fills.begin() + long(before));
    for (const std::string& fill : fills)
        EXPECT_EQ(background.count(fill), 1u) << fill;
    std::vector<R> rects;
    col.GetSelectionLocations(TCursor(0, 0), TSelection(1, 14), rects);
    std::set<std::string> expected;
    for (const R& r : rects) {
        char text[96];
        std::snprintf(text, sizeof text, "fill %g,%g,%g,%g FF000000", double(r.left), double(r.top),
                      double(r.right), double(r.bottom));
        expected.insert(text);
    }
    EXPECT_EQ(background, expected) << "exactly the selection's rectangles";
}

TEST_F(TextColumnLayout, DrawsAScrolledColumnInTwoPasses) {
    col.SetFormattedText(QXString<wchar_t>(L"ab cd ef gh\r\nxy"));
    layOut(60);
    IDrawContext dc(&drawing, nullptr, tRect<int>(0, 0, 64, 200));
    TSelectionEffect effect(TSelection(1, 14), IFontStyle());
    const TCursor scrolled(0, 1);
    TTextRenderContext ctx(dc, ITransform2d::Identity(), R(0, 0, 64, 200), &scrolled, &effect, true);
    col.Draw(ctx);
    EXPECT_EQ(ctx.m_drawMode, uint32_t(TTextRenderContext::kTextPass));
    EXPECT_EQ(ctx.m_rowIndex, col.GetRowCount()) << "skipped rows and drawn rows";
    EXPECT_FALSE(fills->m_log.empty());
    EXPECT_FALSE(font->m_log.empty());
    for (const std::string& line : font->m_log)
        EXPECT_EQ(line.find("ab cd"), std::string::npos) << "the scrolled-away row is not drawn: " << line;
}

} // namespace textcolumnlayouttest
