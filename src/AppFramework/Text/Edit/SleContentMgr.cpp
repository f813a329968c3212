/*
 * Lays out a single-line edit's text, hint and mask at one shared point and picks which of them
 * answers a request. Changes set the dirty flag; the next query or drawing rebuilds the runs
 * through updateIfDirty and clears it. The hint and the mask take their font and style from the
 * text run, so that run is placed first.
 */
#include "AppFramework/Text/Edit/SleContentMgr.h"

#include "AppFramework/Text/TTextRenderContext.h"
#include "Utils/Text/Utf8.h"

namespace {
constexpr uint32_t kTabSize = 5;
constexpr uint8_t kItalic = 2;
} // namespace

// The run is updated from a reset location and only then moved to its point.
void SleContentMgr::place(TText& run, const TTextUpdateContext& ctx, const tPoint<float>& at) {
    run.ResetLocation();
    run.UpdateText(ctx);
    run.SetRunLocation(at, ctx);
}

void SleContentMgr::updateIfDirty() {
    if (!m_dirty)
        return;
    const TTextUpdateContext ctx(m_owner, m_rect, nullptr, TTextUpdateContext::kAllRows,
                                 TTextUpdateContext::kAllRows, kTabSize);
    const tPoint<float> at(m_rect.left, m_rect.top);
    place(m_textRun, ctx, at);
    if (!m_editDirections.empty()) {
        m_directionsRun.SetText(m_editDirections);
        IFontDesc desc = m_textRun.GetFontDesc();
        desc.m_effects |= kItalic;
        desc.m_derived.clear();
        m_directionsRun.SetFontDesc(desc);
        IFontStyle style = m_textRun.GetFontStyle();
        style.m_textColor = IRGB(0xB2, 0xB2, 0xB2, 0xFF);
        m_directionsRun.SetFontStyle(style);
        place(m_directionsRun, ctx, at);
    }
    if (m_password) {
        // The mask's character is the low byte of the stored value, one 8-bit character as the single-byte
        // table reads it (0x95 is the bullet).
        const wchar_t mask = utf8::widenByte(static_cast<unsigned char>(m_maskChar));
        // One mask character per position of the text, so a caret position in the text is the same
        // position in the mask: a range of 3 gives three mask characters.
        m_maskRun.SetText(QXString<wchar_t>(size_t(m_textRun.GetRange()), mask));
        m_maskRun.SetFontDesc(m_textRun.GetFontDesc());
        m_maskRun.SetFontStyle(m_textRun.GetFontStyle());
        place(m_maskRun, ctx, at);
    }
    m_dirty = false;
}

TText& SleContentMgr::metricsRun() {
    if (m_password)
        return m_maskRun;
    if (m_textRun.GetRange() == 0 && !m_editDirections.empty())
        return m_directionsRun;
    return m_textRun;
}

// Unlike metricsRun, an empty password edit does not fall back on its empty mask: it draws the
// hint, or nothing when there is none.
TText* SleContentMgr::drawingRun() {
    if (m_password) {
        if (m_maskRun.GetRange() > 0)
            return &m_maskRun;
        return m_editDirections.empty() ? nullptr : &m_directionsRun;
    }
    if (m_textRun.GetRange() == 0 && !m_editDirections.empty())
        return &m_directionsRun;
    return &m_textRun;
}

unsigned SleContentMgr::GetMetrics(unsigned& ascent, unsigned& descent) {
    updateIfDirty();
    return metricsRun().GetMetrics(ascent, descent);
}

void SleContentMgr::Draw(TTextRenderContext& ctx, bool focused) {
    updateIfDirty();
    TText* run = drawingRun();
    if (run == nullptr)
        return;
    // Focus is passed on just for the real text; for the hint or mask the context keeps the value
    // it came with.
    if (run == &m_textRun)
        ctx.m_focused = focused;
    run->Draw(ctx);
}

void SleContentMgr::GetCursorAtPixel(const TCursor& start, const tPoint<float>& p, const tRect<float>&,
                                     TCursor& out, bool wholeChars) {
    updateIfDirty();
    TText& run = metricsRun();
    // The hint's characters are not positions in the text, so a click on it puts the cursor at the
    // start.
    if (&run == &m_directionsRun) {
        out = TCursor(0, 0);
        return;
    }
    run.GetCursorAtPixel(start, p, out, wholeChars);
}

void SleContentMgr::GetSelectionLocation(const TSelection& range, tRect<float>& rect) {
    updateIfDirty();
    caretRun().GetSelectionLocation(range, rect);
}
