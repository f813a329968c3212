// The window's settings, seen from outside the program on a private X server: where its window is and how it
// was made (the log), what the screen shows of the stage once the window is made larger, whether the runtime
// pauses when another window takes the focus, and whether F11 switches between the window and full screen.
// One start with the defaults (the window, the "defaults.ini" beside the program) and one with each setting
// turned the other way. Beside them, the automation and remote-command ports, which are fixed (40000 and
// 40001): each program runs in a network namespace of its own where one can be made.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/FileContents.h"
#include "TestSupport/OwnNetwork.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/World/World.h"

extern char** environ;

namespace programsettingswindowtest {

namespace {

using testsupport::occurrences;

// The built program offline on a private X server (1280 × 1024), with the configuration given and the login
// scene of "defaults.ini" (a green stage), in a network namespace of its own where one can be made.
class WindowedProgram {
public:
    // Online, the name server is a closed port of 127.0.0.1.
    explicit WindowedProgram(const std::string& userIni, bool online = false) {
        std::filesystem::create_directories(m_world.home().config());
        std::ofstream(m_world.home().preferences())
            << (online ? "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = 1\n" : "[AppConfig]\nGoOnline = false\n");
        m_world.writeUserIni(userIni);
    }
    ~WindowedProgram() { stop(); }

    ::testing::AssertionResult start() {
        if (!m_world.ok())
            return ::testing::AssertionFailure() << m_world.why();
        if (!m_world.startProgram({.log = m_dir / "orrindal.log"}).started())
            return ::testing::AssertionFailure() << "cannot start the program";
        if (!waitForLog("First frame"))
            return ::testing::AssertionFailure() << "no first frame:\n" << log();
        m_stage = m_world.stage();
        if (m_stage.window().empty())
            return ::testing::AssertionFailure() << "no window";
        return ::testing::AssertionSuccess();
    }
    int stop() { return m_world.stopProgram(SIGTERM); }
    std::string log() const { return m_world.program() ? m_world.program()->log() : std::string(); }
    std::string userIni() const { return testsupport::readFile(m_world.home().userIni()); }
    size_t count(const std::string& text) const { return occurrences(log(), text); }
    // Waits (up to 120 s) until the log holds `text` more than `before` times.
    bool waitForLog(const std::string& text, size_t before = 0) {
        return m_world.program()->waitForLog(text, before);
    }
    void xdotool(const std::vector<std::string>& args) { m_stage.xdotool(args); }
    const std::string& window() const { return m_stage.window(); }

    // The widest run of stage green on the screen's row `y` (its first column and its width) once it is
    // `expected`: a resize reaches the screen some frames after the X server made it, the later on a busy
    // machine (up to a minute). The last run seen.
    std::pair<int, int> greenRunOnRow(int y, std::pair<int, int> expected) {
        std::pair<int, int> run;
        m_stage.captureWhen(
            m_dir / "screen.ppm",
            [&](const testsupport::Picture& picture) { return (run = greenRun(picture, y)) == expected; }, 60,
            true);
        return run;
    }

private:
    static std::pair<int, int> greenRun(const testsupport::Picture& picture, int row) {
        if (row >= picture.height)
            return {-1, 0};
        std::pair<int, int> best{-1, 0};
        int run = 0;
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = picture.at(x, row);
            const bool green = p[1] > p[0] + 60 && p[1] > p[2] + 60;
            run = green ? run + 1 : 0;
            if (run > best.second)
                best = {x - run + 1, run};
        }
        return best;
    }

