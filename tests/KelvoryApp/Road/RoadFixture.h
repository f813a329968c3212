// What the program tests of the road share: the built `orrindal` against a course server of the test's own
// (a built course on 127.0.0.1), on a private X server, with fresh data and configuration folders, driven
// with xdotool as a learner would, and read back through its log, its window and the server's dump.
//
//     class Remember : public roadfixture::RoadFixture {
//         std::string userConfig() override { return "RememberLastUser = true\n"; }
//     };
//     TEST_F(Remember, ...) { start(); ASSERT_TRUE(sceneShows("OrrindalLogin")); logIn("ada", "apple-five");
//     }
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "CourseServer/CourseDump.h"
#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/XvfbServer.h"

extern char** environ;

namespace roadfixture {

inline size_t occurrences(const std::string& haystack, const std::string& needle) {
    size_t found = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++found;
    return found;
}

// A picture as rows of RGB pixels (from ImageMagick's binary PPM).
struct Picture {
    int width = 0;
    int height = 0;
    std::string pixels;
    const unsigned char* at(int x, int y) const {
        return reinterpret_cast<const unsigned char*>(pixels.data()) +
               (size_t(y) * size_t(width) + size_t(x)) * 3;
    }
};

inline Picture readPpm(const std::string& ppm) {
    Picture picture;
    std::istringstream in(ppm);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    in.get();
    picture.pixels.assign(std::istreambuf_iterator<char>(in), {});
    if (magic != "P6" || maxValue != 255 ||
        picture.pixels.size() < size_t(picture.width) * size_t(picture.height) * 3)
        return {};
    return picture;
}

// The columns from the first to the last one where a pixel of the box is dark (a text's ink on a light
// background): its left edge and width; {-1, 0} when none is.
inline std::pair<int, int> inkColumns(const Picture& picture, int x0, int y0, int width, int height) {
    int first = -1, last = -1;
    for (int x = x0; x < x0 + width && x < picture.width; ++x)
        for (int y = y0; y < y0 + height && y < picture.height; ++y) {
            const unsigned char* p = picture.at(x, y);
            if (p[0] + p[1] + p[2] < 3 * 96) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    return {first, first < 0 ? 0 : last - first + 1};
}

// The width in pixels that Cairo gives the text's ink in the face and size (the program's points are 1/72
// inch on a 96 dots-per-inch screen).
inline double cairoInkWidth(const std::string& textToDraw, const char* face, double points) {
    const double pixels = points * 96.0 / 72.0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, face, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, pixels);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, textToDraw.c_str(), &extents);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Cairo's and fontconfig's caches go, so that the leak check at exit sees none of them.
    cairo_debug_reset_static_data();
    FcFini();
    return extents.width;
}

// The record of the activity in the server's dump ("superlog"), the first of the learner's when `learner` is
// not 0; null when there is none.
inline const json_value* recordOf(const json_value& records, const std::string& activity,
                                  long long learner = 0) {
    for (size_t i = 0; i < courseclient::length(records); ++i)
        if (courseclient::text(records[i]["record"]["activity"]) == activity &&
            (learner == 0 || courseclient::integer(records[i]["learner"]) == learner))
            return &records[i];
    return nullptr;
}

// The types of a record's entries, in order.
inline std::vector<std::string> entryTypes(const json_value& record) {
    std::vector<std::string> types;
    for (size_t i = 0; i < courseclient::length(record["record"]["entries"]); ++i)
        types.push_back(courseclient::text(record["record"]["entries"][i]["type"]));
    return types;
}

// The built program against a course server of its own, on a private X server, with fresh folders. The
// test starts the program (start()) when it has set up what it needs; a test may start it more than once.
class RoadFixture : public testing::Test {
protected:
    // The built course the server serves.
    virtual std::string course() { return testsupport::builtCourse("sample"); }
    // The port of the course store's server ("serverEP"): the course server's own, unless a test puts
    // something between them.
    virtual unsigned short storePort() { return m_server->port(); }
    // Lines of the "UserConfig" section after its default domain.
    virtual std::string userConfig() { return {}; }
    // Configuration sections after the ones every road test has (the server, the login scene, the stores).
    virtual std::string extraConfig() { return {}; }

    void SetUp() override {
        m_server = std::make_unique<testsupport::CourseServerProcess>(course(), m_dir / "state.sqlite");
        ASSERT_TRUE(m_server->running()) << m_server->log();
        ASSERT_TRUE(m_display.ok());
        // Keys held a moment on a busy machine would repeat.
        testsupport::runProgram({"xset", "r", "off"});
        std::filesystem::create_directories(m_home.config());
        writeConfig();
    }
    void TearDown() override {
        stop();
        m_server.reset();
    }

