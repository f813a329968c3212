/*
 * Edits, measures, splits and draws a run whose paragraph end is a flag, not a character. The
 * range can therefore be one larger than the text, and the editing and splitting methods treat
 * that last position separately. Changes to the text clear the cached location and extent, so the
 * run must be measured again before its geometry is used. Hit testing, splitting and fitting add
 * up character widths from the left, measured afresh for each query.
 */
#include "AppFramework/Text/TText2.h"

#include <algorithm>
#include <vector>

#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/Text/TTextRenderContext.h"

TText2::TText2() {
    m_fontDesc = IFontDesc(14, 0, 0, 0.0f, 0);
    m_alignmentOffset = tPoint<float>(0, 0);
    SetReadOnly(false);
    SetHighlighted(false);
}

// Drops the last character only; a set line end stays set.
void TText2::Remove() {
    if (m_text.empty())
        return;
    m_text.pop_back();
    resetLocation();
}

bool TText2::Remove(const TCursor& at) {
    if (m_text.empty() || at.Index() < 0)
        return false;
    // For "abc" with a line end, position 3 clears the flag and 0 to 2 erase a character. Clearing
    // the flag leaves the text, and so the measured extent, unchanged.
    if (size_t(at.Index()) == m_text.size() && GetHardReturn()) {
        SetHardReturn(false);
    } else if (size_t(at.Index()) < m_text.size()) {
        m_text.erase(size_t(at.Index()), 1);
        resetLocation();
    }
    return true;
}

bool TText2::Remove(const TSelection& range) {
    if (range.Begin() == range.End() || m_text.empty())
        return false;
    int end = range.End();
    if (end > int(m_text.size())) {
        end = int(m_text.size());
        SetHardReturn(false);
    }
    // With "abc", the range [1, 4) has its end cut to 3 and the line end cleared, then "bc" is
    // erased. A begin past the text is pulled back to the end and erases nothing.
    const int begin = std::clamp(range.Begin(), 0, end);
    m_text.erase(size_t(begin), size_t(end - begin));
    resetLocation();
    return true;
}

bool TText2::CanCombineWith(TRun& other, bool after) const {
    if (after ? (other.GetType() != kText || GetHardReturn()) : other.GetHardReturn())
        return false;
    if (GetFontDesc() == other.GetFontDesc() && GetFontStyle() == other.GetFontStyle() &&
        GetReadOnly() == other.GetReadOnly())
        return true;
    // A bare line end has range 1 with no text. It can get here only as the following run, since a
    // preceding run with a line end was refused above.
    return GetRange() == 0 || other.GetRange() == 0 || (other.GetRange() == 1 && other.GetHardReturn());
}

bool TText2::GetCursorAtPixel(const TCursor& start, const tPoint<float>& p, TCursor& out, bool wholeChars) {
    out = TCursor(start.Index(), 0);
    if ((p.x == 0.0f && p.y == 0.0f) || GetRange() == 0)
        return true;
    const std::vector<float> widths = widthsOf(start.Index(), int(m_text.size()));
    float x = m_location.left;
    for (float w : widths) {
        x += w;
        // Stops at the first character whose middle is at or right of the point. With left 0 and
        // widths of 10, x = 4 gives the start index and x = 6 the next one. With wholeChars the
        // test is against the character's left edge instead.
        if (p.x + (wholeChars ? w : w * 0.5f) <= x)
            break;
        out.Index(out.Index() + 1);
    }
    return true;
}

TRun* TText2::SplitRun(unsigned n) {
    if (n == 0 || n >= unsigned(GetRange()))
        return nullptr;
    // Cloned before anything is cut, so the tail still has the line end when this run gives its
    // own up below.
    auto* tail = static_cast<TText2*>(Clone());
    if (n < m_text.size()) {
        m_text.resize(n);
        tail->m_text.erase(0, n);
    } else {
        // Here n equals the text length and only the line end lies beyond it: the tail becomes an
        // empty run holding just that.
        tail->m_text.clear();
    }
    resetLocation();
    tail->resetLocation();
    SetHardReturn(false);
    return tail;
}

