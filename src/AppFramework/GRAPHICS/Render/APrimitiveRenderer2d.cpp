/*
 * Reduces lines, rectangles and polylines to single DrawPixel calls. The float entry points
 * truncate their coordinates, DrawLine passes through the inside test of internalDrawLine, and
 * DrawLineU steps along the line. The default drawHorzLineU and drawVertLineU go back through
 * DrawLine, so an override of DrawLine or DrawLineU also changes rectangles and fills. The pen
 * position is shared state: each line moves it to its end, and DrawLineTo starts from there.
 */
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Truncation towards zero of a float coordinate, saturated to the int range (a NaN gives 0).
int drawerTruncate(double value) {
    // Only a NaN differs from itself. It and the two range limits are handled first because
    // converting an unrepresentable value to int is undefined. In range, 2.9 gives 2 and -2.9
    // gives -2.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return int(value);
}

} // namespace

APrimitiveRenderer2d::APrimitiveRenderer2d(const char* name, ACanvas* canvas)
    : APrimitiveRenderer(k2d, name, canvas) {}

APrimitiveRenderer2d::~APrimitiveRenderer2d() = default;

void APrimitiveRenderer2d::DrawPixel(int x, int y, uint32_t color) {
    const tRect<int>& clip = m_renderContext.m_clipRect;
    if (clip.left <= x && x < clip.right && clip.top <= y && y < clip.bottom)
        drawPixelU(x, y, color);
}

void APrimitiveRenderer2d::DrawHorzLine(int y, int x0, int x1) {
    const tRect<int>& clip = m_renderContext.m_clipRect;
    if (y < clip.top || y >= clip.bottom)
        return;
    x0 = std::max(x0, clip.left);
    // The end is exclusive once it reaches DrawLineU, so it may equal clip.right: with a clip of 0
    // to 100, a line from -5 to 120 becomes 0 to 100 and sets pixels 0 to 99. Ends given in
    // descending order draw nothing.
    x1 = std::min(x1, clip.right);
    if (x0 <= x1)
        drawHorzLineU(y, x0, x1);
}

void APrimitiveRenderer2d::DrawVertLine(int x, int y0, int y1) {
    const tRect<int>& clip = m_renderContext.m_clipRect;
    if (x < clip.left || x >= clip.right)
        return;
    y0 = std::max(y0, clip.top);
    y1 = std::min(y1, clip.bottom);
    if (y0 <= y1)
        drawVertLineU(x, y0, y1);
}

void APrimitiveRenderer2d::DrawLine(float x0, float y0, float x1, float y1, const ITransform2d*) {
    internalDrawLine(drawerTruncate(x0), drawerTruncate(y0), drawerTruncate(x1), drawerTruncate(y1));
}

void APrimitiveRenderer2d::DrawRect(float fx0, float fy0, float fx1, float fy1, const ITransform2d*) {
    const int x0 = drawerTruncate(fx0), y0 = drawerTruncate(fy0), x1 = drawerTruncate(fx1),
              y1 = drawerTruncate(fy1);
    // Each edge is clipped separately, so a rectangle partly outside the clip still shows its
    // visible edges.
    DrawHorzLine(y0, x0, x1);
    DrawHorzLine(y1, x0, x1);
    DrawVertLine(x0, y0 + 1, y1 - 1);
    DrawVertLine(x1, y0 + 1, y1 - 1);
}

void APrimitiveRenderer2d::DrawRectFill(float fx0, float fy0, float fx1, float fy1, const ITransform2d*) {
    const tRect<int>& clip = m_renderContext.m_clipRect;
    const int x0 = std::max(drawerTruncate(fx0), clip.left);
    const int y0 = std::max(drawerTruncate(fy0), clip.top);
    const int x1 = std::min(drawerTruncate(fx1), clip.right);
    const int y1 = std::min(drawerTruncate(fy1), clip.bottom);
    if (x0 < x1 && y0 < y1)
        DrawRectFillU(x0, y0, x1, y1);
}

