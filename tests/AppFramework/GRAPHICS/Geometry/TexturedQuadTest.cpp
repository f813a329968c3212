// Textured quads: setting, flipping, bounds and scaling; the affine and upright tests; projective weights
// checked against a NumPy homography by interpolating with them as a renderer does; transformed rectangles;
// the stored point record.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace texturedquadtest {

using Pts = std::vector<float>;

// Flattens the corners in index order as x, y pairs, so a whole quad compares exactly against one
// list. A rectangle gives top left, top right, bottom right, bottom left.
Pts positions(const iTexturedQuad& q) {
    Pts out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(q.GetCorner(i).x);
        out.push_back(q.GetCorner(i).y);
    }
    return out;
}

// Same layout as positions(), with u and v in place of x and y.
Pts uvs(const iTexturedQuad& q) {
    Pts out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(q.GetCorner(i).u);
        out.push_back(q.GetCorner(i).v);
    }
    return out;
}

TEST(TexturedQuad, RectanglesBoundsAndScaling) {
    iTexturedQuad q;
    EXPECT_TRUE(q.BoundsStale());
    EXPECT_EQ(uvs(q), (Pts{0, 0, 1, 0, 1, 1, 0, 1}));
    q.SetPts(tRect<float>(10, 20, 110, 70));
    // UpdateBounds returns the rectangle and also clears the stale mark, so the check that follows
    // depends on this call.
    EXPECT_EQ(q.UpdateBounds(), tRect<float>(10, 20, 110, 70));
    EXPECT_FALSE(q.BoundsStale());
    EXPECT_TRUE(q.IsUprightRect());
    EXPECT_TRUE(q.IsAffine());
    EXPECT_EQ(q.GetSize().x, 100.0f);
    EXPECT_EQ(q.GetSize().y, 50.0f);

    iTexturedQuad same = q;
    same.ScaleToRect(tRect<float>(10, 20, 110, 70));
    EXPECT_EQ(positions(same), positions(q)) << "onto its own bounds: unchanged";
    // The old bounds are stretched onto the new ones: the corner (110,20) becomes ((110 - 10) /
    // 100 * 50, 0) = (50,0). The corners have moved, so the stored bounds are stale again.
    q.ScaleToRect(tRect<float>(0, 0, 50, 25));
    EXPECT_EQ(positions(q), (Pts{0, 0, 50, 0, 50, 25, 0, 25}));
    EXPECT_TRUE(q.BoundsStale());

    // A degenerate width collapses onto the target's centre line.
    iTexturedQuad line;
    // The width is 5 - 5 = 0, so no x scale can be formed and x goes to (0 + 40) / 2 = 20. The
    // height still scales, from 10 to 20.
    line.SetPts(tRect<int>(5, 0, 5, 10));
    line.ScaleToRect(tRect<float>(0, 0, 40, 20));
    EXPECT_EQ(positions(line), (Pts{20, 0, 20, 0, 20, 20, 20, 20}));

    iTexturedQuad moved = same;
    // The bounds are brought up to date first; otherwise the next check could not tell a move by
    // zero from an earlier change.
    moved.UpdateBounds();
    moved.TransformPts(0, 0);
    EXPECT_FALSE(moved.BoundsStale()) << "no move, nothing stale";
    // 10 - 10 = 0 and 20 + 5 = 25 for the top left, 110 - 10 = 100 and 70 + 5 = 75 for the bottom
    // right.
    moved.TransformPts(-10, 5);
    EXPECT_EQ(moved.UpdateBounds(), tRect<float>(0, 25, 100, 75));
    ITransform2d t;
    // Scaling comes before the offset: x runs from 0 * 2 + 1 = 1 to 100 * 2 + 1 = 201, y from 25 *
    // 3 + 2 = 77 to 75 * 3 + 2 = 227.
    t.SetViaParameters(1, 2, 0, 2, 3);
    moved.TransformPts(t);
    EXPECT_EQ(moved.UpdateBounds(), tRect<float>(1, 77, 201, 227));
}

