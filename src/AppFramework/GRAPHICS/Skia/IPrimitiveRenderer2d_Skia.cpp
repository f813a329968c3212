/*
 * Draws lines, shapes and paths into a canvas's image through Platform::VectorCanvas. Pen and
 * brush attributes are translated into two prepared paints, which the draw calls then use, so
 * attributes have to be installed before the shape is drawn. Simple shapes are built in the path
 * from shapePath and sent through drawShape, while general paths and lines with arrowheads go
 * through DrawPath. Both paint nothing unless an attached qxSkiaCanvas with an image has provided
 * a vector canvas. Textured polygons go to the polygon rasteriser instead.
 */
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"

#include <cmath>

#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Raster/PolyRasterTMap.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"

namespace {

// The packed 0xAARRGGBB colour Cairo takes: the IRGB word with its alpha replaced.
uint32_t drawerKitColor(const IRGB& color, int alpha) {
    // Only the low 8 bits of alpha are kept: 0xFF102030 with alpha 128 gives 0x80102030, while an
    // alpha of 256 would wrap to 0.
    return (uint32_t(alpha & 0xFF) << 24) | (color.GetPacked() & 0x00FFFFFFu);
}

// The fields go over row by row, so each translation follows the two coefficients of its row.
void drawerConcat(Platform::VectorCanvas& canvas, const ITransform2d& t) {
    canvas.Concat(t.a, t.b, t.tx, t.c, t.d, t.ty);
}

// The index of the first float of op `opIndex`, or -1 when the float array is too short for it.
long drawerFloatIndexOf(const IGeoPath2d& path, uint32_t opIndex) {
    // Ops take different numbers of floats, so the index is the sum over all earlier ops: after a
    // move (2) and a cubic curve (6), the third op starts at 8. The check below asks for room for
    // one point, which is all drawerMovePoint writes.
    size_t index = 0;
    for (uint32_t i = 0; i < opIndex && i < path.m_ops.size(); ++i)
        index += IGeoPath2d::FloatCountOf(path.m_ops[i]);
    if (opIndex >= path.m_ops.size() || index + 2 > path.m_coords.size())
        return -1;
    return long(index);
}

// Moves the point of op `opIndex` (its first two floats) when the op is one that carries a point.
void drawerMovePoint(IGeoPath2d& path, uint32_t opIndex, tPoint<float> point) {
    if (opIndex >= path.m_ops.size())
        return;
    const uint8_t op = path.m_ops[opIndex];
    // For these ops the first two floats are the end point, so control points of a curve stay put.
    // An arc or ellipse begins with the corner of its box and is left alone.
    if (op != IGeoPath2d::kMoveTo && op != IGeoPath2d::kLineTo && op != IGeoPath2d::kQCurveTo &&
        op != IGeoPath2d::kCCurveTo)
        return;
    const long index = drawerFloatIndexOf(path, opIndex);
    if (index < 0)
        return;
    path.m_coords[size_t(index)] = point.x;
    path.m_coords[size_t(index) + 1] = point.y;
    path.m_bDirty = true;
}

// The direction t must have length 1. The base lies `length` behind the tip, with a corner at
// distance s on either side: tip (10, 0), t (1, 0), s 4 and length 6.93 give corners (3.07, 4) and
// (3.07, -4).
void drawerTriangle(Platform::VectorPath& arrows, tPoint<float> tip, tPoint<float> t, float s, float length) {
    const tPoint<float> base{tip.x - length * t.x, tip.y - length * t.y};
    arrows.MoveTo(tip.x, tip.y);
    arrows.LineTo(base.x + s * -t.y, base.y + s * t.x);
    arrows.LineTo(base.x + s * t.y, base.y + s * -t.x);
    arrows.Close();
}

} // namespace

// Both paints are filled from the default pen and brush, so they are valid before any attributes
// are set. The vector canvas is not made here but in AttachCanvas.
IPrimitiveRenderer2d_Skia::IPrimitiveRenderer2d_Skia(ACanvas* canvas)
    : APrimitiveRenderer2d("2D_Skia", canvas) {
    m_penPaint.stroke = true;
    syncPenToCanvas();
    syncBrushToCanvas();
}

