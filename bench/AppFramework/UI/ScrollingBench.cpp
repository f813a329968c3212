// One frame of a scrolling form over 1,000 screen components with a vertical and a horizontal scroll bar
// linked to it: one child moves and the form scrolls by one step (content area brought up to date, both bars
// given their range and value, the view transform rebuilt), then the update and bounds passes run. Reported
// as a fraction of the 16.7 ms frame budget and paired with a flat loop uniting the same 1,000 rectangles.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/UI/Scrolling/UIScrollingForm.h"
#include "Support/BenchRatios.h"

namespace {

constexpr int kScrollChildren = 1000;

tRect<float> scrollBenchRect(int i) {
    const float x = float((i * 37) % 1900), y = float((i * 53) % 1400);
    return tRect<float>(x, y, x + 40, y + 30);
}

UIScreenComponent* scrollBenchComponent(const char* name, const tRect<float>& r) {
    auto* c = new UIScreenComponent(name);
    c->SetSizeTo(MSizeMove::kSizeToOwnRect);
    c->SetWorldRect(r, true);
    return c;
}

UIScrollbar* scrollBenchBar(int constraint) {
    auto* bar = new UIScrollbar("Bar");
    UIScreenComponent* guide = scrollBenchComponent("Guide", tRect<float>(0, 0, 20, 200));
    guide->InsertChild(scrollBenchComponent("Thumb", tRect<float>(0, 0, 20, 20)), -1);
    bar->InsertChild(guide, -1);
    bar->SetScrollConstraint(constraint);
    bar->SetSendCommandsTo(QXString<char>("../Form"));
    return bar;
}

struct ScrollDesktop {
    ScrollDesktop() {
        host.SetSizeTo(MSizeMove::kSizeToOwnRect);
        host.SetWorldRect(tRect<float>(0, 0, 1024, 768), true);
        form = new UIScrollingForm("Form");
        form->SetWorldRect(tRect<float>(0, 0, 800, 600), true);
        for (int i = 0; i < kScrollChildren; ++i)
            form->InsertChild(scrollBenchComponent("Item", scrollBenchRect(i)), -1);
        host.InsertChild(form, -1);
        host.InsertChild(scrollBenchBar(UIScrollbar::kVertical), -1);
        host.InsertChild(scrollBenchBar(UIScrollbar::kHorizontal), -1);
        host.onActiveTraversal(true);
        frame();
        form->ScrollTo(tPoint<float>(500, 400));
        frame();
    }
    void frame() {
        form->UpdateTraversal(IUpdateContext());
        IWorldBoundsTraversalContext bounds;
        host.WorldBoundsTraversal(bounds);
    }
    void step(int n) {
        auto* child = static_cast<UIScreenComponent*>(form->GetNthChild(n % kScrollChildren));
        const float d = (n & 1) != 0 ? 1.0f : -1.0f;
        child->SetLocationRel(d, d, true);
        form->ScrollBy(tPoint<float>(d * 3, d * 2));
        frame();
    }
    UIScreenComponent host{"Host"};
    UIScrollingForm* form;
};

void BM_ScrollingFormFrame(benchmark::State& state) {
    ScrollDesktop desktop;
    int n = 0;
    for (auto _ : state)
        desktop.step(n++);
    benchmark::DoNotOptimize(desktop.form->GetScrollPoint());
}

// The same rectangles united in a flat loop.
void BM_UniteRectsFlat(benchmark::State& state) {
    std::vector<tRect<float>> rects;
    for (int i = 0; i < kScrollChildren; ++i)
        rects.push_back(scrollBenchRect(i));
    int n = 0;
    for (auto _ : state) {
        rects[size_t(n % kScrollChildren)].left += (n & 1) != 0 ? 1.0f : -1.0f;
        ++n;
        tRect<float> u = rects[0];
        for (const tRect<float>& r : rects) {
            u.left = std::min(u.left, r.left);
            u.top = std::min(u.top, r.top);
            u.right = std::max(u.right, r.right);
            u.bottom = std::max(u.bottom, r.bottom);
        }
        benchmark::DoNotOptimize(u);
    }
}

void printScrollBudget(const benchratio::Times& times) {
    const auto it = times.find("BM_ScrollingFormFrame");
    if (it != times.end())
        std::printf("BM_ScrollingFormFrame: %.4f of the 16.7 ms frame budget (target below 0.05)\n",
                    it->second / 16.7e6);
}

BENCHMARK(BM_ScrollingFormFrame);
BENCHMARK(BM_UniteRectsFlat);
const benchratio::Pair scrollPair("BM_ScrollingFormFrame", "BM_UniteRectsFlat");
const benchratio::Report scrollBudget(&printScrollBudget);

} // namespace
