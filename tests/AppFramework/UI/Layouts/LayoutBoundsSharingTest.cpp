// The bounds traversals a layout runs over one child after another share their context and leave out the
// pass of a child that keeps its bounds. Checked against the traversal as it ran before (a context computed
// for every pass, every pass run), on two copies of random scenes of screen components and groups under a
// window, with the moves a layout makes, and moves of ancestors and of the window, between the traversals:
// every node's bounds, rectangles and kept state, then the frame's redraw areas and hit tests, must agree.
#include <memory>
#include <random>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/StubRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/UI/Layouts/UILayoutPart.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"

namespace layoutboundssharingtest {

// The traversal of one node as it ran before: a context computed for every pass, the first pass always run.
void runAsBefore(ISceneGNode* node) {
    for (int pass = 0; pass < 3; ++pass) {
        IWorldBoundsTraversalContext ctx;
        node->calcBoundsContext(ctx);
        const ITransform2d xf = ctx.m_transform;
        const uint64_t changesBefore = ISceneGNode::SceneChangeCount();
        if (!node->WorldBoundsTraversal(ctx))
            break;
        if (ISceneGNode::SceneChangeCount() == changesBefore && node->KeepsBoundsUnder(xf))
            break;
    }
    if (node->NeedsBoundsTraversal())
        node->CheckChildrenBoundsUpdated();
}

// The window both scenes are shown in.
class Window : public testsupport::StubRuntimeHost {
public:
    Window() {
        m_window.InsertChild(m_client, -1);
        NodeRuntimeHost::install(this);
    }
    ~Window() override { NodeRuntimeHost::install(nullptr); }
    MGroup* GetWindow() override { return &m_window; }
    MGroup* GetWindowClientNode(MGroup*) override { return m_client; }

    MGroup m_window{"W"};
    MGroup* m_client = new MGroup("K");
};

// A scene file > content node "Top" > frame "Frame" > random children, built alike from a seed.
struct Scene {
    explicit Scene(unsigned seed) {
        std::mt19937 rng(seed);
        file.InsertChild(top, -1);
        file.SetContentNode(top);
        top->InsertChild(frame, -1);
        top->SetGLocation(coord(rng), coord(rng));
        frame->SetGLocation(coord(rng), coord(rng));
        const int n = std::uniform_int_distribution<int>(1, 24)(rng);
        for (int i = 0; i < n; ++i)
            frame->InsertChild(makeChild(rng), -1);
        file.onActiveTraversal(true);
        collect(&file);
    }
    static float coord(std::mt19937& rng) { return float(std::uniform_int_distribution<int>(-60, 200)(rng)); }
    static tRect<float> rect(std::mt19937& rng) {
        const float l = coord(rng), t = coord(rng);
        return tRect<float>(l, t, l + float(std::uniform_int_distribution<int>(0, 90)(rng)),
                            t + float(std::uniform_int_distribution<int>(0, 90)(rng)));
    }
    static UIScreenComponent* component(std::mt19937& rng, MSizeMove::SizingOption option) {
        auto* c = new UIScreenComponent("C");
        c->SetSizeTo(MSizeMove::kSizeToOwnRect);
        c->SetWorldRect(rect(rng), true);
        c->SetSizeTo(option);
        return c;
    }
    static ISceneGNode* makeChild(std::mt19937& rng) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        if (kind == 0) { // a plain group holding a component
            auto* g = new MGroup("G");
            g->SetGLocation(coord(rng), coord(rng));
            g->InsertChild(component(rng, MSizeMove::kSizeToOwnRect), -1);
            return g;
        }
        const MSizeMove::SizingOption option = kind == 1   ? MSizeMove::kSizeToContent
                                               : kind == 2 ? MSizeMove::kSizeToActor
                                                           : MSizeMove::kSizeToOwnRect;
        UIScreenComponent* c = component(rng, option);
        const int nested = kind <= 4 ? std::uniform_int_distribution<int>(0, 2)(rng) : 0;
        for (int i = 0; i < nested; ++i)
            c->InsertChild(component(rng, i == 1 ? MSizeMove::kSizeToActor : MSizeMove::kSizeToOwnRect), -1);
        if (kind == 3)
            c->SetClipChildren(true);
        if (kind == 4)
            c->SetFlippingFlags(1);
        if (kind == 5)
            c->SetVisible(false);
        if (kind == 6) {
            c->SetVisible(false);
            c->SetInputEnabled(false);
        }
        return c;
    }
    void collect(ISceneGNode* node) {
        nodes.push_back(node);
        if (MGroup* g = node->GetGroupInterface())
            for (ISceneGNode* child : g->GetChildren())
                collect(child);
    }
    int indexOf(const ISceneGNode* node) const {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] == node)
                return int(i);
        return -1;
    }

    FileBase file{"Scene"};
    MGroup* top = new MGroup("Top");
    MGroup* frame = new MGroup("Frame");
    std::vector<ISceneGNode*> nodes; // pre-order
};