IPrimitiveRenderer2d_Skia::~IPrimitiveRenderer2d_Skia() = default;

bool IPrimitiveRenderer2d_Skia::AttachCanvas(ACanvas* canvas) {
    // This has to be compared before the base class call, which may change what GetCanvas returns.
    const bool same = canvas == GetCanvas();
    const bool result = APrimitiveRenderer2d::AttachCanvas(canvas);
    if (canvas == nullptr) {
        m_skCanvas.reset();
        return result;
    }
    // A canvas given to the constructor has no vector canvas yet, so attaching that same canvas
    // again still goes on to build one.
    if (same && m_skCanvas)
        return result;
    auto* cairoCanvas = dynamic_cast<qxSkiaCanvas*>(canvas);
    // If the attach failed, or the canvas is of another class or has no image, the pointer stays
    // null and the draw methods return without painting.
    m_skCanvas.reset();
    if (result && cairoCanvas != nullptr && cairoCanvas->GetImage() != nullptr)
        m_skCanvas = std::make_unique<Platform::VectorCanvas>(*cairoCanvas->GetImage());
    // The vector canvas has just been made and has not yet been told the renderer's clip.
    replaceKitClip();
    // The erase rules depend on the canvas's format.
    syncPenToCanvas();
    syncBrushToCanvas();
    return result;
}

void IPrimitiveRenderer2d_Skia::replaceKitClip() {
    const tRect<int>& clip = GetClipRect();
    // A clip with neither width nor height is not passed on, and the vector canvas keeps the clip
    // it has. One that is empty in a single direction is passed on.
    if (m_skCanvas && (clip.left != clip.right || clip.top != clip.bottom))
        m_skCanvas->ClipRect(clip.left, clip.top, clip.right, clip.bottom);
}

bool IPrimitiveRenderer2d_Skia::SetClipRect(const tRect<int>& rect) {
    const bool result = APrimitiveRenderer2d::SetClipRect(rect);
    replaceKitClip();
    return result;
}

// BeginDraw and EndDraw nest and must be paired. Only the EndDraw that brings the depth back to 0
// flushes the vector canvas and then releases the canvas's DC, in that order, so that drawing is
// finished before the release.
void IPrimitiveRenderer2d_Skia::BeginDraw() {
    replaceKitClip();
    ++m_drawDepth;
}

void IPrimitiveRenderer2d_Skia::EndDraw() {
    if (--m_drawDepth == 0 && GetCanvas() != nullptr) {
        if (m_skCanvas)
            m_skCanvas->Flush();
        GetCanvas()->ReleaseDC();
    }
}

bool IPrimitiveRenderer2d_Skia::alphaCanvas() const {
    return GetCanvas() != nullptr && GetCanvas()->GetPixelFormat() == kPix32Alpha;
}

// A width of 0xFFFF is a mark only while m_penWidthMarked is set, and the width saved beforehand
// is then the one to draw with. Without the flag, 0xFFFF is taken as an ordinary width.
uint16_t IPrimitiveRenderer2d_Skia::penWidth() const noexcept {
    return (m_penWidthMarked && m_pen.m_width == 0xFFFF) ? m_widthBeforeAlphaMark : m_pen.m_width;
}

