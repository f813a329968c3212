// APrimitiveRenderer2d: the base of 2-D drawers (kind 4): pixels, lines, rectangles, polylines, polygons,
// paths, ellipses and textured quadrilaterals with a pen and a brush. It clips the integer primitives to
// the clip rectangle and reduces lines, rectangles and polylines to the few operations a concrete drawer
// supplies (drawPixelU, polygons, ellipses); the suffix U marks operations whose callers clipped already.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer.h"
#include "AppFramework/Utils/tPoint.h"

class IGeoPath2d;
class ITransform2d;

struct Point2d {
    int32_t x = 0;
    int32_t y = 0;
};

// A textured vertex: position, texture coordinates (u, v) and the perspective weight w.
struct Point3d_T {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float u = 0.0f, v = 0.0f, w = 0.0f;
};

class APrimitiveRenderer2d : public APrimitiveRenderer {
public:
    // Opaque black pen of width 1, opaque white brush, line colour 0, pen position (0, 0).
    explicit APrimitiveRenderer2d(const char* name, ACanvas* canvas = nullptr);
    ~APrimitiveRenderer2d() override;

    // Inside the clip rectangle: drawPixelU.
    virtual void DrawPixel(int x, int y, uint32_t color);
    virtual void GetPixel(int x, int y, IRGB& out) = 0;
    virtual uint32_t GetPixelNative(int x, int y) = 0;
    // Clipped to the clip rectangle, then drawHorzLineU / drawVertLineU (the end is the clipped right or
    // bottom edge).
    virtual void DrawHorzLine(int y, int x0, int x1);
    virtual void DrawVertLine(int x, int y0, int y1);
    // Coordinates truncated towards zero; the transform is not used here.
    virtual void DrawLine(float x0, float y0, float x1, float y1, const ITransform2d* transform);
    virtual void DrawRect(float x0, float y0, float x1, float y1, const ITransform2d* transform);
    virtual void DrawRectFill(float x0, float y0, float x1, float y1, const ITransform2d* transform);
    virtual void DrawRoundRect(float, float, float, float, float, float, unsigned, const ITransform2d*) {}
    virtual void FillRoundRect(float, float, float, float, float, float, unsigned, const ITransform2d*) {}
    virtual void RenderPolygon(const tPoint<float>*, int, bool, const ITransform2d&, const IPenAttributes*,
                               const IBrushAttributes*) {}
    virtual void FillEllipse(float x0, float y0, float x1, float y1, IBrushAttributes& brush,
                             const ITransform2d* transform) = 0;
    virtual void DrawEllipse(float x0, float y0, float x1, float y1, IPenAttributes& pen,
                             const ITransform2d* transform) = 0;
    virtual void DrawChord(int, int, int, int, int, int, int, int) {}
    virtual void DrawPie(int, int, int, int, int, int, int, int) {}
    virtual void DrawTexturePoly(const Point3d_T*, int, IImageBase*) {}
    virtual void DrawTexturePolyPerspective(const Point3d_T*, int, IImageBase*) {}
    // Perspective: u and v multiplied by w, then DrawTexturePolyPerspective; otherwise w set to 1, then
    // DrawTexturePoly. The caller's vertices are not changed.
    virtual void DrawTextureQuad(const Point3d_T& p0, const Point3d_T& p1, const Point3d_T& p2,
                                 const Point3d_T& p3, IImageBase* image, bool perspective);
    virtual void DrawPath(const IGeoPath2d&, bool, const ITransform2d&, const IPenAttributes*,
                          const IBrushAttributes*) {}
    virtual void SetPenAttributes(const IPenAttributes& pen) = 0;
    virtual void SetBrushAttributes(const IBrushAttributes& brush) = 0;
    virtual void SetTexture(IImageBase* image) { m_renderContext.SetTexture(image); }
    virtual uint32_t RGBToNative(const IRGB& color) = 0;
    virtual void DrawPolygon(const Point2d* points, int count, IPenAttributes& pen, bool closed) = 0;
    virtual void FillPolygon(const Point2d* points, int count, IBrushAttributes& brush) = 0;
    // An open polyline of count - 1 DrawLine segments; nothing for fewer than two points.
    virtual void DrawPoly(const Point2d* points, int count, bool closed);
    // The end arrowhead when the pen asks for one, else the start arrowhead, else a plain line.
    virtual void drawLineSpecial(int x0, int y0, int x1, int y1);
    // An arrowhead at (x1, y1) with its shaft from (x0, y0).
    virtual void drawArrowHead(int x0, int y0, int x1, int y1);
    // DrawLineU when both ends lie inside the clip rectangle (right and bottom edges included); otherwise
    // nothing is drawn and the pen position moves to (x1, y1).
    virtual void internalDrawLine(int x0, int y0, int x1, int y1);
    virtual void drawPixelU(int x, int y, uint32_t color) = 0;
    virtual void drawHorzLineU(int y, int x0, int x1);
    virtual void drawVertLineU(int x, int y0, int y1);
    virtual void MoveTo(int x, int y);
    virtual void DrawPolyU(const Point2d* points, int count, bool closed);
    // Digital differential line, end point excluded, every pixel through DrawPixel. A zero-length line
    // draws nothing.
    virtual void DrawLineU(int x0, int y0, int x1, int y1);
    virtual void DrawLineTo(int x, int y);
    virtual void DrawLineToU(int x, int y);
    virtual void DrawRectU(int x0, int y0, int x1, int y1);
    virtual void DrawRectFillU(int x0, int y0, int x1, int y1);

    // A new alpha also marks the held pen's width and the brush's 16-bit field 0xFFFF, so that a drawer
    // comparing brushes installs the next one anew.
    void SetAlphaTrans(int alpha) override;

    const IPenAttributes& GetPen() const noexcept { return m_pen; }
    const IBrushAttributes& GetBrush() const noexcept { return m_brush; }
    uint32_t GetLineColor() const noexcept { return m_lineColor; }
    tPoint<int> GetPenPosition() const noexcept { return {m_penX, m_penY}; }

protected:
    // The arrowhead size: 8 below width 4, else twice the width. The width is that of the last pen
    // installed, not the 0xFFFF marker SetAlphaTrans leaves in the held pen.
    int arrowHeadSize() const;

    IPenAttributes m_pen;
    IBrushAttributes m_brush;
    uint32_t m_lineColor = 0;
    int32_t m_penX = 0;
    int32_t m_penY = 0;
    // The held pen's width before SetAlphaTrans marked it 0xFFFF; the arrowhead size uses it while the mark
    // is still in place.
    uint16_t m_widthBeforeAlphaMark = 1;
    bool m_penWidthMarked = false;
};
