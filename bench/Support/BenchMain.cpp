// The main of every bench program: runs the benchmarks chosen on the command line, then prints each paired
// benchmark's time against its reference's (BenchRatios.h) and the reports the bench files registered. A
// benchmark that failed (SkipWithError: its set-up did not work) has no time, gets no ratio, and makes the
// program end with status 1 after naming it; one skipped (benchratio::skip: something it compares against is
// not installed) is named with its reason and leaves the status alone.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

namespace {

// The name a pair uses for a run: without the suffixes of its timing mode ("/manual_time", "/real_time"),
// which the console shows but a pair does not name.
std::string pairName(std::string name) {
    for (const char* suffix : {"/manual_time", "/real_time", "/process_time"}) {
        const std::string s = suffix;
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
            name.resize(name.size() - s.size());
    }
    return name;
}

// Keeps the time per iteration of every run, to report against the reference after the run. With repetitions
// the median stands for the run (it is all the console shows with --benchmark_report_aggregates_only).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.error_occurred && run.error_message.rfind(benchratio::kSkipped, 0) == 0) {
                skipped[name] = run.error_message.substr(std::string(benchratio::kSkipped).size());
                continue;
            }
            shown.push_back(run);
            if (run.error_occurred) {
                failed.insert(name);
                continue;
            }
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                if (!fromMedian.count(name))
                    keep(name, timeOf(run));
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                fromMedian.insert(name);
                keep(name, timeOf(run));
            }
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }
    benchratio::Times nanoseconds;
    std::set<std::string> failed;
    std::map<std::string, std::string> skipped;

private:
    // A run measured by the process's CPU time (all its threads: a transfer between a client and a service of
    // the program, whose wall time depends on whether the scheduler runs them side by side) is compared by
    // that time; every other run by its wall time.
    static double timeOf(const Run& run) {
        const std::string name = run.run_name.str();
        const std::string process = "/process_time";
        const bool byProcess = name.size() > process.size() &&
                               name.compare(name.size() - process.size(), process.size(), process) == 0;
        return byProcess ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
    }
    void keep(const std::string& name, double time) {
        nanoseconds[name] = time;
        nanoseconds[pairName(name)] = time;
    }
    std::set<std::string> fromMedian;
};

} // namespace

int main(int argc, char** argv) {
    benchsupport::installCleanUp();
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
    for (const auto& [name, why] : reporter.skipped)
        std::printf("SKIPPED: %s (%s)\n", name.c_str(), why.c_str());
    for (const std::string& name : reporter.failed)
        std::printf("FAILED: %s (its set-up failed; no time reported)\n", name.c_str());
    return reporter.failed.empty() ? 0 : 1;
}
