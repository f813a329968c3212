// The path interpolator (measuring, length-proportional durations, the walk with stops, loops and the stop
// end, segment times records) and the path factory's record, with cubic lengths checked against a NumPy/SciPy
// reference.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2d.h"
#include "AppFramework/Framework/Timelines/IGeoPath2dInterpolator.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace pathinterpolatortest {

using Point = IGeoPath2dInterpolator::EvaluatedPoint;

// Move to (0,0), line to (100,0), line to (100,50).
IGeoPath2d lPath() {
    // The opening move is segment 0 and has no length. The two lines are 100 and 50 long, 150 in
    // all, so a duration of 3 splits into 0, 2 and 1.
    IGeoPath2d path;
    path.AddMoveTo(0, 0);
    path.AddLineTo(100, 0);
    path.AddLineTo(100, 50);
    return path;
}

// Turns a walk's points into one string, so a single comparison covers order, flags, positions,
// segments and tangents. P marks a path point, W a wrapped one, and each point ends with a space,
// which the expected strings must keep.
std::string describe(const std::vector<Point>& points) {
    std::ostringstream text;
    for (const Point& p : points)
        text << (p.m_atPathPoint ? "P" : "") << (p.m_wrapped ? "W" : "") << "(" << p.m_pos.x << ","
             << p.m_pos.y << ")s" << p.m_segment << "t(" << p.m_tangent.x << "," << p.m_tangent.y << ") ";
    return text.str();
}

// Each call starts with an empty list, so the text holds the points of this step alone, while the
// position carries on from the step before.
std::string advance(IGeoPath2dInterpolator& walk, float dt) {
    std::vector<Point> out;
    walk.Advance(dt, out);
    return describe(out);
}

TEST(PathInterpolator, MeasuresAndWalksAPath) {
    IGeoPath2d path = lPath();
    IGeoPath2dInterpolator walk;
    walk.ResetToPath(path, false);
    walk.SetPathDuration(3.0f);
    std::vector<float> durations;
    walk.GetSegmentDurations(durations);
    // 150 units in 3 seconds is 50 units a second: 100 / 50 = 2 for the first line, 50 / 50 = 1
    // for the second, and nothing for the move.
    EXPECT_EQ(durations, (std::vector<float>{0, 2, 1}));
    EXPECT_EQ(walk.GetTotalDuration(), 3.0f);
    EXPECT_EQ(walk.GetTotalLength(), 150.0f);
    EXPECT_FALSE(walk.ContainsNonLinearSegmentTimes());

    // One second covers 50 units. The step reports the path point it passes and then the place
    // where it ends. The tangent is the line's whole vector (100,0), not a unit vector.
    EXPECT_EQ(advance(walk, 1.0f), "P(0,0)s0t(0,0) (50,0)s1t(100,0) ");
    // The first second of this step finishes the first line. The half second left is half of the
    // second line's one second, hence (100,25).
    EXPECT_EQ(advance(walk, 1.5f), "P(100,0)s1t(100,0) (100,25)s2t(0,50) ");
    EXPECT_FALSE(walk.IsFinished());
    // 1 + 1.5 + 0.5 uses up the 3 seconds exactly. The last path point is reported once, with no
    // second point for the place where the step ends.
    EXPECT_EQ(advance(walk, 0.5f), "P(100,50)s2t(0,50) ") << "the stop end ends with the path's end";
    EXPECT_TRUE(walk.IsFinished());
    EXPECT_EQ(walk.GetLastPos().x, 100.0f);
    EXPECT_EQ(walk.GetLastPos().y, 50.0f);

    walk.Reset();
    EXPECT_EQ(advance(walk, 0.0f), "P(0,0)s0t(0,0) (0,0)s1t(100,0) ")
        << "a zero step passes the opening move";

    // Start and end come from the path and not from the walk, which at this moment stands at the
    // beginning again.
    tPoint<float> start, end;
    walk.GetPathStartEndLoc(start, end);
    EXPECT_EQ(start.x, 0.0f);
    EXPECT_EQ(end.y, 50.0f);
}

