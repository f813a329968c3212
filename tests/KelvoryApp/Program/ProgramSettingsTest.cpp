// The program started headless with settings in its configuration, one row per setting (several runs at a
// time): each setting's effect seen from outside the process: files the program writes and where, the lines
// of its log and when they appear, the ports it opens, the answers of its request listener. A bad value of
// each setting start-up checks is reported on standard error with its section and key and start-up goes on
// to a normal end; a good value is taken without a report.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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

#include "Net/SocketTestSupport.h"
#include "Net/Wire/Request.h"
#include "TestSupport/BuildTree.h"
#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/XvfbServer.h"

extern char** environ;

namespace programsettingstest {

using testsupport::readFile;
using Clock = std::chrono::steady_clock;

// How a row's program ran, as seen from outside.
struct SettingsRun {
    std::string dir;   // the row's own folder
    std::string cache; // the cache folder
    std::string data;  // the data folder (learner data)
    std::string state; // the log folder
    std::string config; // the configuration folder ("QX.Ini")
    int status = -1;
    std::string log; // standard error
    // When "First frame" and the first shutdown line appeared on standard error.
    std::optional<Clock::time_point> firstFrame;
    std::optional<Clock::time_point> shutdown;
    unsigned short listenPort = 0;
    // Orrindal.log in the log folder.
    std::string mainLog() const { return readFile(state + "/Orrindal.log"); }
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
    // Runs once the first frame was drawn, while the program runs (online rows).
    std::function<void(SettingsRun&)> whileRunning;
    std::function<void(const SettingsRun&)> check;
};

std::vector<std::string> rowEnvironment(const SettingsRow& row, const SettingsRun& run) {
    std::vector<std::string> env;
    const std::vector<std::string> replaced = {"XDG_CACHE_HOME=",
                                               "XDG_CONFIG_HOME=",
                                               "XDG_DATA_HOME=",
                                               "XDG_STATE_HOME=",
                                               "SDL_AUDIODRIVER=",
                                               "ORRINDAL_HEADLESS=",
                                               "ORRINDAL_EXIT_AFTER_FRAMES=",
                                               "ORRINDAL_LOG_LEVEL=",
                                               "ASAN_OPTIONS="};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool keep = true;
        for (const std::string& r : replaced)
            keep = keep && entry.rfind(r, 0) != 0;
        if (keep)
            env.push_back(entry);
    }
    env.push_back("XDG_CACHE_HOME=" + run.dir + "/cache");
    env.push_back("XDG_CONFIG_HOME=" + run.dir + "/config");
    env.push_back("XDG_DATA_HOME=" + run.dir + "/data");
    env.push_back("XDG_STATE_HOME=" + run.dir + "/state");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("ORRINDAL_HEADLESS=1");
    env.push_back("ORRINDAL_LOG_LEVEL=7");
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    if (row.frames >= 0)
        env.push_back("ORRINDAL_EXIT_AFTER_FRAMES=" + std::to_string(row.frames));
    return env;
}

unsigned short freeLoopbackPort();

// A started row: its program and what has been seen of it.
struct RunningRow {
    const SettingsRow* row = nullptr;
    SettingsRun run;
    pid_t pid = -1;
    bool ended = false;
    bool hookRan = false;
    Clock::time_point started;
};

std::string withFolder(std::string text, const std::string& folder) {
    for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@", at))
        text.replace(at, 5, folder);
    return text;
}

