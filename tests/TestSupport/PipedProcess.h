// A program that a test runs beside itself: started from PATH with an argument vector (no shell), its standard
// input a pipe the test writes to, its standard output (and, if asked, its standard error) a pipe the test
// reads. Destroying it closes the input and waits for the program, ending it with SIGTERM if it has not ended
// within two seconds.
#pragma once

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport/World/Processes.h"

namespace testsupport {

class PipedProcess {
public:
    enum class Errors { Inherited, WithOutput };

    explicit PipedProcess(const std::vector<std::string>& args, Errors errors = Errors::Inherited) {
        int in[2];
        int out[2];
        if (args.empty() || pipe2(in, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot start a program: no arguments or no pipe";
            return;
        }
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (errors == Errors::WithOutput)
            posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        m_pid = spawnProcess(args, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        m_output = out[0];
        if (m_pid < 0)
            ADD_FAILURE() << "cannot start " << args[0];
    }

    ~PipedProcess() {
        closeInput();
        if (m_pid > 0) {
            int status = 0;
            bool ended = false;
            for (int i = 0; i < 200 && !ended; ++i) {
                ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
                if (!ended)
                    usleep(10000);
            }
            if (!ended) {
                kill(m_pid, SIGTERM);
                waitpid(m_pid, &status, 0);
            }
        }
        if (m_output >= 0)
            close(m_output);
    }

    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    bool started() const { return m_pid > 0; }
    // The program's process id (for signals), -1 when it did not start or has been waited for.
    pid_t pid() const { return m_pid; }

    // Writes all of `text` to the program's input.
    void send(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(m_input, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ADD_FAILURE() << "write to the program failed";
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

    // Appends what the program writes to `received` until `enough(received)` holds; false when the output ends
    // or the time runs out first.
    template <typename Predicate>
    bool readUntil(Predicate enough, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!enough(received)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_output < 0)
                return false;
            pollfd p{m_output, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[1024];
            const ssize_t n = read(m_output, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            received.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }

    // The next line of the output that holds `marker` (begins with it, with `atStart`), without its line
    // break; the lines before it are passed over. Empty when none comes within `limit` or the output ends.
    std::string nextLine(const std::string& marker, std::chrono::milliseconds limit, bool atStart = false) {
        std::string found;
        readUntil(
            [&](std::string& text) {
                for (size_t end; (end = text.find('\n')) != std::string::npos;) {
                    std::string line = text.substr(0, end);
                    text.erase(0, end + 1);
                    if (atStart ? line.rfind(marker, 0) == 0 : line.find(marker) != std::string::npos) {
                        found = std::move(line);
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    // Ends the program's input and waits for it; true when it exited with status 0.
    bool finish() {
        closeInput();
        bool ok = true;
        if (m_pid > 0) {
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            m_pid = -1;
        }
        return ok;
    }

    // What the program has written and the test has not consumed yet.
    std::string received;

private:
    void closeInput() {
        if (m_input >= 0)
            close(std::exchange(m_input, -1));
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

} // namespace testsupport
