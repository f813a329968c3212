// Visual node base and rectangle visual: the redraw mark, locks, sizing options, size operations and their
// record byte, the locked SetWorldRect and the order of what it reports, insets, bounds merging, dirty
// rectangles of a small scene, box hits, sizing to an actor, records by format version and the canvas-pixel
// conversion.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRecords.h"
#include "AppFramework/Framework/SceneGraph/ReportingGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "Utils/Storage/MemStorage.h"

namespace visualrecttest {

using scenetest::ReportingGroup;

// An active rectangle visual inside a reporting group; the activation's own report is dropped.
struct Scene {
    // Inserting the node before activating it matters: activation reports to the parent, and those
    // reports must land in this group before the two counters are reset. Each test can then
    // compare the whole report list instead of searching it for new entries.
    Scene() {
        group.InsertChild(node, -1);
        node->onActiveTraversal(true);
        group.m_reported.clear();
        group.m_boundsChanges = 0;
    }
    ReportingGroup group;
    AVisualRect* node = new AVisualRect();
};

using Names = std::vector<std::string>;

// Edges run left, top, right, bottom. With no arguments it gives the all-zero rectangle, which the
// tables below use as the expected value when nothing was merged.
tRect<float> R(float l = 0, float t = 0, float r = 0, float b = 0) {
    return tRect<float>(l, t, r, b);
}

TEST(Visual, RedrawMarkVisibilityAndInterface) {
    Scene s;
    s.node->SetLastCanvasRect(tRect<int>());
    ASSERT_TRUE(s.node->IsRedrawMarked()); // activation marks
    IWorldToCanvasTraversalContext canvas;
    // Without this pass the mark left by activation would still be set, and the checks below could
    // not tell whether SetVisible had set it.
    s.node->WorldToCanvasTraversal(canvas); // the canvas pass clears the mark
    ASSERT_FALSE(s.node->IsRedrawMarked());

    // The node is already visible, so this changes nothing: it neither marks a redraw nor reports.
    s.node->SetVisible(true);
    EXPECT_FALSE(s.node->IsRedrawMarked());
    EXPECT_TRUE(s.group.m_reported.empty());
    s.node->SetVisible(false);
    EXPECT_TRUE(s.node->IsRedrawMarked()) << "marked before Visible is cleared";
    EXPECT_FALSE(s.node->IsVisible());
    EXPECT_EQ(s.group.m_reported, Names{"Visible"});

    void* part = nullptr;
    // A result of 0 means the interface was found and 1 means it was not. The pointer compared is
    // that of the MSizeMove base, not of the whole object. The failed query runs while part is
    // still non-null, which proves that a miss overwrites it with null.
    EXPECT_EQ(s.node->GetInterface(17, &part), 0);
    EXPECT_EQ(part, static_cast<MSizeMove*>(s.node));
    EXPECT_EQ(s.node->GetInterface(5, &part), 1);
    EXPECT_EQ(part, nullptr);
    EXPECT_TRUE(s.node->GetClassFlags() & AVisual::kBoxPick);
}

TEST(Visual, LocksAndSizingOptions) {
    Scene s;
    s.node->SetPositionLocked(MSizeMove::kPosLockBoth);
    // A new lock replaces the old one instead of adding to it: after Both, setting Y must clear
    // the X bit in the class flags.
    s.node->SetPositionLocked(MSizeMove::kPosLockY);
    EXPECT_EQ(s.node->GetPositionLocked(), MSizeMove::kPosLockY);
    EXPECT_EQ(s.node->GetClassFlags() & (AVisual::kLockX | AVisual::kLockY), AVisual::kLockY);
    // The value 7 is outside the enumeration and is taken as unlocked. It still counts as a change
    // from the Y lock, so it gives the third LockPosition report.
    s.node->SetPositionLocked(static_cast<MSizeMove::PosLocked_t>(7));
    EXPECT_EQ(s.node->GetPositionLocked(), MSizeMove::kPosUnlocked);
    s.node->SetDimensionLocked(MSizeMove::kDimsLockWidth);
    EXPECT_EQ(s.node->GetDimensionsLocked(), MSizeMove::kDimsLockWidth);
    EXPECT_EQ(s.group.m_reported, (Names{"LockPosition", "LockPosition", "LockPosition", "LockDimensions"}));

    s.group.m_reported.clear();
    s.node->SetSizeTo(MSizeMove::kSizeToActor);
    // Setting the same option again is silent, so just one SizeTo is expected for the two calls.
    s.node->SetSizeTo(MSizeMove::kSizeToActor);
    EXPECT_EQ(s.group.m_reported, Names{"SizeTo"});
    EXPECT_TRUE(s.node->BoundsSizesToParent());
    // The node falls back to its own rectangle instead of keeping the actor setting, so this is a
    // real change and is reported once more.
    s.node->SetSizeTo(MSizeMove::kSizeToContent); // completed only by the text node
    EXPECT_EQ(s.node->GetSizeTo(), MSizeMove::kSizeToOwnRect);
    EXPECT_EQ(s.group.m_reported, (Names{"SizeTo", "SizeTo"}));
}

TEST(Visual, SizeOpsAndTheirRecordByte) {
    Scene s;
    // X may run from 0 to 31 and Y from 0 to 7, the ranges that fit in five and three bits of the
    // single record byte.
    EXPECT_TRUE(s.node->SetSizeOps(5, 3));
    EXPECT_EQ(s.group.m_reported, Names{"SizeOps"});
    EXPECT_TRUE(s.node->SetSizeOps(5, 3));
    EXPECT_EQ(s.group.m_reported.size(), 1u) << "unchanged values report nothing";
    // One bad value refuses the pair as a whole. In (32, 0) the Y value is valid, yet Y must stay
    // 3 and not become 0.
    for (auto [x, y] : {std::pair{32, 0}, {-1, 0}, {0, 8}, {0, -1}}) {
        EXPECT_FALSE(s.node->SetSizeOps(x, y)) << x << "," << y;
        EXPECT_EQ(s.node->GetSizeOpX(), 5);
        EXPECT_EQ(s.node->GetSizeOpY(), 3);
    }

    MemStorage out(true);
    s.node->Write(out);
    ByteString record = out.m_buffer;
    MemStorage base(true);
    // The qualified call skips virtual dispatch and writes just the base class part. Its length is
    // therefore the offset at which the visual's own data starts in the full record.
    s.node->ISceneGNode::Write(base);
    ASSERT_GT(record.size(), base.m_buffer.size());
    // X sits in the upper five bits and Y in the lower three: 5 * 8 + 3 = 43 = 0x2B.
    EXPECT_EQ(record[base.m_buffer.size()], 0x2B);

    // All bits set give the largest values of both fields, 31 and 7, so this shows that neither
    // field loses a bit or leaks into the other when read.
    record[base.m_buffer.size()] = 0xFF;
    FileBase file("Scene");
    auto* back = new AVisualRect();
    file.InsertChild(back, -1);
    MemStorage in(record, false);
    // Read starts after the id and the name, so both must be taken off the stream first or every
    // later field would be read from the wrong offset.
    uint32_t id, name;
    in >> id >> name;
    back->Read(&file, in);
    EXPECT_EQ(back->GetSizeOpX(), 31);
    EXPECT_EQ(back->GetSizeOpY(), 7);
}

TEST(Visual, PropertiesThroughTheChain) {
    Scene s;
    // A property with several values is a leading entry followed by Cont entries. SizeOps takes
    // one Cont, for Y, and Rect takes three, for top, right and bottom. Order is the sole link
    // between a Cont and its owner, so entries can't be shuffled.
    IPropertyList list{IProperty(nullptr, &g_PropDef_SizeOps, IVariant(4)),
                       IProperty(nullptr, &g_PropDef_Cont, IVariant(2)),
                       IProperty(nullptr, &g_PropDef_BoxPick, IVariant(false)),
                       IProperty(nullptr, &g_PropDef_SizeToActor, IVariant(true)),
                       IProperty(nullptr, &g_PropDef_Rect, IVariant(0.0f)),
                       IProperty(nullptr, &g_PropDef_Cont, IVariant(0.0f)),
                       IProperty(nullptr, &g_PropDef_Cont, IVariant(10.0f)),
                       IProperty(nullptr, &g_PropDef_Cont, IVariant(20.0f))};
    auto it = list.begin();
    auto end = list.end();
    // Set moves the iterator past the entries it consumed, including their Cont entries. The
    // assertion leaves the test on a zero result, so an entry that no class accepts can't keep the
    // loop running for ever.
    while (it != end)
        ASSERT_NE(s.node->Set(it, end), 0u);
    EXPECT_EQ(s.node->GetSizeOpX(), 4);
    EXPECT_EQ(s.node->GetSizeOpY(), 2);
    EXPECT_FALSE(s.node->GetClassFlags() & AVisual::kBoxPick);
    EXPECT_EQ(s.node->GetSizeTo(), MSizeMove::kSizeToActor);
    tRect<float> r;
    s.node->GetRect(r);
    EXPECT_EQ(r, R(0, 0, 10, 20));

    IPropertyList got;
    // Get returns the number of entries it appended, and they have the same shape that Set
    // accepts: X under SizeOps, then Y under Cont.
    EXPECT_EQ(s.node->Get(&g_PropDef_SizeOps, got, ISceneGNode::kValueAsHeld), 2u);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].info, &g_PropDef_Cont);
    EXPECT_EQ(got[1].value.toInt32(), 2);
    got.clear();
    EXPECT_EQ(s.node->Get(&g_PropDef_Insets, got, ISceneGNode::kValueAsHeld), 4u);
}

