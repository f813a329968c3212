/*
 * Compares, measures and hit-tests lists of 2-D points, and moves points, lists and rectangles to
 * and from a Storage stream. The measuring methods walk the points afresh on each call and cache
 * nothing, so they stay right after any edit through the inherited vector. Each writer has a
 * reader that must keep the same field order and types, since the records carry no tags.
 */
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"

#include "Utils/Storage/Storage.h"

const tRect<float> g_rectNull{0.0f, 0.0f, 0.0f, 0.0f};

// A NaN coordinate makes a polygon unequal even to itself.
bool IGeoPolygon2d::operator==(const IGeoPolygon2d& o) const {
    if (size() != o.size())
        return false;
    for (size_t i = 0; i < size(); ++i)
        if (!((*this)[i].x == o[i].x && (*this)[i].y == o[i].y))
            return false;
    return true;
}

tPoint<float> IGeoPolygon2d::CalcCentroid() const {
    if (empty())
        return tPoint<float>(0.0f, 0.0f);
    // Summed in double so that long lists of floats lose little to rounding.
    double sx = 0.0, sy = 0.0;
    for (const tPoint<float>& p : *this) {
        sx += p.x;
        sy += p.y;
    }
    const double n = static_cast<double>(size());
    return tPoint<float>(static_cast<float>(sx / n), static_cast<float>(sy / n));
}

tRect<float> IGeoPolygon2d::CalcBoundingBox() const {
    if (empty())
        return tRect<float>(0.0f, 0.0f, 0.0f, 0.0f);
    // Starts from the first point, not from zeros, which would stretch the box to the origin.
    tRect<float> r(front().x, front().y, front().x, front().y);
    for (const tPoint<float>& p : *this) {
        if (p.x < r.left)
            r.left = p.x;
        if (p.y < r.top)
            r.top = p.y;
        if (p.x > r.right)
            r.right = p.x;
        if (p.y > r.bottom)
            r.bottom = p.y;
    }
    return r;
}

tPoint<float> IGeoPolygon2d::CalcBBoxCenter() const {
    if (empty())
        return tPoint<float>(0.0f, 0.0f);
    const tRect<float> r = CalcBoundingBox();
    return tPoint<float>((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
}

bool IsPointInPolygon(const tPoint<float>& p, const tPoint<float>* points, uint32_t n) {
    if (n < 3 || points == nullptr)
        return false;
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing edge is tested first.
    uint32_t j = n - 1;
    for (uint32_t i = 0; i < n; ++i) {
        const tPoint<float>& pi = points[i];
        const tPoint<float>& pj = points[j];
        // A corner exactly at p.y counts as not above, so an outline passing through it is not
        // counted twice. Horizontal edges fail the test, which also keeps the division below from
        // being by zero.
        if ((pi.y > p.y) != (pj.y > p.y)) {
            // The x where the edge meets the height of p. For the edge (0, 0) to (4, 8) and p =
            // (1, 4) it is 2, right of p, so `inside` flips.
            const float x = (p.y - pi.y) * (pj.x - pi.x) / (pj.y - pi.y) + pi.x;
            if (x > p.x)
                inside = !inside;
        }
        j = i;
    }
    return inside;
}

void writeGeoPoly(const IGeoPolygon2d& poly, Storage& out) {
    out << static_cast<unsigned int>(poly.size());
    for (const tPoint<float>& p : poly)
        out << p.x << p.y;
}

void readGeoPoly(IGeoPolygon2d& poly, Storage& in) {
    poly.clear();
    unsigned int count = 0;
    in >> count;
    // Only what the stream can back is allocated ahead; a lying count ends in the stream's short read.
    poly.reserve(static_cast<size_t>(Storage::reserveFor(count, 2 * sizeof(float))));
    for (unsigned int i = 0; i < count; ++i) {
        tPoint<float> p;
        in >> p.x >> p.y;
        poly.push_back(p);
    }
}

void writeGeoRect(const tRect<float>& rect, Storage& out) {
    out << rect.left << rect.top << rect.right << rect.bottom;
}

void readGeoRect(tRect<float>& rect, Storage& in) {
    in >> rect.left >> rect.top >> rect.right >> rect.bottom;
}

void writeGeoPoint(const tPoint<float>& pt, Storage& out) {
    out << pt.x << pt.y;
}

void readGeoPoint(tPoint<float>& pt, Storage& in) {
    in >> pt.x >> pt.y;
}
