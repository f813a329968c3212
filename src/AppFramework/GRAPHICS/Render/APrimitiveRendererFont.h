// APrimitiveRendererFont: the base of font renderers (kind 2). It holds the font description and the font
// style that text is drawn with; the concrete renderer supplies measuring and drawing.
#pragma once

#include <vector>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"

class IArtistCommune;
class ITransform2d;

class APrimitiveRendererFont : public APrimitiveRenderer {
public:
    // Distance from a line's top to its baseline, height of a line of text, that height plus the leading,
    // and the font's ascent, descent and leading, in pixels.
    struct VerticalFontMetrics {
        float m_baselineOffset = 0.0f;
        float m_textHeight = 0.0f;
        float m_lineHeight = 0.0f;
        float m_ascent = 0.0f;
        float m_descent = 0.0f;
        float m_leading = 0.0f;
    };

    explicit APrimitiveRendererFont(const char* name, ACanvas* canvas = nullptr)
        : APrimitiveRenderer(kFont, name, canvas) {}

    // The font renderer (calligrapher) of a drawing context; null without a context or when its calligrapher
    // is missing or of another kind.
    static APrimitiveRendererFont* Of(IArtistCommune* commune);

    // Copies the description; true.
    virtual bool UseFont(IFontDesc& desc);
    // Text colour, background colour and background-transparent flag through the three setters (in that
    // order), then the whole style copied.
    virtual void UseFontStyle(const IFontStyle& style);
    virtual void SetTextColor(const IRGB& color) = 0;
    virtual void SetBGColor(const IRGB& color) = 0;
    virtual void SetBGTransparentMode(bool transparent) { m_fontStyle.m_transparent = transparent; }
    virtual void DrawText(float x, float y, const ITransform2d* transform, const wchar_t* text,
                          unsigned first, unsigned second) = 0;
    virtual void GetDimensionsUnicode(const wchar_t* text, float& width, float& height, int count,
                                      unsigned flags, float* first, float* second) = 0;
    virtual void GetCharWidths(const wchar_t* text, std::vector<float>& widths, int first, int second) = 0;
    virtual void GetVerticalFontMetrics(VerticalFontMetrics& metrics) = 0;

    const IFontDesc& GetFontDesc() const noexcept { return m_fontDesc; }
    const IFontStyle& GetFontStyle() const noexcept { return m_fontStyle; }

protected:
    IFontStyle m_fontStyle;
    IFontDesc m_fontDesc;
};
