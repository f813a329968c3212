// The program as a user starts it on a Linux desktop: its command line (--help, --version, what it refuses),
// no display, keys typed into it kept out of its logs, the crash marker after a clean end and after a crash,
// a start-up that stops ending the process with a non-zero status once its box is answered (and at SIGTERM
// while the box is open), and a clean exit while the loopback interface is down.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/BuildTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/OwnNetwork.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StartedProgram.h"
#include "TestSupport/Threads.h"
#include "TestSupport/World/World.h"
#include "TestSupport/XvfbServer.h"

extern char** environ;

namespace desktopstart {

using testsupport::readFile;

// The built program started with these arguments.
class Started : public testsupport::StartedProgram {
public:
    Started(const std::vector<std::string>& args, const std::string& out, const std::string& err)
        : StartedProgram(withProgram(args), out, err) {}

private:
    static std::vector<std::string> withProgram(const std::vector<std::string>& args) {
        std::vector<std::string> argv{testsupport::builtProgram("orrindal")};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
};

// A user of their own: data and configuration folders in a temporary folder, no audio device needed, and
// (unless a test takes it online) no network beyond this computer.
class DesktopStart : public testing::Test {
protected:
    void SetUp() override { stayOffline(); }
    void stayOffline() { m_world.stayOffline(); }
    std::unique_ptr<Started> start(const std::vector<std::string>& args) {
        return std::make_unique<Started>(args, m_dir / "out.txt", m_dir / "err.txt");
    }
    std::string dataFolder() const { return m_home.data(); }
    std::string configFolder() const { return m_home.config(); }
    std::string logFolder() const { return m_home.state(); }
    void setEnv(const char* name, const std::optional<std::string>& value) { m_world.setEnv(name, value); }
    // A key of the user configuration the program left; nullopt when it is not there.
    std::optional<std::string> savedValue(const std::string& key) const {
        const std::string ini = readFile(configFolder() + "/QX.Ini");
        std::smatch found;
        if (!std::regex_search(ini, found, std::regex("\\n\\s*" + key + "\\s*=\\s*([^\\r\\n]*)")))
            return std::nullopt;
        return found[1].str();
    }

