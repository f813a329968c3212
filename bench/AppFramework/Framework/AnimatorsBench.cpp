// One Animators::Update of 1,000 running numeric animators, each setting a real node property through its pin
// name, against a bare loop evaluating the same 1,000 easing equations into a float array, in the same run.
// Beside them, the same equations each written to its node by ISceneGNode::SetPinValue without a cache, in a
// plain loop: the whole way of a write by pin name, which an animator's kept write (PinWriteCache) skips.
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "Support/BenchRatios.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr int kAnimatorCount = 1000;
constexpr float kLongRun = 1.0e6f; // seconds: the animators never finish during the run

Animation::AnimationEquations animatorsBenchEquation(int i) {
    return static_cast<Animation::AnimationEquations>(1 + i % 41);
}

void BM_AnimatorsUpdateThousand(benchmark::State& state) {
    const QXString<char>* pin = UniqueString::Get("GroupLocationX");
    std::vector<std::unique_ptr<MGroup>> nodes;
    Animators list;
    for (int i = 0; i < kAnimatorCount; ++i) {
        nodes.push_back(std::make_unique<MGroup>("Moved"));
        IPinPackage* package = nodes.back()->GetPinPackage();
        package->Add(IPin(package, &g_PropDef_GroupLocationX, pin, 0, nullptr, nullptr));
        list.Add(new NumericAnimator(i + 1, nodes.back().get(), pin, 0.0f, 500.0f, kLongRun, 0.0f, nullptr,
                                     animatorsBenchEquation(i)));
    }
    if (!nodes.front()->SetPinValue(pin, IVariant(1.0f)))
        state.SkipWithError("the pin is not settable");
    float now = 1.0f;
    for (auto _ : state) {
        list.Update(now);
        now += 0.016f;
    }
    if (list.size() != kAnimatorCount)
        state.SkipWithError("animators finished during the run");
}

void BM_EquationsThroughSetPinValueThousand(benchmark::State& state) {
    const QXString<char>* pin = UniqueString::Get("GroupLocationX");
    std::vector<std::unique_ptr<MGroup>> nodes;
    for (int i = 0; i < kAnimatorCount; ++i) {
        nodes.push_back(std::make_unique<MGroup>("Moved"));
        IPinPackage* package = nodes.back()->GetPinPackage();
        package->Add(IPin(package, &g_PropDef_GroupLocationX, pin, 0, nullptr, nullptr));
    }
    float now = 1.0f;
    bool allSet = true;
    for (auto _ : state) {
        for (int i = 0; i < kAnimatorCount; ++i) {
            const auto value = static_cast<float>(
                Animation::EvaluateEquation(animatorsBenchEquation(i), now - 1.0f, 0.0, 500.0, kLongRun));
            allSet &= nodes[static_cast<size_t>(i)]->SetPinValue(pin, IVariant(value));
        }
        now += 0.016f;
    }
    if (!allSet)
        state.SkipWithError("the pin is not settable");
}

void BM_BareEquationsThousand(benchmark::State& state) {
    std::vector<float> values(kAnimatorCount);
    float now = 1.0f;
    for (auto _ : state) {
        for (int i = 0; i < kAnimatorCount; ++i)
            values[static_cast<size_t>(i)] = static_cast<float>(
                Animation::EvaluateEquation(animatorsBenchEquation(i), now - 1.0f, 0.0, 500.0, kLongRun));
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
        now += 0.016f;
    }
}

void printAnimatorsBudget(const benchratio::Times& times) {
    auto it = times.find("BM_AnimatorsUpdateThousand");
    if (it != times.end())
        std::printf("BM_AnimatorsUpdateThousand: %.4g ns per update (goal: under 1 ms)\n", it->second);
}

BENCHMARK(BM_AnimatorsUpdateThousand);
BENCHMARK(BM_EquationsThroughSetPinValueThousand);
BENCHMARK(BM_BareEquationsThousand);
const benchratio::Pair animatorsBenchPair("BM_AnimatorsUpdateThousand", "BM_BareEquationsThousand");
// The write by pin name the whole way, and the animators (with their kept write) against it.
const benchratio::Pair setPinValueBenchPair("BM_EquationsThroughSetPinValueThousand",
                                            "BM_BareEquationsThousand");
const benchratio::Pair animatorsOverSetPinValuePair("BM_AnimatorsUpdateThousand",
                                                    "BM_EquationsThroughSetPinValueThousand");
const benchratio::Report animatorsBenchReport(&printAnimatorsBudget);

} // namespace
