// Walking a path: segment records of lines and cubics (chord counts from the step, capped), lengths,
// positions and directions, ops that have none, and the first and last directions of a path.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"

namespace pathiteratortest {

using P = tPoint<float>;
using Iterator = IGeoPath2d::ReadIterator;

// The segment record of op `index` of the path, started at the op before it.
Iterator::SegmentData segmentAt(const IGeoPath2d& path, uint32_t index, unsigned step) {
    Iterator it(path);
    P current(0, 0);
    // The cursor is read before Next(), so each pass stores where op i leaves the current point.
    // After the loop the iterator stands on op `index` and `current` holds the end of the op
    // before it; with index 0 the loop does not run and the start stays (0, 0).
    for (uint32_t i = 0; i < index; ++i, it.Next())
        it.CalcCursorPos(current);
    Iterator::SegmentData data;
    it.GenerateSegmentData(current, data, step);
    return data;
}

TEST(GeoPathIterator, CubicChordsFollowTheStep) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        P end, control1, control2;
        unsigned step;
        size_t chords; // 0: not cut
    };
    // The chord count is the larger extent divided by the step, rounded down and then held between
    // 1 and kMaxChords: 30 / 6 gives 5, 40 / 7 = 5.7 gives 5, 4 / 6 gives 0 and is raised to 1. A
    // step of 0 leaves the cubic uncut, and an infinite extent gives one chord, not the cap.
    const Case cases[] = {
        {"30 x 12 by 6", P(30, 12), P(10, 4), P(20, 8), 6, 5},
        {"4 x 4 by 6", P(4, 4), P(1, 1), P(3, 3), 6, 1},
        {"taller than wide, by 7", P(10, 40), P(2.5f, 10), P(5, 20), 7, 5},
        {"no step", P(30, 12), P(10, 4), P(20, 8), 0, 0},
        {"a million wide, by 1", P(1e6f, 0), P(3e5f, 0), P(6e5f, 0), 1, Iterator::kMaxChords},
        {"an infinite end", P(inf, 0), P(1, 1), P(2, 2), 6, 1},
        {"an end at minus infinity", P(0, -inf), P(1, 1), P(2, 2), 1, 1},
    };
    for (const Case& c : cases) {
        IGeoPath2d path;
        path.AddMoveTo(0, 0);
        // The end point comes first and the two control points after it, the reverse of the order
        // in which the curve meets them.
        path.AddCCurveTo(c.end.x, c.end.y, c.control1.x, c.control1.y, c.control2.x, c.control2.y);
        const Iterator::SegmentData data = segmentAt(path, 1, c.step);
        EXPECT_EQ(data.op, IGeoPath2d::kCCurveTo) << c.what;
        EXPECT_EQ(data.start, P(0, 0)) << c.what;
        EXPECT_EQ(data.end, c.end) << c.what;
        EXPECT_EQ(data.curve.p1, c.control1) << c.what;
        EXPECT_EQ(data.subdivision.lengths.size(), c.chords) << c.what;
        const Iterator it(path);
        if (c.chords == 0) {
            // The length comes from the chords stored in the record, so an uncut cubic measures 0
            // although its ends are about 32 apart.
            EXPECT_EQ(it.ComputeSegmentLength(data), 0.0f) << c.what;
        }
    }

    // A straight cubic: its chord length, and the point halfway along it at parameter one half.
    IGeoPath2d straight;
    straight.AddMoveTo(0, 0);
    // The control points sit at one third and two thirds of the way to (30, 12), so the parameter
    // grows evenly with distance. That is why half the length, sqrt(900 + 144) / 2, falls at
    // parameter 0.5 and at (15, 6).
    straight.AddCCurveTo(30, 12, 10, 4, 20, 8);
    const Iterator::SegmentData data = segmentAt(straight, 1, 6);
    const Iterator it(straight);
    EXPECT_NEAR(it.ComputeSegmentLength(data), std::hypot(30.0, 12.0), 1e-4);
    P point;
    float parameter = -1;
    it.ComputeSegmentPos(0.5f, data, point, parameter);
    EXPECT_NEAR(point.x, 15, 1e-4);
    EXPECT_NEAR(point.y, 6, 1e-4);
    EXPECT_NEAR(parameter, 0.5, 1e-6);
    P tangent;
    ASSERT_TRUE(it.ComputeSegmentTangentVec(0.25f, data, tangent));
    // The ratio 12 / 30 checks the slope and leaves the length of the vector open.
    EXPECT_NEAR(tangent.y / tangent.x, 0.4, 1e-5);
}

