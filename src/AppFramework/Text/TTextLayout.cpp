// TText: measuring, caret, selection and hit geometry, splitting by width, and drawing. Every query measures
// the characters it needs again through the primary drawing context's font renderer, after selecting the
// run's font and style on it; widths are summed in character order in single precision.
#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"

namespace {

// The characters SplitRun measures first; each further piece is twice as long.
constexpr int kFirstSplitPiece = 64;

// The drawing of count characters from start of `text` (a pointer into a run's own string) stays within it.
unsigned fittingCount(const QXString<wchar_t>& text, int start, int count) {
    // The sign test comes first because the later comparisons are made in size_t, where a negative
    // start would turn into a huge one. With 5 characters, start 3 and count 10 give 2, and start
    // 5 gives 0.
    if (start < 0 || count <= 0 || size_t(start) >= text.size())
        return 0;
    return unsigned(std::min(size_t(count), text.size() - size_t(start)));
}

} // namespace

// The renderer belongs to the graphics system's own commune, not to a context being drawn. It can
// be null, so each caller tests it or passes it to heightOfI, which does.
APrimitiveRendererFont* TText::measuringRenderer() {
    return APrimitiveRendererFont::Of(IGraphicsSystem::Instance()->GetCommune());
}

// Leaves one width for each measured character in `widths`, replacing what was there; SplitRun
// depends on this when it reuses one vector for all its pieces. The run's font and style are
// selected on the way.
bool TText::GetCharWidths(APrimitiveRendererFont& renderer, std::vector<float>& widths,
                          const TSelection& range) {
    IFontDesc desc = GetFontDesc();
    const IFontStyle style = GetFontStyle();
    renderer.BeginDraw();
    renderer.UseFont(desc);
    renderer.UseFontStyle(style);
    // The whole run is searched, not only the range: a NUL ahead of the range would already end
    // the text for the renderer, which reads from the start of the string.
    if (m_text.find(L'\0') == QXString<wchar_t>::npos)
        renderer.GetCharWidths(m_text.c_str(), widths, range.Begin(), range.End());
    else
        charWidthsAroundNuls(renderer, widths, range);
    renderer.EndDraw();
    return true;
}

void TText::charWidthsAroundNuls(APrimitiveRendererFont& renderer, std::vector<float>& widths,
                                 const TSelection& range) const {
    // The renderer reads a text up to its first NUL: a run holding NULs (a damaged record's) is measured
    // between them, and a NUL measures nothing, so that every character of the range has its width and
    // measuring the run in parts gives what measuring it whole gives. The range is clamped as the renderer
    // clamps it.
    widths.clear();
    const int length = GetRange();
    // A negative end means the end of the run. With 10 characters, (4, -1) measures 4 to 10, and
    // (12, 15) becomes the empty range 10 to 10.
    const int end = range.End() < 0 || range.End() >= length ? length : range.End();
    const int begin = range.Begin() < 0 ? 0 : std::min(range.Begin(), end);
    std::vector<float> piece;
    for (int at = begin; at < end;) {
        if (m_text[size_t(at)] == L'\0') {
            widths.push_back(0.0f);
            ++at;
            continue;
        }
        int stop = at;
        while (stop < end && m_text[size_t(stop)] != L'\0')
            ++stop;
        // Each stretch is passed as a text of its own, so its range counts from `at`. For "ab", a
        // NUL and "cd", the calls measure two characters from 0 and two from 3, with a 0 width
        // pushed between them.
        renderer.GetCharWidths(m_text.c_str() + at, piece, 0, stop - at);
        widths.insert(widths.end(), piece.begin(), piece.end());
        at = stop;
    }
}

// Without a renderer the result is empty, which callers see as no characters. An empty or reversed
// range still goes through GetCharWidths, so a heightOfI call straight afterwards measures in this
// run's font.
std::vector<float> TText::widthsOf(int begin, int end) {
    std::vector<float> widths;
    APrimitiveRendererFont* font = measuringRenderer();
    if (font != nullptr && begin < end)
        GetCharWidths(*font, widths, TSelection(begin, end));
    else if (font != nullptr)
        GetCharWidths(*font, widths, TSelection(begin, begin)); // selects the run's font all the same
    return widths;
}

// Measures with whatever font the renderer has selected at that moment, so GetCursorRect and
// GetSelectionLocation call widthsOf first. Using one fixed letter makes the height independent of
// the run's text.
float TText::heightOfI(APrimitiveRendererFont* font) {
    if (font == nullptr)
        return 0.0f;
    float w = 0.0f, h = 0.0f;
    font->GetDimensionsUnicode(L"I", w, h, -1, 0, nullptr, nullptr);
    return h;
}

