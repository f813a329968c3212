// BezierCurve: a Bezier curve of any number of control points, sampled once at a fixed number of parameter
// steps and then evaluated by straight-line interpolation between the samples. Interpolated timeline values
// shape their progress with it. Weights and parameters are computed in double precision.
#pragma once

#include <vector>

#include "AppFramework/Utils/tPoint.h"

struct BezPoint {
    tPoint<float> pos;
    double t = 0.0;
};

class BezierCurve {
public:
    BezierCurve();
    virtual ~BezierCurve();

    // Replaces the samples with `count` samples at t = 0, 1/(count - 1), ... 1; fewer than 1 makes none.
    // Factorials above 32! are read as 32!, so more than 33 control points give wrong weights.
    void Setup(const std::vector<tPoint<float>>& controls, int count);
    // The curve point at t, interpolated between the samples; (0, 0) without samples.
    tPoint<float> Compute(double t) const;

    const std::vector<BezPoint>& Samples() const { return m_samples; }

private:
    double factorial(int i) const;

    double m_factorials[33];
    std::vector<BezPoint> m_samples;
};
