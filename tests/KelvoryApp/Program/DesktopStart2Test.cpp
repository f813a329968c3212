// The program as a user meets it on a Linux desktop, continued: an install made by `cmake --install` run by a
// user who cannot write it; the window redrawn whole after another window covered it or after it was unmapped
// and mapped again.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/BuildTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedCurrentDir.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StartedProgram.h"
#include "TestSupport/Threads.h"
#include "TestSupport/World/World.h"
#include "TestSupport/XvfbServer.h"

namespace desktopstart2 {

namespace fs = std::filesystem;
using testsupport::readFile;

// Every file and folder below `root` with its size and modification time: what a run must leave as it was.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0)
            continue;
        out[entry.path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                                     "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                                     std::to_string(st.st_mode);
    }
    return out;
}

// The build installed into a temporary prefix by root, run by "nobody" with folders of its own.
class InstalledProgram : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "running as another user needs root";
        const passwd* user = getpwnam("nobody");
        const group* users = getgrnam("nogroup");
        ASSERT_TRUE(user != nullptr && users != nullptr);
        m_uid = user->pw_uid;
        m_gid = users->gr_gid;
        // Other users pass through the test's folder; the user's own folder is theirs.
        ASSERT_EQ(chmod(m_dir.path().c_str(), 0755), 0);
        std::string out;
        ASSERT_EQ(testsupport::runProgramStatus(
                      {"cmake", "--install", testsupport::buildTree(), "--prefix", m_prefix}, out),
                  0)
            << out;
        // The configuration a new user has: none (online, no server to be found).
        fs::create_directories(m_home);
        for (const auto& entry : fs::recursive_directory_iterator(m_home))
            ASSERT_EQ(lchown(entry.path().c_str(), m_uid, m_gid), 0);
        ASSERT_EQ(lchown(m_home.c_str(), m_uid, m_gid), 0);
    }
    // The installed program `name` (under the prefix) started as the other user.
    std::unique_ptr<testsupport::StartedProgram> startAsUser(const std::string& name,
                                                             const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=" + std::to_string(m_uid),
                                      "--regid=" + std::to_string(m_gid), "--clear-groups",
                                      m_prefix + "/" + name};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<testsupport::StartedProgram>(argv, m_dir / "out.txt", m_dir / "err.txt");
    }

    testsupport::ScopedTempDir m_dir;
    const std::string m_prefix = m_dir / "prefix";
    const std::string m_home = m_dir / "home";
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    // The user's folders in that home; no X server but where a test starts one.
    testsupport::World m_world{m_home, {.screen = "", .exitAfterFrames = 20, .logLevel = 6}};
    testsupport::ScopedEnv m_homeVar{"HOME", m_home};
};

