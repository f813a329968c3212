// Traversal contexts, dirty rectangles, bounds of one node and the transforms between nodes and the canvas.
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Mixins/SizeMoveHost.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeParts.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/StubRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"

namespace traversaltest {

class DrawingNode : public ISceneGNode {
public:
    using ISceneGNode::ISceneGNode;
    bool hasVisualToDraw() override { return true; }
    void requestRedraw() { m_flags |= kRedrawRequested; }
};

std::vector<tRect<int>> frame(ISceneGNode& node, const tRect<int>& rect, float alpha = 1.0f,
                              bool visible = true) {
    IWorldToCanvasTraversalContext ctx;
    ctx.m_alpha = alpha;
    ctx.m_visible = visible;
    node.resolveDirtyRect(rect, ctx);
    return ctx.m_dirtyRects;
}

using Rects = std::vector<tRect<int>>;

TEST(DirtyRects, OnlyChangesAreRedrawn) {
    DrawingNode node("n");
    const tRect<int> a(0, 0, 10, 10), b(5, 5, 15, 15);
    EXPECT_EQ(frame(node, a), Rects{a}) << "the empty last rectangle is not added";
    EXPECT_EQ(frame(node, a), Rects{}) << "same place, same alpha";
    EXPECT_EQ(frame(node, b), (Rects{a, b})) << "moved: the old and the new area";
    EXPECT_EQ(frame(node, b, 0.5f), Rects{b}) << "alpha only: the new area once";
    node.requestRedraw();
    EXPECT_EQ(frame(node, b, 0.5f), Rects{b});
    node.SetVisible(false);
    EXPECT_EQ(frame(node, b, 0.5f), Rects{b}) << "hidden: the area it leaves, once";
    EXPECT_EQ(frame(node, b, 0.5f), Rects{});
    node.SetVisible(true);
    EXPECT_EQ(frame(node, tRect<int>(3, 1, 3, 9)), (Rects{tRect<int>(3, 1, 3, 9)}))
        << "zero width still counts";
    EXPECT_EQ(frame(node, tRect<int>(5, 5, 5, 5)), (Rects{tRect<int>(3, 1, 3, 9)})) << "a point is not added";
    ISceneGNode plain("p"); // draws nothing: only a requested redraw counts
    EXPECT_EQ(frame(plain, a), Rects{});
    EXPECT_EQ(plain.GetLastCanvasRect(), a);
    // Hidden through an ancestor.
    DrawingNode inside("i");
    frame(inside, a);
    EXPECT_EQ(frame(inside, a, 1.0f, false), Rects{a});
}

TEST(DirtyRects, FlipRect) {
    tRect<float> r(1, 2, 3, 4);
    FlipRect(r, 0);
    EXPECT_EQ(r, tRect<float>(1, 2, 3, 4));
    FlipRect(r, 1);
    EXPECT_EQ(r, tRect<float>(-3, 2, -1, 4));
    r = tRect<float>(1, 2, 3, 4);
    FlipRect(r, 3);
    EXPECT_EQ(r, tRect<float>(-3, -4, -1, -2));
}

class LoopingBounds : public ISceneGNode {
public:
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext&) override {
        ++m_passes;
        return true;
    }
    void CheckChildrenBoundsUpdated() override { ++m_checks; }
    int m_passes = 0, m_checks = 0;
};

TEST(Bounds, AtMostThreePasses) {
    LoopingBounds node;
    node.RunWorldBoundsTraversal();
    EXPECT_EQ(node.m_passes, 3);
    EXPECT_EQ(node.m_checks, 1);
}

// A group keeps its bounds exactly under the transform of its last pass, compared as ITransform2d's ==
// compares (a NaN coefficient never equal, +0 equal to -0, the kind flags and the axis flag too): random
// pairs of transforms from values that tell these apart, the second often a copy of the first with one field
// changed.
TEST(Bounds, KeptOnlyUnderATransformEqualToThatOfItsLastPass) {
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            0.5f,
                            1e-30f,
                            3e38f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    std::mt19937 rng(20261215u);
    std::uniform_int_distribution<size_t> pick(0, std::size(values) - 1);
    std::uniform_int_distribution<int> field(0, 8);
    auto coefficient = [](ITransform2d& t, int i) -> float& {
        float* const fields[] = {&t.a, &t.b, &t.tx, &t.c, &t.d, &t.ty};
        return *fields[i];
    };
    int kept = 0;
    for (int round = 0; round < 4000; ++round) {
        ITransform2d last;
        for (int i = 0; i < 6; ++i)
            coefficient(last, i) = values[pick(rng)];
        last.m_flags = uint16_t(field(rng) % 8);
        last.m_bAxisAligned = field(rng) % 2 == 0;
        ITransform2d asked = last;
        const int change = field(rng);
        if (change < 6)
            coefficient(asked, change) = values[pick(rng)];
        else if (change == 6)
            asked.m_flags = uint16_t(field(rng) % 8);
        else if (change == 7)
            asked.m_bAxisAligned = !asked.m_bAxisAligned;
        MGroup group;
        IWorldBoundsTraversalContext ctx;
        ctx.m_transform = last;
        group.WorldBoundsTraversal(ctx);
        const bool expected = asked == last;
        ASSERT_EQ(group.KeepsBoundsUnder(asked), expected) << "round " << round << " field " << change;
        kept += expected ? 1 : 0;
    }
    EXPECT_GT(kept, 400); // both answers are well represented
    EXPECT_LT(kept, 3600);
}

