// The run-time self-update: the course server publishes a newer runtime format than the program's, and the
// scene of the next activity is written in it. The program learns from the server that a newer runtime is
// needed, starts its update and, once nobody is logged in, counts down on its splash screen before it ends.
// The course server offers no newer runtime, so the update ends in its error state: the countdown is the one
// of a failed update, and the program shuts down.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KelvoryApp/Road/RoadSupport.h"
#include "TestSupport/FileContents.h"

namespace roadupdate {

namespace {

constexpr const char* kUpdateStarted =
    "IAppFramework received a RT Version Mismatch and is starting RT update";
constexpr const char* kCountdown = "An updated version of The Kelvory is required to run.";

class SelfUpdate : public roadsupport::RoadWorld {
protected:
    // A copy of the sample course whose Counting scene is written in the next runtime format (the header's
    // second big-endian word), and whose server publishes that format.
    std::string newerCourse() {
        const std::filesystem::path copy = m_dir / "newer-course";
        std::filesystem::copy(testsupport::builtCourse("sample"), copy,
                              std::filesystem::copy_options::recursive);
        const std::filesystem::path scene = copy / "store/QX/Sample/Counting.irt";
        std::string bytes = testsupport::readFile(scene.string());
        EXPECT_EQ(bytes.substr(0, 8), std::string("SCEN\x00\x09\x00\x44", 8));
        bytes[7] = '\x45';
        std::ofstream(scene, std::ios::binary | std::ios::trunc) << bytes;
        std::ofstream(copy / "course.ini", std::ios::app)
            << "\n[Supervisor]\nRuntimeFormatVersion = 0x90045\n";
        return copy.string();
    }

    // The update's countdown from 10 seconds shows, the program ends by itself, normally.
    void expectCountdownAndEnd() {
        ASSERT_TRUE(waitForLog(std::string(kCountdown))) << log();
        EXPECT_TRUE(waitForLog("shutdown in: 10secs")) << log();
        const int status = waitForExit();
        EXPECT_TRUE(WIFEXITED(status)) << status << "\n" << log();
        const std::string text = log();
        EXPECT_NE(text.find("shutdown in: 1secs"), std::string::npos) << text;
        EXPECT_NE(text.find("shutdown in: 0secs"), std::string::npos) << text;
    }
};

// The server is replaced, while ada plays Hello, by one that publishes the newer format; pressing "Next"
// fetches Counting, written in it: the program asks the server, starts the update, does not play the scene,
// logs ada off and counts down.
TEST_F(SelfUpdate, TheNextSceneNeedingANewerRuntimeStartsTheUpdateAndTheCountdown) {
    const std::string newer = newerCourse();
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    EXPECT_EQ(roadsupport::countOf(log(), kUpdateStarted), 0u);
    stopServer();
    m_course = newer;
    startServer();
    ASSERT_TRUE(server().running()) << server().log();
    pressNext();
    ASSERT_TRUE(waitForLog(kUpdateStarted)) << log();
    ASSERT_NO_FATAL_FAILURE(expectCountdownAndEnd());
    EXPECT_EQ(roadsupport::countOf(log(), "^--IRuntime::SubmitScene 'Counting'"), 0u) << log();
}

// A server that publishes the newer format from the start: the start-up's check of it starts the update
// before anyone logs in, and the countdown follows.
TEST_F(SelfUpdate, AServerOfANewerRuntimeAtStartUpStartsTheUpdateAndTheCountdown) {
    stopServer();
    m_course = newerCourse();
    startServer();
    ASSERT_TRUE(server().running()) << server().log();
    // The program may count down and end before its window is looked for.
    startProgram(false);
    ASSERT_TRUE(waitForLog(kUpdateStarted)) << log();
    ASSERT_NO_FATAL_FAILURE(expectCountdownAndEnd());
}

} // namespace

} // namespace roadupdate