TEST(PathInterpolator, StopsAtEachPointAndLoops) {
    IGeoPath2d path = lPath();
    IGeoPath2dInterpolator walk;
    walk.ResetToPath(path, false);
    walk.SetPathDuration(3.0f);
    walk.StopAtEachPoint(true);
    // 2.5 seconds would reach (100,25) without stops. With them the step breaks off at the path
    // point just passed and reports the start of the next segment, whatever time is left.
    EXPECT_EQ(advance(walk, 2.5f), "P(0,0)s0t(0,0) (0,0)s1t(100,0) ");
    EXPECT_EQ(advance(walk, 2.5f), "P(100,0)s1t(100,0) (100,0)s2t(0,50) ");

    walk.StopAtEachPoint(false);
    walk.SetEndAction(AFactory::AtEndLoop);
    // The walk stands at the start of segment 2 after the two stops, so it must go back before the
    // loop is measured. The durations survive the reset.
    walk.Reset();
    // One pass takes 3 seconds, and the half second left is a quarter of the first line's 2
    // seconds, so the walk ends at x = 25.
    EXPECT_EQ(advance(walk, 3.5f),
              "P(0,0)s0t(0,0) P(100,0)s1t(100,0) P(100,50)s2t(0,50) PW(0,0)s0t(0,0) (25,0)s1t(100,0) ")
        << "the first point after the restart is marked wrapped";
    EXPECT_FALSE(walk.IsFinished());
}

TEST(PathInterpolator, DurationsByHandAndDegenerateWalks) {
    IGeoPath2d path = lPath();
    IGeoPath2dInterpolator walk;
    walk.ResetToPath(path, false);
    walk.SetPathDuration(3.0f);
    walk.SetSegmentDuration(0, 5.0f);
    EXPECT_EQ(walk.GetSegmentDuration(0), 0.0f) << "segment 0 keeps its duration";
    // An index past the last segment reads as 0 and does not throw.
    EXPECT_EQ(walk.GetSegmentDuration(99), 0.0f);
    // The proportional share of segment 2 is 1 second. A difference of 0.00005 still counts as
    // proportional, while 4 seconds does not and makes the total 0 + 2 + 4 = 6.
    walk.SetSegmentDuration(2, 1.00005f);
    EXPECT_FALSE(walk.ContainsNonLinearSegmentTimes()) << "within the tolerance";
    walk.SetSegmentDuration(2, 4.0f);
    EXPECT_EQ(walk.GetTotalDuration(), 6.0f);
    EXPECT_TRUE(walk.ContainsNonLinearSegmentTimes());

    // A looping walk whose durations are all 0 passes the path once per step.
    IGeoPath2dInterpolator still;
    // No duration is set here, so a pass uses up no time. Without a limit per step, a loop like
    // this would never come to the end of the second it is given.
    still.ResetToPath(path, false);
    still.SetEndAction(AFactory::AtEndLoop);
    std::vector<Point> out;
    still.Advance(1.0f, out);
    EXPECT_LE(out.size(), 5u) << describe(out);

    // Quadratic curves, arcs and unknown op bytes are segments of length 0; the walk ends after the last op.
    IGeoPath2d odd;
    odd.AddMoveTo(0, 0);
    odd.AddQCurveTo(10, 10, 5, 0);
    odd.AddArc(tPoint<float>(0, 0), Dimensions<float>{10, 10}, 0, 90);
    // The byte goes straight into the op list and brings no coordinates, so the line after it must
    // still find its own.
    odd.m_ops.push_back(0x7A);
    odd.AddLineTo(30, 40);
    IGeoPath2dInterpolator strange;
    strange.ResetToPath(odd, false);
    ASSERT_EQ(strange.GetSegmentCount(), 5u);
    // From (0,0) to (30,40) is 50. Had an earlier op moved the current point to (10,10), the
    // length would be about 36.1.
    EXPECT_EQ(strange.GetTotalLength(), 50.0f) << "the line starts from (0,0) after ops without geometry";
    strange.SetPathDuration(1.0f);
    out.clear();
    strange.Advance(10.0f, out);
    EXPECT_TRUE(strange.IsFinished());
    EXPECT_EQ(strange.GetLastPos().x, 30.0f);

    // An interpolator that was never given a path reports no points and must return from the step.
    IGeoPath2dInterpolator empty;
    out.clear();
    empty.Advance(1.0f, out);
    EXPECT_TRUE(out.empty());
}

