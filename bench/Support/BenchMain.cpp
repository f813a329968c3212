// The main of every bench program: runs the benchmarks chosen on the command line, then prints each paired
// benchmark's time against its reference's (BenchRatios.h) and the reports the bench files registered.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

namespace {

// Keeps the time per iteration of every run, to report against the reference after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    benchratio::Times nanoseconds;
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
    for (benchratio::ReportFn print : benchratio::reports())
        print(reporter.nanoseconds);
    return 0;
}
