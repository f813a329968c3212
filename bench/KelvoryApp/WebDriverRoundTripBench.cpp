// The automation server as a WebDriver client meets it: `wd` (Node.js, the client the program test installs
// with npm ci) finds the login scene's name field by its name and clicks it, 500 times, each round trip timed
// by the client script (webdriver/roundtrip.js) from the find's request to the click's reply. The reference
// is the same client and script against a trivial HTTP server on loopback answering JSON of the same shape
// (webdriver/echo-server.js). The report gives the p50 and p99 of both against the targets: p50 within 2x of
// the echo's, p99 under one frame (16.7 ms). The same is timed against a second program whose connection
// manager serves connections on pooled threads: wd opens a connection for every request, and a thread started
// for each one is what the program's default costs.
//
// Everything runs on one loopback: bin/orrindal of this build tree (automation on, headless under an X server
// of its own) against the course server of the same tree, and the echo server. The automation port is fixed
// (40000), so where this process may (as root) all of it runs in a network namespace of its own.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "KelvoryApp/AutomatedProgram.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

namespace webdriverroundtrip {

namespace {

using programstart::end;
using programstart::percentile;

constexpr int kCalls = 500;
constexpr int kWarmUpCalls = 20;
constexpr double kFrameMicros = 1e6 / 60.0;
constexpr const char* kElement = "NameField";

std::string scriptDir() {
    return benchsupport::sourceDir() + "/bench/KelvoryApp/webdriver";
}

// The processes of the run: the program with automation on (AutomatedProgram.h) and the echo server beside
// it. The pooled world's program serves its connections on pooled threads ("MaxThreads" of "AppConfig")
// instead of a thread started for each connection, the connection manager's default; it needs a network
// namespace of its own.
class World {
public:
    static World& get(bool pooled = false) {
        if (pooled) {
            static World pooledWorld(true);
            return pooledWorld;
        }
        static World world(false);
        return world;
    }
    bool ok() const { return m_problem.empty(); }
    const std::string& problem() const { return m_problem; }
    const std::string& echoPort() const { return m_echoPort; }
    const programstart::AutomatedProgram& program() const { return m_program; }
    ~World() {
        if (m_echo)
            end(*m_echo, std::chrono::milliseconds(1000));
        if (m_echoOut >= 0)
            close(m_echoOut);
    }

private:
    explicit World(bool pooled) : m_program("webdriver", pooled ? "MaxThreads = 4\n" : "", pooled) {
        m_problem = m_program.ok() ? startEcho() : m_program.problem();
    }

    std::string startEcho() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return "no pipe";
        m_echo = programstart::launch(m_program.inside({"node", scriptDir() + "/echo-server.js"}),
                                      programstart::environmentWith({}), fds[1], -1);
        close(fds[1]);
        m_echoOut = fds[0];
        m_echoPort = programstart::firstLine(m_echoOut, std::chrono::seconds(10));
        if (m_echoPort.empty())
            return "the echo server did not start";
        return "";
    }

    programstart::AutomatedProgram m_program;
    std::unique_ptr<testsupport::Process> m_echo;
    int m_echoOut = -1;
    std::string m_echoPort;
    std::string m_problem;
};

std::vector<double>& timesOf(const std::string& name) {
    static std::map<std::string, std::vector<double>> all;
    return all[name];
}

void runRoundTrips(benchmark::State& state, const char* name, bool echo, bool pooled = false) {
    if (const std::string missing = programstart::clientMissing(); !missing.empty()) {
        benchratio::skip(state, missing);
        return;
    }
    World& world = World::get(pooled);
    if (!world.ok()) {
        state.SkipWithError(world.problem().c_str());
        return;
    }
    std::string problem;
    std::vector<double>& times = timesOf(name);
    times = programstart::clientRoundTrips(world.program(),
                                           {scriptDir() + "/roundtrip.js",
                                            echo ? world.echoPort() : programstart::kAutomationPort, kElement,
                                            std::to_string(kCalls), std::to_string(kWarmUpCalls)},
                                           kCalls, problem);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    programstart::replayRoundTrips(state, times);
}

void BM_WebDriverFindClick(benchmark::State& state) {
    runRoundTrips(state, "BM_WebDriverFindClick", false);
}

void BM_WebDriverFindClickPooledThreads(benchmark::State& state) {
    runRoundTrips(state, "BM_WebDriverFindClickPooledThreads", false, true);
}

void BM_EchoFindClick(benchmark::State& state) {
    runRoundTrips(state, "BM_EchoFindClick", true);
}

void reportRoundTrips(const benchratio::Times&) {
    const std::vector<double>& echo = timesOf("BM_EchoFindClick");
    if (echo.empty())
        return;
    const double echo50 = percentile(echo, 0.5), echo99 = percentile(echo, 0.99);
    std::printf("echo server, find element + click through wd (%zu calls): p50 %.2f ms, p99 %.2f ms\n",
                echo.size(), echo50 / 1000, echo99 / 1000);
    for (const char* name : {"BM_WebDriverFindClick", "BM_WebDriverFindClickPooledThreads"}) {
        const std::vector<double>& server = timesOf(name);
        if (server.empty())
            continue;
        const double p50 = percentile(server, 0.5), p99 = percentile(server, 0.99);
        std::printf("%s (%zu calls): p50 %.2f ms, p99 %.2f ms; p50 %.2fx the echo's (target within 2x): %s; "
                    "p99 under one frame (16.7 ms): %s\n",
                    name, server.size(), p50 / 1000, p99 / 1000, p50 / echo50,
                    p50 <= 2 * echo50 ? "met" : "not met", p99 < kFrameMicros ? "met" : "not met");
    }
}

BENCHMARK(BM_WebDriverFindClick)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebDriverFindClickPooledThreads)
    ->Iterations(kCalls)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoFindClick)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMillisecond);
// A run's name carries its fixed iteration count.
std::string runName(const char* benchmark) {
    return std::string(benchmark) + "/iterations:" + std::to_string(kCalls);
}
const benchratio::Pair roundTripPair(runName("BM_WebDriverFindClick").c_str(),
                                     runName("BM_EchoFindClick").c_str());
const benchratio::Pair pooledPair(runName("BM_WebDriverFindClickPooledThreads").c_str(),
                                  runName("BM_EchoFindClick").c_str());
const benchratio::Report roundTripReport(&reportRoundTrips);

} // namespace

} // namespace webdriverroundtrip