// The install holds what the program needs, and the desktop finds it: the program (bin/orrindal), its
// defaults naming the installed store, the store, the icon, the desktop entry in the menus, the course server
// and the sample course; and what a course author needs: the course builder, the program's compiled script
// classes and the tools.
TEST_F(InstalledProgram, HoldsTheProgramItsStoreTheCourseServerAndTheIcon) {
    for (const char* file :
         {"bin/orrindal", "bin/orrindal-course-server", "lib/orrindal/defaults.ini",
          "lib/orrindal/orrindal.png", "share/icons/hicolor/128x128/apps/orrindal.png",
          "share/applications/orrindal.desktop", "share/orrindal/courses/sample/course.ini",
          // What a course author needs besides the program (docs/courses.md).
          "bin/orrindal-course-build", "share/orrindal/classes/com/orrindal/Scene.class",
          "share/orrindal/tools/classconv.py", "share/orrindal/tools/update_manifest.py"})
        EXPECT_TRUE(fs::exists(m_prefix + "/" + file)) << file;
    EXPECT_NE(readFile(m_prefix + "/lib/orrindal/defaults.ini")
                  .find("path = " + m_prefix + "/lib/orrindal/samples\n"),
              std::string::npos)
        << readFile(m_prefix + "/lib/orrindal/defaults.ini");
    EXPECT_FALSE(fs::is_empty(m_prefix + "/lib/orrindal/samples"));
    const std::string entry = readFile(m_prefix + "/share/applications/orrindal.desktop");
    for (const char* line : {"\nName=Orrindal\n", "\nExec=orrindal %u\n", "\nIcon=orrindal\n",
                             "\nCategories=Education;\n", "\nMimeType=x-scheme-handler/orrindal;\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line << " in " << entry;
    EXPECT_EQ(entry.find("NoDisplay=true"), std::string::npos) << "shown in the menus";
    // The desktop's own check of the entry, when the desktop tools are there.
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        std::string out;
        EXPECT_EQ(testsupport::runProgramStatus(
                      {"desktop-file-validate", m_prefix + "/share/applications/orrindal.desktop"}, out),
                  0)
            << out;
    }
    const std::string icon = testsupport::runProgram(
        {"identify", "-format", "%m %wx%h", m_prefix + "/share/icons/hicolor/128x128/apps/orrindal.png"});
    EXPECT_EQ(icon, "PNG 128x128");
}

// Run by a user who cannot write a file of the install: the program reads its root-owned store, draws its
// first frame and ends normally, the install untouched; the course server serves the installed course.
TEST_F(InstalledProgram, RunsForAUserWhoCannotWriteIt) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    struct stat st {};
    ASSERT_EQ(stat((m_prefix + "/lib/orrindal/samples").c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 0u) << "the store belongs to root";
    const auto before = snapshot(m_prefix);
    auto run = startAsUser("bin/orrindal", {});
    ASSERT_TRUE(run->ok());
    ASSERT_TRUE(run->waitForEnd(120)) << "still running: " << run->err();
    EXPECT_TRUE(run->exitedWith(0)) << run->status() << run->err();
    const std::string err = run->err();
    EXPECT_NE(err.find("First frame"), std::string::npos) << err;
    for (const char* wrong : {"Could not create storage", "corrupt file", "Could not download"})
        EXPECT_EQ(err.find(wrong), std::string::npos) << wrong << " in " << err;
    EXPECT_EQ(snapshot(m_prefix), before) << "the install is left as it was";

    auto courseServer =
        startAsUser("bin/orrindal-course-server", {"--course", m_prefix + "/share/orrindal/courses/sample",
                                                   "--state", m_home + "/state.sqlite"});
    ASSERT_TRUE(courseServer->ok());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (courseServer->out().find('\n') == std::string::npos && std::chrono::steady_clock::now() < until &&
           !courseServer->waitForEnd(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string port = courseServer->out().substr(0, courseServer->out().find('\n'));
    EXPECT_GT(std::atoi(port.c_str()), 0) << courseServer->out() << courseServer->err();
    kill(courseServer->pid(), SIGTERM);
    ASSERT_TRUE(courseServer->waitForEnd(30));
    EXPECT_TRUE(courseServer->exitedWith(0)) << courseServer->status() << courseServer->err();
    EXPECT_EQ(snapshot(m_prefix), before);
}

// Without its defaults file the program cannot know its stores: the box that stops start-up names the file on
// a line of its own, and the process ends with status 2.
TEST_F(InstalledProgram, AMissingDefaultsFileIsNamedInTheBox) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    const std::string defaults = m_prefix + "/lib/orrindal/defaults.ini";
    ASSERT_TRUE(fs::remove(defaults));
    auto run = startAsUser("bin/orrindal", {});
    ASSERT_TRUE(run->ok());
    ASSERT_TRUE(run->waitForEnd(120)) << "still running: " << run->err();
    EXPECT_TRUE(run->exitedWith(2)) << run->status() << run->err();
    EXPECT_NE(run->err().find("\nThe program's defaults file " + defaults + " is missing: "),
              std::string::npos)
        << run->err();
}

// The built program under a private X server, offline, with data and configuration folders of its own.
class OnXvfb : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_world.ok()) << m_world.why();
        m_world.stayOffline();
    }
    void startToFirstFrame(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{testsupport::builtProgram("orrindal")};
        argv.insert(argv.end(), args.begin(), args.end());
        m_run = std::make_unique<testsupport::StartedProgram>(argv, m_dir / "out.txt", m_dir / "err.txt");
        ASSERT_TRUE(m_run->ok());
        ASSERT_TRUE(m_run->waitForError("First frame", 120)) << m_run->err();
    }
    // The program's top-level window; empty when there is none.
    static std::string programWindow() {
        std::string window = testsupport::runProgram({"xdotool", "search", "--class", "orrindal"});
        return window.substr(0, window.find('\n'));
    }
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        std::string crop() const {
            return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                   std::to_string(y);
        }
    };
    // Where the window is on the screen, as the X server has it.
    static Geometry geometryOf(const std::string& window) {
        const std::string info = testsupport::runProgram({"xwininfo", "-id", window});
        auto number = [&info](const std::string& label) {
            const size_t at = info.find(label);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
        };
        return {number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                number("Height:")};
    }
    // The screen's pixels in the rectangle, as a PNG file.
    std::string screenshot(const Geometry& area, const std::string& name) {
        const std::string file = m_dir / (name + ".png");
        testsupport::runProgram({"import", "-window", "root", "-crop", area.crop(), "+repage", file});
        return file;
    }
    // The share of pixels that differ clearly between two pictures of one size (0 to 1).
    static double differingShare(const std::string& a, const std::string& b) {
        const std::string mean =
            testsupport::runProgram({"convert", a, b, "-compose", "difference", "-composite", "-colorspace",
                                     "gray", "-threshold", "10%", "-format", "%[fx:mean]", "info:"});
        return std::atof(mean.c_str());
    }
    // The rectangle's pixels taken again and again (up to a minute) until `shows` holds for the share of them
    // that differ from `reference`: what the program or another client draws reaches the screen some frames
    // later, the more on a busy machine. The last share.
    double shareOnceItHolds(const Geometry& area, const std::string& name, const std::string& reference,
                            const std::function<bool(double)>& shows) {
        double share = -1;
        testsupport::waitFor([&] { return shows(share = differingShare(reference, screenshot(area, name))); },
                             std::chrono::seconds(60), std::chrono::milliseconds(200));
        return share;
    }
    // The rectangle's pixels once two pictures half a second apart agree but for a few pixels (up to a
    // minute): the scene has settled.
    // The stage shown and still: two screenshots half a second apart alike, neither of one colour only (a
    // window the program has not drawn yet, on a busy machine, stays black for longer than that).
    std::string settledScreenshot(const Geometry& area, const std::string& name) {
        int taken = 0;
        std::string earlier = screenshot(area, name + "-0");
        std::string settled = earlier;
        const auto drawn = [](const std::string& image) {
            return testsupport::runProgram({"convert", image, "-format", "%k", "info:"}) != "1";
        };
        testsupport::waitFor(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                settled = screenshot(area, name + "-" + std::to_string(++taken % 2));
                if (differingShare(earlier, settled) < 0.001 && drawn(settled))
                    return true;
                earlier = settled;
                return false;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(1));
        return settled;
    }

    testsupport::ScopedTempDir m_dir;
    testsupport::World m_world{m_dir.path()};
    const testsupport::ProgramHome& m_home = m_world.home();
    std::unique_ptr<testsupport::StartedProgram> m_run;
};