// Returns alternating drawn and skipped lengths, first in units of the pen width and then
// multiplied by it: style 3 at width 4 turns {3, 1, 1, 1} into {12, 4, 4, 4}. Widths 0 and 1 leave
// the pattern as it is. An empty result, for style 0, means a solid line with phase 0.
std::vector<double> IPrimitiveRenderer2d_Skia::DashIntervals(const IPenAttributes& pen, uint16_t width,
                                                             double& phase) {
    phase = 0.0;
    std::vector<double> intervals;
    switch (pen.m_style) {
    case 0:
        return intervals;
    case 1:
        intervals = {3, 1};
        break;
    case 2:
        intervals = {1, 1};
        break;
    case 3:
        intervals = {3, 1, 1, 1};
        break;
    case 4:
        intervals = {3, 1, 1, 1, 1, 1};
        break;
    case 5:
        intervals.assign(pen.m_customDashPattern.begin(), pen.m_customDashPattern.end());
        // The list must come out in pairs, so it is padded with 1: {5} becomes {5, 1}, {2, 1, 3}
        // becomes {2, 1, 3, 1} and an empty pattern becomes {1, 1}.
        while (intervals.size() < 2 || intervals.size() % 2 != 0)
            intervals.push_back(1.0);
        break;
    default:
        // Two intervals of length 0: the canvas strokes such a pattern solid.
        intervals = {0, 0};
        break;
    }
    const double factor = width == 0 ? 1.0 : double(width);
    if (factor >= 2.0)
        for (double& d : intervals)
            d *= factor;
    // The phase does not grow with the pen width: an offset of 2 gives 8 at any width.
    phase = 4.0 * double(pen.m_dashOffset);
    return intervals;
}

void IPrimitiveRenderer2d_Skia::syncPenToCanvas() {
    const IPenAttributes& pen = m_pen;
    m_penPaint.stroke = true;
    m_penPaint.antiAlias = pen.m_antiAlias;
    // The pen's own alpha and the global alpha multiply, rounded down: 128 and 128 give 16384 /
    // 255 = 64.
    m_penPaint.argb = drawerKitColor(pen.m_color, pen.m_color.alpha * m_renderContext.m_alpha / 255);
    const uint16_t width = penWidth();
    m_penPaint.width = float(width);
    const int cap = pen.m_capStyle;
    m_penPaint.cap = cap == 2                               ? Platform::VectorPaint::Cap::Round
                     : (cap == 1 || (cap >= 3 && cap <= 7)) ? Platform::VectorPaint::Cap::Square
                                                            : Platform::VectorPaint::Cap::Butt;
    m_penPaint.join = pen.m_joinStyle == 2   ? Platform::VectorPaint::Join::Round
                      : pen.m_joinStyle == 1 ? Platform::VectorPaint::Join::Bevel
                                             : Platform::VectorPaint::Join::Miter;
    m_penPaint.dashes = DashIntervals(pen, width, m_penPaint.dashPhase);
    // Under the colour key, fully opaque black erases on a canvas that stores alpha. On other
    // formats, or at a lower resulting alpha, it is drawn as a normal colour.
    m_penPaint.clear = m_renderContext.m_colorKey && m_penPaint.argb == 0xFF000000u && alphaCanvas();
}

void IPrimitiveRenderer2d_Skia::syncBrushToCanvas() {
    const IBrushAttributes& brush = m_brush;
    // The brush colour's alpha also scales both gradient colours. With brush alpha 128 and global
    // alpha 255, x is 128, and a gradient colour of alpha 255 ends up at 128.
    const int x = int(float(brush.m_color.alpha) * float(m_renderContext.m_alpha) / 255.0f);
    if (brush.m_useGradient) {
        m_brushPaint.gradient = true;
        m_brushPaint.radial = brush.m_gradientType == 1;
        m_brushPaint.gradientColors[0] =
            drawerKitColor(brush.m_gradientColor1, brush.m_gradientColor1.alpha * x / 255);
        m_brushPaint.gradientColors[1] =
            drawerKitColor(brush.m_gradientColor2, brush.m_gradientColor2.alpha * x / 255);
        m_brushPaint.gradientPoints[0] = brush.m_drawPoint1X;
        m_brushPaint.gradientPoints[1] = brush.m_drawPoint1Y;
        m_brushPaint.gradientPoints[2] = brush.m_drawPoint2X;
        m_brushPaint.gradientPoints[3] = brush.m_drawPoint2Y;
        // Opaque white can never equal the key value 0xFF000000 tested below, so a gradient is not
        // mistaken for the erasing colour.
        m_brushPaint.argb = 0xFFFFFFFFu;
    } else {
        m_brushPaint.gradient = false;
        m_brushPaint.argb = drawerKitColor(brush.m_color, x);
    }
    // Erasing needs a canvas with alpha. There, a brush whose combined alpha is 0 erases when no
    // colour key is set; with the key set, opaque black does so instead.
    if (!alphaCanvas())
        m_brushPaint.clear = false;
    else if (x == 0 && !m_renderContext.m_colorKey)
        m_brushPaint.clear = true;
    else
        m_brushPaint.clear = m_renderContext.m_colorKey && m_brushPaint.argb == 0xFF000000u;
    m_brushPaint.stroke = false;
    m_brushPaint.antiAlias = brush.m_antiAlias;
}

