#include "AppFramework/GRAPHICS/Geometry/CubicBezier.h"

#include <cmath>
#include <new>
#include <type_traits>

namespace {

tPoint<float> bezierLerp(const tPoint<float>& u, const tPoint<float>& v, float t) {
    return tPoint<float>((v.x - u.x) * t + u.x, (v.y - u.y) * t + u.y);
}

float bezierDistance(const tPoint<float>& a, const tPoint<float>& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The control polygon's bounding box.
tRect<float> bezierControlBox(const CubicBezier& c) {
    tRect<float> r(c.p0.x, c.p0.y, c.p0.x, c.p0.y);
    for (const tPoint<float>* p : {&c.p1, &c.p2, &c.p3}) {
        r.left = std::fmin(r.left, p->x);
        r.right = std::fmax(r.right, p->x);
        r.top = std::fmin(r.top, p->y);
        r.bottom = std::fmax(r.bottom, p->y);
    }
    return r;
}

// Adds a point to a rectangle: an inverted rectangle becomes the point, otherwise each side grows to it.
void bezierAddPoint(tRect<float>& r, const tPoint<float>& p) {
    if (r.left > r.right || r.top > r.bottom) {
        r = tRect<float>(p.x, p.y, p.x, p.y);
        return;
    }
    if (p.x < r.left)
        r.left = p.x;
    if (p.x > r.right)
        r.right = p.x;
    if (p.y < r.top)
        r.top = p.y;
    if (p.y > r.bottom)
        r.bottom = p.y;
}

// Roots in (0, 1) of the derivative of one coordinate, appended to roots[count].
void bezierDerivativeRoots(float c0, float c1, float c2, float c3, float roots[4], int& count) {
    const float a2 = 3.0f * (-c0 + 3.0f * c1 - 3.0f * c2 + c3);
    const float a1 = 6.0f * (c0 - 2.0f * c1 + c2);
    const float a0 = 3.0f * (c1 - c0);
    float found[2];
    int n = 0;
    if (a2 != 0.0f) {
        const float d = a1 * a1 - 4.0f * a2 * a0;
        if (d >= 0.0f) {
            const float s = std::sqrt(d);
            found[n++] = (s - a1) / (2.0f * a2);
            found[n++] = (-a1 - s) / (2.0f * a2);
        }
    } else if (a1 != 0.0f) {
        found[n++] = -a0 / a1;
    }
    for (int i = 0; i < n; ++i)
        if (found[i] > 0.0f && found[i] < 1.0f)
            roots[count++] = found[i];
}

// The work stack of the two recursive tests, left uninitialised: entries are written before they are read.
// Depth first, every split replaces one entry by two one level deeper, so it never holds more than the depth
// limit plus one entries.
class HitDetectStack {
public:
    void put(size_t i, const HitDetectData& item) {
        new (m_raw + i * sizeof(HitDetectData)) HitDetectData(item);
    }
    const HitDetectData& at(size_t i) const {
        return *std::launder(reinterpret_cast<const HitDetectData*>(m_raw + i * sizeof(HitDetectData)));
    }

private:
    static_assert(std::is_trivially_destructible_v<HitDetectData>);
    alignas(HitDetectData) unsigned char m_raw[sizeof(HitDetectData) * (CubicBezier::kMaxSplitDepth + 2)];
};

} // namespace

tPoint<float> CubicBezier::PointAt(float t) const {
    const tPoint<float> a = bezierLerp(p0, p1, t), b = bezierLerp(p1, p2, t), c = bezierLerp(p2, p3, t);
    const tPoint<float> d = bezierLerp(a, b, t), e = bezierLerp(b, c, t);
    return bezierLerp(d, e, t);
}

void CubicBezier::Split(float t, CubicBezier& left, CubicBezier& right) const {
    const tPoint<float> a = bezierLerp(p0, p1, t), b = bezierLerp(p1, p2, t), c = bezierLerp(p2, p3, t);
    const tPoint<float> d = bezierLerp(a, b, t), e = bezierLerp(b, c, t);
    const tPoint<float> m = bezierLerp(d, e, t);
    const CubicBezier l(p0, a, d, m), r(m, e, c, p3);
    left = l;
    right = r;
}

tRect<float> CubicBezier::GetTightBounds() const {
    float roots[4];
    int count = 0;
    bezierDerivativeRoots(p0.x, p1.x, p2.x, p3.x, roots, count);
    bezierDerivativeRoots(p0.y, p1.y, p2.y, p3.y, roots, count);
    tRect<float> r(std::fmin(p0.x, p3.x), std::fmin(p0.y, p3.y), std::fmax(p0.x, p3.x),
                   std::fmax(p0.y, p3.y));
    for (int i = 0; i < count; ++i)
        bezierAddPoint(r, PointAt(roots[i]));
    return r;
}

tPoint<float> CubicBezier::GetTangentVec(float t) const {
    if (t < 0.0f)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    const tPoint<float> zero(0.0f, 0.0f);
    auto diff = [](const tPoint<float>& a, const tPoint<float>& b) {
        return tPoint<float>(a.x - b.x, a.y - b.y);
    };
    if (t == 0.0f) {
        if (!(p1 == p0))
            return diff(p1, p0);
        tPoint<float> v = diff(p2, p0);
        if (!(v == zero))
            return v;
        v = diff(p3, p0);
        return v == zero ? tPoint<float>(1.0f, 0.0f) : v;
    }
    if (t == 1.0f) {
        if (!(p2 == p3))
            return diff(p3, p2);
        tPoint<float> v = diff(p3, p1);
        if (!(v == zero))
            return v;
        v = diff(p3, p0);
        return v == zero ? tPoint<float>(1.0f, 0.0f) : v;
    }
    auto derivative = [t](float c0, float c1, float c2, float c3) {
        return 3.0f * (-c0 + 3.0f * c1 - 3.0f * c2 + c3) * t * t + 6.0f * (c0 - 2.0f * c1 + c2) * t +
               3.0f * (c1 - c0);
    };
    return tPoint<float>(derivative(p0.x, p1.x, p2.x, p3.x), derivative(p0.y, p1.y, p2.y, p3.y));
}

float CubicBezier::Subdivide(unsigned n, SubdivisionData& data) const {
    data.points.clear();
    data.lengths.clear();
    data.totalLength = 0.0f;
    data.points.push_back(p0);
    const float step = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    for (unsigned i = 1; i < n; ++i) {
        const tPoint<float> p = PointAt(static_cast<float>(i) * step);
        const float len = bezierDistance(data.points.back(), p);
        data.points.push_back(p);
        data.lengths.push_back(len);
        data.totalLength += len;
    }
    const float last = bezierDistance(data.points.back(), p3);
    data.points.push_back(p3);
    data.lengths.push_back(last);
    data.totalLength += last;
    return data.totalLength;
}

void CubicBezier::EvaluatePointFromLength(float f, const SubdivisionData& data, tPoint<float>& point,
                                          float& parameter) const {
    if (data.totalLength == 0.0f) {
        point = p0;
        parameter = 0.0f;
        return;
    }
    const size_t n = data.points.size();
    point = tPoint<float>(0.0f, 0.0f);
    parameter = 0.0f;
    if (n <= 1)
        return;
    const float target = data.totalLength * f;
    const float last = static_cast<float>(n - 1);
    float acc = 0.0f;
    for (size_t i = 0; i + 1 < n && i < data.lengths.size(); ++i) {
        const float len = data.lengths[i];
        if (acc <= target && target <= acc + len) {
            const float t0 = static_cast<float>(i) / last;
            if (len == 0.0f) {
                point = data.points[i];
                parameter = t0;
                return;
            }
            const float g = (target - acc) / len;
            const tPoint<float>& a = data.points[i];
            const tPoint<float>& b = data.points[i + 1];
            point = tPoint<float>(a.x + g * (b.x - a.x), a.y + g * (b.y - a.y));
            parameter = t0 + g * (static_cast<float>(i + 1) / last - t0);
            return;
        }
        acc += len;
    }
}

float CubicBezier::FindBezierHit(tPoint<float> point, float tolerance) const {
    // The common case, decided before the stack is set up: the point beyond the grown control box on one
    // side (the box test below, written per control point; a NaN never decides here).
    const tPoint<float>* const points[4] = {&p0, &p1, &p2, &p3};
    auto allOf = [&points](auto condition) {
        return condition(*points[0]) && condition(*points[1]) && condition(*points[2]) &&
               condition(*points[3]);
    };
    if (allOf([&](const tPoint<float>& q) { return point.x > q.x + tolerance; }) ||
        allOf([&](const tPoint<float>& q) { return point.x < q.x - tolerance; }) ||
        allOf([&](const tPoint<float>& q) { return point.y < q.y - tolerance; }) ||
        allOf([&](const tPoint<float>& q) { return point.y > q.y + tolerance; }))
        return -1.0f;
    // Depth first, the left half on top.
    HitDetectStack stack;
    size_t size = 0;
    stack.put(size++, HitDetectData{*this, 0.0, 1.0, 0});
    while (size > 0) {
        const HitDetectData item = stack.at(size - 1);
        const tRect<float> box = bezierControlBox(item.curve);
        if (point.x > box.right + tolerance || point.x < box.left - tolerance ||
            point.y < box.top - tolerance || point.y > box.bottom + tolerance) {
            --size;
            continue;
        }
        if ((box.bottom - box.top <= tolerance && box.right - box.left <= tolerance) ||
            item.depth >= kMaxSplitDepth)
            return static_cast<float>(item.tStart + item.tSpan * 0.5);
        CubicBezier left, right;
        item.curve.Split(0.5f, left, right);
        const double half = item.tSpan / 2.0;
        stack.put(size - 1, HitDetectData{right, item.tStart + half, half, item.depth + 1});
        stack.put(size++, HitDetectData{left, item.tStart, half, item.depth + 1});
    }
    return -1.0f;
}

void CubicBezier::JordanCrossingTest(const tPoint<float>& point, float tolerance, bool& inside) const {
    // The common case, decided before the stack is set up: every control point above the ray's line, or
    // every one at or below it, or every one left of the point (the box test below, written per control
    // point; a NaN never decides here).
    const tPoint<float>* const points[4] = {&p0, &p1, &p2, &p3};
    auto allOf = [&points](auto condition) {
        return condition(*points[0]) && condition(*points[1]) && condition(*points[2]) &&
               condition(*points[3]);
    };
    if (allOf([&](const tPoint<float>& q) { return q.y > point.y; }) ||
        allOf([&](const tPoint<float>& q) { return q.y <= point.y; }) ||
        allOf([&](const tPoint<float>& q) { return q.x < point.x; }))
        return;
    HitDetectStack stack;
    size_t size = 0;
    stack.put(size++, HitDetectData{*this, 0.0, 1.0, 0});
    while (size > 0) {
        const HitDetectData item = stack.at(--size);
        const tRect<float> box = bezierControlBox(item.curve);
        // A sub-curve whose control points all lie above the ray's line, or all at or below it, never crosses
        // it (the rule counts an end exactly on the line as below): such sub-curves are dropped whole, so
        // that a sub-curve lying along the ray is not split down to the depth limit.
        if (!(box.top <= point.y && point.y < box.bottom && box.right >= point.x))
            continue;
        const tPoint<float>& a = item.curve.p0;
        const tPoint<float>& b = item.curve.p3;
        // Wholly right of the point, every chord the split would reach crosses the line right of the point:
        // their crossings add up to whether the two ends lie on different sides.
        const bool rightOfPoint = box.left > point.x;
        if (rightOfPoint || (tolerance >= box.bottom - box.top && tolerance >= box.right - box.left) ||
            item.depth >= kMaxSplitDepth) {
            if ((a.y > point.y) != (b.y > point.y) &&
                (rightOfPoint || point.x < a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y)))
                inside = !inside;
            continue;
        }
        CubicBezier left, right;
        item.curve.Split(0.5f, left, right);
        const double half = item.tSpan / 2.0;
        stack.put(size++, HitDetectData{right, item.tStart + half, half, item.depth + 1});
        stack.put(size++, HitDetectData{left, item.tStart, half, item.depth + 1});
    }
}