void startRow(RunningRow& r, const std::string& folder) {
    const SettingsRow& row = *r.row;
    for (const auto& [path, text] : row.files) {
        std::filesystem::create_directories(std::filesystem::path(folder + "/" + path).parent_path());
        std::ofstream(folder + "/" + path) << withFolder(text, folder);
    }
    r.run.dir = folder;
    r.run.cache = folder + "/cache/orrindal";
    r.run.data = folder + "/data/orrindal";
    r.run.state = folder + "/state/orrindal";
    r.run.config = folder + "/config/orrindal";
    std::filesystem::create_directories(folder + "/config/orrindal");
    std::string preferences = "[AppConfig]\n";
    if (!row.online)
        preferences += "GoOnline = false\n";
    std::ofstream(folder + "/config/orrindal/preferences.ini")
        << preferences << withFolder(row.preferences, folder);
    std::string userIni = row.userIni;
    if (row.online) {
        r.run.listenPort = freeLoopbackPort();
        userIni = "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " + std::to_string(row.nameServerPort) +
                  "\nListenPort = " + std::to_string(r.run.listenPort) + "\n" + userIni;
    }
    std::ofstream(r.run.config + "/QX.Ini") << userIni;

    const std::vector<std::string> env = rowEnvironment(row, r.run);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string log = folder + "/stderr.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string program = testsupport::builtProgram("orrindal");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    r.started = Clock::now();
    if (posix_spawn(&r.pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        r.pid = -1;
        r.ended = true;
    }
    posix_spawn_file_actions_destroy(&actions);
}

// Watches one started row: the times its lines appear, its hook, its end.
void watchRow(RunningRow& r) {
    const std::string log = readFile(r.run.dir + "/stderr.log");
    const Clock::time_point now = Clock::now();
    if (!r.run.firstFrame && log.find("First frame") != std::string::npos)
        r.run.firstFrame = now;
    if (!r.run.shutdown && log.find("Shutting Down Thread Policy") != std::string::npos)
        r.run.shutdown = now;
    if (r.run.firstFrame && !r.hookRan && r.row->whileRunning) {
        r.hookRan = true;
        r.row->whileRunning(r.run);
        if (r.row->frames < 0)
            kill(r.pid, SIGTERM);
    } else if (r.run.firstFrame && !r.hookRan && r.row->frames < 0) {
        r.hookRan = true;
        kill(r.pid, SIGTERM);
    }
    // A program that hangs is stopped, and the row fails on its status.
    if (now - r.started > std::chrono::seconds(180))
        kill(r.pid, SIGKILL);
    if (waitpid(r.pid, &r.run.status, WNOHANG) == r.pid) {
        r.ended = true;
        r.run.log = readFile(r.run.dir + "/stderr.log");
    }
}

// Runs the rows, a few programs at a time, and checks each.
void runRows(const std::vector<SettingsRow>& rows, unsigned parallel = 6) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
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
        if (r.row->frames >= 0 && r.row->normalEnd) {
            EXPECT_TRUE(r.run.endedNormally()) << r.run.status << r.run.log;
        }
        r.row->check(r.run);
    }
}

// The first frame was drawn and the program ended normally.
void ranNormally(const SettingsRun& run) {
    EXPECT_TRUE(run.has("First frame")) << run.log;
}

// The report of a refused value of a setting start-up checks.
std::string refusal(const std::string& section, const std::string& key) {
    return "Setting [" + section + "] " + key + " refused";
}

// A row of a setting start-up checks: refused (reported, never with the value) or taken silently.
SettingsRow checkedRow(const std::string& section, const std::string& key, const std::string& value,
                       bool good) {
    SettingsRow row;
    row.name = key + " = " + value;
    row.userIni = "[" + section + "]\n" + key + " = " + value + "\n";
    row.check = [section, key, value, good](const SettingsRun& run) {
        ranNormally(run);
        EXPECT_EQ(run.has(refusal(section, key)), !good) << run.log;
        if (section == "Network")
            EXPECT_EQ(run.log.find(value), std::string::npos) << "a key never reaches the log";
    };
    return row;
}

TEST(ProgramSettings, EachCheckedSettingIsReadFromTheUserConfiguration) {
    const std::string groupKey(64, 'c');
    runRows({
        checkedRow("Network", "PeerGroupKey", groupKey, true),
        checkedRow("Network", "PeerGroupKey", groupKey.substr(2), false),
        checkedRow("Network", "NetSecurityPublicKey", "0123", false),
        checkedRow("AppConfig", "AllowLegacyKeyNegotiation", "false", true),
        checkedRow("AppConfig", "AllowLegacyKeyNegotiation", "perhaps", false),
        checkedRow("AppConfig", "RequestServerCommands", "getConfig, getStatus", true),
        checkedRow("AppConfig", "RequestServerCommands", "getConfig;shutdown", false),
        checkedRow("AppConfig", "DownloadPublishHosts", "127.0.0.1", true),
        checkedRow("AppConfig", "DownloadPublishHosts", "127.0.0.1/64", false),
        checkedRow("AppConfig", "LogCollectors", "127.0.0.2", true),
        checkedRow("AppConfig", "LogCollectors", "no-such-host.invalid", false),
    });
}

