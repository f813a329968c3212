// The 2-D drawer and the font renderer of the Cairo back end. Their drawing lands on the canvas's Cairo
// image; until the text renderer is built its operations draw nothing and measure nothing.
#pragma once

#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"

class IPrimitiveRendererFont_Skia : public APrimitiveRendererFont {
public:
    explicit IPrimitiveRendererFont_Skia(ACanvas* canvas = nullptr)
        : APrimitiveRendererFont("Font_Skia", canvas) {}

    bool IsCompatible(PixelFormat_t) override { return true; }
    void SetTextColor(const IRGB&) override {}
    void SetBGColor(const IRGB&) override {}
    void DrawText(float, float, const ITransform2d*, const wchar_t*, unsigned, unsigned) override {}
    void GetDimensionsUnicode(const wchar_t*, float& width, float& height, int, unsigned, float*,
                              float*) override {
        width = 0;
        height = 0;
    }
    void GetCharWidths(const wchar_t*, std::vector<float>& widths, int, int) override { widths.clear(); }
    void GetVerticalFontMetrics(VerticalFontMetrics& metrics) override { metrics = VerticalFontMetrics(); }
};