TEST(PathInterpolator, SegmentTimesRecords) {
    IGeoPath2d path = lPath();
    IGeoPath2dInterpolator walk;
    walk.ResetToPath(path, false);
    // These durations are not in proportion to the lengths, so equal values after reading can come
    // only from the record.
    walk.SetSegmentDurations({0.0f, 1.5f, 4.0f});
    MemStorage out(true);
    walk.WriteSegmentTimes(out);
    IGeoPath2dInterpolator back;
    back.ResetToPath(path, false);
    MemStorage in(out.m_buffer, false);
    EXPECT_TRUE(back.ReadSegmentTimes(nullptr, in));
    EXPECT_EQ(back.GetSegmentDuration(1), 1.5f);
    EXPECT_EQ(back.GetSegmentDuration(2), 4.0f);
    EXPECT_EQ(back.GetTotalDuration(), 5.5f);

    // This path has two segments while the record holds three durations. The reader must refuse
    // it, because durations belong to segments by index.
    IGeoPath2d shorter;
    shorter.AddMoveTo(0, 0);
    shorter.AddLineTo(1, 1);
    IGeoPath2dInterpolator mismatch;
    mismatch.ResetToPath(shorter, false);
    MemStorage again(out.m_buffer, false);
    EXPECT_THROW(mismatch.ReadSegmentTimes(nullptr, again), IException) << "a count that is not the path's";

    // Two bytes short, the record runs out before it is whole, and the reader must throw instead
    // of filling in the rest.
    ByteString cut = out.m_buffer;
    cut.resize(cut.size() - 2);
    MemStorage cutIn(cut, false);
    EXPECT_THROW(back.ReadSegmentTimes(nullptr, cutIn), IException);
}

TEST(PathInterpolator, CubicLengthsAgreeWithTheReference) {
    // Each row is the start, the two control points and the end. The second row is a straight line
    // of 90, and the last is a single point of length 0.
    const std::vector<std::vector<float>> curves = {
        {0, 0, 0, 100, 100, 100, 100, 0},        {0, 0, 30, 0, 60, 0, 90, 0},
        {10, 10, 400, -50, -200, 300, 250, 250}, {0, 0, 2, 3, 4, -1, 5, 2},
        {-50, 20, 500, 20, -500, 80, 50, 80},    {0, 0, 0, 0, 0, 0, 0, 0},
    };
    std::vector<std::string> args = {
        "/usr/bin/python3", testsupport::dataPath("AppFramework/Framework/cubic_length_reference.py")};
    // All curves go to the script in one run, eight numbers per curve. Its answers are read back
    // in the same order, three numbers each.
    for (const auto& curve : curves)
        for (float v : curve)
            args.push_back(std::to_string(v));
    std::istringstream reference(testsupport::runProgram(args));
    for (const auto& c : curves) {
        SCOPED_TRACE(std::to_string(c[2]) + "," + std::to_string(c[3]) + " to " + std::to_string(c[6]));
        unsigned n = 0;
        double chords = 0, arc = 0;
        ASSERT_TRUE(reference >> n >> chords >> arc);
        IGeoPath2d path;
        path.AddMoveTo(c[0], c[1]);
        // AddCCurveTo takes the end point first and the control points after it, so the row's last
        // pair moves to the front.
        path.AddCCurveTo(c[6], c[7], c[2], c[3], c[4], c[5]);
        IGeoPath2dInterpolator walk;
        walk.ResetToPath(path, false);
        ASSERT_EQ(walk.GetSegmentCount(), 2u);
        const auto& segment = walk.GetSegment(1);
        // The number of pieces must match exactly. A different subdivision could still give nearly
        // the same length, which the tolerance below would let through.
        EXPECT_EQ(segment.m_data.subdivision.lengths.size(), n);
        // The tolerance is relative, but the floor of 1 keeps it at 1e-4 for the curve of length
        // 0.
        EXPECT_NEAR(segment.m_length, chords, 1e-4 * std::max(1.0, chords));
        // Chords cut corners, so their sum lies below the true arc length, here by less than 1%.
        // The straight row, at 90, stays out: its chords equal its arc, and a strict comparison
        // could not hold.
        if (arc >= 100) {
            EXPECT_LT(segment.m_length, arc);
            EXPECT_GT(segment.m_length, arc * 0.99);
        }
    }
}