// A group whose bounds moved in each full pass; it may report a property or bounds change while a pass runs.
class MovingGroup : public MGroup {
public:
    enum Touch { kNothing, kProperty, kBounds };
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override {
        ++m_passes;
        if (handleUnchangedBounds(ctx))
            return false;
        m_bBoundsChanged = false;
        if (m_touch == kProperty)
            onPropertyChanged(&g_PropDef_DebugName);
        else if (m_touch == kBounds)
            OnBoundsChanged();
        return true;
    }
    Touch m_touch = kNothing;
    int m_passes = 0;
};

TEST(Bounds, ARepeatIsLeftOutOnlyWhenNothingChangedDuringThePass) {
    struct Case {
        MovingGroup::Touch touch;
        int passes;
        const char* why;
    };
    const Case cases[] = {
        {MovingGroup::kNothing, 1, "the repeat would only find its bounds kept"},
        {MovingGroup::kProperty, 2, "a change reported during the pass: repeated, and kept the second time"},
        {MovingGroup::kBounds, 3, "its own bounds changed again in every pass"},
    };
    for (const Case& c : cases) {
        MovingGroup group;
        group.m_touch = c.touch;
        group.RunWorldBoundsTraversal();
        EXPECT_EQ(group.m_passes, c.passes) << c.why;
    }
}

class FakeCommune : public IArtistCommune {
public:
    FakeCommune() : IArtistCommune(kPix32, nullptr) {}
    const tRect<int>& GetClipRect() const override { return m_clip; }
    bool SetClipRect(const tRect<int>& rect) override {
        m_clip = rect;
        return true;
    }
    void SetClipMask(const IMaskState& mask) override { m_mask = mask; }
    tRect<int> m_clip{0, 0, 800, 600};
    IMaskState m_mask;
};

TEST(Contexts, DrawContextsRestoreTheClip) {
    FakeCommune commune;
    {
        IDrawContext outer(&commune, nullptr, tRect<int>(0, 0, 100, 100));
        EXPECT_EQ(commune.m_clip, tRect<int>(0, 0, 100, 100));
        {
            IDrawContext inner(outer);
            inner.SetClipRect(tRect<int>(10, 10, 20, 20));
            IMaskState mask;
            mask.m_x = 3;
            inner.SetClipMask(mask);
            EXPECT_EQ(inner.GetClipRect(), tRect<int>(10, 10, 20, 20));
        }
        EXPECT_EQ(commune.m_clip, tRect<int>(0, 0, 100, 100));
        EXPECT_EQ(commune.m_mask.m_x, 0);
    }
    EXPECT_EQ(commune.m_clip, tRect<int>(0, 0, 100, 100)) << "the outer context restores what it was given";
    IUpdateContext update;
    EXPECT_EQ(update.m_time, 0);
    EXPECT_EQ(update.m_elapsed, 0u);
}

class Sized : public TestSizeMoveHost {
public:
    Sized() { m_location = tPoint<float>(7, 8); }
};

TEST(Contexts, ExcludedNodes) {
    Sized sized;
    ISceneGNode plain;
    IWorldBoundsTraversalContext ctx;
    ctx.AddExcludedNodes({static_cast<MSizeMove*>(&sized)});
    IWorldBoundsTraversalContext copy(ctx);
    EXPECT_TRUE(copy.IsNodeExcluded(&sized));
    EXPECT_FALSE(copy.IsNodeExcluded(&plain));
    EXPECT_FALSE(copy.IsNodeExcluded(nullptr));
}

class Camera : public ISceneGNode {
public:
    using ISceneGNode::ISceneGNode;
    tSceneNodeType GetType() const override { return 24; }
};

