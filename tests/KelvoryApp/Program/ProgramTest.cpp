// The built program under a private X server: start-up to the first frame with an empty cache, the colour the
// sample scene's script paints in the stage area of the window (the script machine started over the common
// script classes of the sample store), the window's size and place on several screens, every key
// and the pointer through xdotool into the runtime's event queue, the open-file limit, the kept file-creation
// mask, a crash ended by its signal, the headless ends of a stopped start-up and of service mode, and
// start-up without a reachable name server in a network namespace of its own, and scenes that no local store
// holds downloaded from a download service on 127.0.0.1.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "Net/SocketTestSupport.h"
#include "Res/Remote/RemoteTestSupport.h"
#include "TestSupport/BuildTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/GTestReport.h"
#include "TestSupport/KeyCodeKeysyms.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "TestSupport/World/World.h"

extern char** environ;

namespace {

using testsupport::readFile;

// Keeps the program started with this home off the network ("GoOnline" false in its preferences store): no
// name lookup, peer query or listener, so nothing leaves loopback. The tests of the network's start-up run it
// online in a network namespace of their own.
void stayOffline(const testsupport::ProgramHome& home) {
    std::filesystem::create_directories(home.config());
    std::ofstream(home.preferences()) << "[AppConfig]\nGoOnline = false\n";
}

// Runs the program with these arguments to its end (its standard error to `log`), with the file-creation mask
// given; its wait status, -1 when it could not be started.
int runProgramToEnd(testsupport::World& world, const std::vector<std::string>& args, const std::string& log) {
    testsupport::ProgramRun& run = world.startProgram({.arguments = args, .log = log});
    return run.started() ? run.waitForExit(3600) : -1;
}

class ProgramOnXvfb : public testing::Test {
protected:
    void SetUp() override { start("1280x1024x24", ""); }
    // Starts the program on a new X server with a screen of that size and, when given, that user
    // configuration ("QX.Ini" in the configuration folder), then waits for its first frame and finds its
    // window.
    void start(const std::string& screen, const std::string& userIni) {
        ASSERT_TRUE(m_world.restartDisplay(screen)) << m_world.why();
        if (!m_online)
            stayOffline(m_home);
        if (!userIni.empty())
            m_world.writeUserIni(userIni);
        m_log = m_dir / "orrindal.log";
        const mode_t before = umask(077);
        const bool started = m_world.startProgram({.arguments = m_args, .log = m_log}).started();
        umask(before);
        ASSERT_TRUE(started) << testsupport::builtProgram("orrindal");
        m_pid = m_world.program()->pid();
        ASSERT_TRUE(waitForLog("First frame", 0)) << readFile(m_log);
        m_stage = m_world.stage();
        m_window = m_stage.window();
        ASSERT_FALSE(m_window.empty());
    }
    void stop() {
        m_world.stopProgram(SIGTERM);
        m_world.stopDisplay();
    }
    void TearDown() override { stop(); }
    static std::string trim(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text.substr(0, text.find('\n'));
    }
    // Waits until the log holds `text` at least `count` + 1 times.
    bool waitForLog(const std::string& text, size_t count) {
        return m_world.program()->waitForLog(text, count);
    }
    size_t countLog(const std::string& text) { return testsupport::occurrences(readFile(m_log), text); }
    void xdotool(const std::vector<std::string>& args) { m_stage.xdotool(args); }
    // xdotool's account of the window's place and size once it holds both texts (up to a minute: the program
    // may still have a move or a resize on its way to the X server); the last account.
    std::string geometryShowing(const std::string& position, const std::string& size) {
        std::string geometry;
        testsupport::waitFor(
            [&] {
                geometry = testsupport::runProgram({"xdotool", "getwindowgeometry", m_window});
                return geometry.find(position) != std::string::npos &&
                       geometry.find(size) != std::string::npos;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(100));
        return geometry;
    }

    testsupport::ScopedTempDir m_dir;
    testsupport::World m_world{m_dir.path(), {.screen = ""}};
    const testsupport::ProgramHome& m_home = m_world.home();
    std::string m_log;
    std::string m_window;
    pid_t m_pid = -1;
    testsupport::Stage m_stage;
    std::vector<std::string> m_args; // the program's arguments
    bool m_online = false; // started without "GoOnline" false (its configuration keeps it on loopback)
};

// Rows of the window's screenshot by kind of pixel: "C" the script colour (48, 160, 80: the sample scene's
// script sets it over the scene file's 0x2060A0), "K" black, "?" anything else, one letter per row when the
// whole row is of one kind.
std::string rowKinds(const testsupport::Picture& picture) {
    std::string rows;
    for (int y = 0; y < picture.height; ++y) {
        char kind = 0;
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = picture.at(x, y);
            const char here = p[0] == 48 && p[1] == 160 && p[2] == 80 ? 'C'
                              : p[0] == 0 && p[1] == 0 && p[2] == 0   ? 'K'
                                                                      : '?';
            kind = x == 0 || kind == here ? here : '?';
        }
        rows += kind;
    }
    return rows;
}

// The sample scene's script colour in the stage area of the program's window: a 1024 × 640 stage in the
// 1024 × 768 window, rows 64 to 703 in the colour, black bars above and below; only the band of the scene's
// line of text near the stage's top (stage rows 16 to 63) holds other pixels too, and some row of it does.
void expectScriptColourInStage(const testsupport::Stage& stage, const std::string& shot) {
    const auto matches = [](const std::string& rows) {
        if (rows.size() != 768 || rows.substr(0, 64) != std::string(64, 'K') ||
            rows.substr(704) != std::string(64, 'K'))
            return false;
        bool text = false;
        for (size_t row = 64; row < 704; ++row) {
            const bool band = row >= 64 + 16 && row < 64 + 64;
            text = text || (band && rows[row] == '?');
            if (rows[row] != 'C' && !(band && rows[row] == '?'))
                return false;
        }
        return text;
    };
    // The first frames may still be on their way to the screen.
    const testsupport::Picture picture =
        stage.captureWhen(shot, [&](const testsupport::Picture& p) { return matches(rowKinds(p)); });
    const std::string rows = rowKinds(picture);
    EXPECT_EQ(picture.width, 1024);
    EXPECT_EQ(picture.height, 768);
    EXPECT_TRUE(matches(rows)) << rows;
}

TEST_F(ProgramOnXvfb, TheSampleScenesScriptColourFillsTheStageAreaOfTheWindow) {
    // Start-up found the common script classes and started the machine; the scene's script then ran.
    EXPECT_EQ(countLog("Could not download app common assets"), 0u) << readFile(m_log);
    EXPECT_EQ(countLog("Couldn't turn on native resource ref counting"), 0u);
    expectScriptColourInStage(m_stage, m_dir / "window.ppm");
}

// The program online with an empty cache and a search path of its local store and a download service (a
// second store: a process of its own on 127.0.0.1 serving a copy of the sample store), its name server a
// closed port on 127.0.0.1 and its domain configured, so that nothing leaves loopback: the common asset bag,
// the log-in scene and their script classes, which no local store holds, are downloaded from the service into
// the volume store "localStore", and the sample scene shows with its script's colour as from the sample
// store.
class ProgramWithADownloadService : public ProgramOnXvfb {
protected:
    void SetUp() override {}