void IPrimitiveRenderer2d_Skia::SetPenAttributes(const IPenAttributes& pen) {
    // A caller handing back the held pen after SetAlphaTrans marked it keeps the width it was installed with.
    const uint16_t width = (&pen == &m_pen) ? penWidth() : pen.m_width;
    if (&pen != &m_pen)
        m_pen = pen;
    // The real width goes back into the pen before the flag is cleared; otherwise penWidth would
    // return the 0xFFFF mark as the width.
    m_pen.m_width = width;
    m_penWidthMarked = false;
    m_lineColor = pen.m_color.GetPacked();
    syncPenToCanvas();
}

void IPrimitiveRenderer2d_Skia::SetBrushAttributes(const IBrushAttributes& brush) {
    if (brush != m_brush)
        m_brush = brush;
    // The paint is rebuilt even for an equal brush, because the global alpha, the colour key or
    // the canvas format may have changed since the last time.
    syncBrushToCanvas();
}

void IPrimitiveRenderer2d_Skia::SetAlphaTrans(int alpha) {
    if (alpha == m_renderContext.m_alpha)
        return;
    APrimitiveRenderer2d::SetAlphaTrans(alpha);
    // Only the two plain colours are refreshed here. Gradient colours, dashes and the erase flags
    // are worked out again when the pen or brush is next installed or a canvas is attached.
    m_penPaint.argb = drawerKitColor(m_pen.m_color, m_pen.m_color.alpha * alpha / 255);
    m_brushPaint.argb = drawerKitColor(m_brush.m_color, m_brush.m_color.alpha * alpha / 255);
}

// Appends to `out` without clearing it, so the caller supplies an empty path. A running index
// steps through the floats by each op's count, and an op of unknown kind adds nothing but its
// floats are still skipped. Closing applies to the figure that is open at the end.
void IPrimitiveRenderer2d_Skia::GeoPathToVectorPath(const IGeoPath2d& path, bool closed,
                                                    Platform::VectorPath& out) {
    const std::vector<float>& f = path.m_coords;
    size_t i = 0;
    for (uint8_t op : path.m_ops) {
        const size_t need = IGeoPath2d::FloatCountOf(op);
        if (i + need > f.size())
            break; // a float array too short for its ops: draw what it holds
        const float* n = f.data() + i;
        switch (op) {
        case IGeoPath2d::kMoveTo:
            out.MoveTo(n[0], n[1]);
            break;
        case IGeoPath2d::kLineTo:
            out.LineTo(n[0], n[1]);
            break;
        case IGeoPath2d::kQCurveTo:
            // The path stores a curve's end point before its control points, whereas the vector
            // path takes the end point last.
            out.QuadTo(n[2], n[3], n[0], n[1]);
            break;
        case IGeoPath2d::kCCurveTo:
            out.CubicTo(n[2], n[3], n[4], n[5], n[0], n[1]);
            break;
        case IGeoPath2d::kArc:
            // The box is stored as a corner and a size and is passed as two corners: x 10 with
            // width 30 gives a right edge of 40.
            out.AddArc(n[0], n[1], n[0] + n[2], n[1] + n[3], n[4], n[5]);
            break;
        case IGeoPath2d::kEllipse:
            out.AddOval(n[0], n[1], n[0] + n[2], n[1] + n[3]);
            break;
        default:
            break;
        }
        i += need;
    }
    if (closed)
        out.Close();
}

