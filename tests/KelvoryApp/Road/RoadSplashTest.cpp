// The splash screen's status line in the program's window, read from the window's pixels and compared with
// pycairo's drawing of the same text (tests/data/KelvoryApp/splash_status.py). During start-up: an update
// check that fails (the name server does not answer) leaves its last text on the status line for five
// seconds, and the window, taken off the screen and shown again meanwhile, shows it again. During a run-time
// update's ten-second countdown (a course server of a newer runtime format, as in RoadUpdateTest.cpp): the
// line counts down, the window keeps answering (shown again, it shows the line again) and closing it ends the
// program at once, without a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/Road/RoadFixture.h"
#include "KelvoryApp/Road/UpdateSigningKey.h"
#include "TestSupport/ImageCompare.h"
#include "TestSupport/RunProgram.h"

namespace roadsplashtest {

namespace {

constexpr const char* kCheckFailed = "The update process encountered errors.";
constexpr const char* kShutdown = "\\nAn updated version of Orrindal is required to run.\\nHowever, an error "
                                  "has prevented automatic update. Please try again soon.\\n\\nOrrindal will "
                                  "shutdown in: ";

class Splash : public roadfixture::RoadFixture {
protected:
    // pycairo's status line of `text` ("\n" escaped) for a window of the size of the picture `like`.
    std::string reference(const std::string& text, const std::string& like, const std::string& name) {
        const std::string size = testsupport::runProgram({"identify", "-format", "%w %h", like});
        const size_t blank = size.find(' ');
        const std::string path = m_dir / (name + ".png");
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("KelvoryApp/splash_status.py"),
                                 size.substr(0, blank), size.substr(blank + 1), text, path});
        return path;
    }
    // How far the window is from showing the status line of `text`: the pixels that differ from pycairo's
    // (by more than a tenth), as a share of those in which the text differs from a black window.
    double mismatch(const std::string& shot, const std::string& text, const std::string& name) {
        const std::string expected = reference(text, shot, name);
        const std::string black = reference("", shot, name + "-black");
        const double ink = testsupport::differingPixels(expected, black, "10");
        EXPECT_GT(ink, 100) << text;
        return ink > 100 ? testsupport::differingPixels(shot, expected, "10") / ink : 1.0;
    }
    // Whether it shows it: fewer than two in a thousand of those pixels differ (the window shows pycairo's
    // pixels; one digit of the countdown for another differs in about one in a hundred).
    bool shows(const std::string& shot, const std::string& text, const std::string& name) {
        return mismatch(shot, text, name) < kSame;
    }
    static constexpr double kSame = 0.002;
    // Takes the window off the screen and shows it again (the X server keeps nothing of what it showed).
    void remap(int settleMs = 500) {
        xdotool({"windowunmap", "--sync", m_window});
        xdotool({"windowmap", "--sync", m_window});
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    }
};

} // namespace

TEST_F(Splash, DuringStartUpTheStatusLineShowsAndComesBackWhenTheWindowDoes) {
    // Updates on (a signing key), against a name server that does not answer: the check fails, and start-up
    // waits five seconds with its last text on the status line.
    const std::string key = roadfixture::makeSigningKey(m_dir.path(), "signing");
    m_world.writeUserIni(
        "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " + std::to_string(testsupport::World::freePort()) +
        "\nUpdateSigningKey = " + roadfixture::publicKeyHex(key, m_dir.path()) + "\n");
    startProgram(false);
    ASSERT_TRUE(waitForLog(kCheckFailed)) << log();
    ASSERT_FALSE(awaitWindow().empty());
    // The text is logged just before the window draws it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(shows(capture("start"), kCheckFailed, "start-expected")) << log();
    remap();
    EXPECT_TRUE(shows(capture("start-again"), kCheckFailed, "start-again-expected")) << log();
    // Start-up goes on, and the frames draw over the whole window.
    ASSERT_TRUE(waitForLog("First frame")) << log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_FALSE(shows(capture("running"), kCheckFailed, "running-expected"));
}

TEST_F(Splash, TheCountdownShowsOnTheStatusLineAndTheWindowCanBeClosed) {
    // A copy of the sample course whose server publishes the next runtime format: the start-up's check of it
    // starts the update, which finds nothing to fetch and ends in its error state; the countdown of a failed
    // update follows.
    stopServer();
    const std::filesystem::path copy = m_dir / "newer-course";
    std::filesystem::copy(m_course, copy, std::filesystem::copy_options::recursive);
    std::ofstream(copy / "course.ini", std::ios::app) << "\n[Supervisor]\nRuntimeFormatVersion = 0x90045\n";
    m_course = copy.string();
    startServer();
    ASSERT_TRUE(server().running()) << server().log();
    startProgram(false);
    ASSERT_TRUE(waitForLog("shutdown in: 9secs")) << log();
    ASSERT_FALSE(awaitWindow().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The line seen is the one of this second, of the one before or of the next few (the clock moves while
    // the window is read, the more on a busy machine): the second whose line it shows, -1 for none of them.
    const auto showsSecond = [this](const std::string& shot, int second, const std::string& name) {
        int best = -1;
        double least = kSame;
        for (int s = second + 1; s >= second - 3 && s >= 0; --s) {
            const double off =
                mismatch(shot, kShutdown + std::to_string(s) + "secs", name + std::to_string(s));
            if (off < least) {
                least = off;
                best = s;
            }
        }
        return best;
    };
    // Taken off the screen and shown again, the window shows the line again at once (this second's, or that
    // of the next second or two on a busy machine). The shots are read once the program has ended.
    const std::string before = capture("countdown");
    remap(200);
    const std::string again = capture("countdown-again");
    // Closed, the program ends at once, normally, without counting down to the end.
    testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("TestSupport/x_close_window.py"), m_window});
    const auto closed = std::chrono::steady_clock::now();
    const int status = waitForExit();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log();
    const std::string text = log();
    EXPECT_NE(text.find("The program is ending: the countdown stops, nothing restarts"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("shutdown in: 0secs"), std::string::npos) << text;

    const int first = showsSecond(before, 9, "countdown-expected");
    EXPECT_GE(first, 0) << text;
    const int later = showsSecond(again, first - 1, "countdown-again-expected");
    EXPECT_GE(later, 0) << text;
    EXPECT_GE(later, first - 2) << text;
    EXPECT_LE(later, first) << text;
}

} // namespace roadsplashtest