TEST(VisualRect, SetWorldRectRefusalsAndLockedReportOrder) {
    Scene s;
    // Three different refusals: right is less than left, the rectangle equals the one a new node
    // already has, and one edge is not a number. None of them may report or count a bounds change.
    EXPECT_FALSE(s.node->SetWorldRect(R(10, 0, 0, 10), false));
    EXPECT_FALSE(s.node->SetWorldRect(R(-50, -50, 50, 50), false));
    EXPECT_FALSE(s.node->SetWorldRect(R(0, std::nanf(""), 10, 10), false));
    EXPECT_TRUE(s.group.m_reported.empty());
    EXPECT_EQ(s.group.m_boundsChanges, 0);

    s.node->SetDimensionLocked(MSizeMove::kDimsLockWidth);
    s.group.m_reported.clear();
    // The locked width stays 100 and is centred in the requested span: the middle of 0 to 300 is
    // 150, giving 100 to 200. The height is free and becomes 40. Width is therefore missing from
    // the reports, while the centre moves from (0, 0) to (150, 20), so X and Y both appear.
    EXPECT_TRUE(s.node->SetWorldRect(R(0, 0, 300, 40), false));
    tRect<float> r;
    s.node->GetRect(r);
    EXPECT_EQ(r, R(100, 0, 200, 40));
    EXPECT_EQ(s.group.m_reported,
              (Names{"Rect", "Dims", "Height", "FinalizedWorldRect", "Location", "X", "Y"}));
    // However many properties are reported, the parent hears of one bounds change per call.
    EXPECT_EQ(s.group.m_boundsChanges, 1);
}