// window W (at 100, 50) > client K (at 10, 0) > camera; the camera shows the scene's content node.
class Window : public testsupport::StubRuntimeHost {
public:
    Window() {
        m_window.SetGLocation(100, 50);
        m_window.InsertChild(m_client, -1);
        m_client->SetGLocation(10, 0);
        m_client->InsertChild(m_camera, -1);
        NodeRuntimeHost::install(this);
    }
    ~Window() override { NodeRuntimeHost::install(nullptr); }
    MGroup* GetWindow() override { return &m_window; }
    MGroup* GetWindowClientNode(MGroup*) override { return m_client; }
    ISceneGNode* GetCameraTarget(ISceneGNode* camera) override {
        return camera == m_camera ? m_shows : nullptr;
    }

    MGroup m_window{"W"};
    MGroup* m_client = new MGroup("K");
    Camera* m_camera = new Camera("Cam");
    ISceneGNode* m_shows = nullptr;
};

class Transforms : public ::testing::Test {
protected:
    Transforms() {
        m_file.InsertChild(m_content, -1);
        m_file.SetContentNode(m_content);
        m_content->SetGLocation(1, 2);
        m_content->InsertChild(m_a, -1);
        m_a->SetGLocation(20, 30);
        m_a->InsertChild(m_leaf, -1);
        m_window.m_shows = m_content;
    }
    Window m_window;
    FileBase m_file{"Scene"};
    MGroup* m_content = new MGroup("Content");
    MGroup* m_a = new MGroup("A");
    ISceneGNode* m_leaf = new ISceneGNode("leaf");
};

TEST_F(Transforms, NodeToCanvas) {
    ITransform2d xf;
    ASSERT_TRUE(m_leaf->GetXFormTo(xf));
    const tPoint<float> p = xf(tPoint<float>(0, 0));
    EXPECT_FLOAT_EQ(p.x, 100 + 10 + 1 + 20);
    EXPECT_FLOAT_EQ(p.y, 50 + 0 + 2 + 30);
    ITransform2d group;
    ASSERT_TRUE(m_a->GetXFormTo(group));
    EXPECT_FLOAT_EQ(group(tPoint<float>(0, 0)).x, 131) << "a group's own transform is included";
    ITransform2d back;
    EXPECT_TRUE(m_leaf->GetCanvasToWorldTransform(back, true));
    EXPECT_FLOAT_EQ(back(tPoint<float>(131, 82)).x, 0);

    m_window.m_shows = nullptr;
    ITransform2d none;
    EXPECT_FALSE(m_leaf->GetXFormTo(none)) << "no camera shows the scene";
}

TEST_F(Transforms, PointsBetweenNodes) {
    const tPoint<float> same = TransformPoint(m_leaf, true, tPoint<float>(3.25f, -4), m_leaf, true);
    EXPECT_FLOAT_EQ(same.x, 3.25f);
    EXPECT_FLOAT_EQ(same.y, -4);
    // From the leaf's coordinates to the content node's: the leaf's parent A is at (20, 30) in them.
    const tPoint<float> p = TransformPoint(m_leaf, false, tPoint<float>(1, 1), m_content, true);
    EXPECT_FLOAT_EQ(p.x, 21);
    EXPECT_FLOAT_EQ(p.y, 31);
    tPoint<float> offset;
    m_leaf->GetWorldCoordOffset(offset);
    EXPECT_FLOAT_EQ(offset.x, 21);
    EXPECT_FLOAT_EQ(offset.y, 32);
    tPoint<float> scene;
    ASSERT_TRUE(m_a->ConvertToSceneCoords(scene));
    EXPECT_FLOAT_EQ(scene.x, 21) << "A's own location under the content node's transform";
    EXPECT_FLOAT_EQ(scene.y, 32);
}

TEST_F(Transforms, BoundsContextOfOneNode) {
    IWorldBoundsTraversalContext ctx;
    m_leaf->calcBoundsContext(ctx);
    const tPoint<float> p = ctx.m_transform(tPoint<float>(0, 0));
    EXPECT_FLOAT_EQ(p.x, 131);
    EXPECT_FLOAT_EQ(p.y, 82);
    std::vector<ISceneGNode*> ancestry;
    ASSERT_TRUE(m_content->GetAncestryNodes(ancestry));
    EXPECT_EQ(ancestry, (std::vector<ISceneGNode*>{m_window.m_client, &m_window.m_window}));
}