void APrimitiveRenderer2d::DrawTextureQuad(const Point3d_T& p0, const Point3d_T& p1, const Point3d_T& p2,
                                           const Point3d_T& p3, IImageBase* image, bool perspective) {
    // Works on copies, as the vertices arrive by const reference. For perspective, u × w and w
    // vary linearly across the screen while u alone does not, so the products are what gets handed
    // on: u = 8 with w = 0.5 is passed as 4.
    Point3d_T quad[4] = {p0, p1, p2, p3};
    if (perspective) {
        for (Point3d_T& p : quad) {
            p.u *= p.w;
            p.v *= p.w;
        }
        DrawTexturePolyPerspective(quad, 4, image);
    } else {
        for (Point3d_T& p : quad)
            p.w = 1.0f;
        DrawTexturePoly(quad, 4, image);
    }
}

void APrimitiveRenderer2d::DrawPoly(const Point2d* points, int count, bool) {
    if (points == nullptr || count < 2)
        return;
    // A segment leaves out its end pixel and the next one draws it as its start, so joints are not
    // painted twice.
    for (int i = 0; i + 1 < count; ++i)
        DrawLine(float(points[i].x), float(points[i].y), float(points[i + 1].x), float(points[i + 1].y),
                 nullptr);
}

void APrimitiveRenderer2d::drawLineSpecial(int x0, int y0, int x1, int y1) {
    if (m_pen.m_endArrowHead)
        drawArrowHead(x0, y0, x1, y1);
    else if (m_pen.m_startArrowHead)
        drawArrowHead(x1, y1, x0, y0);
    else
        internalDrawLine(x0, y0, x1, y1);
}

int APrimitiveRenderer2d::arrowHeadSize() const {
    // While the 0xFFFF mark is in place the saved width is used; the mark itself would give a head
    // of 131070. Widths 3 and 4 both give 8, width 6 gives 12.
    const unsigned width =
        (m_penWidthMarked && m_pen.m_width == 0xFFFF) ? m_widthBeforeAlphaMark : m_pen.m_width;
    return width < 4 ? 8 : int(2 * width);
}

void APrimitiveRenderer2d::drawArrowHead(int x0, int y0, int x1, int y1) {
    const float dx = float(x1) - float(x0);
    const float dy = float(y1) - float(y0);
    const float length = std::sqrt(dx * dx + dy * dy);
    // Rules out a division by zero in the base point and half-width below.
    if (!(length > 0.0f)) {
        // No direction for a head: only the (empty) shaft, which moves the pen position.
        internalDrawLine(x0, y0, x1, y1);
        return;
    }
    const float s = float(arrowHeadSize());
    // (bx, by) is the middle of the head's base and (hx, hy) its half-width across the line. For
    // (0, 0) to (20, 0) with s = 8 the base lies at x = 13.07 and the half-width is 4, giving the
    // corners (20, 0), (13, 4) and (13, -4), with sides about equal before truncation.
    const float bx = float(x1) - dx * s / (1.1547005f * length);
    const float by = float(y1) - dy * s / (1.1547005f * length);
    const float hx = dy * s / (2.0f * length);
    const float hy = dx * s / (2.0f * length);

    internalDrawLine(x0, y0, drawerTruncate(bx), drawerTruncate(by));

    Point2d triangle[3] = {{x1, y1},
                           {drawerTruncate(bx - hx), drawerTruncate(by + hy)},
                           {drawerTruncate(bx + hx), drawerTruncate(by - hy)}};
    // Copied by value, since installing the thin pen and filling the head can replace the held
    // attributes, which are put back at the end.
    const IPenAttributes heldPen = m_pen;
    const IBrushAttributes heldBrush = m_brush;
    IPenAttributes thinPen = heldPen;
    thinPen.m_width = 1;
    SetPenAttributes(thinPen);
    IBrushAttributes headBrush = heldBrush;
    headBrush.m_color = heldPen.m_color;
    FillPolygon(triangle, 3, headBrush);
    DrawPolygon(triangle, 3, thinPen, false);
    SetPenAttributes(IPenAttributes(heldPen));
    SetBrushAttributes(IBrushAttributes(heldBrush));
}

void APrimitiveRenderer2d::internalDrawLine(int x0, int y0, int x1, int y1) {
    const tRect<int>& clip = m_renderContext.m_clipRect;
    // The right and bottom edges count as inside because DrawHorzLine and DrawVertLine clip their
    // exclusive end to them; a strict test would reject those lines. Pixels lying on these edges
    // are still refused by DrawPixel.
    const bool inside = clip.left <= std::min(x0, x1) && std::max(x0, x1) <= clip.right &&
                        clip.top <= std::min(y0, y1) && std::max(y0, y1) <= clip.bottom;
    if (inside) {
        DrawLineU(x0, y0, x1, y1);
        return;
    }
    // Keeps a DrawLineTo chain connected across a segment that is not drawn.
    m_penX = x1;
    m_penY = y1;
}

