// The bounds, world-to-canvas and hit traversals over 1,011 screen components (depth 4: 10, 100 and 900
// below the root; every tenth leaf sized to its actor), every bound recomputed each iteration, against a flat
// loop over the same rectangles that transforms each by its world transform, rounds it out to pixels, unites
// it into one rectangle and tests the same point against it.
#include <algorithm>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/AVisual.h"
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Support/BenchRatios.h"

namespace {

// Tree builds one fixed hierarchy that both benchmarks use, so they work on the same geometry. The
// component benchmark runs its three traversals in order over the live tree, each relying on what
// the one before worked out. The flat benchmark first walks the tree with gather, outside the
// timed loop, and then needs only an array of rectangles and transforms. The branching gives 10 +
// 100 + 900 components below the root, 1,011 with it.
const int kBranching[] = {10, 10, 9};
constexpr int kHitX = 517;
constexpr int kHitY = 263;

// Position, size and rotation all derive from the index, so each run builds the same tree. Index
// 30 gives x = 1110 % 900 = 210, y = 1590 % 600 = 390, a size of 42 by 30 and no rotation.
UIScreenComponent* makeComponent(int index, bool sizedToActor) {
    auto* c = new UIScreenComponent();
    c->SetSizeTo(sizedToActor ? MSizeMove::kSizeToActor : MSizeMove::kSizeToOwnRect);
    const float x = float((index * 37) % 900), y = float((index * 53) % 600);
    c->SetWorldRect(tRect<float>(x, y, x + 40 + float(index % 7), y + 30 + float(index % 5)), true);
    c->SetJointRotation(0, 0, float(index % 3) * 5.0f);
    return c;
}

// Depth first; count is shared by the whole recursion, so each component gets its own index,
// starting at 1. The component is inserted into its parent before its own children are built.
void build(UIScreenComponent* parent, int level, int& count) {
    if (level == 3)
        return;
    for (int i = 0; i < kBranching[level]; ++i) {
        const bool leaf = level == 2;
        ++count;
        // Only leaves qualify. In the ninth branch the multiples of ten (810, 820 and so on) fall
        // on second-level components, so 90 of the 900 leaves are sized to their actor.
        UIScreenComponent* c = makeComponent(count, leaf && count % 10 == 0);
        parent->InsertChild(c, -1);
        build(c, level + 1, count);
    }
}

struct Tree {
    Tree() {
        root.SetSizeTo(MSizeMove::kSizeToOwnRect);
        root.SetWorldRect(tRect<float>(0, 0, 1024, 768), true);
        int count = 0;
        build(&root, 0, count);
        // Runs after build so that the traversal starts from a complete tree.
        root.onActiveTraversal(true);
    }
    UIScreenComponent root;
};

void BM_ComponentTraversals(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) {
        IWorldBoundsTraversalContext bounds;
        // Nothing moves between iterations, so the force flag is what makes each one do the full
        // work.
        bounds.m_force = true;
        benchmark::DoNotOptimize(tree.root.WorldBoundsTraversal(bounds));
        IWorldToCanvasTraversalContext canvas;
        tree.root.WorldToCanvasTraversal(canvas);
        IHitDetectContext hit;
        hit.m_x = kHitX;
        hit.m_y = kHitY;
        IHitDetectReturnData out;
        benchmark::DoNotOptimize(tree.root.HitDetectTraversal(hit, out));
    }
}

// The same rectangles with their world transforms, gathered once.
struct FlatRect {
    tRect<float> rect;
    ITransform2d world;
};

void gather(UIScreenComponent* c, const ITransform2d& parent, std::vector<FlatRect>& out) {
    // A rectangle is stored with the transform accumulated from its ancestors; the component's own
    // matrix is multiplied in only for its children.
    out.push_back({c->GetFinalizedWorldRect(), parent});
    ITransform2d world;
    world.Multiply(parent, c->GetTransformMatrix());
    // The cast is unchecked and relies on build inserting nothing but UIScreenComponent.
    for (ISceneGNode* child : c->GetChildren())
        gather(static_cast<UIScreenComponent*>(child), world, out);
}

void BM_FlatRectLoop(benchmark::State& state) {
    Tree tree;
    std::vector<FlatRect> rects;
    gather(&tree.root, ITransform2d(), rects);
    for (auto _ : state) {
        tRect<int> all;
        int hits = 0;
        for (const FlatRect& f : rects) {
            const tRect<int> r = CanvasPixels(iTexturedQuad::GetXformedRectBounds(f.rect, f.world), true);
            // Left and top are inside, right and bottom are not: a rectangle ending at x = 517
            // misses the point.
            if (r.left <= kHitX && kHitX < r.right && r.top <= kHitY && kHitY < r.bottom)
                ++hits;
            all.left = std::min(all.left, r.left);
            all.top = std::min(all.top, r.top);
            all.right = std::max(all.right, r.right);
            all.bottom = std::max(all.bottom, r.bottom);
        }
        // Without these two uses the compiler could drop the loop, as nothing else reads its
        // results.
        benchmark::DoNotOptimize(all);
        benchmark::DoNotOptimize(hits);
    }
}

BENCHMARK(BM_ComponentTraversals);
BENCHMARK(BM_FlatRectLoop);
const benchratio::Pair componentPair("BM_ComponentTraversals", "BM_FlatRectLoop");

} // namespace