    void writeConfig() {
        const std::string port = std::to_string(m_server->port());
        std::ofstream(m_home.userIni())
            << "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " << port
            << "\nLoginScene = Main.OrrindalLogin\n\n[UserConfig]\nDefaultDomain = sample\n"
            << userConfig()
            << "\n[Download]\nassetSearchPath = samples localStore course\n\n"
               "[course]\ntype = net\nserverEP = 127.0.0.1:"
            << storePort() << "\n\n"
            << extraConfig();
    }

    // Starts the program (its standard error to a log of its own, numbered by the start) and waits for its
    // first frame and its window.
    void start() {
        m_log = m_dir / ("orrindal-" + std::to_string(++m_starts) + ".log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const std::string program = testsupport::builtProgram("orrindal");
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(waitForLog("First frame")) << log();
        m_window = firstLine(testsupport::runProgram({"xdotool", "search", "--class", "orrindal"}));
        ASSERT_FALSE(m_window.empty());
    }
    // Ends the program as the desktop would; its wait status (-1 when it was not running).
    int stop() {
        int status = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        return status;
    }
    // Whether the program still runs (reaps it when it ended).
    bool running() {
        int status = 0;
        if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exitStatus = status;
            m_pid = -1;
        }
        return m_pid > 0;
    }
    static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
    std::string log() const { return testsupport::readFile(m_log); }

    // Waits (up to `seconds`) until the log of this start holds `text` more than `count` times.
    bool waitForLog(const std::string& text, size_t count = 0, int seconds = 120) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (occurrences(log(), text) > count)
                return true;
            if (!running())
                return occurrences(log(), text) > count;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The runtime has started the scene (named without its project) more than `before` times.
    bool sceneShows(const std::string& scene, size_t before = 0) {
        return waitForLog("^--IRuntime::SubmitScene '" + scene + "'", before);
    }
    size_t timesShown(const std::string& scene) {
        return occurrences(log(), "^--IRuntime::SubmitScene '" + scene + "'");
    }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        testsupport::runProgram(args);
    }
    // A click at a point of the stage: the 1024 × 640 stage shows 64 rows down the 1024 × 768 window, and the
    // scenes place their nodes around its centre.
    void clickStage(int x, int y) {
        xdotool({"mousemove", "--window", m_window, std::to_string(512 + x), std::to_string(64 + 320 + y)});
        xdotool({"click", "1"});
    }
    // Drags with the first button from one stage point to another, in steps the drag behaviour follows.
    void dragStage(int fromX, int fromY, int toX, int toY) {
        xdotool(
            {"mousemove", "--window", m_window, std::to_string(512 + fromX), std::to_string(384 + fromY)});
        xdotool({"mousedown", "1"});
        for (int step = 1; step <= 8; ++step) {
            const int x = fromX + (toX - fromX) * step / 8;
            const int y = fromY + (toY - fromY) * step / 8;
            xdotool({"mousemove", "--window", m_window, std::to_string(512 + x), std::to_string(384 + y)});
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        xdotool({"mouseup", "1"});
    }
    void logIn(const std::string& name, const std::string& password) {
        xdotool({"windowfocus", "--sync", m_window});
        clickStage(60, -85);
        xdotool({"type", "--delay", "40", name});
        clickStage(60, -15);
        xdotool({"type", "--delay", "40", password});
        xdotool({"key", "Return"});
    }
    // The window as it shows now (after the frames of a moment ago reached the screen).
    Picture screenshot() {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        const std::string path = m_dir / "window.ppm";
        testsupport::runProgram({"import", "-window", m_window, "-depth", "8", "ppm:" + path});
        return readPpm(testsupport::readFile(path));
    }
    // The ink width of the dark text in the stage box around (x, y) (stage coordinates, the box `width` wide
    // and `height` high), taken once the scene has drawn (up to a few tries): 0 when there is none.
    int inkWidthAround(int x, int y, int width, int height) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const Picture shot = screenshot();
            const auto [left, inkWidth] =
                inkColumns(shot, 512 + x - width / 2, 384 + y - height / 2, width, height);
            if (left >= 0)
                return inkWidth;
        }
        return 0;
    }

    testsupport::ScopedTempDir m_dir;
    std::unique_ptr<testsupport::CourseServerProcess> m_server;
    testsupport::XvfbServer m_display{"1280x1024x24"};
    testsupport::ScopedProgramHome m_home{m_dir.path()};
    testsupport::ScopedEnv m_audio{"SDL_AUDIODRIVER", std::string("dummy")};
    testsupport::ScopedEnv m_headless{"ORRINDAL_HEADLESS", std::string("1")};
    testsupport::ScopedEnv m_leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};
    std::string m_log;
    std::string m_window;
    pid_t m_pid = -1;
    int m_exitStatus = -1;
    int m_starts = 0;
};

} // namespace roadfixture
