// Vector paths: bounds and counts behind the dirty flag, equality of the cache, editing by point number,
// transforms, the relative form, and the even-odd and edge hit tests against Cairo's in_fill and in_stroke.
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "TestSupport/RunProgram.h"

namespace pathtest {

using P = tPoint<float>;
using R = tRect<float>;

// "M 0 0 l 10 0 ..." from the ops and floats; unknown op bytes as "?" and their number.
std::string describePath(const IGeoPath2d& path) {
    std::string out;
    size_t f = 0;
    for (uint8_t op : path.m_ops) {
        if (!out.empty())
            out += ' ';
        if (IGeoPath2d::FloatCountOf(op) == 0) {
            out += "?" + std::to_string(op);
            continue;
        }
        out += static_cast<char>(op);
        for (uint32_t i = 0; i < IGeoPath2d::FloatCountOf(op) && f < path.m_coords.size(); ++i) {
            char text[32];
            std::snprintf(text, sizeof text, " %g", path.m_coords[f++]);
            out += text;
        }
    }
    return out;
}

// A path from the text describePath gives (known ops only).
IGeoPath2d parsePath(const std::string& text) {
    IGeoPath2d path;
    std::istringstream in(text);
    std::string op;
    while (in >> op) {
        float f[6] = {};
        for (uint32_t i = 0; i < IGeoPath2d::FloatCountOf(static_cast<uint8_t>(op[0])); ++i)
            in >> f[i];
        switch (op[0]) {
        case 'M':
            path.AddMoveTo(f[0], f[1]);
            break;
        case 'l':
            path.AddLineTo(f[0], f[1]);
            break;
        case 'q':
            path.AddQCurveTo(f[0], f[1], f[2], f[3]);
            break;
        case 'c':
            path.AddCCurveTo(f[0], f[1], f[2], f[3], f[4], f[5]);
            break;
        case 'a':
            path.AddArc(P(f[0], f[1]), Dimensions<float>{f[2], f[3]}, f[4], f[5]);
            break;
        case 'e':
            path.AddEllipse(f[0], f[1], f[2], f[3]);
            break;
        default:
            ADD_FAILURE() << "unknown op " << op;
        }
    }
    return path;
}

TEST(GeoPath, BoundsAndCounts) {
    struct Case {
        const char* path;
        R bounds;
        uint32_t points;
        uint32_t segments;
    };
    const Case cases[] = {
        {"", R(0, 0, 0, 0), 0, 0},
        {"M 0 0 l 10 0", R(0, 0, 10, 0), 2, 1},
        // The move-to's single point is replaced by the ellipse box, not extended.
        {"M 0 0 e 10 10 5 5", R(10, 10, 15, 15), 2, 1},
        // An arc contributes its whole box, whatever its angles; a line's extent is united with it.
        {"M -5 1 l 3 1 a 0 0 10 20 0 90", R(-5, 0, 10, 20), 3, 2},
        // The quadratic curve's control polygon, not its tight bounds.
        {"M 0 0 q 10 0 5 20", R(0, 0, 10, 20), 2, 1},
        // The cubic's tight bounds from the current point.
        {"M 0 0 c 10 0 0 10 10 10", R(0, 0, 10, 7.5f), 2, 1},
        {"M 100 100 M 0 0 c 10 0 0 10 10 10", R(0, 0, 100, 100), 3, 1},
        // A cubic that is a single point is an empty rectangle: it changes nothing.
        {"M 3 4 l 5 4 c 5 4 5 4 5 4", R(3, 4, 5, 4), 3, 2},
        {"l 2 -3", R(2, -3, 2, -3), 1, 1},
    };
    for (const Case& c : cases) {
        const IGeoPath2d path = parsePath(c.path);
        EXPECT_TRUE(path.m_bDirty);
        EXPECT_EQ(path.GetNumPoints(), c.points) << c.path;
        EXPECT_EQ(path.GetNumSegments(), c.segments) << c.path;
        EXPECT_FALSE(path.m_bDirty);
        EXPECT_EQ(path.m_bounds, c.bounds) << c.path;
    }

    // For the ops M, a, l the points are numbered without the arc.
    const IGeoPath2d mal = parsePath("M 1 1 a 0 0 4 4 0 90 l 7 8");
    EXPECT_EQ(mal.GetNumPoints(), 3u);
    EXPECT_EQ(mal.GetNumSegments(), 2u);
    EXPECT_EQ(mal.GetPointPos(1), P(7, 8));
    EXPECT_EQ(mal.GetPointPos(2), P(0, 0));
    EXPECT_EQ(mal.GetPointPos(0xFFFFFFFF), P(0, 0));

    // An op byte of no known kind is one op with no floats and counts as nothing.
    IGeoPath2d odd = parsePath("M 1 2 l 3 4");
    odd.m_ops.insert(odd.m_ops.begin() + 1, 'z');
    EXPECT_EQ(odd.GetNumPoints(), 2u);
    EXPECT_EQ(odd.GetPointPos(1), P(3, 4));
    EXPECT_EQ(odd.m_bounds, R(1, 2, 3, 4));
}

TEST(GeoPath, EqualityComparesTheCache) {
    const IGeoPath2d a = parsePath("M 0 0 l 10 0 c 1 2 3 4 5 6");
    IGeoPath2d b = a;
    EXPECT_TRUE(a.Equals(b));
    b.updateBounds();
    EXPECT_FALSE(a.Equals(b)) << "only one refreshed";
    a.updateBounds();
    EXPECT_TRUE(a.Equals(b));

    IGeoPath2d c = parsePath("M 0 0 l 10 0 c 1 2 3 4 5 7");
    c.updateBounds();
    EXPECT_FALSE(a.Equals(c));

    IGeoPath2d withNaN = parsePath("M 0 0");
    withNaN.m_coords[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(withNaN.Equals(withNaN));

    IGeoPath2d reset = a;
    reset.Reset();
    EXPECT_TRUE(reset.Equals(IGeoPath2d()));
    EXPECT_EQ(reset.m_bounds, IGeoPath2d::invertedBounds());
    EXPECT_EQ(IGeoPath2d::invertedBounds().left, std::numeric_limits<float>::max());
}

TEST(GeoPath, EditingByPointNumber) {
    struct Case {
        const char* what;
        const char* before;
        std::function<void(IGeoPath2d&)> edit;
        const char* after;
        // Rebuilt or moved, hence dirty, even when nothing changed; false where the edit does not start.
        bool dirty = true;
    };
    const Case cases[] = {
        {"insert at the op count appends", "M 1 1 l 2 2", [](IGeoPath2d& p) { p.InsertLineTo(2, P(5, 6)); },
         "M 1 1 l 2 2 l 5 6"},
        {"insert before the move-to", "M 1 1 l 2 2", [](IGeoPath2d& p) { p.InsertLineTo(0, P(5, 6)); },
         "M 5 6 l 1 1 l 2 2"},
        {"insert before a cubic", "M 0 0 c 9 9 1 1 2 2", [](IGeoPath2d& p) { p.InsertLineTo(1, P(5, 6)); },
         "M 0 0 l 5 6 c 9 9 1 1 2 2"},
        {"insert out of range", "M 1 1 l 2 2", [](IGeoPath2d& p) { p.InsertLineTo(5, P(5, 6)); },
         "M 1 1 l 2 2"},
        {"insert into nothing", "", [](IGeoPath2d& p) { p.InsertLineTo(7, P(5, 6)); }, "M 5 6"},
        // Arcs carry no number: point 2 is the line after the arc.
        {"insert past an arc", "M 0 0 a 0 0 4 4 0 90 l 3 3",
         [](IGeoPath2d& p) { p.InsertLineTo(1, P(5, 6)); }, "M 0 0 a 0 0 4 4 0 90 l 5 6 l 3 3"},
        {"remove a line", "M 0 0 l 10 0 l 10 10", [](IGeoPath2d& p) { p.RemovePoint(1); }, "M 0 0 l 10 10"},
        {"remove the move-to", "M 0 0 l 10 0 l 10 10", [](IGeoPath2d& p) { p.RemovePoint(0); },
         "M 10 0 l 10 0 l 10 10"},
        {"remove a move-to before an ellipse", "M 0 0 e 1 1 2 2 c 5 5 1 1 2 2",
         [](IGeoPath2d& p) { p.RemovePoint(0); }, "e 1 1 2 2 M 5 5 c 5 5 1 1 2 2"},
        {"remove out of range", "M 0 0 l 10 0", [](IGeoPath2d& p) { p.RemovePoint(9); }, "M 0 0 l 10 0"},
        {"curve control points", "M 0 0 l 10 0",
         [](IGeoPath2d& p) { p.SetCurveControlPoints(0, P(2, 2), P(8, 2)); }, "M 0 0 c 10 0 2 2 8 2"},
        {"curve control points of an ellipse's place", "M 0 0 e 1 1 2 2 l 4 4",
         [](IGeoPath2d& p) { p.SetCurveControlPoints(0, P(2, 2), P(8, 2)); }, "M 0 0 c 0 0 2 2 8 2 l 4 4"},
        {"curve control points without a leading move-to", "l 10 0",
         [](IGeoPath2d& p) { p.SetCurveControlPoints(0, P(2, 2), P(8, 2)); }, "l 10 0", false},
        {"keep the first two ops", "M 0 0 l 1 1 l 2 2 l 3 3", [](IGeoPath2d& p) { p.RemoveAllPointsSafe(); },
         "M 0 0 l 1 1"},
        {"two ops stay", "M 0 0 l 1 1", [](IGeoPath2d& p) { p.RemoveAllPointsSafe(); }, "M 0 0 l 1 1", false},
        // The control points on both sides of a cubic's end move with it.
        {"move a cubic's end", "M 0 0 c 10 0 1 1 9 1 c 20 0 11 1 19 1",
         [](IGeoPath2d& p) { p.SetPointPos(1, P(12, 3)); }, "M 0 0 c 12 3 1 1 11 4 c 20 0 13 4 19 1"},
        // A quadratic's control follows its own end; a following quadratic keeps its control.
        {"move a quadratic's end", "M 0 0 q 10 0 5 5 q 20 0 15 5",
         [](IGeoPath2d& p) { p.SetPointPos(1, P(10, 2)); }, "M 0 0 q 10 2 5 7 q 20 0 15 5"},
        {"move a move-to before a cubic", "M 0 0 c 10 0 1 1 9 1",
         [](IGeoPath2d& p) { p.SetPointPos(0, P(-1, -1)); }, "M -1 -1 c 10 0 0 0 9 1"},
        {"move out of range", "M 0 0 l 1 1", [](IGeoPath2d& p) { p.SetPointPos(2, P(5, 5)); }, "M 0 0 l 1 1"},
    };
    for (const Case& c : cases) {
        IGeoPath2d path = parsePath(c.before);
        path.updateBounds();
        c.edit(path);
        EXPECT_EQ(describePath(path), c.after) << c.what;
        EXPECT_EQ(path.m_bDirty, c.dirty) << c.what;
    }
}

TEST(GeoPath, TransformsAndScaling) {
    ITransform2d turn;
    turn.SetViaParameters(0, 0, 90, 1, 1);
    IGeoPath2d path = parsePath("M 1 0 l 2 0 q 3 0 3 1 c 4 0 4 1 4 2 e 10 0 5 7 a 10 0 4 6 0 45");
    path.XformPositions(turn);
    const P expected[] = {turn(P(1, 0)), turn(P(2, 0)), turn(P(3, 0)), turn(P(3, 1)),
                          turn(P(4, 0)), turn(P(4, 1)), turn(P(4, 2)), turn(P(10, 0))};
    const float* f = path.m_coords.data();
    const size_t mapped[] = {0, 2, 4, 6, 8, 10, 12, 14};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(P(f[mapped[i]], f[mapped[i] + 1]), expected[i]) << i;
    // The ellipse and arc keep their size and angles; only the box origin moves.
    EXPECT_EQ(f[16], 5.0f);
    EXPECT_EQ(f[17], 7.0f);
    EXPECT_EQ(P(f[18], f[19]), turn(P(10, 0)));
    EXPECT_EQ(f[20], 4.0f);
    EXPECT_EQ(f[23], 45.0f);

    // The exact identity changes nothing and leaves the cache valid; a transform that is not bit for bit
    // the identity marks the path dirty even when it maps every point to itself.
    path.updateBounds();
    const IGeoPath2d before = path;
    path.XformPositions(ITransform2d::Identity());
    EXPECT_TRUE(path.Equals(before));
    ITransform2d flagged;
    flagged.m_flags = ITransform2d::kTranslate;
    path.XformPositions(flagged);
    EXPECT_EQ(path.m_coords, before.m_coords);
    EXPECT_TRUE(path.m_bDirty);

    IGeoPath2d line = parsePath("M 0 0 l 10 0");
    line.ScaleToRect(R(0, 0, 100, 50));
    EXPECT_EQ(describePath(line), "M 0 25 l 100 25");
    IGeoPath2d box = parsePath("M 2 4 l 6 4 l 6 12");
    box.ScaleToRect(R(-10, 0, 10, 4));
    EXPECT_EQ(describePath(box), "M -10 0 l 10 0 l 10 4");
    box.updateBounds();
    EXPECT_EQ(box.m_bounds, R(-10, 0, 10, 4));
}

TEST(GeoPath, RelativeForm) {
    const IGeoPath2d absolute =
        parsePath("M 1 2 l 4 6 q 5 7 4 8 a 10 10 3 3 0 90 c 7 9 5 7 6 8 e 20 20 5 5 M 0 0 l 1 1");
    IGeoPath2d relative;
    absolute.ConvertAbsoluteToRelative(relative);
    EXPECT_EQ(describePath(relative),
              "M 1 2 l 3 4 q 1 1 0 2 a 5 3 3 3 0 90 c 2 2 0 0 1 1 e 13 11 5 5 M 0 0 l 1 1");
    IGeoPath2d back;
    relative.ConvertRelativeToAbsolute(back);
    EXPECT_EQ(describePath(back), describePath(absolute));

    // The output is reset first, and may be the path itself.
    IGeoPath2d same = absolute;
    same.ConvertAbsoluteToRelative(same);
    EXPECT_EQ(describePath(same), describePath(relative));
    IGeoPath2d used = parsePath("M 9 9 l 9 9 l 9 9");
    relative.ConvertRelativeToAbsolute(used);
    EXPECT_EQ(describePath(used), describePath(absolute));
}

TEST(GeoPath, HitTestsAgreeWithCairo) {
    std::istringstream table(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/path_reference.py")}));
    std::string line;
    IGeoPath2d path;
    float tolerance = 0;
    int paths = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "path") {
            in >> tolerance;
            std::string rest;
            std::getline(in, rest);
            path = parsePath(rest);
            ++paths;
            continue;
        }
        float x, y;
        int fill, strokeClosed, strokeOpen;
        double closedLines, openLines, cubics;
        in >> x >> y >> fill >> strokeClosed >> strokeOpen >> closedLines >> openLines >> cubics;
        const P p(x, y);
        const std::string at =
            "path " + std::to_string(paths) + " at " + std::to_string(x) + "," + std::to_string(y);
        // The crossing test follows cubics by chords within the tolerance: points within twice the tolerance
        // of a cubic, or 0.01 of a line, are left to either answer.
        ASSERT_FALSE(in.fail()) << line;
        if (closedLines > 0.01 && cubics > 2 * tolerance) {
            EXPECT_EQ(path.ContainsPoint(p, true, tolerance), fill != 0) << at;
        }
        // A cubic is hit for certain within the tolerance and never beyond twice the tolerance; Cairo's own
        // outline is within 0.01 (its coordinates are fixed-point, 1/256).
        const bool cubicDecided = cubics < tolerance - 0.01 || cubics > 2 * tolerance;
        if (cubicDecided && std::fabs(closedLines - tolerance) > 0.01) {
            EXPECT_EQ(path.HitTestEdges(p, true, tolerance), strokeClosed != 0) << at << " closed";
        }
        if (cubicDecided && std::fabs(openLines - tolerance) > 0.01) {
            EXPECT_EQ(path.HitTestEdges(p, false, tolerance), strokeOpen != 0) << at << " open";
        }
    }
    EXPECT_GT(paths, 0);
}

TEST(GeoPath, HitTestRules) {
    // Even-odd: the centre of a five-pointed star drawn in one stroke is outside.
    const IGeoPath2d star = parsePath("M 0 -10 l 5.878 8.09 l -9.511 -3.09 l 9.511 -3.09 l -5.878 8.09");
    EXPECT_FALSE(star.ContainsPoint(P(0, 0), true, 1));
    EXPECT_TRUE(star.ContainsPoint(P(0, -6), true, 1));

    // The closing edge counts only when asked for, and it closes the last sub-path.
    const IGeoPath2d open = parsePath("M 10 0 l 0 0 l 10 10");
    EXPECT_TRUE(open.ContainsPoint(P(5, 2), true, 1));
    EXPECT_FALSE(open.ContainsPoint(P(5, 2), false, 1));
    EXPECT_TRUE(open.HitTestEdges(P(10.5, 5), true, 1));
    EXPECT_FALSE(open.HitTestEdges(P(10.5, 5), false, 1));
    const IGeoPath2d two = parsePath("M 100 0 l 110 0 l 110 10 M 10 0 l 0 0 l 10 10");
    EXPECT_FALSE(two.HitTestEdges(P(105, 5), true, 1)) << "the first sub-path is never closed";
    EXPECT_TRUE(two.HitTestEdges(P(10, 5), true, 1));

    // Quadratic curves, arcs and ellipses are not tested, and do not move the current point: a line after a
    // "q" is measured from the point before it.
    const IGeoPath2d curved = parsePath("M 0 0 q 20 0 10 10 l 0 20 e 50 50 10 10 a 60 60 10 10 0 360");
    EXPECT_FALSE(curved.HitTestEdges(P(20, 0), false, 1)) << "on the quadratic's end";
    EXPECT_FALSE(curved.HitTestEdges(P(55, 50), false, 1)) << "on the ellipse";
    EXPECT_TRUE(curved.HitTestEdges(P(0.5, 10), false, 1)) << "on the line from (0, 0)";
    EXPECT_FALSE(curved.HitTestEdges(P(10, 10), false, 1));
    EXPECT_FALSE(curved.ContainsPoint(P(5, 10), false, 1)) << "the line runs from (0, 0), not from (20, 0)";
    EXPECT_TRUE(curved.ContainsPoint(P(-5, 10), false, 1));

    // A zero-length line is a point; the tolerance is a closed distance.
    const IGeoPath2d dot = parsePath("M 5 5 l 5 5");
    EXPECT_TRUE(dot.HitTestEdges(P(8, 9), false, 5));
    EXPECT_FALSE(dot.HitTestEdges(P(8, 9.01f), false, 5));
}

TEST(GeoPath, DamagedPathsAreReadNoFurther) {
    // Ops whose floats are missing, not-a-number points and a zero tolerance: every query ends, reads no
    // float that is not there, and the edits keep what they can.
    IGeoPath2d cut = parsePath("M 1 2 l 3 4");
    cut.m_ops.push_back(IGeoPath2d::kCCurveTo);
    cut.m_ops.push_back(0);
    cut.m_coords.push_back(5);
    IGeoPath2d nan = parsePath("M 0 0 c 10 10 1 1 2 2 l 5 5");
    nan.m_coords[3] = std::numeric_limits<float>::quiet_NaN();
    nan.m_coords[4] = std::numeric_limits<float>::infinity();
    // An op byte of no known kind after the last float.
    IGeoPath2d unknown = parsePath("M 1 2 l 3 4");
    unknown.m_ops.push_back('z');
    for (IGeoPath2d* path : {&cut, &nan, &unknown}) {
        path->updateBounds();
        path->HitTestEdges(P(1, 1), true, 0);
        path->ContainsPoint(P(1, 1), true, -1);
        path->GetPointPos(2);
        path->SetPointPos(2, P(0, 0));
        IGeoPath2d relative;
        path->ConvertAbsoluteToRelative(relative);
        ITransform2d t;
        t.SetViaParameters(1, 1, 30, 2, 2);
        IGeoPath2d moved = *path;
        moved.XformPositions(t);
        path->InsertLineTo(1, P(0, 0));
        path->RemovePoint(0);
        path->Dump();
    }
    // The lines survive the edits; the cut cubic and the zero byte are dropped by the rebuilds.
    EXPECT_EQ(describePath(cut), "M 0 0 l 0 0 l 3 4");
}

} // namespace pathtest