TEST(VisualRect, LocationAndSizeUnderLocks) {
    Scene s;
    s.node->SetPositionLocked(MSizeMove::kPosLockBoth);
    s.group.m_reported.clear();
    // The last argument decides whether locks are overridden. With false the position lock wins
    // and the call is silent; with true the same move goes through.
    s.node->SetLocation(tPoint<float>(30, 40), false);
    tRect<float> r;
    s.node->GetRect(r);
    EXPECT_EQ(r, R(-50, -50, 50, 50));
    EXPECT_TRUE(s.group.m_reported.empty());
    s.node->SetLocation(tPoint<float>(30, 40), true);
    s.node->GetRect(r);
    // Location is the centre of the rectangle: 30 - 50 = -20 and 40 - 50 = -10, with the size
    // still 100 by 100.
    EXPECT_EQ(r, R(-20, -10, 80, 90));
    s.node->SetLocationRel(-30, -40, true);
    s.node->GetRect(r);
    EXPECT_EQ(r, R(-50, -50, 50, 50));

    s.node->SetPositionLocked(MSizeMove::kPosUnlocked);
    // A negative width refuses the whole call, so the valid height of 10 is not applied either.
    s.node->SetSize(-1, 10, false);
    s.node->GetRect(r);
    EXPECT_EQ(r, R(-50, -50, 50, 50));
    // Zero is an accepted size. The rectangle shrinks around its centre, here the origin, to a
    // single point.
    s.node->SetSize(0, 0, false);
    s.node->GetRect(r);
    EXPECT_EQ(r, R(0, 0, 0, 0));
}

