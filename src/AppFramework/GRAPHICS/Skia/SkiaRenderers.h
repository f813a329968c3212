// The 2-D drawer and the font renderer of the Cairo back end. Their drawing lands on the canvas's Cairo
// image; until the drawer is built its operations draw nothing.
#pragma once

#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRendererFont_Skia.h"

class IPrimitiveRenderer2d_Skia : public APrimitiveRenderer2d {
public:
    explicit IPrimitiveRenderer2d_Skia(ACanvas* canvas = nullptr) : APrimitiveRenderer2d("2D_Skia", canvas) {}

    // Every canvas is a 32-bit Cairo image, whatever its format field says.
    bool IsCompatible(PixelFormat_t) override { return true; }
    void GetPixel(int, int, IRGB& out) override { out = IRGB(0u); }
    uint32_t GetPixelNative(int, int) override { return 0; }
    void FillEllipse(float, float, float, float, IBrushAttributes&, const ITransform2d*) override {}
    void DrawEllipse(float, float, float, float, IPenAttributes&, const ITransform2d*) override {}
    void SetPenAttributes(const IPenAttributes&) override {}
    void SetBrushAttributes(const IBrushAttributes&) override {}
    uint32_t RGBToNative(const IRGB& color) override { return color.GetPacked(); }
    void DrawPolygon(const Point2d*, int, IPenAttributes&, bool) override {}
    void FillPolygon(const Point2d*, int, IBrushAttributes&) override {}

protected:
    void drawPixelU(int, int, uint32_t) override {}
};
