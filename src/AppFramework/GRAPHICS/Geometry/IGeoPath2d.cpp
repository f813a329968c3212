/*
 * Stores, edits, measures, hit-tests and serialises a vector path held as op bytes plus one flat
 * float array. An op's floats are found by adding up the float counts of the ops before it, so
 * both arrays have to grow and shrink together. Edits that change the op sequence copy the path op
 * by op into a second path and assign it back, while moves and transforms write the floats in
 * place. Changes to the geometry set the dirty flag, and updateBounds later refreshes the bounds
 * and both counts from one walk. Reading accepts older record layouts chosen by the format version
 * and rejects records whose ops and floats do not agree.
 */
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"

#include <cmath>
#include <cstring>

#include "Utils/Storage/Storage.h"

namespace {

// Inverted: right before left or bottom above top. Empty: inverted, or no width and no height.
bool geoPathInverted(const tRect<float>& r) {
    // The comparisons are strict, so a box of zero width or height is not inverted. That lets a
    // box begun from one point grow in geoPathAddPoint.
    return r.right < r.left || r.bottom < r.top;
}

// A horizontal line's box, such as (0, 5, 10, 5), still has width 10 and is not empty. A box
// around one single point is empty, which decides what geoPathUnite drops.
bool geoPathEmpty(const tRect<float>& r) {
    return geoPathInverted(r) || (r.right - r.left == 0.0f && r.bottom - r.top == 0.0f);
}

// An inverted box holds nothing yet, so the first point replaces it whole; later points push out
// whichever sides they pass.
void geoPathAddPoint(tRect<float>& r, float x, float y) {
    if (geoPathInverted(r)) {
        r = tRect<float>(x, y, x, y);
        return;
    }
    if (x < r.left)
        r.left = x;
    if (x > r.right)
        r.right = x;
    if (y < r.top)
        r.top = y;
    if (y > r.bottom)
        r.bottom = y;
}

void geoPathUnite(tRect<float>& r, const tRect<float>& other) {
    if (geoPathEmpty(other))
        return;
    // A box that holds a single point is replaced, not extended. After a move-to (0, 0), uniting
    // the ellipse box (10, 10, 15, 15) gives just that box, and the start point no longer counts.
    if (geoPathEmpty(r)) {
        r = other;
        return;
    }
    if (other.left < r.left)
        r.left = other.left;
    if (other.top < r.top)
        r.top = other.top;
    if (other.right > r.right)
        r.right = other.right;
    if (other.bottom > r.bottom)
        r.bottom = other.bottom;
}

// The squared distance from p to the segment from c to q, in single precision.
float geoPathSegmentDistance2(const tPoint<float>& p, const tPoint<float>& c, const tPoint<float>& q) {
    tPoint<float> nearest = c;
    // Equal ends would make the division below 0/0, so a segment of no length is measured as the
    // point c.
    if (!(q == c)) {
        const float dx = q.x - c.x, dy = q.y - c.y;
        // u is the position of p's projection along the segment, 0 at c and 1 at q. For p (3, 4),
        // c (0, 0), q (10, 0) it is 30/100 = 0.3, so the nearest point is (3, 0) and the result is
        // 16. Outside 0..1 the nearer end is used.
        const float u = ((p.x - c.x) * dx + (p.y - c.y) * dy) / (dx * dx + dy * dy);
        if (u >= 1.0f)
            nearest = q;
        else if (u > 0.0f)
            nearest = tPoint<float>(c.x + u * dx, c.y + u * dy);
    }
    const float ex = p.x - nearest.x, ey = p.y - nearest.y;
    return ex * ex + ey * ey;
}

// The even-odd crossing rule for the edge from c to q and the ray from p towards +x.
void geoPathCrossLine(const tPoint<float>& p, const tPoint<float>& c, const tPoint<float>& q, bool& inside) {
    // An end exactly at p.y counts as not above, so a vertex shared by a rising and a further
    // rising edge is counted once, not twice. A horizontal edge has both ends on the same side and
    // stops at the first test, which keeps the division by q.y - c.y from being by zero.
    if ((q.y > p.y) != (c.y > p.y) && p.x < c.x + (p.y - c.y) * (q.x - c.x) / (q.y - c.y))
        inside = !inside;
}

// Floats travel as little-endian IEEE 754 whatever the host.
void geoPathFloatToLittle(float v, unsigned char* out) {
    // The bits are copied out and shifted, lowest byte first, so the byte order written does not
    // depend on how the host stores a float.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float geoPathFloatFromLittle(const unsigned char* in) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(in[i]) << (8 * i);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Defines which ops carry a point index. The point editing methods number ops through this test,
// so they have to agree on it; arcs and ellipses get no index.
bool geoPathIsPointOp(uint8_t op) {
    return op == IGeoPath2d::kMoveTo || op == IGeoPath2d::kLineTo || op == IGeoPath2d::kQCurveTo ||
           op == IGeoPath2d::kCCurveTo;
}

} // namespace

void IGeoPath2d::Reset() {
    m_ops.clear();
    m_coords.clear();
    m_bounds = invertedBounds();
    m_bDirty = true;
    m_numSegments = 0;
    m_numPoints = 0;
}

bool IGeoPath2d::Equals(const IGeoPath2d& other) const {
    if (m_ops != other.m_ops || m_coords.size() != other.m_coords.size())
        return false;
    // Element comparison follows float rules: 0 equals -0, and a path holding a NaN is not equal
    // even to itself.
    for (size_t i = 0; i < m_coords.size(); ++i)
        if (!(m_coords[i] == other.m_coords[i]))
            return false;
    // The cached state takes part too, so two paths with identical ops and floats differ when one
    // has had its bounds computed and the other is still dirty.
    return m_bounds.left == other.m_bounds.left && m_bounds.top == other.m_bounds.top &&
           m_bounds.right == other.m_bounds.right && m_bounds.bottom == other.m_bounds.bottom &&
           m_bDirty == other.m_bDirty && m_numSegments == other.m_numSegments &&
           m_numPoints == other.m_numPoints;
}

void IGeoPath2d::Dump() const {
    for (ReadIterator it(*this); !it.AtEnd(); it.Next()) {
    }
}

// The list must hold exactly FloatCountOf(op) numbers. One too many or too few would shift the
// floats of the ops that follow, because no offsets are stored.
void IGeoPath2d::appendOp(uint8_t op, std::initializer_list<float> floats) {
    m_ops.push_back(op);
    m_coords.insert(m_coords.end(), floats.begin(), floats.end());
    m_bDirty = true;
}

void IGeoPath2d::AddMoveTo(float x, float y) {
    appendOp(kMoveTo, {x, y});
}

void IGeoPath2d::AddLineTo(float x, float y) {
    appendOp(kLineTo, {x, y});
}

void IGeoPath2d::AddQCurveTo(float endX, float endY, float controlX, float controlY) {
    appendOp(kQCurveTo, {endX, endY, controlX, controlY});
}

void IGeoPath2d::AddCCurveTo(float endX, float endY, float control1X, float control1Y, float control2X,
                             float control2Y) {
    appendOp(kCCurveTo, {endX, endY, control1X, control1Y, control2X, control2Y});
}

void IGeoPath2d::AddArc(const tPoint<float>& origin, const Dimensions<float>& size, float startAngle,
                        float sweepAngle) {
    appendOp(kArc, {origin.x, origin.y, size.width, size.height, startAngle, sweepAngle});
}

void IGeoPath2d::AddEllipse(float x, float y, float width, float height) {
    appendOp(kEllipse, {x, y, width, height});
}

tPoint<float> IGeoPath2d::GetPointPos(uint32_t index) const {
    uint32_t number = 0;
    for (ReadIterator it(*this); !it.AtEnd(); it.Next()) {
        if (!geoPathIsPointOp(it.CurrentOp()))
            continue;
        // The counter advances on point ops alone, since the others were skipped above. An index
        // past the last point ends the walk and yields (0, 0).
        if (number++ == index) {
            tPoint<float> point(0.0f, 0.0f);
            it.CalcCursorPos(point);
            return point;
        }
    }
    return tPoint<float>(0.0f, 0.0f);
}

void IGeoPath2d::SetPointPos(uint32_t index, const tPoint<float>& position) {
    m_bDirty = true;
    uint32_t number = 0;
    for (ReadIterator it(*this); !it.AtEnd(); it.Next()) {
        const uint8_t op = it.CurrentOp();
        // The short circuit matters: number is increased for point ops only, so arcs in between do
        // not shift the numbering.
        if (!geoPathIsPointOp(op) || number++ != index)
            continue;
        if (it.CurrentFloats() == nullptr)
            return;
        float* f = &m_coords[it.m_coordIndex];
        // The offset has to be taken before f[0] and f[1] are overwritten below, as the control
        // points of this op and the next move by it.
        const float dx = position.x - f[0], dy = position.y - f[1];
        // Of a cubic's two controls, the second (f[4], f[5]) belongs to the end point and moves
        // along; control 1 stays with the previous point. Moving an end from (10, 0) to (12, 3)
        // shifts control 2 by (2, 3).
        if (op == kCCurveTo) {
            f[4] += dx;
            f[5] += dy;
        } else if (op == kQCurveTo) {
            f[2] += dx;
            f[3] += dy;
        }
        f[0] = position.x;
        f[1] = position.y;
        // Control 1 of a directly following cubic hangs on the moved point, so it shifts as well,
        // which keeps the handles on both sides in place relative to the point. Past the end
        // CurrentOp gives 0 and nothing happens.
        it.Next();
        if (it.CurrentOp() == kCCurveTo && it.CurrentFloats() != nullptr) {
            float* g = &m_coords[it.m_coordIndex];
            g[2] += dx;
            g[3] += dy;
        }
        return;
    }
}

void IGeoPath2d::SetCurveControlPoints(uint32_t segment, const tPoint<float>& control1,
                                       const tPoint<float>& control2) {
    if (m_ops.empty() || m_ops[0] != kMoveTo)
        return;
    // The replaced op may carry a different number of floats than a cubic, so the path is rebuilt
    // instead of shifting the float array in place.
    IGeoPath2d rebuilt;
    ReadIterator it(*this);
    it.CopyOpTo(rebuilt, false);
    it.Next();
    // Counting starts at the op after the move-to and includes every op, not just drawn ones. A
    // segment number beyond the end leaves the ops as they were.
    for (uint32_t number = 0; !it.AtEnd(); it.Next(), ++number) {
        if (number == segment) {
            tPoint<float> end(0.0f, 0.0f);
            it.CalcCursorPos(end);
            rebuilt.AddCCurveTo(end.x, end.y, control1.x, control1.y, control2.x, control2.y);
        } else {
            it.CopyOpTo(rebuilt, false);
        }
    }
    *this = rebuilt;
}

void IGeoPath2d::InsertLineTo(uint32_t index, const tPoint<float>& position) {
    if (m_ops.empty()) {
        AddMoveTo(position.x, position.y);
        return;
    }
    if (index == m_ops.size()) {
        AddLineTo(position.x, position.y);
        return;
    }
    IGeoPath2d rebuilt;
    uint32_t number = 0;
    for (ReadIterator it(*this); !it.AtEnd(); it.Next()) {
        const uint8_t op = it.CurrentOp();
        if (geoPathIsPointOp(op) && number++ == index) {
            // A new point before a sub-path's start must become the start itself, and the old
            // start turns into a line. Inserting (5, 5) at 0 into M(0,0) l(10,0) gives M(5,5)
            // l(0,0) l(10,0).
            if (op == kMoveTo) {
                tPoint<float> start(0.0f, 0.0f);
                it.CalcCursorPos(start);
                rebuilt.AddMoveTo(position.x, position.y);
                rebuilt.AddLineTo(start.x, start.y);
                continue;
            }
            rebuilt.AddLineTo(position.x, position.y);
        }
        it.CopyOpTo(rebuilt, false);
    }
    *this = rebuilt;
}

void IGeoPath2d::RemovePoint(uint32_t index) {
    if (m_ops.empty())
        return;
    IGeoPath2d rebuilt;
    bool pendingMove = false;
    uint32_t number = 0;
    for (ReadIterator it(*this); !it.AtEnd(); it.Next()) {
        const uint8_t op = it.CurrentOp();
        if (!geoPathIsPointOp(op)) {
            it.CopyOpTo(rebuilt, false);
            continue;
        }
        if (number++ == index) {
            // Without its move-to the rest of the sub-path would connect to whatever came before,
            // so the next drawn point op has to supply a new start.
            if (op == kMoveTo)
                pendingMove = true;
            continue;
        }
        if (op == kMoveTo) {
            it.CopyOpTo(rebuilt, false);
        } else {
            // The replacement start is the op's own end point. Removing point 0 from M(0,0)
            // l(10,0) l(10,10) gives M(10,0) l(10,0) l(10,10), where the first line has no length.
            it.CopyOpTo(rebuilt, pendingMove);
            pendingMove = false;
        }
    }
    *this = rebuilt;
}

void IGeoPath2d::RemoveAllPointsSafe() {
    if (static_cast<uint32_t>(m_ops.size()) < 3)
        return;
    IGeoPath2d rebuilt;
    ReadIterator it(*this);
    it.CopyOpTo(rebuilt, false);
    it.Next();
    it.CopyOpTo(rebuilt, false);
    *this = rebuilt;
}

// A move-to adds a point and a drawn op adds a point and a segment, so M l l has 3 points and 2
// segments. Arcs and ellipses are counted as points here although GetPointPos does not number
// them.
void IGeoPath2d::computeNumSegments() const {
    uint32_t points = 0, segments = 0;
    for (uint8_t op : m_ops) {
        if (op == kMoveTo) {
            ++points;
        } else if (op == kLineTo || op == kQCurveTo || op == kCCurveTo || op == kArc || op == kEllipse) {
            ++points;
            ++segments;
        }
    }
    m_numPoints = points;
    m_numSegments = segments;
}

uint32_t IGeoPath2d::GetNumPoints() const {
    updateBounds();
    return m_numPoints;
}

uint32_t IGeoPath2d::GetNumSegments() const {
    updateBounds();
    return m_numSegments;
}

// Callable on a const path because the cache fields are mutable; even the const count getters may
// therefore write to the object.
void IGeoPath2d::updateBounds() const {
    if (!m_bDirty)
        return;
    m_bDirty = false;
    computeNumSegments();
    // An empty path reports a zero box at the origin, so callers do not see the inverted start
    // value.
    if (m_ops.empty()) {
        m_bounds = tRect<float>(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    tRect<float> r = invertedBounds();
    tPoint<float> current(0.0f, 0.0f);
    for (ReadIterator it(*this); !it.AtEnd(); it.Next()) {
        const float* f = it.CurrentFloats();
        if (f == nullptr)
            break;
        switch (it.CurrentOp()) {
        case kMoveTo:
        case kLineTo:
            geoPathAddPoint(r, f[0], f[1]);
            break;
        // The control point itself is added, so the box holds the curve but can be larger. From
        // (0, 0) to (10, 0) with control (5, 10) the curve rises to y = 5, yet the box reaches 10.
        case kQCurveTo:
            geoPathAddPoint(r, f[0], f[1]);
            geoPathAddPoint(r, f[2], f[3]);
            break;
        // The whole box is taken whatever the arc's angles are.
        case kArc:
        case kEllipse:
            geoPathUnite(r, tRect<float>(f[0], f[1], f[0] + f[2], f[1] + f[3]));
            break;
        case kCCurveTo:
            geoPathUnite(r, CubicBezier(current, tPoint<float>(f[2], f[3]), tPoint<float>(f[4], f[5]),
                                        tPoint<float>(f[0], f[1]))
                                .GetTightBounds());
            break;
        default:
            break;
        }
        // Must follow the switch, because a cubic needs the point before it as its start. Arcs and
        // ellipses leave the point unchanged.
        it.CalcCursorPos(current);
    }
    m_bounds = r;
}

void IGeoPath2d::XformPositions(const ITransform2d& t) {
    if (m_ops.empty())
        return;
    // An identity transform leaves the floats and the cached bounds alone. Since -0 compares equal
    // to 0, the sign tests are what makes a negative zero count as a change.
    if (t.a == 1.0f && t.d == 1.0f && t.b == 0.0f && t.c == 0.0f && t.tx == 0.0f && t.ty == 0.0f &&
        !std::signbit(t.b) && !std::signbit(t.c) && !std::signbit(t.tx) && !std::signbit(t.ty) &&
        t.m_bAxisAligned && t.m_flags == 0)
        return;
    m_bDirty = true;
    auto map = [&t](float* xy) {
        tPoint<float> p(xy[0], xy[1]);
        t.Transform(p);
        xy[0] = p.x;
        xy[1] = p.y;
    };
    for (ReadIterator it(*this); !it.AtEnd(); it.Next()) {
        if (it.CurrentFloats() == nullptr)
            break;
        // An op without floats at the end of the path would have an index equal to the array's
        // size, so it is skipped before an element is addressed.
        if (FloatCountOf(it.CurrentOp()) == 0)
            continue;
        float* f = &m_coords[it.m_coordIndex];
        // The cases fall through from the last coordinate pair to the first: a cubic maps three
        // pairs, a quadratic two, the rest one. For arcs and ellipses the remaining floats are
        // sizes and angles, not positions.
        switch (it.CurrentOp()) {
        case kCCurveTo:
            map(f + 4);
            [[fallthrough]];
        case kQCurveTo:
            map(f + 2);
            [[fallthrough]];
        case kMoveTo:
        case kLineTo:
        case kArc:
        case kEllipse:
            map(f);
            break;
        default:
            break;
        }
    }
}

void IGeoPath2d::ScaleToRect(const tRect<float>& rect) {
    updateBounds();
    const tRect<float> b = m_bounds;
    const float bw = b.right - b.left, bh = b.bottom - b.top;
    // A dimension without extent keeps scale 1, which avoids dividing by zero; it is then just
    // centred in the rectangle.
    const float sx = bw > 0.0f ? (rect.right - rect.left) / bw : 1.0f;
    const float sy = bh > 0.0f ? (rect.bottom - rect.top) / bh : 1.0f;
    ITransform2d t;
    t.a = sx;
    t.b = 0.0f;
    t.c = 0.0f;
    t.d = sy;
    // Maps the centre of the bounds to the centre of the rectangle. For bounds 0..10 and a target
    // 100..120, sx is 2 and tx is -10 + 110 = 100, so 0 goes to 100 and 10 to 120.
    t.tx = -0.5f * (b.left + b.right) * sx + 0.5f * (rect.left + rect.right);
    t.ty = -0.5f * (b.top + b.bottom) * sy + 0.5f * (rect.top + rect.bottom);
    t.m_bAxisAligned = true;
    // The flags have to match the values, since XformPositions recognises an identity by zero
    // flags as well as by its numbers.
    t.m_flags = 0;
    if (t.tx != 0.0f || t.ty != 0.0f)
        t.m_flags |= ITransform2d::kTranslate;
    if (sx != 1.0f || sy != 1.0f)
        t.m_flags |= ITransform2d::kScale;
    XformPositions(t);
}

void IGeoPath2d::ConvertAbsoluteToRelative(IGeoPath2d& out) const {
    // Building into a local result lets out be this very path, which is still being read during
    // the walk.
    IGeoPath2d result;
    tPoint<float> c(0.0f, 0.0f);
    for (ReadIterator it(*this); !it.AtEnd(); it.Next()) {
        const float* f = it.CurrentFloats();
        if (f == nullptr)
            break;
        switch (it.CurrentOp()) {
        case kMoveTo:
            result.AddMoveTo(f[0], f[1]);
            break;
        case kLineTo:
            result.AddLineTo(f[0] - c.x, f[1] - c.y);
            break;
        case kQCurveTo:
            result.AddQCurveTo(f[0] - c.x, f[1] - c.y, f[2] - c.x, f[3] - c.y);
            break;
        case kCCurveTo:
            result.AddCCurveTo(f[0] - c.x, f[1] - c.y, f[2] - c.x, f[3] - c.y, f[4] - c.x, f[5] - c.y);
            break;
        case kArc:
            result.AddArc(tPoint<float>(f[0] - c.x, f[1] - c.y), Dimensions<float>{f[2], f[3]}, f[4], f[5]);
            break;
        case kEllipse:
            result.AddEllipse(f[0] - c.x, f[1] - c.y, f[2], f[3]);
            break;
        default:
            break;
        }
        // The point advances after the subtraction, so offsets count from the previous point:
        // M(10,10) l(15,10) becomes M(10,10) l(5,0).
        it.CalcCursorPos(c);
    }
    out = result;
}

void IGeoPath2d::ConvertRelativeToAbsolute(IGeoPath2d& out) const {
    IGeoPath2d result;
    tPoint<float> c(0.0f, 0.0f);
    for (ReadIterator it(*this); !it.AtEnd(); it.Next()) {
        const float* f = it.CurrentFloats();
        if (f == nullptr)
            break;
        switch (it.CurrentOp()) {
        case kMoveTo:
            result.AddMoveTo(f[0], f[1]);
            // The current point is kept by hand here, because CalcCursorPos would return the
            // stored relative numbers and not the absolute position. Arcs and ellipses do not move
            // it, matching the opposite conversion.
            c = tPoint<float>(f[0], f[1]);
            break;
        case kLineTo:
            result.AddLineTo(f[0] + c.x, f[1] + c.y);
            c = tPoint<float>(f[0] + c.x, f[1] + c.y);
            break;
        case kQCurveTo:
            result.AddQCurveTo(f[0] + c.x, f[1] + c.y, f[2] + c.x, f[3] + c.y);
            c = tPoint<float>(f[0] + c.x, f[1] + c.y);
            break;
        case kCCurveTo:
            result.AddCCurveTo(f[0] + c.x, f[1] + c.y, f[2] + c.x, f[3] + c.y, f[4] + c.x, f[5] + c.y);
            c = tPoint<float>(f[0] + c.x, f[1] + c.y);
            break;
        case kArc:
            result.AddArc(tPoint<float>(f[0] + c.x, f[1] + c.y), Dimensions<float>{f[2], f[3]}, f[4], f[5]);
            break;
        case kEllipse:
            result.AddEllipse(f[0] + c.x, f[1] + c.y, f[2], f[3]);
            break;
        default:
            break;
        }
    }
    out = result;
}

bool IGeoPath2d::HitTestEdges(const tPoint<float>& point, bool closed, float tolerance) const {
    // Walks the arrays directly (the hot path of hit testing); an op whose floats are missing ends the walk.
    const float r2 = tolerance * tolerance;
    tPoint<float> c(0.0f, 0.0f), s(0.0f, 0.0f);
    const size_t floats = m_coords.size();
    size_t index = 0;
    for (uint8_t op : m_ops) {
        const uint32_t count = FloatCountOf(op);
        if (index + count > floats)
            break;
        const float* f = m_coords.data() + index;
        index += count;
        if (op == kMoveTo) {
            // c is the current point and s the start of the sub-path; s is kept for the closing
            // edge tested at the end.
            c = s = tPoint<float>(f[0], f[1]);
        } else if (op == kLineTo) {
            const tPoint<float> q(f[0], f[1]);
            // Both sides are squared, which saves a square root per edge; a distance equal to the
            // tolerance is a hit.
            if (r2 >= geoPathSegmentDistance2(point, c, q))
                return true;
            c = q;
        } else if (op == kCCurveTo) {
            const tPoint<float> q(f[0], f[1]);
            // FindBezierHit returns a curve parameter, so a result of 0 is a hit at the start; -1
            // alone means a miss.
            if (CubicBezier(c, tPoint<float>(f[2], f[3]), tPoint<float>(f[4], f[5]), q)
                    .FindBezierHit(point, tolerance) != -1.0f)
                return true;
            c = q;
        }
    }
    return closed && r2 >= geoPathSegmentDistance2(point, c, s);
}

bool IGeoPath2d::ContainsPoint(const tPoint<float>& point, bool closed, float tolerance) const {
    bool inside = false;
    tPoint<float> c(0.0f, 0.0f), s(0.0f, 0.0f);
    const size_t floats = m_coords.size();
    size_t index = 0;
    for (uint8_t op : m_ops) {
        const uint32_t count = FloatCountOf(op);
        if (index + count > floats)
            break;
        const float* f = m_coords.data() + index;
        index += count;
        if (op == kMoveTo) {
            c = s = tPoint<float>(f[0], f[1]);
        } else if (op == kLineTo) {
            const tPoint<float> q(f[0], f[1]);
            geoPathCrossLine(point, c, q, inside);
            c = q;
        } else if (op == kCCurveTo) {
            const tPoint<float> q(f[0], f[1]);
            CubicBezier(c, tPoint<float>(f[2], f[3]), tPoint<float>(f[4], f[5]), q)
                .JordanCrossingTest(point, tolerance, inside);
            c = q;
        }
    }
    // Earlier sub-paths get no closing edge. For the square (0,0) (10,0) (10,10) (0,10) and the
    // point (-5, 5), the right edge flips once and this edge flips back to outside; without closed
    // the answer would be inside.
    if (closed)
        geoPathCrossLine(point, c, s, inside);
    return inside;
}

bool IGeoPath2d::Write(Storage& out) const {
    out << static_cast<unsigned int>(m_ops.size());
    if (!m_ops.empty())
        out.WriteRaw(m_ops.data(), static_cast<unsigned int>(m_ops.size()));
    out << static_cast<unsigned int>(m_coords.size());
    if (!m_coords.empty()) {
        // The floats are turned into bytes first and written raw, so the stream's own byte order
        // does not touch them.
        std::vector<unsigned char> block(m_coords.size() * 4);
        for (size_t i = 0; i < m_coords.size(); ++i)
            geoPathFloatToLittle(m_coords[i], &block[i * 4]);
        out.WriteRaw(block.data(), static_cast<unsigned int>(block.size()));
    }
    // The cached bounds may be stale, so they are refreshed before being stored.
    updateBounds();
    out << m_bounds.left << m_bounds.top << m_bounds.right << m_bounds.bottom;
    return true;
}

bool IGeoPath2d::Read(std::optional<uint32_t> fileVersion, Storage& in) {
    Reset();
    // No version means the current layout. The two limits differ, which gives three layouts:
    // versions above 0x8000D up to 0x90027 have legacy ops but float bounds, and older ones have
    // integer bounds too.
    if (!fileVersion || *fileVersion > kLastLegacyOpStreamVersion) {
        unsigned int opCount = 0;
        in >> opCount;
        ByteString bytes;
        in.readBytes(bytes, opCount);
        m_ops.assign(bytes.begin(), bytes.end());
        unsigned int floatCount = 0;
        in >> floatCount;
        // The count is widened before multiplying, as four times a count of 2^30 or more would
        // wrap in 32 bits.
        in.readBytes(bytes, static_cast<uint64_t>(floatCount) * 4);
        m_coords.resize(floatCount);
        for (size_t i = 0; i < floatCount; ++i)
            m_coords[i] = geoPathFloatFromLittle(&bytes[i * 4]);
    } else if (!parseLegacyOpStream(in)) {
        return false;
    }
    if (!fileVersion || *fileVersion > kLastIntegerBoundsVersion) {
        float l, t, r, b;
        in >> l >> t >> r >> b;
        // The stored values have to be read to move the stream past the record, even though the
        // dirty flag set below makes the next updateBounds replace them.
        m_bounds = tRect<float>(l, t, r, b);
    } else {
        int l, t, r, b;
        in >> l >> t >> r >> b;
        m_bounds = tRect<float>(static_cast<float>(l), static_cast<float>(t), static_cast<float>(r),
                                static_cast<float>(b));
    }
    // Every op must find its floats, and a zero byte is no op: such a record is refused whole.
    uint64_t needed = 0;
    for (uint8_t op : m_ops) {
        if (op == 0) {
            Reset();
            return false;
        }
        needed += FloatCountOf(op);
    }
    // Surplus floats are accepted; just a shortage is refused. Unknown non-zero ops add nothing to
    // the sum.
    if (needed > m_coords.size()) {
        Reset();
        return false;
    }
    m_bDirty = true;
    computeNumSegments();
    return true;
}

bool IGeoPath2d::parseLegacyOpStream(Storage& in) {
    unsigned int header = 0, length = 0;
    in >> header >> length;
    if (length == 0)
        return true;
    ByteString bytes;
    in.readBytes(bytes, length);
    m_ops.reserve(length / 9);
    m_coords.reserve(length / 9 * 2);
    // A record is one op byte and two 4-byte floats. The 64-bit index cannot wrap when the length
    // is close to the 32-bit limit.
    for (uint64_t i = 0; i < length; i += 9) {
        const uint8_t op = bytes[i];
        // Tested before the length check, so a single zero byte at the end is a valid terminator
        // and needs no eight bytes after it.
        if (op == 0)
            return true;
        // With length 10 and a non-zero byte at 9, the second record would need bytes up to 17, so
        // parsing fails with the first op already appended.
        if (i + 8 >= length)
            return false;
        const float x = geoPathFloatFromLittle(&bytes[i + 1]);
        const float y = geoPathFloatFromLittle(&bytes[i + 5]);
        if (op == kLineTo)
            AddLineTo(x, y);
        else if (op == kMoveTo)
            AddMoveTo(x, y);
        else
            return false;
    }
    return true;
}
