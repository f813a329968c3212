/*
 * Keeps a font style's outline record in step with its render style: render style 0 has no record,
 * any other value has one. The copy operations and SetRenderStyle create or free the record to
 * match, while the line setters go through ensureOutlineForLine, which may change the render style
 * too. Each style owns its record, so changing a copy leaves the source alone.
 */
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"

IFontStyle::IFontStyle(const IFontStyle& o)
    : m_textColor(o.m_textColor), m_backgroundColor(o.m_backgroundColor), m_transparent(o.m_transparent),
      m_horzAlign(o.m_horzAlign), m_vertAlign(o.m_vertAlign), m_renderStyle(o.m_renderStyle),
      m_outline(o.m_renderStyle != 0 ? std::make_unique<Outline>(o.m_outline ? *o.m_outline : Outline())
                                     : nullptr) {}

IFontStyle& IFontStyle::operator=(const IFontStyle& o) {
    if (this != &o) {
        m_textColor = o.m_textColor;
        m_backgroundColor = o.m_backgroundColor;
        m_transparent = o.m_transparent;
        m_horzAlign = o.m_horzAlign;
        m_vertAlign = o.m_vertAlign;
        m_renderStyle = o.m_renderStyle;
        if (o.m_renderStyle == 0) {
            m_outline.reset();
        } else {
            // A source without a record counts as width 1, style 0, the values its getters report.
            const Outline copy = o.m_outline ? *o.m_outline : Outline();
            if (m_outline)
                *m_outline = copy;
            else
                m_outline = std::make_unique<Outline>(copy);
        }
    }
    return *this;
}

void IFontStyle::SetRenderStyle(int32_t style) {
    m_renderStyle = style;
    // A change between two non-zero styles keeps the record: going from 3 to 1 leaves a width of 5
    // as it is, but going through 0 brings it back to 1.
    if (style == 0)
        m_outline.reset();
    else if (!m_outline)
        m_outline = std::make_unique<Outline>();
}

IFontStyle::IFontStyle(const IRGB& textColor, const IRGB& backgroundColor, bool transparent,
                       int32_t horzAlign, int32_t vertAlign, int32_t renderStyle)
    : m_textColor(textColor), m_backgroundColor(backgroundColor), m_transparent(transparent),
      m_horzAlign(horzAlign), m_vertAlign(vertAlign) {
    SetRenderStyle(renderStyle);
}

void IFontStyle::ensureOutlineForLine() {
    if (m_renderStyle == 0) {
        if (!m_outline)
            m_outline = std::make_unique<Outline>();
        // Line settings need a non-zero render style, since copying and comparing ignore them at
        // 0. SetLineWidth(2) on render style 0 thus ends with render style 3, width 2, line style
        // 0.
        m_renderStyle = 3;
    } else if (!m_outline) {
        m_outline = std::make_unique<Outline>();
    }
}

void IFontStyle::SetLineWidth(uint16_t width) {
    ensureOutlineForLine();
    m_outline->width = width;
}

void IFontStyle::SetLineStyle(int32_t style) {
    ensureOutlineForLine();
    m_outline->style = style;
}
