// Starting the program and what it needs from outside, as the benchmarks of this folder do it, on the pieces
// the program's tests start it with (tests/TestSupport/World): processes started with an environment of their
// own and output to a pipe the benchmark reads as it comes (to time what the program writes), an X server of
// its own, the course server of the same tree with the sample course, and the learner's folders with the
// program's configuration for that server.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "TestSupport/ProgramHome.h"
#include "TestSupport/World/CourseServer.h"
#include "TestSupport/World/Processes.h"
#include "TestSupport/World/Program.h"
#include "TestSupport/World/XServer.h"

namespace programstart {

using Clock = std::chrono::steady_clock;
using Args = testsupport::Args;
using testsupport::environmentWith;
using testsupport::firstLine;
using testsupport::readAll;
using testsupport::readUntil;

// Starts `args` (the program looked up on PATH) with the environment `env`; standard output to `outFd`,
// errors to `errFd` (nowhere when -1), standard input from /dev/null. Descriptors without close-on-exec stay
// open in the child.
inline std::unique_ptr<testsupport::Process> launch(const Args& args, const Args& env, int outFd, int errFd) {
    return std::make_unique<testsupport::Process>(
        testsupport::Launch{.command = args, .environment = env, .outputFd = outFd, .errorsFd = errFd});
}

// Lets the process run up to `wait` longer, then ends it (SIGTERM, SIGKILL after `grace`); how it ended, as
// text.
inline std::string end(testsupport::Process& process, std::chrono::milliseconds grace,
                       std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    if (!process.started())
        return "not started";
    return testsupport::endedHow(process.endWithin(wait, grace));
}

// The course server of this build tree serving the sample course on 127.0.0.1 with its state in `folder`
// (under `launcher`, when given); port() is 0 when it did not start.
inline std::unique_ptr<testsupport::CourseServer> sampleCourseServer(const std::string& folder,
                                                                     const Args& launcher = {}) {
    return std::make_unique<testsupport::CourseServer>(testsupport::builtCourse("sample"),
                                                       folder + "/state.sqlite", 0, Args{}, launcher);
}

// Makes the learner's configuration folder under `home` and writes the program's configuration for the course
// server on 127.0.0.1:`port`, as tools/run.sh writes it; `appConfig` adds lines ("Name = value\n") to its
// [AppConfig] section.
inline void writeProgramConfig(const std::string& home, unsigned short port,
                               const std::string& appConfig = "") {
    testsupport::ProgramHome(home).writeUserIni(
        testsupport::courseConfigText({.port = port, .appConfig = appConfig}));
}

// The environment of the program headless on `display` with the learner's folders under `home`.
inline Args programEnvironment(const testsupport::XServer& display, const std::string& home,
                               Args extra = {}) {
    return testsupport::programEnvironment(display.environment(), home, extra);
}

} // namespace programstart
