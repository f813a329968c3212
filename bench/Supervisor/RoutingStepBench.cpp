// One routing step of the learner's Supervisor in a generated curriculum of 1,000 activities (a subject of 10
// topics of 100 activities; before every activity a decision on the learner's data; null actions): from
// completing the current activity until the next one has begun. Cold: each step's part of the first walk over
// a freshly loaded curriculum; warm: the same steps once the curriculum has been walked. Both are reported as
// fractions of the 16.7 ms frame budget of a 60 Hz frame (targets: below 0.25 cold, below 0.02 warm).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Support/BenchRatios.h"

#include "Supervisor/BenchCurriculum.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Utils/Log/AppLog.h"

namespace {

using benchcurriculum::freshLearner;
using benchcurriculum::kActivitiesPerTopic;
using benchcurriculum::kBenchLearner;
using benchcurriculum::kTopics;

constexpr double kFrameBudgetNs = 16.7e6;

void BM_RoutingStepCold(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    benchcurriculum::entryPointBytes(benchcurriculum::Actions::Null);
    CountedPointer<CSupervisor> s;
    int steps = 0;
    for (auto _ : state) {
        if (steps % (kTopics * kActivitiesPerTopic) == 0) {
            state.PauseTiming();
            s = nullptr;
            s = freshLearner();
            state.ResumeTiming();
        }
        ++steps;
        s->CompleteCurrentActivity(true);
    }
    s = nullptr;
    CSupervisor::releaseInstance(kBenchLearner);
}

void BM_RoutingStepWarm(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    benchcurriculum::entryPointBytes(benchcurriculum::Actions::Null);
    CountedPointer<CSupervisor> s = freshLearner();
    for (int i = 0; i < kTopics * kActivitiesPerTopic; ++i) // one whole walk first
        s->CompleteCurrentActivity(true);
    for (auto _ : state)
        s->CompleteCurrentActivity(true);
    s = nullptr;
    CSupervisor::releaseInstance(kBenchLearner);
}

void printRoutingBudget(const benchratio::Times& times) {
    const struct {
        const char* name;
        double target;
    } rows[] = {{"BM_RoutingStepCold", 0.25}, {"BM_RoutingStepWarm", 0.02}};
    for (const auto& row : rows) {
        auto it = times.find(row.name);
        if (it != times.end())
            std::printf("%s: %.4g ns per step, %.5f of the 16.7 ms frame budget (target: below %.2f)\n",
                        row.name, it->second, it->second / kFrameBudgetNs, row.target);
    }
}

BENCHMARK(BM_RoutingStepCold);
BENCHMARK(BM_RoutingStepWarm);
const benchratio::Pair routingPair("BM_RoutingStepCold", "BM_RoutingStepWarm");
const benchratio::Report routingReport(&printRoutingBudget);

} // namespace
