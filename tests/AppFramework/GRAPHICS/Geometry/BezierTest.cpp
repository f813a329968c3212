// Cubic segments: tight bounds, chord lengths, hits and ray crossings against NumPy and Cairo, the worked
// examples of hit order, tangents and chord fractions, and guards against NaN points and zero tolerances;
// general Bezier curves sampled and interpolated.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Geometry/BezierCurve.h"
#include "AppFramework/GRAPHICS/Geometry/CubicBezier.h"
#include "TestSupport/RunProgram.h"

namespace beziertest {

using P = tPoint<float>;

// The script prints one curve per line, and the reads must follow its order exactly: a kind word,
// eight control coordinates, four bounds, four extents, four lengths, a point count, then six
// numbers per point. One read out of step would shift every value after it on that line.
TEST(CubicBezier, AgreesWithNumPyAndCairo) {
    std::istringstream table(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/cubic_reference.py")}));
    std::string line;
    int curves = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        CubicBezier c;
        in >> c.p0.x >> c.p0.y >> c.p1.x >> c.p1.y >> c.p2.x >> c.p2.y >> c.p3.x >> c.p3.y;
        double bounds[4], extents[4], lengths[4];
        for (double& v : bounds)
            in >> v;
        for (double& v : extents)
            in >> v;
        for (double& v : lengths)
            in >> v;
        const std::string where = "curve " + std::to_string(curves);
        const tRect<float> r = c.GetTightBounds();
        const float got[4] = {r.left, r.top, r.right, r.bottom};
        for (int i = 0; i < 4; ++i) {
            // The allowed error is relative for large bounds and absolute for small ones: a side
            // at 500 may differ by 0.05, a side at 0.3 by 0.0001.
            EXPECT_NEAR(got[i], bounds[i], 1e-4 * std::max(1.0, std::fabs(bounds[i])))
                << where << " side " << i;
            // The fill extents get a much looser limit than the computed bounds, a flat 0.1
            // whatever the size of the curve.
            EXPECT_NEAR(got[i], extents[i], 0.1) << where << " side " << i << " (fill extents)";
        }
        const unsigned chords[4] = {1, 4, 16, 100};
        for (int i = 0; i < 4; ++i) {
            CubicBezier::SubdivisionData data;
            // Subdivide returns the summed chord length and fills data on the way; n chords need n
            // + 1 points but only n lengths.
            EXPECT_NEAR(c.Subdivide(chords[i], data), lengths[i], 1e-5 * lengths[i] + 1e-4) << where;
            EXPECT_EQ(data.points.size(), chords[i] + 1);
            EXPECT_EQ(data.lengths.size(), chords[i]);
        }
        int count = 0;
        in >> count;
        const float tolerance = 2.0f;
        for (int k = 0; k < count; ++k) {
            float x, y;
            double distance, lineDistance;
            int stroke, fill;
            in >> x >> y >> distance >> stroke >> fill >> lineDistance;
            const std::string at = where + " point " + std::to_string(x) + "," + std::to_string(y);
            // A hit is certain within the tolerance and impossible beyond (1 + sqrt 2) times it.
            if (distance < tolerance * 0.98) {
                // With tolerance 2, points nearer than 1.96 must hit and points farther than 5
                // must miss. Between the two nothing is asserted, since either answer is allowed
                // there. The reference's own stroke flag has to agree as well.
                EXPECT_TRUE(stroke) << at;
                EXPECT_GE(c.FindBezierHit(P(x, y), tolerance), 0.0f) << at;
            } else if (distance > tolerance * 2.5) {
                EXPECT_FALSE(stroke) << at;
                EXPECT_EQ(c.FindBezierHit(P(x, y), tolerance), -1.0f) << at;
            }
            // Away from the outline the crossing count of the curve and its closing line decides insideness.
            if (distance > 2 * tolerance && lineDistance > 0.01) {
                bool inside = false;
                c.JordanCrossingTest(P(x, y), tolerance, inside);
                const P& a = c.p3;
                const P& b = c.p0;
                // The closing line from p3 back to p0 is tested by hand, with the ray running
                // towards larger x. Comparing both ends with y first also keeps the division away
                // from b.y == a.y. From (10, 0) to (0, 10) with the point (2, 5), the line is met
                // at x = 5, so the flag flips.
                if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y))
                    inside = !inside;
                EXPECT_EQ(inside, fill != 0) << at;
            }
        }
        ++curves;
    }
    // Without this, a script that printed nothing would let the test pass with no curve compared.
    EXPECT_GT(curves, 0);
}

