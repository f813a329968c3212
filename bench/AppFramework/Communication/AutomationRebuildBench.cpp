// The automation manager's element rebuild, which the frame loop runs at the end of every frame while
// automation is allowed: 200 buttons on a running scene (20 columns of 10, each a component holding a button
// behaviour), every one validated by the real hit test at its click point. Two cases: a steady screen (the
// fresh records equal the current ones and are dropped) and a screen where one button moves every frame (the
// list is replaced). Reported as a share of the 16.7 ms frame, target under 5 %, and paired with the frame's
// own layout passes over the same stage as the reference.
#include <cstdio>

#include <benchmark/benchmark.h>

#include "AppFramework/Communication/Automation/AutomationFakes.h"
#include "Support/BenchRatios.h"

namespace {

constexpr double kFrameNs = 1e9 / 60.0;
constexpr int kColumns = 20;
constexpr int kRows = 10;

// The stage with 200 buttons of 36 x 52 on a 40 x 60 grid; the first rebuild has listed them all.
struct ButtonStage {
    ButtonStage() {
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column) {
                const float x = float(column * 40), y = float(row * 60);
                const std::string name = "Button" + std::to_string(row * kColumns + column);
                stage.addButton(name.c_str(), tRect<float>(x, y, x + 36, y + 52));
            }
        stage.frame();
    }
    bool listed() {
        QX::MutexLock hold(stage.manager().GetMutex());
        return stage.manager().GetUIState().size() == size_t(kRows * kColumns);
    }
    automationfakes::AutomationStage stage;
};

void BM_AutomationRebuild200ButtonsSteady(benchmark::State& state) {
    ButtonStage desk;
    if (!desk.listed()) {
        state.SkipWithError("the 200 buttons are not all listed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(desk.stage.manager().EvaluateUIState(true));
}

void BM_AutomationRebuild200ButtonsOneMoves(benchmark::State& state) {
    ButtonStage desk;
    if (!desk.listed()) {
        state.SkipWithError("the 200 buttons are not all listed");
        return;
    }
    // The last button steps between two places; the layout passes that move it are outside the timing.
    auto* last = static_cast<UIScreenComponent*>(desk.stage.stage()->GetChildren().back());
    bool across = false;
    for (auto _ : state) {
        state.PauseTiming();
        across = !across;
        const float x = float((kColumns - 1) * 40) + (across ? 2.0f : 0.0f);
        last->SetWorldRect(tRect<float>(x, float((kRows - 1) * 60), x + 36, float((kRows - 1) * 60) + 52), true);
        widgetfakes::runFramePasses(*desk.stage.stage());
        state.ResumeTiming();
        if (!desk.stage.manager().EvaluateUIState(true)) {
            state.SkipWithError("the moved button did not replace the list");
            return;
        }
    }
}

// The reference: the frame's world-bounds and world-to-canvas passes over the same stage.
void BM_LayoutPasses200Buttons(benchmark::State& state) {
    ButtonStage desk;
    for (auto _ : state)
        widgetfakes::runFramePasses(*desk.stage.stage());
}

void printRebuildShare(const benchratio::Times& times) {
    for (const char* name : {"BM_AutomationRebuild200ButtonsSteady", "BM_AutomationRebuild200ButtonsOneMoves"}) {
        const auto it = times.find(name);
        if (it == times.end())
            continue;
        const double share = it->second / kFrameNs;
        std::printf("%s: %.4g ns per frame, %.2f %% of the 16.7 ms frame (target: under 5 %%): %s\n", name,
                    it->second, share * 100.0, share < 0.05 ? "met" : "not met");
    }
}

BENCHMARK(BM_AutomationRebuild200ButtonsSteady);
BENCHMARK(BM_AutomationRebuild200ButtonsOneMoves);
BENCHMARK(BM_LayoutPasses200Buttons);
const benchratio::Pair steadyPair("BM_AutomationRebuild200ButtonsSteady", "BM_LayoutPasses200Buttons");
const benchratio::Pair movingPair("BM_AutomationRebuild200ButtonsOneMoves", "BM_LayoutPasses200Buttons");
const benchratio::Report rebuildReport(&printRebuildShare);

} // namespace
