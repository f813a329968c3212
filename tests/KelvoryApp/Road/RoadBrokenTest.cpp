// Broken courses in the built program: the sample course's sources, changed in one place and built by the
// course builder in the test's own folder, served by a course server of the test's own. Whatever is broken,
// the program says what in its log, takes its error path on screen, keeps running, and the learner's event
// log records what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "KelvoryApp/Road/RoadFixture.h"

namespace roadbroken {

namespace {

using courseclient::CourseDump;
using courseclient::integer;
using courseclient::length;
using courseclient::text;
using roadfixture::entryTypes;
using roadfixture::recordOf;

// Replaces the first `from` in the file by `to`; false when the file does not hold it.
bool replaceIn(const std::filesystem::path& file, const std::string& from, const std::string& to) {
    std::string contents = testsupport::readFile(file);
    const size_t at = contents.find(from);
    if (at == std::string::npos)
        return false;
    contents.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
    return true;
}

// The sample course with a change to its sources (before the build) and to the built course (after it).
class BrokenCourse : public roadfixture::RoadFixture {
protected:
    virtual void changeSources(const std::filesystem::path& /*sources*/) {}
    virtual void changeBuilt(const std::filesystem::path& /*built*/) {}

    std::string course() override {
        const std::filesystem::path sources = m_dir / "broken-sources";
        const std::filesystem::path built = m_dir / "broken";
        std::filesystem::copy(testsupport::sourceDir() + "/courses/sample", sources,
                              std::filesystem::copy_options::recursive);
        changeSources(sources);
        const std::string tree = testsupport::buildTree();
        testsupport::runProgram({tree + "/bin/orrindal-course-build", sources, built, "--classpath",
                                 tree + "/src/KelvoryApp/scripts/javac", "--classconv",
                                 testsupport::sourceDir() + "/tools/classconv.py", "--javac", "javac",
                                 "--python", "/usr/bin/python3"});
        changeBuilt(built);
        return built;
    }

    // Logs ada in and presses "Next" on Hello.
    void toTheEndOfHello() {
        start();
        ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
        logIn("ada", "apple-five");
        ASSERT_TRUE(sceneShows("Hello")) << log();
        clickStage(0, 145);
    }
    void expectLoggedOffAndTheProgramGoesOn();
    std::vector<std::string> countingEntries();
};

// Counting's script fails as its scene is loaded: its constructor indexes past the end of an array.
class ThrowingScript : public BrokenCourse {
protected:
    void changeSources(const std::filesystem::path& sources) override {
        ASSERT_TRUE(
            replaceIn(sources / "scripts/Sample/Counting.java", "super(scene);",
                      "super(scene);\n        int[] none = new int[0];\n        none[scene & 0] = 1;"));
    }
};

// The error path's end: the program's log-off scene (named "Logoff"; the course's goodbye scene is never
// reached), the login scene again, and the program still running: the next learner logs in and is greeted.
void BrokenCourse::expectLoggedOffAndTheProgramGoesOn() {
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    EXPECT_EQ(timesShown("Logoff"), 1u) << log();
    EXPECT_EQ(timesShown("Counting"), 0u) << log();
    logIn("ben", "blue-square");
    ASSERT_TRUE(sceneShows("Hello", 1)) << log();
    EXPECT_TRUE(running());
}

// ada's Counting record in the server's dump once the log-off has closed it (its entry types), empty when
// none came.
std::vector<std::string> BrokenCourse::countingEntries() {
    std::vector<std::string> types;
    courseclient::waitForDump(*m_server, [&](const CourseDump& d) {
        const json_value* record = recordOf(d["superlog"], "Counting", 1001);
        types = record != nullptr ? entryTypes(*record) : std::vector<std::string>();
        return std::find(types.begin(), types.end(), "ActivityInterrupt") != types.end();
    });
    return types;
}

// Counting's scene fails as it is prepared, so the road takes the scene action's failure path: the script's
// fault and the two records of the failure in the log, the log-off, and in ada's event log Counting begun,
// never run, and interrupted by the log-off.
TEST_F(ThrowingScript, TakesTheSceneActionsFailurePathAndTheProgramGoesOn) {
    toTheEndOfHello();
    EXPECT_TRUE(waitForLog("Array out of bounds")) << log();
    EXPECT_TRUE(waitForLog("Failure running scene named: Sample.Counting")) << log();
    EXPECT_TRUE(waitForLog("Attempting to recover and run logoff instead of: Sample.Counting")) << log();
    expectLoggedOffAndTheProgramGoesOn();
    const std::vector<std::string> types = countingEntries();
    EXPECT_NE(std::find(types.begin(), types.end(), "ActivityBegin"), types.end());
    EXPECT_EQ(std::find(types.begin(), types.end(), "SceneRun"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "ActivityInterrupt"), types.end());
}

// Counting's scene is in no store: neither the course server's store nor its packs hold it.
class MissingScene : public BrokenCourse {
protected:
    void changeBuilt(const std::filesystem::path& built) override {
        ASSERT_TRUE(std::filesystem::remove(built / "store/QX/Sample/Counting.irt"));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(built / "packs"))
            if (entry.path().filename().string().rfind("Sample_Counting_scene.", 0) == 0)
                std::filesystem::remove(entry.path());
    }
};

// The fetch of the next activity's files fails: the log names the file missing, the learner is told (the
// box, answered in headless mode) and logged off before the activity begins.
TEST_F(MissingScene, TellsTheLearnerAndLogsOffBeforeTheActivityBegins) {
    toTheEndOfHello();
    EXPECT_TRUE(
        waitForLog("Unable to retrieve all files for 'Sample.Counting\nQX\\Sample\\Counting.irt, rev 1"))
        << log();
    EXPECT_TRUE(waitForLog("Orrindal will log off and attempt to save progress.")) << log();
    EXPECT_TRUE(waitForLog("Logging off from IEvaluator::doPreFetchFollowingActivity")) << log();
    expectLoggedOffAndTheProgramGoesOn();
    // ada's event log: Hello completed, then her log-out; Counting never begun.
    ASSERT_TRUE(courseclient::waitForDump(*m_server, [](const CourseDump& d) {
        const json_value* hello = recordOf(d["superlog"], "Hello", 1001);
        return hello != nullptr &&
               text((*hello)["record"]["entries"][length((*hello)["record"]["entries"]) - 1]["name"]) ==
                   "Logout";
    })) << m_server->dump();
    CourseDump dump(m_server->dump());
    const std::vector<std::string> types = entryTypes(*recordOf(dump["superlog"], "Hello", 1001));
    const std::vector<std::string> expected{"SupervisorContext", "ActivityBegin", "SceneRun",
                                            "ActivityComplete", "ActivityInterrupt"};
    EXPECT_EQ(types, expected) << dump.text();
    EXPECT_EQ(recordOf(dump["superlog"], "Counting", 1001), nullptr) << dump.text();
}

} // namespace

} // namespace roadbroken