void TText::CalcDims(const TTextUpdateContext& ctx) {
    APrimitiveRendererFont* font = measuringRenderer();
    if (font == nullptr)
        return;
    // This pair also encloses the height and vertical metric queries; GetCharWidths opens and
    // closes its own pair inside it.
    font->BeginDraw();
    float sum = 0.0f;
    const int n = GetRange();
    if (n != 0) {
        std::vector<float> widths;
        GetCharWidths(*font, widths, TSelection(0, n));
        for (float w : widths)
            sum += w;
    }
    const float h = heightOfI(font);
    APrimitiveRendererFont::VerticalFontMetrics metrics;
    font->GetVerticalFontMetrics(metrics);
    const float lineHeight = metrics.m_textHeight;
    font->EndDraw();

    // The offsets are relative to the rectangle's top left corner. In a rectangle 200 wide, a run
    // 50 wide gets dx 75 when centred and 150 when right-aligned; a run 250 wide gets -25 when
    // centred, so it sticks out equally on both sides.
    const tRect<float>& R = ctx.m_rect;
    const float width = sum;
    const float height = h;
    float dx = 0.0f, dy = 0.0f;
    if (m_fontStyle.m_horzAlign == 1)
        dx = (R.right - R.left) * 0.5f - width * 0.5f;
    else if (m_fontStyle.m_horzAlign == 2)
        dx = (R.right - R.left) - width;
    // Centring uses the height of the letter I, while bottom alignment uses the font's full line
    // height. In a rectangle 40 high, a letter height of 12 gives dy 14 and a line height of 16
    // gives dy 24.
    if (m_fontStyle.m_vertAlign == 1)
        dy = (R.bottom - R.top) * 0.5f - height * 0.5f;
    else if (m_fontStyle.m_vertAlign != 0)
        dy = (R.bottom - R.top) - lineHeight;
    m_alignmentOffset = tPoint<float>(dx, dy);
    setExtentWidth(sum);
    // The leading is part of the run's extent but not of the alignment above, so changing it alone
    // does not move a centred or bottom-aligned run within the rectangle.
    setExtentHeight(h + float(m_fontDesc.m_leading));
}

// Returns the line height including leading. Without a renderer it returns 0 and leaves ascent and
// descent unwritten, so callers must initialise them or test the result.
unsigned TText::GetMetrics(unsigned& ascent, unsigned& descent) const {
    APrimitiveRendererFont* font = measuringRenderer();
    if (font == nullptr)
        return 0;
    IFontDesc desc = m_fontDesc;
    APrimitiveRendererFont::VerticalFontMetrics metrics;
    font->BeginDraw();
    font->UseFont(desc);
    font->GetVerticalFontMetrics(metrics);
    font->EndDraw();
    // Adding 0.5 before truncating rounds to the nearest whole number, 11.4 to 11 and 11.5 to 12.
    // The three values are rounded separately, so ascent plus descent need not equal the returned
    // height even with no leading.
    descent = unsigned(int(metrics.m_descent + 0.5f));
    ascent = unsigned(int(metrics.m_ascent + 0.5f));
    return unsigned(int(metrics.m_textHeight + float(m_fontDesc.m_leading) + 0.5f));
}

unsigned TText::NumCharsThatFit(const tRect<float>& available) {
    const std::vector<float> widths = widthsOf(0, GetRange());
    const float avail = available.right - available.left;
    float sum = 0.0f;
    unsigned count = 0;
    for (float w : widths) {
        sum += w;
        // The fit is strict: a character that ends exactly on the edge does not count. With
        // characters 10 wide and 30 available, the sums 10 and 20 pass and 30 stops the loop,
        // giving 2.
        if (!(avail > sum))
            break;
        ++count;
    }
    return count;
}