// Adds a triangle for each requested end and pulls the path's end back so that the stroke does not
// show beyond the tip. It changes `path`, so DrawPath hands it a copy. Ends that are neither lines
// nor cubic curves get no head, and a path needs at least two ops to have a segment at all.
void IPrimitiveRenderer2d_Skia::GenerateArrowheadsOnPathEnds(IGeoPath2d& path,
                                                             Platform::VectorPath& arrows) const {
    if (path.m_ops.size() < 2)
        return;
    const float width = float(penWidth());
    // s is half the base of the head and the length is the square root of 3 times s, which makes
    // the triangle equilateral. Width 1 gives s 4 and length 6.93; width 4 gives s 6 and length
    // 10.39.
    const float s = width < 3.0f ? 4.0f : 1.5f * width;
    const float length = 1.7320508f * s;
    IGeoPath2d::ReadIterator it(path);
    IGeoPath2d::ReadIterator::TangentInfo info;
    if (m_pen.m_endArrowHead && it.FindLastValidTangent(info)) {
        const tPoint<float> t = info.tangent;
        if (info.op == IGeoPath2d::kLineTo) {
            float d = std::hypot(info.end.x - info.start.x, info.end.y - info.start.y);
            tPoint<float> tip = info.end;
            // A line shorter than the head has its tip pushed outwards until the head fits. From
            // (0, 0) to (5, 0) with length 6.93, the tip moves to (6.93, 0) and the line then ends
            // at 0.25 * 6.93 = 1.73, a quarter of a head length inside the base.
            if (length > d) {
                tip = {info.start.x + length * t.x, info.start.y + length * t.y};
                d = length;
            }
            drawerTriangle(arrows, tip, t, s, length);
            drawerMovePoint(
                path, info.endIndex,
                {info.start.x + (d - 0.75f * length) * t.x, info.start.y + (d - 0.75f * length) * t.y});
        } else if (info.op == IGeoPath2d::kCCurveTo) {
            drawerTriangle(arrows, info.end, t, s, length);
            // A curve is pulled back by the full head length, to the middle of the triangle's
            // base.
            drawerMovePoint(path, info.endIndex, {info.end.x - length * t.x, info.end.y - length * t.y});
        }
    }
    if (m_pen.m_startArrowHead && it.FindFirstValidTangent(info)) {
        // The tangent is reversed so that the head points away from the path; the line case then
        // measures from the far end.
        const tPoint<float> t{-info.tangent.x, -info.tangent.y};
        if (info.op == IGeoPath2d::kLineTo) {
            float d = std::hypot(info.end.x - info.start.x, info.end.y - info.start.y);
            tPoint<float> tip = info.start;
            if (length > d) {
                tip = {info.end.x + length * t.x, info.end.y + length * t.y};
                d = length;
            }
            drawerTriangle(arrows, tip, t, s, length);
            drawerMovePoint(
                path, info.startIndex,
                {info.end.x + (d - 0.75f * length) * t.x, info.end.y + (d - 0.75f * length) * t.y});
        } else if (info.op == IGeoPath2d::kCCurveTo) {
            drawerTriangle(arrows, info.start, t, s, length);
            drawerMovePoint(path, info.startIndex,
                            {info.start.x - length * t.x, info.start.y - length * t.y});
        }
    }
}