TEST(VisualRect, InsetsClampAndCross) {
    struct Case {
        // Insets move each edge inwards and negative ones move it outwards, so (-10, -10, -10,
        // -10) grows the 100 by 50 rectangle to 120 by 70. In the first row left would be 80 and
        // right 60, so both become 70. In the last row top would be 30 and bottom 20, so both
        // become 25.
        tRect<float> insets, finalized;
    } cases[] = {
        {R(80, 0, 40, 0), R(70, 0, 70, 50)}, // crossed: both at the mean of L + 80 and R - 40
        {R(-10, -10, -10, -10), R(-10, -10, 110, 60)},
        {R(500, 0, 0, 0), R(100, 0, 100, 50)}, // clamped to the width
        {R(0, 30, 0, 30), R(0, 25, 100, 25)},
    };
    for (const Case& c : cases) {
        Scene s;
        s.node->SetWorldRect(R(0, 0, 100, 50), false);
        s.group.m_reported.clear();
        s.node->SetInsets(c.insets);
        EXPECT_EQ(s.node->GetFinalizedWorldRect(), c.finalized);
        EXPECT_EQ(s.group.m_reported, (Names{"Insets", "FinalizedWorldRect"}));
        // Repeating the same insets reports nothing, even in the row whose value of 500 had to be
        // clamped.
        s.node->SetInsets(c.insets);
        EXPECT_EQ(s.group.m_reported.size(), 2u);
    }
}

TEST(VisualRect, BoundsMergeIntoTheContext) {
    struct Case {
        tRect<float> rect;
        bool contributor, visible;
        // Expected world bounds, unrounded. A rectangle without width still counts, but one with
        // neither width nor height leaves the context as it was.
        tRect<float> world;
        // Expected canvas bounds, with all edges rounded down: 20.5 gives 20 and 40.5 gives 40. A
        // node that is no bounds contributor still adds to these, though not to the world bounds.
        tRect<int> canvas;
    } cases[] = {
        {R(0.5f, 1.5f, 10.5f, 20.5f), true, true, R(10.5f, 21.5f, 20.5f, 40.5f), tRect<int>(10, 21, 20, 40)},
        {R(0, 0, 0, 10), true, true, R(10, 20, 10, 30), tRect<int>(10, 20, 10, 30)}, // a line still merges
        {R(3, 3, 3, 3), true, true, R(), tRect<int>()},
        {R(0, 0, 10, 10), false, true, R(), tRect<int>(10, 20, 20, 30)},
        {R(0, 0, 10, 10), true, false, R(), tRect<int>()},
    };
    for (const Case& c : cases) {
        AVisualRect node;
        node.SetWorldRect(c.rect, true);
        node.SetIsBoundsContributor(c.contributor);
        // The hidden row loses input as well, so the node takes part in neither drawing nor hit
        // testing, and both context rectangles keep their initial zeros.
        if (!c.visible) {
            node.SetVisible(false);
            node.SetInputEnabled(false);
        }
        IWorldBoundsTraversalContext ctx;
        ctx.m_transform.SetViaParameters(10, 20, 0, 1, 1);
        node.WorldBoundsTraversal(ctx);
        EXPECT_EQ(ctx.m_worldBounds, c.world);
        EXPECT_EQ(ctx.m_canvasBounds, c.canvas);
    }
}