TEST(TexturedQuad, TextureCoordinates) {
    struct Case {
        unsigned flags;
        Pts expected;
    };
    // Bit 1 mirrors u and bit 2 mirrors v, so 3 does both: corner 0 goes from (0,0) to (1,1). A
    // new quad per case keeps one flip from building on the last.
    for (const Case& c : {Case{0, {0, 0, 1, 0, 1, 1, 0, 1}}, Case{1, {1, 0, 0, 0, 0, 1, 1, 1}},
                          Case{2, {0, 1, 1, 1, 1, 0, 0, 0}}, Case{3, {1, 1, 0, 1, 0, 0, 1, 0}}}) {
        iTexturedQuad q;
        q.FlipTextureCoords(c.flags);
        EXPECT_EQ(uvs(q), c.expected) << c.flags;
    }
    iTexturedQuad a, b;
    a.SetUVs(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f);
    // The bottom edge is longer than the top one, so the weights are uneven and copying them along
    // with u and v can be seen in b.
    a.SetPts(0, 0, 10, 0, 12, 10, -2, 10);
    a.ApplyProjectiveTexturing();
    b.SetUVs(a);
    EXPECT_EQ(uvs(b), uvs(a));
    EXPECT_EQ(b.GetCorner(2).w, a.GetCorner(2).w);
    b.SetPt(1, 3, 4, 5, 0.9f, 1.0f);
    EXPECT_EQ(b.GetCorner(1).z, 5.0f);
    EXPECT_EQ(b.GetCorner(1).u, 0.9f);
    // 7 is outside 0 to 3. Corner 3 is the one examined because an index reduced to its low two
    // bits would land there and set x to 1.
    b.SetPt(7, 1, 1, 1); // no such corner: nothing changes
    EXPECT_EQ(b.GetCorner(3).x, 0.0f);
}

TEST(TexturedQuad, ProjectiveWeightsOfTrapezoidsAndCrossedQuads) {
    iTexturedQuad trapezoid;
    // The top edge is 50 long and the bottom one 100. The shape is symmetric about x = 50, so the
    // weights must match in pairs.
    trapezoid.SetPts(25, 0, 75, 0, 100, 100, 0, 100);
    EXPECT_FALSE(trapezoid.IsAffine());
    EXPECT_FALSE(trapezoid.IsUprightRect());
    trapezoid.ApplyProjectiveTexturing();
    const float w0 = trapezoid.GetCorner(0).w, w1 = trapezoid.GetCorner(1).w;
    const float w2 = trapezoid.GetCorner(2).w, w3 = trapezoid.GetCorner(3).w;
    EXPECT_FLOAT_EQ(w0, w1);
    EXPECT_FLOAT_EQ(w2, w3);
    EXPECT_GT(w2, w0) << "the longer edge's corners weigh more";

    iTexturedQuad parallelogram;
    // Both diagonals have their middle at (65,25). Equal weights cancel in the division by w,
    // which leaves plain linear texturing.
    parallelogram.SetPts(0, 0, 100, 0, 130, 50, 30, 50);
    EXPECT_TRUE(parallelogram.IsAffine());
    parallelogram.ApplyProjectiveTexturing();
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(parallelogram.GetCorner(i).w, 2.0f) << "diagonals halve each other";

    // Diagonals that do not cross (a bow tie), and a quad with a corner on the crossing: weights stay 1.
    for (const Pts& p : {Pts{0, 0, 100, 100, 100, 0, 0, 100}, Pts{0, 0, 50, 50, 100, 100, 0, 100}}) {
        iTexturedQuad q;
        q.SetPts(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        q.ApplyProjectiveTexturing();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(q.GetCorner(i).w, 1.0f);
    }
}

// Perspective-correct interpolation as a renderer does it: the quad split along the diagonal 0-2, and u·w,
// v·w and w interpolated linearly over the triangle holding the point.
bool interpolateWithWeights(const iTexturedQuad& q, double x, double y, double& u, double& v) {
    const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& t : triangles) {
        const iTexturedQuad::Corner &a = q.GetCorner(t[0]), &b = q.GetCorner(t[1]), &c = q.GetCorner(t[2]);
        // det is twice the signed area, and l1 and l2 are the shares of b and c. The sign divides
        // out, so either winding works, but the triangle must have some area.
        const double det = double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y);
        const double l1 = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / det;
        const double l2 = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / det;
        const double l0 = 1 - l1 - l2;
        // The small slack keeps points on an edge from being lost to rounding. A point on the
        // diagonal is taken by the first triangle; the second would give the same values, since
        // both share corners 0 and 2.
        if (l0 < -1e-9 || l1 < -1e-9 || l2 < -1e-9)
            continue;
        // Halfway between a corner with u 0 and w 1 and one with u 1 and w 2, w is 1.5 and u is
        // 0.5 * 1 * 2 / 1.5 = 2/3, not the 1/2 of linear interpolation.
        const double w = l0 * a.w + l1 * b.w + l2 * c.w;
        u = (l0 * a.u * a.w + l1 * b.u * b.w + l2 * c.u * c.w) / w;
        v = (l0 * a.v * a.w + l1 * b.v * b.w + l2 * c.v * c.w) / w;
        return true;
    }
    return false;
}