void APrimitiveRenderer2d::drawHorzLineU(int y, int x0, int x1) {
    DrawLine(float(x0), float(y), float(x1), float(y), nullptr);
}

void APrimitiveRenderer2d::drawVertLineU(int x, int y0, int y1) {
    DrawLine(float(x), float(y0), float(x), float(y1), nullptr);
}

void APrimitiveRenderer2d::MoveTo(int x, int y) {
    m_penX = x;
    m_penY = y;
}

void APrimitiveRenderer2d::DrawPolyU(const Point2d* points, int count, bool) {
    if (points == nullptr || count < 2)
        return;
    // Skips the inside test of internalDrawLine, so a segment with an end outside the clip still
    // shows its visible pixels.
    for (int i = 0; i + 1 < count; ++i)
        DrawLineU(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
}

void APrimitiveRenderer2d::DrawLineU(int x0, int y0, int x1, int y1) {
    m_penX = x1;
    m_penY = y1;
    // Subtracted in 64 bits, since the difference of two far-apart int coordinates can overflow
    // 32.
    const float dx = float(int64_t(x1) - x0);
    const float dy = float(int64_t(y1) - y0);
    // The minor coordinate moves by the slope per step towards the far end, whichever way the line runs.
    if (std::fabs(dy) > std::fabs(dx)) {
        const float slope = dx / std::fabs(dy);
        float x = float(x0);
        const int step = y1 > y0 ? 1 : -1;
        for (int y = y0; y != y1; y += step, x += slope)
            DrawPixel(drawerTruncate(double(x) + 0.5), y, m_lineColor);
    } else if (x1 != x0) {
        // Dividing by the absolute length leaves the sign to dy, which suits both step directions.
        // From (0, 0) to (4, 2) the slope is 0.5 and the pixels are (0, 0), (1, 1), (2, 1) and (3,
        // 2).
        const float slope = dy / std::fabs(dx);
        float y = float(y0);
        const int step = x1 > x0 ? 1 : -1;
        for (int x = x0; x != x1; x += step, y += slope)
            DrawPixel(x, drawerTruncate(double(y) + 0.5), m_lineColor);
    }
    // Both ends coincide: a zero-length line draws nothing (handing it to drawVertLineU would come back
    // here through DrawLine without end).
}

void APrimitiveRenderer2d::DrawLineTo(int x, int y) {
    DrawLine(float(m_penX), float(m_penY), float(x), float(y), nullptr);
}

void APrimitiveRenderer2d::DrawLineToU(int x, int y) {
    DrawLineU(m_penX, m_penY, x, y);
}

void APrimitiveRenderer2d::DrawRectU(int x0, int y0, int x1, int y1) {
    drawHorzLineU(y0, x0, x1);
    drawHorzLineU(y1, x0, x1);
    drawVertLineU(x0, y0 + 1, y1 - 1);
    drawVertLineU(x1, y0 + 1, y1 - 1);
}

void APrimitiveRenderer2d::DrawRectFillU(int x0, int y0, int x1, int y1) {
    // Right and bottom are exclusive: (2, 3) to (6, 5) fills columns 2 to 5 of rows 3 and 4.
    for (int y = y0; y < y1; ++y)
        drawHorzLineU(y, x0, x1);
}

void APrimitiveRenderer2d::SetAlphaTrans(int alpha) {
    if (alpha == m_renderContext.m_alpha)
        return;
    m_renderContext.m_alpha = alpha;
    // Saves the width only when the pen is not marked already. With width 3, changing alpha to 128
    // and then to 64 keeps 3 instead of saving the mark. A newly installed pen of another width
    // fails the test and is saved afresh.
    if (!(m_penWidthMarked && m_pen.m_width == 0xFFFF))
        m_widthBeforeAlphaMark = m_pen.m_width;
    m_penWidthMarked = true;
    m_pen.m_width = 0xFFFF;
    m_brush.m_reserved16 = 0xFFFF;
}
