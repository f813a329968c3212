// A profiler timer's start and stop (reading the monotonic clock twice and updating the moving mean) against
// a bare pair of clock_gettime calls, in the same run.
#include <time.h>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Runtime/IProfiler.h"
#include "Support/BenchRatios.h"

namespace {

void BM_ProfilerStartStop(benchmark::State& state) {
    IProfiler profiler;
    const unsigned long id = profiler.NewTimer("Update:", IProfileTimer::kMeasureDuration);
    for (auto _ : state) {
        profiler.StartTimer(id);
        profiler.StopTimer(id);
    }
    benchmark::DoNotOptimize(profiler.GetTimer(id)->GetSum());
}

void BM_BareClockGettimePair(benchmark::State& state) {
    timespec first{}, second{};
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &first);
        clock_gettime(CLOCK_MONOTONIC, &second);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
}

BENCHMARK(BM_ProfilerStartStop);
BENCHMARK(BM_BareClockGettimePair);
const benchratio::Pair profilerClockPair("BM_ProfilerStartStop", "BM_BareClockGettimePair");

} // namespace
