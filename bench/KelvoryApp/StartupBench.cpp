// Start-up of the program as a user meets it: bin/orrindal of this build tree started headless under an X
// server of its own (Xvfb, software GL, the dummy audio driver, ORRINDAL_HEADLESS=1, as tools/run.sh
// --headless runs it) with the sample scene, from the start of the process to its "First frame" log line.
// The data and cache folders are the benchmark's own and stay from run to run: one untimed run fills the
// cache, then every timed run starts warm; the fresh-start runs each start in empty folders of their own.
// Both are timed on an idle machine and again with the machine loaded: a busy loop on every processor this
// benchmark may not use (on every processor when it may use them all), started by the benchmark itself. The
// report gives the median and the slowest of the runs against the targets: warm under 0.35 s, fresh under
// 0.45 s, and under 0.5 s with the other processors busy.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "KelvoryApp/ProgramStart.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

namespace {

namespace fs = std::filesystem;
using programstart::Clock;

constexpr double kWarmTargetSeconds = 0.35;
constexpr double kFreshTargetSeconds = 0.45;
constexpr double kLoadedTargetSeconds = 0.5;

// A busy loop on each processor this process may not run on (on each it may run on when that is all of them),
// for as long as the object lives.
class BusyProcessors {
public:
    BusyProcessors() {
        cpu_set_t mine;
        CPU_ZERO(&mine);
        sched_getaffinity(0, sizeof mine, &mine);
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        std::vector<int> others, all;
        for (int cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu) {
            all.push_back(cpu);
            if (!CPU_ISSET(cpu, &mine))
                others.push_back(cpu);
        }
        m_others = !others.empty();
        for (int cpu : m_others ? others : all)
            m_loops.emplace_back([this, cpu] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin * 6364136223846793005ull + 1;
                m_sink.fetch_add(spin, std::memory_order_relaxed);
            });
    }
    ~BusyProcessors() {
        m_stop = true;
        for (std::thread& loop : m_loops)
            loop.join();
    }
    size_t count() const { return m_loops.size(); }
    // Whether the loops run on processors other than this process's.
    bool others() const { return m_others; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sink{0};
    bool m_others = false;
    std::vector<std::thread> m_loops;
};

// How the processors were loaded in the loaded runs (for the report).
std::string& loadDescription() {
    static std::string text;
    return text;
}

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

// The start times of each kind of run: warm or fresh, idle or loaded.
std::vector<double>& startTimes(bool fresh = false, bool loaded = false) {
    static std::vector<double> times[2][2];
    return times[fresh ? 1 : 0][loaded ? 1 : 0];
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

// Warm starts: one untimed run fills the cache first. Loaded: with the busy loops running throughout.
void warmStarts(benchmark::State& state, bool loaded) {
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
    std::unique_ptr<BusyProcessors> busy;
    if (loaded)
        busy = std::make_unique<BusyProcessors>();
    if (busy)
        loadDescription() = std::to_string(busy->count()) + " busy loops on " +
                            (busy->others() ? "the other processors" : "every processor");
    timeStarts(
        state, program, [&] { return home; }, startTimes(false, loaded));
}

// A fresh start: every run a learner's first, in folders of its own made empty (configuration, data, logs and
// caches written for the first time).
void freshStarts(benchmark::State& state, bool loaded) {
    const std::string program = testsupport::builtProgram("orrindal");
    if (const std::string why = whyNoStart(program); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::unique_ptr<BusyProcessors> busy;
    if (loaded)
        busy = std::make_unique<BusyProcessors>();
    if (busy)
        loadDescription() = std::to_string(busy->count()) + " busy loops on " +
                            (busy->others() ? "the other processors" : "every processor");
    timeStarts(
        state, program, [] { return benchsupport::makeFolder("fresh-start"); }, startTimes(true, loaded));
}

void BM_StartToFirstFrame(benchmark::State& state) {
    warmStarts(state, false);
}
void BM_FreshStartToFirstFrame(benchmark::State& state) {
    freshStarts(state, false);
}
void BM_StartToFirstFrameLoaded(benchmark::State& state) {
    warmStarts(state, true);
}
void BM_FreshStartToFirstFrameLoaded(benchmark::State& state) {
    freshStarts(state, true);
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshStartToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstFrameLoaded)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshStartToFirstFrameLoaded)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void reportStartUp(const benchratio::Times&) {
    for (const bool loaded : {false, true})
        for (const bool fresh : {false, true}) {
            std::vector<double> times = startTimes(fresh, loaded);
            if (times.empty())
                continue;
            std::sort(times.begin(), times.end());
            const size_t n = times.size();
            const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
            const double slowest = times.back();
            const double target = loaded  ? kLoadedTargetSeconds
                                  : fresh ? kFreshTargetSeconds
                                          : kWarmTargetSeconds;
            std::printf("start to first frame (sample scene, %s, %s, %zu runs): median %.3f s, max %.3f s; "
                        "target < %.2f s: %s\n",
                        fresh ? "fresh folders" : "warm cache",
                        loaded ? ("machine loaded: " + loadDescription()).c_str() : "machine idle", n, median,
                        slowest, target,
                        slowest < target  ? "met"
                        : median < target ? "met at the median"
                                          : "not met");
        }
}
const benchratio::Report startUpReport(&reportStartUp);

} // namespace