TEST(VisualRect, RotatedBoundsAndTheirCanvasRect) {
    AVisualRect node;
    node.SetWorldRect(R(-10, -5, 10, 5), true);
    IWorldBoundsTraversalContext ctx;
    // A quarter turn swaps the extents: 20 by 10 becomes 10 by 20. Local bounds include the
    // rotation but not the offset of (100, 100). They are compared with a tolerance because the
    // rotation is computed in floating point.
    ctx.m_transform.SetViaParameters(100, 100, 90, 1, 1);
    EXPECT_TRUE(node.WorldBoundsTraversal(ctx));
    const tRect<float> lb = node.GetLocalBounds();
    EXPECT_NEAR(lb.left, -5, 1e-4);
    EXPECT_NEAR(lb.right, 5, 1e-4);
    EXPECT_NEAR(lb.top, -10, 1e-4);
    EXPECT_NEAR(lb.bottom, 10, 1e-4);
    // The result tells whether the bounds changed, so a second pass with the same transform must
    // return false.
    EXPECT_FALSE(node.WorldBoundsTraversal(ctx)) << "unchanged bounds";
}

// A small scene: one visual drawn at offset (10, 20); moves, hides and alpha changes give dirty rectangles.
TEST(VisualRect, DirtyRectanglesOfMovesHidesAndAlphas) {
    AVisualRect node;
    node.SetWorldRect(R(0, 0, 10, 10), true);
    // One frame is a bounds pass followed by a canvas pass. Both contexts are new each time, so
    // whatever is remembered between frames, such as the last drawn rectangle and alpha, lives in
    // the node.
    auto frame = [&](float alpha) {
        IWorldBoundsTraversalContext bounds;
        bounds.m_transform.SetViaParameters(10, 20, 0, 1, 1);
        node.WorldBoundsTraversal(bounds);
        IWorldToCanvasTraversalContext canvas;
        canvas.m_alpha = alpha;
        node.WorldToCanvasTraversal(canvas);
        return canvas.m_dirtyRects;
    };
    using Rects = std::vector<tRect<int>>;
    // Nothing was drawn before, so just the new area is dirty and there is no old one to erase.
    EXPECT_EQ(frame(1.0f), (Rects{tRect<int>(10, 20, 20, 30)}));
    EXPECT_TRUE(frame(1.0f).empty()) << "nothing changed";
    // Centre (25, 5) puts the rectangle at 20 to 30 by 0 to 10, or (30, 20, 40, 30) with the
    // offset. The old place comes first in the list, then the new one.
    node.SetLocation(tPoint<float>(25, 5), true);
    EXPECT_EQ(frame(1.0f), (Rects{tRect<int>(10, 20, 20, 30), tRect<int>(30, 20, 40, 30)}));
    // A change of alpha alone repaints the same place, so the rectangle is listed once and not as
    // an old and new pair.
    EXPECT_EQ(frame(0.5f), (Rects{tRect<int>(30, 20, 40, 30)}));
    node.SetVisible(false);
    // Alpha stays at 0.5 so that hiding is the one change. The area last drawn is dirty once, to
    // erase it, and the next frame has nothing left to do.
    EXPECT_EQ(frame(0.5f), (Rects{tRect<int>(30, 20, 40, 30)}));
    EXPECT_TRUE(frame(0.5f).empty());
}

