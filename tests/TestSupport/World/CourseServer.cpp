/*
 * Runs the course server as a child process and talks to it through a pipe on its standard output.
 * The constructor spawns it and takes the port from the first line; readLine and httpPort then go
 * on reading the same pipe through the shared buffer m_received, so a line taken by one is gone
 * for the other. A failed start is reported and leaves the process id or the port unset.
 */
#include "TestSupport/World/CourseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

std::string courseServerProgram() {
    return builtProgram("orrindal-course-server");
}

CourseServer::CourseServer(const std::string& course, const std::string& state, unsigned short port,
                           const Args& extra, const Args& launcher)
    : m_course(course), m_state(state), m_log(state + ".server.log") {
    // The launcher's words come first, so that it is the program started and the server's command
    // line becomes its arguments.
    Args args = launcher;
    for (const std::string& a :
         {courseServerProgram(), std::string("--course"), course, std::string("--state"), state,
          std::string("--port"), std::to_string(port), std::string("--log-level"), std::string("7")})
        args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        reportFailure("pipe failed");
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    m_pid = spawnProcess(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy of the write end left open, reading would never see the end of the output
    // after the server exits.
    close(out[1]);
    m_output = out[0];
    if (m_pid < 0) {
        reportFailure("cannot start " + args[0]);
        return;
    }
    std::string line;
    if (readLine(line, std::chrono::seconds(60)) && !line.empty() &&
        line.find_first_not_of("0123456789") == std::string::npos && line.size() < 6)
        m_port = static_cast<unsigned short>(std::stoul(line));
    else
        reportFailure("the course server printed no port:\n" + log());
}

CourseServer::~CourseServer() {
    // The pipe is closed after the server has ended, so its last output cannot hit a pipe without
    // a reader.
    stop(SIGTERM);
    if (m_output >= 0)
        close(m_output);
}

unsigned short CourseServer::httpPort() {
    std::string line;
    while (m_httpPort == 0 && readLine(line, std::chrono::seconds(60)))
        if (line.rfind("http ", 0) == 0)
            m_httpPort = static_cast<unsigned short>(std::stoul(line.substr(5)));
    return m_httpPort;
}

bool CourseServer::readLine(std::string& line, std::chrono::milliseconds limit) {
    // A read may bring more than one line: from "4000\nhttp 8080\n" this returns "4000" and keeps
    // "http 8080\n" for the next call.
    if (m_output < 0 || !readUntil(m_output, "\n", m_received, limit))
        return false;
    const size_t end = m_received.find('\n');
    line = m_received.substr(0, end);
    m_received.erase(0, end + 1);
    return true;
}

int CourseServer::stop(int signal) {
    // Also keeps -1 from kill, which would signal every process this user may signal.
    if (m_pid <= 0)
        return -1;
    kill(m_pid, signal);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return status;
}

std::string CourseServer::log() const {
    return fileText(m_log);
}

std::string CourseServer::dump() const {
    std::string json;
    if (runCommand({courseServerProgram(), "--course", m_course, "--state", m_state, "--dump"}, json) != 0)
        reportFailure(courseServerProgram() + " --dump failed");
    return json;
}

} // namespace testsupport
