// Joint nodes: children placed where Cairo's matrix puts them, change reports, the old-file fold of the group
// location, records, clones, the joint interface, and TransformRect.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ReportingGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"

namespace jointnodetest {

using scenetest::ReportingGroup;

// The script prints one case per line: seven joint parameters, then the expected places of the
// four points as x, y pairs. Each case uses a fresh joint, and the child's bounds transform has to
// map the same points to the same places within 1e-3.
TEST(JointNode, ChildrenLandWhereCairoPutsThem) {
    std::istringstream table(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/Framework/joint_node_reference.py")}));
    // The order counts: the expected pairs are read from the line in this same order.
    const float points[4][2] = {{0, 0}, {10, 0}, {3, 7}, {-20, 12.5f}};
    std::string line;
    int cases = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        float tx, ty, rot, sx, sy, px, py;
        in >> tx >> ty >> rot >> sx >> sy >> px >> py;
        IJointNode joint;
        auto* child = new AVisualRect();
        joint.InsertChild(child, -1);
        joint.SetJointTranslation(tx, ty, 0);
        joint.SetJointRotation(0, 0, rot);
        joint.SetJointScaling(sx, sy, 1);
        joint.SetJointPivotXY(px, py);
        IWorldBoundsTraversalContext ctx;
        ctx.m_force = true;
        // The setters ran on the joint, not on the child, so the child's transform is read only
        // after this pass has gone down the tree.
        joint.WorldBoundsTraversal(ctx);
        const ITransform2d& world = child->GetBoundsXform();
        for (const auto& p : points) {
            double ex, ey;
            in >> ex >> ey;
            tPoint<float> q(p[0], p[1]);
            world.Transform(q);
            EXPECT_NEAR(q.x, ex, 1e-3) << line;
            EXPECT_NEAR(q.y, ey, 1e-3) << line;
        }
        ++cases;
    }
    // If the script printed nothing, the loop would compare nothing and the test would pass; the
    // count prevents that.
    EXPECT_EQ(cases, 6);
}

TEST(JointNode, SettersReportOnlyChanges) {
    ReportingGroup parent;
    auto* joint = new IJointNode();
    parent.InsertChild(joint, -1);
    joint->onActiveTraversal(true);
    // Insertion and activation may have reported as well; after clearing, the list holds only what
    // the setters add.
    parent.m_reported.clear();
    EXPECT_TRUE(joint->SetJointTranslation(3, 4, 0));
    const size_t first = parent.m_reported.size();
    EXPECT_GT(first, 0u);
    EXPECT_FALSE(joint->SetJointTranslation(3, 4, 0));
    EXPECT_EQ(parent.m_reported.size(), first);
    // Through the joint interface the node's own setter runs.
    void* part = nullptr;
    // The interface comes back as a void pointer, so it must already point at the MJoint part for
    // the static_cast below to be valid.
    ASSERT_EQ(joint->GetInterface(4, &part), 0);
    EXPECT_TRUE(static_cast<MJoint*>(part)->SetJointRotation(0, 0, 15));
    // The repeated translation added no report, so the earlier count still serves as the baseline
    // here.
    EXPECT_GT(parent.m_reported.size(), first);
    EXPECT_EQ(joint->GetTransformMatrix(), joint->GetJointTransform2d());
}

// A joint node record as a file of `version` holds it: node base, group (location, no children), joint.
ByteString oldRecord(uint32_t version, float locX, float locY, float pivotX, float pivotY) {
    // The first two words are the id and name that JointRecord::read takes off the stream before
    // it calls Read.
    MemStorage out(true);
    out << uint32_t(1) << uint32_t(0) << uint16_t(0) << uint16_t(0x0004);
    if (version >= 0x90015)
        out << int32_t(0);
    out << static_cast<uint8_t>(3) << locX << locY;
    out << int32_t(0);
    if (version > 0x90012)
        out << int32_t(1000);
    out << 1.0f << 1.0f << 0.0f << 2.0f << 3.0f << pivotX << pivotY; // translation, rotation, scale, pivot
    return out.m_buffer;
}

class JointRecord : public ::testing::Test {
protected:
    // The new joint goes into m_file before it is read, and the callers use the returned pointer
    // without deleting it.
    IJointNode* read(const ByteString& bytes, uint32_t version) {
        m_file.SetFormatVersion(version);
        auto* joint = new IJointNode();
        m_file.InsertChild(joint, -1);
        MemStorage in(bytes, false);
        uint32_t id, name;
        in >> id >> name;
        joint->Read(&m_file, in);
        // A field taken under the wrong version condition would leave bytes over or shift the end.
        // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(in.Tell(), in.Size());
        return joint;
    }
    FileBase m_file{"Scene"};
};

TEST_F(JointRecord, OldFilesFoldTheGroupLocation) {
    IJointNode* folded = read(oldRecord(0x90020, 10, 20, 0, 5), 0x90020);
    // The location is scaled by the joint and added to its translation: 1 + 2 * 10 = 21 and 1 + 3
    // * 20 = 61. The group location is then zero, so it does not count twice.
    EXPECT_EQ(folded->GetTranslation(), tPoint<float>(21, 61));
    EXPECT_EQ(folded->GetGLocation(), tPoint<float>(0, 0));
    // With pivot (4, 5) nothing is folded and the location stays in the group. The pivot (0, 5)
    // above did fold, so a y other than zero does not prevent it.
    IJointNode* pivoted = read(oldRecord(0x90020, 10, 20, 4, 5), 0x90020);
    EXPECT_EQ(pivoted->GetTranslation(), tPoint<float>(1, 1));
    EXPECT_EQ(pivoted->GetGLocation(), tPoint<float>(10, 20));
    // One version later the same fields are taken as they stand, so the translation remains (1,
    // 1).
    IJointNode* newer = read(oldRecord(0x90021, 10, 20, 0, 5), 0x90021);
    EXPECT_EQ(newer->GetTranslation(), tPoint<float>(1, 1));
}

TEST_F(JointRecord, RoundTripCloneAndFactory) {
    ISceneGraphFactory factory;
    std::unique_ptr<ISceneGNode> made(factory.CreateNode(47, nullptr));
    auto* joint = dynamic_cast<IJointNode*>(made.get());
    ASSERT_NE(joint, nullptr);
    joint->SetJointTranslation(5, 6, 0);
    joint->SetJointPivotXY(1, 2);
    joint->InsertChild(new AVisualRect(), -1);
    std::unique_ptr<ISceneGNode> copy(joint->Clone());
    auto* c = dynamic_cast<IJointNode*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetNumChildren(), 1);
    EXPECT_EQ(c->GetTranslation(), tPoint<float>(5, 6));