TEST(VisualRect, BoxHitsOnEdges) {
    AVisualRect node;
    node.SetWorldRect(R(0, 0, 10, 10), true);
    IWorldBoundsTraversalContext bounds;
    // The context keeps its default transform, so the hit points below can be given in the
    // rectangle's own coordinates.
    node.WorldBoundsTraversal(bounds);
    struct Case {
        int x, y;
        // Left and top edges belong to the box, right and bottom edges don't: 0 and 9 hit, 10
        // misses. Neighbouring boxes thus never both claim the pixel on a shared edge.
        bool hit;
    } cases[] = {{0, 0, true}, {9, 9, true}, {10, 5, false}, {5, 10, false}, {-1, 5, false}};
    for (const Case& c : cases) {
        IHitDetectContext ctx;
        ctx.m_x = c.x;
        ctx.m_y = c.y;
        ctx.m_value = 42;
        IHitDetectReturnData out;
        EXPECT_EQ(node.HitDetectTraversal(ctx, out), c.hit) << c.x << "," << c.y;
        // A hit hands back the node and the value carried in the context. A miss must leave the
        // result at null and 0.
        EXPECT_EQ(out.m_hit, c.hit ? &node : nullptr);
        EXPECT_EQ(out.m_value, c.hit ? 42 : 0);
    }
    node.SetInputEnabled(false);
    IHitDetectContext ctx;
    IHitDetectReturnData out;
    EXPECT_FALSE(node.HitDetectTraversal(ctx, out));
}

// An actor whose content rectangle is (0, 0, 200, 100); the node sits in a joint-less group inside it.
class Actor : public AVisualRect {
public:
    // Any type other than content gets a small, different rectangle, so asking for the wrong one
    // would show in the test. This override hides the base class's other GetRect overloads, which
    // the using declaration brings back.
    void GetRect(RectType_t type, tRect<float>& out) override {
        out = type == kContentRect ? R(0, 0, 200, 100) : R(-1, -1, 1, 1);
    }
    using AVisualRect::GetRect;
};

TEST(VisualRect, SizesToTheActorsContent) {
    Actor actor;
    AVisualRect node;
    // The actor is passed in directly and the node has no parent here, so its rectangle becomes
    // the actor's content rectangle unchanged.
    EXPECT_TRUE(node.SizeRectToActor(&actor));
    tRect<float> r;
    node.GetRect(r);
    EXPECT_EQ(r, R(0, 0, 200, 100));
    node.SetVisible(false);
    node.SetInputEnabled(false);
    EXPECT_FALSE(node.SizeRectToActor(&actor)) << "a node outside the bounds pass is left alone";
}

// Fixture for reading records back. A new instance is built for each test, so nodes read in one
// test never meet those of another.
class VisualRecord : public ::testing::Test {
protected:
    // The version is passed separately because the record bytes don't carry it, so the same helper
    // can read both current and older layouts.
    AVisualRect* readBack(const ByteString& bytes, uint32_t version) {
        return scenetest::readRecord<AVisualRect>(m_file, bytes, version);
    }
    FileBase m_file{"Scene"};
};

TEST_F(VisualRecord, InsetFlagsByFormatVersion) {
    AVisualRect node;
    node.SetWorldRect(R(1, 2, 3, 4), true);
    MemStorage plain(true);
    node.Write(plain);
    node.SetInsets(R(0.5f, 0, 0, 0));
    MemStorage inset(true);
    node.Write(inset);
    // One non-zero inset is enough to store all four, at four bytes each. With all insets zero the
    // values are left out.
    EXPECT_EQ(inset.m_buffer.size(), plain.m_buffer.size() + 16);

    AVisualRect* back = readBack(inset.m_buffer, NodeProps::kCurrentFormatVersion);
    tRect<float> r;
    back->GetRect(r);
    EXPECT_EQ(r, R(1, 2, 3, 4));
    EXPECT_EQ(back->GetInsets(), R(0.5f, 0, 0, 0));
    // The left inset applies to the rectangle just read: 1 + 0.5 = 1.5, and the other edges stay
    // put.
    EXPECT_EQ(back->GetFinalizedWorldRect(), R(1.5f, 2, 3, 4));

    // Up to 0x90028 there are no inset flags: the record ends after the rectangle.
    MemStorage old(true);
    // The casts fix the width of each field, since the stream writes whatever type it is given:
    // two 32-bit values for id and name, two 16-bit values, then one 32-bit value.
    old << uint32_t(1) << uint32_t(0) << uint16_t(AVisual::kBoxPick) << uint16_t(0x0004) << int32_t(0);
    // The byte holds size operations 5 and 3, packed as in the current format. The f suffixes
    // matter, because plain literals would be written as eight-byte doubles.
    old << uint8_t(0x2B) << 1.0f << 2.0f << 3.0f << 4.0f;
    AVisualRect* older = readBack(old.m_buffer, 0x90028);
    // Reading must stop at the end of the rectangle for this version and leave the insets at zero,
    // instead of looking for flags.
    EXPECT_EQ(older->GetInsets(), R(0, 0, 0, 0));
    older->GetRect(r);
    EXPECT_EQ(r, R(1, 2, 3, 4));
    EXPECT_EQ(older->GetSizeOpX(), 5);
}