// Keeps what fits in this run and returns a new run with the rest, or null when nothing had to be
// split off. It uses the same strict fit as NumCharsThatFit, so both agree on where a line is
// full.
TRun* TText::SplitRun(const tRect<float>& available, const tRect<float>* full) {
    APrimitiveRendererFont* font = measuringRenderer();
    if (font == nullptr)
        return nullptr;
    const float avail = available.right - available.left;
    const int length = GetRange();
    float sum = 0.0f;
    unsigned position = 0;
    // The characters are measured a piece at a time, the pieces growing, up to the first that does not fit:
    // a run carried on from the rows before may hold many rows' worth of text after the split.
    std::vector<float> widths;
    size_t i = 0;
    bool split = false;
    // `sum`, `i` and `position` carry over from piece to piece, so the result is the same as for
    // one long measurement. A run of 300 characters is measured as 0 to 64, 64 to 192 and 192 to
    // 300, stopping early once the line is full.
    for (int begin = 0, piece = kFirstSplitPiece; begin < length && !split; begin += piece, piece *= 2) {
        const int end = piece < length - begin ? begin + piece : length;
        GetCharWidths(*font, widths, TSelection(begin, end));
        for (float width : widths) {
            sum += width;
            if (!(avail > sum)) {
                split = true;
                break;
            }
            // The break character stays with the head: a break at index 2 sets the position to 3.
            // This test comes after the fit test, so a break character that itself overflows is
            // not used and the split falls back to an earlier one.
            if (IsWordBreak(m_text[i]))
                position = unsigned(i + 1);
            ++i;
        }
        // A piece measured short ends the characters the renderer sees.
        if (!split && widths.size() < size_t(end - begin))
            break;
    }
    // Everything measured fits, so the run and its hard return stay untouched.
    if (!split)
        return nullptr;
    // A word wider than the space breaks inside only when the run is alone on a whole line.
    if (position == 0 && (full == nullptr || full->right - full->left == avail))
        position = unsigned(i);
    // `i` is the index of the first character that did not fit, so the position can be 0 even on a
    // whole line. When the run shares its line and has no usable break, the position also stays 0
    // and the split is requested at the very start.
    TRun* rest = SplitRun(position);
    if (rest != nullptr) {
        // The paragraph end moves with the tail: a wrapped line does not end its paragraph.
        rest->SetHardReturn(m_hardReturn);
        m_hardReturn = false;
    }
    return rest;
}

// Gives the box of the character just before the cursor, counted from `start`, the character drawn
// at the run's left edge. For a run that has not been measured, `rect` and `height` are left as
// they were.
void TText::GetCursorRect(const TCursor& start, TCursor& cursor, tRect<float>& rect, int& height) {
    if (!measured())
        return;
    rect = tRect<float>(m_location.left, m_location.top, m_location.left, m_location.top);
    const std::vector<float> widths = widthsOf(start.Index(), cursor.Index());
    const float h = heightOfI(measuringRenderer());
    for (float w : widths) {
        // Each step moves the box one character on, so the last one remains. From left 100 with
        // widths 10, 12 and 8, the box ends as 122 to 130.
        rect.left = rect.right;
        rect.right += w;
    }
    // With the cursor at the start no character was measured, and the box would have no width; one
    // unit makes the caret visible.
    if (start.Index() == cursor.Index())
        rect.right += 1.0f;
    rect.bottom = rect.top + h;
    height = int(h + 0.5f);
}

// Finds the first character to show so that the text up to `end` finishes at the right edge of
// `bounds`, by laying the characters out backwards from there.
void TText::GetCursorRectReverse(TCursor& out, TCursor& end, const tRect<float>& bounds) {
    const std::vector<float> widths = widthsOf(0, end.Index());
    out.Index(0);
    float x = bounds.right;
    for (auto it = widths.rbegin(); it != widths.rend(); ++it) {
        x -= *it;
        // `x` is the left edge of the current character, and each one starting at or before the
        // left bound raises the index. With bounds 0 to 25 and four characters 10 wide, the edges
        // are 15, 5, -5 and -15, so the index is 2.
        if (bounds.left >= x)
            out.Index(out.Index() + 1);
    }
}

void TText::GetSelectionLocation(const TSelection& range, tRect<float>& rect) {
    rect = tRect<float>(m_location.left, m_location.top, m_location.left, m_location.top);
    // Capping the end at the run's length lets a selection with a huge end, such as a whole
    // selected row, measure just the characters that exist.
    const std::vector<float> widths = widthsOf(0, std::min(range.End(), GetRange()));
    const float h = heightOfI(measuringRenderer());
    const size_t begin = size_t(std::max(0, range.Begin()));
    size_t i = 0;
    for (; i < begin && i < widths.size(); ++i)
        rect.left += widths[i];
    // The range begins past the last measured character, or its end lies before its begin, so the
    // result is an empty box where the measured text stops.
    if (i < begin) {
        rect.right = rect.left;
    } else {
        float w = 0.0f;
        for (; i < widths.size(); ++i)
            w += widths[i];
        rect.right = rect.left + w;
    }
    // Only the height is rounded here; the horizontal edges keep their fractions. For location 100
    // and characters 10 wide, the range (2, 4) spans 120 to 140.
    rect.bottom = rect.top + std::round(h);
}

