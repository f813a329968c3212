// Start-up of the course server: from starting the process over the built sample course (with a fresh state
// each time) to its port on standard output, when it serves; against the same for Python's http.server over
// the built course's packs (from starting it to its "Serving HTTP" line), a small server nobody here wrote.
// The build tree's bin/orrindal-course-server and courses/sample are used, so the tree must hold them (the
// release build makes both).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"
#include "TestSupport/World/CourseServer.h"
#include "TestSupport/World/Processes.h"

namespace {

namespace fs = std::filesystem;

// Starts the program, waits (up to 10 s) until its standard output holds `ready`, ends it; false when it
// never did.
bool startUntil(const testsupport::Args& args, const std::string& ready) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    testsupport::Process process({.command = args, .outputFd = out[1]});
    close(out[1]);
    std::string received;
    const bool seen =
        process.started() && testsupport::readUntil(out[0], ready, received, std::chrono::seconds(10));
    close(out[0]);
    process.stop(SIGTERM);
    return seen;
}

// The course server on the built sample course, with a fresh state each time, from its start to its port and
// its end.
void BM_CourseServerUp(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("course-server-bench-" + std::to_string(getpid()));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
        testsupport::CourseServer server(testsupport::builtCourse("sample"),
                                         (folder / "state.sqlite").string());
        if (!server.running()) {
            state.SkipWithError("the course server printed no port");
            break;
        }
    }
    fs::remove_all(folder);
}

void BM_PythonHttpServerUp(benchmark::State& state) {
    const std::string packs = testsupport::builtCourse("sample") + "/packs";
    for (auto _ : state)
        if (!startUntil({"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                         "--directory", packs},
                        "Serving HTTP")) {
            state.SkipWithError("http.server printed nothing");
            break;
        }
}

} // namespace

BENCHMARK(BM_CourseServerUp)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PythonHttpServerUp)->Unit(benchmark::kMillisecond)->Iterations(20);
const benchratio::Pair serverUpPair("BM_CourseServerUp/iterations:20", "BM_PythonHttpServerUp/iterations:20");
