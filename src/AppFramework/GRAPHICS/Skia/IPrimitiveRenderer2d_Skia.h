// IPrimitiveRenderer2d_Skia: the 2-D drawer of every artist commune (kind 4). Lines, rectangles, rounded
// rectangles, ellipses, polygons and vector paths go to a Platform::VectorCanvas over the attached canvas's
// Cairo image with a pen paint (stroke, also fills arrowheads) and a brush paint (fill) that are re-derived
// only when the pen, the brush or the alpha change; textured polygons go to the texture rasteriser.
// Colours go to Cairo unswapped: the canvas's ARGB32 words already are IRGB words. Paths are stroked under
// the node transform (pens and dashes scale with it); width 0 strokes one device pixel. Opaque black with the
// colour key, and a fully transparent brush without it, erase on kPix32Alpha canvases.
#pragma once

#include <memory>

#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "Platform/VectorCanvas.h"

class IGeoPath2d;

class IPrimitiveRenderer2d_Skia : public APrimitiveRenderer2d {
public:
    explicit IPrimitiveRenderer2d_Skia(ACanvas* canvas = nullptr);
    ~IPrimitiveRenderer2d_Skia() override;

    // The canvas must be a qxSkiaCanvas; another kind is held but drawn on by nothing.
    bool AttachCanvas(ACanvas* canvas) override;
    bool SetClipRect(const tRect<int>& rect) override;
    // Every canvas is a 32-bit Cairo image, whatever its format field says.
    bool IsCompatible(PixelFormat_t) override { return true; }
    void SetAlphaTrans(int alpha) override;
    void BeginDraw() override;
    void EndDraw() override;

    void GetPixel(int, int, IRGB& out) override { out = IRGB(0u); }
    uint32_t GetPixelNative(int, int) override { return 0; }
    void DrawLine(float x0, float y0, float x1, float y1, const ITransform2d* transform) override;
    void DrawRect(float x0, float y0, float x1, float y1, const ITransform2d* transform) override;
    void DrawRectFill(float x0, float y0, float x1, float y1, const ITransform2d* transform) override;
    // Corner mask bits: 1 upper left, 2 upper right, 4 lower right, 8 lower left.
    void DrawRoundRect(float x0, float y0, float x1, float y1, float rx, float ry, unsigned corners,
                       const ITransform2d* transform) override;
    void FillRoundRect(float x0, float y0, float x1, float y1, float rx, float ry, unsigned corners,
                       const ITransform2d* transform) override;
    void RenderPolygon(const tPoint<float>* points, int count, bool closed, const ITransform2d& transform,
                       const IPenAttributes* pen, const IBrushAttributes* brush) override;
    void FillEllipse(float x0, float y0, float x1, float y1, IBrushAttributes& brush,
                     const ITransform2d* transform) override;
    void DrawEllipse(float x0, float y0, float x1, float y1, IPenAttributes& pen,
                     const ITransform2d* transform) override;
    void DrawTexturePoly(const Point3d_T* points, int count, IImageBase* texture) override;
    void DrawTexturePolyPerspective(const Point3d_T* points, int count, IImageBase* texture) override;
    void DrawPath(const IGeoPath2d& path, bool closed, const ITransform2d& transform,
                  const IPenAttributes* pen, const IBrushAttributes* brush) override;
    void SetPenAttributes(const IPenAttributes& pen) override;
    void SetBrushAttributes(const IBrushAttributes& brush) override;
    uint32_t RGBToNative(const IRGB& color) override { return color.GetPacked(); }
    void DrawPolygon(const Point2d* points, int count, IPenAttributes& pen, bool closed) override;
    void FillPolygon(const Point2d* points, int count, IBrushAttributes& brush) override;

    const Platform::VectorPaint& GetPenPaint() const noexcept { return m_penPaint; }
    const Platform::VectorPaint& GetBrushPaint() const noexcept { return m_brushPaint; }
    Platform::VectorCanvas* GetVectorCanvas() const noexcept { return m_skCanvas.get(); }
    int GetDrawDepth() const noexcept { return m_drawDepth; }

    // The dash intervals and phase a pen strokes with (empty: solid).
    static std::vector<double> DashIntervals(const IPenAttributes& pen, uint16_t width, double& phase);
    // Builds the arrowheads of the current pen on the ends of `path` into `arrows`, moving the path's ends
    // back under them.
    void GenerateArrowheadsOnPathEnds(IGeoPath2d& path, Platform::VectorPath& arrows) const;
    // The vector path of `path`, closed when asked; ops other than the six carry nothing and add nothing.
    static void GeoPathToVectorPath(const IGeoPath2d& path, bool closed, Platform::VectorPath& out);

protected:
    void drawPixelU(int, int, uint32_t) override {}

private:
    enum Style { kFill = 0, kStroke = 1, kBoth = 2 };
    void syncPenToCanvas();
    void syncBrushToCanvas();
    // The width of the last pen installed (never the 0xFFFF marker of SetAlphaTrans).
    uint16_t penWidth() const noexcept;
    bool alphaCanvas() const;
    void replaceKitClip();
    void drawShape(const Platform::VectorPath& path, const ITransform2d* transform, int style);
    void drawPolygon(const Point2d* points, int count, int style, bool closed);

    std::unique_ptr<Platform::VectorCanvas> m_skCanvas;
    Platform::VectorPath m_kitPath; // DrawPath's path, its storage reused
    // The path of a line, rectangle, ellipse or polygon, emptied for each: drawing one allocates nothing
    // once the storage has grown.
    Platform::VectorPath& shapePath() {
        m_shapePath.Clear();
        return m_shapePath;
    }
    Platform::VectorPath m_shapePath;
    Platform::VectorPaint m_brushPaint;
    Platform::VectorPaint m_penPaint;
    int32_t m_drawDepth = 0;
};
