#include "TestSupport/World/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

XServer::XServer(const std::string& screen, const Args& launcher) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_why = "pipe failed";
        reportFailure(m_why);
        return;
    }
    // The write end goes to the server under a number of its own (no close-on-exec there).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Its notes on the display numbers it finds taken, as it looks for a free one, are no news; and a server
    // left behind by a test that died must not hold the test's output open (CTest waits for its end).
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Args args = launcher;
    for (const char* arg : {"Xvfb", "-displayfd", "3", "-screen", "0"})
        args.push_back(arg);
    args.push_back(screen);
    for (const char* arg : {"-nolisten", "tcp", "-noreset"})
        args.push_back(arg);
    m_pid = spawnProcess(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        m_why = "Xvfb did not start";
        reportFailure(m_why);
        return;
    }
    std::string number;
    for (char c = 0;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0 || read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        m_why = "Xvfb wrote no display number";
        reportFailure(m_why);
    } else
        m_display = ":" + number;
}

XServer::~XServer() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

Args XServer::environment() const {
    return {"DISPLAY=" + m_display, "LIBGL_ALWAYS_SOFTWARE=1", "SDL_VIDEODRIVER=x11"};
}

} // namespace testsupport