void expectSame(Scene& a, Scene& b, unsigned seed, const char* when) {
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    for (size_t i = 0; i < a.nodes.size(); ++i) {
        ISceneGNode* x = a.nodes[i];
        ISceneGNode* y = b.nodes[i];
        MGroup* gx = x->GetGroupInterface();
        MGroup* gy = y->GetGroupInterface();
        ASSERT_EQ(gx == nullptr, gy == nullptr);
        if (gx != nullptr) {
            EXPECT_EQ(gx->GetWorldBounds(), gy->GetWorldBounds()) << "seed " << seed << " node " << i << when;
            EXPECT_EQ(gx->GetCanvasRect(), gy->GetCanvasRect()) << "seed " << seed << " node " << i << when;
        }
        // The kept state: whether a traversal now would keep the bounds.
        IWorldBoundsTraversalContext cx, cy;
        x->calcBoundsContext(cx);
        y->calcBoundsContext(cy);
        EXPECT_EQ(x->KeepsBoundsUnder(cx.m_transform), y->KeepsBoundsUnder(cy.m_transform))
            << "seed " << seed << " node " << i << when;
        auto* ux = dynamic_cast<UIScreenComponent*>(x);
        auto* uy = dynamic_cast<UIScreenComponent*>(y);
        if (ux != nullptr && uy != nullptr) {
            tRect<float> rx, ry;
            ux->GetRect(rx);
            uy->GetRect(ry);
            EXPECT_EQ(rx, ry) << "seed " << seed << " node " << i << when;
            EXPECT_EQ(ux->GetFinalizedWorldRect(), uy->GetFinalizedWorldRect())
                << "seed " << seed << " node " << i << when;
            EXPECT_EQ(ux->GetOwnCanvasRect(), uy->GetOwnCanvasRect())
                << "seed " << seed << " node " << i << when;
        }
    }
}

// The traversal of one child as a layout runs it: through the node, or through the child's part, where a
// screen component whose bounds are up to date answers inline.
void runShared(ISceneGNode* node, SiblingBoundsContext& shared, bool throughPart) {
    if (!throughPart) {
        node->RunWorldBoundsTraversal(shared);
        return;
    }
    void* part = nullptr;
    const bool sizeMove = node->GetInterface(17, &part) == 0;
    const bool exact = sizeMove && typeid(*node) == typeid(UIScreenComponent);
    UILayoutPart(sizeMove ? static_cast<MSizeMove*>(part) : nullptr, exact)
        .RunWorldBoundsTraversal(node, shared);
}

