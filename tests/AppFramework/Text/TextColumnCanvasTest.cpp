// A scrolled text column with a selection, laid out in Liberation Sans (fontconfig's "Arial") and drawn on a
// Cairo ARGB32 canvas through the real font renderer and 2-D drawer: the selection changes exactly the pixels
// of the rectangles GetSelectionLocations gives (against the same column drawn without it), and every
// background fill reaches the canvas before any text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "SkiaCanvasFakes.h"
#include "TextFakes.h"

namespace textcolumncanvastest {

using R = tRect<float>;
using Sequence = std::vector<R>; // fills as they are, text as an all-zero rectangle

struct OrderedFont : IPrimitiveRendererFont_Skia {
    explicit OrderedFont(Sequence& seq) : seq(seq) {}
    void DrawText(float x, float y, const ITransform2d* xf, const wchar_t* text, unsigned length,
                  unsigned start) override {
        seq.push_back(R(0, 0, 0, 0));
        IPrimitiveRendererFont_Skia::DrawText(x, y, xf, text, length, start);
    }
    Sequence& seq;
};

struct OrderedDrawer : IPrimitiveRenderer2d_Skia {
    explicit OrderedDrawer(Sequence& seq) : seq(seq) {}
    void DrawRectFill(float x0, float y0, float x1, float y1, const ITransform2d* xf) override {
        seq.push_back(R(x0, y0, x1, y1));
        IPrimitiveRenderer2d_Skia::DrawRectFill(x0, y0, x1, y1, xf);
    }
    Sequence& seq;
};

using Canvas = skiacanvasfakes::Canvas<200, 140, OrderedFont, OrderedDrawer>;

class TextColumnCanvas : public ::testing::Test {
protected:
    void SetUp() override {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new textfakes::StillCard());
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
    }
    void TearDown() override { IGraphicsSystem::Instance()->Shutdown(); }
};

TEST_F(TextColumnCanvas, ASelectionInvertsExactlyItsRectanglesAfterEveryBackground) {
    TCol col;
    col.SetDefaultFontDesc(IFontDesc(QXString<char>("Arial"), 12, 0, 0, 0.0f, 0));
    col.SetFormattedText(QXString<wchar_t>(
        L"The quick brown fox jumps over the lazy dog\r\nSphinx of black quartz, judge my vow and more"));
    const R rect(12, 10, 172, 130);
    col.SetColRect(rect);
    const TCursor scrolled(0, 1);
    col.UpdateText(TTextUpdateContext(nullptr, rect, &scrolled, TTextUpdateContext::kAllRows, 0, 5));
    ASSERT_GE(col.GetRowCount(), 5u);
    EXPECT_EQ(col.GetRowPtr(1)->GetLocation().y, rect.top) << "row 1 at the column's top";
    EXPECT_LT(col.GetRowPtr(0)->GetLocation().y, rect.top) << "row 0 above it";

    // From inside the first row (scrolled away) to inside the fourth, across the paragraph end.
    const int begin = 5, end = col.GetRange() - 12;
    const TSelection selection(begin, end);
    std::vector<R> rects;
    col.GetSelectionLocations(scrolled, selection, rects);
    ASSERT_GE(rects.size(), 3u);

    auto draw = [&](Canvas& canvas, TTextEffect* effect) {
        IDrawContext dc(&canvas.commune, nullptr, tRect<int>(0, 0, Canvas::kWidth, Canvas::kHeight));
        TTextRenderContext ctx(dc, ITransform2d::Identity(), R(0, 0, Canvas::kWidth, Canvas::kHeight),
                               &scrolled, effect, true);
        col.Draw(ctx);
    };
    Sequence plainSeq, selectedSeq;
    Canvas plain(new OrderedFont(plainSeq), new OrderedDrawer(plainSeq));
    draw(plain, nullptr);
    Canvas selected(new OrderedFont(selectedSeq), new OrderedDrawer(selectedSeq));
    TSelectionEffect effect(selection, IFontStyle());
    draw(selected, &effect);

    // Order: the background pass fills the rectangles, in row order, before any text; the text pass fills a
    // run's selected part again right before its text, never anything else.
    const R text(0, 0, 0, 0);
    const auto firstText = std::find(selectedSeq.begin(), selectedSeq.end(), text);
    ASSERT_GE(firstText - selectedSeq.begin(), long(rects.size()));
    EXPECT_EQ(std::vector<R>(selectedSeq.begin(), selectedSeq.begin() + long(rects.size())), rects);
    for (const R& step : selectedSeq) {
        if (step == text)
            continue;
        EXPECT_NE(std::find(rects.begin(), rects.end(), step), rects.end())
            << "a fill outside the rectangles: " << step.left << "," << step.top;
    }

    // Pixels: every pixel of the rectangles changes; outside them only the ink a selected glyph has beyond
    // its advance box (the tail of the "j" that starts the first visible row reaches one pixel left of it),
    // drawn in the inverted colour too.
    const std::string a = plain.bytes(), b = selected.bytes();
    auto within = [&](int x, int y, float margin) {
        for (const R& r : rects)
            if (r.left - margin <= float(x) + 0.5f && float(x) + 0.5f < r.right + margin &&
                r.top <= float(y) + 0.5f && float(y) + 0.5f < r.bottom)
                return true;
        return false;
    };
    int inside = 0, changedInside = 0, overhang = 0;
    for (int y = 0; y < Canvas::kHeight; ++y) {
        for (int x = 0; x < Canvas::kWidth; ++x) {
            const size_t at = (size_t(y) * Canvas::kWidth + size_t(x)) * 4;
            const bool changed = a.compare(at, 4, b, at, 4) != 0;
            if (within(x, y, 0.0f)) {
                ++inside;
                changedInside += changed ? 1 : 0;
            } else if (changed) {
                EXPECT_TRUE(within(x, y, 1.0f)) << "changed outside the selection: " << x << "," << y;
                ++overhang;
            }
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(changedInside, inside) << "every pixel of the rectangles is inverted";
    EXPECT_LE(overhang, 4);
}

} // namespace textcolumncanvastest
