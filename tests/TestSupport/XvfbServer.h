// A private X server for a test: Xvfb started with -displayfd (it picks a free display number and writes it
// to a pipe), DISPLAY pointed at it and software GL (LIBGL_ALWAYS_SOFTWARE=1) for the test's length. The
// destructor restores the environment and stops the server.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "TestSupport/ScopedEnv.h"

extern char** environ;

namespace testsupport {

class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "1280x1024x24") {
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                              screen.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            m_pid = -1;
            ADD_FAILURE() << "Xvfb did not start";
            return;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            ADD_FAILURE() << "Xvfb wrote no display number";
            return;
        }
        m_display = ":" + number;
        m_displayEnv.emplace("DISPLAY", m_display);
        m_glEnv.emplace("LIBGL_ALWAYS_SOFTWARE", std::string("1"));
        m_sdlEnv.emplace("SDL_VIDEODRIVER", std::string("x11"));
    }
    ~XvfbServer() {
        m_sdlEnv.reset();
        m_glEnv.reset();
        m_displayEnv.reset();
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return !m_display.empty(); }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::optional<ScopedEnv> m_displayEnv;
    std::optional<ScopedEnv> m_glEnv;
    std::optional<ScopedEnv> m_sdlEnv;
};

} // namespace testsupport
