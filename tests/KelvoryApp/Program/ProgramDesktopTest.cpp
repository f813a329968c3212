// The desktop's habits, as a Linux user and an IT admin expect them: the command line (-h, "--", a named
// entry definition or password file that is not there), the manual page (the same text as --help, installed
// with every installed file in the manifest), SIGHUP ending the program as SIGTERM does, cache and log
// folders that cannot be written (the program runs on and says so once), F11 without a window manager, a box
// that follows another, and a URL handed to the running program without XDG_RUNTIME_DIR.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/BuildTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StartedProgram.h"
#include "TestSupport/Threads.h"
#include "TestSupport/World/World.h"

namespace programdesktop {

namespace fs = std::filesystem;
using testsupport::occurrences;
using testsupport::readFile;

// Blanks and line breaks as single blanks, so that texts laid out differently compare.
std::string words(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

// A user of their own under a private X server, offline, no audio device needed, boxes answered (headless).
class Habits : public testing::Test {
protected:
    explicit Habits(const testsupport::WorldSetup& setup = {}) : m_world(m_dir.path(), setup) {
        m_world.setEnv("TMPDIR", m_dir.path());
    }
    void SetUp() override {
        ASSERT_TRUE(m_world.ok()) << m_world.why();
        m_world.stayOffline();
    }
    std::unique_ptr<testsupport::StartedProgram> start(const std::vector<std::string>& args = {},
                                                       const std::string& name = "run") {
        std::vector<std::string> argv{testsupport::builtProgram("orrindal")};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<testsupport::StartedProgram>(argv, m_dir / (name + "-out.txt"),
                                                             m_dir / (name + "-err.txt"));
    }

    testsupport::ScopedTempDir m_dir;
    testsupport::World m_world;
    const testsupport::ProgramHome& m_home = m_world.home();
};

// --- the command line -------------------------------------------------------------------------------------

// Without a display, a command line the program accepts ends in "no display" (status 1); one it refuses
// ends with its message and status 2, before anything starts.
class HabitsCommandLine : public Habits {
protected:
    HabitsCommandLine() : Habits({.screen = "", .headless = false}) {
        m_world.setEnv("DISPLAY", std::nullopt);
        m_world.setEnv("WAYLAND_DISPLAY", std::nullopt);
    }
};

TEST_F(HabitsCommandLine, HelpDoubleDashAndFilesThatAreNotThere) {
    const std::string entry = m_dir / "entry.sdf";
    testsupport::writeFile(entry, "[start_entry_def]\n");
    const std::string secret = m_dir / "secret";
    testsupport::writeFile(secret, "pw\n");
    chmod(secret.c_str(), 0600);
    const std::string open = m_dir / "open";
    testsupport::writeFile(open, "pw\n");
    chmod(open.c_str(), 0644);
    const std::string missing = m_dir / "missing.sdf";
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;
        std::string err;
    } cases[] = {
        {{"-h"}, 0, "Usage: orrindal", ""},
        {{"-lh"}, 0, "Usage: orrindal", ""},
        {{"-l", "--", "-h"}, 1, "", "orrindal: no display"}, // after "--", "-h" is an argument
        {{"--", "-x.sdf"}, 2, "", "orrindal: -x.sdf: No such file or directory\n"},
        {{"-x.sdf"}, 2, "", "orrindal: unknown option -x\n"},
        {{missing}, 2, "", "orrindal: " + missing + ": No such file or directory\n"},
        {{"-l", entry}, 1, "", "orrindal: no display"},
        {{"--", entry}, 1, "", "orrindal: no display"},
        {{"-p", m_dir / "nothing"},
         2,
         "",
         "orrindal: -p " + (m_dir / "nothing") + ": No such file or directory\n"},
        {{"-p", open},
         2,
         "",
         "orrindal: -p " + open + ": its mode is 0644, it must be 0600 (chmod 600 " + open + ")\n"},
        {{"-p", m_dir.path()}, 2, "", "orrindal: -p " + m_dir.path() + ": not a file\n"},
        {{"-p", secret}, 1, "", "orrindal: no display"},
        {{"-p", "-"}, 1, "", "orrindal: no display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto run = start(c.args);
        ASSERT_TRUE(run->waitForEnd(20)) << run->err();
        EXPECT_TRUE(run->exitedWith(c.status)) << run->status() << run->err();
        EXPECT_NE(run->out().find(c.out), std::string::npos) << run->out();
        EXPECT_NE(run->err().find(c.err), std::string::npos) << run->err();
        if (c.status == 2)
            EXPECT_NE(run->err().find("\nUsage: orrindal"), std::string::npos);
        EXPECT_FALSE(fs::exists(m_home.data())) << "nothing started";
    }
}

// The manual page of the build tree, rendered by groff, says what --help says: every option, argument,
// variable and exit status with its text.
TEST_F(HabitsCommandLine, TheManualPageSaysWhatHelpSays) {
    const std::string page = testsupport::buildTree() + "/bin/orrindal.1";
    ASSERT_TRUE(fs::exists(page));
    auto help = start({"--help"});
    ASSERT_TRUE(help->waitForEnd(20));
    const std::string usage = help->out();
    const std::string rendered =
        words(testsupport::runProgram({"groff", "-man", "-Tascii", "-P-c", "-P-b", "-P-u", page}));
    ASSERT_NE(rendered.find("NAME"), std::string::npos) << rendered;
    // Each entry of the usage: its term, then its text (continuation lines joined).
    std::istringstream in(usage);
    std::string line, term, text;
    size_t entries = 0;
    const auto check = [&] {
        if (term.empty())
            return;
        ++entries;
        EXPECT_NE(rendered.find(words(term + " " + text)), std::string::npos)
            << "\"" << words(term + " " + text) << "\" not in the manual page:\n"
            << rendered;
        term.clear();
        text.clear();
    };
    const std::regex entryLine("^  (\\S.*?)  +(\\S.*)$");
    std::smatch found;
    while (std::getline(in, line)) {
        if (std::regex_match(line, found, entryLine)) {
            check();
            term = found[1].str();
            text = found[2].str();
        } else if (!term.empty() && line.rfind("      ", 0) == 0) {
            text += " " + line;
        } else {
            check();
        }
    }
    check();
    EXPECT_GE(entries, 20u) << usage;
}

// --- installing -------------------------------------------------------------------------------------------

// "cmake --install" of the build tree: the manifest lists every file installed (the program's defaults and
// its link among them, the manual page), so that removing those files leaves the prefix empty; the installed
// course server, whose course folder cannot be written, says to pass --state.
TEST(ProgramInstall, TheManifestListsEveryFileAndTheInstalledServerAsksForState) {
    testsupport::ScopedTempDir dir;
    const std::string prefix = dir / "prefix";
    const std::string tree = testsupport::buildTree();
    std::string out;
    ASSERT_EQ(testsupport::runProgramStatus({"cmake", "--install", tree, "--prefix", prefix}, out), 0) << out;
    std::set<std::string> listed;
    std::ifstream manifest(tree + "/install_manifest.txt");
    for (std::string line; std::getline(manifest, line);)
        if (!line.empty())
            listed.insert(line);
    for (const char* file : {"/lib/orrindal/defaults.ini", "/bin/orrindal", "/lib/orrindal/orrindal",
                             "/share/man/man1/orrindal.1", "/bin/orrindal-course-server"})
        EXPECT_EQ(listed.count(prefix + file), 1u) << file;
    std::set<std::string> installed;
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        if (!fs::is_directory(fs::symlink_status(entry.path())))
            installed.insert(entry.path().string());
    for (const std::string& file : installed)
        EXPECT_EQ(listed.count(file), 1u) << file << " is installed but not in the manifest";

    // The installed course server beside its read-only course, without --state.
    const std::string courses = prefix + "/share/orrindal/courses";
    struct ReadOnly {
        std::string path;
        bool mounted = false;
        explicit ReadOnly(const std::string& p) : path(p) {
            if (geteuid() == 0)
                mounted =
                    mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                    mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
            else
                chmod(path.c_str(), 0555);
        }
        ~ReadOnly() {
            if (mounted)
                umount2(path.c_str(), MNT_DETACH);
            else
                chmod(path.c_str(), 0755);
        }
    };
    {
        ReadOnly readOnly(courses);
        testsupport::StartedProgram server(
            {prefix + "/bin/orrindal-course-server", "--course", courses + "/sample"}, dir / "server-out.txt",
            dir / "server-err.txt");
        ASSERT_TRUE(server.waitForEnd(30)) << server.err();
        EXPECT_TRUE(server.exitedWith(1)) << server.status();
        EXPECT_NE(
            server.err().find("The folder " + courses +
                              " cannot be written: pass --state FILE with a file in a folder you can write"),
            std::string::npos)
            << server.err();
    }

    for (const std::string& file : listed)
        fs::remove(file);
    // What is left are folders only, which go once empty: the prefix ends empty.
    for (bool removed = true; removed;) {
        removed = false;
        for (const auto& entry : fs::recursive_directory_iterator(prefix))
            if (fs::is_directory(fs::symlink_status(entry.path())) && fs::is_empty(entry.path())) {
                fs::remove(entry.path());
                removed = true;
                break;
            }
    }
    EXPECT_TRUE(fs::is_empty(prefix)) << "left after removing the manifest's files";
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        ADD_FAILURE() << entry.path();
}

// --- signals ----------------------------------------------------------------------------------------------

// SIGHUP (the terminal closed, the session ended) ends the program as SIGTERM does: a normal shut-down,
// status 0, the crash marker cleared and no database journal left behind.
TEST_F(Habits, SighupEndsTheProgramAsSigtermDoes) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        auto run = start();
        ASSERT_TRUE(run->waitForError("First frame", 120)) << run->err();
        kill(run->pid(), signal);
        ASSERT_TRUE(run->waitForEnd(60)) << run->err();
        EXPECT_TRUE(run->exitedWith(0)) << run->status() << run->err();
        EXPECT_NE(run->err().find("================== Shutting Down =================="), std::string::npos);
        EXPECT_EQ(readFile(m_home.userIni()).find("AppRunning"), std::string::npos)
            << readFile(m_home.userIni());
        for (const auto& entry : fs::recursive_directory_iterator(m_home.root))
            EXPECT_EQ(entry.path().string().find("-wal"), std::string::npos) << entry.path();
    }
}

