#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"

bool APrimitiveRendererFont::UseFont(IFontDesc& desc) {
    m_fontDesc = desc;
    return true;
}

void APrimitiveRendererFont::UseFontStyle(const IFontStyle& style) {
    SetTextColor(style.m_textColor);
    SetBGColor(style.m_backgroundColor);
    SetBGTransparentMode(style.m_transparent);
    m_fontStyle = style;
}
