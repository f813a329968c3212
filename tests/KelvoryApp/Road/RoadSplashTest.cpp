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
#include <functional>
#include <map>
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
    // pycairo's status line of `text` ("\n" escaped) for a window of `size` ("<width> <height>"), made once
    // for each text and size.
    std::string reference(const std::string& text, const std::string& size) {
        std::string& made = m_references[size + "\n" + text];
        if (!made.empty())
            return made;
        const size_t blank = size.find(' ');
        const std::string path = m_dir / ("reference-" + std::to_string(m_references.size()) + ".png");
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("KelvoryApp/splash_status.py"),
                                 size.substr(0, blank), size.substr(blank + 1), text, path});
        return made = path;
    }
    // How far the window is from showing the status line of `text`: the pixels that differ from pycairo's
    // (by more than a tenth), as a share of those in which the text differs from a black window.
    double mismatch(const std::string& shot, const std::string& text) {
        const std::string size = testsupport::runProgram({"identify", "-format", "%w %h", shot});
        const std::string expected = reference(text, size);
        double& ink = m_inks[expected];
        if (ink == 0)
            ink = testsupport::differingPixels(expected, reference("", size), "10");
        EXPECT_GT(ink, 100) << text;
        return ink > 100 ? testsupport::differingPixels(shot, expected, "10") / ink : 1.0;
    }
    // Whether it shows it: fewer than two in a thousand of those pixels differ (the window shows pycairo's
    // pixels; one digit of the countdown for another differs in about one in a hundred).
    bool shows(const std::string& shot, const std::string& text) { return mismatch(shot, text) < kSame; }
    static constexpr double kSame = 0.002;
    // The window taken as `name` again and again until `done` holds for the shot, for up to `seconds`: the
    // program draws a line a moment after it logs it, and a busy machine draws it later. The last shot.
    std::string captureUntil(const std::string& name, const std::function<bool(const std::string&)>& done,
                             int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string shot = capture(name);
        while (!done(shot) && std::chrono::steady_clock::now() < deadline)
            shot = capture(name);
        return shot;
    }
    // pycairo's line of `text` for a window of `size`, as a picture (read once).
    const testsupport::Picture& referencePicture(const std::string& text, const std::string& size) {
        const std::string png = reference(text, size);
        auto found = m_pictures.find(png);
        if (found == m_pictures.end()) {
            testsupport::runProgram({"convert", png, "ppm:" + png + ".ppm"});
            found = m_pictures.emplace(png, testsupport::readPpm(testsupport::readFile(png + ".ppm"))).first;
        }
        return found->second;
    }
    // The pixels of two pictures of one size whose colours lie more than a tenth apart, as `compare -fuzz
    // 10%` counts them; -1 for pictures of different sizes.
    static double differing(const testsupport::Picture& a, const testsupport::Picture& b) {
        if (a.width != b.width || a.height != b.height || a.width == 0)
            return -1.0;
        const auto* p = reinterpret_cast<const unsigned char*>(a.pixels.data());
        const auto* q = reinterpret_cast<const unsigned char*>(b.pixels.data());
        const size_t bytes = size_t(a.width) * size_t(a.height) * 3;
        double count = 0;
        for (size_t i = 0; i < bytes; i += 3) {
            const int dr = p[i] - q[i], dg = p[i + 1] - q[i + 1], db = p[i + 2] - q[i + 2];
            count += (dr * dr + dg * dg + db * db) > 3 * 25.5 * 25.5;
        }
        return count;
    }
    // mismatch() as the test reads it while it waits, without a program of its own for each shot.
    double quickMismatch(const std::string& shot, const std::string& text) {
        const testsupport::Picture picture = testsupport::readPpm(testsupport::readFile(shot));
        const std::string size = std::to_string(picture.width) + " " + std::to_string(picture.height);
        const testsupport::Picture& expected = referencePicture(text, size);
        double& ink = m_quickInks[size + "\n" + text];
        if (ink == 0)
            ink = differing(expected, referencePicture("", size));
        const double off = differing(picture, expected);
        return ink > 100 && off >= 0 ? off / ink : 1.0;
    }
    // pycairo's lines of `texts` for the program's window (1024 × 768), made before the program starts: a
    // line shows only for a while, and each shot is then compared at once.
    void prepare(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            referencePicture(text, "1024 768");
            referencePicture("", "1024 768");
        }
    }
    // The window taken as `name` until it shows the line of one of the `texts` (some frames after the program
    // logs it, the later on a busy machine; up to `seconds`): read at once, so that a line that shows only
    // for a while is still there when the test goes on. Its comparison with pycairo's follows.
    std::string captureShowing(const std::string& name,
                               const std::function<std::vector<std::string>()>& texts, int seconds) {
        return captureUntil(
            name,
            [&](const std::string& shot) {
                for (const std::string& text : texts())
                    if (quickMismatch(shot, text) < kSame)
                        return true;
                return false;
            },
            seconds);
    }
    // Takes the window off the screen and shows it again (the X server keeps nothing of what it showed).
    void remap() {
        xdotool({"windowunmap", "--sync", m_window});
        xdotool({"windowmap", "--sync", m_window});
    }

