// The program test of the settings: each row starts the built program headless with settings in its
// configuration (several rows at a time) and checks the effect from outside the process: the files it
// writes, the lines of its log and when they appear, the ports it opens, what servers see of it. Each test of
// the rows is a SettingsTest: its world (an X server, and a network namespace of its own where one can be
// made) holds the rows' programs and the servers the test starts for them.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Net/Wire/Request.h"
#include "TestSupport/BuildTree.h"
#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/GTestReport.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/World/World.h"

extern char** environ;

namespace programsettingstest {

using testsupport::readFile;
using Clock = std::chrono::steady_clock;

// How a row's program ran, as seen from outside.
struct SettingsRun {
    std::string dir;               // the row's own folder
    testsupport::ProgramHome home; // the program's folders, under `dir`
    std::string cache;             // the cache folder (the stores' caches)
    std::string data;              // the data folder (learner data)
    std::string state;             // the log folder
    std::string config;            // the configuration folder ("QX.Ini")
    int status = -1;
    pid_t pid = -1;  // the program's process while it runs
    std::string log; // standard error
    // When "First frame" and the first shutdown line appeared on standard error.
    std::optional<Clock::time_point> firstFrame;
    std::optional<Clock::time_point> shutdown;
    unsigned short listenPort = 0;
    // Orrindal.log in the log folder.
    std::string mainLog() const { return readFile(home.mainLog()); }
    bool has(const std::string& text) const { return log.find(text) != std::string::npos; }
    bool endedNormally() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// One row: a setting (or a few read together) and what shows it.
struct SettingsRow {
    std::string name;
    std::string userIni;     // "QX.Ini"
    std::string preferences; // the platform preferences ("GoOnline = false" unless `online`)
    // Further files made before the start, by path in the row's folder. "@DIR@" in any text is that folder.
    std::vector<std::pair<std::string, std::string>> files;
    int frames = 3;        // frames before the program quits by itself; -1: ended after `whileRunning`
    bool normalEnd = true; // the program ends with status 0 by itself
    bool online = false;   // online, with a name server whose port is closed and a request listener
    unsigned short nameServerPort = 1; // the name server of an online row (port 1: closed)
    // Further "NAME=value" entries of the program's environment. The proxy variables of the test's own
    // environment are never passed on: a row that wants one names it here.
    std::vector<std::string> environment;
    // When standard error shows this text the program is stopped (SIGKILL) and the row is done: for rows that
    // show what a server saw and need no more of the run.
    std::string stopAfter;
    // Runs once the first frame was drawn, while the program runs (online rows).
    std::function<void(SettingsRun&)> whileRunning;
    std::function<void(const SettingsRun&)> check;
};

inline std::string withFolder(std::string text, const std::string& folder) {
    for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@", at))
        text.replace(at, 5, folder);
    return text;
}

inline std::vector<std::string> rowEnvironment(const SettingsRow& row, const SettingsRun& run) {
    std::vector<std::string> set = run.home.environment();
    for (const char* entry : {"SDL_AUDIODRIVER=dummy", "ORRINDAL_HEADLESS=1", "ORRINDAL_LOG_LEVEL=7",
                              "ASAN_OPTIONS=detect_leaks=0"})
        set.push_back(entry);
    if (row.frames >= 0)
        set.push_back("ORRINDAL_EXIT_AFTER_FRAMES=" + std::to_string(row.frames));
    for (const std::string& entry : row.environment)
        set.push_back(withFolder(entry, run.dir));
    return testsupport::environmentWith(set, {"ORRINDAL_EXIT_AFTER_FRAMES", "http_proxy", "https_proxy",
                                              "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                              "no_proxy", "NO_PROXY"});
}

// A started row: its program and what has been seen of it.
struct RunningRow {
    const SettingsRow* row = nullptr;
    SettingsRun run;
    std::unique_ptr<testsupport::ProgramRun> program;
    bool ended = false;
    bool hookRan = false;
    bool stopped = false;
    Clock::time_point started;
};

inline void startRow(RunningRow& r, const std::string& folder) {
    const SettingsRow& row = *r.row;
    for (const auto& [path, text] : row.files) {
        std::filesystem::create_directories(std::filesystem::path(folder + "/" + path).parent_path());
        std::ofstream(folder + "/" + path) << withFolder(text, folder);
    }
    r.run.dir = folder;
    r.run.home = testsupport::ProgramHome(folder);
    r.run.cache = r.run.home.cache();
    r.run.data = r.run.home.data();
    r.run.state = r.run.home.state();
    r.run.config = r.run.home.config();
    std::filesystem::create_directories(r.run.config);
    std::string preferences = "[AppConfig]\n";
    if (!row.online)
        preferences += "GoOnline = false\n";
    std::ofstream(r.run.home.preferences()) << preferences << withFolder(row.preferences, folder);
    std::string userIni = row.userIni;
    if (row.online) {
        r.run.listenPort = testsupport::freeTcpPort();
        userIni = "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " + std::to_string(row.nameServerPort) +
                  "\nListenPort = " + std::to_string(r.run.listenPort) + "\n" + userIni;
    }
    r.run.home.writeUserIni(withFolder(userIni, folder));

    r.started = Clock::now();
    r.program = std::make_unique<testsupport::ProgramRun>(
        testsupport::ProgramStart{.log = folder + "/stderr.log", .environment = rowEnvironment(row, r.run)});
    r.ended = !r.program->started();
    r.run.pid = r.program->pid();
}

// Watches one started row: the times its lines appear, its hook, its end.
inline void watchRow(RunningRow& r) {
    const std::string log = r.program->log();
    const Clock::time_point now = Clock::now();
    const pid_t pid = r.program->pid();
    if (!r.run.firstFrame && log.find("First frame") != std::string::npos)
        r.run.firstFrame = now;
    if (!r.run.shutdown && log.find("Shutting Down Thread Policy") != std::string::npos)
        r.run.shutdown = now;
    if (!r.stopped && !r.row->stopAfter.empty() && log.find(r.row->stopAfter) != std::string::npos) {
        r.stopped = true;
        kill(pid, SIGKILL);
    }
    if (r.run.firstFrame && !r.hookRan && r.row->whileRunning) {
        r.hookRan = true;
        r.row->whileRunning(r.run);
        if (r.row->frames < 0)
            kill(pid, SIGTERM);
    } else if (r.run.firstFrame && !r.hookRan && r.row->frames < 0) {
        r.hookRan = true;
        kill(pid, SIGTERM);
    }
    // A program that hangs is stopped, and the row fails on its status.
    if (now - r.started > std::chrono::seconds(180))
        kill(pid, SIGKILL);
    if (!r.program->running()) {
        r.ended = true;
        r.run.status = r.program->status();
        r.run.log = r.program->log();
    }
}

// Runs the rows, a few programs at a time, and checks each.
inline void runRows(const std::vector<SettingsRow>& rows, unsigned parallel = 6) {
    testsupport::ScopedTempDir dir;
    std::vector<RunningRow> running(rows.size());
    size_t next = 0;
    size_t ended = 0;
    while (ended < rows.size()) {
        size_t active = 0;
        for (size_t i = 0; i < next; ++i)
            active += running[i].ended ? 0 : 1;
        while (active < parallel && next < rows.size()) {
            running[next].row = &rows[next];
            startRow(running[next], dir / ("row" + std::to_string(next)));
            ++next;
            ++active;
        }
        ended = 0;
        for (size_t i = 0; i < next; ++i) {
            if (!running[i].ended)
                watchRow(running[i]);
            ended += running[i].ended ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const RunningRow& r : running) {
        SCOPED_TRACE(r.row->name);
        if (r.row->frames >= 0 && r.row->normalEnd && r.row->stopAfter.empty()) {
            EXPECT_TRUE(r.run.endedNormally()) << r.run.status << r.run.log;
        }
        r.row->check(r.run);
    }
}

// A test of rows: an X server for the rows' programs and, where one can be made, a network namespace of its
// own, so that the ports the rows choose (the request listener's, the peers' datagram port) stay theirs until
// their programs open them. The namespace has an address beside loopback, as a machine on a network has:
// 10.213.0.1/24 on a link of its own.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_world.ok()) << m_world.why();
        if (m_world.inOwnNetwork())
            ASSERT_TRUE(testsupport::runQuietly(
                {"sh", "-c",
                 "(ip link add n0 type dummy 2>/dev/null || ip link add n0 type "
                 "bridge) && ip addr add 10.213.0.1/24 dev n0 && ip link set n0 up"}));
    }

    testsupport::ScopedTempDir m_dir;
    testsupport::World m_world{m_dir.path(), {.ownNetwork = true}};
};

// The first frame was drawn and the program ended normally.
inline void ranNormally(const SettingsRun& run) {
    EXPECT_TRUE(run.has("First frame")) << run.log;
}

// The report of a refused value of a setting start-up checks.
inline std::string refusal(const std::string& section, const std::string& key) {
    return "Setting [" + section + "] " + key + " refused";
}

// Sends one request, one way, to 127.0.0.1:port; false when it could not be sent.
inline bool sendOneWay(unsigned short port, Request& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (sent) {
        request.makeHeaderFinal(false);
        const ByteString& bytes = request.buffer().m_buffer;
        sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The end of the sending, then the server's end of the connection, which it closes once it has read the
    // request and the end after it (however late a busy program reads it; a minute at most).
    if (sent && shutdown(fd, SHUT_WR) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char ignored[256];
        for (pollfd p{fd, POLLIN, 0}; std::chrono::steady_clock::now() < deadline;) {
            if (poll(&p, 1, 100) > 0 && recv(fd, ignored, sizeof ignored, 0) <= 0)
                break;
        }
    }
    close(fd);
    return sent;
}

// Whether a connection to 127.0.0.1:port is accepted.
inline bool accepts(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return accepted;
}

using testsupport::freeUdpPort;

// Whether the kernel's table of UDP sockets lists one bound to `port` (any address).
inline bool udpPortBound(unsigned short port) {
    char local[16];
    std::snprintf(local, sizeof local, ":%04X ", port);
    const std::string table = readFile("/proc/thread-self/net/udp") + readFile("/proc/thread-self/net/udp6");
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        // "  sl  local_address rem_address ...": the local address is the second field.
        std::istringstream fields(line);
        std::string slot, address;
        fields >> slot >> address;
        if ((address + " ").find(local) != std::string::npos)
            return true;
    }
    return false;
}

// The date the log writes for `seconds` since the epoch ("%x" in the C locale: mm/dd/yy).
inline std::string logDate(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%y", &local);
    return text;
}

// The files in `folder` whose names start with `prefix`, other than `except`.
inline std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix,
                                                  const std::string& except = "") {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name != except)
            names.push_back(name);
    }
    return names;
}

inline double secondsBetween(const std::optional<Clock::time_point>& from,
                             const std::optional<Clock::time_point>& to) {
    if (!from || !to)
        return -1;
    return std::chrono::duration<double>(*to - *from).count();
}

inline SettingsRow row(std::string name, std::string userIni, std::function<void(const SettingsRun&)> check) {
    SettingsRow r;
    r.name = std::move(name);
    r.userIni = std::move(userIni);
    r.check = std::move(check);
    return r;
}

// Waits (up to 60 s) until the row's standard error holds `text`.
inline bool waitForLine(const SettingsRun& run, const std::string& text) {
    for (int i = 0; i < 600; ++i) {
        if (readFile(run.dir + "/stderr.log").find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The settings that lead the program to the course server: its name server, the domain, and the search path

} // namespace programsettingstest