bool TText::GetCursorAtPixel(const TCursor& start, const tPoint<float>& p, TCursor& out, bool wholeChars) {
    out = TCursor(start.Index(), 0);
    // A point of exactly (0, 0) is treated as no point and yields the start cursor.
    if ((p.x == 0.0f && p.y == 0.0f) || m_text.empty())
        return true;
    const std::vector<float> widths = widthsOf(start.Index(), GetRange());
    float x = m_location.left;
    for (float w : widths) {
        x += w;
        // `x` is already the right edge of the character. Normally the cursor passes a character
        // once the point is beyond its middle: at left 0 and width 10, 4 gives index 0 and 6 gives
        // 1. With `wholeChars`, any point beyond its left edge passes it, so 4 gives 1.
        if (p.x + (wholeChars ? w : w * 0.5f) > x)
            out.Index(out.Index() + 1);
        else
            break;
    }
    return true;
}

// Selects the run's font and style for the drawing helpers, which read them back from the
// renderer. When the context has pre-drawing off, the run is drawn with whatever is already
// selected.
void TText::PreDraw(IArtistCommune& commune) {
    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(&commune);
    if (font == nullptr)
        return;
    IFontDesc desc = GetFontDesc();
    font->UseFont(desc);
    font->UseFontStyle(GetFontStyle());
}

void TText::Draw(TTextRenderContext& ctx) {
    if (m_text.empty())
        return;
    const tPoint<float> at = getAlignedLoc();
    // The box takes its width from the run and its height from the context's rectangle, so the
    // background covers the full height of that rectangle, not just the letters.
    const tRect<float> box(at.x, ctx.m_rect.top, at.x + float(GetWidth()), ctx.m_rect.bottom);
    IArtistCommune* commune = ctx.m_drawContext.m_commune;
    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(commune);
    APrimitiveRenderer2d* r2d = commune != nullptr ? commune->GetPrimitiveDrawer() : nullptr;
    if (font == nullptr)
        return;
    TSelection sel;
    ctx.getIndexSel(sel);
    if (ctx.m_drawMode == TTextRenderContext::kBackgroundPass) {
        drawContents(ctx, font, r2d, at, box, sel, true);
    } else if (ctx.m_drawMode == TTextRenderContext::kTextPass) {
        drawContents(ctx, font, r2d, at, box, sel, false);
    } else {
        // The background must be filled first, or it would cover the text.
        drawContents(ctx, font, r2d, at, box, sel, true);
        drawContents(ctx, font, r2d, at, box, sel, false);
    }
}

