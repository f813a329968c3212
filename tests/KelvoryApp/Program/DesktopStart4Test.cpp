// The program as a user meets it on a Linux desktop, continued: local faults (a damaged defaults file or one
// the disk cannot read, a store folder that is not there, a damaged login scene, an audio device that cannot
// be opened) named in the box that stops start-up, with the system's reason and without blaming the network;
// an icon that cannot be read, said in the log; a full disk said on standard error and in a box; the pause
// dialog drawn while the window has lost the focus.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/Program/ProgramCopy.h"
#include "TestSupport/BuildTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StartedProgram.h"
#include "TestSupport/Threads.h"
#include "TestSupport/World/World.h"

namespace desktopstart4 {

namespace fs = std::filesystem;
using testsupport::readFile;

using programcopy::ProgramCopy;

// Each local fault stops start-up with a box (logged with its caption and text when the boxes are answered
// for the user) that keeps its caption and names the file, folder or scene and the reason on a line of its
// own; none sends the user to the network or shows a raw exception, and the process ends with status 2.
TEST_F(ProgramCopy, ALocalFaultIsNamedInTheBoxThatStopsStartUp) {
    const std::string welcome = store() + "/QX/Samples/Welcome.irt";
    const std::string good = readFile(welcome);
    ASSERT_FALSE(good.empty());
    const struct {
        const char* how;
        std::function<void()> damage;
        const char* caption;
        std::string cause; // on a line of its own
    } cases[] = {
        {"a defaults file that does not parse",
         [&] { writeDefaults("[AppConfig\nLoginScene = Samples.Welcome\n"); }, "Error",
         "\nThe program's defaults file " + defaults() +
             " cannot be used: line 1 (\"[AppConfig\") is a section header without its \"]\".\n"},
        {"a defaults file with binary bytes",
         [&] { writeDefaults(std::string("[AppConfig]\nLoginScene = Sam\0\x01ples\n", 34)); }, "Error",
         "\nThe program's defaults file " + defaults() +
             " cannot be used: line 2 holds bytes that are no text: it is damaged.\n"},
        {"a defaults file with a value of the wrong kind",
         [&] {
             writeDefaults("[AppConfig]\nLoginScene = Samples.Welcome\nRunInWindow = perhaps\n[Download]\n"
                           "assetSearchPath = samples\n[samples]\ntype = fs\npath = " +
                           store() + "\n");
         },
         "Error",
         "\nThe program's defaults file " + defaults() +
             " cannot be used: line 3: RunInWindow = perhaps is not a truth value (true or false).\n"},
        {"a store folder that is not there",
         [&] {
             writeDefaults(
                 "[AppConfig]\nLoginScene = Samples.Welcome\n[Download]\nassetSearchPath = samples\n"
                 "[samples]\ntype = fs\npath = " +
                 m_dir / "gone/samples" + "\n");
         },
         "Error",
         "\nThe folder " + m_dir / "gone/samples" +
             " of the store \"samples\" cannot be used: No such file or directory. Mend its path (section "
             "[samples] of the settings), or reinstall the program if the store is its own."},
        // A read that fails as a failing disk's does (the reading process's own memory at address 0: EIO).
        {"a defaults file the disk cannot read",
         [&] {
             fs::remove(defaults());
             fs::create_symlink("/proc/self/mem", defaults());
         },
         "Error",
         "\nThe program's defaults file " + defaults() +
             " cannot be used: it cannot be read: Input/output error.\nReinstall the program.\n"},
        {"a login scene whose header is damaged",
         [&] { testsupport::writeFile(welcome, "XXXX" + good.substr(4)); }, "Error",
         "\nThe scene Samples.Welcome cannot be read from its store:\nQX\\Samples\\Welcome.irt: missing, "
         "empty or not a scene file\n"},
    };
    const std::string goodDefaults = readFile(defaults());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove_all(m_dir / "cache");
        fs::remove(defaults()); // a link left by a case, not written through
        writeDefaults(goodDefaults);
        testsupport::writeFile(welcome, good);
        c.damage();
        auto run = start();
        ASSERT_TRUE(run->ok());
        ASSERT_TRUE(run->waitForEnd(120)) << "still running: " << run->err();
        EXPECT_TRUE(run->exitedWith(2)) << run->status() << run->err();
        const std::string err = run->err();
        EXPECT_NE(err.find(std::string("Caption: ") + c.caption + "\n"), std::string::npos) << err;
        EXPECT_NE(err.find(c.cause), std::string::npos) << err;
        for (const char* wrong : {"Check your network connection", "Connect to a Network!",
                                  "Caption: Fatal Error!", "Text:\nCaught", "First frame"})
            EXPECT_EQ(err.find(wrong), std::string::npos) << wrong << " in " << err;
    }
}