// A loopback port nothing listens on just now.
unsigned short freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
    close(fd);
    return ntohs(a.sin_port);
}

// Sends one request, one way, to 127.0.0.1:port; false when it could not be sent.
bool sendOneWay(unsigned short port, Request& request) {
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
    // Keeps the connection open a moment: the server reads the request before it sees the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    close(fd);
    return sent;
}

// Whether a connection to 127.0.0.1:port is accepted.
bool accepts(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return accepted;
}

// A UDP port nothing is bound to just now.
unsigned short freeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t length = sizeof a;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
    close(fd);
    return ntohs(a.sin_port);
}

// Whether the kernel's table of UDP sockets lists one bound to `port` (any address).
bool udpPortBound(unsigned short port) {
    char local[16];
    std::snprintf(local, sizeof local, ":%04X ", port);
    const std::string table = readFile("/proc/net/udp") + readFile("/proc/net/udp6");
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
std::string logDate(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%y", &local);
    return text;
}

// The files in `folder` whose names start with `prefix`, other than `except`.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix,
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

double secondsBetween(const std::optional<Clock::time_point>& from,
                      const std::optional<Clock::time_point>& to) {
    if (!from || !to)
        return -1;
    return std::chrono::duration<double>(*to - *from).count();
}

SettingsRow row(std::string name, std::string userIni, std::function<void(const SettingsRun&)> check) {
    SettingsRow r;
    r.name = std::move(name);
    r.userIni = std::move(userIni);
    r.check = std::move(check);
    return r;
}

TEST(ProgramSettings, LoggingSettingsShowInTheLogFiles) {
    const std::time_t skew = 400 * 86400;
    const std::time_t started = std::time(nullptr);
    std::vector<SettingsRow> rows = {
        row("defaults: the main log in the log folder at debug level, nothing rotated", "",
            [](const SettingsRun& run) {
                ranNormally(run);
                const std::string log = run.mainLog();
                EXPECT_NE(log.find("DEBUG:"), std::string::npos);
                EXPECT_EQ(log.find("thread(0x"), std::string::npos);
                EXPECT_TRUE(filesStartingWith(run.state + "/logs", "").empty());
            }),
        row("DoLogging = false", "[AppConfig]\nDoLogging = false\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_FALSE(std::filesystem::exists(run.state + "/Orrindal.log"));
                // The remote log control's folder is there all the same, owner only.
                struct stat folder {};
                ASSERT_EQ(::stat((run.state + "/logs").c_str(), &folder), 0) << run.log;
                EXPECT_TRUE(S_ISDIR(folder.st_mode));
                EXPECT_EQ(folder.st_mode & 0777, 0700u);
            }),
        row("LogLevel = error", "[AppConfig]\nLogLevel = error\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                const std::string log = run.mainLog();
                EXPECT_EQ(log.find("DEBUG:"), std::string::npos);
                EXPECT_EQ(log.find("INFO:"), std::string::npos);
            }),
        row("LogThreadID = true", "[AppConfig]\nLogThreadID = true\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_NE(run.mainLog().find("thread(0x"), std::string::npos);
            }),
        row("LogRotationPeriod = 1", "[AppConfig]\nLogRotationPeriod = 1\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                // Start-up takes more than a second: the main log rotated into the log folder on the way.
                EXPECT_TRUE(std::filesystem::exists(run.state + "/logs/Orrindal.0.log"));
            }),
        row("serverTimeSkew = 400 days", "[AppConfig]\nserverTimeSkew = " + std::to_string(skew) + "\n",
            [&](const SettingsRun& run) {
                ranNormally(run);
                const std::string log = run.mainLog();
                const std::time_t now = std::time(nullptr);
                EXPECT_TRUE(log.find(logDate(started + skew)) != std::string::npos ||
                            log.find(logDate(now + skew)) != std::string::npos)
                    << log.substr(0, 2000);
            }),
    };
    // A tool's log file made through the request listener rotates with the period, in the log folder.
    SettingsRow toolLog;
    toolLog.name = "LogRotationPeriod = 1 rotates a tool's log file";
    toolLog.userIni = "LogRotationPeriod = 1\n";
    toolLog.online = true;
    toolLog.frames = -1;
    toolLog.whileRunning = [](SettingsRun& run) {
        Request add("AppControl", "addLogFile");
        add << std::string("extra.log") << 255;
        EXPECT_TRUE(sendOneWay(run.listenPort, add));
        const std::string folder = run.state + "/logs";
        for (int i = 0; i < 100 && filesStartingWith(folder, "extra.", "extra.log").empty(); ++i) {
            // Rotation is due after the period and happens with the next line logged: each request logs one.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Request level("AppControl", "maxLvl");
            level << 8;
            sendOneWay(run.listenPort, level);
        }
    };
    toolLog.check = [](const SettingsRun& run) {
        const std::string folder = run.state + "/logs";
        EXPECT_TRUE(std::filesystem::exists(folder + "/extra.log")) << run.log;
        EXPECT_FALSE(std::filesystem::exists(run.data + "/extra.log")) << "not in the working (data) folder";
        const std::vector<std::string> rotated = filesStartingWith(folder, "extra.", "extra.log");
        // One rotation a second while lines come: at least the one the hook waited for.
        EXPECT_FALSE(rotated.empty()) << run.log;
        for (const std::string& name : rotated) {
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(extra\.[0-9]{8}\.[0-9]+\.log)"))) << name;
            // Each rotation names the old file's new name at its end.
            EXPECT_NE(readFile(folder + "/" + name).find("Renaming"), std::string::npos) << name;
        }
        EXPECT_NE(readFile(folder + "/extra.log").find("Shutdown"), std::string::npos)
            << "the program's lines after the rotation";
    };
    rows.push_back(toolLog);
    runRows(rows);
}

