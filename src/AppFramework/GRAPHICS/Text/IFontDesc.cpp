#include "AppFramework/GRAPHICS/Text/IFontDesc.h"

IFontStyle::IFontStyle(const IFontStyle& o)
    : m_textColor(o.m_textColor), m_backgroundColor(o.m_backgroundColor), m_transparent(o.m_transparent),
      m_horzAlign(o.m_horzAlign), m_vertAlign(o.m_vertAlign), m_renderStyle(o.m_renderStyle),
      m_outline(o.m_outline ? std::make_unique<Outline>(*o.m_outline) : nullptr) {}

IFontStyle& IFontStyle::operator=(const IFontStyle& o) {
    if (this != &o) {
        m_textColor = o.m_textColor;
        m_backgroundColor = o.m_backgroundColor;
        m_transparent = o.m_transparent;
        m_horzAlign = o.m_horzAlign;
        m_vertAlign = o.m_vertAlign;
        m_renderStyle = o.m_renderStyle;
        m_outline = o.m_outline ? std::make_unique<Outline>(*o.m_outline) : nullptr;
    }
    return *this;
}

void IFontStyle::SetRenderStyle(int32_t style) {
    m_renderStyle = style;
    if (style == 0)
        m_outline.reset();
    else if (!m_outline)
        m_outline = std::make_unique<Outline>();
}

void IFontStyle::SetLineWidth(uint16_t width) {
    if (m_outline)
        m_outline->width = width;
}

void IFontStyle::SetLineStyle(int32_t style) {
    if (m_outline)
        m_outline->style = style;
}