TEST(GeoPathIterator, LinesMovesAndOpsWithoutLength) {
    // The checks below address these ops by index: 0 move-to, 1 line, 2 quadratic, 3 arc, 4
    // ellipse, 5 line. Inserting or reordering one shifts them all.
    IGeoPath2d path;
    path.AddMoveTo(2, 2);
    path.AddLineTo(5, 6);
    path.AddQCurveTo(9, 9, 7, 7);
    path.AddArc(P(0, 0), Dimensions<float>{4, 4}, 0, 90);
    path.AddEllipse(0, 0, 3, 3);
    path.AddLineTo(5, 6);
    // This iterator is never advanced; its Compute methods work on the record passed in, whichever
    // op that came from.
    const Iterator it(path);

    const Iterator::SegmentData line = segmentAt(path, 1, 6);
    EXPECT_EQ(line.op, IGeoPath2d::kLineTo);
    EXPECT_EQ(line.start, P(2, 2));
    EXPECT_EQ(line.end, P(5, 6));
    EXPECT_FLOAT_EQ(it.ComputeSegmentLength(line), 5.0f);
    struct PosCase {
        float t;
        P point;
        float parameter;
    };
    // Positions outside 0 to 1 are clamped to the ends, and the reported parameter is the clamped
    // one: -0.5 gives the start with 0, and 2 gives the end with 1.
    for (const PosCase& c :
         {PosCase{-0.5f, P(2, 2), 0}, PosCase{2, P(5, 6), 1}, PosCase{0.5f, P(3.5f, 4), 0.5f}}) {
        P point;
        float parameter = -1;
        it.ComputeSegmentPos(c.t, line, point, parameter);
        EXPECT_EQ(point, c.point) << c.t;
        EXPECT_EQ(parameter, c.parameter) << c.t;
    }
    P v;
    ASSERT_TRUE(it.ComputeSegmentTangentVec(0.3f, line, v));
    // A line's vector is end minus start, (5 - 2, 6 - 2), and is not scaled to unit length, unlike
    // the tangents expected in the next test.
    EXPECT_EQ(v, P(3, 4));

    // A move-to has a point and a position along the way from the start, but no length and no direction.
    const Iterator::SegmentData move = segmentAt(path, 0, 6);
    EXPECT_EQ(move.op, IGeoPath2d::kMoveTo);
    EXPECT_EQ(it.ComputeSegmentLength(move), 0.0f);
    EXPECT_FALSE(it.ComputeSegmentTangentVec(0, move, v));

    // A line that ends where it starts points along +x.
    const Iterator::SegmentData still = segmentAt(path, 5, 6);
    // The arc and the ellipse between the quadratic and this line leave the current point alone.
    EXPECT_EQ(still.start, P(9, 9)) << "the quadratic's end is the current point";
    Iterator::SegmentData zero = still;
    zero.start = zero.end;
    ASSERT_TRUE(it.ComputeSegmentTangentVec(0, zero, v));
    EXPECT_EQ(v, P(1, 0));

    // Quadratic curves, arcs and ellipses: no length, no position, no direction; the record keeps the rest.
    for (uint32_t index : {2u, 3u, 4u}) {
        Iterator::SegmentData data;
        // The odd values preset here and below show that a call left its output untouched, where a
        // default of zero could hide a write.
        data.end = P(-7, -7);
        Iterator walker(path);
        for (uint32_t i = 0; i < index; ++i)
            walker.Next();
        walker.GenerateSegmentData(P(1, 1), data, 6);
        EXPECT_EQ(data.op, path.m_ops[index]);
        EXPECT_EQ(data.end, P(-7, -7));
        EXPECT_EQ(it.ComputeSegmentLength(data), 0.0f);
        P point(-1, -1);
        float parameter = -1;
        it.ComputeSegmentPos(0.5f, data, point, parameter);
        EXPECT_EQ(point, P(-1, -1));
        EXPECT_EQ(parameter, -1.0f);
        P vector(-2, -2);
        EXPECT_FALSE(it.ComputeSegmentTangentVec(0.5f, data, vector));
        EXPECT_EQ(vector, P(-2, -2));
    }

    // Past the end.
    Iterator::SegmentData past;
    // A preset of 99 proves that the op is reset to 0 past the end, not merely left alone.
    past.op = 99;
    Iterator end(path);
    // Nine steps over six ops: calling Next() at the end must be harmless.
    for (int i = 0; i < 9; ++i)
        end.Next();
    EXPECT_TRUE(end.AtEnd());
    end.GenerateSegmentData(P(0, 0), past, 6);
    EXPECT_EQ(past.op, 0u);
    IGeoPath2d copy;
    end.CopyOpTo(copy, true);
    EXPECT_TRUE(copy.m_ops.empty());
}

