// The cost of a logging statement whose level is not wanted, next to an empty loop as the reference: such a
// statement only counts the event and tests the level.
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include "Utils/ALogger.h"
#include "Utils/AppLog.h"

namespace {

class NullLogger : public ALogger {
public:
    NullLogger() : ALogger(0x1F, 0x1F) {} // up to warnings
    bool logMsg(int32_t, const QXString<char>&) override { return true; }
};

void EmptyLoop(benchmark::State& state) {
    for (auto _ : state)
        benchmark::ClobberMemory();
}
BENCHMARK(EmptyLoop);

// No logger registered: nothing but level 0 passes.
void DisabledLogNoLogger(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        QX_LOG(AppLog::kDebug, "Bench", "Bench", "disabled", "value " << i);
        ++i;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DisabledLogNoLogger);

// A logger that takes warnings and more severe levels; the statement logs at debug.
void DisabledLogBelowLoggers(benchmark::State& state) {
    AppLog::addLogger(new NullLogger, "");
    int i = 0;
    for (auto _ : state) {
        QX_LOG(AppLog::kDebug, "Bench", "Bench", "disabled", "value " << i);
        ++i;
        benchmark::ClobberMemory();
    }
    AppLog::clearLoggers(AppLog::AllLoggers, "");
}
BENCHMARK(DisabledLogBelowLoggers);

// Keeps the time per iteration of every run, to report against the reference after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const auto& [name, referenceName] : benchratio::pairs()) {
        auto it = reporter.nanoseconds.find(name);
        auto ref = reporter.nanoseconds.find(referenceName);
        if (it != reporter.nanoseconds.end() && ref != reporter.nanoseconds.end() && ref->second > 0)
            std::printf("%s: %.4g, reference %s: %.4g (per iteration, in the unit shown above), ratio %.2f\n",
                        name.c_str(), it->second, referenceName.c_str(), ref->second,
                        it->second / ref->second);
    }
    auto reference = reporter.nanoseconds.find("EmptyLoop");
    if (reference == reporter.nanoseconds.end())
        return 0;
    for (const char* name : {"DisabledLogNoLogger", "DisabledLogBelowLoggers"}) {
        auto it = reporter.nanoseconds.find(name);
        if (it == reporter.nanoseconds.end())
            continue;
        std::printf("%s: %.2f ns per statement, empty loop %.2f ns, difference %.2f ns, ratio %.2f\n", name,
                    it->second, reference->second, it->second - reference->second,
                    reference->second > 0 ? it->second / reference->second : 0.0);
    }
    return 0;
}
