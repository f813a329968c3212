/*
 * Changes the font renderer's colours and background mode around the drawing of selected text, and
 * restores them afterwards. Each setupDraw stores what its cleanupDraw puts back, so the two must
 * be paired on the same effect, with the run's style assigned beforehand and left alone until
 * cleanup. The selection and row effects also fill a rectangle through the 2D renderer.
 */
#include "AppFramework/Text/TTextEffect.h"

#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/Text/TTextRenderContext.h"

namespace {

void fillWith(APrimitiveRenderer2d* r2d, const IRGB& color, const tRect<float>& rect,
              const ITransform2d& xf) {
    if (r2d == nullptr)
        return;
    IBrushAttributes brush;
    brush.m_color = color;
    r2d->SetBrushAttributes(brush);
    TTextRenderContext::drawRectFillPreserveSnap(r2d, rect, xf);
}

} // namespace

// For example, (255, 200, 0) becomes (0, 55, 255).
IRGB TSelectionEffect::Inverted(const IRGB& c) {
    return IRGB(uint8_t(255 - c.red), uint8_t(255 - c.green), uint8_t(255 - c.blue), c.alpha);
}

void TSelectionEffect::setupDraw(TTextRenderContext&, APrimitiveRendererFont* font) {
    // The flag comes from the assigned style, not from the renderer, so a style set after this
    // call would not be reflected in the restored mode.
    m_savedTransparent = m_style.m_transparent;
    if (font == nullptr)
        return;
    font->SetTextColor(Inverted(m_style.m_textColor));
    font->SetBGTransparentMode(true);
}

void TSelectionEffect::drawEffect(TTextRenderContext& ctx, APrimitiveRenderer2d* r2d) {
    fillWith(r2d, Inverted(m_style.m_backgroundColor), ctx.m_effectRect, ctx.m_transform);
}

void TSelectionEffect::cleanupDraw(TTextRenderContext&, APrimitiveRendererFont* font) {
    if (font == nullptr)
        return;
    font->SetTextColor(m_style.m_textColor);
    font->SetBGTransparentMode(m_savedTransparent);
}

void TRowSelectionEffect::setupDraw(TTextRenderContext&, APrimitiveRendererFont* font) {
    m_savedRowTransparent = m_style.m_transparent;
    if (font == nullptr)
        return;
    // The colours are read from the renderer, whereas the transparent flag above comes from the
    // style. They must be saved before the setters below overwrite them.
    m_savedTextColor = font->GetFontStyle().m_textColor;
    m_savedBGColor = font->GetFontStyle().m_backgroundColor;
    font->SetTextColor(m_textColor);
    font->SetBGColor(m_backgroundColor);
    font->SetBGTransparentMode(false);
}

void TRowSelectionEffect::drawEffect(TTextRenderContext& ctx, APrimitiveRenderer2d* r2d) {
    fillWith(r2d, m_backgroundColor, ctx.m_rect, ctx.m_transform);
}

void TRowSelectionEffect::cleanupDraw(TTextRenderContext&, APrimitiveRendererFont* font) {
    if (font == nullptr)
        return;
    font->SetTextColor(m_savedTextColor);
    font->SetBGColor(m_savedBGColor);
    font->SetBGTransparentMode(m_savedRowTransparent);
}

void THiLiteWordEffect::setupDraw(TTextRenderContext&, APrimitiveRendererFont* font) {
    m_savedTransparent = m_style.m_transparent;
    if (font == nullptr)
        return;
    m_savedTextColor = font->GetFontStyle().m_textColor;
    m_savedBGColor = font->GetFontStyle().m_backgroundColor;
    // The same condition guards the restore in cleanupDraw, so a kept text colour is never written
    // by either call.
    if (!m_keepTextColor)
        font->SetTextColor(m_textColor);
    font->SetBGColor(m_backgroundColor);
    font->SetBGTransparentMode(m_transparentMode);
}

void THiLiteWordEffect::cleanupDraw(TTextRenderContext&, APrimitiveRendererFont* font) {
    if (font == nullptr)
        return;
    if (!m_keepTextColor)
        font->SetTextColor(m_savedTextColor);
    font->SetBGColor(m_savedBGColor);
    font->SetBGTransparentMode(m_savedTransparent);
}