TRun* TText2::SplitRun(const tRect<float>& available, const tRect<float>* full) {
    const std::vector<float> widths = widthsOf(0, int(m_text.size()));
    const float avail = available.right - available.left;
    float sum = 0.0f;
    unsigned position = 0;
    size_t i = 0;
    for (; i < widths.size(); ++i) {
        sum += widths[i];
        // A text exactly as wide as the space counts as overflowing, unlike in NumCharsThatFit.
        // The break test comes after this check, so a break character that overflows is no cut
        // point.
        if (sum >= avail)
            break;
        if (IsWordBreak(m_text[i]))
            position = unsigned(i + 1);
    }
    if (i == widths.size())
        return nullptr;
    if (position == 0) {
        if (full != nullptr && full->right - full->left != avail)
            return nullptr;
        // At least one character stays in this run, even when the first is too wide, so a split
        // makes progress.
        position = std::max(1u, unsigned(i));
    }
    return SplitRun(position);
}

unsigned TText2::NumCharsThatFit(const tRect<float>& available) {
    const std::vector<float> widths = widthsOf(0, int(m_text.size()));
    const float avail = available.right - available.left;
    float sum = 0.0f;
    unsigned count = 0;
    for (float w : widths) {
        sum += w;
        // An exact fit is accepted: widths of 10 in a space of 30 give 3.
        if (sum > avail)
            break;
        ++count;
    }
    return count;
}

void TText2::CalcDims(const TTextUpdateContext&) {
    APrimitiveRendererFont* font = measuringRenderer();
    if (font == nullptr)
        return;
    font->BeginDraw();
    float sum = 0.0f;
    // An empty run measures "I" in its own font too: its width query selects the font.
    std::vector<float> widths;
    GetCharWidths(*font, widths, TSelection(0, int(m_text.size())));
    for (float w : widths)
        sum += w;
    // heightOfI measures in the renderer's current font, so this has to follow GetCharWidths,
    // which selects the run's font.
    const float height = heightOfI(font) + 0.5f;
    font->EndDraw();
    setExtentWidth(sum);
    m_alignmentOffset = tPoint<float>(0, 0);
    setExtentHeight(height + float(m_fontDesc.m_leading));
}

tPoint<float> TText2::getAlignedLoc() {
    return tPoint<float>(m_location.left + m_alignmentOffset.x, m_location.top + m_alignmentOffset.y);
}

void TText2::drawEndingNormalText(TTextRenderContext& ctx, APrimitiveRendererFont* font,
                                  const TSelection& visible, const tPoint<float>& at,
                                  const QXString<wchar_t>& shown) {
    const int renderRange = getRenderRange();
    if (visible.End() >= renderRange)
        return;
    font->SetTextColor(m_fontStyle.m_textColor);
    const int first = ctx.m_cursor != nullptr ? ctx.m_cursor->Index() : 0;
    // The visible range counts from the start of the run, while shown is indexed relative to the
    // context's cursor. With the cursor at 5 and a visible end of 8, drawing starts at index 3 of
    // shown.
    const int start = std::max(0, visible.End() - first);
    if (size_t(start) >= shown.size())
        return;
    renderForeground(font, at.x, at.y, ctx.m_transform, shown.c_str(),
                     unsigned(shown.size()) - unsigned(start), unsigned(start));
}

void TText2::renderBackground(TTextRenderContext& ctx, APrimitiveRendererFont* font,
                              APrimitiveRenderer2d* r2d, const tRect<float>& rect) {
    if (r2d == nullptr)
        return;
    IBrushAttributes brush;
    // Tested before transparency, so a highlighted run is filled even when its background is
    // transparent.
    if (m_highlighted && ctx.m_focused)
        brush.m_color = ctx.m_highlightColor;
    else if (font->GetFontStyle().m_transparent)
        return;
    else
        brush.m_color = font->GetFontStyle().m_backgroundColor;
    r2d->SetBrushAttributes(brush);
    TTextRenderContext::drawRectFillPreserveSnap(r2d, rect, ctx.m_transform);
}
