// A program a test starts and watches as a user would: its argument vector (no shell), its standard output
// and error written to files, its end waited for with a time limit. Ended by SIGKILL (as a failure) when it
// outlives the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/FileContents.h"

extern char** environ;

namespace testsupport {

class StartedProgram {
public:
    // `argv[0]` is the program's path.
    StartedProgram(const std::vector<std::string>& argv, const std::string& out, const std::string& err)
        : m_out(out), m_err(err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (argv.empty() ||
            posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    ~StartedProgram() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
        }
    }

    bool ok() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Waits up to `seconds` for the end; whether it ended. status() is then its wait status.
    bool waitForEnd(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!m_ended) {
            if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_ended = true;
                break;
            }
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // Waits up to `seconds` for the text in standard error; false also when the program ended first.
    bool waitForError(const std::string& text, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (readFile(m_err).find(text) != std::string::npos)
                return true;
            if (waitForEnd(0))
                return readFile(m_err).find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    int status() const { return m_status; }
    bool exitedWith(int code) const {
        return m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == code;
    }
    std::string out() const { return readFile(m_out); }
    std::string err() const { return readFile(m_err); }

private:
    std::string m_out;
    std::string m_err;
    pid_t m_pid = -1;
    int m_status = -1;
    bool m_ended = false;
};

} // namespace testsupport