TEST(CubicBezier, WorkedExamples) {
    const CubicBezier arch(P(0, 0), P(0, 10), P(10, 10), P(10, 0));
    // Here y is 30t(1 - t), which peaks at 7.5 for t = 0.5, so tight bounds stay below the control
    // points at y = 10.
    EXPECT_EQ(arch.GetTightBounds(), tRect<float>(0, 0, 10, 7.5f));

    const CubicBezier straight(P(0, 0), P(10, 0), P(20, 0), P(30, 0));
    // The hit is not the nearest parameter. On this curve x = 30t, so 0.40625 is x = 12.1875,
    // about 2.99 from the point: beyond the tolerance of 2 but within (1 + sqrt 2) times it, about
    // 4.83. The nearest point would be at t = 0.5.
    EXPECT_EQ(straight.FindBezierHit(P(15, 1), 2), 0.40625f);
    EXPECT_EQ(straight.FindBezierHit(P(15, 5), 2), -1.0f);

    // Tangents at the start fall back along the control points.
    struct TangentCase {
        CubicBezier c;
        float t;
        P expected;
    };
    // End tangents are plain differences to the nearest control point that differs, with (1, 0)
    // when all four coincide. Inside the curve the true derivative is expected, (15, 0) for the
    // arch at 0.5. A parameter of -3 acts like 0.
    const TangentCase tangents[] = {
        {CubicBezier(P(1, 1), P(1, 1), P(4, 5), P(9, 9)), 0, P(3, 4)},
        {CubicBezier(P(1, 1), P(1, 1), P(1, 1), P(9, 7)), 0, P(8, 6)},
        {CubicBezier(P(1, 1), P(1, 1), P(1, 1), P(1, 1)), 0, P(1, 0)},
        {CubicBezier(P(1, 1), P(1, 1), P(1, 1), P(1, 1)), 1, P(1, 0)},
        {CubicBezier(P(0, 0), P(2, 3), P(9, 9), P(9, 9)), 1, P(7, 6)},
        {CubicBezier(P(0, 0), P(2, 3), P(9, 9), P(9, 9)), -3, P(2, 3)},
        {CubicBezier(P(0, 0), P(0, 10), P(10, 10), P(10, 0)), 0.5f, P(15, 0)},
    };
    for (const TangentCase& c : tangents)
        EXPECT_EQ(c.c.GetTangentVec(c.t), c.expected) << c.t;
}

TEST(CubicBezier, ChordFractions) {
    const CubicBezier c(P(0, 0), P(10, 20), P(30, 20), P(40, 0));
    CubicBezier::SubdivisionData data;
    c.Subdivide(1, data);
    ASSERT_EQ(data.points.size(), 2u);
    EXPECT_FLOAT_EQ(data.totalLength, 40.0f);

    // The same data object is filled again, so the single chord from the call before must not
    // remain in it.
    c.Subdivide(4, data);
    ASSERT_EQ(data.points.size(), 5u);
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(data.points[i], c.PointAt(i * 0.25f)) << i;
    P point;
    float parameter = -1;
    c.EvaluatePointFromLength(1, data, point, parameter);
    EXPECT_NEAR(point.x, 40, 1e-4);
    EXPECT_NEAR(parameter, 1, 1e-6);
    c.EvaluatePointFromLength(0, data, point, parameter);
    EXPECT_EQ(point, P(0, 0));
    EXPECT_EQ(parameter, 0);
    // The fraction is of the total chord length, and the parameter runs evenly within a chord. The
    // second of four chords spans 0.25 to 0.5, so its middle gives 0.375.
    const float middleOfChord1 = (data.lengths[0] + data.lengths[1] / 2) / data.totalLength;
    c.EvaluatePointFromLength(middleOfChord1, data, point, parameter);
    EXPECT_NEAR(parameter, 0.375f, 1e-6);
    c.EvaluatePointFromLength(1.5f, data, point, parameter);
    EXPECT_EQ(point, P(0, 0)) << "beyond the total";

    // Data that was never filled has no chords to walk, and the start of the curve is the expected
    // answer.
    const CubicBezier::SubdivisionData never;
    c.EvaluatePointFromLength(0.5f, never, point, parameter);
    EXPECT_EQ(point, c.p0);
}

TEST(CubicBezier, CrossingsOfAHorizontalRay) {
    bool inside = false;
    // The control heights 0, 3, 7, 10 only rise, so the curve passes y = 5 once, at t = 0.5 and x
    // = 13, to the right of the point.
    CubicBezier(P(10, 0), P(12, 3), P(14, 7), P(16, 10)).JordanCrossingTest(P(0, 5), 0.5f, inside);
    EXPECT_TRUE(inside) << "one crossing";
    inside = false;
    // Rises to y = 5 exactly at its top and falls back: no crossing, or two.
    CubicBezier(P(10, 0), P(10, 20.0f / 3), P(20, 20.0f / 3), P(20, 0))
        .JordanCrossingTest(P(0, 5), 0.5f, inside);
    EXPECT_FALSE(inside);
}

