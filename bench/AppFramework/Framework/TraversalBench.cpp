// An update and a forced bounds traversal over a scene tree of 9,841 nodes (branching 3, depth 8), against a
// bare recursive walk over the same tree (two visits per node, as the two traversals make, reading each
// node's flags and following the children lists).
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "Support/BenchRatios.h"

namespace {

constexpr int kBranching = 3;
constexpr int kDepth = 8;

// A leaf that takes part in both traversals.
class Leaf : public ISceneGNode {
public:
    void UpdateTraversal(const IUpdateContext& ctx) override { m_time = ctx.m_time; }
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override {
        const float x = ctx.m_transform.tx;
        if (ctx.m_worldBounds.right < x + 1)
            ctx.m_worldBounds.right = x + 1;
        return false;
    }
    int32_t m_time = 0;
};

void build(MGroup* group, int depth) {
    for (int i = 0; i < kBranching; ++i) {
        if (depth + 1 == kDepth) {
            group->InsertChild(new Leaf(), -1);
        } else {
            auto* child = new MGroup();
            child->SetGLocation(float(i), 1.0f);
            group->InsertChild(child, -1);
            build(child, depth + 1);
        }
    }
}

// Two walks over the children, as the two traversals make; reads each node's flags.
uint32_t walk(ISceneGNode* node) {
    uint32_t sum = node->GetFlags();
    if (MGroup* group = node->GetGroupInterface()) {
        for (ISceneGNode* child : group->GetChildren())
            sum += walk(child);
        for (ISceneGNode* child : group->GetChildren())
            sum += child->GetFlags();
    }
    return sum;
}

void BM_SceneUpdateAndBounds(benchmark::State& state) {
    MGroup root;
    root.SetMaxChildren(10000);
    build(&root, 0);
    root.onActiveTraversal(true);
    IUpdateContext update;
    for (auto _ : state) {
        root.UpdateTraversal(update);
        IWorldBoundsTraversalContext bounds;
        bounds.m_force = true;
        benchmark::DoNotOptimize(root.WorldBoundsTraversal(bounds));
    }
}

void BM_BareRecursiveWalk(benchmark::State& state) {
    MGroup root;
    root.SetMaxChildren(10000);
    build(&root, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(&root));
}

BENCHMARK(BM_SceneUpdateAndBounds);
BENCHMARK(BM_BareRecursiveWalk);
const benchratio::Pair traversalPair("BM_SceneUpdateAndBounds", "BM_BareRecursiveWalk");

} // namespace