TEST(GeoPathIterator, FirstAndLastDirections) {
    struct Case {
        const char* what;
        void (*build)(IGeoPath2d&);
        // Where this flag or `last` is false, the matching info is an empty placeholder and is not
        // compared.
        bool first;
        Iterator::TangentInfo firstInfo;
        bool last;
        Iterator::TangentInfo lastInfo;
    };
    // In these cases startIndex is endIndex - 1, so a segment at op 0 has this value, as 0 - 1
    // wraps in 32 bits.
    const uint32_t none = 0xFFFFFFFF;
    const Case cases[] = {
        {"a zero-length first line decides",
         [](IGeoPath2d& p) {
             p.AddMoveTo(0, 0);
             p.AddLineTo(0, 0);
             p.AddLineTo(0, 10);
         },
         true,
         {P(1, 0), 0, 1, P(0, 0), P(0, 0), IGeoPath2d::kLineTo},
         true,
         {P(0, 1), 1, 2, P(0, 0), P(0, 10), IGeoPath2d::kLineTo}},
        {"an ellipse is skipped",
         [](IGeoPath2d& p) {
             p.AddMoveTo(0, 0);
             p.AddLineTo(10, 0);
             // The last direction falls back to the line before the ellipse, so the indexes are
             // those of the line.
             p.AddEllipse(5, 5, 10, 10);
         },
         true,
         {P(1, 0), 0, 1, P(0, 0), P(10, 0), IGeoPath2d::kLineTo},
         true,
         {P(1, 0), 0, 1, P(0, 0), P(10, 0), IGeoPath2d::kLineTo}},
        {"cubics at both ends, indexes counting every op",
         [](IGeoPath2d& p) {
             p.AddEllipse(5, 5, 10, 10);
             p.AddMoveTo(1, 1);
             // The first direction runs from the start to the first control point: (1, 6) - (1, 1)
             // = (0, 5), which becomes (0, 1).
             p.AddCCurveTo(10, 1, 1, 6, 10, 6);
             p.AddQCurveTo(20, 20, 15, 15);
             // The last direction runs from the second control point to the end: (30, 30) - (33,
             // 26) = (-3, 4), of length 5, which becomes (-0.6, 0.8).
             p.AddCCurveTo(30, 30, 25, 25, 33, 26);
         },
         true,
         {P(0, 1), 1, 2, P(1, 1), P(10, 1), IGeoPath2d::kCCurveTo},
         true,
         {P(-0.6f, 0.8f), 3, 4, P(20, 20), P(30, 30), IGeoPath2d::kCCurveTo}},
        {"a line with no move-to starts at the origin",
         [](IGeoPath2d& p) { p.AddLineTo(0, -2); },
         true,
         {P(0, -1), none, 0, P(0, 0), P(0, -2), IGeoPath2d::kLineTo},
         true,
         {P(0, -1), none, 0, P(0, 0), P(0, -2), IGeoPath2d::kLineTo}},
        {"a single move-to", [](IGeoPath2d& p) { p.AddMoveTo(3, 3); }, false, {}, false, {}},
        {"nothing", [](IGeoPath2d&) {}, false, {}, false, {}},
    };
    auto check = [](const char* what, const Iterator::TangentInfo& got, const Iterator::TangentInfo& want) {
        EXPECT_NEAR(got.tangent.x, want.tangent.x, 1e-6) << what;
        EXPECT_NEAR(got.tangent.y, want.tangent.y, 1e-6) << what;
        EXPECT_EQ(got.startIndex, want.startIndex) << what;
        EXPECT_EQ(got.endIndex, want.endIndex) << what;
        EXPECT_EQ(got.start, want.start) << what;
        EXPECT_EQ(got.end, want.end) << what;
        EXPECT_EQ(got.op, want.op) << what;
    };
    for (const Case& c : cases) {
        IGeoPath2d path;
        c.build(path);
        Iterator it(path);
        // Stepping off op 0 shows that the search for the first direction restarts at the
        // beginning. In the case of a lone line this step already reaches the end, yet the line
        // must be found.
        it.Next();
        Iterator::TangentInfo info;
        ASSERT_EQ(it.FindFirstValidTangent(info), c.first) << c.what;
        if (c.first) {
            check(c.what, info, c.firstInfo);
            EXPECT_EQ(it.m_opIndex, c.firstInfo.endIndex) << "stops at the segment";
        }
        // The same iterator goes on from where the first search left it, and `info` is reused.
        ASSERT_EQ(it.FindLastValidTangent(info), c.last) << c.what;
        if (c.last) {
            check(c.what, info, c.lastInfo);
        }
        // The search for the last direction walks the whole path, so it finishes at the end
        // whether or not it found one.
        EXPECT_TRUE(it.AtEnd());
    }
}

} // namespace pathiteratortest
