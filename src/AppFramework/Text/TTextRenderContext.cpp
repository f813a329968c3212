/*
 * Translates an effect's selection into a run's own indices and draws fills and text on whole
 * pixels where the transform allows it. The base context shifts the selection by m_indexOffset,
 * while the list context looks up m_rowIndex, so these must be set before a run is drawn. Both
 * drawing helpers share one snapping test, which keeps a fill and its text aligned.
 */
#include "AppFramework/Text/TTextRenderContext.h"

#include <cmath>

#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/Text/TTextEffect.h"

namespace {

bool snaps(const ITransform2d& xf) {
    // This relies on the order of the flag values: anything beyond a translation must compare
    // greater than kTranslate.
    return xf.m_flags <= ITransform2d::kTranslate;
}

// a - b in 32 bits, raised to 0 when negative.
int32_t lessOffset(int32_t a, uint32_t offset) {
    // Subtracting as unsigned avoids signed overflow. With offset 8, 12 becomes 4, and 5 becomes
    // -3 and then 0.
    const int32_t v = int32_t(uint32_t(a) - offset);
    return v < 0 ? 0 : v;
}

} // namespace

void TTextRenderContext::getIndexSel(TSelection& out) const {
    if (m_effect == nullptr)
        return;
    const TSelection& sel = m_effect->GetSelection();
    out.Begin(lessOffset(sel.Begin(), m_indexOffset));
    out.End(lessOffset(sel.End(), m_indexOffset));
}

void TTextRenderContext::drawRectFillPreserveSnap(APrimitiveRenderer2d* r2d, const tRect<float>& rect,
                                                  const ITransform2d& xf) {
    if (r2d == nullptr)
        return;
    if (snaps(xf)) {
        // Rounding down goes the same way on both sides of zero, so -0.5 becomes -1. Each edge is
        // rounded by itself: 10.6 to 20.4 becomes 10 to 20.
        r2d->DrawRectFill(std::floor(rect.left + xf.tx), std::floor(rect.top + xf.ty),
                          std::floor(rect.right + xf.tx), std::floor(rect.bottom + xf.ty), nullptr);
    } else {
        r2d->DrawRectFill(rect.left, rect.top, rect.right, rect.bottom, &xf);
    }
}

void TTextRenderContext::drawTextPreserveSnap(APrimitiveRendererFont* font, float x, float y,
                                              const ITransform2d& xf, const wchar_t* text, unsigned count,
                                              unsigned start) {
    if (font == nullptr)
        return;
    if (snaps(xf))
        font->DrawText(std::floor(x + xf.tx), std::floor(y + xf.ty), nullptr, text, count, start);
    else
        font->DrawText(x, y, &xf, text, count, start);
}

TListRenderContext::TListRenderContext(IDrawContext& drawContext, const ITransform2d& transform,
                                       const tRect<float>& rect, const std::list<unsigned int>& selectedRows,
                                       const IRGB* textColor, const IRGB* backgroundColor,
                                       const TCursor* cursor)
    : TTextRenderContext(drawContext, transform, rect, cursor, nullptr, true), m_selectedRows(selectedRows) {
    const IRGB text = textColor != nullptr ? *textColor : IRGB(255, 255, 255, 255);
    const IRGB background = backgroundColor != nullptr ? *backgroundColor : IRGB(0, 0, 0, 255);
    m_rowEffect = std::make_unique<TRowSelectionEffect>(TSelection(0, 0), text, background);
    // The base was constructed with no effect because m_rowEffect did not exist yet; the base
    // pointer does not own it.
    m_effect = m_rowEffect.get();
}

TListRenderContext::~TListRenderContext() = default;

void TListRenderContext::getIndexSel(TSelection& out) const {
    for (unsigned int row : m_selectedRows) {
        if (row == m_rowIndex) {
            // The end lies beyond any run; TText::drawContents cuts it to the render range.
            out = TSelection(0, 2147483647);
            return;
        }
    }
}