// Handles one pass. The background pass fills the box and then the selected part over it; the text
// pass draws up to three stretches, before, inside and after the selection. All stretches share
// one origin and differ by their start index, not by their x.
void TText::drawContents(TTextRenderContext& ctx, APrimitiveRendererFont* font, APrimitiveRenderer2d* r2d,
                         const tPoint<float>& at, const tRect<float>& box, const TSelection& range,
                         bool background) {
    if (ctx.m_preDraw && ctx.m_drawContext.m_commune != nullptr)
        PreDraw(*ctx.m_drawContext.m_commune);
    if (background)
        renderBackground(ctx, font, r2d, box);
    const int length = GetRange();
    // The first character shown (the horizontal scroll of a one-run line); a missing cursor is 0.
    const int first = ctx.m_cursor != nullptr ? std::clamp(ctx.m_cursor->Index(), 0, length) : 0;
    const int renderRange = getRenderRange();
    // With nothing selected in this run, the text goes out in one call. If the first character
    // shown lies past the render range, the count turns negative and fittingCount makes it 0.
    if (range.Begin() == range.End() || range.Begin() > renderRange) {
        if (!background) {
            const unsigned count = fittingCount(m_text, first, std::min(length, renderRange) - first);
            if (count != 0)
                renderForeground(font, at.x, at.y, ctx.m_transform, m_text.c_str() + first, count, 0);
        }
        return;
    }
    // From here on there are two index systems: `range` and `visible` count from the start of the
    // run, positions in `shown` from `first`. With first 3 and a selection of 5 to 8, selStart is
    // 2 and selCount is 3.
    const QXString<wchar_t> shown = m_text.substr(size_t(first));
    const int visibleBegin = std::max(first, range.Begin());
    // An end before the begin (a selection wholly before the first character shown) selects nothing.
    const int visibleEnd = std::max(visibleBegin, std::min(renderRange, range.End()));
    const TSelection visible(visibleBegin, visibleEnd);
    if (!background && visibleBegin > first) {
        const unsigned count = fittingCount(shown, 0, visibleBegin - first);
        if (count != 0)
            renderForeground(font, at.x, at.y, ctx.m_transform, shown.c_str(), count, 0);
    }
    if (visibleEnd > visibleBegin) {
        // The context outlives this run, so its effect rectangle is put back once the selected
        // part is drawn.
        const tRect<float> savedEffectRect = ctx.m_effectRect;
        const int selStart = visibleBegin - first;
        const unsigned selCount = fittingCount(shown, selStart, visibleEnd - visibleBegin);
        float w = 0.0f, h = 0.0f, pw = 0.0f, ph = 0.0f;
        font->GetDimensionsUnicode(shown.c_str(), w, h, int(selCount), unsigned(selStart), nullptr, nullptr);
        // The width of the text ahead of the selection places the effect rectangle. With origin
        // 100, characters 10 wide, selStart 2 and selCount 3, it spans 120 to 150.
        if (selStart > 0)
            font->GetDimensionsUnicode(shown.c_str(), pw, ph, selStart, 0, nullptr, nullptr);
        ctx.m_effectRect = tRect<float>(at.x + pw, at.y, at.x + pw + w, at.y + h);
        // Decided once and kept, so that setupDraw and cleanupDraw stay paired.
        const bool applies = ctx.effectApplies();
        if (applies) {
            ctx.m_effect->SetStyle(GetFontStyle());
            ctx.m_effect->setupDraw(ctx, font);
            ctx.m_effect->drawEffect(ctx, r2d);
        }
        // This follows setupDraw, so the fill takes the colour and transparency the renderer holds
        // at that point. Unlike renderForeground, the selected text is drawn without forcing a
        // transparent background.
        if (background)
            renderBackground(ctx, font, r2d, ctx.m_effectRect);
        else if (selCount != 0)
            TTextRenderContext::drawTextPreserveSnap(font, at.x, at.y, ctx.m_transform, shown.c_str(),
                                                     selCount, unsigned(selStart));
        if (applies)
            ctx.m_effect->cleanupDraw(ctx, font);
        ctx.m_effectRect = savedEffectRect;
    }
    if (!background)
        drawEndingNormalText(ctx, font, visible, at, shown);
}

// Draws the normal text after the selection. `visible` holds run indices, while `shown` is the
// tail of the run.
void TText::drawEndingNormalText(TTextRenderContext& ctx, APrimitiveRendererFont* font,
                                 const TSelection& visible, const tPoint<float>& at,
                                 const QXString<wchar_t>& shown) {
    const int renderRange = getRenderRange();
    if (renderRange <= visible.End())
        return;
    // As `shown` is a suffix, the size difference is the first character shown. For a run of 10
    // with 7 shown, first is 3; a selection ending at 8 gives start 5, and a render range of 10
    // gives count 2.
    const int first = int(m_text.size() - shown.size());
    const int start = visible.End() - first;
    const unsigned count = fittingCount(shown, start, renderRange - visible.End());
    if (count != 0)
        renderForeground(font, at.x, at.y, ctx.m_transform, shown.c_str(), count, unsigned(start));
}

void TText::renderForeground(APrimitiveRendererFont* font, float x, float y, const ITransform2d& xf,
                             const wchar_t* text, unsigned count, unsigned start) {
    const bool transparent = font->GetFontStyle().m_transparent;
    // Transparent mode keeps the text from painting its own background over the fill beneath. The
    // old mode is restored because renderBackground reads the same setting to decide whether to
    // fill.
    font->SetBGTransparentMode(true);
    TTextRenderContext::drawTextPreserveSnap(font, x, y, xf, text, count, start);
    font->SetBGTransparentMode(transparent);
}

// The colour comes from the renderer's current style, not from the run, so PreDraw or an effect
// must have selected the style beforehand.
void TText::renderBackground(TTextRenderContext& ctx, APrimitiveRendererFont* font, APrimitiveRenderer2d* r2d,
                             const tRect<float>& rect) {
    if (r2d == nullptr || font->GetFontStyle().m_transparent)
        return;
    IBrushAttributes brush;
    brush.m_color = font->GetFontStyle().m_backgroundColor;
    r2d->SetBrushAttributes(brush);
    TTextRenderContext::drawRectFillPreserveSnap(r2d, rect, ctx.m_transform);
}
