#include "Platform/VectorCanvas.h"

#include <cairo.h>

#include <cmath>

#include "Platform/CairoImage.h"

namespace Platform {

namespace {
cairo_t* vectorContextOf(void* context) {
    return static_cast<cairo_t*>(context);
}
double vectorRadians(double degrees) {
    return degrees * (M_PI / 180.0);
}
void vectorSetColor(cairo_t* cr, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}
void vectorAddStop(cairo_pattern_t* pattern, double offset, uint32_t argb) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, ((argb >> 16) & 0xFF) / 255.0,
                                      ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                                      ((argb >> 24) & 0xFF) / 255.0);
}
// Dashes Cairo accepts: every interval finite and not negative, and a positive sum.
bool vectorDashesUsable(const std::vector<double>& dashes) {
    double sum = 0.0;
    for (double d : dashes) {
        if (!std::isfinite(d) || d < 0.0)
            return false;
        sum += d;
    }
    return !dashes.empty() && sum > 0.0 && std::isfinite(sum);
}

// Cairo holds device coordinates as 24.8 fixed-point numbers (below 2^23 in magnitude): beyond that its
// results are wrong, and a curve whose points overflow it can make Cairo decompose and stroke billions of
// segments (gigabytes for a crafted shape). Paths that reach beyond half that range are not drawn.
constexpr double kVectorDeviceLimit = double(1 << 22);

// True when every point of the path, mapped by the matrix (Cairo order xx, yx, xy, yy, x0, y0) and widened
// by `reach` user units in every direction, stays within the device limit. Curves lie within their control
// points and ellipses within their boxes, so those points bound the drawing.
bool vectorWithinDeviceRange(const VectorPath& path, const std::array<double, 6>& m, double reach) {
    const double reachX = reach * std::hypot(m[0], m[2]);
    const double reachY = reach * std::hypot(m[1], m[3]);
    bool inside = std::isfinite(reachX) && std::isfinite(reachY);
    auto point = [&](double x, double y) {
        const double dx = m[0] * x + m[2] * y + m[4];
        const double dy = m[1] * x + m[3] * y + m[5];
        inside = inside && std::fabs(dx) + reachX < kVectorDeviceLimit &&
                 std::fabs(dy) + reachY < kVectorDeviceLimit;
    };
    auto box = [&](const float* f) {
        point(f[0], f[1]);
        point(f[2], f[1]);
        point(f[0], f[3]);
        point(f[2], f[3]);
    };
    const float* f = path.Numbers().data();
    for (VectorPath::Verb verb : path.Verbs()) {
        switch (verb) {
        case VectorPath::Verb::Move:
        case VectorPath::Verb::Line:
            point(f[0], f[1]);
            f += 2;
            break;
        case VectorPath::Verb::Cubic:
            point(f[0], f[1]);
            point(f[2], f[3]);
            point(f[4], f[5]);
            f += 6;
            break;
        case VectorPath::Verb::Arc:
            box(f);
            f += 6;
            break;
        case VectorPath::Verb::Ellipse:
            box(f);
            f += 4;
            break;
        case VectorPath::Verb::RoundRect:
            box(f);
            f += 12;
            break;
        case VectorPath::Verb::Close:
            break;
        }
        if (!inside)
            return false;
    }
    return true;
}
} // namespace

void VectorPath::MoveTo(float x, float y) {
    m_verbs.push_back(Verb::Move);
    m_numbers.insert(m_numbers.end(), {x, y});
    m_lastX = x;
    m_lastY = y;
}

void VectorPath::LineTo(float x, float y) {
    m_verbs.push_back(Verb::Line);
    m_numbers.insert(m_numbers.end(), {x, y});
    m_lastX = x;
    m_lastY = y;
}

void VectorPath::QuadTo(float cx, float cy, float x, float y) {
    const float c1x = m_lastX + 2.0f / 3.0f * (cx - m_lastX);
    const float c1y = m_lastY + 2.0f / 3.0f * (cy - m_lastY);
    const float c2x = x + 2.0f / 3.0f * (cx - x);
    const float c2y = y + 2.0f / 3.0f * (cy - y);
    CubicTo(c1x, c1y, c2x, c2y, x, y);
}

void VectorPath::CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    m_verbs.push_back(Verb::Cubic);
    m_numbers.insert(m_numbers.end(), {c1x, c1y, c2x, c2y, x, y});
    m_lastX = x;
    m_lastY = y;
}