TEST(ProgramSettings, FolderSettingsMoveTheProgramsFiles) {
    SettingsRow objects =
        row("CachedObject type = files", "[CachedObject]\ntype = files\n", [](const SettingsRun& run) {
            ranNormally(run);
            EXPECT_FALSE(std::filesystem::exists(run.data + "/cache/cachedobject.db"));
        });
    SettingsRow objectsDefault = row("CachedObject type: sqlite by default", "", [](const SettingsRun& run) {
        ranNormally(run);
        EXPECT_TRUE(std::filesystem::exists(run.data + "/cache/cachedobject.db"));
    });
    SettingsRow sub = row("AddSubDir = sub", "", [](const SettingsRun& run) {
        ranNormally(run);
        // A data folder of its own keeps the configuration and the logs too.
        EXPECT_TRUE(std::filesystem::exists(run.data + "/sub/Orrindal.log"));
        EXPECT_FALSE(std::filesystem::exists(run.state + "/Orrindal.log"));
    });
    sub.preferences = "AddSubDir = sub\n";
    SettingsRow cache = row("CacheDir = elsewhere", "", [](const SettingsRun& run) {
        ranNormally(run);
        // Only the caches move: the log stays in the log folder.
        EXPECT_TRUE(std::filesystem::is_directory(run.dir + "/elsewhere"));
        EXPECT_FALSE(std::filesystem::exists(run.dir + "/elsewhere/Orrindal.log"));
        EXPECT_TRUE(std::filesystem::exists(run.state + "/Orrindal.log"));
    });
    cache.preferences = "CacheDir = @DIR@/elsewhere\n";
    // Start-up stops on a log-in scene that cannot be found: the name shows which "QX.Ini" was read.
    SettingsRow data = row("DataDir = data: its QX.Ini is read", "", [](const SettingsRun& run) {
        EXPECT_TRUE(run.has("Download finished with error: Main.FromDataDir")) << run.log;
    });
    data.normalEnd = false;
    data.preferences = "DataDir = @DIR@/data\n";
    data.files = {{"data/QX.Ini", "[AppConfig]\nLoginScene = Main.FromDataDir\n"}};
    runRows({sub, cache, data, objects, objectsDefault});
}

