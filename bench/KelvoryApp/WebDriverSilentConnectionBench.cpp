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

namespace webdriversilentconnection {

namespace {

using programstart::end;
using programstart::firstLine;
using programstart::launch;

constexpr int kCalls = 500;
constexpr int kWarmUpCalls = 20;
constexpr const char* kAutomationPort = "40000";

std::string clientModules() {
    return benchsupport::sourceDir() + "/tests/KelvoryApp/WebDriver/node/node_modules";
}

// The processes of the run: a network namespace holder (as root), the X server, the course server and the
// program with automation on, its login scene up once `ok()`.
class SilenceWorld {
public:
    static SilenceWorld& get() {
        static SilenceWorld world;
        return world;
    }
    bool ok() const { return m_problem.empty(); }
    const std::string& problem() const { return m_problem; }
    std::vector<std::string> inside(std::vector<std::string> args) const {
        if (m_holder > 0)
            args.insert(args.begin(), {"nsenter", "-t", std::to_string(m_holder), "-n"});
        return args;
    }
    ~SilenceWorld() {
        end(m_program, std::chrono::milliseconds(10000));
        m_server.reset();
        m_display.reset();
        end(m_holder, std::chrono::milliseconds(1000));
    }

private:
    SilenceWorld() { m_problem = start(); }

    std::string start() {
        std::error_code ignored;
        if (!std::filesystem::exists(programstart::builtProgram("orrindal"), ignored))
            return "no bin/orrindal in this build tree";
        if (!std::filesystem::exists(clientModules() + "/wd/package.json", ignored))
            return "the wd client is not installed (" + clientModules() +
                   "; the webdriver_clients target runs npm ci there)";
        const std::string home = benchsupport::makeFolder("webdriver-silent");
        int fds[2];
        if (geteuid() == 0 && pipe2(fds, O_CLOEXEC) == 0) {
            m_holder =
                launch({"unshare", "-n", "sh", "-c", "ip link set lo up && echo up && exec sleep 86400"},
                       programstart::environmentWith({}), fds[1], -1);
            close(fds[1]);
            if (firstLine(fds[0], std::chrono::seconds(10)) != "up") {
                end(m_holder, std::chrono::milliseconds(0));
                m_holder = -1; // no namespace here: the host's loopback, where port 40000 must be free
            }
            close(fds[0]);
        }
        m_display.emplace(inside({}));
        if (!m_display->ok())
            return "Xvfb did not start";
        m_server.emplace(home, inside({}));
        if (m_server->port() == 0)
            return "the course server did not start";
        programstart::writeProgramConfig(home, m_server->port(), "AllowAutomation = true\n");
        if (pipe2(fds, O_CLOEXEC) != 0)
            return "no pipe";
        m_program = launch(inside({programstart::builtProgram("orrindal").string()}),
                           programstart::programEnvironment(m_display->display(), home), fds[1], fds[1]);
        close(fds[1]);
        std::string log;
        const bool up = programstart::readUntil(fds[0], "^--IRuntime::SubmitScene 'OrrindalLogin'", log,
                                                std::chrono::seconds(60));
        if (!up) {
            close(fds[0]);
            return "no login scene:\n" + (log.size() > 2000 ? log.substr(log.size() - 2000) : log);
        }
        // The program goes on writing its log: a thread of its own drains it so that it never blocks.
        std::thread([fd = fds[0]] {
            char chunk[4096];
            while (read(fd, chunk, sizeof chunk) > 0) {
            }
            close(fd);
        }).detach();
        return "";
    }

    pid_t m_holder = -1, m_program = -1;
    std::optional<programstart::XServer> m_display;
    std::optional<programstart::CourseServer> m_server;
    std::string m_problem;
};

// The microseconds of each timed round trip; a problem in `problem`.
std::vector<double> roundTrips(SilenceWorld& world, bool silent, std::string& problem) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        problem = "no pipe";
        return {};
    }
    const pid_t pid =
        launch(world.inside({"node", benchsupport::sourceDir() + "/bench/KelvoryApp/webdriver/silent.js",
                             kAutomationPort, "NameField", std::to_string(kCalls),
                             std::to_string(kWarmUpCalls), silent ? "1" : "0"}),
               programstart::environmentWith({"ORRINDAL_WD_MODULES=" + clientModules()}), fds[1], fds[1]);
    close(fds[1]);
    const std::string out = programstart::readAll(fds[0], std::chrono::seconds(300));
    close(fds[0]);
    end(pid, std::chrono::milliseconds(1000));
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

std::map<bool, std::vector<double>>& allTimes() {
    static std::map<bool, std::vector<double>> times;
    return times;
}

void runFindTitle(benchmark::State& state, bool silent) {
    SilenceWorld& world = SilenceWorld::get();
    if (!world.ok()) {
        state.SkipWithError(world.problem().c_str());
        return;
    }
    std::string problem;
    std::vector<double>& times = allTimes()[silent];
    times = roundTrips(world, silent, problem);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    size_t next = 0;
    for (auto _ : state)
        state.SetIterationTime(times[next++ % times.size()] / 1e6);
}

void BM_WebDriverFindTitle(benchmark::State& state) {
    runFindTitle(state, false);
}

void BM_WebDriverFindTitleSilentOpen(benchmark::State& state) {
    runFindTitle(state, true);
}

double percentileOf(std::vector<double> times, double share) {
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, size_t(share * double(times.size())))];
}

void reportSilence(const benchratio::Times&) {
    const std::vector<double>& alone = allTimes()[false];
    const std::vector<double>& beside = allTimes()[true];
    if (alone.empty() || beside.empty())
        return;
    const double p50 = percentileOf(alone, 0.5), p99 = percentileOf(alone, 0.99);
    const double silentP50 = percentileOf(beside, 0.5), silentP99 = percentileOf(beside, 0.99);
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
