// One frame's input work with a desktop of 1,000 screen components: draining 100 pointer-moved events and
// finding the component under the pointer afterwards, reported as a fraction of the 16.7 ms frame budget
// and paired with a single hit traversal of the same components as its reference.
#include <cstdio>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Support/BenchRatios.h"

namespace {

// Measures what a frame spends on pointer input: queued moves are drained, then the object under
// the pointer is looked up. `Desktop` builds a root with overlapping children and runs the bounds
// and canvas traversals before any hit test, and `DispatchBenchRuntime` takes that root as its
// window. The reference benchmark hit-tests an identical desktop without a runtime, so the pair
// shows what the queue and dispatch add to one traversal.
constexpr double kFrameBudgetNs = 1e9 / 60.0;
constexpr int kComponents = 1000;
constexpr int kMoves = 100;

// A runtime whose full-screen window is the bench's desktop.
class DispatchBenchRuntime : public IRuntime {
public:
    explicit DispatchBenchRuntime(ISceneGNode* window) { m_pFullscreenWindow = window; }
    // `Desktop` owns the window, so the pointer is cleared before the base destructor runs.
    ~DispatchBenchRuntime() override { m_pFullscreenWindow = nullptr; }
};

struct Desktop {
    Desktop() {
        root.SetSizeTo(MSizeMove::kSizeToOwnRect);
        root.SetWorldRect(tRect<float>(0, 0, 1024, 768), true);
        for (int i = 0; i < kComponents; ++i) {
            auto* c = new UIScreenComponent();
            c->SetSizeTo(MSizeMove::kSizeToOwnRect);
            // The strides scatter the components but keep them inside the root: x + 40 is at most
            // 1019 and y + 30 at most 759.
            const float x = float((i * 37) % 980), y = float((i * 53) % 730);
            c->SetWorldRect(tRect<float>(x, y, x + 40, y + 30), true);
            root.InsertChild(c, -1);
        }
        root.onActiveTraversal(true);
        IWorldBoundsTraversalContext bounds;
        bounds.m_force = true;
        root.WorldBoundsTraversal(bounds);
        IWorldToCanvasTraversalContext canvas;
        root.WorldToCanvasTraversal(canvas);
    }
    UIScreenComponent root;
};

void BM_DispatchHundredMovesThousandComponents(benchmark::State& state) {
    Desktop desktop;
    DispatchBenchRuntime runtime(&desktop.root);
    // The first component covers (0, 0) to (40, 30).
    ISceneGNode* component = nullptr;
    runtime.FindObjectUnderPt(tPoint<int>(5, 5), nullptr, &component);
    // An error set before the loop makes the loop run zero times, so a desktop that can't be hit
    // yields no timing.
    if (component == nullptr || component == &desktop.root)
        state.SkipWithError("the hit test finds no component");
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        // The path shifts with the frame, so the final lookup point changes too: the last move of
        // frame 20 has x = (140 + 891) % 1024 = 7 and y = 60 + 495 = 555.
        for (int i = 0; i < kMoves; ++i)
            runtime.GetEventQueue().HandleEvent(
                new IEvent(IEvent::kSubtypeMouse, (frame * 7 + i * 9) % 1024, (frame * 3 + i * 5) % 768, 0));
        runtime.processEvents();
        runtime.DetermineBrowsingActor();
        benchmark::DoNotOptimize(runtime.GetBrowseObject());
    }
}

void BM_OneHitTraversalThousandComponents(benchmark::State& state) {
    Desktop desktop;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        IHitDetectContext context;
        context.m_x = (frame * 7) % 1024;
        context.m_y = (frame * 3) % 768;
        IHitDetectReturnData found;
        benchmark::DoNotOptimize(desktop.root.HitDetectTraversal(context, found));
        benchmark::DoNotOptimize(found.m_actor);
    }
}

void printDispatchBudget(const benchratio::Times& times) {
    auto it = times.find("BM_DispatchHundredMovesThousandComponents");
    // The entry is absent when a filter leaves this benchmark out. A time of 500,000 ns prints as
    // 0.03.
    if (it != times.end())
        std::printf("BM_DispatchHundredMovesThousandComponents: %.4g ns per frame, %.5f of the 16.7 ms frame "
                    "budget (target: under 0.05)\n",
                    it->second, it->second / kFrameBudgetNs);
}

BENCHMARK(BM_DispatchHundredMovesThousandComponents);
BENCHMARK(BM_OneHitTraversalThousandComponents);
const benchratio::Pair dispatchPair("BM_DispatchHundredMovesThousandComponents",
                                    "BM_OneHitTraversalThousandComponents");
const benchratio::Report dispatchReport(&printDispatchBudget);

} // namespace
