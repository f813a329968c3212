// The program as the WebDriver benchmarks drive it: bin/orrindal of this build tree with automation on,
// headless under an X server of its own, against the course server of the same tree with the sample course,
// its login scene up once ok(). The automation port is fixed (40000): where this process may (as root), all
// of it runs in a network namespace of its own. The client scripts run with node and the wd client that the
// program test installs (npm ci), and print the microseconds of each timed round trip, one a line.
//
//     programstart::AutomatedProgram program("webdriver");
//     if (!program.ok()) ... program.problem() ...
//     const std::vector<double> times = programstart::clientRoundTrips(
//         program, {script, "40000", "NameField", "500", "20"}, 500, problem);
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/ProgramStart.h"
#include "Support/BenchScratch.h"
#include "TestSupport/World/NetNamespace.h"

namespace programstart {

constexpr const char* kAutomationPort = "40000";

// Where the program test's npm ci installs the WebDriver clients.
inline std::string clientModules() {
    return benchsupport::sourceDir() + "/tests/KelvoryApp/WebDriver/node/node_modules";
}

// Why the round trips cannot be made here: the wd client is not installed (empty when it is). Such
// benchmarks are skipped, not failed.
inline std::string clientMissing() {
    std::error_code ignored;
    if (std::filesystem::exists(clientModules() + "/wd/package.json", ignored))
        return "";
    return "the wd client is not installed in " + clientModules() +
           "; the webdriver_clients target runs npm ci there";
}

class AutomatedProgram {
public:
    // The learner's folders in a scratch folder named after `tag`; `appConfig` adds lines ("Name = value\n")
    // to the program's [AppConfig] after "AllowAutomation = true". With `needsOwnNetwork` (a second program
    // on the automation port) the program does not start without a namespace of its own. `environment` adds
    // variables ("NAME=value") to the program's environment.
    explicit AutomatedProgram(const std::string& tag, const std::string& appConfig = "",
                              bool needsOwnNetwork = false, const Args& environment = {}) {
        m_problem = start(tag, appConfig, needsOwnNetwork, environment);
    }
    ~AutomatedProgram() {
        if (m_program)
            end(*m_program, std::chrono::milliseconds(10000));
        m_server.reset();
        m_display.reset();
        m_network.reset();
    }
    AutomatedProgram(const AutomatedProgram&) = delete;
    AutomatedProgram& operator=(const AutomatedProgram&) = delete;

    bool ok() const { return m_problem.empty(); }
    const std::string& problem() const { return m_problem; }
    // `args` run inside the program's network namespace, if it has one.
    Args inside(const Args& args) const { return m_network ? m_network->command(args) : args; }
    // The command line of that namespace (none without one).
    Args launcher() const { return m_network ? m_network->launcher() : Args(); }
    // The calling thread in the program's network namespace while the result lives (nowhere else without
    // one: the host's loopback is the program's then).
    testsupport::NetNamespace::Entered enterNetwork() const {
        return m_network ? m_network->enter() : testsupport::NetNamespace::Entered();
    }

private:
    std::string start(const std::string& tag, const std::string& appConfig, bool needsOwnNetwork,
                      const Args& environment) {
        std::error_code ignored;
        if (!std::filesystem::exists(testsupport::builtProgram("orrindal"), ignored))
            return "no bin/orrindal in this build tree";
        const std::string home = benchsupport::makeFolder(tag);
        m_network = std::make_unique<testsupport::NetNamespace>();
        if (!m_network->ok())
            m_network.reset(); // no namespace here: the host's loopback, where port 40000 must be free
        if (needsOwnNetwork && !m_network)
            return "a second program on the automation port needs a network namespace of its own (run as "
                   "root)";
        m_display = std::make_unique<testsupport::XServer>("1280x1024x24", launcher());
        if (!m_display->ok())
            return "Xvfb did not start";
        m_server = sampleCourseServer(home, launcher());
        if (m_server->port() == 0)
            return "the course server did not start";
        writeProgramConfig(home, m_server->port(), "AllowAutomation = true\n" + appConfig);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return "no pipe";
        m_program = launch(inside({testsupport::builtProgram("orrindal")}),
                           programEnvironment(*m_display, home, environment), fds[1], fds[1]);
        close(fds[1]);
        std::string log;
        if (!readUntil(fds[0], "^--IRuntime::SubmitScene 'OrrindalLogin'", log, std::chrono::seconds(60))) {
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

    std::unique_ptr<testsupport::NetNamespace> m_network;
    std::unique_ptr<testsupport::XServer> m_display;
    std::unique_ptr<testsupport::CourseServer> m_server;
    std::unique_ptr<testsupport::Process> m_program;
    std::string m_problem;
};

// Runs the client script (`script`: its path and arguments) with node inside the program's network, the wd
// client's modules named to it, and reads the microseconds of each round trip it printed; `problem` says why
// there are not `expected` of them.
inline std::vector<double> clientRoundTrips(const AutomatedProgram& program, const Args& script,
                                            size_t expected, std::string& problem) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        problem = "no pipe";
        return {};
    }
    Args command = {"node"};
    command.insert(command.end(), script.begin(), script.end());
    const auto client = launch(program.inside(command),
                               environmentWith({"ORRINDAL_WD_MODULES=" + clientModules()}), fds[1], fds[1]);
    close(fds[1]);
    const std::string out = readAll(fds[0], std::chrono::seconds(300));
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
    if (times.size() != expected)
        problem =
            "the client script gave " + std::to_string(times.size()) + " times:\n" + out.substr(0, 2000);
    return times;
}

// Gives the benchmark's iterations (benchmark::State, manual time) the round trips' microseconds in turn.
template <class State> void replayRoundTrips(State& state, const std::vector<double>& micros) {
    size_t next = 0;
    for (auto _ : state)
        state.SetIterationTime(micros[next++ % micros.size()] / 1e6);
}

// The time at `share` of the sorted times (0.5: the median, 0.99: the 99th percentile).
inline double percentile(std::vector<double> times, double share) {
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, size_t(share * double(times.size())))];
}

} // namespace programstart