    testsupport::ScopedEnv m_logLevel{"ORRINDAL_LOG_LEVEL", std::string("7")};
    // Clicks are counted by the X server's stamps, but a loaded machine may hold xdotool itself between its
    // two presses for longer than half a second: they are counted within five seconds here.
    testsupport::ScopedEnv m_doubleClickTime{"SDL_MOUSE_DOUBLE_CLICK_TIME", std::string("5000")};
};

TEST_F(ProgramWithADownloadService, ScenesTheLocalStoresLackAreDownloadedAndShown) {
    const std::string served = m_dir / "served";
    std::filesystem::copy(testsupport::buildTree() + "/bin/samples", served,
                          std::filesystem::copy_options::recursive);
    remotetest::ServiceNode node(served);
    ASSERT_NE(node.port(), 0);
    m_online = true;
    const sockettest::RefusingPort nameServer;
    start("1280x1024x24", "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " + std::to_string(nameServer.port()) +
                              "\n\n[UserConfig]\nDefaultDomain = school\n\n"
                              "[Download]\nassetSearchPath = localStore netStore\n\n"
                              "[netStore]\ntype = net\nserverEP = " +
                              node.text() + "\n");
    const std::string log = readFile(m_log);
    EXPECT_EQ(countLog("Could not download"), 0u) << log;
    EXPECT_NE(log.find("Called WaitForCompletion for Utils.comorrindal Bag"), std::string::npos) << log;
    EXPECT_GE(node.served(), 2) << "the bag with its classes, and the scene";
    expectScriptColourInStage(m_stage, m_dir / "window.ppm");
    // Kept in the volume store of the cache folder: a later start finds them there.
    EXPECT_TRUE(std::filesystem::exists((m_home.cache() / "cache/qxassets/vindex.bin"))) << log;
}

// Input lines, with their keys, are logged only at the debugging level.
class ProgramLoggingInput : public ProgramOnXvfb {
protected:
    // The pointer at the letterbox corner (window (0, 64), stage (0, 0)), once the program has read the move.
    void pointAtTheStageCorner() {
        xdotool({"mousemove", "--window", m_window, "0", "64"});
        ASSERT_TRUE(waitForLog("Input type=2 subtype=0 key=0 mods=0 x=0 y=0", 0)) << readFile(m_log);
    }

