// The automation server while a connection beside the client's says nothing: `wd` (which opens a connection
// for every request) finds the login scene's name field and reads the title, 500 times, each round trip timed
// by the client script (webdriver/silent.js), once with a silent connection open the whole time and once
// without. The first requests of new connections are served in the order the connections were accepted; a
// connection that says nothing must not hold them up. Target: the round trip with the silent connection open
// within 2x of the one without it (p50), and no round trip held up for the silent connection's sake (p99).
//
// bin/orrindal of this build tree runs with automation on, headless under an X server of its own, against the
// course server of the same tree. The automation port is fixed (40000): where this process may (as root), all
// of it runs in a network namespace of its own.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "KelvoryApp/AutomatedProgram.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

namespace webdriversilentconnection {

namespace {

using programstart::percentile;

constexpr int kCalls = 500;
constexpr int kWarmUpCalls = 20;

// The program of the run (AutomatedProgram.h), started once.
programstart::AutomatedProgram& automatedProgram() {
    static programstart::AutomatedProgram program("webdriver-silent");
    return program;
}

std::map<bool, std::vector<double>>& allTimes() {
    static std::map<bool, std::vector<double>> times;
    return times;
}

void runFindTitle(benchmark::State& state, bool silent) {
    if (const std::string missing = programstart::clientMissing(); !missing.empty()) {
        benchratio::skip(state, missing);
        return;
    }
    programstart::AutomatedProgram& program = automatedProgram();
    if (!program.ok()) {
        state.SkipWithError(program.problem().c_str());
        return;
    }
    std::string problem;
    std::vector<double>& times = allTimes()[silent];
    times = programstart::clientRoundTrips(
        program,
        {benchsupport::sourceDir() + "/bench/KelvoryApp/webdriver/silent.js", programstart::kAutomationPort,
         "NameField", std::to_string(kCalls), std::to_string(kWarmUpCalls), silent ? "1" : "0"},
        kCalls, problem);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    programstart::replayRoundTrips(state, times);
}

void BM_WebDriverFindTitle(benchmark::State& state) {
    runFindTitle(state, false);
}

void BM_WebDriverFindTitleSilentOpen(benchmark::State& state) {
    runFindTitle(state, true);
}

void reportSilence(const benchratio::Times&) {
    const std::vector<double>& alone = allTimes()[false];
    const std::vector<double>& beside = allTimes()[true];
    if (alone.empty() || beside.empty())
        return;
    const double p50 = percentile(alone, 0.5), p99 = percentile(alone, 0.99);
    const double silentP50 = percentile(beside, 0.5), silentP99 = percentile(beside, 0.99);
    std::printf(
        "find element + title through wd (%d calls): p50 %.2f ms, p99 %.2f ms; with a silent connection "
        "open: p50 %.2f ms (%.2fx, target within 2x: %s), p99 %.2f ms (%.2fx)\n",
        kCalls, p50 / 1000, p99 / 1000, silentP50 / 1000, silentP50 / p50,
        silentP50 <= 2 * p50 ? "met" : "not met", silentP99 / 1000, silentP99 / p99);
}

BENCHMARK(BM_WebDriverFindTitle)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebDriverFindTitleSilentOpen)
    ->Iterations(kCalls)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
const benchratio::Pair silencePair("BM_WebDriverFindTitleSilentOpen/iterations:500",
                                   "BM_WebDriverFindTitle/iterations:500");
const benchratio::Report silenceReport(&reportSilence);

} // namespace

} // namespace webdriversilentconnection
