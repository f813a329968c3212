// CubicBezier: one cubic segment of a vector path on its own (start, two controls, end), with tight bounds,
// a tolerance hit test, the ray-crossing test for insideness, tangents and a chord subdivision that turns a
// fraction of the arc length into a point. Points on the curve come from de Casteljau's construction in
// single precision.
#pragma once

#include <vector>

#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"

class CubicBezier {
public:
    struct SubdivisionData {
        std::vector<tPoint<float>> points; // samples from p0 to p3
        std::vector<float> lengths;        // chord lengths, one fewer than points
        float totalLength = 0.0f;
    };

    // The two recursive tests stop splitting at this depth: a sub-curve there is judged by its box (hit test)
    // or its chord (crossing test), so that NaN or infinite points, or a tolerance of 0 or less, cannot loop.
    static constexpr int kMaxSplitDepth = 32;

    tPoint<float> p0, p1, p2, p3;

    CubicBezier() = default;
    CubicBezier(const tPoint<float>& a, const tPoint<float>& b, const tPoint<float>& c,
                const tPoint<float>& d)
        : p0(a), p1(b), p2(c), p3(d) {}

    // B(t) by de Casteljau's construction.
    tPoint<float> PointAt(float t) const;
    // The two halves at t.
    void Split(float t, CubicBezier& left, CubicBezier& right) const;

    // The exact axis-aligned bounds: the end points and the extremes where the derivative is zero.
    tRect<float> GetTightBounds() const;
    // A tangent direction at t (clamped to 0..1), not normalised; at the ends, differences of points.
    tPoint<float> GetTangentVec(float t) const;
    // Samples at t = i/n, i = 0..n (0 or 1 gives the single chord); returns the total chord length.
    float Subdivide(unsigned n, SubdivisionData& data) const;
    // The point at the fraction f of the chord length of `data` and its curve parameter.
    void EvaluatePointFromLength(float f, const SubdivisionData& data, tPoint<float>& point,
                                 float& parameter) const;
    // The parameter of the first sub-curve (depth first from the start) that passes within `tolerance` of the
    // point, or -1.
    float FindBezierHit(tPoint<float> point, float tolerance) const;
    // Flips `inside` once for every crossing of the ray from the point towards +x.
    void JordanCrossingTest(const tPoint<float>& point, float tolerance, bool& inside) const;
};

// The work item of the two recursive tests.
struct HitDetectData {
    CubicBezier curve;
    double tStart = 0.0;
    double tSpan = 1.0;
    int depth = 0;
};
