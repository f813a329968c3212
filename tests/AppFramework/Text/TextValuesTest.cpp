// Positions and ranges (IncHigh, the one-sided Intersect over row spans, cursor order), the word-break set,
// the run base (location, copies), pixel snapping, the effect selection of render and list contexts, and the
// three effects' colour changes on a font renderer.
#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "TextFakes.h"

namespace textvaluestest {

using textfakes::FillLog;
using textfakes::FixedFont;
using textfakes::Log;

// IncHigh moves the larger end, whichever side it is on, and returns its new value: (9, 4) plus 3
// becomes (12, 4) and returns 12. When both ends are equal the second one moves, so (5, 5) becomes
// (5, 8). A negative delta shrinks the selection: (4, 9) minus 2 is (4, 7).
TEST(TextPositions, SelectionsKeepTheirOrderAndIncreaseTheirHighEnd) {
    const TSelection reversed(TCursor(7, 3), TCursor(2, 9));
    EXPECT_EQ(reversed.Begin(), 7);
    EXPECT_EQ(reversed.End(), 2);
    struct Case {
        int begin, end, delta, wantBegin, wantEnd;
    } cases[] = {{5, 5, 3, 5, 8}, {9, 4, 3, 12, 4}, {4, 9, 3, 4, 12}, {4, 9, -2, 4, 7}};
    for (const Case& c : cases) {
        TSelection s(c.begin, c.end);
        const int high = s.IncHigh(c.delta);
        EXPECT_EQ(s, TSelection(c.wantBegin, c.wantEnd)) << c.begin << "," << c.end;
        EXPECT_EQ(high, c.begin > c.end ? c.wantBegin : c.wantEnd);
    }
    TSelection s;
    // The setters return the value just stored and do not swap the ends, so 4 and then 1 leaves
    // the reversed selection (4, 1).
    EXPECT_EQ(s.Begin(4), 4);
    EXPECT_EQ(s.End(1), 1);
    EXPECT_EQ(s, TSelection(4, 1));
}

// The question is not symmetric for empty selections. An empty one asking about (3, 5) from
// position 3 gets true, while (3, 7) asking about the empty (3, 3) gets false. Ranges that merely
// touch, such as (3, 7) and (7, 9), do not intersect, and reversed ends make no difference. For
// rows this means that a caret at 2 belongs to the row ending there, and one at 3 to the row
// starting there.
TEST(TextPositions, IntersectAsksWhetherTheOtherReachesIn) {
    struct Case {
        TSelection self, other;
        bool want;
    } cases[] = {
        {{3, 7}, {7, 9}, false},
        {{3, 7}, {0, 3}, false},
        {{3, 7}, {3, 5}, true},
        {{3, 7}, {3, 7}, true},
        {{3, 7}, {5, 5}, true},
        {{5, 5}, {3, 7}, true},
        {{3, 7}, {3, 3}, false},
        {{7, 3}, {9, 5}, true},
        // Row spans (0, 2) and (3, 5): the break between them belongs to neither row.
        {{2, 3}, {0, 2}, false},
        {{2, 3}, {3, 5}, false},
        {{2, 2}, {0, 2}, true},
        {{2, 2}, {3, 5}, false},
        {{3, 3}, {3, 5}, true},
        {{3, 3}, {0, 2}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.self.Intersect(c.other), c.want)
            << "(" << c.self.Begin() << "," << c.self.End() << ") with (" << c.other.Begin() << ","
            << c.other.End() << ")";
    }
}

// The second argument is the row: (5, 1) comes before (0, 2) although its column is larger. Equal
// cursors are not less than each other, which sorting needs.
TEST(TextPositions, TheRowDecidesCursorOrderFirst) {
    EXPECT_TRUE(TCursor(5, 1) < TCursor(0, 2));
    EXPECT_FALSE(TCursor(0, 2) < TCursor(5, 1));
    EXPECT_TRUE(TCursor(4, 2) < TCursor(5, 2));
    EXPECT_FALSE(TCursor(5, 2) < TCursor(5, 2));
    TCursor c(3, 4);
    TCursor copy;
    copy = c;
    EXPECT_EQ(copy.x, 3);
    EXPECT_EQ(copy.y, 4);
    EXPECT_EQ(TCursor().Index(), 0);
}

// The list is compared as an exact string, so its order matters, as do the second ] and ^ near its
// end. The em dash is a word break while the en dash and the hyphen are not.
TEST(TextRunBase, WordBreaksAreTheThirtyEightCharacters) {
    const std::wstring breaks = L" ,.?!~`@#$%^&*()+={}[]|\\:;\"<>/\t\u201C\u201D]^\u2014\u00A1\u00BF";
    QXString<wchar_t> listed;
    TRun::GetWordBreaks(listed);
    EXPECT_EQ(std::wstring(listed), breaks);
    for (wchar_t c : breaks)
        EXPECT_TRUE(TRun::IsWordBreak(c)) << int(c);
    for (wchar_t c : std::wstring(L"-'aZ09\r\n\u00A0\u2013_"))
        EXPECT_FALSE(TRun::IsWordBreak(c)) << int(c);
    // The three getters append to the string and do not clear it: 2 + 38 gives 40, then the line
    // break adds \r and the last call adds the hyphen, in the order of the calls.
    QXString<wchar_t> s(L"ab");
    TRun::GetWordBreaks(s);
    EXPECT_EQ(s.size(), 40u);
    EXPECT_EQ(s.substr(0, 2), L"ab");
    TRun::GetLineBreaks(s);
    TRun::GetWordBreakNWS(s);
    EXPECT_EQ(s.substr(40), L"\r-");
}

TEST(TextRunBase, LocationMovesAndCopiesDropTheAlignOffset) {
    TText run;
    run.SetAlignOffset(tPoint<float>(3, 4));
    run.SetHardReturn(true);
    run.SetHighlighted(true);
    run.SetReadOnly(true);
    const TTextUpdateContext ctx(nullptr, tRect<float>(), nullptr, TTextUpdateContext::kAllRows, 0, 5);
    // The qualified name runs the base class's version even where the run's class overrides it. A
    // run without a size keeps an empty rectangle at the origin.
    run.TRun::SetRunLocation(tPoint<float>(0, 0), ctx);
    EXPECT_EQ(run.GetLocation(), tRect<float>());
    // Set again so that the source surely holds an offset when it is cloned below, whatever the
    // placement did with the first one.
    run.SetAlignOffset(tPoint<float>(3, 4));
    // Give the run a size by moving a measured copy: a rectangle (0, 0, 50, 12) moves to (10, 20, 60, 32).
    struct Sized : TText {
        // Both members have to agree, because the move rebuilds the rectangle from the new corner
        // and the size: (10, 20) plus (50, 12) ends at (60, 32).
        void size(const tRect<float>& r) {
            m_location = r;
            m_extent = tPoint<float>(r.right - r.left, r.bottom - r.top);
        }
    } sized;
    sized.size(tRect<float>(0, 0, 50, 12));
    sized.TRun::SetRunLocation(tPoint<float>(10, 20), ctx);
    EXPECT_EQ(sized.GetLocation(), tRect<float>(10, 20, 60, 32));
    // Clone hands over ownership. The three flags come along, but the alignment offset starts at
    // zero in the copy and stays (3, 4) in the source.
    std::unique_ptr<TRun> copy(run.Clone());
    EXPECT_EQ(copy->GetAlignOffset(), tPoint<float>(0, 0));
    EXPECT_TRUE(copy->GetHardReturn());
    EXPECT_TRUE(copy->GetHighlighted());
    EXPECT_TRUE(copy->GetReadOnly());
    EXPECT_EQ(run.GetAlignOffset(), tPoint<float>(3, 4));
    EXPECT_EQ(run.GetNumberOfWords(), 0u);
    EXPECT_EQ(run.GetWordUnits(), 0u);
}

// A drawing context over a commune holding the fixed font and the fill log, no canvas.
struct Drawing {
    Drawing() {
        commune.Adopt(font);
        commune.Adopt(fills);
    }
    // The order of these members matters. The constructor hands font and fills to the commune, and
    // dc is given the commune's address, so each must be built before what uses it. The counted
    // pointers kept here let the tests read the logs.
    CountedPointer<FixedFont> font{new FixedFont()};
    CountedPointer<FillLog> fills{new FillLog()};
    IArtistCommune commune{kPix32, nullptr};
    IDrawContext dc{&commune, nullptr, tRect<int>(0, 0, 100, 100)};
};

TEST(TextRenderContext, FillsAndTextSnapToWholePixelsUnderTranslation) {
    Drawing d;
    ITransform2d move;
    move.SetViaParameters(10.6f, 20.2f, 0.0f, 1.0f, 1.0f);
    // The snapped case below depends on this flag alone being set, so the test stops here if unit
    // scale and zero rotation still raise another one.
    ASSERT_EQ(move.m_flags, ITransform2d::kTranslate);
    TTextRenderContext::drawRectFillPreserveSnap(d.fills.get(), tRect<float>(0, 0, 5.5f, 5.5f), move);
    ITransform2d scaled;
    scaled.SetViaParameters(10.6f, 20.2f, 0.0f, 2.0f, 2.0f);
    TTextRenderContext::drawRectFillPreserveSnap(d.fills.get(), tRect<float>(0, 0, 5.5f, 5.5f), scaled);
    ITransform2d turned;
    turned.SetViaParameters(0.0f, 0.0f, 30.0f, 1.0f, 1.0f);
    TTextRenderContext::drawRectFillPreserveSnap(d.fills.get(), tRect<float>(-0.5f, 0, 5.5f, 5.5f), turned);
    EXPECT_EQ(d.fills->m_log, (Log{"fill 10,20,16,25 FFFFFFFF", "fill 0,0,5.5,5.5 FFFFFFFF xf",
                                   "fill -0.5,0,5.5,5.5 FFFFFFFF xf"}));

    // The last two arguments are the count and the first character: 2 from index 1 draws "bc". The
    // position (3.9, 7.1) snaps to (3, 7).
    TTextRenderContext::drawTextPreserveSnap(d.font.get(), 3.9f, 7.1f, ITransform2d::Identity(), L"abc", 2,
                                             1);
    // A negative position shows that snapping rounds down and does not cut towards zero: -0.5
    // becomes -1.
    TTextRenderContext::drawTextPreserveSnap(d.font.get(), -0.5f, 7.1f, ITransform2d::Identity(), L"abc", 1,
                                             0);
    TTextRenderContext::drawTextPreserveSnap(d.font.get(), 3.9f, 7.1f, scaled, L"abc", 3, 0);
    EXPECT_EQ(d.font->m_log,
              (Log{"text 3,7+10 bc FF000000 FFFFFFFF clear", "text -1,7+0 a FF000000 FFFFFFFF clear",
                   "text 3.9,7.1+0 xf abc FF000000 FFFFFFFF clear"}));
}

// The run's offset is subtracted from both ends and the results stop at 0: with offset 7, (5, 9)
// becomes (0, 2), and with 12 nothing is left. The last offset is larger than the largest int and
// must also give an empty selection instead of wrapping round to a positive one.
TEST(TextRenderContext, EffectSelectionIsTakenRelativeToTheRun) {
    Drawing d;
    TSelectionEffect effect(TSelection(5, 9), IFontStyle());
    TTextRenderContext ctx(d.dc, ITransform2d::Identity(), tRect<float>(0, 0, 100, 20), nullptr, &effect,
                           false);
    struct Case {
        uint32_t offset;
        TSelection want;
    } cases[] = {{0, {5, 9}}, {3, {2, 6}}, {7, {0, 2}}, {12, {0, 0}}, {0x80000000u, {0, 0}}};
    for (const Case& c : cases) {
        ctx.m_indexOffset = c.offset;
        // Starts with values that no case expects, so a call that wrote nothing would show up.
        TSelection out(40, 41);
        ctx.getIndexSel(out);
        EXPECT_EQ(out, c.want) << c.offset;
    }
    // An effect applies when there is one and the context is either focused or told to show it
    // without focus. The lines below switch these conditions one at a time.
    EXPECT_TRUE(ctx.effectApplies());
    ctx.m_focused = false;
    EXPECT_FALSE(ctx.effectApplies()) << "neither focused nor shown without focus";
    ctx.m_showEffectWithoutFocus = true;
    EXPECT_TRUE(ctx.effectApplies());
    TTextRenderContext plain(d.dc, ITransform2d::Identity(), tRect<float>(), nullptr, nullptr, false);
    TSelection untouched(1, 2);
    plain.getIndexSel(untouched);
    EXPECT_EQ(untouched, TSelection(1, 2)) << "no effect leaves the selection alone";
    EXPECT_EQ(plain.m_drawMode, 2u);
    EXPECT_TRUE(plain.m_focused);
    EXPECT_FALSE(plain.m_showEffectWithoutFocus);
    EXPECT_EQ(plain.m_highlightColor, IRGB(255, 255, 0, 255));
    plain.m_showEffectWithoutFocus = true;
    EXPECT_FALSE(plain.effectApplies()) << "no effect to apply";
}

TEST(TextRenderContext, ListContextSelectsWholeRowsWhiteOnBlack) {
    Drawing d;
    TListRenderContext list(d.dc, ITransform2d::Identity(), tRect<float>(0, 0, 100, 20), {0, 2}, nullptr,
                            nullptr, nullptr);
    EXPECT_TRUE(list.m_preDraw);
    ASSERT_NE(list.m_effect, nullptr);
    EXPECT_EQ(list.m_effect->GetSelection(), TSelection(0, 0));
    for (uint32_t row = 0; row < 4; ++row) {
        list.m_rowIndex = row;
        // A selected row is selected as a whole, from 0 to the largest int, so this offset must
        // not be subtracted as it is in the plain context.
        list.m_indexOffset = 17;
        TSelection out;
        list.getIndexSel(out);
        EXPECT_EQ(out, row % 2 == 0 ? TSelection(0, 2147483647) : TSelection(0, 0)) << row;
    }
    // The background pass draws on a plain copy, which answers from the effect's empty selection.
    list.m_rowIndex = 0;
    // Copying into the base type drops the row indexes, so the base version of getIndexSel answers
    // although row 0 is selected in the list.
    const TTextRenderContext copy(list);
    TSelection out;
    copy.getIndexSel(out);
    EXPECT_EQ(out, TSelection(0, 0));

    // Selected rows draw white on black: setupDraw takes the row colours, drawEffect fills the context's
    // rectangle, cleanupDraw puts the renderer back.
    auto& effect = *list.m_effect;
    EXPECT_EQ(effect.getBGColor(), IRGB(0, 0, 0, 255)) << "an inline graphic is filled like its row";
    // The renderer and the effect get the same style, different from the row colours, so that the
    // checks can tell set-up from restoring. SetStyle has to come before setupDraw, because
    // cleanupDraw puts back the style given there.
    d.font->UseFontStyle(IFontStyle(IRGB(1, 2, 3), IRGB(4, 5, 6), true, 0, 0, 0));
    effect.SetStyle(IFontStyle(IRGB(1, 2, 3), IRGB(4, 5, 6), true, 0, 0, 0));
    effect.setupDraw(list, d.font.get());
    EXPECT_EQ(d.font->GetFontStyle().m_textColor, IRGB(255, 255, 255));
    EXPECT_EQ(d.font->GetFontStyle().m_backgroundColor, IRGB(0, 0, 0));
    EXPECT_FALSE(d.font->GetFontStyle().m_transparent);
    effect.drawEffect(list, d.fills.get());
    effect.cleanupDraw(list, d.font.get());
    EXPECT_EQ(d.font->GetFontStyle().m_textColor, IRGB(1, 2, 3));
    EXPECT_EQ(d.font->GetFontStyle().m_backgroundColor, IRGB(4, 5, 6));
    EXPECT_TRUE(d.font->GetFontStyle().m_transparent);
    EXPECT_EQ(d.fills->m_log, (Log{"fill 0,0,100,20 FF000000"}));

    const IRGB red(255, 0, 0), blue(0, 0, 255);
    // The colours are passed by pointer, text first and then background; the null pointers given
    // to the list above led to white on black.
    TListRenderContext coloured(d.dc, ITransform2d::Identity(), tRect<float>(), {}, &red, &blue, nullptr);
    auto* row = dynamic_cast<TRowSelectionEffect*>(coloured.m_effect);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetTextColor(), red);
    EXPECT_EQ(row->GetBackgroundColor(), blue);
}

