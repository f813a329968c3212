// Start-up with a course, as a learner meets it: the course server of this build tree serves the sample
// course on 127.0.0.1, and bin/orrindal, configured for it as tools/run.sh configures it, starts headless
// under an X server of its own (Xvfb, software GL, the dummy audio driver). Two timings, each over runs with
// a warm cache (one untimed run first logs "ada" in and plays her first activity, so the login scene, the
// first activity and the script classes are in the program's stores):
// - from the start of the process until the login scene has started (its "^--IRuntime::SubmitScene" line; the
//   frame that draws it is the next one of the loop);
// - from pressing Enter in the password field (xdotool) until the first activity, Hello, has started.
// The report gives the median and the slowest run against the targets of half a second and one second.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "KelvoryApp/ProgramStart.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"
#include "TestSupport/World/Stage.h"

namespace coursestartup {

namespace {

namespace fs = std::filesystem;
using programstart::Clock;

constexpr double kLoginTargetSeconds = 0.5;
constexpr double kActivityTargetSeconds = 1.0;
constexpr const char* kLoginShown = "^--IRuntime::SubmitScene 'OrrindalLogin'";
constexpr const char* kHelloShown = "^--IRuntime::SubmitScene 'Hello'";

// The X server and the course server for the whole run.
class World {
public:
    static World& get() {
        static World world;
        return world;
    }
    bool ok() const { return m_display.ok() && m_server->port() != 0; }
    const testsupport::XServer& display() const { return m_display; }
    unsigned short port() const { return m_server->port(); }
    std::string problem() const {
        return !m_display.ok() ? "Xvfb did not start" : "the course server did not start (sample course)";
    }

private:
    World() : m_server(programstart::sampleCourseServer(benchsupport::makeFolder("course-server"))) {}
    testsupport::XServer m_display;
    std::unique_ptr<testsupport::CourseServer> m_server;
};

// Runs a tool (xdotool, xset) on the run's X server and waits for it.
void tool(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + World::get().display().display()});
    std::string ignored;
    testsupport::runCommand(args, ignored);
}