private:
    std::map<std::string, std::string> m_references; // size and text -> pycairo's picture
    std::map<std::string, double> m_inks;            // pycairo's picture -> its pixels that are not black
    std::map<std::string, testsupport::Picture> m_pictures; // pycairo's picture, read
    std::map<std::string, double> m_quickInks;              // size and text -> its pixels that are not black
};

} // namespace

TEST_F(Splash, DuringStartUpTheStatusLineShowsAndComesBackWhenTheWindowDoes) {
    // Updates on (a signing key), against a name server that does not answer: the check fails, and start-up
    // waits five seconds with its last text on the status line.
    const std::string key = roadfixture::makeSigningKey(m_dir.path(), "signing");
    m_world.writeUserIni(
        "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " + std::to_string(testsupport::World::freePort()) +
        "\nUpdateSigningKey = " + roadfixture::publicKeyHex(key, m_dir.path()) + "\n");
    const auto checkFailed = [] { return std::vector<std::string>{kCheckFailed}; };
    prepare(checkFailed());
    startProgram(false);
    ASSERT_TRUE(waitForLog(kCheckFailed)) << log();
    ASSERT_FALSE(awaitWindow().empty());
    // The text is logged just before the window draws it; shown again, the window draws it again (it is black
    // until then). The line shows for five seconds: each shot is compared at once.
    const std::string start = captureShowing("start", checkFailed, 30);
    remap();
    const std::string again = captureShowing("start-again", checkFailed, 30);
    const auto showsCheckFailed = [&](const std::string& shot) { return shows(shot, kCheckFailed); };
    EXPECT_TRUE(showsCheckFailed(start)) << log();
    EXPECT_TRUE(showsCheckFailed(again)) << log();
    // Start-up goes on, and the frames draw over the whole window.
    ASSERT_TRUE(waitForLog("First frame")) << log();
    const auto drawnOver = [&](const std::string& shot) { return !showsCheckFailed(shot); };
    EXPECT_TRUE(drawnOver(captureUntil("running", drawnOver, 60)));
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
    std::vector<std::string> countdown;
    for (int s = 10; s >= 0; --s)
        countdown.push_back(kShutdown + std::to_string(s) + "secs");
    prepare(countdown);
    startProgram(false);
    ASSERT_TRUE(waitForLog("shutdown in: 9secs")) << log();
    ASSERT_FALSE(awaitWindow().empty());
    // The second the log has reached.
    const auto loggedSecond = [this] {
        const std::string text = log();
        const size_t at = text.rfind("shutdown in: ");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 13);
    };
    // A shot of the window once the line is drawn (a moment after the program logs it, the later on a busy
    // machine), with the seconds the log had reached as the shots began and when the last was taken; read
    // once the program has ended.
    struct Shot {
        std::string file;
        int from, to;
    };
    // The lines of the second the log has reached, of the one before and of the next few.
    const auto lines = [&] {
        std::vector<std::string> near;
        const int second = loggedSecond();
        for (int s = second + 1; s >= second - 3 && s >= 0; --s)
            near.push_back(kShutdown + std::to_string(s) + "secs");
        return near;
    };
    const auto shotOf = [&](const std::string& name) {
        const int from = loggedSecond();
        const std::string file = captureShowing(name, lines, 30);
        return Shot{file, from, loggedSecond()};
    };
    const Shot before = shotOf("countdown");
    // Taken off the screen and shown again, the window shows the line again.
    remap();
    const Shot again = shotOf("countdown-again");
    // Closed, the program ends at once, normally, without counting down to the end.
    testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("TestSupport/x_close_window.py"), m_window});
    const int status = waitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log();
    const std::string text = log();
    const size_t ending = text.find("The program is ending: the countdown stops, nothing restarts");
    ASSERT_NE(ending, std::string::npos) << text;
    EXPECT_EQ(text.find("shutdown in: ", ending), std::string::npos) << "the countdown went on: " << text;
    EXPECT_EQ(text.find("shutdown in: 0secs"), std::string::npos) << text;

    // The line a shot shows is the one of a second the log went through while it was taken, of the one before
    // or of the next few (the clock moves while the window is read, the more on a busy machine): that second,
    // -1 for none.
    const auto showsSecond = [this](const Shot& shot) {
        int best = -1;
        double least = kSame;
        for (int s = shot.from + 1; s >= shot.to - 3 && s >= 0; --s) {
            const double off = mismatch(shot.file, kShutdown + std::to_string(s) + "secs");
            if (off < least) {
                least = off;
                best = s;
            }
        }
        return best;
    };
    const int first = showsSecond(before);
    EXPECT_GE(first, 0) << text;
    const int later = showsSecond(again);
    EXPECT_GE(later, 0) << text;
    EXPECT_LE(later, first) << text;
}

} // namespace roadsplashtest
