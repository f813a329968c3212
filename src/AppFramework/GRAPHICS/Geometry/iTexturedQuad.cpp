/*
 * Keeps the four corners of a textured quad and moves, scales, measures and stores them. Corners
 * run around the outline, and a rectangle fills them as left top, right top, right bottom, left
 * bottom. Methods that change x or y mark the bounds stale, and UpdateBounds recomputes them on
 * the next request, so new code that writes positions must set the mark too.
 * ApplyProjectiveTexturing derives w from the positions of the moment and has to run again after
 * the shape changes.
 */
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Utils/Storage/Storage.h"

namespace {

struct QuadVec3 {
    float x, y, z;
};

QuadVec3 quadDelta(const iTexturedQuad::Corner& to, const iTexturedQuad::Corner& from) {
    return {to.x - from.x, to.y - from.y, to.z - from.z};
}

float quadLength(const QuadVec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float quadDot(const QuadVec3& a, const QuadVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float quadDistance2d(const tPoint<float>& a, const tPoint<float>& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

} // namespace

void iTexturedQuad::Reset() {
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
        m_corners[i] = Corner{0, 0, 0, uv[i][0], uv[i][1], 1};
    m_bounds = tRect<float>(0, 0, 0, 0);
    m_boundsStale = true;
}

void iTexturedQuad::SetPt(int i, float x, float y, float z) {
    if (!validCorner(i))
        return;
    m_corners[i].x = x;
    m_corners[i].y = y;
    m_corners[i].z = z;
    m_boundsStale = true;
}

void iTexturedQuad::SetPt(int i, float x, float y, float z, float u, float v) {
    if (!validCorner(i))
        return;
    SetPt(i, x, y, z);
    m_corners[i].u = u;
    m_corners[i].v = v;
}

// Only x and y change; z, the texture coordinates and w stay from before.
void iTexturedQuad::SetPts(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
    const float p[4][2] = {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
    for (int i = 0; i < 4; ++i) {
        m_corners[i].x = p[i][0];
        m_corners[i].y = p[i][1];
    }
    m_boundsStale = true;
}

void iTexturedQuad::SetPts(const tRect<float>& r) {
    SetPts(r.left, r.top, r.right, r.top, r.right, r.bottom, r.left, r.bottom);
}

void iTexturedQuad::SetPts(const tRect<int>& r) {
    SetPts(tRect<float>(float(r.left), float(r.top), float(r.right), float(r.bottom)));
}

void iTexturedQuad::SetUVs(float u0, float v0, float u1, float v1, float u2, float v2, float u3, float v3) {
    const float t[4][2] = {{u0, v0}, {u1, v1}, {u2, v2}, {u3, v3}};
    for (int i = 0; i < 4; ++i) {
        m_corners[i].u = t[i][0];
        m_corners[i].v = t[i][1];
    }
}

// Copies w as well, unlike the overload taking eight numbers, so projective weights travel with
// the coordinates.
void iTexturedQuad::SetUVs(const iTexturedQuad& other) {
    for (int i = 0; i < 4; ++i) {
        m_corners[i].u = other.m_corners[i].u;
        m_corners[i].v = other.m_corners[i].v;
        m_corners[i].w = other.m_corners[i].w;
    }
}

// Bit 1 mirrors u between corners 0 and 1 and between 3 and 2; bit 2 mirrors v between 0 and 3 and
// between 1 and 2. After Reset, bit 1 turns u from 0, 1, 1, 0 into 1, 0, 0, 1. The same flags
// applied twice restore the original.
void iTexturedQuad::FlipTextureCoords(unsigned flags) {
    if (flags & 1) {
        std::swap(m_corners[0].u, m_corners[1].u);
        std::swap(m_corners[2].u, m_corners[3].u);
    }
    if (flags & 2) {
        std::swap(m_corners[0].v, m_corners[3].v);
        std::swap(m_corners[1].v, m_corners[2].v);
    }
}

// The reference points at the cached member, so a later refresh changes what the caller sees. z
// plays no part.
const tRect<float>& iTexturedQuad::UpdateBounds() {
    if (m_boundsStale) {
        m_bounds = tRect<float>(m_corners[0].x, m_corners[0].y, m_corners[0].x, m_corners[0].y);
        for (const Corner& c : m_corners) {
            m_bounds.left = std::min(m_bounds.left, c.x);
            m_bounds.top = std::min(m_bounds.top, c.y);
            m_bounds.right = std::max(m_bounds.right, c.x);
            m_bounds.bottom = std::max(m_bounds.bottom, c.y);
        }
        m_boundsStale = false;
    }
    return m_bounds;
}

void iTexturedQuad::TransformPts(float dx, float dy) {
    if (dx == 0 && dy == 0)
        return;
    for (Corner& c : m_corners) {
        c.x += dx;
        c.y += dy;
    }
    m_boundsStale = true;
}

void iTexturedQuad::TransformPts(const ITransform2d& transform) {
    for (Corner& c : m_corners) {
        const tPoint<float> p = transform(tPoint<float>(c.x, c.y));
        c.x = p.x;
        c.y = p.y;
    }
    m_boundsStale = true;
}

void iTexturedQuad::ScaleToRect(const tRect<float>& r) {
    const tRect<float> b = UpdateBounds();
    if (b == r)
        return;
    // Bounds with no width or height would divide by zero; scale 0 instead puts all corners on the
    // target's centre line.
    const float sx = b.right - b.left > 0 ? (r.right - r.left) / (b.right - b.left) : 0.0f;
    const float sy = b.bottom - b.top > 0 ? (r.bottom - r.top) / (b.bottom - b.top) : 0.0f;
    // Matches the centres after scaling. Bounds 0 to 10 and target 20 to 40 give sx = 2 and tx =
    // 30 - 5 * 2 = 20, so 0 lands on 20 and 10 on 40.
    const float tx = (r.left + r.right) * 0.5f - (b.left + b.right) * 0.5f * sx;
    const float ty = (r.top + r.bottom) * 0.5f - (b.top + b.bottom) * 0.5f * sy;
    if (sx == 1 && sy == 1 && tx == 0 && ty == 0)
        return;
    for (Corner& c : m_corners) {
        c.x = c.x * sx + tx;
        c.y = c.y * sy + ty;
    }
    m_boundsStale = true;
}

// Compares how far the two side edges lean along the edges 0-1 and 2-3; in a parallelogram the
// leans agree. For (0, 0), (10, 0), (8, 5), (2, 5) they are 2 and -2, so d is 4 and the result
// false.
bool iTexturedQuad::IsAffine() const {
    QuadVec3 e1 = quadDelta(m_corners[1], m_corners[0]);
    QuadVec3 e2 = quadDelta(m_corners[3], m_corners[2]);
    for (QuadVec3* e : {&e1, &e2}) {
        const float length = quadLength(*e);
        // An edge too short to have a direction is left unscaled, which avoids a division by zero.
        if (length >= 1e-7f) {
            e->x /= length;
            e->y /= length;
            e->z /= length;
        }
    }
    const float d = quadDot(quadDelta(m_corners[3], m_corners[0]), e1) -
                    quadDot(quadDelta(m_corners[1], m_corners[2]), e2);
    return std::fabs(d) < 0.01f;
}

// Exact comparison without tolerance. Mirrored rectangles pass, z is ignored, and a rectangle with
// area turned by 90 degrees fails.
bool iTexturedQuad::IsUprightRect() const {
    const Corner* c = m_corners;
    return c[0].x == c[3].x && c[1].x == c[2].x && c[0].y == c[1].y && c[3].y == c[2].y;
}

// Weights go back to 1 first, so each early return leaves plain, unweighted mapping.
void iTexturedQuad::ApplyProjectiveTexturing() {
    for (Corner& c : m_corners)
        c.w = 1;
    const Corner *c0 = &m_corners[0], *c1 = &m_corners[1], *c2 = &m_corners[2], *c3 = &m_corners[3];
    const float d1x = c2->x - c0->x, d1y = c2->y - c0->y;
    const float d2x = c3->x - c1->x, d2y = c3->y - c1->y;
    // Cross product of the diagonals 0-2 and 1-3; it is 0 when they are parallel or one has no
    // length.
    const float D = d1x * d2y - d1y * d2x;
    if (D == 0)
        return;
    // S / D is the crossing's fraction along diagonal 1-3, and T / D its fraction along 0-2.
    const float S = (c0->y - c1->y) * d1x - (c0->x - c1->x) * d1y;
    const float T = (c0->y - c1->y) * d2x - (c0->x - c1->x) * d2y;
    const bool positive = D > 0;
    // Tests that both fractions lie between 0 and 1 without dividing, which is why the comparisons
    // turn round when D is negative.
    if ((S >= 0) != positive || (T >= 0) != positive || (S <= D) != positive || (T <= D) != positive)
        return; // the diagonals do not cross inside the quad
    const float ix = c0->x + d1x * T / D, iy = c0->y + d1y * T / D;
    float d[4];
    for (int k = 0; k < 4; ++k) {
        const Corner& c = m_corners[k];
        // The crossing is treated as lying at z = 0, so a corner's own z lengthens its distance.
        // All four distances are checked before any weight is written.
        d[k] = std::sqrt((c.x - ix) * (c.x - ix) + (c.y - iy) * (c.y - iy) + c.z * c.z);
        if (d[k] == 0)
            return;
    }
    // Each weight is the whole diagonal over the part beyond the crossing: distances 1 and 3 give
    // corner 0 the weight 4/3 and corner 2 the weight 4. A flat parallelogram gets 2 everywhere.
    m_corners[0].w = (d[0] + d[2]) / d[2];
    m_corners[1].w = (d[1] + d[3]) / d[3];
    m_corners[2].w = (d[0] + d[2]) / d[0];
    m_corners[3].w = (d[1] + d[3]) / d[1];
}

// Measures only the edges 0-1 and 0-3, z included; in an irregular quad the opposite edges may
// differ.
tPoint<float> iTexturedQuad::GetSize() const {
    return {quadLength(quadDelta(m_corners[1], m_corners[0])),
            quadLength(quadDelta(m_corners[3], m_corners[0]))};
}

tPoint<float> iTexturedQuad::GetXformedRectSize(const tRect<float>& r, const ITransform2d& transform) {
    const tPoint<float> a = transform(tPoint<float>(r.left, r.top));
    const tPoint<float> b = transform(tPoint<float>(r.right, r.top));
    const tPoint<float> c = transform(tPoint<float>(r.left, r.bottom));
    return {quadDistance2d(a, b), quadDistance2d(a, c)};
}

tRect<float> iTexturedQuad::GetXformedRectBounds(const tRect<float>& r, const ITransform2d& transform) {
    // Here r comes back untouched, even with left and right swapped; the path below always orders
    // the edges.
    if (transform == ITransform2d::Identity())
        return r;
    // After a rotation any corner can be the outermost: a 10 by 10 square turned by 45 degrees
    // spans about 14.14.
    const tPoint<float> p[4] = {
        transform(tPoint<float>(r.left, r.top)), transform(tPoint<float>(r.right, r.top)),
        transform(tPoint<float>(r.right, r.bottom)), transform(tPoint<float>(r.left, r.bottom))};
    tRect<float> out(p[0].x, p[0].y, p[0].x, p[0].y);
    for (const tPoint<float>& q : p) {
        out.left = std::min(out.left, q.x);
        out.top = std::min(out.top, q.y);
        out.right = std::max(out.right, q.x);
        out.bottom = std::max(out.bottom, q.y);
    }
    return out;
}

// z and w are not stored.
void iTexturedQuad::WritePointsToStorage(Storage& s) const {
    for (const Corner& c : m_corners)
        s << c.x << c.y << c.u << c.v;
}

void iTexturedQuad::ReadPointsFromStorage(Storage& s) {
    // Supplies the fields the stream lacks, z = 0 and w = 1, and marks the bounds stale.
    // Projective weights have to be computed again after a read.
    Reset();
    for (Corner& c : m_corners)
        s >> c.x >> c.y >> c.u >> c.v;
}