TEST(TextEffects, SelectionInvertsAndHighlightRecolours) {
    Drawing d;
    TTextRenderContext ctx(d.dc, ITransform2d::Identity(), tRect<float>(), nullptr, nullptr, false);
    // The selection effect fills this rectangle, where the row effect used the context's own. Its
    // left edge of 1.5 is logged as 1, so this fill is snapped too.
    ctx.m_effectRect = tRect<float>(1.5f, 2, 30, 18);
    const IFontStyle blackOnWhite(IRGB(0, 0, 0), IRGB(255, 255, 255), false, 0, 0, 0);
    d.font->UseFontStyle(blackOnWhite);
    TSelectionEffect selection(TSelection(0, 3), IFontStyle(IRGB(10, 20, 30, 200), IRGB(), true, 0, 0, 0));
    EXPECT_EQ(selection.getBGColor(), IRGB(10, 20, 30, 200)) << "the given style's text colour";
    // From here the fill follows the new style's text colour, black, and no longer the (10, 20,
    // 30, 200) given on construction. The text turns from black to white, and cleanupDraw brings
    // back black text and the opaque flag.
    selection.SetStyle(blackOnWhite);
    selection.setupDraw(ctx, d.font.get());
    EXPECT_EQ(d.font->GetFontStyle().m_textColor, IRGB(255, 255, 255));
    EXPECT_TRUE(d.font->GetFontStyle().m_transparent);
    selection.drawEffect(ctx, d.fills.get());
    selection.cleanupDraw(ctx, d.font.get());
    EXPECT_EQ(d.font->GetFontStyle().m_textColor, IRGB(0, 0, 0));
    EXPECT_FALSE(d.font->GetFontStyle().m_transparent) << "the style's own flag";
    EXPECT_EQ(d.fills->m_log, (Log{"fill 1,2,30,18 FF000000"}));

    // The last constructor argument decides the text colour: true leaves the style's black, false
    // takes the effect's white. The background becomes (0, 0, 128) either way. Each pass sets the
    // renderer's style afresh so that it does not depend on the one before.
    for (bool keep : {false, true}) {
        d.font->UseFontStyle(blackOnWhite);
        THiLiteWordEffect hilite(TSelection(0, 3), IRGB(255, 255, 255), IRGB(0, 0, 128), true, keep);
        hilite.SetStyle(blackOnWhite);
        hilite.setupDraw(ctx, d.font.get());
        EXPECT_EQ(d.font->GetFontStyle().m_textColor, keep ? IRGB(0, 0, 0) : IRGB(255, 255, 255));
        EXPECT_EQ(d.font->GetFontStyle().m_backgroundColor, IRGB(0, 0, 128));
        EXPECT_TRUE(d.font->GetFontStyle().m_transparent);
        EXPECT_EQ(hilite.getBGColor(), IRGB(0, 0, 128));
        hilite.cleanupDraw(ctx, d.font.get());
        EXPECT_EQ(d.font->GetFontStyle().m_textColor, IRGB(0, 0, 0));
        EXPECT_EQ(d.font->GetFontStyle().m_backgroundColor, IRGB(255, 255, 255));
        EXPECT_FALSE(d.font->GetFontStyle().m_transparent);
    }
}

} // namespace textvaluestest
