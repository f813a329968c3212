// Pen stroke node: merging points into straight runs, repeats, the 1000-point cap, reset on activation, the
// last-point properties and the record that keeps the pen but not the stroke.
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Shapes/IVisualPen.h"
#include "ShapeTestSupport.h"

namespace penstroketest {

using namespace shapetest;

// Points fed to AddPoint in order, and the points the stroke should hold afterwards.
struct MergeCase {
    const char* name;
    std::vector<P> added;
    std::vector<P> kept;
};

TEST(PenStroke, MergesStraightRuns) {
    const MergeCase cases[] = {
        {"three points: the third starts a run", {P(0, 0), P(10, 0), P(20, 0)}, {P(0, 0), P(10, 0), P(20, 0)}},
        {"the fourth continues it", {P(0, 0), P(10, 0), P(20, 0), P(30, 0)}, {P(0, 0), P(10, 0), P(30, 0)}},
        {"vertical runs merge too", {P(0, 0), P(0, 10), P(0, 20), P(0, 30)}, {P(0, 0), P(0, 10), P(0, 30)}},
        {"a repeat is added once", {P(0, 0), P(4, 4), P(4, 4)}, {P(0, 0), P(4, 4)}},
        {"reversing starts a new run",
         {P(0, 0), P(10, 0), P(20, 0), P(25, 0), P(15, 0)},
         {P(0, 0), P(10, 0), P(25, 0), P(15, 0)}},
        {"a turn starts a new run", {P(0, 0), P(10, 0), P(20, 0), P(30, 0), P(30, 10)},
         {P(0, 0), P(10, 0), P(30, 0), P(30, 10)}},
    };
    for (const MergeCase& c : cases) {
        // A new scene for each case, so no run carries over from the case before.
        Scene<IVisualPen> s;
        for (const P& p : c.added)
            s.node->AddPoint(p);
        const IGeoPolygon2d& got = s.node->GetPolygon();
        // Stops the test on a wrong count; otherwise the loop below could index past the end of
        // c.kept.
        ASSERT_EQ(got.size(), c.kept.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.kept[i]) << c.name << ", point " << i;
    }
}

TEST(PenStroke, OpenTransparentFillAndTheCap) {
    Scene<IVisualPen> s;
    EXPECT_FALSE(s.node->IsClosed());
    EXPECT_EQ(s.node->GetFillAttributes().m_color.alpha, 0);
    // A zigzag never merges: 1000 points, then nothing more, merging ones included.
    for (int i = 0; i < 1100; ++i)
        s.node->AddPoint(P(float(i), float(i % 2)));
    // The last point stored is number 999 counting from 0, with y = 999 % 2 = 1; the 100 points
    // after it were dropped.
    ASSERT_EQ(s.node->GetPolygon().size(), 1000u);
    EXPECT_EQ(s.node->GetPolygon().back(), P(999, 1));
    s.node->AddPoint(P(1001, 1));
    EXPECT_EQ(s.node->GetPolygon().back(), P(999, 1));
    s.node->Reset();
    EXPECT_TRUE(s.node->GetPolygon().empty());
    tRect<float> r;
    s.node->GetRect(r);
    EXPECT_EQ(r, tRect<float>(0, 0, 0, 0));
    // Reset also lifts the cap: a stroke that was full takes points again.
    s.node->AddPoint(P(3, 4));
    EXPECT_EQ(s.node->GetPolygon().size(), 1u);
    s.node->onActiveTraversal(false);
    EXPECT_TRUE(s.node->GetPolygon().empty()) << "deactivation resets";
}

TEST(PenStroke, LastPointProperties) {
    Scene<IVisualPen> s;
    // Sends a single property to the node and returns how many it consumed.
    auto set = [&](const _data_member_info* info, float v) {
        std::vector<IProperty> props{IProperty(nullptr, info, IVariant(v))};
        auto it = props.begin(), end = props.end();
        return s.node->Set(it, end);
    };
    EXPECT_EQ(set(&g_PropDef_LocationY, 7), 1u);
    EXPECT_EQ(s.node->GetPolygon().back(), P(0, 7)) << "Y on an empty stroke adds (0, y)";
    set(&g_PropDef_LocationX, 20);
    set(&g_PropDef_LocationY, 30);
    // Setting x = 20 adds a second point that takes the current y, giving (20, 7). Setting y = 30
    // then corrects that same point instead of adding a third.
    ASSERT_EQ(s.node->GetPolygon().size(), 2u);
    EXPECT_EQ(s.node->GetPolygon().back(), P(20, 30)) << "X then Y adds one point";
    tRect<float> r;
    // The rectangle grew when (20, 7) was added and was not worked out again for the correction to
    // y = 30, so its bottom is still 7.
    s.node->GetRect(r);
    EXPECT_EQ(r.bottom, 7.0f) << "the corrected y waits for the next point";
    IPropertyList out;
    // Location on a stroke means its last point, returned as x and then y.
    EXPECT_EQ(s.node->Get(&g_PropDef_Location, out, ISceneGNode::kValueAsHeld), 2u);
    EXPECT_FLOAT_EQ(out[0].value.toFloat32(), 20.0f);
    EXPECT_FLOAT_EQ(out[1].value.toFloat32(), 30.0f);
}

TEST(PenStroke, DrawsAsAnOpenPolylineAndHitsNearIt) {
    Scene<IVisualPen> s;
    for (const P& p : {P(0, 0), P(40, 0), P(40, 40)})
        s.node->AddPoint(p);
    s.bounds();
    EXPECT_TRUE(s.hit(20, 2));
    // The point (20, 20) lies exactly on the straight line from the last point back to the first,
    // so one miss rules out both a fill and a closing edge.
    EXPECT_FALSE(s.hit(20, 20)) << "no fill, no closing edge";
}

TEST(PenStroke, RecordKeepsThePenNotTheStroke) {
    Scene<IVisualPen> s;
    s.node->AddPoint(P(1, 2));
    s.node->AddPoint(P(5, 9));
    IPenAttributes pen;
    pen.m_width = 7;
    pen.m_color = IRGB(10, 20, 30);
    s.node->SetFrameAttributes(pen);
    MemStorage out(true);
    s.node->Write(out);
    FileBase file("Scene");
    // The stroke had two points when it was written, so an empty polygon here means the record
    // left them out, while the pen of width 7 came through.
    auto* back = readRecord<IVisualPen>(file, out.m_buffer, NodeProps::kCurrentFormatVersion);
    EXPECT_TRUE(back->GetPolygon().empty());
    EXPECT_TRUE(back->GetFrameAttributes() == pen);
    EXPECT_FALSE(back->IsClosed());
    EXPECT_EQ(back->GetFillAttributes().m_color.alpha, 0);
    // Cloning, unlike the record, does carry the points over. The copy joins no group, so the test
    // owns it.
    std::unique_ptr<IVisualPen> copy(static_cast<IVisualPen*>(s.node->Clone()));
    EXPECT_EQ(copy->GetPolygon().size(), 2u);
}

} // namespace penstroketest
