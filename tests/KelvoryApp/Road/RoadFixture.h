// The road tests' one fixture: the built `orrindal` against a course server of the test's own (a built course
// on 127.0.0.1), on a private X server, with fresh data and configuration folders, driven with xdotool as a
// learner would, and read back through its log, its window and the server's dump. Every road test runs in a
// network namespace of its own where one can be made (TestSupport/World/World.h).
//
//     class Remember : public roadfixture::RoadFixture {
//         std::string userConfig() override { return "RememberLastUser = true\n"; }
//     };
//     TEST_F(Remember, ...) { start(); ASSERT_TRUE(sceneShows("OrrindalLogin")); logIn("ada", "apple-five");
//     }
//
// A test that stops the course server and starts it again keeps its port (KeepsServerPort below): the port is
// chosen before the first start, and the learner's configuration names it throughout.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "CourseServer/CourseDump.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/GTestReport.h"
#include "TestSupport/OwnNetwork.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/World/World.h"

namespace roadfixture {

using testsupport::occurrences;
using testsupport::Picture;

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

using courseclient::entryTypes;
using courseclient::recordOf;

class RoadFixture : public testing::Test {
protected:
    // Whether the course server keeps its port across restarts: then the port is chosen before its first
    // start.
    enum class ServerPort { Own, Kept };
    explicit RoadFixture(ServerPort port = ServerPort::Own) : m_keepsPort(port == ServerPort::Kept) {}

    // The built course the server serves (the sample course unless a test sets `m_course` or builds its own).
    virtual std::string course() { return m_course; }
    // The port of the course store's server ("serverEP"): the course server's own, unless a test puts
    // something between them.
    virtual unsigned short storePort() { return m_port; }
    // Lines of the "UserConfig" section after its default domain.
    virtual std::string userConfig() { return {}; }
    // Configuration sections after the ones every road test has (the server, the login scene, the stores).
    virtual std::string extraConfig() { return {}; }

    void SetUp() override {
        ASSERT_TRUE(m_world.ok()) << m_world.why();
        if (m_keepsPort) {
            // A port of its own kept across restarts: where no namespace of the test's own holds it, only in
            // the entry of the fixed ports.
            ORR_SKIP_UNLESS_FIXED_PORTS();
            m_port = testsupport::World::freePort();
            ASSERT_NE(m_port, 0);
        }
        m_course = course();
        startServer();
        ASSERT_TRUE(server().running()) << server().log();
        m_port = server().port();
        // Keys held a moment on a busy machine would repeat.
        testsupport::runProgram({"xset", "r", "off"});
        writeConfig();
    }
    // The learner's configuration for the course server, from the virtuals above (again after a test changed
    // what they give).
    void writeConfig() {
        m_world.writeCourseConfig({.port = m_port,
                                   .storePort = storePort(),
                                   .userConfig = userConfig(),
                                   .sections = extraConfig()});
    }
    void TearDown() override {
        stop();
        m_world.stopServer();
    }

    // The course server on the test's port (its own choice at the first start, unless kept), with the same
    // state each time.
    void startServer() { m_world.startServer(m_course, m_port); }
    void stopServer() { m_world.stopServer(); }
    testsupport::CourseServer& server() { return *m_world.server(); }

    // Starts the program (its standard error to a log of its own, numbered by the start) and waits for its
    // first frame and its window; without `interactive`, only starts it.
    void start(bool interactive = true) {
        m_world.startProgram({.program = m_program});
        if (!interactive)
            return;
        ASSERT_TRUE(waitForLog("First frame")) << log();
        ASSERT_FALSE(awaitWindow().empty());
    }
    // The program's window (looked for while the program runs) as the stage of the input and the shots; empty
    // when it has none.
    const std::string& awaitWindow() {
        m_stage = m_world.stage();
        m_window = m_stage.window();
        return m_window;
    }
    void startProgram(bool interactive = true) { start(interactive); }
    // Ends the program with the signal (as the desktop would with SIGTERM) and waits for it; its wait status
    // (-1 when it was not running).
    int stop(int signal = SIGTERM) { return m_world.stopProgram(signal); }
    int stopProgram(int signal) { return stop(signal); }
    // Whether the program still runs; once it ended, exitStatus() is its wait status.
    bool running() { return program() != nullptr && program()->running(); }
    int exitStatus() const { return program() ? program()->status() : -1; }
    // Waits (up to 60 s) for the program to end by itself; its wait status, or -1 when it still runs.
    int waitForExit() { return program() ? program()->waitForExit(60) : -1; }
    std::string log() const { return program() ? program()->log() : std::string(); }

