#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Utils/IGeo.h"
#include "TestSupport/RunProgram.h"

namespace igeotest {


struct Reference {
    std::string line;
    float c0x, c0y, r0, c1x, c1y, r1;
    int flag;
    double p[4];
};

// Runs the Python reference script and parses its table.
std::vector<Reference> loadReference() {
    std::string out =
        testsupport::runProgram({"python3", testsupport::dataPath("AppFramework/circle_intersections.py")});

    std::vector<Reference> cases;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        Reference r{};
        r.line = line;
        double in[6];
        std::istringstream fields(line);
        for (double& v : in)
            fields >> v;
        fields >> r.flag >> r.p[0] >> r.p[1] >> r.p[2] >> r.p[3];
        EXPECT_FALSE(fields.fail()) << line;
        // The script prints single-precision values exactly, so these conversions are exact.
        r.c0x = float(in[0]), r.c0y = float(in[1]), r.r0 = float(in[2]);
        r.c1x = float(in[3]), r.c1y = float(in[4]), r.r1 = float(in[5]);
        cases.push_back(r);
    }
    return cases;
}

TEST(IGeoIntersectCircleCircle, AgreesWithPythonReference) {
    std::vector<Reference> cases = loadReference();
    ASSERT_GE(cases.size(), 10u);
    for (const Reference& r : cases) {
        SCOPED_TRACE(r.line);
        tPoint<float> out[2] = {{9, 9}, {9, 9}};
        int result = IGeo::intersectCircleCircle({r.c0x, r.c0y}, r.r0, {r.c1x, r.c1y}, r.r1, out);
        EXPECT_EQ(result, r.flag);
        // Single precision against a double reference: allow a few float ulps of the largest magnitude.
        double scale = std::max(
            {1.0f, std::fabs(r.c0x), std::fabs(r.c0y), std::fabs(r.c1x), std::fabs(r.c1y), r.r0, r.r1});
        double tolerance = 2e-6 * scale;
        EXPECT_NEAR(out[0].x, r.p[0], tolerance);
        EXPECT_NEAR(out[0].y, r.p[1], tolerance);
        EXPECT_NEAR(out[1].x, r.p[2], tolerance);
        EXPECT_NEAR(out[1].y, r.p[3], tolerance);
    }
}

TEST(IGeoIntersectCircleCircle, ExamplesAndZeroedOutputs) {
    tPoint<float> out[2] = {{5, 5}, {5, 5}};
    EXPECT_EQ(IGeo::intersectCircleCircle({0, 0}, 1, {2, 0}, 1, out), 0);
    EXPECT_EQ(out[0], tPoint<float>(1, 0));
    EXPECT_EQ(out[1], tPoint<float>(1, 0));

    out[0] = out[1] = {5, 5};
    EXPECT_EQ(IGeo::intersectCircleCircle({0, 0}, 1, {3, 0}, 1, out), 1);
    EXPECT_EQ(out[0], tPoint<float>(0, 0));
    EXPECT_EQ(out[1], tPoint<float>(0, 0));
}

// Circles that touch but whose squared terms round to r0^2 < a^2 in single precision: still one point,
// not NaN.
TEST(IGeoIntersectCircleCircle, RoundedTangencyGivesTheTouchingPoint) {
    const float r0 = 0.00999999978f, r1 = 0.148000002f;
    const tPoint<float> c1{0.0572525188f, 0.147262186f};
    tPoint<float> out[2];
    ASSERT_EQ(IGeo::intersectCircleCircle({0, 0}, r0, c1, r1, out), 0);
    for (const tPoint<float>& p : out) {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_NEAR(std::hypot(p.x, p.y), r0, 1e-6);
        EXPECT_NEAR(std::hypot(p.x - c1.x, p.y - c1.y), r1, 1e-6);
    }
    EXPECT_EQ(out[0], out[1]);
}

// Inputs with no single pair of crossing points never come back as "met" with NaN points.
TEST(IGeoIntersectCircleCircle, DegenerateInputsReportNoIntersection) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        tPoint<float> c0;
        float r0;
        tPoint<float> c1;
        float r1;
    };
    const Case cases[] = {
        {{2, 2}, 1, {2, 2}, 1},     // the same circle
        {{0, 0}, 0, {0, 0}, 0},     // two points at the same place
        {{0, 0}, -1, {1, 0}, -1},   // negative radii
        {{0, 0}, nan, {1, 0}, 1},   // NaN radius
        {{nan, 0}, 1, {1, 0}, 1},   // NaN centre
        {{0, 0}, inf, {1, 0}, inf}, // infinite radii
        {{inf, 0}, 1, {1, 0}, 1},   // infinite centre
    };
    for (const Case& c : cases) {
        tPoint<float> out[2] = {{7, 7}, {7, 7}};
        EXPECT_EQ(IGeo::intersectCircleCircle(c.c0, c.r0, c.c1, c.r1, out), 1);
        EXPECT_EQ(out[0], tPoint<float>());
        EXPECT_EQ(out[1], tPoint<float>());
    }
}


} // namespace igeotest
