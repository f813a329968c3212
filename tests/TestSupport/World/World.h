// One way to start the world a program test (or a benchmark of the program) needs, each part when asked: a
// network namespace of its own (where one can be made), a private X server, the learner's folders with the
// program's environment, a course server with a course of the test's choosing, the built program started as a
// user starts it (its log read as it grows), and its stage for input and screenshots. A test keeps one World
// for its length; the parts end in the reverse order, the namespace last.
//
//     testsupport::ScopedTempDir dir;
//     testsupport::World world(dir.path(), {.ownNetwork = true});
//     ASSERT_TRUE(world.ok()) << world.why();
//     testsupport::CourseServer& server = world.startServer(testsupport::builtCourse("sample"));
//     world.writeCourseConfig({.port = server.port()});
//     testsupport::ProgramRun& program = world.startProgram();
//     ASSERT_TRUE(program.waitForLog("First frame")) << program.log();
//     testsupport::Stage stage = world.stage();
//     stage.logIn("ada", "apple-five");
//
// docs/patterns/program-tests.md shows the fixtures made of it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/ProgramHome.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/World/CourseServer.h"
#include "TestSupport/World/NetNamespace.h"
#include "TestSupport/World/Processes.h"
#include "TestSupport/World/Program.h"
#include "TestSupport/World/Stage.h"
#include "TestSupport/World/XServer.h"

namespace testsupport {

struct WorldSetup {
    // The X server's screen; empty: no X server (DISPLAY is left as it is).
    std::string screen = "1280x1024x24";
    // The test's thread, and all it starts, in a network namespace of its own where one can be made
    // (inOwnNetwork() says whether it is).
    bool ownNetwork = false;
    // ORRINDAL_HEADLESS=1 (message boxes answered with their first button); false: unset.
    bool headless = true;
    // ORRINDAL_EXIT_AFTER_FRAMES and ORRINDAL_LOG_LEVEL; unset when not given.
    std::optional<int> exitAfterFrames = {};
    std::optional<int> logLevel = {};
};

class World {
public:
    // The learner's folders are under `folder` (the test's temporary folder).
    explicit World(std::filesystem::path folder, const WorldSetup& setup = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Whether the parts asked for are there (the X server started); why() says what is missing.
    bool ok() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }
    const std::filesystem::path& folder() const { return m_folder; }
    const ProgramHome& home() const { return m_home; }
    // Whether the test runs in a network namespace of its own.
    bool inOwnNetwork() const { return m_inside.ok(); }
    // The namespace's whys when it was asked for and could not be made.
    const std::string& whyNoOwnNetwork() const { return m_whyNoNetwork; }

    // The X server (":N"; empty without one). A new one replaces it with the screen given (a program on the
    // old one should be stopped first).
    std::string display() const { return m_display ? m_display->display() : std::string(); }
    bool restartDisplay(const std::string& screen);
    void stopDisplay();

    // Sets (or, with nullopt, removes) a variable of this process's environment until the world ends.
    void setEnv(const char* name, const std::optional<std::string>& value);

    // The course server with `course`, its state in the world's folder ("state.sqlite", kept across
    // restarts), on `port` (0: one of its choosing; see freePort()). A running one is stopped first.
    CourseServer& startServer(const std::string& course, unsigned short port = 0, const Args& extra = {},
                              const Args& launcher = {});
    void stopServer();
    CourseServer* server() const { return m_server.get(); }
    // A port of 127.0.0.1 nothing listens on now, to start the server on when it must keep its port across
    // restarts from the first start on; see freeTcpPort().
    static unsigned short freePort() { return freeTcpPort(); }

    // The user configuration ("QX.Ini", its folder made first): the text, or the one for a course server.
    void writeUserIni(const std::string& text) const { m_home.writeUserIni(text); }
    void writeCourseConfig(const CourseConfig& config) const {
        m_home.writeUserIni(courseConfigText(config));
    }
    // The program stays off the network ("GoOnline" false in its preferences).
    void stayOffline() const;

    // Starts the program (the log is "<folder>/orrindal-<n>.log" of the n-th start unless `start` names one);
    // the run before it is stopped first.
    ProgramRun& startProgram(ProgramStart start = {});
    ProgramRun* program() const { return m_program.get(); }
    // Ends the program's run with the signal (see ProgramRun::stop); -1 when none runs.
    int stopProgram(int signal = SIGTERM);
    // The program's stage on the world's X server: its window, once it has one (empty before).
    Stage stage() const;

private:
    std::filesystem::path m_folder;
    std::string m_why;
    std::string m_whyNoNetwork;
    std::unique_ptr<NetNamespace> m_network;
    NetNamespace::Entered m_inside;
    std::unique_ptr<XServer> m_display;
    std::vector<std::unique_ptr<ScopedEnv>> m_displayEnvironment;
    std::vector<std::unique_ptr<ScopedEnv>> m_environment;
    ProgramHome m_home;
    std::unique_ptr<CourseServer> m_server;
    std::unique_ptr<ProgramRun> m_program;
    int m_starts = 0;
};

} // namespace testsupport
