// Text column layout with the fixed-advance font renderer: reflow wraps a paragraph and keeps its text, the
// selection rectangles are one per row and the first is the single-row rectangle, and a scrolled column draws
// backgrounds and text of the visible rows only, ending in the text pass.
#include <gtest/gtest.h>

#include <algorithm>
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
    void layOut(float width) {
        col.SetColRect(R(0, 0, width, 200));
        const TTextUpdateContext ctx(nullptr, col.GetColRect(), nullptr, TTextUpdateContext::kAllRows, 0, 4);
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
    TCursor hit;
    col.GetCursorAtPixel(origin, tPoint<float>(5, 500), hit, false);
    EXPECT_LE(hit.x, col.GetRange()) << "below the last row: inside the last row";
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