    m_file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    // This joint never gets a parent, so the test deletes it itself at the end.
    auto* alone = new IJointNode();
    alone->SetJointTranslation(5, 6, 0);
    alone->SetJointScaling(2, 2, 1);
    MemStorage out(true);
    alone->Write(out);
    IJointNode* back = read(out.m_buffer, NodeProps::kCurrentFormatVersion);
    // Comparing matrices checks translation and scaling together after the round trip.
    EXPECT_EQ(back->GetTransformMatrix(), alone->GetTransformMatrix());
    delete alone;
}

TEST(TransformRect, AxisAlignedRotatedAndMirrored) {
    tRect<float> out;
    ITransform2d move;
    move.SetViaParameters(5, 5, 0, 1, 1);
    EXPECT_TRUE(TransformRect(tRect<float>(0, 0, 10, 20), move, out, nullptr));
    EXPECT_EQ(out, tRect<float>(5, 5, 15, 25));

    ITransform2d turn;
    turn.SetViaParameters(0, 0, 90, 1, 1);
    tPoint<float> corners[4];
    // A quarter turn maps (x, y) to (-y, x), so (10, 20) lands on (-20, 10). The sides are still
    // parallel to the axes, yet the result is false; `out` is then the box around the four mapped
    // corners.
    EXPECT_FALSE(TransformRect(tRect<float>(0, 0, 10, 20), turn, out, corners));
    EXPECT_NEAR(out.left, -20, 1e-4);
    EXPECT_NEAR(out.top, 0, 1e-4);
    EXPECT_NEAR(out.right, 0, 1e-4);
    EXPECT_NEAR(out.bottom, 10, 1e-4);
    EXPECT_NEAR(corners[1].y, 10, 1e-4) << "top-right corner mapped second";
    EXPECT_NEAR(corners[2].x, -20, 1e-4);

    ITransform2d mirror;
    mirror.SetViaParameters(0, 0, 0, -1, 1);
    // Mirroring counts as axis-aligned. The edges are mapped one by one, so right becomes 10 * -1
    // = -10 and lies left of left; callers must not assume a positive width.
    EXPECT_TRUE(TransformRect(tRect<float>(0, 0, 10, 20), mirror, out, nullptr));
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.right, -10) << "not normalised";
}

} // namespace jointnodetest
