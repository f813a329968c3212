// The course server of the build tree (bin/orrindal-course-server) serving a built course on 127.0.0.1 with a
// state file of the caller's own, as a process beside it: clients (and the program) reach it like any server.
// Its standard error goes to "<state>.server.log"; dump() reads the same state (--dump).
//
//     testsupport::CourseServer server(testsupport::builtCourse("sample"), dir + "/state.sqlite");
//     if (!server.running()) ... server.log() ...
//     ... NameService ns("127.0.0.1", server.port()); ... server.httpPort() ... server.dump() ...
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "TestSupport/World/Processes.h"

namespace testsupport {

class CourseServer {
public:
    // Starts the server on `port` (0: one of its choosing) and waits (up to 60 s: on a loaded machine its
    // start, with the state's synchronous writes, can take well over 10 s) for the port on its first line of
    // output. `extra` arguments go after the course, state and port; `launcher`, when given, is the command
    // line the server runs under (as NetNamespace::launcher() puts it in a network namespace).
    CourseServer(const std::string& course, const std::string& state, unsigned short port = 0,
                 const Args& extra = {}, const Args& launcher = {});
    ~CourseServer();
    CourseServer(const CourseServer&) = delete;
    CourseServer& operator=(const CourseServer&) = delete;

    bool running() const { return m_pid > 0 && m_port != 0; }
    unsigned short port() const { return m_port; }
    // The port of the server's HTTP file server, from its "http <port>" line (the lines before it are
    // skipped); 0 when it printed none within 60 s.
    unsigned short httpPort();
    pid_t pid() const { return m_pid; }
    const std::string& course() const { return m_course; }
    const std::string& state() const { return m_state; }

    // Reads one more line of the server's output (without its line break); false at its end or after `limit`.
    bool readLine(std::string& line, std::chrono::milliseconds limit);
    // Ends the server with the signal and waits for it; its wait status (-1 when it was not running).
    int stop(int signal);
    // What the server logged so far.
    std::string log() const;
    // The state as JSON (orrindal-course-server --dump over the same state file).
    std::string dump() const;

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

// The course server program of the build tree.
std::string courseServerProgram();

} // namespace testsupport