TEST_F(Transforms, LocationPropertySeenFromAnotherNode) {
    auto* sub = new MGroup("Sub");
    m_a->InsertChild(sub, -1);
    sub->SetGLocation(5, 6);
    tPoint<float> pt;
    // Sub's group location (5, 6) is in A's coordinates; seen from the content node itself: (25, 36).
    ASSERT_TRUE(sub->GetLocationPropertyTransformed(g_PropDef_GroupLocation.name, pt, m_content, true));
    EXPECT_FLOAT_EQ(pt.x, 25);
    EXPECT_FLOAT_EQ(pt.y, 36);
}

// A group (or file base) that keeps the context each of its bounds passes got; its traversal is not the
// group's, so it says it never keeps its bounds.
template <class Base> class ContextProbe : public Base {
public:
    explicit ContextProbe(const char* name) : Base(name) {}
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override {
        m_seen.push_back(ctx.m_transform);
        return false;
    }
    bool KeepsBoundsUnder(const ITransform2d&) const override { return false; }
    std::vector<ITransform2d> m_seen;
};
using GroupProbe = ContextProbe<MGroup>;

// A window host whose window sits in a file base, every node a probe. The file base FW holds S3, its content
// node R, the window W and S4; W holds S1 and its client K; the scene F holds S2, its content node C, a
// nested file base F2 and S5; C holds X0 to X2. Each end of the ancestry (R, W, K, C, F2) stands between
// plain siblings.
class SharedContexts : public ::testing::Test, public testsupport::StubRuntimeHost {
protected:
    SharedContexts() {
        NodeRuntimeHost::install(this);
        put(m_fw, new GroupProbe("S3"), 7, 7);
        put(m_fw, m_r, 3, 4);
        m_fw.SetContentNode(m_r);
        put(m_fw, m_w, 100, 50);
        put(m_fw, new GroupProbe("S4"), 6, 1);
        put(*m_w, new GroupProbe("S1"), 5, 5);
        put(*m_w, m_k, 10, 0);
        put(m_f, new GroupProbe("S2"), 9, 9);
        put(m_f, m_c, 1, 2);
        m_f.SetContentNode(m_c);
        auto* f2 = new ContextProbe<FileBase>("F2");
        put(m_f, f2, 2, 2);
        f2->SetContentNode(f2);
        put(m_f, new GroupProbe("S5"), 8, 3);
        for (int i = 0; i < 3; ++i)
            put(*m_c, new GroupProbe("X"), float(20 * i), 30);
    }
    ~SharedContexts() override { NodeRuntimeHost::install(nullptr); }
    static void put(MGroup& parent, MGroup* child, float x, float y) {
        parent.InsertChild(child, -1);
        child->SetGLocation(x, y);
    }
    // Runs every child of `parent` with one shared context, calling `between` after each; each child must
    // have got the context it computes on its own just before its pass.
    template <class Between> void runChildren(MGroup& parent, Between between) {
        SiblingBoundsContext shared;
        for (ISceneGNode* child : parent.GetChildren()) {
            IWorldBoundsTraversalContext own;
            child->calcBoundsContext(own);
            const std::vector<ITransform2d>* seen = nullptr;
            if (auto* group = dynamic_cast<GroupProbe*>(child))
                seen = &group->m_seen;
            else if (auto* file = dynamic_cast<ContextProbe<FileBase>*>(child))
                seen = &file->m_seen;
            ASSERT_NE(seen, nullptr);
            const size_t before = seen->size();
            child->RunWorldBoundsTraversal(shared);
            ASSERT_EQ(seen->size(), before + 1) << child->GetName()->c_str();
            EXPECT_TRUE(seen->back() == own.m_transform) << child->GetName()->c_str();
            between(child);
        }
    }

    MGroup* GetWindow() override { return m_w; }
    MGroup* GetWindowClientNode(MGroup*) override { return m_k; }

    FileBase m_fw{"FW"};
    GroupProbe* m_r = new GroupProbe("R");
    GroupProbe* m_w = new GroupProbe("W");
    GroupProbe* m_k = new GroupProbe("K");
    FileBase m_f{"F"};
    GroupProbe* m_c = new GroupProbe("C");
};

TEST_F(SharedContexts, SiblingsGetTheContextTheyWouldComputeEvenAtTheEndsOfTheAncestry) {
    // The window, the content node and the client have shorter ancestries than their siblings, a nested
    // file base is its own file base: none of them may take a sibling's context, nor the sibling theirs.
    for (MGroup* parent : {static_cast<MGroup*>(&m_fw), static_cast<MGroup*>(m_w), static_cast<MGroup*>(&m_f),
                           static_cast<MGroup*>(m_c)})
        runChildren(*parent, [](ISceneGNode*) {});
    // Each end's context differs from its plain siblings', so that taking theirs would be seen.
    for (MGroup* parent :
         {static_cast<MGroup*>(&m_fw), static_cast<MGroup*>(m_w), static_cast<MGroup*>(&m_f)}) {
        IWorldBoundsTraversalContext plain;
        parent->GetChildren().front()->calcBoundsContext(plain);
        for (ISceneGNode* child : parent->GetChildren()) {
            IWorldBoundsTraversalContext own;
            child->calcBoundsContext(own);
            const bool end =
                child == m_r || child == m_w || child == m_k || child == m_c || child->IsFileBase();
            EXPECT_EQ(own.m_transform == plain.m_transform, !end) << child->GetName()->c_str();
        }
    }
}

