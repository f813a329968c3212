// What the road tests beyond the first ones share: the built program against a course server of the test's
// own that can be stopped and started again on the same port and state (the learner's configuration names the
// port), on a private X server, with the learner's data folder kept from one run of the program to the next.
//
//     class Offline : public roadsupport::RoadWorld {};
//     TEST_F(Offline, ...) { startProgram(); ASSERT_TRUE(sceneShows("OrrindalLogin")); logIn("ada",
//     "apple-five"); ... }
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/XvfbServer.h"

extern char** environ;

namespace roadsupport {

inline size_t countOf(const std::string& haystack, const std::string& needle) {
    size_t found = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++found;
    return found;
}

// A port of 127.0.0.1 that nothing listens on now. The server is started on a port of its own choosing only
// through this: a listener on port 0 is opened without address reuse, and its connections, closed, would keep
// the port from the next server for a minute.
inline unsigned short freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    unsigned short port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

class RoadWorld : public testing::Test {
protected:
    void SetUp() override {
        m_port = freeLoopbackPort();
        ASSERT_NE(m_port, 0);
        startServer();
        ASSERT_TRUE(m_server && m_server->running()) << (m_server ? m_server->log() : "");
        m_port = m_server->port();
        ASSERT_TRUE(m_display.ok());
        // Keys held a moment on a busy machine would repeat.
        testsupport::runProgram({"xset", "r", "off"});
        std::filesystem::create_directories(m_home.config());
        const std::string port = std::to_string(m_port);
        std::ofstream(m_home.userIni())
            << "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " << port
            << "\nLoginScene = Main.OrrindalLogin\n\n[UserConfig]\nDefaultDomain = sample\n\n"
               "[Download]\nassetSearchPath = samples localStore course\n\n"
               "[course]\ntype = net\nserverEP = 127.0.0.1:"
            << port << "\n";
    }
    void TearDown() override {
        stopProgram(SIGTERM);
        m_server.reset();
    }

    // The course server on the test's port, with the same state each time; the course is the built sample
    // course unless a test set `m_course` to another.
    void startServer() { m_server.emplace(m_course, std::string(m_dir / "state.sqlite"), m_port); }
    void stopServer() { m_server.reset(); }
    // Waits (up to 60 s) for the program to end by itself; its wait status, or -1 when it still runs.
    int waitForExit() {
        for (int i = 0; i < 600 && m_pid > 0; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
    testsupport::CourseServerProcess& server() { return *m_server; }

    // Starts the program (its errors to a new log file of the run) and waits for its first frame and window;
    // without `interactive`, only starts it.
    void startProgram(bool interactive = true) {
        ++m_run;
        m_log = m_dir / ("orrindal-" + std::to_string(m_run) + ".log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        char* argv[] = {const_cast<char*>(m_program.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, m_program.c_str(), &actions, nullptr, argv, environ), 0) << m_program;
        posix_spawn_file_actions_destroy(&actions);
        if (!interactive)
            return;
        ASSERT_TRUE(waitForLog("First frame")) << log();
        const std::string windows = testsupport::runProgram({"xdotool", "search", "--class", "orrindal"});
        m_window = windows.substr(0, windows.find('\n'));
        ASSERT_FALSE(m_window.empty());
    }
    // Ends the program with the signal and waits for it; its wait status (-1 when it was not running).
    int stopProgram(int signal) {
        int status = -1;
        if (m_pid > 0) {
            kill(m_pid, signal);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        return status;
    }
    std::string log() const { return testsupport::readFile(m_log); }

    // Waits (up to 120 s) until this run's log holds `text` more than `count` times.
    bool waitForLog(const std::string& text, size_t count = 0) {
        for (int i = 0; i < 1200; ++i) {
            if (countOf(log(), text) > count)
                return true;
            int status = 0;
            if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return countOf(log(), text) > count;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The runtime has started the scene (named without its project) more than `before` times in this run.
    bool sceneShows(const std::string& scene, size_t before = 0) {
        return waitForLog("^--IRuntime::SubmitScene '" + scene + "'", before);
    }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        testsupport::runProgram(args);
    }
    // A click at a point of the stage: the 1024 × 640 stage shows 64 rows down the 1024 × 768 window, and the
    // scenes place their nodes around its centre.
    void clickStage(int x, int y) {
        xdotool({"mousemove", "--window", m_window, std::to_string(512 + x), std::to_string(64 + 320 + y)});
        xdotool({"click", "1"});
    }
    void logIn(const std::string& name, const std::string& password) {
        xdotool({"windowfocus", "--sync", m_window});
        clickStage(60, -85);
        xdotool({"type", "--delay", "40", name});
        clickStage(60, -15);
        xdotool({"type", "--delay", "40", password});
        xdotool({"key", "Return"});
    }
    // The sample course's buttons: "Next" on Hello and "Log off" on the log-off scene, the right answer on
    // Counting.
    void pressNext() { clickStage(0, 145); }
    void answerCounting() { clickStage(-10, 235); }

    testsupport::ScopedTempDir m_dir;
    unsigned short m_port = 0;
    std::string m_course = testsupport::builtCourse("sample");
    // The program started: the build's unless a test installed one of its own.
    std::string m_program = testsupport::builtProgram("orrindal");
    std::optional<testsupport::CourseServerProcess> m_server;
    testsupport::XvfbServer m_display{"1280x1024x24"};
    testsupport::ScopedProgramHome m_home{m_dir.path()};
    testsupport::ScopedEnv m_audio{"SDL_AUDIODRIVER", std::string("dummy")};
    testsupport::ScopedEnv m_headless{"ORRINDAL_HEADLESS", std::string("1")};
    testsupport::ScopedEnv m_leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};
    std::string m_log;
    std::string m_window;
    pid_t m_pid = -1;
    int m_run = 0;
};

} // namespace roadsupport