void checkAgainstBefore(bool throughPart) {
    Window window;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        Scene a(seed), b(seed);
        std::mt19937 rng(seed * 7919u);
        std::uniform_int_distribution<int> action(0, 11);
        // What a layout or a child's callback might do between two traversals, done alike to both scenes.
        auto act = [&](size_t child) {
            const int what = action(rng);
            const float x = Scene::coord(rng), y = Scene::coord(rng);
            const tRect<float> r = Scene::rect(rng);
            for (Scene* s : {&a, &b}) {
                ISceneGNode* node = s->frame->GetChildren()[child];
                void* part = nullptr;
                const bool sizeMove = node->GetInterface(17, &part) == 0;
                if (what == 0 && sizeMove) {
                    static_cast<MSizeMove*>(part)->SetLocation(tPoint<float>(x, y), false);
                    static_cast<MSizeMove*>(part)->SetWorldRect(r, false);
                } else if (what == 1 && sizeMove) {
                    static_cast<MSizeMove*>(part)->SetLocationRel(x / 10, 0, false);
                } else if (what == 2) {
                    s->frame->SetGLocation(x, y);
                } else if (what == 3) {
                    s->top->SetGLocation(x, y);
                } else if (what == 4 && node->GetGroupInterface() != nullptr &&
                           node->GetGroupInterface()->GetNumChildren() > 0) {
                    ISceneGNode* inner = node->GetGroupInterface()->GetNthChild(0);
                    inner->SetVisible(!inner->IsVisible());
                }
            }
            if (what == 5) // the window is shared: once for both
                window.m_client->SetGLocation(x, y);
        };
        for (int run = 0; run < 3; ++run) {
            SiblingBoundsContext shared;
            const size_t n = a.frame->GetChildren().size();
            for (size_t i = 0; i < n; ++i) {
                // As the grid does: a traversal, a move, a traversal again.
                runShared(a.frame->GetChildren()[i], shared, throughPart);
                runAsBefore(b.frame->GetChildren()[i]);
                act(i);
                runShared(a.frame->GetChildren()[i], shared, throughPart);
                runAsBefore(b.frame->GetChildren()[i]);
                act(i);
            }
            // As a layout that moves several children before it reads them: the moves first, then one
            // traversal after another under a context computed after the moves.
            for (size_t i = 0; i < n; ++i)
                if ((i + size_t(run)) % 2 == 0)
                    act(i);
            SiblingBoundsContext later;
            for (size_t i = 0; i < n; ++i) {
                runShared(a.frame->GetChildren()[i], later, throughPart);
                runAsBefore(b.frame->GetChildren()[i]);
            }
            expectSame(a, b, seed, " after a run");
        }
        // The frame's own pass, its redraw areas and hit tests.
        std::vector<tRect<int>> dirty[2];
        int k = 0;
        for (Scene* s : {&a, &b}) {
            IWorldBoundsTraversalContext ctx;
            s->top->calcBoundsContext(ctx);
            s->top->WorldBoundsTraversal(ctx);
            IWorldToCanvasTraversalContext canvas;
            s->top->WorldToCanvasTraversal(canvas);
            dirty[k++] = canvas.m_dirtyRects;
        }
        expectSame(a, b, seed, " after the frame's pass");
        EXPECT_EQ(dirty[0], dirty[1]) << "seed " << seed;
        for (int h = 0; h < 30; ++h) {
            IHitDetectContext hit;
            hit.m_x = std::uniform_int_distribution<int>(-100, 500)(rng);
            hit.m_y = std::uniform_int_distribution<int>(-100, 500)(rng);
            IHitDetectReturnData outA, outB;
            EXPECT_EQ(a.top->HitDetectTraversal(hit, outA), b.top->HitDetectTraversal(hit, outB));
            EXPECT_EQ(a.indexOf(outA.m_hit), b.indexOf(outB.m_hit)) << "seed " << seed;
            EXPECT_EQ(a.indexOf(outA.m_actor), b.indexOf(outB.m_actor)) << "seed " << seed;
        }
    }
}

TEST(LayoutBoundsSharing, RunsOverChildrenMatchTheTraversalAsItRanBefore) {
    checkAgainstBefore(false);
}

TEST(LayoutBoundsSharing, InlineAnswersOfUpToDateComponentsMatchTheTraversalAsItRanBefore) {
    checkAgainstBefore(true);
}

} // namespace layoutboundssharingtest