TEST(ProgramSettings, DisplaySettingsShowInTheFramesAndScenes) {
    std::vector<SettingsRow> rows = {
        row("MaxDesktopWidth = 800, MaxDesktopHeight = 600",
            "[Graphics]\nMaxDesktopWidth = 800\nMaxDesktopHeight = 600\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                // The desktop's size at start-up, before a scene asks for its own.
                EXPECT_TRUE(run.has("Changing desktop size to 800x600")) << run.log;
                EXPECT_TRUE(run.has("render buffer w=800 h=600")) << run.log;
            }),
        row("InstallFonts: on by default", "",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_TRUE(run.has("Installing Local Fonts")) << run.log;
            }),
        row("InstallFonts = false", "[AppConfig]\nInstallFonts = false\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_FALSE(run.has("Installing Local Fonts")) << run.log;
                EXPECT_FALSE(run.has("Looking for fonts in")) << run.log;
            }),
        row("RenderEngine = Nothing", "[Graphics]\nRenderEngine = Nothing\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_TRUE(run.has("Requested renderer 'Nothing' is not available")) << run.log;
            }),
        row("MaxFrameRate = 0 (refused: the default)", "[Graphics]\nMaxFrameRate = 0\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_TRUE(run.has("at most 30 a second")) << run.log;
            }),
    };
    // The log-in scene is the first one asked for: one that cannot be found stops start-up.
    SettingsRow login = row("LoginScene = Main.NoSuchScene", "[AppConfig]\nLoginScene = Main.NoSuchScene\n",
                            [](const SettingsRun& run) {
                                EXPECT_FALSE(run.endedNormally());
                                EXPECT_FALSE(run.has("First frame"));
                                EXPECT_TRUE(run.has("Download finished with error: Main.NoSuchScene"))
                                    << run.log;
                            });
    login.normalEnd = false;
    rows.push_back(login);
    // This platform has no service mode: start-up ends at once with error 1, without a window or a frame.
    SettingsRow service =
        row("RunAsService = true", "[AppConfig]\nRunAsService = true\n", [](const SettingsRun& run) {
            EXPECT_FALSE(run.endedNormally());
            EXPECT_FALSE(run.has("First frame"));
            EXPECT_TRUE(run.has("Error code 1 during startup")) << run.log;
        });
    service.normalEnd = false;
    rows.push_back(service);
    runRows(rows);
}

// The frame rate measured from the times the first frame's line and the first shutdown line appear, the
// two programs alone (nothing else loading the machine from this test).
TEST(ProgramSettings, MaxFrameRatePacesTheFrames) {
    constexpr int kFrames = 13; // twelve frame times after the first
    auto timed = std::make_shared<std::vector<double>>(2, -1.0);
    SettingsRow slow =
        row("MaxFrameRate = 2", "[Graphics]\nMaxFrameRate = 2\n", [timed](const SettingsRun& run) {
            ranNormally(run);
            EXPECT_TRUE(run.has("at most 2 a second")) << run.log;
            (*timed)[0] = secondsBetween(run.firstFrame, run.shutdown);
        });
    SettingsRow fast =
        row("MaxFrameRate = 60", "[Graphics]\nMaxFrameRate = 60\n", [timed](const SettingsRun& run) {
            ranNormally(run);
            EXPECT_TRUE(run.has("at most 60 a second")) << run.log;
            (*timed)[1] = secondsBetween(run.firstFrame, run.shutdown);
        });
    slow.frames = kFrames;
    fast.frames = kFrames;
    runRows({slow, fast});
    // Twelve half seconds at least; sixty a second is far quicker, even on a loaded machine.
    EXPECT_GE((*timed)[0], 5.9);
    EXPECT_GE((*timed)[1], 0.0);
    EXPECT_LT((*timed)[1], (*timed)[0] / 2);
}

