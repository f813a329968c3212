/*
 * Finds a context's font renderer and stores the font and style it is given.
 */
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"

#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"

APrimitiveRendererFont* APrimitiveRendererFont::Of(IArtistCommune* commune) {
    if (commune == nullptr)
        return nullptr;
    APrimitiveRenderer* r = commune->GetPrimitiveCaligrapher();
    // The kind check comes first because static_cast itself verifies nothing.
    return r != nullptr && r->GetType() == kFont ? static_cast<APrimitiveRendererFont*>(r) : nullptr;
}

bool APrimitiveRendererFont::UseFont(IFontDesc& desc) {
    m_fontDesc = desc;
    return true;
}

void APrimitiveRendererFont::UseFontStyle(const IFontStyle& style) {
    // The setters are virtual, so a derived renderer sees each value before the whole style is
    // stored.
    SetTextColor(style.m_textColor);
    SetBGColor(style.m_backgroundColor);
    SetBGTransparentMode(style.m_transparent);
    m_fontStyle = style;
}
