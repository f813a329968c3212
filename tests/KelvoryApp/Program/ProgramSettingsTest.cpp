// The program started headless for a few frames with one setting in its "QX.Ini": a bad value of each setting
// start-up checks is reported on standard error with its section and key and start-up goes on to a normal
// end; a good value is taken without a report; the remote log control's folder exists, owner only, even when
// the program writes no log file of its own; a local tool's "addLogFile" makes its file there in the running
// program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Net/SocketTestSupport.h"
#include "Net/Wire/Request.h"
#include "TestSupport/BuildTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/XvfbServer.h"

extern char** environ;

namespace programsettingstest {

using testsupport::readFile;

struct SettingsRun {
    int status = -1;
    std::string log; // standard error
    std::string cache;
};

// One headless run of a few frames, offline (no listener, no name lookup), with `userIni` as "QX.Ini".
SettingsRun runWith(const testsupport::ScopedTempDir& dir, const std::string& userIni) {
    SettingsRun run;
    run.cache = dir / "cache/orrindal";
    std::filesystem::create_directories(run.cache);
    std::filesystem::create_directories(dir / "config/orrindal");
    std::ofstream(dir / "config/orrindal/preferences.ini") << "[AppConfig]\nGoOnline = false\n";
    std::ofstream(run.cache + "/QX.Ini") << userIni;
    testsupport::ScopedEnv cache{"XDG_CACHE_HOME", std::string(dir / "cache")};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", std::string(dir / "config")};
    testsupport::ScopedEnv audio{"SDL_AUDIODRIVER", std::string("dummy")};
    testsupport::ScopedEnv headless{"ORRINDAL_HEADLESS", std::string("1")};
    testsupport::ScopedEnv frames{"ORRINDAL_EXIT_AFTER_FRAMES", std::string("3")};
    testsupport::ScopedEnv logLevel{"ORRINDAL_LOG_LEVEL", std::string("7")};
    testsupport::ScopedEnv leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};

    const std::string log = dir / "orrindal.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string program = testsupport::builtProgram("orrindal");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0)
        waitpid(pid, &run.status, 0);
    run.log = readFile(log);
    return run;
}

TEST(ProgramSettings, EachCheckedSettingIsReadFromTheUserConfiguration) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    const std::string groupKey(64, 'c');
    const struct {
        const char* section;
        const char* key;
        std::string value;
        bool good;
    } cases[] = {
        {"Network", "PeerGroupKey", groupKey, true},
        {"Network", "PeerGroupKey", groupKey.substr(2), false},
        {"Network", "NetSecurityPublicKey", "0123", false},
        {"AppConfig", "AllowLegacyKeyNegotiation", "false", true},
        {"AppConfig", "AllowLegacyKeyNegotiation", "perhaps", false},
        {"AppConfig", "RequestServerCommands", "getConfig, getStatus", true},
        {"AppConfig", "RequestServerCommands", "getConfig;shutdown", false},
        {"AppConfig", "DownloadPublishHosts", "127.0.0.1", true},
        {"AppConfig", "DownloadPublishHosts", "127.0.0.1/64", false},
        {"AppConfig", "LogCollectors", "127.0.0.2", true},
        {"AppConfig", "LogCollectors", "no-such-host.invalid", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        testsupport::ScopedTempDir dir;
        const SettingsRun run =
            runWith(dir, "[" + std::string(c.section) + "]\n" + c.key + " = " + c.value + "\n");
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << run.log;
        EXPECT_NE(run.log.find("First frame"), std::string::npos) << run.log;
        const std::string report = "Setting [" + std::string(c.section) + "] " + c.key + " refused";
        EXPECT_EQ(run.log.find(report) != std::string::npos, !c.good) << run.log;
        // A key never reaches the log.
        if (std::string(c.section) == "Network")
            EXPECT_EQ(run.log.find(c.value), std::string::npos);
    }
}

TEST(ProgramSettings, TheLogFolderIsMadeOwnerOnlyWithoutTheProgramsOwnLog) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    testsupport::ScopedTempDir dir;
    const SettingsRun run = runWith(dir, "[AppConfig]\nDoLogging = false\n");
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << run.log;
    EXPECT_FALSE(std::filesystem::exists(run.cache + "/Orrindal.log"));
    struct stat folder {};
    ASSERT_EQ(::stat((run.cache + "/logs").c_str(), &folder), 0) << run.log;
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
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

// The running program's remote log control makes "addLogFile" files in the cache folder's log folder: a local
// tool's request over the request listener (online, with a name server whose port is closed, so nothing
// leaves loopback).
TEST(ProgramSettings, AddLogFileWritesIntoTheLogFolderOfTheRunningProgram) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    testsupport::ScopedTempDir dir;
    const sockettest::RefusingPort nameServer;
    const unsigned short listenPort = freeLoopbackPort();
    const std::string cacheDir = dir / "cache/orrindal";
    std::filesystem::create_directories(cacheDir);
    std::ofstream(cacheDir + "/QX.Ini") << "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " << nameServer.port()
                                        << "\nListenPort = " << listenPort << "\n";
    testsupport::ScopedEnv cache{"XDG_CACHE_HOME", std::string(dir / "cache")};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", std::string(dir / "config")};
    testsupport::ScopedEnv audio{"SDL_AUDIODRIVER", std::string("dummy")};
    testsupport::ScopedEnv headless{"ORRINDAL_HEADLESS", std::string("1")};
    testsupport::ScopedEnv leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};

    const std::string log = dir / "orrindal.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string program = testsupport::builtProgram("orrindal");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 600 && readFile(log).find("First frame") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(readFile(log).find("First frame"), std::string::npos) << readFile(log);

    Request request("AppControl", "addLogFile");
    request << std::string("extra.log") << 255;
    EXPECT_TRUE(sendOneWay(listenPort, request));
    const std::string extra = cacheDir + "/logs/extra.log";
    for (int i = 0; i < 200 && !std::filesystem::exists(extra); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(std::filesystem::exists(extra)) << readFile(log);
    EXPECT_FALSE(std::filesystem::exists(cacheDir + "/extra.log")) << "not in the working (data) folder";
    EXPECT_NE(readFile(extra).find("Shutdown"), std::string::npos) << "the program's lines after the request";
}

} // namespace programsettingstest