// The request listener: open on the configured port only when the program goes online and may listen.
TEST(ProgramSettings, ListenerSettingsOpenOrKeepClosedTheRequestPort) {
    const struct {
        const char* name;
        const char* userIni;
        bool open;
        bool traced;
    } cases[] = {
        {"ListenPort", "", true, false},
        {"NetworkTrace = true", "NetworkTrace = true\n", true, true},
        {"AllowListeners = false", "AllowListeners = false\n", false, false},
        {"GoOnline = false", "GoOnline = false\n", false, false},
    };
    std::vector<SettingsRow> rows;
    for (const auto& c : cases) {
        SettingsRow r;
        r.name = c.name;
        r.userIni = c.userIni;
        r.online = true;
        r.frames = -1;
        auto accepted = std::make_shared<bool>(false);
        r.whileRunning = [accepted, open = c.open](SettingsRun& run) {
            *accepted = accepts(run.listenPort);
            if (open) {
                Request level("AppControl", "maxLvl");
                level << 8;
                EXPECT_TRUE(sendOneWay(run.listenPort, level));
            }
        };
        r.check = [accepted, open = c.open, traced = c.traced](const SettingsRun& run) {
            EXPECT_TRUE(run.has("First frame")) << run.log;
            EXPECT_EQ(*accepted, open) << run.log;
            // A traced request is logged with its sender, interface and command.
            EXPECT_EQ(run.has("AppControl::maxLvl"), traced) << run.log;
        };
        rows.push_back(r);
    }
    // Peer discovery's datagram port: open with peering allowed (and a domain), never in development mode.
    for (const bool development : {false, true}) {
        SettingsRow r;
        r.name = development ? "AllowPeering with DevelopmentMode" : "AllowPeering, UdpPort, DefaultDomain";
        const unsigned short udpPort = freeUdpPort();
        r.userIni = "AllowPeering = true\nUdpPort = " + std::to_string(udpPort) + "\n" +
                    (development ? "DevelopmentMode = true\n" : "") +
                    "[UserConfig]\nDefaultDomain = school\n";
        r.online = true;
        r.frames = -1;
        auto bound = std::make_shared<bool>(false);
        r.whileRunning = [bound, udpPort](SettingsRun&) { *bound = udpPortBound(udpPort); };
        r.check = [bound, development](const SettingsRun& run) {
            EXPECT_TRUE(run.has("First frame")) << run.log;
            EXPECT_EQ(*bound, !development) << run.log;
        };
        rows.push_back(r);
    }
    runRows(rows);
}

// Waits (up to 60 s) until the row's standard error holds `text`.
bool waitForLine(const SettingsRun& run, const std::string& text) {
    for (int i = 0; i < 600; ++i) {
        if (readFile(run.dir + "/stderr.log").find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The settings that lead the program to the course server: its name server, the domain, and the search path
// with a network store on the server, from which the log-in scene comes.
TEST(ProgramSettings, ServerSettingsReachTheCourseServer) {
    testsupport::ScopedTempDir dir;
    testsupport::CourseServerProcess server(testsupport::builtCourse("sample"), dir / "state.sqlite");
    ASSERT_TRUE(server.running()) << server.log();
    const std::string port = std::to_string(server.port());
    const std::string stores = "[course]\ntype = net\nserverEP = 127.0.0.1:" + port + "\n";
    const std::string login = "^--IRuntime::SubmitScene 'OrrindalLogin'";
    const struct {
        const char* name;
        std::string userIni;
        bool fromServer;
    } cases[] = {
        {"NSHost, NSPort, DefaultDomain, assetSearchPath with the server's store",
         "LoginScene = Main.OrrindalLogin\n[UserConfig]\nDefaultDomain = sample\n[Download]\n"
         "assetSearchPath = samples localStore course\n" +
             stores,
         true},
        {"assetSearchPath without the server's store",
         "LoginScene = Main.OrrindalLogin\n[UserConfig]\nDefaultDomain = sample\n[Download]\n"
         "assetSearchPath = samples localStore\n" +
             stores,
         false},
    };
    std::vector<SettingsRow> rows;
    for (const auto& c : cases) {
        SettingsRow r;
        r.name = c.name;
        r.userIni = c.userIni;
        r.online = true;
        r.nameServerPort = server.port();
        auto shown = std::make_shared<bool>(false);
        if (c.fromServer) {
            r.frames = -1;
            r.whileRunning = [shown, login](SettingsRun& run) { *shown = waitForLine(run, login); };
        } else {
            // Start-up stops without its log-in scene.
            r.normalEnd = false;
        }
        r.check = [shown, login, fromServer = c.fromServer](const SettingsRun& run) {
            EXPECT_EQ(*shown, fromServer) << run.log;
            EXPECT_EQ(run.has(login), fromServer) << run.log;
            EXPECT_EQ(run.has("Scene: Main.OrrindalLogin (in none of the stores of the search path)"),
                      !fromServer)
                << run.log;
        };
        rows.push_back(r);
    }
    runRows(rows);
}

} // namespace programsettingstest