void VectorPath::AddArc(float left, float top, float right, float bottom, float startDeg, float sweepDeg) {
    m_verbs.push_back(Verb::Arc);
    m_numbers.insert(m_numbers.end(), {left, top, right, bottom, startDeg, sweepDeg});
    const double cx = (double(left) + right) / 2, cy = (double(top) + bottom) / 2;
    const double end = vectorRadians(double(startDeg) + sweepDeg);
    m_lastX = float(cx + (double(right) - left) / 2 * std::cos(end));
    m_lastY = float(cy + (double(bottom) - top) / 2 * std::sin(end));
}

void VectorPath::AddOval(float left, float top, float right, float bottom) {
    m_verbs.push_back(Verb::Ellipse);
    m_numbers.insert(m_numbers.end(), {left, top, right, bottom});
    m_lastX = right;
    m_lastY = (top + bottom) / 2;
}

void VectorPath::AddRoundRect(float left, float top, float right, float bottom, const float radii[8]) {
    m_verbs.push_back(Verb::RoundRect);
    m_numbers.insert(m_numbers.end(), {left, top, right, bottom});
    m_numbers.insert(m_numbers.end(), radii, radii + 8);
    m_lastX = left;
    m_lastY = top;
}

void VectorPath::AddRect(float left, float top, float right, float bottom) {
    static const float kNoRadii[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    AddRoundRect(left, top, right, bottom, kNoRadii);
}

void VectorPath::Close() {
    m_verbs.push_back(Verb::Close);
}

bool VectorPath::IsFinite() const noexcept {
    for (float f : m_numbers)
        if (!std::isfinite(f))
            return false;
    return true;
}

VectorCanvas::VectorCanvas(CairoImage& image) : m_image(image) {
    m_context = cairo_create(static_cast<cairo_surface_t*>(image.Surface()));
}

VectorCanvas::~VectorCanvas() {
    cairo_destroy(vectorContextOf(m_context));
    m_image.Flush();
}

// The transform is kept here and handed to Cairo only when a drawing needs it and it differs from what the
// context holds; Save and Restore keep the transform alone. Cairo's own save copies the whole drawing state
// (clip included) each time and its transform calls invert a matrix each time, which a caller drawing
// thousands of small shapes under one transform (the mesh pipeline) would pay twice per shape. The paint
// state needs no saving: DrawPath sets all of it for every drawing.
namespace {
cairo_matrix_t vectorMatrixOf(const std::array<double, 6>& m) {
    cairo_matrix_t out;
    cairo_matrix_init(&out, m[0], m[1], m[2], m[3], m[4], m[5]);
    return out;
}
std::array<double, 6> vectorArrayOf(const cairo_matrix_t& m) {
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}
} // namespace

void VectorCanvas::Save() {
    m_savedMatrices.push_back(m_matrix);
    ++m_depth;
}

void VectorCanvas::Restore() {
    if (m_depth == 0)
        return; // nothing saved
    m_matrix = m_savedMatrices.back();
    m_savedMatrices.pop_back();
    --m_depth;
    if (m_blockedDepth > m_depth)
        m_blockedDepth = -1;
}

void VectorCanvas::Concat(float a, float b, float tx, float c, float d, float ty) {
    const double det = double(a) * d - double(b) * c;
    const bool finite = std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
                        std::isfinite(tx) && std::isfinite(ty);
    if (!finite || !(std::fabs(det) > 1e-12)) {
        if (m_blockedDepth < 0)
            m_blockedDepth = m_depth;
        return;
    }
    // Callers drawing many shapes concatenate the same transform onto the same one again and again.
    const std::array<float, 6> given{a, b, tx, c, d, ty};
    if (given == m_lastConcat && m_matrix == m_lastConcatBase) {
        m_matrix = m_lastConcatProduct;
        return;
    }
    // The product Cairo's own transform call would make, by the same function; refused, as Cairo would
    // refuse it, when it cannot be inverted.
    cairo_matrix_t m, product;
    cairo_matrix_init(&m, a, c, b, d, tx, ty);
    const cairo_matrix_t current = vectorMatrixOf(m_matrix);
    cairo_matrix_multiply(&product, &m, &current);
    const double productDet = product.xx * product.yy - product.yx * product.xy;
    if (!std::isfinite(productDet) || productDet == 0.0) {
        if (m_blockedDepth < 0)
            m_blockedDepth = m_depth;
        return;
    }
    m_lastConcat = given;
    m_lastConcatBase = m_matrix;
    m_matrix = vectorArrayOf(product);
    m_lastConcatProduct = m_matrix;
}

bool VectorCanvas::syncMatrix() {
    if (m_matrix == m_applied)
        return true;
    cairo_t* cr = vectorContextOf(m_context);
    const cairo_matrix_t m = vectorMatrixOf(m_matrix);
    cairo_set_matrix(cr, &m);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        ensureUsable();
        return false;
    }
    m_applied = m_matrix;
    return true;
}