TEST(PathFactory, RecordsKeepHandSetDurationsOnly) {
    IFactoryPath2d factory;
    factory.SetDuration(3.0f);
    factory.SetPath(lPath());
    factory.SetEndAction(AFactory::AtEndLoop);
    MemStorage proportional(true);
    factory.Write(proportional);
    // End action, duration, then the path record; the flag byte is the record's last byte.
    EXPECT_EQ(proportional.m_buffer.back(), 0);

    IScene file;
    MemStorage in(proportional.m_buffer, false);
    IFactoryPath2d read;
    read.Read(&file, in);
    // The record carries no segment times, so these are worked out again from the 3 seconds and
    // the lengths 100 and 50.
    EXPECT_EQ(read.GetInterpolator().GetSegmentDuration(1), 2.0f);
    EXPECT_EQ(read.GetInterpolator().GetSegmentDuration(2), 1.0f);
    EXPECT_EQ(read.GetEndAction(), AFactory::AtEndLoop);
    tPoint<float> pos;
    float duration = 0;
    read.GetPathPoint(2, pos, duration);
    EXPECT_EQ(pos.x, 100.0f) << "the path comes back in absolute coordinates";
    EXPECT_EQ(pos.y, 50.0f);
    EXPECT_EQ(duration, 1.0f);

    factory.SetPathPoint(2, tPoint<float>(100, 20), 2.5f);
    EXPECT_EQ(factory.GetDuration(), 4.5f);
    MemStorage byHand(true);
    factory.Write(byHand);
    MemStorage in2(byHand.m_buffer, false);
    IFactoryPath2d read2;
    read2.Read(&file, in2);
    std::vector<float> durations;
    read2.GetInterpolator().GetSegmentDurations(durations);
    EXPECT_EQ(durations, (std::vector<float>{0.0f, 2.0f, 2.5f}));

    IFactoryPath2d copy(read2);
    read2.GetPath().SetPointPos(1, tPoint<float>(7, 7));
    copy.GetPathPoint(1, pos, duration);
    EXPECT_EQ(pos.x, 100.0f) << "a copy walks its own path";
}

} // namespace pathinterpolatortest

namespace pathinterpolatortest {

// The fuzz seeds were written by Python's struct module (fixed-width integers, little-endian): our readers
// must decode them whole.
TEST(PathFactory, ReadsRecordsWrittenElsewhere) {
    // Loads a seed without its first byte, which is not part of the record. The check for an empty
    // file keeps the start iterator from passing the end.
    auto seed = [](const char* name) {
        const std::string path =
            testsupport::dataPath(std::string("AppFramework/Framework/value_factory_fuzz_seeds/") + name);
        const std::string bytes = testsupport::readFile(path);
        EXPECT_FALSE(bytes.empty()) << path;
        return ByteString(bytes.begin() + (bytes.empty() ? 0 : 1), bytes.end());
    };
    IScene file;
    {
        MemStorage in(seed("numeric_bounce.bin"), false);
        // The seeds hold integers of fixed width, so the compact form must be switched off before
        // the first read.
        in.m_compactInts = false;
        IFactoryNumeric numeric;
        numeric.Read(&file, in);
        // Nothing may be left over: a field read with the wrong width would leave bytes behind or
        // run past the end.
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_EQ(numeric.GetDuration(), 1.5f);
        EXPECT_EQ(numeric.GetStartValue(), 7.0f);
        EXPECT_EQ(numeric.GetEndValue(), 3.0f);
        EXPECT_EQ(numeric.GetEquation(), Animation::AnimationEquations::BounceEaseOut);
    }
    {
        MemStorage in(seed("path_times.bin"), false);
        in.m_compactInts = false;
        IFactoryPath2d factory;
        factory.Read(&file, in);
        EXPECT_EQ(in.Remaining(), 0u);
        std::vector<float> durations;
        factory.GetInterpolator().GetSegmentDurations(durations);
        EXPECT_EQ(durations, (std::vector<float>{0.0f, 1.5f, 2.5f}));
        tPoint<float> pos;
        float duration = 0;
        factory.GetPathPoint(2, pos, duration);
        EXPECT_EQ(pos.x, 100.0f) << "relative offsets come back absolute";
        EXPECT_EQ(pos.y, 50.0f);
    }
    {
        MemStorage in(seed("path_proportional.bin"), false);
        in.m_compactInts = false;
        IFactoryPath2d factory;
        factory.Read(&file, in);
        EXPECT_EQ(in.Remaining(), 0u);
        // Only the total is checked here, with a little room for rounding in the shares.
        EXPECT_NEAR(factory.GetInterpolator().GetTotalDuration(), 3.0f, 1e-5);
    }
}

} // namespace pathinterpolatortest