TEST(CubicBezier, DegenerateInputEnds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const CubicBezier curves[] = {
        CubicBezier(P(0, 0), P(nan, 0), P(10, 10), P(20, 0)),
        CubicBezier(P(0, 0), P(inf, 0), P(10, -inf), P(20, 0)),
        CubicBezier(P(0, 0), P(5, 5), P(10, 10), P(20, 0)),
    };
    for (const CubicBezier& c : curves) {
        // Each returns (the depth limit ends the split); the answers themselves are not specified.
        for (float tolerance : {0.0f, -1.0f, 1.0f, nan}) {
            (void)c.FindBezierHit(P(5, 2), tolerance);
            (void)c.FindBezierHit(P(nan, 2), tolerance);
            bool inside = false;
            c.JordanCrossingTest(P(-5, 2), tolerance, inside);
            c.JordanCrossingTest(P(-5, nan), tolerance, inside);
        }
    }
    // A zero tolerance still finds a point on a straight curve.
    const CubicBezier straight(P(0, 0), P(10, 0), P(20, 0), P(30, 0));
    // The point is exactly the curve's middle, x = 15 at t = 0.5, so it can be met with no
    // tolerance at all.
    EXPECT_GE(straight.FindBezierHit(P(15, 0), 0), 0.0f);
    EXPECT_EQ(straight.FindBezierHit(P(15, 1), 0), -1.0f);

    // A curve lying along the ray's line never crosses it, and is not split down to the depth limit (2^32
    // sub-curves) whatever the tolerance; a crossing next to it still counts.
    for (float tolerance : {0.0f, -1.0f, 1e-30f}) {
        bool inside = false;
        const CubicBezier along(P(0, 0), P(1e30f, 0), P(-1e30f, 0), P(3e30f, 0));
        along.JordanCrossingTest(P(-5, 0), tolerance, inside);
        EXPECT_FALSE(inside) << tolerance;
        // The height is t³ - (1 - t)³, which changes sign once, at t = 0.5, where x is about
        // 3.75e29 and so right of the point. The flag is still false from the curve before, so one
        // crossing makes it true.
        const CubicBezier across(P(0, -1), P(1e30f, 0), P(-1e30f, 0), P(3e30f, 1));
        across.JordanCrossingTest(P(-5, 0), tolerance, inside);
        EXPECT_TRUE(inside) << tolerance;
    }
}

TEST(BezierCurve, SamplesAndInterpolation) {
    BezierCurve curve;
    curve.Setup({P(0, 0), P(1, 2), P(2, 0)}, 3);
    ASSERT_EQ(curve.Samples().size(), 3u);
    EXPECT_EQ(curve.Samples()[0].t, 0.0);
    EXPECT_EQ(curve.Samples()[1].t, 0.5);
    EXPECT_EQ(curve.Samples()[2].t, 1.0);
    EXPECT_EQ(curve.Samples()[1].pos, P(1, 1));
    // Compute interpolates between stored samples instead of evaluating the curve: halfway from
    // (0, 0) to (1, 1) gives (0.5, 0.5), while the curve itself passes (0.5, 0.75) at this
    // parameter.
    const P quarter = curve.Compute(0.25);
    EXPECT_FLOAT_EQ(quarter.x, 0.5f);
    EXPECT_FLOAT_EQ(quarter.y, 0.5f);
    // Parameters outside 0 to 1 give the first or last sample.
    EXPECT_EQ(curve.Compute(-1), P(0, 0));
    EXPECT_EQ(curve.Compute(2), P(2, 0));

    // Four controls and 26 samples: the Bernstein weights, the last sample exactly at t = 1.
    curve.Setup({P(0, 0), P(0.25f, 0.1f), P(0.25f, 1), P(1, 1)}, 26);
    ASSERT_EQ(curve.Samples().size(), 26u);
    EXPECT_EQ(curve.Samples().back().t, 1.0);
    for (const BezPoint& s : curve.Samples()) {
        const double t = s.t, u = 1 - t;
        EXPECT_NEAR(s.pos.x, 3 * u * u * t * 0.25 + 3 * u * t * t * 0.25 + t * t * t, 1e-6);
        EXPECT_NEAR(s.pos.y, 3 * u * u * t * 0.1 + 3 * u * t * t + t * t * t, 1e-6);
    }

    // One sample leaves no pair to interpolate between: both ends answer with it, and anything
    // between gives the origin.
    curve.Setup({P(3, 4), P(5, 6)}, 1);
    ASSERT_EQ(curve.Samples().size(), 1u);
    EXPECT_EQ(curve.Compute(0), P(3, 4));
    EXPECT_EQ(curve.Compute(1), P(3, 4));
    EXPECT_EQ(curve.Compute(0.5), P(0, 0));

    // Zero or negative counts must also clear the sample left by the previous Setup.
    for (int count : {0, -5}) {
        curve.Setup({P(3, 4), P(5, 6)}, count);
        EXPECT_TRUE(curve.Samples().empty()) << count;
        EXPECT_EQ(curve.Compute(0.5), P(0, 0));
    }
}

} // namespace beziertest
