/*
 * Setup evaluates the curve with Bernstein weights at evenly spaced parameters and stores the
 * samples in rising t; Compute then only searches and interpolates them. Setup must therefore run
 * first, and accuracy between samples depends on their count.
 */
#include "AppFramework/GRAPHICS/Geometry/BezierCurve.h"

#include <cmath>

BezierCurve::BezierCurve() {
    m_factorials[0] = 1.0;
    for (int k = 1; k <= 32; ++k)
        m_factorials[k] = m_factorials[k - 1] * k;
}

BezierCurve::~BezierCurve() = default;

double BezierCurve::factorial(int i) const {
    if (i > 32)
        i = 32;
    if (i < 0)
        i = 0;
    return m_factorials[i];
}

void BezierCurve::Setup(const std::vector<tPoint<float>>& controls, int count) {
    m_samples.clear();
    if (count < 1)
        return;
    m_samples.resize(static_cast<size_t>(count));
    const int n = static_cast<int>(controls.size());
    const double dt = 1.0 / (count - 1);
    double t = 0.0;
    for (BezPoint& sample : m_samples) {
        // Repeated adding of dt can miss 1 by rounding; snapping makes the curve end exactly on
        // the last control point.
        if (1.0 - t < 5e-6)
            t = 1.0;
        tPoint<float> pos(0.0f, 0.0f);
        for (int k = 0; k < n; ++k) {
            const double tk = k == 0 ? 1.0 : std::pow(t, k);
            const double uk = n - 1 - k == 0 ? 1.0 : std::pow(1.0 - t, n - 1 - k);
            // With four controls, k = 1 and t = 0.5 this is 6 / (1 * 2) * 0.5 * 0.25 = 0.375.
            const double weight = factorial(n - 1) / (factorial(k) * factorial(n - 1 - k)) * tk * uk;
            pos.x += static_cast<float>(weight * controls[k].x);
            pos.y += static_cast<float>(weight * controls[k].y);
        }
        sample.pos = pos;
        sample.t = t;
        t += dt;
    }
}

tPoint<float> BezierCurve::Compute(double t) const {
    if (m_samples.empty())
        return tPoint<float>(0.0f, 0.0f);
    if (t <= 0.0)
        return m_samples.front().pos;
    if (t >= 1.0)
        return m_samples.back().pos;
    for (size_t i = 0; i + 1 < m_samples.size(); ++i) {
        const BezPoint& a = m_samples[i];
        const BezPoint& b = m_samples[i + 1];
        if (t == a.t)
            return a.pos;
        if (t == b.t)
            return b.pos;
        if (t > a.t && t < b.t) {
            if (a.t == b.t)
                return a.pos;
            // With five samples, t = 0.3 falls between 0.25 and 0.5, so g is 0.2.
            const double g = (t - a.t) / (b.t - a.t);
            return tPoint<float>(static_cast<float>(a.pos.x + g * (b.pos.x - a.pos.x)),
                                 static_cast<float>(a.pos.y + g * (b.pos.y - a.pos.y)));
        }
    }
    return tPoint<float>(0.0f, 0.0f);
}
