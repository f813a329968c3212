// Twenty pointer moves of a drag over a desktop of 1,000 screen components, 100 of which are drop targets:
// each move hit-tests the desktop, finds the drop behaviour under the pointer, constrains the item to an area
// and sends the "over" command. Reported as a fraction of the 16.7 ms frame budget and paired with a
// brute-force point-in-rectangle scan of the same rects for the same points as its reference.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Support/BenchRatios.h"

namespace {

// DragDesktop sets up the scene, runs the traversals that give each component its canvas
// rectangle, and derives from those the list of points to visit. The drag benchmark publishes the
// scene through a runtime object, starts a real drag with a press and a first move, and then times
// batches of 20 move events. The scan builds an identical desktop and walks the same points in the
// same order, but looks only at a flat list of rectangles. One iteration of either stands for one
// frame.
constexpr double kDragFrameBudgetNs = 1e9 / 60.0;
constexpr int kDragComponents = 1000;
constexpr int kDragMoves = 20;

// Makes the desktop's root the runtime's fullscreen window without owning it. The destructor
// clears the pointer before IRuntime's destructor runs, because the root is a member of
// DragDesktop. The runtime must therefore be declared after the desktop, so that it goes first.
class DragBenchRuntime : public IRuntime {
public:
    explicit DragBenchRuntime(ISceneGNode* window) { m_pFullscreenWindow = window; }
    ~DragBenchRuntime() override { m_pFullscreenWindow = nullptr; }
};

// Spreads the components over the desktop by index: i = 30 gives (1110 % 980, 1590 % 730) = (130,
// 130). The largest right and bottom edges possible are 979 + 40 = 1019 and 729 + 30 = 759, so
// each rectangle stays inside 1024 by 768.
tRect<float> dragBenchRect(int i) {
    const float x = float((i * 37) % 980), y = float((i * 53) % 730);
    return tRect<float>(x, y, x + 40, y + 30);
}

struct DragDesktop {
    DragDesktop() {
        root.SetSizeTo(MSizeMove::kSizeToOwnRect);
        root.SetWorldRect(tRect<float>(0, 0, 1024, 768), true);
        for (int i = 0; i < kDragComponents; ++i) {
            auto* c = new UIScreenComponent();
            c->SetSizeTo(MSizeMove::kSizeToOwnRect);
            c->SetWorldRect(dragBenchRect(i), true);
            c->SetBoxPick(true);
            // Indices 0, 10, 20 and so on get a drop behaviour as a child, which makes 100
            // targets.
            if (i % 10 == 0) {
                c->InsertChild(new IBehaviorDrop("Drop"), -1);
                targets.push_back(c);
            }
            root.InsertChild(c, -1);
        }
        item = new UIScreenComponent("Item");
        item->SetSizeTo(MSizeMove::kSizeToOwnRect);
        item->SetWorldRect(tRect<float>(0, 0, 20, 20), true);
        item->SetBoxPick(true);
        drag = new IBehaviorDrag("Drag");
        drag->SetConstrainTo(IBehaviorDrag::kInsideArea);
        drag->SetConstrainToArea(tRect<float>(0, 0, 1024, 768));
        item->InsertChild(drag, -1);
        // The item goes in last, after the thousand components, which gives it the highest index
        // in the reference's list.
        root.InsertChild(item, -1);
        root.onActiveTraversal(true);
        // The canvas rectangles read below come from these traversals, so both must run before any
        // point is computed.
        IWorldBoundsTraversalContext bounds;
        bounds.m_force = true;
        root.WorldBoundsTraversal(bounds);
        IWorldToCanvasTraversalContext canvas;
        root.WorldToCanvasTraversal(canvas);
        // The points the moves visit: the centres of the targets, and points between them.
        for (size_t i = 0; i < targets.size(); ++i) {
            const tRect<int>& r = targets[i]->GetOwnCanvasRect();
            // Two points per target, 200 in all. A target at (130, 130) to (170, 160) gives its
            // centre (150, 145) and then (130 * 3 + 17, 130 * 5 + 11) = (407, 661); the remainders
            // keep the second point on the desktop.
            points.push_back(tPoint<int>((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            points.push_back(tPoint<int>((r.left * 3 + 17) % 1024, (r.top * 5 + 11) % 768));
        }
    }
    UIScreenComponent root;
    UIScreenComponent* item;
    IBehaviorDrag* drag;
    std::vector<UIScreenComponent*> targets;
    std::vector<tPoint<int>> points;
};

void BM_DragTwentyMovesThousandComponents(benchmark::State& state) {
    DragDesktop desktop;
    DragBenchRuntime runtime(&desktop.root);
    // The press at (10, 10) lies within the 20 by 20 item, and the move to (40, 40) carries the
    // pointer 30 pixels along each axis to begin the drag.
    IEvent press(IEvent::kButtonPressed, IEvent::kSubtypeMouse, 1, 0, false, 10, 10);
    desktop.drag->HandleEvent(&press);
    IEvent start(IEvent::kBrowseOver, IEvent::kSubtypeMouse, 1, 0, false, 40, 40);
    desktop.drag->HandleEvent(&start);
    // Without an active drag the moves below would measure something else, so the state is checked
    // first.
    if (desktop.drag->GetDragState() != IBehaviorDrag::kDragging)
        state.SkipWithError("the drag did not start");
    // Carries on across iterations: each takes the next 20 of the 200 points, so the sequence
    // repeats after ten.
    size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDragMoves; ++i) {
            const tPoint<int>& p = desktop.points[next++ % desktop.points.size()];
            IEvent move(IEvent::kBrowseOver, IEvent::kSubtypeMouse, 1, 0, false, p.x, p.y);
            benchmark::DoNotOptimize(desktop.drag->HandleEvent(&move));
        }
    }
    benchmark::DoNotOptimize(IBehaviorDrag::ms_eCursorType);
}

void BM_DragBruteForceRectScan(benchmark::State& state) {
    DragDesktop desktop;
    std::vector<tRect<int>> rects;
    for (ISceneGNode* child : desktop.root.GetChildren())
        if (auto* c = dynamic_cast<UIScreenComponent*>(child))
            rects.push_back(c->GetOwnCanvasRect());
    size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDragMoves; ++i) {
            const tPoint<int>& p = desktop.points[next++ % desktop.points.size()];
            int found = -1;
            // Runs from the last inserted child to the first and stops at the first match, so the
            // later of two overlapping components wins. Testing k before decrementing it lets the
            // unsigned index reach 0 without wrapping round.
            for (size_t k = rects.size(); k-- > 0;) {
                const tRect<int>& r = rects[k];
                if (r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom) {
                    found = static_cast<int>(k);
                    break;
                }
            }
            // found stays -1 when no rectangle holds the point; handing it over keeps the scan
            // from being optimised away.
            benchmark::DoNotOptimize(found);
        }
    }
}

// The time is for one iteration, that is 20 moves, in nanoseconds, the library's default unit. The
// target of 0.05 corresponds to about 833,333 ns. Nothing is printed if the benchmark did not run.
void printDragBudget(const benchratio::Times& times) {
    auto it = times.find("BM_DragTwentyMovesThousandComponents");
    if (it != times.end())
        std::printf(
            "BM_DragTwentyMovesThousandComponents: %.4g ns per frame, %.5f of the 16.7 ms frame budget "
            "(target: under 0.05)\n",
            it->second, it->second / kDragFrameBudgetNs);
}

BENCHMARK(BM_DragTwentyMovesThousandComponents);
BENCHMARK(BM_DragBruteForceRectScan);
const benchratio::Pair dragPair("BM_DragTwentyMovesThousandComponents", "BM_DragBruteForceRectScan");
const benchratio::Report dragReport(&printDragBudget);

} // namespace