    testsupport::ScopedTempDir m_dir;
    // No X server but where a test starts one; what a test sets (setEnv) is undone with the world.
    testsupport::World m_world{m_dir.path(), {.screen = "", .headless = false}};
    const testsupport::ProgramHome& m_home = m_world.home();
};

// Without any display, so that a program that did start would not be seen (and is ended by the test).
class DesktopStartWithoutDisplay : public DesktopStart {
protected:
    testsupport::ScopedEnv m_display{"DISPLAY", std::nullopt};
    testsupport::ScopedEnv m_wayland{"WAYLAND_DISPLAY", std::nullopt};
    testsupport::ScopedEnv m_video{"SDL_VIDEODRIVER", std::nullopt};
};

// The version the build gives the project.
std::string projectVersion() {
    std::smatch found;
    const std::string lists = readFile(testsupport::sourceDir() + "/CMakeLists.txt");
    return std::regex_search(lists, found, std::regex("project\\(Orrindal VERSION ([0-9.]+)"))
               ? found[1].str()
               : "?";
}

TEST_F(DesktopStartWithoutDisplay, TheCommandLineIsCheckedBeforeAnythingStarts) {
    const std::string file = m_dir / "plain-file";
    std::ofstream(file) << "x";
    const std::string missing = m_dir / "no-such-folder";
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out; // in standard output
        const char* err; // in standard error
    } cases[] = {
        {{"--help"}, 0, "Usage: orrindal", ""},
        {{"-l", "--help"}, 0, "Usage: orrindal", ""},
        {{"--version"}, 0, "orrindal ", ""},
        {{"--bogus"}, 2, "", "orrindal: unknown option --bogus\n"},
        {{"-x"}, 2, "", "orrindal: unknown option -x\n"},
        {{"-lq"}, 2, "", "orrindal: unknown option -q\n"},
        {{"-r"}, 2, "", "orrindal: option -r needs a value\n"},
        {{"-l", "-r"}, 2, "", "orrindal: option -r needs a value\n"},
        {{"-d", missing}, 2, "", "No such file or directory"},
        {{"-d" + file}, 2, "", "not a folder"},
        {{"-l", "entry.sdf", "-r", "A.B"}, 2, "", "option -r after the other arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto run = start(c.args);
        ASSERT_TRUE(run->ok());
        ASSERT_TRUE(run->waitForEnd(20)) << "still running: " << run->err();
        EXPECT_TRUE(run->exitedWith(c.status)) << run->status() << run->err();
        EXPECT_NE(run->out().find(c.out), std::string::npos) << run->out();
        EXPECT_NE(run->err().find(c.err), std::string::npos) << run->err();
        if (c.status == 2) {
            EXPECT_EQ(run->out(), "");
            EXPECT_NE(run->err().find("\nUsage: orrindal"), std::string::npos)
                << "the usage follows the error";
        }
        EXPECT_FALSE(std::filesystem::exists(dataFolder())) << "nothing started";
    }
    // The version is the project's, and the usage names every option and environment variable.
    auto version = start({"--version"});
    ASSERT_TRUE(version->waitForEnd(20));
    EXPECT_EQ(version->out(), "orrindal " + projectVersion() + "\n");
    auto help = start({"--help"});
    ASSERT_TRUE(help->waitForEnd(20));
    const std::string usage = help->out();
    const std::string readme = readFile(testsupport::sourceDir() + "/README.md");
    for (const char* name : {"-i FILE", "-s POINT", "-u NAME", "-p FILE", "-r SCENE", "-d FOLDER", "-a VALUE",
                             "-l ", "--help", "--version", "ORRINDAL_HEADLESS", "ORRINDAL_EXIT_AFTER_FRAMES",
                             "ORRINDAL_LOG_LEVEL", "XDG_CACHE_HOME", ".sdf"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name << " in the usage";
        EXPECT_NE(readme.find(name), std::string::npos) << name << " in the README";
    }
}

// No window system: the program says so and ends at once, instead of running unseen.
TEST_F(DesktopStartWithoutDisplay, WithoutADisplayTheProgramRefusesWithStatusOne) {
    for (const std::optional<std::string>& display :
         {std::optional<std::string>(), std::optional<std::string>(":97")}) {
        SCOPED_TRACE(display.value_or("DISPLAY unset"));
        testsupport::ScopedEnv set{"DISPLAY", display};
        auto run = start({});
        ASSERT_TRUE(run->ok());
        ASSERT_TRUE(run->waitForEnd(20)) << "still running: " << run->err();
        EXPECT_TRUE(run->exitedWith(1)) << run->status() << run->err();
        // SDL's probing of the window systems may print before (an unreachable display is only found so).
        if (display)
            EXPECT_NE(run->err().find("orrindal: no display\n"), std::string::npos) << run->err();
        else
            EXPECT_EQ(run->err().rfind("orrindal: no display\n", 0), 0u) << run->err();
        EXPECT_FALSE(std::filesystem::exists(dataFolder())) << "nothing started";
    }
}

// The program under a private X server, its first frame drawn.
class DesktopStartOnXvfb : public DesktopStart {
protected:
    void startToFirstFrame(const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(m_server.ok());
        m_run = start(args);
        ASSERT_TRUE(m_run->ok());
        ASSERT_TRUE(m_run->waitForError("First frame", 120)) << m_run->err();
    }
    // The top-level window of that name once it is shown (testsupport::Stage::shownWindow), waiting up to
    // `seconds`; empty when none shows.
    static std::string findWindow(const std::string& name, int seconds) {
        return testsupport::Stage().shownWindow(name, seconds);
    }
    std::string programWindow() {
        std::string window = testsupport::runProgram({"xdotool", "search", "--class", "orrindal"});
        return window.substr(0, window.find('\n'));
    }

    testsupport::XvfbServer m_server;
    std::unique_ptr<Started> m_run;
};

TEST_F(DesktopStartOnXvfb, TypedKeysReachNoLog) {
    setEnv("ORRINDAL_HEADLESS", "1");
    startToFirstFrame();
    const std::string window = programWindow();
    ASSERT_FALSE(window.empty());
    testsupport::runProgram({"xdotool", "windowfocus", "--sync", window});
    testsupport::runProgram({"xdotool", "type", "--window", window, "--delay", "30", "secret"});
    testsupport::runProgram({"xdotool", "key", "--window", window, "Return"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(m_run->pid(), SIGTERM);
    ASSERT_TRUE(m_run->waitForEnd(60));
    EXPECT_TRUE(m_run->exitedWith(0)) << m_run->status();
    const std::string fileLog = readFile(logFolder() + "/Orrindal.log");
    ASSERT_NE(fileLog.find("First frame"), std::string::npos) << "the log file was read";
    for (const std::string& log : {m_run->err(), fileLog}) {
        EXPECT_EQ(log.find("Input type="), std::string::npos) << log;
        EXPECT_EQ(log.find("key=115"), std::string::npos);
    }
}

// A clean end, whatever the run logged, clears the crash marker; a crash leaves it.
TEST_F(DesktopStartOnXvfb, OnlyACrashLeavesTheCrashMarker) {
    setEnv("ORRINDAL_HEADLESS", "1");
    const struct {
        const char* how;
        int signal; // sent after the first frame; 0: the program quits by itself after 30 frames
        bool marker;
    } cases[] = {
        {"quits after its frames", 0, false},
        {"ended by SIGTERM", SIGTERM, false},
        {"ended by SIGINT", SIGINT, false},
        {"crashes", SIGSEGV, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove_all(dataFolder());
        std::filesystem::remove(configFolder() + "/QX.Ini");
        testsupport::ScopedEnv frames{"ORRINDAL_EXIT_AFTER_FRAMES",
                                      c.signal == 0 ? std::optional<std::string>("30") : std::nullopt};
        startToFirstFrame();
        if (c.signal != 0)
            kill(m_run->pid(), c.signal);
        ASSERT_TRUE(m_run->waitForEnd(60)) << m_run->err();
        if (c.signal == SIGSEGV)
            EXPECT_TRUE(WIFSIGNALED(m_run->status()) && WTERMSIG(m_run->status()) == SIGSEGV);
        else
            EXPECT_TRUE(m_run->exitedWith(0)) << m_run->status() << m_run->err();
        EXPECT_EQ(savedValue("AppRunning"), c.marker ? std::optional<std::string>("true") : std::nullopt)
            << readFile(configFolder() + "/QX.Ini");
    }
}

// A clean start and end: nothing on standard error at log level 0 (no argument echo, no list of numbers), and
// at the default level no misspelt lines.
TEST_F(DesktopStartOnXvfb, ACleanRunIsQuietAtLevelZero) {
    setEnv("ORRINDAL_HEADLESS", "1");
    setEnv("ORRINDAL_EXIT_AFTER_FRAMES", "20");
    for (const char* level : {"0", "6"}) {
        SCOPED_TRACE(level);
        testsupport::ScopedEnv logLevel{"ORRINDAL_LOG_LEVEL", std::string(level)};
        m_run = start({});
        ASSERT_TRUE(m_run->waitForEnd(120)) << m_run->err();
        EXPECT_TRUE(m_run->exitedWith(0)) << m_run->status() << m_run->err();
        const std::string err = m_run->err();
        EXPECT_EQ(err.find("Parsing "), std::string::npos) << err;
        EXPECT_FALSE(std::regex_search(err, std::regex("(^|\\n)[0-9]+ [0-9 ]+\\n"))) << err;
        if (std::string(level) == "0") {
            EXPECT_EQ(err.find("First frame"), std::string::npos) << "nothing of the log at level 0";
            continue;
        }
        ASSERT_NE(err.find("First frame"), std::string::npos) << err;
        EXPECT_EQ(err.find("ERROR"), std::string::npos) << "a clean run logs no error: " << err;
        for (const char* wrong : {"Shuting", "funtion",
                                  "Could not find"
                                  "Main"})
            EXPECT_EQ(err.find(wrong), std::string::npos) << wrong;
    }
}

// Windowed start-ups that stop: each shows its box, and once it is answered (Return on its default button)
// the process ends with status 2.
TEST_F(DesktopStartOnXvfb, AStartUpThatStopsEndsWithTwoOnceItsBoxIsAnswered) {
    ASSERT_TRUE(m_server.ok());
    const std::string notAFolder = m_dir / "not-a-folder";
    std::ofstream(notAFolder) << "x";
    const struct {
        const char* how;
        std::vector<std::string> args;
        std::optional<std::string> cache; // XDG_CACHE_HOME
        std::optional<std::string> data;  // XDG_DATA_HOME
        const char* caption;
        std::string cause; // on a line of its own in the box's text
    } cases[] = {
        {"a log-in scene no store holds",
         {"-r", "No.Such"},
         std::nullopt,
         std::nullopt,
         "Error",
         "The login scene No.Such is in none of the stores Orrindal looks in: samples (the folder "},
        {"a data folder that cannot be made",
         {},
         std::nullopt,
         notAFolder + "/data",
         "Error",
         "The data folder " + notAFolder +
             "/data/orrindal (XDG_DATA_HOME) for the learners' data cannot be "
             "used: Not a directory.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::optional<testsupport::ScopedEnv> cache, data;
        if (c.cache)
            cache.emplace("XDG_CACHE_HOME", c.cache);
        if (c.data)
            data.emplace("XDG_DATA_HOME", c.data);
        m_run = start(c.args);
        ASSERT_TRUE(m_run->ok());
        const std::string caption = std::string("Caption: ") + c.caption + "\n";
        ASSERT_TRUE(m_run->waitForError(caption, 120)) << m_run->err();
        EXPECT_NE(m_run->err().find(c.cause), std::string::npos) << m_run->err();
        // The boxes in turn, as they come (each named by its caption), until the process ends: each box is
        // answered once it shows, and the next turn waits for the next caption (or the end).
        const auto captions = [&] { return testsupport::occurrences(m_run->err(), "Caption: "); };
        for (size_t answered = 0; answered < 5 && !m_run->waitForEnd(0);) {
            if (!testsupport::waitFor([&] { return m_run->waitForEnd(0) || captions() > answered; },
                                      std::chrono::seconds(60), std::chrono::milliseconds(200)) ||
                m_run->waitForEnd(0))
                break;
            const std::string log = m_run->err();
            const size_t at = log.rfind("Caption: ");
            const std::string shown = log.substr(at + 9, log.find('\n', at) - at - 9);
            answered = captions();
            const std::string window = findWindow(shown, 60);
            if (window.empty())
                continue; // the process ended meanwhile, or the box never showed (the end says which)
            testsupport::runProgram({"xdotool", "windowfocus", "--sync", window});
            testsupport::runProgram({"xdotool", "key", "Return"});
        }
        ASSERT_TRUE(m_run->waitForEnd(30)) << "still running after its box: " << m_run->err();
        EXPECT_TRUE(m_run->exitedWith(2)) << m_run->status() << m_run->err();
        EXPECT_EQ(m_run->err().find("First frame"), std::string::npos);
    }
}

// SIGTERM while a start-up box is open ends the program in order: the box (SDL's process) closes, and the
// program ends with status 0, naming the signal.
TEST_F(DesktopStartOnXvfb, SigtermDuringAStartUpBoxEndsTheProgramInOrder) {
    ASSERT_TRUE(m_server.ok());
    m_run = start({"-r", "No.Such"});
    ASSERT_TRUE(m_run->waitForError("Caption: Error\n", 120)) << m_run->err();
    EXPECT_FALSE(findWindow("Error", 60).empty()) << "the box shows";
    kill(m_run->pid(), SIGTERM);
    ASSERT_TRUE(m_run->waitForEnd(20)) << "still running: " << m_run->err();
    EXPECT_TRUE(m_run->exitedWith(0)) << m_run->status() << m_run->err();
    EXPECT_NE(m_run->err().find("Ending: SIGTERM from process " + std::to_string(getpid())),
              std::string::npos)
        << m_run->err();
    // The X server drops a killed client's window a moment after the process ends.
    EXPECT_TRUE(testsupport::waitFor([&] { return findWindow("Error", 0).empty(); }, std::chrono::seconds(60)))
        << "the box outlived the program";
}

// Online with the loopback interface down (a network namespace of its own, as a computer without any network
// may be): the program starts and ends normally, its listeners woken without a connection to themselves.
TEST(DesktopStartWithoutLoopback, TheProgramStartsAndEndsCleanly) {
    ORR_TEST_IN_BARE_NETWORK("loopback-down");
    testsupport::ScopedTempDir dir;
    testsupport::World world(dir.path(), {.exitAfterFrames = 60, .logLevel = 7});
    ASSERT_TRUE(world.ok()) << world.why();
    Started run({}, dir / "out.txt", dir / "err.txt");
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run.waitForEnd(45)) << "still running: " << run.err();
    EXPECT_TRUE(run.exitedWith(0)) << run.status() << run.err();
    EXPECT_NE(run.err().find("First frame"), std::string::npos) << run.err();
    EXPECT_NE(run.err().find("Runtime Shutdown Completed"), std::string::npos);
}

} // namespace desktopstart