    // Waits (up to `seconds`) until the log of this start holds `text` more than `count` times.
    bool waitForLog(const std::string& text, size_t count = 0, int seconds = 120) {
        return program() != nullptr && program()->waitForLog(text, count, seconds);
    }
    // The runtime has started the scene (named without its project) more than `before` times.
    bool sceneShows(const std::string& scene, size_t before = 0) {
        return waitForLog("^--IRuntime::SubmitScene '" + scene + "'", before);
    }
    size_t timesShown(const std::string& scene) {
        return occurrences(log(), "^--IRuntime::SubmitScene '" + scene + "'");
    }

    void xdotool(const std::vector<std::string>& args) { m_stage.xdotool(args); }
    // Types the text as a learner would (characters beyond ASCII on keys of their own: testsupport::Stage).
    void type(const std::string& text, int delayMs = 40) { m_stage.type(text, delayMs); }
    void bindKeys(const std::vector<std::string>& keysyms) { m_stage.bindKeys(keysyms); }
    void clickStage(int x, int y) { m_stage.clickStage(x, y); }
    void dragStage(int fromX, int fromY, int toX, int toY) { m_stage.dragStage(fromX, fromY, toX, toY); }
    void logIn(const std::string& name, const std::string& password) { m_stage.logIn(name, password); }
    // The sample course's buttons: "Next" on Hello and "Log off" on the log-off scene, the right answer on
    // Counting.
    void pressNext() { clickStage(0, 145); }
    void answerCounting() { clickStage(-10, 235); }
    // The sample course's road of ada up to Counting: the program started, she logs in, Hello shows, and its
    // "Next" shows Counting (call with ASSERT_NO_FATAL_FAILURE).
    void playAdaToCounting() {
        start();
        ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
        logIn("ada", "apple-five");
        ASSERT_TRUE(sceneShows("Hello")) << log();
        pressNext();
        ASSERT_TRUE(sceneShows("Counting")) << log();
    }
    // The window once `shows` holds for it (taken again and again for up to a minute: the scene's frames
    // reach the screen a while after the log names the scene, the more on a busy machine); the last one
    // taken.
    Picture screenshotWhen(const std::function<bool(const Picture&)>& shows) {
        return m_stage.captureWhen(m_dir / "window.ppm", shows);
    }
    // The window as it shows at once, kept as "<name>.ppm" in the test's folder; the file's path.
    std::string capture(const std::string& name) {
        const std::string path = m_dir / (name + ".ppm");
        m_stage.capture(path);
        return path;
    }
    // The ink width of the dark text in the stage box around (x, y) (stage coordinates, the box `width` wide
    // and `height` high), taken once the scene has drawn some (up to a minute): 0 when there is none.
    int inkWidthAround(int x, int y, int width, int height) {
        const auto inkIn = [&](const Picture& shot) {
            return testsupport::inkColumns(shot, 512 + x - width / 2, 384 + y - height / 2, width, height);
        };
        return inkIn(screenshotWhen([&](const Picture& shot) { return inkIn(shot).first >= 0; })).second;
    }
    // The same, taken once it is within 4 pixels of `expected` (up to a minute): a scene may show the text of
    // its description first and its script's text some frames later.
    int inkWidthAround(int x, int y, int width, int height, double expected) {
        const auto inkWidth = [&](const Picture& shot) {
            return testsupport::inkColumns(shot, 512 + x - width / 2, 384 + y - height / 2, width, height)
                .second;
        };
        return inkWidth(
            screenshotWhen([&](const Picture& shot) { return std::abs(inkWidth(shot) - expected) <= 4.0; }));
    }

    testsupport::ScopedTempDir m_dir;
    testsupport::World m_world{m_dir.path(), {.ownNetwork = true}};
    const testsupport::ProgramHome& m_home = m_world.home();
    unsigned short m_port = 0;
    std::string m_course = testsupport::builtCourse("sample");
    // The program started: the build's unless a test installed one of its own.
    std::string m_program = testsupport::builtProgram("orrindal");
    std::string m_window;

private:
    testsupport::ProgramRun* program() const { return m_world.program(); }

    const bool m_keepsPort;
    testsupport::Stage m_stage;
};

} // namespace roadfixture