// One run of the program with the learner's folders under `home`, its log read as it comes.
class Program {
public:
    explicit Program(const std::string& home) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        m_began = Clock::now();
        m_process = programstart::launch({testsupport::builtProgram("orrindal")},
                                         programstart::programEnvironment(World::get().display(), home),
                                         out[1], out[1]);
        close(out[1]);
        m_output = out[0];
    }
    ~Program() {
        programstart::end(*m_process, std::chrono::milliseconds(20000));
        if (m_output >= 0)
            close(m_output);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Clock::time_point began() const { return m_began; }
    // Reads the log until `text` appears in it after what earlier waits found (up to 60 s); `when` is when
    // the output that holds it was read.
    bool waitFor(const std::string& text, Clock::time_point& when) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        char chunk[4096];
        for (;;) {
            if (const size_t at = m_log.find(text, m_searched); at != std::string::npos) {
                m_searched = at + text.size();
                when = m_lastRead;
                return true;
            }
            m_searched = m_log.size() > text.size() ? m_log.size() - text.size() : 0;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{m_output, POLLIN, 0};
            if (m_output < 0 || left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return false;
            const ssize_t n = read(m_output, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_lastRead = Clock::now();
            m_log.append(chunk, size_t(n));
        }
    }
    // The program's window (the first one of its class).
    std::string window() const {
        const std::string found =
            testsupport::Stage(World::get().display().display()).xdotool({"search", "--class", "orrindal"});
        return found.substr(0, found.find('\n'));
    }
    std::string tail() const { return m_log.size() > 2000 ? m_log.substr(m_log.size() - 2000) : m_log; }

private:
    std::unique_ptr<testsupport::Process> m_process;
    int m_output = -1;
    Clock::time_point m_began;
    Clock::time_point m_lastRead;
    std::string m_log;
    size_t m_searched = 0;
};

// A click at a point of the stage: the 1024 × 640 stage shows 64 rows down the 1024 × 768 window, and the
// login scene places its fields around the stage's centre.
void clickStage(const std::string& window, int x, int y) {
    tool({"xdotool", "mousemove", "--window", window, std::to_string(512 + x), std::to_string(384 + y)});
    tool({"xdotool", "click", "1"});
}

// Types ada's name and password into the login scene; Enter is left to the caller.
void typeLogin(const std::string& window) {
    tool({"xdotool", "windowfocus", "--sync", window});
    clickStage(window, 60, -85);
    tool({"xdotool", "type", "--delay", "20", "ada"});
    clickStage(window, 60, -15);
    tool({"xdotool", "type", "--delay", "20", "apple-five"});
}

// The learner's folders with the program's configuration for the run's course server.
std::string makeHome() {
    const std::string home = benchsupport::makeFolder("learner");
    programstart::writeProgramConfig(home, World::get().port());
    return home;
}

// The learner's folders after one untimed run that logged ada in and showed her first activity; empty with
// `problem` set when that run failed.
const std::string& warmHome(std::string& problem) {
    static std::string home;
    static std::string failure;
    if (home.empty() && failure.empty()) {
        const std::string made = makeHome();
        Program warming(made);
        Clock::time_point when;
        if (!warming.waitFor(kLoginShown, when)) {
            failure = "no login scene in the warming run:\n" + warming.tail();
        } else {
            const std::string window = warming.window();
            typeLogin(window);
            tool({"xdotool", "key", "Return"});
            if (!warming.waitFor(kHelloShown, when))
                failure = "no first activity in the warming run:\n" + warming.tail();
            else
                home = made;
        }
    }
    problem = failure;
    return home;
}

std::vector<double>& times(int which) {
    static std::vector<double> lists[2];
    return lists[which];
}

bool prepared(benchmark::State& state, std::string& home) {
    std::error_code ignored;
    if (!fs::exists(testsupport::builtProgram("orrindal"), ignored) ||
        !fs::exists(testsupport::builtCourse("sample"), ignored)) {
        state.SkipWithError("no bin/orrindal or courses/sample in this build tree");
        return false;
    }
    if (!World::get().ok()) {
        state.SkipWithError(World::get().problem().c_str());
        return false;
    }
    tool({"xset", "r", "off"});
    std::string problem;
    home = warmHome(problem);
    if (home.empty()) {
        state.SkipWithError(problem.c_str());
        return false;
    }
    return true;
}

void BM_StartToLoginScene(benchmark::State& state) {
    std::string home;
    if (!prepared(state, home))
        return;
    times(0).clear();
    for (auto _ : state) {
        Program program(home);
        Clock::time_point shown;
        if (!program.waitFor(kLoginShown, shown)) {
            state.SkipWithError(("no login scene:\n" + program.tail()).c_str());
            return;
        }
        const double seconds = std::chrono::duration<double>(shown - program.began()).count();
        times(0).push_back(seconds);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartToLoginScene)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EnterToFirstActivity(benchmark::State& state) {
    std::string home;
    if (!prepared(state, home))
        return;
    times(1).clear();
    for (auto _ : state) {
        Program program(home);
        Clock::time_point shown;
        if (!program.waitFor(kLoginShown, shown)) {
            state.SkipWithError(("no login scene:\n" + program.tail()).c_str());
            return;
        }
        typeLogin(program.window());
        const Clock::time_point pressed = Clock::now();
        tool({"xdotool", "key", "Return"});
        if (!program.waitFor(kHelloShown, shown)) {
            state.SkipWithError(("no first activity:\n" + program.tail()).c_str());
            return;
        }
        const double seconds = std::chrono::duration<double>(shown - pressed).count();
        times(1).push_back(seconds);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_EnterToFirstActivity)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void reportOne(const char* what, std::vector<double> list, double target) {
    if (list.empty())
        return;
    std::sort(list.begin(), list.end());
    const size_t n = list.size();
    const double median = n % 2 ? list[n / 2] : (list[n / 2 - 1] + list[n / 2]) / 2;
    const double slowest = list.back();
    std::printf("%s (sample course, warm cache, %zu runs): median %.3f s, max %.3f s; target < %.1f s: %s\n",
                what, n, median, slowest, target,
                slowest < target  ? "met"
                : median < target ? "met at the median"
                                  : "not met");
}

void reportCourseStartUp(const benchratio::Times&) {
    reportOne("start to the login scene", times(0), kLoginTargetSeconds);
    reportOne("Enter to the first activity", times(1), kActivityTargetSeconds);
}
const benchratio::Report courseStartUpReport(&reportCourseStartUp);

} // namespace

} // namespace coursestartup
