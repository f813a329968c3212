// One runtime frame without a display (the null graphics, the null script machine): with only the default
// desktop, and with a desktop scene of 10,000 active group nodes. Each is reported as a fraction of the
// frame budget of 1/60 s (16.7 ms); the bigger frame is also paired with a bare recursive walk over the same
// tree as its reference.
#include <cstdio>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "Support/BenchRatios.h"

namespace {

constexpr double kFrameBudgetNs = 1e9 / 60.0;
constexpr int kGroups = 100;
constexpr int kChildrenEach = 99; // 100 + 100 x 99 = 10,000 groups

// 10,000 groups below `contents`.
void buildFrameBenchTree(MGroup* contents) {
    contents->SetMaxChildren(kGroups);
    for (int i = 0; i < kGroups; ++i) {
        auto* group = new MGroup();
        group->SetMaxChildren(kChildrenEach);
        for (int j = 0; j < kChildrenEach; ++j)
            group->InsertChild(new MGroup(), -1);
        contents->InsertChild(group, -1);
    }
}

uint32_t frameBenchWalk(ISceneGNode* node) {
    uint32_t sum = node->GetFlags();
    if (MGroup* group = node->GetGroupInterface())
        for (ISceneGNode* child : group->GetChildren())
            sum += frameBenchWalk(child);
    return sum;
}

void BM_FrameDefaultDesktop(benchmark::State& state) {
    IRuntime runtime;
    runtime.SubmitDesktopScene(nullptr, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime.RunGameLoop());
}

void BM_FrameTenThousandGroups(benchmark::State& state) {
    IRuntime runtime;
    IScene* scene = IScene::FindScene(UniqueString::Get("Bench"), UniqueString::Get("Big"), &runtime);
    scene->InitNewScene();
    buildFrameBenchTree(scene->GetContentGroup());
    runtime.SubmitDesktopScene(scene, true);
    if (!scene->GetContentGroup()->GetChildren().front()->IsActive())
        state.SkipWithError("the groups are not active");
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime.RunGameLoop());
}

void BM_BareWalkTenThousandGroups(benchmark::State& state) {
    MGroup contents;
    buildFrameBenchTree(&contents);
    for (auto _ : state)
        benchmark::DoNotOptimize(frameBenchWalk(&contents));
}

void printFrameBudget(const benchratio::Times& times) {
    for (const char* name : {"BM_FrameDefaultDesktop", "BM_FrameTenThousandGroups"}) {
        auto it = times.find(name);
        if (it != times.end())
            std::printf("%s: %.4g ns per frame, %.5f of the 16.7 ms frame budget\n", name, it->second,
                        it->second / kFrameBudgetNs);
    }
}

BENCHMARK(BM_FrameDefaultDesktop);
BENCHMARK(BM_FrameTenThousandGroups);
BENCHMARK(BM_BareWalkTenThousandGroups);
const benchratio::Pair frameBenchPair("BM_FrameTenThousandGroups", "BM_BareWalkTenThousandGroups");
const benchratio::Report frameBenchReport(&printFrameBudget);

} // namespace