    testsupport::ScopedEnv m_logLevel{"ORRINDAL_LOG_LEVEL", std::string("7")};
};

TEST_F(ProgramLoggingInput, TheWindowIsPlacedAndInputReachesTheRuntime) {
    const std::string geometry = geometryShowing("Position: 128,85", "Geometry: 1024x768");
    EXPECT_NE(geometry.find("Position: 128,85"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 1024x768"), std::string::npos) << geometry;
    EXPECT_EQ(countLog("Changing desktop size to 1024x640"), 1u);

    xdotool({"windowfocus", "--sync", m_window});
    // Every key of the keyboard (its keysym) and the key code it gives, but the full-screen key.
    const auto keys = testsupport::keyCodeKeysyms();
    ASSERT_GE(keys.size(), 90u);
    for (const auto& [keysym, key] : keys) {
        // F11 is the desktop's full-screen key: the program keeps it from the runtime.
        if (keysym == "F11")
            continue;
        const std::string line = "Input type=0 subtype=2 key=" + std::to_string(key) + " ";
        const size_t before = countLog(line);
        xdotool({"key", "--window", m_window, keysym});
        EXPECT_TRUE(waitForLog(line, before)) << keysym;
    }
    // A double click at the letterbox corner (window (0, 64)) is stage (0, 0): 0 and 1, then 10 and 18.
    xdotool({"mousemove", "--window", m_window, "0", "64"});
    xdotool({"click", "--repeat", "2", "--delay", "50", "1"});
    EXPECT_TRUE(waitForLog("Input type=18 subtype=0 key=1 mods=0 x=0 y=0", 0)) << readFile(m_log);
    EXPECT_EQ(countLog("Input type=10 subtype=0 key=1 mods=0 x=0 y=0"), 1u);
    EXPECT_GE(countLog("Input type=0 subtype=0 key=1 mods=0 x=0 y=0"), 1u);
    {
        const std::string log = readFile(m_log);
        const size_t second = log.find("Input type=10 subtype=0 key=1 ");
        const size_t firstUp = log.find("Input type=1 subtype=0 key=1 ");
        ASSERT_NE(second, std::string::npos);
        EXPECT_LT(log.find("Input type=0 subtype=0 key=1 "), firstUp) << "the first click: 0, then 1";
        EXPECT_LT(firstUp, second) << "the second press is 10";
        EXPECT_LT(second, log.find("Input type=18 subtype=0 key=1 ")) << "and its release 18";
    }
    // The wheel: one notch up and one down.
    xdotool({"click", "4"});
    xdotool({"click", "5"});
    EXPECT_TRUE(waitForLog("Input type=19 subtype=0 key=10 ", 0));
    EXPECT_TRUE(waitForLog("Input type=19 subtype=0 key=-10 ", 0));
    // A new window size letterboxes again: 1280 wide for a 1024 × 640 stage leaves 1280 × 800 at the top 84.
    xdotool({"windowsize", "--sync", m_window, "1280", "968"});
    xdotool({"mousemove", "--window", m_window, "0", "84"});
    xdotool({"click", "3"});
    EXPECT_TRUE(waitForLog("Input type=0 subtype=0 key=2 mods=0 x=0 y=0", 0)) << readFile(m_log);
}

// A click that came with the window's focus is the learner's click, however late the program reads them: a
// busy program reads the focus and the press in one go, and the press must not be taken for the click that
// only focused the window.
TEST_F(ProgramLoggingInput, AClickThatCameWithTheFocusIsKeptWhenReadLate) {
    const std::string tree = testsupport::runProgram({"xwininfo", "-root"});
    const size_t id = tree.find("Window id: ");
    ASSERT_NE(id, std::string::npos) << tree;
    const std::string root = tree.substr(id + 11, tree.find(' ', id + 11) - id - 11);
    ASSERT_NO_FATAL_FAILURE(pointAtTheStageCorner());
    // The program stopped, the focus leaves the window and comes back, and the learner clicks.
    ASSERT_EQ(kill(m_pid, SIGSTOP), 0);
    xdotool({"windowfocus", "--sync", root});
    xdotool({"windowfocus", "--sync", m_window});
    xdotool({"click", "1"});
    ASSERT_EQ(kill(m_pid, SIGCONT), 0);
    EXPECT_TRUE(waitForLog("Input type=1 subtype=0 key=1 mods=0 x=0 y=0", 0)) << readFile(m_log);
    EXPECT_EQ(countLog("Input type=0 subtype=0 key=1 mods=0 x=0 y=0"), 1u) << readFile(m_log);
}

// Presses are counted into clicks by when they were made, not when the program reads them: two clicks a
// second apart that a busy program reads in one go stay two single clicks (0 and 1 twice, never 10 and 18).
TEST_F(ProgramLoggingInput, TwoClicksASecondApartReadTogetherStaySingleClicks) {
    ASSERT_NO_FATAL_FAILURE(pointAtTheStageCorner());
    ASSERT_EQ(kill(m_pid, SIGSTOP), 0);
    xdotool({"click", "1", "sleep", "1", "click", "1"});
    ASSERT_EQ(kill(m_pid, SIGCONT), 0);
    EXPECT_TRUE(waitForLog("Input type=1 subtype=0 key=1 mods=0 x=0 y=0", 1)) << readFile(m_log);
    EXPECT_EQ(countLog("Input type=0 subtype=0 key=1 mods=0 x=0 y=0"), 2u);
    EXPECT_EQ(countLog("Input type=10 subtype=0 key=1 "), 0u) << readFile(m_log);
}

// And a double click stays one however late its second press is read: the first is read at once, the
// second (made a moment later) only after the program was stopped for longer than the double-click time. The
// time is long enough for a loaded machine to log the first click before the second is made.
class ProgramCountingClicks : public ProgramLoggingInput {
protected:
    testsupport::ScopedEnv m_doubleClickTime{"SDL_MOUSE_DOUBLE_CLICK_TIME", std::string("10000")};
};

TEST_F(ProgramCountingClicks, ADoubleClickWhoseSecondPressIsReadLateStaysADoubleClick) {
    ASSERT_NO_FATAL_FAILURE(pointAtTheStageCorner());
    xdotool({"click", "1"});
    ASSERT_TRUE(waitForLog("Input type=1 subtype=0 key=1 mods=0 x=0 y=0", 0)) << readFile(m_log);
    ASSERT_EQ(kill(m_pid, SIGSTOP), 0);
    xdotool({"click", "1", "sleep", "10.5"});
    ASSERT_EQ(kill(m_pid, SIGCONT), 0);
    EXPECT_TRUE(waitForLog("Input type=18 subtype=0 key=1 mods=0 x=0 y=0", 0)) << readFile(m_log);
    EXPECT_EQ(countLog("Input type=10 subtype=0 key=1 mods=0 x=0 y=0"), 1u) << readFile(m_log);
}

// Each test starts the program on screens of its own.
class ProgramOnScreens : public ProgramOnXvfb {
protected:
    void SetUp() override {}
};

// A window of 800 × 600 is doubled where the screen holds it twice both ways, and is placed centred across
// and a third of the free height down.
TEST_F(ProgramOnScreens, ASmallWindowIsDoubledWhereTheScreenHoldsItTwice) {
    const struct {
        const char* screen;
        const char* position;
        const char* size;
    } cases[] = {
        {"1920x1200x24", "Position: 160,0", "Geometry: 1600x1200"},
        {"1600x1100x24", "Position: 400,166", "Geometry: 800x600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        stop();
        start(c.screen, "[Graphics]\nMaxDesktopWidth=800\nMaxDesktopHeight=600\n");
        const std::string geometry = geometryShowing(c.position, c.size);
        EXPECT_NE(geometry.find(c.position), std::string::npos) << geometry;
        EXPECT_NE(geometry.find(c.size), std::string::npos) << geometry;
    }
}

TEST_F(ProgramOnXvfb, HidingPausesAndShowingResumes) {
    EXPECT_EQ(countLog("Runtime paused"), 0u);
    xdotool({"windowunmap", "--sync", m_window});
    EXPECT_TRUE(waitForLog("Runtime paused", 0)) << readFile(m_log);
    xdotool({"windowmap", "--sync", m_window});
    EXPECT_TRUE(waitForLog("Runtime resumed", 0)) << readFile(m_log);
    EXPECT_EQ(countLog("Runtime paused"), 1u);
}

TEST_F(ProgramOnXvfb, TheOpenFileLimitAndACrash) {
    const std::string limits = readFile("/proc/" + std::to_string(m_pid) + "/limits");
    std::istringstream lines(limits);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Max open files", 0) != 0)
            continue;
        std::istringstream fields(line.substr(14));
        long soft = 0;
        std::string hard;
        fields >> soft >> hard;
        EXPECT_GE(soft, 512);
        struct rlimit ours {};
        getrlimit(RLIMIT_NOFILE, &ours);
        EXPECT_EQ(hard, ours.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(ours.rlim_max))
            << "the hard limit is the one the program inherited";
    }
    kill(m_pid, SIGSEGV);
    const int status = m_world.program()->waitForExit(3600);
    m_pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    const std::string log = readFile(m_log);
    const size_t signalLine = log.find("Caught signal Segmentation fault in thread: ");
    EXPECT_EQ(countLog("Caught signal Segmentation fault in thread: "), 1u) << log;
    EXPECT_NE(log.find("/orrindal(", signalLine), std::string::npos) << "the stack's frames follow: " << log;
}

TEST(ProgramHeadless, TheRunScriptPlaysTheSampleCourseAndExitsWithZero) {
    // tools/run.sh on this build tree: the course server with the sample course, the program configured for
    // it under its own X server; it logs "ada" in, plays Hello and Counting, logs off and saves a screenshot
    // of the window as each scene shows.
    // Its run folder, log and screenshots are kept outside the build tree, which it leaves as it was.
    const std::string program = testsupport::builtProgram("orrindal");
    const std::string tree = program.substr(0, program.rfind("/bin/"));
    testsupport::ScopedTempDir runs;
    const std::string runDir = runs / "run";
    testsupport::ScopedEnv runTree{"ORRINDAL_RUN_TREE", tree};
    testsupport::ScopedEnv runFolder{"ORRINDAL_RUN_DIR", runDir};
    testsupport::ScopedEnv leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};
    testsupport::ScopedEnv display{"DISPLAY", std::nullopt};
    const char* const scenes[] = {"OrrindalLogin", "Hello", "Counting", "Logoff"};
    const auto treeEntries = [&tree] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tree))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = treeEntries();
    const std::string command =
        "bash '" + testsupport::sourceDir() + "/tools/run.sh' --headless >'" + (runs / "out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << readFile(runDir + "/headless.log");
    EXPECT_NE(readFile(runs / "out.txt").find("run folder: " + runDir), std::string::npos)
        << readFile(runs / "out.txt");
    for (const char* scene : scenes)
        EXPECT_TRUE(std::filesystem::exists(runDir + "/headless-" + scene + ".png")) << scene;
    EXPECT_EQ(treeEntries(), before) << "the build tree is left as it was";
    // The login scene's white panel (between its fields and its button, 30 below the stage's centre) and
    // its left edge 280 to the left of the centre, in the window's 1024 × 768 screenshot.
    const std::string shot = runDir + "/headless-OrrindalLogin.png";
    const std::string panel =
        testsupport::runProgram({"convert", shot, "-crop", "1x1+512+414", "+repage", "-depth", "8", "txt:-"});
    EXPECT_NE(panel.find("(255,255,255)"), std::string::npos) << panel << readFile(tree + "/headless.log");
    const std::string edge =
        testsupport::runProgram({"convert", shot, "-crop", "1x1+232+384", "+repage", "-depth", "8", "txt:-"});
    EXPECT_NE(edge.find("(40,40,40)"), std::string::npos) << edge;
}

TEST(ProgramHeadless, AStartUpThatStopsExitsWithTwoAfterAnsweringItsBoxes) {
    testsupport::ScopedTempDir dir;
    testsupport::World world(dir.path());
    ASSERT_TRUE(world.ok()) << world.why();
    stayOffline(world.home());
    const std::string log = dir / "orrindal.log";
    const int status = runProgramToEnd(world, {"-r", "Nope.Missing"}, log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << readFile(log);
    const std::string text = readFile(log);
    // A scene no store holds, on a computer whose program has no server: a local cause, no network error.
    EXPECT_NE(text.find("Caption: Error\nText:\nThe login scene Nope.Missing is in none of the stores"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Headless: the box is answered with its first button (1)"), std::string::npos);
}

// The user configuration, written when the program ends, gets the permissions the mask it was started with
// allows: the program keeps the mask instead of clearing it.
TEST(ProgramHeadless, TheUserConfigurationFollowsTheInheritedMask) {
    testsupport::ScopedTempDir worldDir;
    testsupport::World world(worldDir.path(), {.exitAfterFrames = 3});
    ASSERT_TRUE(world.ok()) << world.why();
    for (const auto& [mask, mode] : {std::pair<mode_t, const char*>{077, "600\n"}, {022, "644\n"}}) {
        SCOPED_TRACE(mode);
        testsupport::ScopedTempDir dir;
        testsupport::ScopedProgramHome home{dir.path()};
        stayOffline(home);
        const mode_t before = umask(mask);
        const int status = runProgramToEnd(world, {}, dir / "orrindal.log");
        umask(before);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << status << readFile(dir / "orrindal.log");
        EXPECT_EQ(testsupport::runProgram({"stat", "-c", "%a", dir / "config/orrindal/QX.Ini"}), mode);
    }
}

// Service mode ends start-up at its clean-up stage with an error: the "Error" box, and no frame.
TEST(ProgramHeadless, ServiceModeShowsTheErrorAndRunsNoFrame) {
    testsupport::ScopedTempDir dir;
    testsupport::World world(dir.path());
    ASSERT_TRUE(world.ok()) << world.why();
    world.writeUserIni("[AppConfig]\nRunAsService=1\n");
    const std::string log = dir / "orrindal.log";
    const int status = runProgramToEnd(world, {}, log);
    const std::string text = readFile(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << text;
    EXPECT_NE(text.find("Caption: Error\nText:\nOrrindal cannot run as a service on Linux"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("First frame"), std::string::npos) << text;
}

// A value of the user configuration as the program writes it ("[ Section ]", then "<tab>Key<tab>= value"
// lines); nullopt when the key is not there.
std::optional<std::string> savedValue(const std::string& ini, const std::string& section,
                                      const std::string& key) {
    const auto trimmed = [](std::string text) {
        const size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
            return std::string();
        return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    };
    std::istringstream lines(ini);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() == '[') {
            inSection = trimmed(line.substr(1, line.find(']') - 1)) == section;
            continue;
        }
        const size_t equals = line.find('=');
        if (inSection && equals != std::string::npos && trimmed(line.substr(0, equals)) == key)
            return trimmed(line.substr(equals + 1));
    }
    return std::nullopt;
}

// One start of the program without a reachable name server, inside the world's network namespace (loopback
// only): its exit status, how long it ran, its log, the user configuration it left, and the sockets
// it listened on once its first frame was drawn ("tcp 127.0.0.1:40001", as `ss` lists them).
struct OfflineRun {
    int status = -1;
    double seconds = 0;
    std::string log;
    std::string fileLog; // the network's log file, whose lines name their function
    std::string ini;
    std::vector<std::string> listening;
};

// The world of an offline run: a network namespace of its own, a few frames, debug lines.
testsupport::WorldSetup offlineWorld() {
    return {.ownNetwork = true, .exitAfterFrames = 120, .logLevel = 7};
}

OfflineRun runOffline(testsupport::World& world, const std::string& userIni) {
    OfflineRun run;
    std::filesystem::create_directories(world.home().config());
    if (!userIni.empty())
        world.writeUserIni(userIni);
    const auto began = std::chrono::steady_clock::now();
    testsupport::ProgramRun& program =
        world.startProgram({.log = (world.folder() / "orrindal.log").string()});
    if (!program.started())
        return run;
    program.waitForLog("First frame", 0, 60);
    std::istringstream lines(testsupport::runProgram({"ss", "-ltnupH"}));
    const std::string mine = "pid=" + std::to_string(program.pid()) + ",";
    for (std::string line; std::getline(lines, line);) {
        if (line.find(mine) == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string netid, state, received, sent, local;
        fields >> netid >> state >> received >> sent >> local;
        run.listening.push_back(netid + " " + local);
    }
    run.status = program.waitForExit(3600);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    run.log = program.log();
    run.fileLog = readFile(world.home().mainLog());
    run.ini = readFile(world.home().userIni());
    return run;
}

// What every offline start shows: start-up goes on to the first frame and a normal end, well within the 30
// seconds the network's start-up may take; nothing listens beyond 127.0.0.1; the network is shut down after
// the runtime; the name server's location is kept; the crash marker is cleared by the clean end.
void expectOfflineStartUp(const OfflineRun& run, const std::string& host, const std::string& port) {
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << run.log;
    EXPECT_LT(run.seconds, 30.0);
    EXPECT_NE(run.log.find("First frame"), std::string::npos) << run.log;
    EXPECT_FALSE(run.listening.empty()) << "the request listener";
    for (const std::string& socket : run.listening)
        EXPECT_EQ(socket.rfind("tcp 127.0.0.1:", 0), 0u) << socket;
    const size_t runtimeDown = run.log.find("Runtime Shutdown Completed");
    const size_t networkDown = run.log.find("Entering INetwork::Shutdown.");
    EXPECT_NE(runtimeDown, std::string::npos) << run.log;
    EXPECT_NE(networkDown, std::string::npos) << run.log;
    EXPECT_LT(runtimeDown, networkDown);
    EXPECT_NE(run.log.find("Calling ThreadManager::Shutdown.", networkDown), std::string::npos) << run.log;
    EXPECT_EQ(savedValue(run.ini, "AppConfig", "LastNSHost"), host) << run.ini;
    EXPECT_EQ(savedValue(run.ini, "AppConfig", "LastNSPort"), port) << run.ini;
    EXPECT_EQ(savedValue(run.ini, "AppConfig", "AppRunning"), std::nullopt) << run.ini;
}

// The built-in name server cannot be looked up: no domain is found ("demo"), and only the request listener
// opens, on 127.0.0.1.
TEST(ProgramOffline, WithoutTheBuiltInNameServerStartUpGoesOn) {
    testsupport::ScopedTempDir dir;
    testsupport::World world(dir.path(), offlineWorld());
    ASSERT_TRUE(world.ok()) << world.why();
    if (!world.inOwnNetwork())
        GTEST_SKIP() << "no network namespace of its own: " << world.whyNoOwnNetwork();
    const OfflineRun run = runOffline(world, "");
    expectOfflineStartUp(run, "ns.orrindal.local", "12500");
    EXPECT_NE(run.fileLog.find("From (INetwork::realInit): Caught IException"), std::string::npos)
        << "the connection probe failed" << run.fileLog;
    EXPECT_NE(run.log.find("Could not auto discover domain. Defaulting to demo."), std::string::npos);
    EXPECT_EQ(savedValue(run.ini, "AppConfig", "NeedsConfiguration"), "true");
    EXPECT_EQ(run.listening.size(), 1u);
}

// A configured name server whose port is closed, with a domain, remote connect and automation: the login
// client cannot fetch the server's items (it answers from its cache, empty here), the connection probe fails
// once, and start-up goes on with the configured location; the automation and remote-command ports open on
// 127.0.0.1 beside the request listener.
TEST(ProgramOffline, AClosedNameServerPortLeavesTheConfiguredLocation) {
    testsupport::ScopedTempDir dir;
    testsupport::World world(dir.path(), offlineWorld());
    ASSERT_TRUE(world.ok()) << world.why();
    if (!world.inOwnNetwork())
        GTEST_SKIP() << "no network namespace of its own: " << world.whyNoOwnNetwork();
    const sockettest::RefusingPort nameServer;
    const std::string closedPort = std::to_string(nameServer.port());
    const OfflineRun run = runOffline(world, "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " + closedPort +
                                                 "\nAllowRemoteConnect = true\nAllowAutomation = true\n\n"
                                                 "[UserConfig]\nDefaultDomain = school\n");
    expectOfflineStartUp(run, "127.0.0.1", closedPort);
    const auto count = [&run](const std::string& text) {
        size_t found = 0;
        for (size_t at = run.fileLog.find(text); at != std::string::npos; at = run.fileLog.find(text, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("From (IAdmin::getConfigItems): The server's settings cannot be fetched"), 1u)
        << run.fileLog;
    EXPECT_EQ(count("From (INetwork::realInit): Caught IException"), 1u) << "one probe, one start-up run";
    EXPECT_EQ(savedValue(run.ini, "AppConfig", "NeedsConfiguration"), std::nullopt);
    EXPECT_EQ(run.listening.size(), 3u);
    EXPECT_NE(std::find(run.listening.begin(), run.listening.end(), "tcp 127.0.0.1:40000"),
              run.listening.end());
    EXPECT_NE(std::find(run.listening.begin(), run.listening.end(), "tcp 127.0.0.1:40001"),
              run.listening.end());
}

} // namespace

namespace programurltest {

// The program as the handler of "orrindal:" URLs: its desktop entry made the default for the scheme in a
// private XDG_DATA_HOME, its folder first on PATH, a private XDG_RUNTIME_DIR for the hand-over socket, and
// debug log lines.
class ProgramWithURLs : public ProgramOnXvfb {
protected:
    void SetUp() override {}
    void startWith(std::vector<std::string> args) {
        m_args = std::move(args);
        start("1280x1024x24", "");
    }
    std::string everyFileUnder(const std::string& dir) {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().filename() != "orrindal.log")
                all += readFile(entry.path().string());
        return all;
    }

    testsupport::ScopedTempDir m_xdg;
    testsupport::ScopedEnv m_runtimeDir{"XDG_RUNTIME_DIR", m_xdg.path()};
    testsupport::ScopedEnv m_dataHome{"XDG_DATA_HOME", std::string(m_xdg / "share")};
    testsupport::ScopedEnv m_path{"PATH",
                                  testsupport::buildTree() + "/bin:" + std::string(std::getenv("PATH"))};
    testsupport::ScopedEnv m_logLevel{"ORRINDAL_LOG_LEVEL", std::string("7")};
};

TEST_F(ProgramWithURLs, XdgOpenHandsTheURLToTheRunningInstanceWhichPostsOnce) {
    startWith({});
    std::filesystem::create_directories(m_xdg / "share/applications");
    const std::string entry = testsupport::buildTree() + "/bin/orrindal.desktop";
    std::filesystem::copy_file(entry, m_xdg / "share/applications/orrindal.desktop");
    EXPECT_NE(readFile(entry).find("MimeType=x-scheme-handler/orrindal;"), std::string::npos);
    EXPECT_NE(readFile(entry).find("Exec=orrindal %u"), std::string::npos);
    testsupport::runProgram({"xdg-mime", "default", "orrindal.desktop", "x-scheme-handler/orrindal"});
    EXPECT_EQ(trim(testsupport::runProgram({"xdg-mime", "query", "default", "x-scheme-handler/orrindal"})),
              "orrindal.desktop");
    const int status = std::system("xdg-open 'orrindal://doSSO?token=handedTok41' >/dev/null 2>&1");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(waitForLog("Posted IAdmin SSOLogin", 0)) << readFile(m_log);
    EXPECT_TRUE(waitForLog("Handling Open URL for strURL = orrindal://doSSO?token=<redacted>", 0));
    stop();
    EXPECT_EQ(countLog("Posted IAdmin SSOLogin"), 1u);
    EXPECT_EQ(readFile(m_log).find("handedTok41"), std::string::npos) << "no log line holds the token";
    EXPECT_EQ(everyFileUnder(m_dir.path()).find("SSOToken"), std::string::npos);
}

TEST_F(ProgramWithURLs, AURLGivenAtLaunchIsStoredAtTheInstanceCheckWithoutAPost) {
    startWith({"orrindal://doSSO?token=launchTok41"});
    EXPECT_TRUE(waitForLog("Handling Open URL for strURL = orrindal://doSSO?token=<redacted>", 0))
        << readFile(m_log);
    stop();
    EXPECT_EQ(countLog("Posted IAdmin SSOLogin"), 0u);
    EXPECT_EQ(readFile(m_log).find("launchTok41"), std::string::npos);
    EXPECT_EQ(everyFileUnder(m_dir.path()).find("SSOToken"), std::string::npos);
}

} // namespace programurltest
