// The road of an activity in the built program: `orrindal` on a private X server, its data folder and
// configuration pointing it at a course server of the test's own (the sample course on 127.0.0.1), driven
// with xdotool as a learner would. The learner logs in on the course's login scene, the curriculum greets her
// by name, routes her by what her data says, and her activities' records and the values the scripts wrote
// reach the server, as its dump shows.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

namespace roadtest {

namespace {

using courseclient::CourseDump;
using courseclient::integer;
using courseclient::length;
using courseclient::text;

using testsupport::readFile;

size_t occurrences(const std::string& haystack, const std::string& needle) {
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

Picture readPpm(const std::string& ppm) {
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

// The columns from the first to the last one where a pixel of the box (x, y, width, height) is dark (the
// text's ink on a light background): its left edge and width; {-1, 0} when none is.
std::pair<int, int> inkColumns(const Picture& picture, int x0, int y0, int width, int height) {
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
double cairoInkWidth(const std::string& textToDraw, const char* face, double points) {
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

// The built program against a course server of its own, on a private X server, with a fresh data folder.
class Road : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.running()) << m_server.log();
        ASSERT_TRUE(m_display.ok());
        // Keys held a moment on a busy machine would repeat.
        testsupport::runProgram({"xset", "r", "off"});
        std::filesystem::create_directories(m_home.config());
        const std::string port = std::to_string(m_server.port());
        std::ofstream(m_home.userIni())
            << "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " << port
            << "\nLoginScene = Main.OrrindalLogin\n\n[UserConfig]\nDefaultDomain = sample\n\n"
               "[Download]\nassetSearchPath = samples localStore course\n\n"
               "[course]\ntype = net\nserverEP = 127.0.0.1:"
            << port << "\n";
        start();
    }
    void TearDown() override { stop(); }

    void start() {
        m_log = m_dir / "orrindal.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const std::string program = testsupport::builtProgram("orrindal");
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(waitForLog("First frame")) << readFile(m_log);
        m_window = firstLine(testsupport::runProgram({"xdotool", "search", "--class", "orrindal"}));
        ASSERT_FALSE(m_window.empty());
    }
    // Ends the program as the desktop would; its wait status.
    int stop() {
        int status = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        return status;
    }
    static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

    // Waits (up to 120 s) until the log holds `text` more than `count` times.
    bool waitForLog(const std::string& text, size_t count = 0) {
        for (int i = 0; i < 1200; ++i) {
            if (occurrences(readFile(m_log), text) > count)
                return true;
            int status = 0;
            if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return occurrences(readFile(m_log), text) > count;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The runtime has started the scene (named without its project) more than `before` times.
    bool sceneShows(const std::string& scene, size_t before = 0) {
        return waitForLog("^--IRuntime::SubmitScene '" + scene + "'", before);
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
        return readPpm(readFile(path));
    }

    testsupport::ScopedTempDir m_dir;
    testsupport::CourseServerProcess m_server{testsupport::builtCourse("sample"), m_dir / "state.sqlite"};
    testsupport::XvfbServer m_display{"1280x1024x24"};
    testsupport::ScopedProgramHome m_home{m_dir.path()};
    testsupport::ScopedEnv m_audio{"SDL_AUDIODRIVER", std::string("dummy")};
    testsupport::ScopedEnv m_headless{"ORRINDAL_HEADLESS", std::string("1")};
    testsupport::ScopedEnv m_leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};
    std::string m_log;
    std::string m_window;
    pid_t m_pid = -1;
};

// An RGB pixel of the picture as "r,g,b".
std::string pixel(const Picture& picture, int x, int y) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
        return "outside";
    const unsigned char* p = picture.at(x, y);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// The course's login scene comes from the course server (the scene and its script class, which no local store
// holds), its script runs, and the scene fills the stage around its centre: the white panel (560 × 420 around
// the centre, its pen 40,40,40) and the "Log in" button's face (46,125,50) where the description puts them,
// the letterbox bars black.
TEST_F(Road, TheCoursesLoginSceneComesWithItsScriptAndFillsTheStageAroundItsCentre) {
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << readFile(m_log);
    const std::string log = readFile(m_log);
    EXPECT_EQ(log.find("Couldn't load missing class file classes\\Main.OrrindalLogin.qxcls"),
              std::string::npos)
        << log;
    const struct {
        int x, y;
        const char* colour;
        const char* what;
    } points[] = {
        {512, 414, "255,255,255", "the panel between the fields and the button, 30 below the centre"},
        {232, 384, "40,40,40", "the panel's left edge, 280 left of the centre"},
        {442, 460, "46,125,50", "the button's face beside its label, 70 left of and 76 below the centre"},
        {900, 30, "0,0,0", "the bar above the stage"},
        {900, 740, "0,0,0", "the bar below the stage"},
    };
    Picture shot;
    for (int attempt = 0; attempt < 20; ++attempt) {
        shot = screenshot();
        if (pixel(shot, 512, 414) == "255,255,255")
            break;
    }
    ASSERT_EQ(shot.width, 1024);
    ASSERT_EQ(shot.height, 768);
    for (const auto& p : points)
        EXPECT_EQ(pixel(shot, p.x, p.y), p.colour) << p.what;
}

// The record of the activity in the server's dump, or null.
const json_value* recordOf(const json_value& records, const std::string& activity) {
    for (size_t i = 0; i < length(records); ++i)
        if (text(records[i]["record"]["activity"]) == activity)
            return &records[i];
    return nullptr;
}

// The types of the record's entries, in order.
std::vector<std::string> entryTypes(const json_value& record) {
    std::vector<std::string> types;
    for (size_t i = 0; i < length(record["record"]["entries"]); ++i)
        types.push_back(text(record["record"]["entries"][i]["type"]));
    return types;
}

// The whole road for "ada": log in (Enter in the password field), the greeting with her name, "Next", routed
// to Counting, the right answer, the log-off scene; the server's dump then holds her activities' records in
// order, each begun and completed in one session, and the values the scripts wrote.
TEST_F(Road, AdaIsGreetedRoutedToCountingAndHerRecordsReachTheServer) {
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << readFile(m_log);
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << readFile(m_log);
    // "Hello, Ada" at 36 points around (0, -40): its ink as wide as Cairo draws the same text, and wider than
    // the bare "Hello" the description holds.
    const Picture hello = screenshot();
    const auto [left, width] = inkColumns(hello, 512 - 250, 384 - 45, 500, 60);
    EXPECT_GE(left, 0);
    const double expected = cairoInkWidth("Hello, Ada", "Liberation Sans", 36.0);
    EXPECT_NEAR(width, expected, 4.0);
    EXPECT_GT(width, cairoInkWidth("Hello", "Liberation Sans", 36.0) + 20.0);
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("Counting")) << readFile(m_log);
    EXPECT_EQ(occurrences(readFile(m_log), "^--IRuntime::SubmitScene 'Colours'"), 0u);
    clickStage(-10, 235);
    ASSERT_TRUE(sceneShows("Logoff")) << readFile(m_log);
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << readFile(m_log);

    ASSERT_TRUE(courseclient::waitForDump(m_server, [](const CourseDump& d) {
        return recordOf(d["superlog"], "Counting") != nullptr;
    })) << m_server.dump();
    CourseDump dump(m_server.dump());
    const json_value& records = dump["superlog"];
    const json_value* greeted = recordOf(records, "Hello");
    const json_value* counted = recordOf(records, "Counting");
    ASSERT_NE(greeted, nullptr);
    ASSERT_NE(counted, nullptr);
    EXPECT_LT(integer((*greeted)["id"]), integer((*counted)["id"]));
    for (const json_value* record : {greeted, counted}) {
        EXPECT_EQ(integer((*record)["learner"]), 1001);
        EXPECT_EQ(text((*record)["session"]), text((*greeted)["session"]));
        const std::vector<std::string> types = entryTypes(*record);
        const auto begun = std::find(types.begin(), types.end(), "ActivityBegin");
        EXPECT_NE(begun, types.end()) << text((*record)["record"]["activity"]);
        EXPECT_NE(std::find(begun, types.end(), "ActivityComplete"), types.end())
            << text((*record)["record"]["activity"]);
    }
    EXPECT_FALSE(text((*greeted)["session"]).empty());
    // Counting is scored, and its right answer is logged before it completes.
    EXPECT_TRUE(static_cast<bool>((*counted)["record"]["scored"]));
    const std::vector<std::string> counting = entryTypes(*counted);
    const auto answered = std::find(counting.begin(), counting.end(), "AnswerCorrect");
    EXPECT_NE(answered, counting.end());
    EXPECT_NE(std::find(answered, counting.end(), "ActivityComplete"), counting.end());
    const json_value& data = dump["cachedobjects"][0]["values"]["Sample"];
    EXPECT_EQ(text(data["Next"]), "Counting");
    EXPECT_EQ(integer(data["CountingScore"]), 100);
}

// "ben" (whose data names no favourite) is routed from Hello to Colours, not Counting, and completes it by
// dragging each shape onto the target of its colour: before the last drop the activity is still running,
// after it the log-off scene follows, and once he logs off the server holds the Colours record of his
// session.
TEST_F(Road, BenIsRoutedToColoursAndCompletesItByDraggingTheThreeShapes) {
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << readFile(m_log);
    logIn("ben", "blue-square");
    ASSERT_TRUE(sceneShows("Hello")) << readFile(m_log);
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("Colours")) << readFile(m_log);
    EXPECT_EQ(occurrences(readFile(m_log), "^--IRuntime::SubmitScene 'Counting'"), 0u);
    // Each shape from its place above to the target of its colour below (centres on the stage).
    const struct {
        int fromX, fromY, toX, toY;
    } drags[] = {{-300, -160, 300, 110}, {0, -160, -300, 110}, {300, -160, 0, 110}};
    for (const auto& d : drags) {
        EXPECT_EQ(occurrences(readFile(m_log), "^--IRuntime::SubmitScene 'Logoff'"), 0u)
            << "the activity ended before its last shape was placed";
        dragStage(d.fromX, d.fromY, d.toX, d.toY);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(sceneShows("Logoff")) << readFile(m_log);
    // The record of the activity is closed and sent as he logs off.
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << readFile(m_log);

    ASSERT_TRUE(courseclient::waitForDump(m_server, [](const CourseDump& d) {
        return recordOf(d["superlog"], "Colours") != nullptr;
    })) << m_server.dump();
    CourseDump dump(m_server.dump());
    const json_value* coloured = recordOf(dump["superlog"], "Colours");
    ASSERT_NE(coloured, nullptr);
    EXPECT_EQ(integer((*coloured)["learner"]), 1002);
    const std::vector<std::string> types = entryTypes(*coloured);
    EXPECT_NE(std::find(types.begin(), types.end(), "ActivityComplete"), types.end());
    EXPECT_EQ(recordOf(dump["superlog"], "Counting"), nullptr);
}

} // namespace

} // namespace roadtest