void IPrimitiveRenderer2d_Skia::DrawPath(const IGeoPath2d& path, bool closed, const ITransform2d& transform,
                                         const IPenAttributes* pen, const IBrushAttributes* brush) {
    if (pen == nullptr && brush == nullptr)
        return;
    // The attributes go in before the path is built, because the arrowhead test and the head size
    // read the installed pen. They stay installed after the call.
    if (brush != nullptr)
        SetBrushAttributes(*brush);
    if (pen != nullptr)
        SetPenAttributes(*pen);
    // The path's storage is kept from call to call: callers such as the mesh pipeline draw thousands a frame.
    Platform::VectorPath& kitPath = m_kitPath;
    kitPath.Clear();
    Platform::VectorPath arrows;
    // Closed paths have no free ends and so get no arrowheads.
    if (closed || (!m_pen.m_startArrowHead && !m_pen.m_endArrowHead)) {
        GeoPathToVectorPath(path, closed, kitPath);
    } else {
        IGeoPath2d copy = path;
        GenerateArrowheadsOnPathEnds(copy, arrows);
        GeoPathToVectorPath(copy, false, kitPath);
    }
    if (!m_skCanvas)
        return;
    m_skCanvas->Save();
    drawerConcat(*m_skCanvas, transform);
    if (!arrows.Empty()) {
        // Heads are filled in the pen's colour by switching the pen paint to fill for one call. It
        // must be switched back, or the outline below would be filled as well.
        m_penPaint.stroke = false;
        m_skCanvas->DrawPath(arrows, m_penPaint);
        m_penPaint.stroke = true;
    }
    // The fill comes first so that the outline lies on top of it.
    if (brush != nullptr)
        m_skCanvas->DrawPath(kitPath, m_brushPaint);
    if (pen != nullptr)
        m_skCanvas->DrawPath(kitPath, m_penPaint);
    m_skCanvas->Restore();
}

// Paints with whatever pen and brush paints are installed. Save and Restore are needed only when a
// transform is given, to keep it from affecting later shapes.
void IPrimitiveRenderer2d_Skia::drawShape(const Platform::VectorPath& path, const ITransform2d* transform,
                                          int style) {
    if (!m_skCanvas)
        return;
    if (transform != nullptr) {
        m_skCanvas->Save();
        drawerConcat(*m_skCanvas, *transform);
    }
    if (style == kFill || style == kBoth)
        m_skCanvas->DrawPath(path, m_brushPaint);
    if (style == kStroke || style == kBoth)
        m_skCanvas->DrawPath(path, m_penPaint);
    if (transform != nullptr)
        m_skCanvas->Restore();
}

void IPrimitiveRenderer2d_Skia::DrawLine(float x0, float y0, float x1, float y1,
                                         const ITransform2d* transform) {
    if (m_pen.m_startArrowHead || m_pen.m_endArrowHead) {
        IGeoPath2d path;
        path.AddMoveTo(x0, y0);
        path.AddLineTo(x1, y1);
        // Only DrawPath makes arrowheads. Passing the held pen to it is fine, because
        // SetPenAttributes recognises its own pen and keeps the real width.
        DrawPath(path, false, transform != nullptr ? *transform : ITransform2d::Identity(), &m_pen, nullptr);
        return;
    }
    m_penPaint.stroke = true;
    Platform::VectorPath& line = shapePath();
    line.MoveTo(x0, y0);
    line.LineTo(x1, y1);
    drawShape(line, transform, kStroke);
}

void IPrimitiveRenderer2d_Skia::DrawRect(float x0, float y0, float x1, float y1,
                                         const ITransform2d* transform) {
    Platform::VectorPath& rect = shapePath();
    rect.AddRect(x0, y0, x1, y1);
    drawShape(rect, transform, kStroke);
}

void IPrimitiveRenderer2d_Skia::DrawRectFill(float x0, float y0, float x1, float y1,
                                             const ITransform2d* transform) {
    Platform::VectorPath& rect = shapePath();
    rect.AddRect(x0, y0, x1, y1);
    drawShape(rect, transform, kFill);
}

namespace {
void drawerRoundRectPath(Platform::VectorPath& path, float x0, float y0, float x1, float y1, float rx,
                         float ry, unsigned corners) {
    float radii[8];
    static const unsigned kBits[4] = {1, 2, 4, 8};
    // Each corner takes two entries, its x and y radius, and a corner whose bit is unset stays
    // square: corners = 5 gives {rx, ry, 0, 0, rx, ry, 0, 0}.
    for (int i = 0; i < 4; ++i) {
        const bool on = (corners & kBits[i]) != 0;
        radii[2 * i] = on ? rx : 0.0f;
        radii[2 * i + 1] = on ? ry : 0.0f;
    }
    path.AddRoundRect(x0, y0, x1, y1, radii);
}
} // namespace

