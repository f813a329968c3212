// Line node: the segment and its rectangle, line change reports, moving, the refit after a layout change,
// canvas padding and hits, bounds contribution, properties and the record.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/ReportingGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Shapes/IVisualLine2d.h"
#include "Utils/Storage/MemStorage.h"

namespace linenodetest {

using scenetest::ReportingGroup;

// Fixture for one line node under a group that logs change reports. The constructor inserts the
// node, activates it and then clears the log, so a test sees only the reports caused by its own
// calls.
struct Scene {
    Scene() {
        group.InsertChild(node, -1);
        node->onActiveTraversal(true);
        group.m_reported.clear();
    }
    // Runs the bounds traversal with a fresh context. Tests call it again after changing the line
    // or the pen and before testing hits, because hits are checked against the canvas rectangle
    // this traversal works out.
    IWorldBoundsTraversalContext bounds() {
        IWorldBoundsTraversalContext ctx;
        node->WorldBoundsTraversal(ctx);
        return ctx;
    }
    // With flags 0 the point must lie near the line itself; with flag 1 lying inside the bounds is
    // enough.
    bool hit(int x, int y, uint32_t flags = 0) {
        IHitDetectContext ctx;
        ctx.m_x = x;
        ctx.m_y = y;
        ctx.m_flags = flags;
        IHitDetectReturnData out;
        return node->HitDetectTraversal(ctx, out);
    }
    ReportingGroup group;
    IVisualLine2d* node = new IVisualLine2d();
};

using Names = std::vector<std::string>;
using P = tPoint<float>;

TEST(LineNode, NewLineAndChangeReports) {
    Scene s;
    tPoint<float> a, b;
    s.node->GetLine(a, b);
    EXPECT_EQ(a, P(-50, -50));
    EXPECT_EQ(b, P(50, 50));
    tRect<float> r;
    s.node->GetRect(r);
    EXPECT_EQ(r, tRect<float>(-50, -50, 50, 50));
    EXPECT_EQ(s.node->GetClassFlags() & AVisual::kBoxPick, 0);
    EXPECT_TRUE(s.node->AllowsPenScaling());
    EXPECT_FALSE(s.node->IsClosed());

    // Setting the line it already has must stay silent, so the log is still empty for the real
    // change below.
    s.node->SetLine(P(-50, -50), P(50, 50));
    EXPECT_TRUE(s.group.m_reported.empty());
    // Only the second point's y changes, from 50 to 20, so the line's own reports narrow down to
    // Point2 and Y, with nothing for Point1 or X.
    s.node->SetLine(P(-50, -50), P(50, 20));
    // The rectangle's reports come first (SetWorldRect), then the line's.
    const Names& got = s.group.m_reported;
    ASSERT_GE(got.size(), 3u);
    // Compares just the last three entries, since the number of rectangle reports before them is
    // left open.
    EXPECT_EQ(Names(got.end() - 3, got.end()), (Names{"Line", "Point2", "Y"}));
}

TEST(LineNode, MovingAndRefitting) {
    Scene s;
    s.node->SetLine(P(10, 90), P(60, 20));
    s.node->SetLocation(P(45, 65), false); // centre from (35, 55): move by (10, 10)
    tPoint<float> a, b;
    s.node->GetLine(a, b);
    EXPECT_EQ(a, P(20, 100));
    EXPECT_EQ(b, P(70, 30));

    s.node->SetLine(P(10, 90), P(60, 20));
    // The line ran from bottom left to top right of its old box. The refit keeps each end at its
    // own corner of the new box: the start goes to (left, bottom) = (0, 100), the end to (right,
    // top) = (200, 0).
    s.node->SetWorldRect(tRect<float>(0, 0, 200, 100), true);
    s.node->GetLine(a, b);
    EXPECT_EQ(a, P(0, 100));
    EXPECT_EQ(b, P(200, 0));
}

TEST(LineNode, CanvasRectangleAndHits) {
    Scene s;
    s.node->SetLine(P(0, 10), P(40, 10));
    s.bounds();
    // A horizontal line has no height of its own, so the 8 to 12 span is all padding: 2 pixels on
    // either side of y = 10 with the new node's pen.
    const tRect<int> c = s.node->GetBoundingRect();
    EXPECT_EQ(c.top, 8);
    EXPECT_EQ(c.bottom, 12);
    EXPECT_TRUE(s.hit(20, 8));
    EXPECT_FALSE(s.hit(20, 7)) << "within the tolerance but outside the canvas rectangle";
    EXPECT_TRUE(s.hit(20, 11));

    IPenAttributes pen;
    pen.m_width = 0;
    s.node->SetFrameAttributes(pen);
    s.bounds();
    EXPECT_FALSE(s.hit(20, 10)) << "width 0 horizontal: empty canvas rectangle";

    s.node->SetLine(P(0, 0), P(40, 40));
    s.bounds();
    // The distance to the diagonal is |22 - 20| / sqrt(2), about 1.4, which is under 3. For (30,
    // 20) it is about 7.1, so that point misses, yet it lies inside the 0 to 40 box and
    // bounds-only picking takes it.
    EXPECT_TRUE(s.hit(22, 20)) << "diagonal with width 0: hit within 3 pixels";
    EXPECT_FALSE(s.hit(30, 20));
    EXPECT_TRUE(s.hit(30, 20, 1)) << "bounds-only picking";
}

TEST(LineNode, NonContributorsMergeNothing) {
    Scene s;
    s.node->SetLine(P(0, 0), P(30, 20));
    // Each call starts a new context, so the second one cannot carry over what the first merged.
    IWorldBoundsTraversalContext with = s.bounds();
    EXPECT_GT(with.m_canvasBounds.right, with.m_canvasBounds.left);
    s.node->SetIsBoundsContributor(false);
    IWorldBoundsTraversalContext without = s.bounds();
    EXPECT_EQ(without.m_canvasBounds.right - without.m_canvasBounds.left, 0);
}

TEST(LineNode, PropertiesAndRecord) {
    Scene s;
    std::vector<IProperty> props{IProperty(nullptr, &g_PropDef_LinePt1X, IVariant(5.0f))};
    auto it = props.begin();
    auto end = props.end();
    EXPECT_EQ(s.node->Set(it, end), 1u);
    tPoint<float> a, b;
    s.node->GetLine(a, b);
    EXPECT_EQ(a, P(5, -50));
    IPropertyList out;
    // Asking for the whole line yields four numbers, the first point's x and y followed by the
    // second point's, so out[0] is the x just set and out[3] the untouched y of 50.
    EXPECT_EQ(s.node->Get(&g_PropDef_Line, out, ISceneGNode::kValueAsHeld), 4u);
    EXPECT_FLOAT_EQ(out[0].value.toFloat32(), 5.0f);
    EXPECT_FLOAT_EQ(out[3].value.toFloat32(), 50.0f);

    IPenAttributes pen;
    pen.m_width = 6;
    pen.m_startArrowHead = true;
    s.node->SetFrameAttributes(pen);
    MemStorage stream(true);
    s.node->Write(stream);
    FileBase file("Scene");
    // The version must be set before Read, which takes the record's layout from the file.
    file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    auto* back = new IVisualLine2d();
    file.InsertChild(back, -1);
    MemStorage in(stream.m_buffer, false);
    // The record opens with two words that Read does not expect, so they are taken off the stream
    // first.
    uint32_t id, name;
    in >> id >> name;
    back->Read(&file, in);
    // Ending exactly at the stream's end shows that Read consumes just what Write produced.
    EXPECT_EQ(in.Tell(), in.Size());
    tPoint<float> c, d;
    back->GetLine(c, d);
    EXPECT_EQ(c, a);
    EXPECT_EQ(d, b);
    EXPECT_TRUE(back->GetFrameAttributes() == pen);
}

} // namespace linenodetest
