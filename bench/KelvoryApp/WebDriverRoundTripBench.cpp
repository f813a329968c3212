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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "KelvoryApp/ProgramStart.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"
#include "TestSupport/World/NetNamespace.h"

namespace webdriverroundtrip {

namespace {

namespace fs = std::filesystem;
using programstart::end;
using programstart::firstLine;
using programstart::launch;

constexpr int kCalls = 500;
constexpr int kWarmUpCalls = 20;
constexpr double kFrameMicros = 1e6 / 60.0;
constexpr const char* kAutomationPort = "40000";
constexpr const char* kElement = "NameField";

std::string clientModules() {
    return benchsupport::sourceDir() + "/tests/KelvoryApp/WebDriver/node/node_modules";
}

std::string scriptDir() {
    return benchsupport::sourceDir() + "/bench/KelvoryApp/webdriver";
}

// The processes of the run: a network namespace holder (as root), the X server, the course server, the
// program with automation on, and the echo server; the program's login scene is up once `ok()`. The pooled
// world's program serves its connections on pooled threads ("MaxThreads" of "AppConfig") instead of a thread
// started for each connection, the connection manager's default; it needs a network namespace of its own.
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
    // `args` run inside the run's network namespace, if it has one.
    std::vector<std::string> inside(std::vector<std::string> args) const {
        return m_network ? m_network->command(args) : args;
    }
    // The command line of the run's network namespace (none without one).
    std::vector<std::string> launcher() const {
        return m_network ? m_network->launcher() : std::vector<std::string>();
    }
    ~World() {
        if (m_echo)
            end(*m_echo, std::chrono::milliseconds(1000));
        if (m_program)
            end(*m_program, std::chrono::milliseconds(10000));
        m_server.reset();
        m_display.reset();
        m_network.reset();
        for (int fd : {m_programOut, m_echoOut})
            if (fd >= 0)
                close(fd);
    }

private:
    explicit World(bool pooled) : m_pooled(pooled) { m_problem = start(); }

    std::string start() {
        std::error_code ignored;
        if (!fs::exists(testsupport::builtProgram("orrindal"), ignored))
            return "no bin/orrindal in this build tree";
        const std::string home = benchsupport::makeFolder("webdriver");
        int fds[2];
        m_network = std::make_unique<testsupport::NetNamespace>();
        if (!m_network->ok())
            m_network.reset(); // no namespace here: the host's loopback, where port 40000 must be free
        if (m_pooled && !m_network)
            return "a second program on the automation port needs a network namespace of its own (run as "
                   "root)";
        m_display = std::make_unique<testsupport::XServer>("1280x1024x24", launcher());
        if (!m_display->ok())
            return "Xvfb did not start";
        m_server = programstart::sampleCourseServer(home, launcher());
        if (m_server->port() == 0)
            return "the course server did not start";
        programstart::writeProgramConfig(home, m_server->port(),
                                         std::string("AllowAutomation = true\n") +
                                             (m_pooled ? "MaxThreads = 4\n" : ""));
        if (pipe2(fds, O_CLOEXEC) != 0)
            return "no pipe";
        m_program = launch(inside({testsupport::builtProgram("orrindal")}),
                           programstart::programEnvironment(*m_display, home), fds[1], fds[1]);
        close(fds[1]);
        m_programOut = fds[0];
        std::string log;
        if (!programstart::readUntil(m_programOut, "^--IRuntime::SubmitScene 'OrrindalLogin'", log,
                                     std::chrono::seconds(60)))
            return "no login scene:\n" + (log.size() > 2000 ? log.substr(log.size() - 2000) : log);
        // The program goes on writing its log: a thread of its own drains it so that it never blocks.
        std::thread([fd = m_programOut] {
            char chunk[4096];
            while (read(fd, chunk, sizeof chunk) > 0) {
            }
        }).detach();
        m_programOut = -1;
        if (pipe2(fds, O_CLOEXEC) != 0)
            return "no pipe";
        m_echo = launch(inside({"node", scriptDir() + "/echo-server.js"}), programstart::environmentWith({}),
                        fds[1], -1);
        close(fds[1]);
        m_echoOut = fds[0];
        m_echoPort = firstLine(m_echoOut, std::chrono::seconds(10));
        if (m_echoPort.empty())
            return "the echo server did not start";
        return "";
    }

    const bool m_pooled;
    std::unique_ptr<testsupport::NetNamespace> m_network;
    std::unique_ptr<testsupport::Process> m_program, m_echo;
    std::unique_ptr<testsupport::XServer> m_display;
    std::unique_ptr<testsupport::CourseServer> m_server;
    int m_programOut = -1, m_echoOut = -1;
    std::string m_echoPort;
    std::string m_problem;
};

// The microseconds of each timed round trip of the client script against `port`; a problem in `problem`.
std::vector<double> roundTrips(World& world, const std::string& port, std::string& problem) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        problem = "no pipe";
        return {};
    }
    const auto client =
        launch(world.inside({"node", scriptDir() + "/roundtrip.js", port, kElement, std::to_string(kCalls),
                             std::to_string(kWarmUpCalls)}),
               programstart::environmentWith({"ORRINDAL_WD_MODULES=" + clientModules()}), fds[1], fds[1]);
    close(fds[1]);
    const std::string out = programstart::readAll(fds[0], std::chrono::seconds(300));
    close(fds[0]);
    end(*client, std::chrono::milliseconds(1000));
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        char* rest = nullptr;
        const double value = std::strtod(line.c_str(), &rest);
        if (rest != line.c_str() && *rest == '\0')
            times.push_back(value);
    }
    if (times.size() != size_t(kCalls))
        problem =
            "the client script gave " + std::to_string(times.size()) + " times:\n" + out.substr(0, 2000);
    return times;
}

std::vector<double>& timesOf(const std::string& name) {
    static std::map<std::string, std::vector<double>> all;
    return all[name];
}

// Without the client the round trips cannot be made: the benchmarks are skipped, not failed.
bool clientInstalled() {
    std::error_code ignored;
    return fs::exists(clientModules() + "/wd/package.json", ignored);
}

void runRoundTrips(benchmark::State& state, const char* name, bool echo, bool pooled = false) {
    if (!clientInstalled()) {
        benchratio::skip(state, "the wd client is not installed in " + clientModules() +
                                    "; the webdriver_clients target runs npm ci there");
        return;
    }
    World& world = World::get(pooled);
    if (!world.ok()) {
        state.SkipWithError(world.problem().c_str());
        return;
    }
    std::string problem;
    std::vector<double>& times = timesOf(name);
    times = roundTrips(world, echo ? world.echoPort() : kAutomationPort, problem);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    size_t next = 0;
    for (auto _ : state)
        state.SetIterationTime(times[next++ % times.size()] / 1e6);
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

double percentile(std::vector<double> times, double share) {
    std::sort(times.begin(), times.end());
    const size_t at = std::min(times.size() - 1, size_t(share * double(times.size())));
    return times[at];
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