void IPrimitiveRenderer2d_Skia::DrawRoundRect(float x0, float y0, float x1, float y1, float rx, float ry,
                                              unsigned corners, const ITransform2d* transform) {
    if (m_pen.m_color.alpha == 0)
        return;
    Platform::VectorPath& path = shapePath();
    drawerRoundRectPath(path, x0, y0, x1, y1, rx, ry, corners);
    drawShape(path, transform, kStroke);
}

void IPrimitiveRenderer2d_Skia::FillRoundRect(float x0, float y0, float x1, float y1, float rx, float ry,
                                              unsigned corners, const ITransform2d* transform) {
    // A brush with alpha 0 stops here, so it does not erase as it can through DrawRectFill.
    if (m_brush.m_color.alpha == 0)
        return;
    Platform::VectorPath& path = shapePath();
    drawerRoundRectPath(path, x0, y0, x1, y1, rx, ry, corners);
    drawShape(path, transform, kFill);
}

void IPrimitiveRenderer2d_Skia::FillEllipse(float x0, float y0, float x1, float y1, IBrushAttributes& brush,
                                            const ITransform2d* transform) {
    // The brush remains installed and is also used by later DrawRectFill and FillRoundRect calls.
    SetBrushAttributes(brush);
    Platform::VectorPath& oval = shapePath();
    oval.AddOval(x0, y0, x1, y1);
    drawShape(oval, transform, kFill);
}

void IPrimitiveRenderer2d_Skia::DrawEllipse(float x0, float y0, float x1, float y1, IPenAttributes& pen,
                                            const ITransform2d* transform) {
    SetPenAttributes(pen);
    Platform::VectorPath& oval = shapePath();
    oval.AddOval(x0, y0, x1, y1);
    drawShape(oval, transform, kStroke);
}

// Goes through DrawPath, so an open polygon can get the pen's arrowheads; drawPolygon bypasses
// that step and adds none. Fewer than two points draw nothing.
void IPrimitiveRenderer2d_Skia::RenderPolygon(const tPoint<float>* points, int count, bool closed,
                                              const ITransform2d& transform, const IPenAttributes* pen,
                                              const IBrushAttributes* brush) {
    if (points == nullptr || count < 2)
        return;
    IGeoPath2d path;
    path.AddMoveTo(points[0].x, points[0].y);
    for (int i = 1; i < count; ++i)
        path.AddLineTo(points[i].x, points[i].y);
    DrawPath(path, closed, transform, pen, brush);
}

// The caller must have installed the matching pen or brush already, since drawShape takes only the
// style. Points are used in canvas coordinates, without a transform.
void IPrimitiveRenderer2d_Skia::drawPolygon(const Point2d* points, int count, int style, bool closed) {
    if (points == nullptr || count < 2)
        return;
    Platform::VectorPath& path = shapePath();
    path.MoveTo(float(points[0].x), float(points[0].y));
    for (int i = 1; i < count; ++i)
        path.LineTo(float(points[i].x), float(points[i].y));
    if (closed)
        path.Close();
    drawShape(path, nullptr, style);
}

void IPrimitiveRenderer2d_Skia::DrawPolygon(const Point2d* points, int count, IPenAttributes& pen,
                                            bool closed) {
    SetPenAttributes(pen);
    drawPolygon(points, count, kStroke, closed);
}

void IPrimitiveRenderer2d_Skia::FillPolygon(const Point2d* points, int count, IBrushAttributes& brush) {
    SetBrushAttributes(brush);
    drawPolygon(points, count, kFill, true);
}

void IPrimitiveRenderer2d_Skia::DrawTexturePoly(const Point3d_T* points, int count, IImageBase* texture) {
    // The rasteriser takes the canvas's pixels through GetPtr/ReturnPtr, which keep Cairo in step.
    polyraster::DrawTexturePolySelected(*this, points, count, texture, false);
}

void IPrimitiveRenderer2d_Skia::DrawTexturePolyPerspective(const Point3d_T* points, int count,
                                                           IImageBase* texture) {
    // The rasteriser takes the canvas's pixels through GetPtr/ReturnPtr, which keep Cairo in step.
    polyraster::DrawTexturePolySelected(*this, points, count, texture, true);
}
