// Start-up of the program as a user meets it: bin/orrindal of this build tree started headless under an X
// server of its own (Xvfb, software GL, the dummy audio driver, ORRINDAL_HEADLESS=1, as tools/run.sh
// --headless runs it) with the sample scene, from the start of the process to its "First frame" log line.
// The data and cache folders are the benchmark's own and stay from run to run: one untimed run fills the
// cache, then every timed run starts warm. The report gives the median and the slowest of the runs against
// the target of half a second.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"
#include "TestSupport/ProgramHome.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTargetSeconds = 0.5;

fs::path buildTree() {
    std::error_code ignored;
    fs::path dir = fs::read_symlink("/proc/self/exe", ignored).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (fs::exists(dir / "CMakeCache.txt", ignored))
            return dir;
    return {};
}

// Starts `args` with `env`; its output and errors go to `outFd` (or nowhere when it is -1). Descriptors
// without close-on-exec stay open in the child.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits up to `grace` for `pid` to end, then ends it (SIGTERM, SIGKILL a second later) and reaps it; how it
// ended, as text.
std::string stop(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0)
        return "not started";
    int status = 0;
    const auto deadline = Clock::now() + grace;
    bool signalled = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline + std::chrono::seconds(1)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (!signalled && Clock::now() > deadline) {
            kill(pid, SIGTERM);
            signalled = true;
        }
        usleep(10000);
    }
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "unknown end";
}

// One X server for the whole run, on the display it chose (-displayfd).
class XServer {
public:
    static XServer& get() {
        static XServer server;
        return server;
    }
    bool ok() const { return m_pid > 0 && !m_display.empty(); }
    const std::string& display() const { return m_display; }
    ~XServer() { stop(m_pid, std::chrono::milliseconds(0)); }

private:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // The write end stays open in the server (no close-on-exec); ours closes after the spawn.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        m_pid = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                       "-nolisten", "tcp"},
                      env, -1);
        close(fds[1]);
        std::string line;
        char c = 0;
        pollfd p{fds[0], POLLIN, 0};
        while (m_pid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        if (!line.empty())
            m_display = ":" + line;
    }
    pid_t m_pid = -1;
    std::string m_display;
};

struct Outcome {
    double seconds = -1; // to "First frame"; -1 when it never came
    std::string log;     // what the program wrote
    std::string end;     // how the process ended
};

// Starts the program, times its "First frame" line, lets it end (it quits after a few frames) and reaps it.
Outcome startOnce(const fs::path& program, const std::string& home) {
    Outcome outcome;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return outcome;
    // This process's environment without what the run sets itself.
    const auto replaced = [](const std::string& entry) {
        for (const char* name :
             {"DISPLAY=", "XDG_CACHE_HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME=",
              "ORRINDAL_EXIT_AFTER_FRAMES=", "ORRINDAL_HEADLESS=", "ORRINDAL_LOG_LEVEL="})
            if (entry.rfind(name, 0) == 0)
                return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!replaced(*e))
            env.emplace_back(*e);
    env.push_back("DISPLAY=" + XServer::get().display());
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("ORRINDAL_HEADLESS=1");
    env.push_back("ORRINDAL_EXIT_AFTER_FRAMES=3");
    for (const std::string& entry : testsupport::ProgramHome(home).environment())
        env.push_back(entry);
    const Clock::time_point began = Clock::now();
    const pid_t pid = spawn({program.string()}, env, out[1]);
    close(out[1]);
    if (pid <= 0) {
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
    outcome.end = stop(pid, std::chrono::milliseconds(20000));
    return outcome;
}

std::vector<double>& startTimes() {
    static std::vector<double> times;
    return times;
}

std::string lastLines(const std::string& log, size_t count) {
    size_t at = log.size();
    for (size_t i = 0; i <= count && at != std::string::npos && at > 0; ++i)
        at = log.rfind('\n', at - 1);
    return at == std::string::npos ? log : log.substr(at + 1);
}

void BM_StartToFirstFrame(benchmark::State& state) {
    const fs::path program = buildTree() / "bin" / "orrindal";
    std::error_code ignored;
    if (!fs::exists(program, ignored)) {
        state.SkipWithError("no bin/orrindal in this build tree");
        return;
    }
    if (!XServer::get().ok()) {
        state.SkipWithError("Xvfb did not start");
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
    startTimes().clear();
    for (auto _ : state) {
        const Outcome run = startOnce(program, home);
        if (run.seconds < 0) {
            state.SkipWithError(("no first frame (" + run.end + "):\n" + lastLines(run.log, 20)).c_str());
            return;
        }
        startTimes().push_back(run.seconds);
        state.SetIterationTime(run.seconds);
    }
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void reportStartUp(const benchratio::Times&) {
    std::vector<double> times = startTimes();
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    const double slowest = times.back();
    std::printf("start to first frame (sample scene, warm cache, %zu runs): median %.3f s, max %.3f s; "
                "target < %.1f s: %s\n",
                n, median, slowest, kTargetSeconds,
                slowest < kTargetSeconds  ? "met"
                : median < kTargetSeconds ? "met at the median"
                                          : "not met");
}
const benchratio::Report startUpReport(&reportStartUp);

} // namespace