TEST_F(SharedContexts, AFileBaseRightAfterAPlainSiblingComputesItsOwn) {
    // A nested file base after two plain siblings of another class (the second shares the first's context,
    // so the context is valid when the file base comes).
    auto* nested = new ContextProbe<FileBase>("F3");
    m_c->InsertChild(nested, 2);
    nested->SetGLocation(4, 4);
    nested->SetContentNode(nested);
    runChildren(*m_c, [](ISceneGNode*) {});
    IWorldBoundsTraversalContext plain, own;
    m_c->GetChildren().front()->calcBoundsContext(plain);
    nested->calcBoundsContext(own);
    EXPECT_FALSE(own.m_transform == plain.m_transform);
}

TEST_F(SharedContexts, AChangeBetweenSiblingsIsSeenByTheNext) {
    // Between two children: the parent moves, an ancestor moves, a property changes, the window's client
    // moves (an end of every ancestry here).
    int step = 0;
    runChildren(*m_c, [&](ISceneGNode*) {
        ++step;
        if (step == 1)
            m_c->SetGLocation(40, -3);
        else if (step == 2)
            m_k->SetGLocation(-8, 12);
    });
    step = 0;
    runChildren(*m_c, [&](ISceneGNode* child) {
        if (++step == 1)
            child->onPropertyChanged(&g_PropDef_DebugName);
    });
    EXPECT_EQ(m_c->GetChildren().size(), 3u);
}

// A group of a class of its own: it is asked for its interfaces.
class OwnGroup : public MGroup {
public:
    using MGroup::MGroup;
};

// Random chains of groups of every kind (the plain classes read directly, a class of its own, a joint that
// ends the climb) at locations whose sums depend on their order and signed zeros: the offset is the sum, in
// order from the parent up, of the locations below the first joint, as the interfaces give it, bit for bit.
TEST(WorldCoordOffset, SumsTheGroupsBelowTheFirstJoint) {
    std::mt19937 rng(5441);
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 3.0e7f, -3.0e7f, 1.0e-3f, 250.5f};
    auto value = [&] { return values[rng() % std::size(values)]; };
    for (int round = 0; round < 400; ++round) {
        const int depth = static_cast<int>(rng() % 6);
        MGroup* top = nullptr;
        MGroup* bottom = nullptr;
        for (int i = 0; i < depth; ++i) {
            MGroup* group;
            switch (rng() % 6) { // (plain groups twice as often)
            case 1:
                group = new IClassNode("C");
                break;
            case 2:
                group = new FileBase("F");
                break;
            case 3:
                group = new OwnGroup("O");
                break;
            case 4:
                group = new IJointNode("J");
                break;
            default:
                group = new MGroup("G");
                break;
            }
            group->SetGLocation(value(), value());
            if (bottom != nullptr)
                bottom->InsertChild(group, -1);
            else
                top = group;
            bottom = group;
        }
        auto* leaf = new MGroup("Leaf");
        leaf->SetGLocation(5.0f, 5.0f); // (not its own offset)
        if (bottom != nullptr)
            bottom->InsertChild(leaf, -1);
        std::unique_ptr<MGroup> owner(top != nullptr ? top : leaf);

        tPoint<float> want;
        for (ISceneGNode* a = leaf->GetParent(); a != nullptr; a = a->GetParent()) {
            void* joint = nullptr;
            if (a->GetInterface(IJointNode::kJointInterface, &joint) == 0)
                break;
            if (MGroup* group = a->GetGroupInterface()) {
                want.x += group->GetGLocation().x;
                want.y += group->GetGLocation().y;
            }
        }
        tPoint<float> offset(-9.0f, -9.0f);
        leaf->GetWorldCoordOffset(offset);
        EXPECT_EQ(std::bit_cast<uint32_t>(offset.x), std::bit_cast<uint32_t>(want.x)) << "round " << round;
        EXPECT_EQ(std::bit_cast<uint32_t>(offset.y), std::bit_cast<uint32_t>(want.y)) << "round " << round;
    }
}

} // namespace traversaltest