TEST(VisualRect, FactoryCloneAndCopy) {
    std::unique_ptr<ISceneGNode> made(static_cast<ISceneGNode*>(AVisualRect::CreateObject()));
    auto* rect = dynamic_cast<AVisualRect*>(made.get());
    ASSERT_NE(rect, nullptr);
    EXPECT_STREQ(rect->GetName()->c_str(), "Node");
    EXPECT_EQ(rect->GetType(), 37);
    rect->SetWorldRect(R(0, 0, 4, 4), true);
    rect->SetInsets(R(1, 1, 1, 1));
    rect->SetSizeOps(2, 1);
    std::unique_ptr<ISceneGNode> copy(rect->Clone());
    auto* c = dynamic_cast<AVisualRect*>(copy.get());
    ASSERT_NE(c, nullptr);
    // The clone carries both rectangle and insets: 0 to 4 with an inset of 1 on each side gives 1
    // to 3.
    EXPECT_EQ(c->GetFinalizedWorldRect(), R(1, 1, 3, 3));
    EXPECT_EQ(c->GetSizeOpX(), 2);
    AVisualRect assigned;
    assigned = *c;
    // Assigning a node to itself must keep its state, which the inset check below confirms.
    assigned = assigned;
    EXPECT_EQ(assigned.GetInsets(), R(1, 1, 1, 1));
}

TEST(Visual, DestroyedBrowseObjectIsForgotten) {
    IRuntime runtime;
    auto* node = new AVisualRect();
    runtime.SetBrowseObject(node);
    // Deleting the node must clear the runtime's pointer to it, or the runtime would go on holding
    // a dangling one.
    delete node;
    EXPECT_EQ(runtime.GetBrowseObject(), nullptr);
}

TEST(CanvasPixels, FloorCeilSaturationAndNonFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        tRect<float> in;
        bool ceilFar;
        // Near edges always round down, so -0.5 becomes -1 and not 0. Far edges round down or up
        // as ceilFar asks: 9.5 gives 9 or 10, while a whole 10 stays 10. Values too large for an
        // int, such as 3e9, stop at 2^30 in either direction. A single infinite or not-a-number
        // edge turns the whole rectangle into zeros.
        tRect<int> out;
    } cases[] = {
        {R(0.5f, -0.5f, 9.5f, 10.0f), false, tRect<int>(0, -1, 9, 10)},
        {R(0.5f, -0.5f, 9.5f, 10.0f), true, tRect<int>(0, -1, 10, 10)},
        {R(-3e9f, -3e9f, 3e9f, 3e9f), true, tRect<int>(-(1 << 30), -(1 << 30), 1 << 30, 1 << 30)},
        {R(0, 0, inf, 10), true, tRect<int>()},
        {R(std::nanf(""), 0, 1, 1), false, tRect<int>()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanvasPixels(c.in, c.ceilFar), c.out);
}

} // namespace visualrecttest