// A window laid over the program and taken away, and the program's window unmapped and mapped again: each
// time the whole frame is drawn again, as it was before.
TEST_F(OnXvfb, TheWholeFrameIsRedrawnAfterItWasCoveredOrUnmapped) {
    startToFirstFrame();
    const std::string window = programWindow();
    ASSERT_FALSE(window.empty());
    const Geometry area = geometryOf(window);
    ASSERT_GT(area.width, 100);
    const std::string before = settledScreenshot(area, "before");
    const struct {
        const char* how;
        std::function<void()> disturb;
    } cases[] = {
        {"covered by another window",
         [&] {
             testsupport::StartedProgram cover({"/usr/bin/xlogo", "-geometry", area.crop()},
                                               m_dir / "cover.out", m_dir / "cover.err");
             ASSERT_TRUE(cover.ok());
             const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::string found;
             while (found.empty() && std::chrono::steady_clock::now() < until) {
                 std::string out;
                 testsupport::runProgramStatus({"xdotool", "search", "--class", "xlogo"}, out);
                 found = out.substr(0, out.find('\n'));
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             }
             ASSERT_FALSE(found.empty()) << "the covering window shows";
             EXPECT_GT(shareOnceItHolds(area, "covered", before, [](double share) { return share > 0.2; }),
                       0.2)
                 << "the window was covered";
         }},
        {"unmapped and mapped",
         [&] {
             testsupport::runProgram({"xdotool", "windowunmap", "--sync", window});
             testsupport::runProgram({"xdotool", "windowmap", "--sync", window});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        c.disturb();
        EXPECT_LT(shareOnceItHolds(area, "after", before, [](double share) { return share < 0.01; }), 0.01)
            << "the frame drawn again";
    }
    kill(m_run->pid(), SIGTERM);
    ASSERT_TRUE(m_run->waitForEnd(60));
    EXPECT_TRUE(m_run->exitedWith(0)) << m_run->status() << m_run->err();
}

// The window as the desktop shows it: its title and icon, resized by the user with the stage scaled and its
// aspect kept (bars beside it), F11 to full screen and back; the URL it was started with is in the log, its
// token hidden.
TEST_F(OnXvfb, TheWindowIsNamedHasAnIconScalesItsStageAndTogglesFullScreen) {
    startToFirstFrame({"orrindal://doSSO?token=s3cr3tv4lue"});
    const std::string window = programWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(testsupport::runProgram({"xdotool", "getwindowname", window}), "Orrindal\n");
    const std::string icon = testsupport::runProgram({"xprop", "-id", window, "_NET_WM_ICON"});
    EXPECT_NE(icon.find("Icon (128 x 128)"), std::string::npos) << icon.substr(0, 80);
    // Resizable: the size hints pin no maximum size.
    const std::string hints = testsupport::runProgram({"xprop", "-id", window, "WM_NORMAL_HINTS"});
    EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
    const std::string err = m_run->err();
    EXPECT_NE(err.find("Started with the URL orrindal://doSSO?token="), std::string::npos) << err;
    EXPECT_EQ(err.find("s3cr3tv4lue"), std::string::npos) << "the token is not logged";

    testsupport::runProgram({"xdotool", "windowmove", "--sync", window, "0", "0"});
    const Geometry start = geometryOf(window);
    ASSERT_GT(start.width, 100);
    const std::string before = settledScreenshot(start, "before");
    // The stage as drawn now: the part of the window that is not the black bars around it.
    const std::string stageBox = testsupport::runProgram(
        {"convert", before, "-fuzz", "5%", "-trim", "-format", "%w %h %X %Y", "info:"});
    Geometry first;
    ASSERT_EQ(std::sscanf(stageBox.c_str(), "%d %d %d %d", &first.width, &first.height, &first.x, &first.y),
              4)
        << stageBox;
    ASSERT_GT(first.width, 100) << stageBox;
    const std::string stageBefore = m_dir / "stage-before.png";
    testsupport::runProgram({"convert", before, "-crop", first.crop(), "+repage", stageBefore});
    // Resized by the user: the stage scaled to the window as far as its aspect allows, in the middle, black
    // bars beside or above and below it.
    const struct {
        const char* how;
        int width, height;
    } cases[] = {
        {"smaller", start.width * 3 / 4, start.height * 3 / 4},
        {"wider", start.width, start.height / 3},
        {"taller", start.width / 3, start.height},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        testsupport::runProgram(
            {"xdotool", "windowsize", "--sync", window, std::to_string(c.width), std::to_string(c.height)});
        const Geometry now = geometryOf(window);
        ASSERT_EQ(now.width, c.width);
        ASSERT_EQ(now.height, c.height);
        const double scale = std::min(double(now.width) / first.width, double(now.height) / first.height);
        Geometry stage{0, 0, int(first.width * scale + 0.5), int(first.height * scale + 0.5)};
        stage.x = now.x + (now.width - stage.width) / 2;
        stage.y = now.y + (now.height - stage.height) / 2;
        // One pixel in from each edge: the rounding of the stage's place may differ by one.
        const Geometry inner{stage.x + 1, stage.y + 1, stage.width - 2, stage.height - 2};
        const std::string expected = m_dir / "expected.png";
        testsupport::runProgram({"convert", stageBefore, "-resize",
                                 std::to_string(stage.width) + "x" + std::to_string(stage.height) + "!",
                                 "-crop", Geometry{1, 1, inner.width, inner.height}.crop(), "+repage",
                                 expected});
        // Drawn at the new size once the program has had the resize (some frames later).
        EXPECT_LT(shareOnceItHolds(inner, "stage", expected, [](double share) { return share < 0.02; }), 0.02)
            << "the stage scaled to the window";
        // The bar before the stage (left or top): all black.
        const Geometry bar{now.x, now.y, stage.x - now.x > 1 ? stage.x - now.x - 1 : now.width,
                           stage.x - now.x > 1 ? now.height : stage.y - now.y - 1};
        if (bar.width > 0 && bar.height > 0) {
            const std::string brightest =
                testsupport::runProgram({"convert", screenshot(bar, "bar"), "-colorspace", "gray", "-format",
                                         "%[fx:maxima]", "info:"});
            EXPECT_LT(std::atof(brightest.c_str()), 0.05) << "a black bar beside the stage " << bar.crop();
        }
    }
    testsupport::runProgram({"xdotool", "windowsize", "--sync", window, std::to_string(start.width),
                             std::to_string(start.height)});

    // F11 switches between full screen and the window, each press once; the switch itself is the window
    // manager's, which this X server has none of.
    testsupport::runProgram({"xdotool", "windowfocus", "--sync", window});
    auto switches = [this] {
        const std::string log = m_run->err();
        size_t count = 0;
        for (size_t at = log.find("ToggleFullscreen - switching"); at != std::string::npos;
             at = log.find("ToggleFullscreen - switching", at + 1))
            ++count;
        return count;
    };
    const size_t switchesBefore = switches();
    for (size_t press = 1; press <= 2; ++press) {
        testsupport::runProgram({"xdotool", "key", "--window", window, "F11"});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (switches() < switchesBefore + press && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(switches(), switchesBefore + press);
    }
    EXPECT_NE(m_run->err().find("Going to FULLSCREEN WINDOWED mode"), std::string::npos);

    kill(m_run->pid(), SIGTERM);
    ASSERT_TRUE(m_run->waitForEnd(60));
    EXPECT_TRUE(m_run->exitedWith(0)) << m_run->status() << m_run->err();
}

// Started from a folder of the user's: nothing is written there. A second start on the same data folder while
// the first runs says so and ends with status 2; the first runs on, its log in place, and ends normally.
TEST_F(OnXvfb, NothingGoesToTheWorkingFolderAndASecondInstanceIsRefused) {
    const std::string work = m_dir / "work";
    fs::create_directories(work);
    testsupport::ScopedCurrentDir inWork(work);
    startToFirstFrame();
    const std::string data = m_home.data();
    const std::string logs = m_home.state();
    ASSERT_TRUE(fs::exists(logs + "/Orrindal.log"));

    testsupport::StartedProgram second({testsupport::builtProgram("orrindal")}, m_dir / "out2.txt",
                                       m_dir / "err2.txt");
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second.waitForEnd(120)) << "still running: " << second.err();
    EXPECT_TRUE(second.exitedWith(2)) << second.status() << second.err();
    const std::string said = second.err();
    EXPECT_NE(said.find("\nOrrindal is already running with the data folder " + data + " (process " +
                        std::to_string(m_run->pid()) + ").\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("First frame"), std::string::npos);

    EXPECT_FALSE(m_run->waitForEnd(1)) << "the first runs on: " << m_run->err();
    ASSERT_TRUE(fs::exists(logs + "/Orrindal.log")) << "its log in place";
    kill(m_run->pid(), SIGTERM);
    ASSERT_TRUE(m_run->waitForEnd(60));
    EXPECT_TRUE(m_run->exitedWith(0)) << m_run->status() << m_run->err();
    EXPECT_NE(readFile(logs + "/Orrindal.log").find("Runtime Shutdown Completed"), std::string::npos);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(work))
        left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

// A number the program takes from the environment that is no number it can use: refused before anything
// starts.
TEST_F(OnXvfb, ABadNumberInTheEnvironmentIsRefused) {
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"ORRINDAL_EXIT_AFTER_FRAMES", "ten"}, {"ORRINDAL_EXIT_AFTER_FRAMES", "-5"},
        {"ORRINDAL_EXIT_AFTER_FRAMES", "0"},   {"ORRINDAL_EXIT_AFTER_FRAMES", "99999999999999999999"},
        {"ORRINDAL_LOG_LEVEL", "9"},           {"ORRINDAL_LOG_LEVEL", "6x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        testsupport::ScopedEnv bad{c.name, std::string(c.value)};
        testsupport::StartedProgram run({testsupport::builtProgram("orrindal")}, m_dir / "out.txt",
                                        m_dir / "err.txt");
        ASSERT_TRUE(run.waitForEnd(30)) << "still running: " << run.err();
        EXPECT_TRUE(run.exitedWith(2)) << run.status() << run.err();
        EXPECT_NE(run.err().find(std::string("orrindal: ") + c.name + "=" + c.value +
                                 " is not a whole number from"),
                  std::string::npos)
            << run.err();
        EXPECT_FALSE(fs::exists(m_home.data())) << "nothing started";
    }
}

// The user's settings file: a folder in its place is named in the log and the program runs on its defaults; a
// file that starts with a UTF-8 byte-order mark is read whole (its first section too).
TEST_F(OnXvfb, TheSettingsFileIsNamedWhenItCannotBeReadAndReadWithAByteOrderMark) {
    const std::string data = m_home.config();
    fs::create_directories(data + "/QX.Ini");
    {
        testsupport::ScopedEnv frames{"ORRINDAL_EXIT_AFTER_FRAMES", std::string("20")};
        startToFirstFrame();
        ASSERT_TRUE(m_run->waitForEnd(60)) << m_run->err();
        EXPECT_TRUE(m_run->exitedWith(0)) << m_run->status() << m_run->err();
        EXPECT_NE(m_run->err().find("The settings file " + data +
                                    "/QX.Ini is not read: it is a folder; its settings are not used"),
                  std::string::npos)
            << m_run->err();
    }
    fs::remove_all(data + "/QX.Ini");
    testsupport::writeFile(data + "/QX.Ini", "\xEF\xBB\xBF[AppConfig]\nLoginScene = No.Such\n");
    m_run = std::make_unique<testsupport::StartedProgram>(
        std::vector<std::string>{testsupport::builtProgram("orrindal")}, m_dir / "out.txt",
        m_dir / "err.txt");
    ASSERT_TRUE(m_run->waitForEnd(120)) << m_run->err();
    EXPECT_TRUE(m_run->exitedWith(2)) << m_run->status() << m_run->err();
    EXPECT_NE(m_run->err().find("\nThe login scene No.Such is in none of the stores"), std::string::npos)
        << "the login scene set in the file: " << m_run->err();
}

// A start without a server, offline by choice or online with none to be found: one line of the log says the
// program runs without a server.
TEST_F(OnXvfb, AStartWithoutAServerSaysSoOnce) {
    testsupport::ScopedEnv frames{"ORRINDAL_EXIT_AFTER_FRAMES", std::string("20")};
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "online, no server");
        for (const char* folder : {"cache", "data", "state"})
            fs::remove_all(m_dir / folder);
        fs::remove(m_home.userIni());
        if (!offline)
            fs::remove(m_home.preferences());
        startToFirstFrame();
        ASSERT_TRUE(m_run->waitForEnd(120)) << m_run->err();
        EXPECT_TRUE(m_run->exitedWith(0)) << m_run->status() << m_run->err();
        const std::string err = m_run->err();
        const std::string line = "the program runs without a server\n";
        const size_t first = err.find(line);
        EXPECT_NE(first, std::string::npos) << err;
        EXPECT_EQ(err.find(line, first + 1), std::string::npos) << "said once: " << err;
        // Running without a server is no error: neither on standard error nor in the log file.
        for (const std::string& log : {err, readFile(m_home.mainLog())}) {
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
            EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;
            EXPECT_EQ(log.find("Could not find Main.OrrindalLogin"), std::string::npos) << log;
        }
        EXPECT_EQ(err.find("Couldn't load missing class file"), std::string::npos) << err;
    }
}

} // namespace desktopstart2