    testsupport::ScopedTempDir m_dir;
    testsupport::World m_world{m_dir.path(), {.ownNetwork = true}};
    testsupport::Stage m_stage;
};

struct WindowRow {
    const char* name;
    std::string userIni;
    bool inWindow;
    bool stretches;
    bool pausesOnFocusLoss;
    bool switchesWithF11;
};

// Each row: the start (a window, or full screen, which without a window manager is a desktop window the size
// the program asks for), the stage in the window made 1280 × 1000 at the screen's corner (scaled to 1280
// wide, or 1024 wide at its own size), a window of another program taking the focus (the runtime pauses, or
// goes on), and F11 (a switch to full screen, or refused).
TEST(ProgramSettingsWindow, WindowSettingsShowInTheWindowTheScreenAndTheLog) {
    const WindowRow rows[] = {
        {"defaults", "[AppConfig]\n", true, true, true, true},
        {"each turned",
         "[AppConfig]\nRunInWindow = false\nAllowWindowedSwitching = false\n"
         "PauseWhenLoseFocus = false\n\n[Graphics]\nStretchContentToWindow = false\n"
         "HardwareStretchEnabled = false\nAllowResolutionChanges = false\n",
         false, false, false, false},
    };
    for (const WindowRow& row : rows) {
        SCOPED_TRACE(row.name);
        WindowedProgram program(row.userIni);
        ASSERT_TRUE(program.start());
        const std::string log = program.log();
        EXPECT_EQ(occurrences(log, "Going to FULLSCREEN WINDOWED mode"), row.inWindow ? 0u : 1u) << log;
        EXPECT_EQ(occurrences(log, "Changing to desktop WINDOW mode"), 1u) << log;
        // Logged only: this platform has no hardware stretch nor display mode changes.
        const char* turned = row.inWindow ? "true" : "false";
        EXPECT_NE(log.find(std::string("HardwareStretchEnabled      : ") + turned), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("AllowResolutionChanges      : ") + turned), std::string::npos) << log;

        program.xdotool({"windowmove", "--sync", program.window(), "0", "0"});
        program.xdotool({"windowsize", "--sync", program.window(), "1280", "1000"});
        // Scaled to the window, or at its own size in its middle.
        const std::pair<int, int> stage = row.stretches ? std::pair(0, 1280) : std::pair(128, 1024);
        EXPECT_EQ(program.greenRunOnRow(500, stage), stage);

        // Another program's window takes the focus.
        program.xdotool({"windowfocus", "--sync", program.window()});
        const size_t pausesBefore = program.count("Pausing Runtime");
        pid_t other = -1;
        const char* otherArgv[] = {"xlogo", nullptr};
        ASSERT_EQ(posix_spawnp(&other, "xlogo", nullptr, nullptr, const_cast<char**>(otherArgv), environ), 0);
        std::string otherWindow;
        for (int i = 0; i < 600 && otherWindow.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The search fails until the window is there.
            std::string found;
            if (testsupport::runProgramStatus({"xdotool", "search", "--class", "xlogo"}, found) == 0)
                otherWindow = found.substr(0, found.find('\n'));
        }
        ASSERT_FALSE(otherWindow.empty());
        program.xdotool({"windowfocus", "--sync", otherWindow});
        if (row.pausesOnFocusLoss) {
            EXPECT_TRUE(program.waitForLog("Pausing Runtime", pausesBefore)) << program.log();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_EQ(program.count("Pausing Runtime"), pausesBefore) << program.log();
        }
        kill(other, SIGTERM);
        waitpid(other, nullptr, 0);

        // F11 in the program's window.
        program.xdotool({"windowfocus", "--sync", program.window()});
        const size_t windowedBefore = program.count("Going to FULLSCREEN WINDOWED mode");
        program.xdotool({"key", "F11"});
        ASSERT_TRUE(program.waitForLog("ToggleFullscreen - switching screen modes")) << program.log();
        // The switch follows the request's line once the display is cleared, the later on a busy machine; a
        // switch that must not come is given a moment to show.
        if (row.switchesWithF11 && row.inWindow)
            EXPECT_TRUE(program.waitForLog("Going to FULLSCREEN WINDOWED mode", windowedBefore))
                << program.log();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const size_t switched = program.count("Going to FULLSCREEN WINDOWED mode") - windowedBefore;
        if (row.switchesWithF11)
            EXPECT_EQ(switched, row.inWindow ? 1u : 0u) << program.log();
        else
            EXPECT_EQ(program.count("Changing to desktop WINDOW mode"), 1u) << program.log();
        const int status = program.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.log();
    }
}

// "DownloadAll" and "RunSelfHealing" (which asks for the same) are no longer supported: the learner is told
// so in a box and the setting is taken out of the configuration; without either there is no box.
TEST(ProgramSettingsDownloadAll, DownloadingEverythingIsNoLongerSupportedAndTheSettingIsRemoved) {
    const struct {
        const char* key; // null: neither
    } rows[] = {{"DownloadAll"}, {"RunSelfHealing"}, {nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key ? row.key : "neither");
        WindowedProgram program(row.key ? std::string("[AppConfig]\n") + row.key + " = true\n"
                                        : "[AppConfig]\n");
        ASSERT_TRUE(program.start());
        const int status = program.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.log();
        EXPECT_EQ(occurrences(program.log(), "Caption: Feature no longer supported"), row.key ? 1u : 0u)
            << program.log();
        if (row.key)
            EXPECT_EQ(program.userIni().find(row.key), std::string::npos) << program.userIni();
    }
}

// Whether something listens on the port of 127.0.0.1.
bool portOpen(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return open;
}

// The automation port (40000) opens with "AllowAutomation", the remote-command port (40001) with
// "AllowRemoteConnect" (with a name server of the installation's own); by default both stay closed, and
// "AllowListeners" off keeps both closed whatever the others say.
TEST(ProgramSettingsPorts, AutomationAndRemoteConnectOpenTheirFixedPorts) {
    ORR_SKIP_UNLESS_FIXED_PORTS(testsupport::kAutomationPort, testsupport::kRemoteCommandPort);
    const struct {
        const char* name;
        const char* userIni;
        bool automation;
        bool remote;
    } rows[] = {
        {"defaults", "[AppConfig]\n", false, false},
        {"both on", "[AppConfig]\nAllowAutomation = true\nAllowRemoteConnect = true\n", true, true},
        {"remote only", "[AppConfig]\nAllowRemoteConnect = true\n", false, true},
        {"no listeners",
         "[AppConfig]\nAllowAutomation = true\nAllowRemoteConnect = true\nAllowListeners = false\n", false,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WindowedProgram program(row.userIni, true);
        ASSERT_FALSE(portOpen(40000));
        ASSERT_FALSE(portOpen(40001));
        ASSERT_TRUE(program.start());
        EXPECT_EQ(portOpen(40000), row.automation) << program.log();
        EXPECT_EQ(portOpen(40001), row.remote) << program.log();
        const int status = program.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.log();
    }
}

} // namespace

} // namespace programsettingswindowtest
