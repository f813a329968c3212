// Start-up of the course server: from starting the process over the built sample course (with a fresh state
// each time) to its port on standard output, when it serves; against the same for Python's http.server over
// the built course's packs (from starting it to its "Serving HTTP" line), a small server nobody here wrote.
// The build tree's bin/orrindal-course-server and courses/sample are used, so the tree must hold them (the
// release build makes both).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path buildTree() {
    std::error_code ignored;
    fs::path dir = fs::read_symlink("/proc/self/exe", ignored).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (fs::exists(dir / "CMakeCache.txt", ignored))
            return dir;
    return {};
}

// Starts the program, waits until its standard output holds `ready`, ends it; false when it never did.
bool startUntil(const std::vector<std::string>& args, const std::string& ready) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    bool seen = false;
    std::string received;
    while (rc == 0 && !seen) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            break;
        char chunk[256];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        received.append(chunk, size_t(n));
        seen = received.find(ready) != std::string::npos;
    }
    close(out[0]);
    if (rc == 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return seen;
}

void BM_CourseServerUp(benchmark::State& state) {
    const fs::path tree = buildTree();
    const fs::path folder = fs::temp_directory_path() / ("course-server-bench-" + std::to_string(getpid()));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
        if (!startUntil({(tree / "bin/orrindal-course-server").string(), "--course",
                         (tree / "courses/sample").string(), "--state", (folder / "state.sqlite").string()},
                        "\n")) {
            state.SkipWithError("the course server printed no port");
            break;
        }
    }
    fs::remove_all(folder);
}

void BM_PythonHttpServerUp(benchmark::State& state) {
    const fs::path tree = buildTree();
    for (auto _ : state)
        if (!startUntil({"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                         (tree / "courses/sample/packs").string()},
                        "Serving HTTP")) {
            state.SkipWithError("http.server printed nothing");
            break;
        }
}

} // namespace

BENCHMARK(BM_CourseServerUp)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PythonHttpServerUp)->Unit(benchmark::kMillisecond)->Iterations(20);
const benchratio::Pair serverUpPair("BM_CourseServerUp/iterations:20", "BM_PythonHttpServerUp/iterations:20");
