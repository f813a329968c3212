// The course server of the build tree a test runs in (bin/orrindal-course-server), serving a built course
// (<tree>/courses/<name>) on 127.0.0.1 with a state file of the test's own, as a process beside the test: the
// client classes (and the program) reach it like any server. Its standard error goes to a file the test can
// read; --dump reads the same state.
//
//     testsupport::ScopedTempDir dir;
//     testsupport::CourseServerProcess server(testsupport::builtCourse("sample"), dir / "state.sqlite");
//     ASSERT_TRUE(server.running()) << server.log();
//     ... NameService ns("127.0.0.1", server.port()); ...
//     ... curl http://127.0.0.1:<server.httpPort()>/<file of packs/> ...
//     const std::string json = server.dump();
#pragma once

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport/BuildTree.h"
#include "TestSupport/RunProgram.h"

extern char** environ;

namespace testsupport {

// A course built by the build (courses/<name> of the source tree, built into <tree>/courses/<name>).
inline std::string builtCourse(const std::string& name) {
    return buildTree() + "/courses/" + name;
}

inline std::string courseServerProgram() {
    return builtProgram("orrindal-course-server");
}

class CourseServerProcess {
public:
    // Starts the server and waits (up to 60 s: on a loaded machine its start, with the state's synchronous
    // writes, can take well over 10 s) for the port on its first line of output. `extra` arguments go after the course, state and port; `launcher`, when given, is the command
    // line the server runs under (as "ip netns exec <name>" puts it in a network namespace).
    CourseServerProcess(const std::string& course, const std::string& state, unsigned short port = 0,
                        const std::vector<std::string>& extra = {},
                        const std::vector<std::string>& launcher = {})
        : m_course(course), m_state(state), m_log(state + ".server.log") {
        std::vector<std::string> args = launcher;
        for (const std::string& a :
             {courseServerProgram(), std::string("--course"), course, std::string("--state"), state,
              std::string("--port"), std::to_string(port), std::string("--log-level"), std::string("7")})
            args.push_back(a);
        args.insert(args.end(), extra.begin(), extra.end());
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_output = out[0];
        if (rc != 0) {
            m_pid = -1;
            ADD_FAILURE() << "cannot start " << argv[0];
            return;
        }
        std::string line;
        if (!readLine(line, std::chrono::seconds(60))) {
            ADD_FAILURE() << "the course server printed no port:\n" << log();
            return;
        }
        m_port = static_cast<unsigned short>(std::stoul(line));
    }
    ~CourseServerProcess() {
        stop(SIGTERM);
        if (m_output >= 0)
            close(m_output);
    }
    CourseServerProcess(const CourseServerProcess&) = delete;
    CourseServerProcess& operator=(const CourseServerProcess&) = delete;

    bool running() const { return m_pid > 0 && m_port != 0; }
    unsigned short port() const { return m_port; }
    // The port of the server's HTTP file server, from its "http <port>" line (the lines before it are
    // skipped); 0 when it printed none within 10 s.
    unsigned short httpPort() {
        std::string line;
        while (m_httpPort == 0 && readLine(line, std::chrono::seconds(10)))
            if (line.rfind("http ", 0) == 0)
                m_httpPort = static_cast<unsigned short>(std::stoul(line.substr(5)));
        return m_httpPort;
    }
    pid_t pid() const { return m_pid; }
    const std::string& state() const { return m_state; }

    // Reads one more line of the server's output (without its line break); false at its end or after `limit`.
    bool readLine(std::string& line, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const size_t end = m_received.find('\n');
            if (end != std::string::npos) {
                line = m_received.substr(0, end);
                m_received.erase(0, end + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_output < 0)
                return false;
            pollfd p{m_output, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = read(m_output, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_received.append(chunk, static_cast<size_t>(n));
        }
    }

    // Ends the server with the signal and waits for it; its wait status (-1 when it was not running).
    int stop(int signal) {
        if (m_pid <= 0)
            return -1;
        kill(m_pid, signal);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

    // What the server logged so far.
    std::string log() const {
        std::ifstream in(m_log, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The state as JSON (orrindal-course-server --dump over the same state file).
    std::string dump() const {
        return runProgram({courseServerProgram(), "--course", m_course, "--state", m_state, "--dump"});
    }

private:
    std::string m_course;
    std::string m_state;
    std::string m_log;
    pid_t m_pid = -1;
    int m_output = -1;
    unsigned short m_port = 0;
    unsigned short m_httpPort = 0;
    std::string m_received;
};

} // namespace testsupport