TEST(TexturedQuad, WeightsInterpolateLikeAHomography) {
    std::istringstream lines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/quad_reference.py")}));
    std::string kind;
    iTexturedQuad q;
    int points = 0;
    // The word "quad" replaces the current quad; another word starts a sample that is checked
    // against it. A quad therefore has to come before its samples.
    while (lines >> kind) {
        if (kind == "quad") {
            Pts p(8);
            for (float& f : p)
                lines >> f;
            // Starting from a new quad brings back the default texture corners and weights, so
            // nothing carries over from the one before.
            q = iTexturedQuad();
            q.SetPts(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
            q.ApplyProjectiveTexturing();
            EXPECT_NE(q.GetCorner(0).w, 0.0f);
            continue;
        }
        double x, y, u, v, gotU = 0, gotV = 0;
        lines >> x >> y >> u >> v;
        // Stops the test here, because gotU and gotV would still be 0 and the comparisons below
        // would mean nothing.
        ASSERT_TRUE(interpolateWithWeights(q, x, y, gotU, gotV)) << x << "," << y;
        EXPECT_NEAR(gotU, u, 1e-4) << x << "," << y;
        EXPECT_NEAR(gotV, v, 1e-4) << x << "," << y;
        ++points;
    }
    EXPECT_GT(points, 0);
}

TEST(TexturedQuad, TransformedRectangles) {
    const tRect<float> r(10, 20, 30, 60);
    EXPECT_EQ(iTexturedQuad::GetXformedRectBounds(r, ITransform2d::Identity()), r);
    ITransform2d turn;
    // A quarter turn with an offset of 100 maps (x, y) to (100 - y, x): y from 20 to 60 becomes x
    // from 40 to 80, and x from 10 to 30 becomes y. The single-precision cosine is not exactly 0,
    // hence the tolerance.
    turn.SetViaParameters(100, 0, 90, 1, 1);
    const tRect<float> b = iTexturedQuad::GetXformedRectBounds(r, turn);
    EXPECT_NEAR(b.left, 40, 1e-4);
    EXPECT_NEAR(b.top, 10, 1e-4);
    EXPECT_NEAR(b.right, 80, 1e-4);
    EXPECT_NEAR(b.bottom, 30, 1e-4);
    ITransform2d scale;
    scale.SetViaParameters(5, 5, 0, 2, 0.5f);
    // The size is 20 * 2 by 40 * 0.5; the offset of 5 has no effect on it but does show in the
    // bounds, where left is 10 * 2 + 5 = 25.
    const tPoint<float> size = iTexturedQuad::GetXformedRectSize(r, scale);
    EXPECT_FLOAT_EQ(size.x, 40);
    EXPECT_FLOAT_EQ(size.y, 20);
    EXPECT_EQ(iTexturedQuad::GetXformedRectBounds(r, scale), tRect<float>(25, 15, 65, 35));
}

TEST(TexturedQuad, PointRecordRoundTrips) {
    iTexturedQuad q;
    q.SetPt(0, 1.5f, -2, 7, 0.25f, 0.5f);
    // No texture coordinates are given for corners 1 and 2, so they keep their defaults (1,0) and
    // (1,1), which the expected record shows.
    q.SetPt(1, 100, 3, 8);
    q.SetPt(2, 90.75f, 60, 9);
    q.SetPt(3, -4, 55.5f, 10, 0.125f, 1);
    q.ApplyProjectiveTexturing();
    MemStorage out(true);
    q.WritePointsToStorage(out);
    // 16 floats: x, y, u, v per corner, four bytes each in the stream's byte order (little-endian).
    ASSERT_EQ(out.m_buffer.size(), 64u);
    const float expected[16] = {1.5f, -2, 0.25f, 0.5f, 100, 3, 1, 0, 90.75f, 60, 1, 1, -4, 55.5f, 0.125f, 1};
    // Comparing raw memory with a float array relies on the host being little-endian too.
    EXPECT_EQ(0, std::memcmp(out.m_buffer.data(), expected, 64));

    iTexturedQuad back;
    // A depth of 33 is planted so that the checks below can see it reset: the record carries
    // neither z nor w, and reading puts them at 0 and 1.
    back.SetPt(2, 0, 0, 33);
    back.ApplyProjectiveTexturing();
    MemStorage in(out.m_buffer, false);
    back.ReadPointsFromStorage(in);
    EXPECT_EQ(positions(back), positions(q));
    EXPECT_EQ(uvs(back), uvs(q));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back.GetCorner(i).z, 0.0f);
        EXPECT_EQ(back.GetCorner(i).w, 1.0f);
    }
    // 30 bytes hold corner 0 and end inside the last float of corner 1, so the read has to fail
    // partway through the record.
    MemStorage shortStream(ByteString(out.m_buffer.data(), 30), false);
    EXPECT_THROW(back.ReadPointsFromStorage(shortStream), IException);
}

} // namespace texturedquadtest