// The window's icon beside the program cannot be read (a folder in its place, a read that fails as a failing
// disk's does): the window keeps the desktop's default icon, the log says why, and the program plays on.
TEST_F(ProgramCopy, AnIconThatCannotBeReadLeavesTheWindowWithoutIt) {
    const std::string icon = m_prog + "/orrindal.png";
    const struct {
        const char* how;
        std::function<void()> damage;
        const char* reason;
    } cases[] = {
        {"a folder", [&] { fs::create_directory(icon); }, "Is a directory"},
        {"a read that fails", [&] { fs::create_symlink("/proc/self/mem", icon); }, "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove_all(icon);
        c.damage();
        auto run = start();
        ASSERT_TRUE(run->ok());
        ASSERT_TRUE(run->waitForEnd(120)) << "still running: " << run->err();
        EXPECT_TRUE(run->exitedWith(0)) << run->status() << run->err();
        const std::string err = run->err();
        EXPECT_NE(err.find("The window has no icon: " + icon + " cannot be read: " + c.reason),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("First frame"), std::string::npos) << err;
    }
}

// A login scene that cannot be read, windowed: the "Error" box shows on the screen, and once it is answered
// the process ends with status 2.
TEST_F(ProgramCopy, ADamagedLoginSceneShowsItsBox) {
    testsupport::ScopedEnv windowed{"ORRINDAL_HEADLESS", std::nullopt};
    const std::string welcome = store() + "/QX/Samples/Welcome.irt";
    testsupport::writeFile(welcome, "XXXX" + readFile(welcome).substr(4));
    auto run = start();
    ASSERT_TRUE(run->waitForError("Caption: Error\n", 120)) << run->err();
    const std::string box = testsupport::Stage().shownWindow("Error");
    ASSERT_FALSE(box.empty()) << "the box shows";
    testsupport::runProgram({"xdotool", "windowfocus", "--sync", box});
    testsupport::runProgram({"xdotool", "key", "Return"});
    ASSERT_TRUE(run->waitForEnd(30)) << "still running after its box: " << run->err();
    EXPECT_TRUE(run->exitedWith(2)) << run->status() << run->err();
}

// An audio device that cannot be opened (a driver that is not there; the file-writing driver to a folder that
// is not there): SDL's reason is in the log and under both boxes' text, and the stage the log names is the
// one the "Error" box names.
TEST_F(ProgramCopy, AnAudioDeviceThatCannotOpenIsExplained) {
    const std::string output = m_dir / "no-such-folder/out.raw";
    const struct {
        const char* driver;
        std::optional<std::string> file; // SDL_DISKAUDIOFILE
        std::string reason;              // in SDL's reason
    } cases[] = {
        {"no-such-driver", std::nullopt, "no-such-driver"},
        {"disk", output, output},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        fs::remove_all(m_dir / "cache");
        testsupport::ScopedEnv audio{"SDL_AUDIODRIVER", std::string(c.driver)};
        testsupport::ScopedEnv file{"SDL_DISKAUDIOFILE", c.file};
        auto run = start();
        ASSERT_TRUE(run->waitForEnd(120)) << "still running: " << run->err();
        EXPECT_TRUE(run->exitedWith(2)) << run->status() << run->err();
        const std::string err = run->err();
        const std::string cause =
            std::string("The audio device cannot be opened (SDL_AUDIODRIVER=") + c.driver + "): ";
        // The log line, the "Audio Device Failure" box and the "Error" box each carry it.
        size_t count = 0;
        for (size_t at = err.find(cause); at != std::string::npos; at = err.find(cause, at + 1)) {
            ++count;
            const std::string reason = err.substr(at + cause.size(), err.find('\n', at) - at - cause.size());
            EXPECT_NE(reason.find(c.reason), std::string::npos) << "SDL's own reason: " << reason;
        }
        EXPECT_GE(count, 3u) << err;
        EXPECT_NE(err.find("Caption: Audio Device Failure\n"), std::string::npos) << err;
        std::smatch found;
        ASSERT_TRUE(std::regex_search(err, found,
                                      std::regex("\\nError code 4 during startup at stage ([0-9]+)[:\\n]")))
            << err;
        EXPECT_NE(err.find("Start-up stopped with error code 4 after stage " + found[1].str() + ";"),
                  std::string::npos)
            << err;
    }
}

// The folders on a file system with no space left (a small tmpfs, filled): the program still runs, and says
// on standard error and in a box that its log cannot be written, instead of leaving it empty in silence.
TEST_F(ProgramCopy, AFullDiskIsSaid) {
    const std::string full = m_dir / "full";
    fs::create_directories(full);
    if (geteuid() != 0 || mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{full};
    fs::create_directories(full + "/config/orrindal");
    testsupport::writeFile(full + "/config/orrindal/preferences.ini", "[AppConfig]\nGoOnline = false\n");
    {
        std::ofstream filler(full + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            ;
    }
    testsupport::ScopedProgramHome home{full};
    testsupport::ScopedEnv mesa{"MESA_SHADER_CACHE_DISABLE", std::string("true")};
    auto run = start();
    ASSERT_TRUE(run->waitForEnd(120)) << "still running: " << run->err();
    EXPECT_TRUE(run->exitedWith(0)) << run->status() << run->err();
    const std::string err = run->err();
    const std::regex said("\\norrindal: The log file " + full +
                          "/[^\\n]*\\.log cannot be written: No space left "
                          "on device\\.\\n");
    EXPECT_TRUE(std::regex_search(err, said)) << err;
    EXPECT_NE(err.find("Caption: Cannot save\n"), std::string::npos) << err;
}

// Focus taken away by another window draws the pause dialog over the stage ("Paused" in blue on dark grey);
// focus back takes it away.
TEST_F(ProgramCopy, LosingTheFocusDrawsThePauseDialog) {
    testsupport::ScopedEnv frames{"ORRINDAL_EXIT_AFTER_FRAMES", std::nullopt};
    auto run = start();
    ASSERT_TRUE(run->waitForError("First frame", 120)) << run->err();
    std::string window = testsupport::runProgram({"xdotool", "search", "--class", "orrindal"});
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    testsupport::runProgram({"xdotool", "windowfocus", "--sync", window});
    // The share of the screen's pixels that are the dialog's text: clearly more blue than red (its blue
    // 0x3366FF, laid over the stage at the graphic's transparency); the sample scene has none.
    auto blueShare = [&](const std::string& name) {
        const std::string file = m_dir / (name + ".png");
        testsupport::runProgram({"import", "-window", "root", file});
        const std::string share =
            testsupport::runProgram({"convert", file, "-separate", "-delete", "1", "-compose", "Minus_Dst",
                                     "-composite", "-threshold", "40%", "-format", "%[fx:mean]", "info:"});
        return std::atof(share.c_str());
    };
    // The share once `holds` is true for it: the frames of a pause or a resumption reach the screen a while
    // after the log says so, the later on a busy machine (up to a minute).
    auto blueShareWhen = [&](const std::string& name, const std::function<bool(double)>& holds) {
        double share = -1;
        testsupport::waitFor([&] { return holds(share = blueShare(name)); }, std::chrono::seconds(60),
                             std::chrono::milliseconds(200));
        return share;
    };
    EXPECT_LT(blueShare("running"), 0.0005);

    testsupport::StartedProgram other({"/usr/bin/xlogo", "-geometry", "60x60+0+0"}, m_dir / "xlogo.out",
                                      m_dir / "xlogo.err");
    ASSERT_TRUE(other.ok());
    std::string otherWindow;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (otherWindow.empty() && std::chrono::steady_clock::now() < until) {
        std::string out;
        testsupport::runProgramStatus({"xdotool", "search", "--class", "xlogo"}, out);
        otherWindow = out.substr(0, out.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(otherWindow.empty());
    testsupport::runProgram({"xdotool", "windowfocus", "--sync", otherWindow});
    ASSERT_TRUE(run->waitForError("Runtime paused", 60)) << run->err();
    EXPECT_GT(blueShareWhen("paused", [](double share) { return share > 0.003; }), 0.003)
        << "the dialog's text shows";

    testsupport::runProgram({"xdotool", "windowfocus", "--sync", window});
    ASSERT_TRUE(run->waitForError("Runtime resumed", 60)) << run->err();
    EXPECT_LT(blueShareWhen("resumed", [](double share) { return share < 0.0005; }), 0.0005)
        << "the dialog is gone";
    kill(run->pid(), SIGTERM);
    ASSERT_TRUE(run->waitForEnd(60));
    EXPECT_TRUE(run->exitedWith(0)) << run->status() << run->err();
}

} // namespace desktopstart4
