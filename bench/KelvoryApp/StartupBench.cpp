// Start-up of the program as a user meets it: bin/orrindal of this build tree started headless under an X
// server of its own (Xvfb, software GL, the dummy audio driver, ORRINDAL_HEADLESS=1, as tools/run.sh
// --headless runs it) with the sample scene, from the start of the process to its "First frame" log line.
// The data and cache folders are the benchmark's own and stay from run to run: one untimed run fills the
// cache, then every timed run starts warm; the fresh-start runs each start in empty folders of their own. The
// report gives the median and the slowest of the runs against the target of half a second.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "KelvoryApp/ProgramStart.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

namespace {

namespace fs = std::filesystem;
using programstart::Clock;

constexpr double kTargetSeconds = 0.5;

// One X server for the whole run.
testsupport::XServer& xServer() {
    static testsupport::XServer server;
    return server;
}

struct Outcome {
    double seconds = -1; // to "First frame"; -1 when it never came
    std::string log;     // what the program wrote
    std::string end;     // how the process ended
};

// Starts the program, times its "First frame" line, lets it end (it quits after a few frames) and reaps it.
Outcome startOnce(const std::string& program, const std::string& home) {
    Outcome outcome;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return outcome;
    const programstart::Args env =
        programstart::programEnvironment(xServer(), home, {"ORRINDAL_EXIT_AFTER_FRAMES=3"});
    const Clock::time_point began = Clock::now();
    const auto process = programstart::launch({program}, env, out[1], out[1]);
    close(out[1]);
    if (!process->started()) {
        close(out[0]);
        return outcome;
    }
    const Clock::time_point deadline = began + std::chrono::seconds(60);
    char chunk[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            break;
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        const size_t before = outcome.log.size();
        outcome.log.append(chunk, size_t(n));
        // The line may arrive split: look from a little before the new bytes.
        if (outcome.seconds < 0 &&
            outcome.log.find("First frame", before > 16 ? before - 16 : 0) != std::string::npos)
            outcome.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    }
    close(out[0]);
    outcome.end = programstart::end(*process, std::chrono::seconds(1), std::chrono::milliseconds(20000));
    return outcome;
}

// Why the program cannot be started here (empty when it can).
std::string whyNoStart(const std::string& program) {
    std::error_code ignored;
    if (!fs::exists(program, ignored))
        return "no bin/orrindal in this build tree";
    return xServer().ok() ? "" : "Xvfb did not start";
}

std::vector<double>& startTimes(bool fresh = false) {
    static std::vector<double> warm, first;
    return fresh ? first : warm;
}

std::string lastLines(const std::string& log, size_t count) {
    size_t at = log.size();
    for (size_t i = 0; i <= count && at != std::string::npos && at > 0; ++i)
        at = log.rfind('\n', at - 1);
    return at == std::string::npos ? log : log.substr(at + 1);
}

// Times one start in each iteration, in the folders `home` gives it, into `times`; a start that shows no
// first frame ends the benchmark with its end and the last lines of its log.
void timeStarts(benchmark::State& state, const std::string& program, const std::function<std::string()>& home,
                std::vector<double>& times) {
    times.clear();
    for (auto _ : state) {
        const Outcome run = startOnce(program, home());
        if (run.seconds < 0) {
            state.SkipWithError(("no first frame (" + run.end + "):\n" + lastLines(run.log, 20)).c_str());
            return;
        }
        times.push_back(run.seconds);
        state.SetIterationTime(run.seconds);
    }
}

void BM_StartToFirstFrame(benchmark::State& state) {
    const std::string program = testsupport::builtProgram("orrindal");
    if (const std::string why = whyNoStart(program); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string home = benchsupport::makeFolder("startup");
    // The untimed run that fills the cache.
    const Outcome warm = startOnce(program, home);
    if (warm.seconds < 0) {
        state.SkipWithError(
            ("no first frame in the warming run (" + warm.end + "):\n" + lastLines(warm.log, 20)).c_str());
        return;
    }
    timeStarts(
        state, program, [&] { return home; }, startTimes());
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// A fresh start: every run a learner's first, in folders of its own made empty (configuration, data, logs and
// caches written for the first time).
void BM_FreshStartToFirstFrame(benchmark::State& state) {
    const std::string program = testsupport::builtProgram("orrindal");
    if (const std::string why = whyNoStart(program); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    timeStarts(
        state, program, [] { return benchsupport::makeFolder("fresh-start"); }, startTimes(true));
}
BENCHMARK(BM_FreshStartToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void reportStartUp(const benchratio::Times&) {
    for (const bool fresh : {false, true}) {
        std::vector<double> times = startTimes(fresh);
        if (times.empty())
            continue;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        const double slowest = times.back();
        std::printf("start to first frame (sample scene, %s, %zu runs): median %.3f s, max %.3f s; "
                    "target < %.1f s: %s\n",
                    fresh ? "fresh folders" : "warm cache", n, median, slowest, kTargetSeconds,
                    slowest < kTargetSeconds  ? "met"
                    : median < kTargetSeconds ? "met at the median"
                                              : "not met");
    }
}
const benchratio::Report startUpReport(&reportStartUp);

} // namespace
