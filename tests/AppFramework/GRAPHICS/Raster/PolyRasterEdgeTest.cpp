/*
 * Checks the integer and float arithmetic behind a textured polygon fill, without drawing a pixel.
 * Vertices are converted to 28.4 fixed point, three of them give the slopes of the texture
 * coordinates, and two of them with those slopes set up an edge. The edge then walks down its
 * rows, carrying x as a whole pixel plus an error term, and u as a float. Setup has to succeed
 * before an edge is stepped or skipped. The expected integers are exact, since a difference of one
 * would move a pixel between neighbouring polygons.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Raster/PolyRasterTMap.h"

namespace polyrasteredgetest {

using namespace polyraster;
using Edge = iPolyEdgeDDATMap32_Intel_i32;

RasterInternalPoint_Intel point(float x, float y, float u = 0.0f, float v = 0.0f, float w = 1.0f) {
    Point3d_T p;
    p.x = x;
    p.y = y;
    p.u = u;
    p.v = v;
    p.w = w;
    RasterInternalPoint_Intel r;
    convertVertices(&p, 1, 2, 2, &r); // a 2-texel texture keeps u and v as given
    return r;
}

TEST(PolyRasterVertices, ConversionTruncatesTowardZeroAndFloorsTheWeight) {
    struct Case {
        float x, y, w;
        int32_t xFixed, yFixed;
        float wOut;
    };
    // Coordinates are multiplied by 16 and cut toward zero: 2.99 * 16 = 47.84 gives 47, and -0.07
    // * 16 = -1.12 gives -1, where a floor would give -2. Weights of 0 or below are raised to
    // 0.0001.
    const Case cases[] = {
        {-0.03f, 2.99f, 1.0f, 0, 47, 1.0f},
        {-0.07f, -0.07f, 0.0f, -1, -1, 0.0001f},
        {10.0f, 20.0f, -3.0f, 160, 320, 0.0001f},
        {2.5f, 1.25f, 2.0f, 40, 20, 2.0f},
    };
    for (const Case& c : cases) {
        const RasterInternalPoint_Intel r = point(c.x, c.y, 0.0f, 0.0f, c.w);
        EXPECT_EQ(r.xFixed, c.xFixed) << c.x;
        EXPECT_EQ(r.yFixed, c.yFixed) << c.y;
        EXPECT_EQ(r.w, c.wOut) << c.w;
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
    }
    Point3d_T p;
    p.u = 0.5f;
    p.v = 1.0f;
    RasterInternalPoint_Intel r;
    // Coordinates scale by the size less one: 0.5 * (9 - 1) = 4 and 1.0 * (5 - 1) = 4.
    convertVertices(&p, 1, 9, 5, &r);
    EXPECT_EQ(r.u, 4.0f);
    EXPECT_EQ(r.v, 4.0f);
}

TEST(PolyRasterVertices, CeilingAndFloorDivisionOf28_4Values) {
    // Inputs are sixteenths of a pixel: 80 is exactly 5, 81 rounds up to 6, and -17 (-1.06) rounds
    // up to -1.
    const std::pair<int32_t, int32_t> ceilings[] = {{80, 5},   {81, 6}, {-15, 0}, {-16, -1},
                                                    {-17, -1}, {0, 0},  {1, 1}};
    for (const auto& [c, expected] : ceilings)
        EXPECT_EQ(ceil28_4(c), expected) << c;
    struct Div {
        int64_t n, d, q, r;
    };
    // The quotient rounds down and the remainder stays in 0..d-1: -7 = 5 * -2 + 3.
    const Div divs[] = {{7, 5, 1, 2}, {-7, 5, -2, 3}, {-10, 5, -2, 0}, {0, 5, 0, 0}};
    for (const Div& c : divs) {
        int64_t q = 0, r = 0;
        floorDivMod(c.n, c.d, q, r);
        EXPECT_EQ(q, c.q) << c.n;
        EXPECT_EQ(r, c.r) << c.n;
    }
}

TEST(PolyRasterVertices, FloatToIntegerConversionIsDefinedEverywhere) {
    EXPECT_EQ(truncToInt32(2.99f), 2);
    EXPECT_EQ(truncToInt32(-2.99f), -2);
    EXPECT_EQ(truncToInt32(2147483648.0f), int32_t(0x80000000u)); // 2^31 wraps
    EXPECT_EQ(truncToInt32(4294967296.0f + 8192.0f), 8192);       // modulo 2^32
    EXPECT_EQ(truncToInt32(NAN), 0);
    EXPECT_EQ(truncToInt32(INFINITY), 0);
    // A float this large is a multiple of 2^32, so its low 32 bits are 0.
    EXPECT_EQ(truncToInt32(-1e30f), 0);
}

TEST(PolyRasterGradients, SlopesAndRoundingBiases) {
    // u follows x and v follows y in both windings.
    for (const bool clockwise : {true, false}) {
        RasterInternalPoint_Intel a = point(0, 0, 0, 0), b = point(8, 0, 8, 0), c = point(0, 4, 0, 4);
        iPolyGradients_Intel g;
        // Swapping b and c turns the winding round; the slopes must not change sign with the area.
        ASSERT_TRUE(clockwise ? computeGradients(a, b, c, g) : computeGradients(a, c, b, g));
        EXPECT_EQ(g.dUdX, 1.0f);
        EXPECT_EQ(g.dUdY, 0.0f);
        EXPECT_EQ(g.dVdX, 0.0f);
        EXPECT_EQ(g.dVdY, 1.0f);
        EXPECT_EQ(g.dWdX, 0.0f);
        EXPECT_EQ(g.uBias, 0x8000);
        EXPECT_EQ(g.vBias, 0x8000);
    }
    // Biases: by the sign of the x slope, or of the y slope when the x slope is 0.
    struct Case {
        float u0, u1, u2; // at (0,0), (1,0), (0,1)
        int32_t bias;
    };
    // The second case has x slope -1; the third has x slope 0 and y slope -2, so y decides. With
    // both slopes 0 the bias is 0x8000.
    const Case cases[] = {
        {0, 1, 0, 0x8000}, {0, -1, 0, 0x7FFF}, {0, 0, -2, 0x7FFF}, {0, 0, 0, 0x8000}, {0, 0, 3, 0x8000}};
    for (const Case& c : cases) {
        iPolyGradients_Intel g;
        ASSERT_TRUE(
            computeGradients(point(0, 0, c.u0, c.u0), point(1, 0, c.u1, c.u1), point(0, 1, c.u2, c.u2), g));
        EXPECT_EQ(g.uBias, c.bias) << c.u1 << " " << c.u2;
        EXPECT_EQ(g.vBias, c.bias);
    }
    iPolyGradients_Intel g;
    EXPECT_FALSE(computeGradients(point(0, 0), point(1, 1), point(2, 2), g)); // collinear: no area
}

TEST(PolyRasterEdges, SetupPlacesTheEdgeExactlyAndStepsThroughTheCeilings) {
    struct Case {
        float x0, y0, x1, y1;
        int32_t y, height;
        int64_t x, errorTerm, xStep, numerator, denominator;
        std::vector<int64_t> xs;
    };
    // Third case: y runs from 20 to 156 sixteenths, so rows 2 to 9 are covered. At row 2 the exact
    // x is 6352/2176, about 2.92; its ceiling is 3, and (6352 + 2175) mod 2176 leaves the error
    // term 1999.
    const Case cases[] = {
        {0, 0, 10, 20, 0, 20, 0, 5119, 0, 2560, 5120, {0, 1, 1, 2, 2, 3, 3, 4, 4, 5,
                                                       5, 6, 6, 7, 7, 8, 8, 9, 9, 10}},
        {10, 0, 0, 20, 0, 20, 10, 5119, -1, 2560, 5120, {10, 10, 9, 9, 8, 8, 7, 7, 6, 6,
                                                         5,  5,  4, 4, 3, 3, 2, 2, 1, 1}},
        {2.5f, 1.25f, 7.25f, 9.75f, 2, 8, 3, 1999, 0, 1216, 2176, {3, 4, 5, 5, 6, 6, 7, 7}},
    };
    iPolyGradients_Intel g;
    g.dUdX = 1.0f;
    g.dUdY = 0.5f;
    for (const Case& c : cases) {
        const RasterInternalPoint_Intel top = point(c.x0, c.y0, c.x0 + 0.5f * c.y0);
        // The bottom vertex keeps u = 0, so the u checked below can come only from the top vertex
        // and the slopes.
        const RasterInternalPoint_Intel bottom = point(c.x1, c.y1);
        Edge e;
        ASSERT_TRUE(e.Setup(&top, &bottom, &g));
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.height, c.height);
        EXPECT_EQ(e.x, c.x);
        if (c.errorTerm >= 0) {
            EXPECT_EQ(e.errorTerm, c.errorTerm);
            EXPECT_EQ(e.xStep, c.xStep);
            EXPECT_EQ(e.numerator, c.numerator);
        }
        EXPECT_EQ(e.denominator, c.denominator);
        std::vector<int64_t> xs;
        for (int row = e.y; e.height > 0; ++row) {
            EXPECT_EQ(e.y, row);
            // u stays the plane u = x + y / 2 at the edge's pixel.
            EXPECT_NEAR(e.u, float(e.x) + 0.5f * float(e.y), 1e-3f) << row;
            xs.push_back(e.x);
            // The error term is a remainder; outside this range x would no longer be the ceiling
            // of the exact edge.
            EXPECT_GE(e.errorTerm, 0);
            EXPECT_LT(e.errorTerm, e.denominator);
            e.Step();
        }
        EXPECT_EQ(xs, c.xs) << c.x0;
    }
}

TEST(PolyRasterEdges, EdgesWithinOneRowBandCoverNothing) {
    iPolyGradients_Intel g;
    // The first pair lies between 49 and 62 sixteenths, and both ends round up to row 4; the
    // second is level; the third runs upward.
    const std::pair<RasterInternalPoint_Intel, RasterInternalPoint_Intel> cases[] = {
        {point(1, 3.1f), point(5, 3.9f)}, {point(0, 4), point(9, 4)}, {point(0, 5), point(0, 2)}};
    for (const auto& [top, bottom] : cases) {
        Edge e;
        e.x = 77;
        EXPECT_FALSE(e.Setup(&top, &bottom, &g));
        EXPECT_LE(e.height, 0);
        EXPECT_EQ(e.x, 77); // untouched
    }
}

TEST(PolyRasterEdges, SkippingToAClipTopEqualsSteppingRowByRow) {
    iPolyGradients_Intel g;
    g.dUdX = 0.25f;
    g.dUdY = -1.5f;
    const RasterInternalPoint_Intel top = point(-3.3f, -7.6f, 2.0f), bottom = point(17.9f, 30.2f);
    Edge skipped, stepped;
    ASSERT_TRUE(skipped.Setup(&top, &bottom, &g));
    ASSERT_TRUE(stepped.Setup(&top, &bottom, &g));
    // The edge starts at row -7 (the ceiling of -121/16), so the skip passes 12 rows.
    skipped.SkipTo(5);
    while (stepped.y < 5)
        stepped.Step();
    EXPECT_EQ(skipped.y, 5);
    EXPECT_EQ(skipped.height, stepped.height);
    EXPECT_EQ(skipped.x, stepped.x);
    EXPECT_EQ(skipped.errorTerm, stepped.errorTerm);
    // No tolerance is given: the skip must reach the very same float as the single steps.
    EXPECT_EQ(skipped.u, stepped.u);
    // Never past the last row.
    skipped.SkipTo(1000);
    // Rows 5 to 30 were left; the far target uses them up without taking the height below 0.
    EXPECT_EQ(skipped.height, 0);
}

} // namespace polyrasteredgetest