// --- folders ----------------------------------------------------------------------------------------------

// A cache folder that cannot be written (a read-only mount, or one that cannot be made): the program runs
// with a cache of its own in the temporary folder, says so once naming the cache folder, and removes it at
// its end. A log folder that cannot be made: the log goes to standard error only, said once naming the log
// folder.
TEST_F(Habits, ACacheOrLogFolderThatCannotBeWrittenIsSaidOnceAndTheProgramRuns) {
    testsupport::ScopedEnv frames{"ORRINDAL_EXIT_AFTER_FRAMES", std::string("20")};
    const std::string notAFolder = m_dir / "not-a-folder";
    testsupport::writeFile(notAFolder, "x");
    const std::string readOnly = m_dir / "read-only-cache";
    fs::create_directories(readOnly + "/orrindal");
    bool mounted = false;
    if (geteuid() == 0)
        mounted = mount(readOnly.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                  mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    else
        chmod((readOnly + "/orrindal").c_str(), 0555);
    struct Undo {
        std::string path;
        bool mounted;
        ~Undo() {
            if (mounted)
                umount2(path.c_str(), MNT_DETACH);
            chmod((path + "/orrindal").c_str(), 0755);
        }
    } undo{readOnly, mounted};
    const struct {
        const char* how;
        std::optional<std::string> cacheHome, stateHome;
        std::string note;
        bool logFile;
    } cases[] = {
        {"a read-only cache folder", readOnly, std::nullopt,
         "The cache folder " + readOnly +
             "/orrindal (XDG_CACHE_HOME) cannot be used: Read-only file system. "
             "This run keeps what it downloads in " +
             m_dir.path() + "/orrindal-cache.",
         true},
        {"a cache folder that cannot be made", notAFolder + "/cache", std::nullopt,
         "The cache folder " + notAFolder +
             "/cache/orrindal (XDG_CACHE_HOME) cannot be used: Not a directory. "
             "This run keeps what it downloads in " +
             m_dir.path() + "/orrindal-cache.",
         true},
        {"a log folder that cannot be made", std::nullopt, notAFolder + "/state",
         "The log folder " + notAFolder +
             "/state/orrindal (XDG_STATE_HOME) cannot be used: Not a directory. "
             "This run writes no log file: its log goes to standard error only.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        if (!mounted && c.note.find("Read-only") != std::string::npos)
            continue; // a folder of mode 0555 is said with "Permission denied" instead
        std::optional<testsupport::ScopedEnv> cache, state;
        if (c.cacheHome)
            cache.emplace("XDG_CACHE_HOME", c.cacheHome);
        if (c.stateHome)
            state.emplace("XDG_STATE_HOME", c.stateHome);
        fs::remove_all(m_home.data());
        fs::remove_all(m_home.state());
        auto run = start();
        ASSERT_TRUE(run->waitForEnd(120)) << run->err();
        EXPECT_TRUE(run->exitedWith(0)) << run->status() << run->err();
        const std::string err = run->err();
        EXPECT_NE(err.find("First frame"), std::string::npos) << err;
        EXPECT_EQ(occurrences(err, c.note), 1u) << err;
        EXPECT_EQ(occurrences(err, "cannot be used"), 1u) << "said once: " << err;
        EXPECT_EQ(fs::exists(m_home.mainLog()), c.logFile);
        for (const auto& entry : fs::directory_iterator(m_dir.path()))
            EXPECT_EQ(entry.path().filename().string().rfind("orrindal-cache.", 0), std::string::npos)
                << entry.path() << " was left";
    }
}

// --- the window -------------------------------------------------------------------------------------------

// On a private X server without a window manager (windowed, not headless): F11 makes the window cover the
// screen, with the whole stage in it, and F11 again gives the window back its size.
class HabitsOnTheScreen : public Habits {
protected:
    HabitsOnTheScreen() : Habits({.headless = false}) {}

    // The window's place and size as the X server knows them: x, y, width, height.
    std::vector<int> geometry(const std::string& id) {
        const std::string info = testsupport::runProgram({"xwininfo", "-id", id});
        std::vector<int> values;
        for (const char* key : {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"}) {
            const size_t at = info.find(key);
            values.push_back(at == std::string::npos ? -1 : std::stoi(info.substr(at + std::strlen(key))));
        }
        return values;
    }
    std::string rootPixel(int x, int y) {
        return testsupport::runProgram({"import", "-window", "root", "-crop",
                                        "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8",
                                        "txt:-"});
    }
};

TEST_F(HabitsOnTheScreen, F11WithoutAWindowManagerCoversTheScreenAndGivesTheWindowBack) {
    testsupport::ProgramRun& run = m_world.startProgram();
    ASSERT_TRUE(run.waitForLog("First frame")) << run.log();
    const std::string id = m_world.stage().window();
    ASSERT_FALSE(id.empty());
    const std::vector<int> before = geometry(id);
    testsupport::runProgram({"xdotool", "windowfocus", "--sync", id});
    testsupport::runProgram({"xdotool", "key", "F11"});
    std::vector<int> covering;
    testsupport::waitFor(
        [&] {
            return (covering = geometry(id)) == std::vector<int>{0, 0, 1280, 1024};
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100));
    EXPECT_EQ(covering, (std::vector<int>{0, 0, 1280, 1024}));
    // The 1024 × 640 stage scaled to the screen's width, 1280 × 800, with bars above and below: its corners
    // show the sample scene's colour, never a stage cut at the window's old size (once the program has drawn
    // a frame at the new size).
    const std::vector<std::pair<int, int>> corners{{2, 200}, {1277, 200}, {2, 900}, {1277, 900}};
    const auto sceneColourAt = [&](int x, int y) {
        return rootPixel(x, y).find("(48,160,80)") != std::string::npos;
    };
    testsupport::waitFor(
        [&] {
            for (const auto& [x, y] : corners)
                if (!sceneColourAt(x, y))
                    return false;
            return true;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(200));
    for (const auto& [x, y] : corners)
        EXPECT_TRUE(sceneColourAt(x, y)) << x << "," << y << rootPixel(x, y);
    testsupport::runProgram({"xdotool", "key", "F11"});
    std::vector<int> back;
    testsupport::waitFor([&] { return (back = geometry(id)) == before; }, std::chrono::seconds(60),
                         std::chrono::milliseconds(100));
    EXPECT_EQ(back, before);
    kill(run.pid(), SIGTERM);
    EXPECT_NE(run.waitForExit(60), -1);
}

// Two boxes in a row (the audio device cannot be opened: "Audio Device Failure", then "Error"): while the
// second shows, nothing of the first is left on the screen around it.
TEST_F(HabitsOnTheScreen, NoBoxIsShownOverTheRemainsOfTheOneBefore) {
    m_world.setEnv("SDL_AUDIODRIVER", std::string("no-such-driver"));
    testsupport::ProgramRun& run = m_world.startProgram();
    ASSERT_TRUE(run.waitForLog("Caption: Audio Device Failure\n")) << run.log();
    const testsupport::Stage desktop(m_world.display());
    const std::string first = desktop.shownWindow("Audio Device Failure");
    ASSERT_FALSE(first.empty());
    const std::vector<int> firstBox = geometry(first);
    testsupport::runProgram({"xdotool", "windowfocus", "--sync", first});
    testsupport::runProgram({"xdotool", "key", "Return"});
    ASSERT_TRUE(run.waitForLog("Caption: Error\n", 0, 60)) << run.log();
    const std::string second = desktop.shownWindow("Error");
    ASSERT_FALSE(second.empty());
    const std::vector<int> secondBox = geometry(second);
    // The pixels of the first box's place around the second that are not dark, and how many were looked at.
    size_t left = 0, checked = 0;
    const auto remains = [&](const testsupport::Picture& screen) {
        left = checked = 0;
        for (int y = firstBox[1]; y < firstBox[1] + firstBox[3]; ++y)
            for (int x = firstBox[0]; x < firstBox[0] + firstBox[2]; ++x) {
                const bool underSecond = x >= secondBox[0] - 2 && x < secondBox[0] + secondBox[2] + 2 &&
                                         y >= secondBox[1] - 2 && y < secondBox[1] + secondBox[3] + 2;
                if (underSecond || x < 0 || y < 0 || x >= screen.width || y >= screen.height)
                    continue;
                ++checked;
                const unsigned char* p = screen.at(x, y);
                if (p[0] + p[1] + p[2] > 3 * 16)
                    ++left;
            }
        return left;
    };
    // What is drawn where the first box was reaches the screen some frames after it went, the later on a
    // busy machine: the screen is taken again until nothing of it is left (up to a minute).
    const testsupport::Picture screen = desktop.captureWhen(
        m_dir / "screen.ppm", [&](const testsupport::Picture& p) { return p.width > 0 && remains(p) == 0; },
        60, true);
    ASSERT_GT(screen.width, 0) << "the screen was captured";
    remains(screen);
    EXPECT_GT(checked, 0u) << "the first box was larger than the second";
    EXPECT_EQ(left, 0u) << "pixels of the first box left around the second";
    testsupport::runProgram({"xdotool", "windowfocus", "--sync", second});
    testsupport::runProgram({"xdotool", "key", "Return"});
    ASSERT_NE(run.waitForExit(60), -1) << run.log();
    EXPECT_TRUE(run.exitedWith(2)) << run.status();
}

// --- URLs -------------------------------------------------------------------------------------------------

// Without XDG_RUNTIME_DIR a second launch with a URL hands it to the running program (through a socket in
// the data folder) and ends at once; the running program logs the URL it got, its token hidden.
TEST_F(Habits, AURLIsHandedOverWithoutARuntimeFolderAndLogged) {
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
    auto running = start({}, "running");
    ASSERT_TRUE(running->waitForError("First frame", 120)) << running->err();
    EXPECT_NE(running->err().find("URLs of later launches are taken on " + m_home.data().string() +
                                  "/orrindal-url.sock"),
              std::string::npos)
        << running->err();
    auto second = start({"orrindal://doSSO?token=handedTok149"}, "second");
    ASSERT_TRUE(second->waitForEnd(30)) << second->err();
    EXPECT_TRUE(second->exitedWith(0)) << second->status() << second->err();
    EXPECT_TRUE(
        running->waitForError("A later launch handed over the URL orrindal://doSSO?token=<redacted>", 30))
        << running->err();
    kill(running->pid(), SIGTERM);
    ASSERT_TRUE(running->waitForEnd(60));
    EXPECT_EQ(running->err().find("handedTok149"), std::string::npos) << "the token is never logged";
    EXPECT_EQ(readFile(m_home.mainLog()).find("handedTok149"), std::string::npos);
}

} // namespace programdesktop