void VectorCanvas::ClipRect(int left, int top, int right, int bottom) {
    m_clip[0] = left;
    m_clip[1] = top;
    m_clip[2] = right;
    m_clip[3] = bottom;
    m_hasClip = true;
    ensureUsable();
    applyClip();
}

void VectorCanvas::applyClip() {
    if (!m_hasClip)
        return;
    cairo_t* cr = vectorContextOf(m_context);
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    // A clip holding the whole image clips nothing; Cairo draws faster without one.
    const bool whole =
        m_clip[0] <= 0 && m_clip[1] <= 0 && m_clip[2] >= m_image.Width() && m_clip[3] >= m_image.Height();
    if (!whole) {
        cairo_new_path(cr);
        const int width = m_clip[2] > m_clip[0] ? m_clip[2] - m_clip[0] : 0;
        const int height = m_clip[3] > m_clip[1] ? m_clip[3] - m_clip[1] : 0;
        cairo_rectangle(cr, m_clip[0], m_clip[1], width, height);
        cairo_clip(cr);
    }
    cairo_set_matrix(cr, &saved);
}

void VectorCanvas::buildPath(const VectorPath& path) {
    cairo_t* cr = vectorContextOf(m_context);
    cairo_new_path(cr);
    const float* f = path.m_numbers.data();
    for (VectorPath::Verb verb : path.m_verbs) {
        switch (verb) {
        case VectorPath::Verb::Move:
            cairo_move_to(cr, f[0], f[1]);
            f += 2;
            break;
        case VectorPath::Verb::Line:
            cairo_line_to(cr, f[0], f[1]);
            f += 2;
            break;
        case VectorPath::Verb::Cubic:
            cairo_curve_to(cr, f[0], f[1], f[2], f[3], f[4], f[5]);
            f += 6;
            break;
        case VectorPath::Verb::Arc:
        case VectorPath::Verb::Ellipse: {
            const bool oval = verb == VectorPath::Verb::Ellipse;
            const double rx = (double(f[2]) - f[0]) / 2, ry = (double(f[3]) - f[1]) / 2;
            const double start = oval ? 0.0 : vectorRadians(f[4]);
            // A sweep of a turn or more draws one whole turn from the start: Cairo would trace every turn (up
            // to 65536 of them, each in as many segments as the radius asks: gigabytes for a crafted record).
            const double sweep =
                oval ? 2 * M_PI : vectorRadians(std::fmax(-360.0, std::fmin(360.0, double(f[5]))));
            cairo_new_sub_path(cr);
            if (std::fabs(rx) > 0 && std::fabs(ry) > 0) {
                cairo_matrix_t saved;
                cairo_get_matrix(cr, &saved);
                cairo_translate(cr, f[0] + rx, f[1] + ry);
                cairo_scale(cr, rx, ry);
                if (sweep >= 0)
                    cairo_arc(cr, 0, 0, 1, start, start + sweep);
                else
                    cairo_arc_negative(cr, 0, 0, 1, start, start + sweep);
                cairo_set_matrix(cr, &saved);
            }
            if (oval)
                cairo_close_path(cr);
            f += oval ? 4 : 6;
            break;
        }
        case VectorPath::Verb::RoundRect: {
            const double l = f[0], t = f[1], r = f[2], b = f[3];
            const float* rad = f + 4;
            // Corners in drawing order: upper right, lower right, lower left, upper left, each a quarter of
            // its ellipse; a corner with a zero radius is a plain corner.
            struct Corner {
                double cx, cy, rx, ry, from;
            };
            const double hw = std::fabs(r - l) / 2, hh = std::fabs(b - t) / 2;
            auto rx = [&](int i) { return std::fmin(std::fabs(double(rad[2 * i])), hw); };
            auto ry = [&](int i) { return std::fmin(std::fabs(double(rad[2 * i + 1])), hh); };
            const Corner corners[4] = {
                {r - rx(1), t + ry(1), rx(1), ry(1), -M_PI / 2},
                {r - rx(2), b - ry(2), rx(2), ry(2), 0.0},
                {l + rx(3), b - ry(3), rx(3), ry(3), M_PI / 2},
                {l + rx(0), t + ry(0), rx(0), ry(0), M_PI},
            };
            cairo_new_sub_path(cr);
            for (const Corner& c : corners) {
                if (c.rx > 0 && c.ry > 0) {
                    cairo_matrix_t saved;
                    cairo_get_matrix(cr, &saved);
                    cairo_translate(cr, c.cx, c.cy);
                    cairo_scale(cr, c.rx, c.ry);
                    cairo_arc(cr, 0, 0, 1, c.from, c.from + M_PI / 2);
                    cairo_set_matrix(cr, &saved);
                } else {
                    cairo_line_to(cr, c.cx, c.cy);
                }
            }
            cairo_close_path(cr);
            f += 12;
            break;
        }
        case VectorPath::Verb::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

void VectorCanvas::applyPaint(const VectorPaint& paint) {
    cairo_t* cr = vectorContextOf(m_context);
    if (paint.gradient) {
        const float* p = paint.gradientPoints;
        cairo_pattern_t* pattern;
        if (paint.radial) {
            const double radius = std::hypot(double(p[2]) - p[0], double(p[3]) - p[1]);
            pattern = cairo_pattern_create_radial(p[0], p[1], 0.0, p[0], p[1], radius);
        } else {
            pattern = cairo_pattern_create_linear(p[0], p[1], p[2], p[3]);
        }
        vectorAddStop(pattern, 0.0, paint.gradientColors[0]);
        vectorAddStop(pattern, 1.0, paint.gradientColors[1]);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
    } else {
        vectorSetColor(cr, paint.argb);
    }
    // Erasing is "destination out" with an opaque source, which is what CLEAR does to covered pixels.
    // Cairo 1.16 strokes pixel-aligned lines with CLEAR as opaque black instead of 0.
    if (paint.clear)
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // The operator and antialiasing go to the context only when they change (the fill rule, winding, is the
    // context's own default and never changes).
    const int op = paint.clear ? CAIRO_OPERATOR_DEST_OUT : CAIRO_OPERATOR_OVER;
    if (op != m_appliedOperator) {
        cairo_set_operator(cr, cairo_operator_t(op));
        m_appliedOperator = op;
    }
    const int antialias = paint.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
    if (antialias != m_appliedAntialias) {
        cairo_set_antialias(cr, cairo_antialias_t(antialias));
        m_appliedAntialias = antialias;
    }
    if (!paint.stroke)
        return;
    cairo_set_line_width(cr, paint.width > 0 ? paint.width : 1.0);
    cairo_set_miter_limit(cr, 4.0);
    cairo_set_line_cap(cr, paint.cap == VectorPaint::Cap::Round    ? CAIRO_LINE_CAP_ROUND
                           : paint.cap == VectorPaint::Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                   : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, paint.join == VectorPaint::Join::Round   ? CAIRO_LINE_JOIN_ROUND
                            : paint.join == VectorPaint::Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                     : CAIRO_LINE_JOIN_MITER);
    const bool dashed = vectorDashesUsable(paint.dashes) && std::isfinite(paint.dashPhase);
    cairo_set_dash(cr, dashed ? paint.dashes.data() : nullptr, dashed ? int(paint.dashes.size()) : 0,
                   dashed ? paint.dashPhase : 0.0);
}

void VectorCanvas::DrawPath(const VectorPath& path, const VectorPaint& paint) {
    if (m_blockedDepth >= 0 || path.Empty() || !path.IsFinite())
        return;
    if (paint.stroke && !std::isfinite(paint.width))
        return;
    // A stroke reaches half its width beyond the path, and a mitred corner up to the miter limit (4) times
    // that (a hairline one device pixel, which the limit's margin covers).
    const double reach = paint.stroke && paint.width > 0 ? 2.0 * double(paint.width) : 0.0;
    if (!vectorWithinDeviceRange(path, m_matrix, reach))
        return;
    ensureUsable();
    if (!syncMatrix())
        return;
    cairo_t* cr = vectorContextOf(m_context);
    applyPaint(paint);
    buildPath(path);
    if (!paint.stroke) {
        cairo_fill(cr);
    } else if (paint.width <= 0) {
        // One device pixel whatever the transform: the path is already in device space.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        cairo_identity_matrix(cr);
        cairo_stroke(cr);
        cairo_set_matrix(cr, &m);
    } else {
        cairo_stroke(cr);
    }
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        ensureUsable();
}

void VectorCanvas::Flush() {
    m_image.Flush();
}

void VectorCanvas::BreakForTest() {
    // A restore without a save puts the context into CAIRO_STATUS_INVALID_RESTORE for good.
    cairo_restore(vectorContextOf(m_context));
}

void VectorCanvas::ensureUsable() {
    if (m_image.ContextUsable(m_context))
        return;
    cairo_t* cr = vectorContextOf(m_context);
    cairo_destroy(cr);
    m_context = cairo_create(static_cast<cairo_surface_t*>(m_image.Surface()));
    ++m_recoveries;
    // The new context starts from Cairo's defaults; the transform and paint kept here reach it with the next
    // drawing.
    m_applied = {1, 0, 0, 1, 0, 0};
    m_appliedOperator = -1;
    m_appliedAntialias = -1;
    applyClip();
}

} // namespace Platform
