// Broken courses in the built program: the sample course's sources, changed in one place and built by the
// course builder in the test's own folder, served by a course server of the test's own. Whatever is broken,
// the program says what in its log, takes its error path on screen, keeps running, and the learner's event
// log records what happened.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/Road/CourseSources.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "KelvoryApp/Road/StoreRelay.h"

namespace roadbroken {

namespace {

using courseclient::CourseDump;
using courseclient::integer;
using courseclient::length;
using courseclient::text;
using roadfixture::entryTypes;
using roadfixture::recordOf;
using roadfixture::replaceInFile;

// The sample course with a change to its sources (before the build) and to the built course (after it).
class BrokenCourse : public roadfixture::RoadFixture {
protected:
    virtual void changeSources(const std::filesystem::path& /*sources*/) {}
    virtual void changeBuilt(const std::filesystem::path& /*built*/) {}

    std::string course() override {
        const std::filesystem::path sources = roadfixture::copySampleSources(m_dir / "broken-sources");
        changeSources(sources);
        const std::filesystem::path built = roadfixture::buildCourse(sources, m_dir / "broken");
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
            replaceInFile(sources / "scripts/Sample/Counting.java", "super(scene);",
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
    courseclient::waitForDump(server(), [&](const CourseDump& d) {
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
    // The learner is told that the activity cannot be shown, and why.
    EXPECT_TRUE(
        waitForLog("Caption: This activity cannot be shown\nText:\nThe activity Counting cannot start: "
                   "the script of its scene Sample.Counting could not be started"))
        << log();
    expectLoggedOffAndTheProgramGoesOn();
    const std::vector<std::string> types = countingEntries();
    EXPECT_NE(std::find(types.begin(), types.end(), "ActivityBegin"), types.end());
    EXPECT_EQ(std::find(types.begin(), types.end(), "SceneRun"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "Error"), types.end()) << "the record of the failure";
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

// The fetch of the next activity's files fails with the server up: the log names the file missing, the
// learner is told that this activity cannot be shown (not that the network is off: the box names the stores
// asked, the server among them) and logged off before the activity begins, and the server receives a record
// of it in her event log.
TEST_F(MissingScene, TellsTheLearnerAndLogsOffBeforeTheActivityBegins) {
    toTheEndOfHello();
    EXPECT_TRUE(
        waitForLog("Unable to retrieve all files for 'Sample.Counting\nQX\\Sample\\Counting.irt, rev 1"))
        << log();
    EXPECT_TRUE(
        waitForLog("Caption: This activity cannot be shown\nText:\nThe activity Counting cannot start: "
                   "what it needs is in none of the stores Orrindal looks in: samples (the folder "))
        << log();
    EXPECT_TRUE(waitForLog("course (the course server at 127.0.0.1:" + std::to_string(server().port()) + ")"))
        << log();
    EXPECT_TRUE(waitForLog("Orrindal will log off and save your progress.")) << log();
    EXPECT_EQ(log().find("Running offline (no network)"), std::string::npos) << log();
    EXPECT_TRUE(waitForLog("Logging off from IEvaluator::doPreFetchFollowingActivity")) << log();
    expectLoggedOffAndTheProgramGoesOn();
    // ada's event log: Hello completed, the activity that could not start, then her log-out; Counting never
    // begun.
    ASSERT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        const json_value* hello = recordOf(d["superlog"], "Hello", 1001);
        return hello != nullptr &&
               text((*hello)["record"]["entries"][length((*hello)["record"]["entries"]) - 1]["name"]) ==
                   "Logout";
    })) << server().dump();
    CourseDump dump(server().dump());
    const json_value& hello = *recordOf(dump["superlog"], "Hello", 1001);
    const std::vector<std::string> types = entryTypes(hello);
    // The fetch of what follows fails as Hello completes: the note of it comes before Hello's completion.
    const std::vector<std::string> expected{"SupervisorContext", "ActivityBegin",    "SceneRun", "Error",
                                            "ActivityComplete",  "ActivityInterrupt"};
    EXPECT_EQ(types, expected) << dump.text();
    const json_value& failure = hello["record"]["entries"][3];
    EXPECT_EQ(text(failure["name"]), "ActivityCannotStart") << dump.text();
    EXPECT_EQ(text(failure["data"]["Where"]), "Counting") << dump.text();
    EXPECT_NE(text(failure["data"]["Message"]).find("in none of the stores Orrindal looks in"),
              std::string::npos)
        << dump.text();
    EXPECT_EQ(recordOf(dump["superlog"], "Counting", 1001), nullptr) << dump.text();
}

// The decision after Hello holds a criterion that does not parse. The builder refuses such a routing file, so
// the built definitions (gzip streams of the streamed objects: the entry point's and the deferred one) are
// changed after the build: the criterion's
// text is replaced by one of the same length.
class UnparsableCriterion : public BrokenCourse {
protected:
    void changeBuilt(const std::filesystem::path& built) override {
        const char* script = R"py(import gzip, sys
for path in sys.argv[1:]:
    data = gzip.decompress(open(path, 'rb').read())
    if b"{next} = 'Counting'" in data:
        open(path, 'wb').write(gzip.compress(data.replace(b"{next} = 'Counting'", b")))))))))))))))))))"), mtime=0))
        print(path)
)py";
        std::vector<std::string> args{"/usr/bin/python3", "-c", script};
        for (const auto& entry : std::filesystem::directory_iterator(built / "routing"))
            if (entry.path().extension() != ".ini")
                args.push_back(entry.path());
        EXPECT_FALSE(testsupport::runProgram(args).empty()) << "no definition holds the criterion";
    }
};

// The criterion is reported as it is compiled and evaluated, counts as false, and the decision follows its
// next rule: ada, whose data says Counting, plays Colours instead, and her event log and data say so.
TEST_F(UnparsableCriterion, CountsAsFalseAndTheDecisionFollowsTheNextRule) {
    toTheEndOfHello();
    EXPECT_TRUE(waitForLog("CriteriaParser could not evaluate: )))))))))))))))))))")) << log();
    EXPECT_TRUE(waitForLog("'IStringCriteria parse failed in validate!' while trying to compile criteria."))
        << log();
    EXPECT_TRUE(waitForLog("while trying to evaluate criteria. Actual string follows.")) << log();
    ASSERT_TRUE(sceneShows("Colours")) << log();
    EXPECT_EQ(timesShown("Counting"), 0u) << log();
    const struct {
        int fromX, fromY, toX, toY;
    } drags[] = {{-300, -160, 300, 110}, {0, -160, -300, 110}, {300, -160, 0, 110}};
    for (const auto& d : drags) {
        dragStage(d.fromX, d.fromY, d.toX, d.toY);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    EXPECT_TRUE(running());

    ASSERT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        return recordOf(d["superlog"], "Colours", 1001) != nullptr;
    })) << server().dump();
    CourseDump dump(server().dump());
    const std::vector<std::string> types = entryTypes(*recordOf(dump["superlog"], "Colours", 1001));
    EXPECT_NE(std::find(types.begin(), types.end(), "ActivityBegin"), types.end()) << dump.text();
    EXPECT_NE(std::find(types.begin(), types.end(), "ActivityComplete"), types.end()) << dump.text();
    EXPECT_EQ(recordOf(dump["superlog"], "Counting", 1001), nullptr) << dump.text();
    const json_value& objects = dump["cachedobjects"];
    for (size_t i = 0; i < length(objects); ++i)
        if (integer(objects[i]["learner"]) == 1001)
            EXPECT_EQ(text(objects[i]["values"]["Sample"]["Next"]), "Counting");
}

// The course store's server goes away in the middle of the transfer of Counting's files.
class DroppedDownload : public BrokenCourse {
protected:
    unsigned short storePort() override {
        m_relay = std::make_unique<roadfixture::StoreRelay>(server().port());
        return m_relay->port();
    }
    void TearDown() override {
        BrokenCourse::TearDown();
        m_relay.reset();
    }
    std::unique_ptr<roadfixture::StoreRelay> m_relay;
};

// The download fails, is retried and fails again; the log names the files, the learner is told and logged
// off; the store's server back, the program takes the next learner.
TEST_F(DroppedDownload, TellsTheLearnerAndLogsOffAndTakesTheNextLearner) {
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    m_relay->mode(roadfixture::StoreRelay::kDrop);
    clickStage(0, 145);
    EXPECT_TRUE(waitForLog("Server or peer did not finish transferring files- Exception :")) << log();
    EXPECT_TRUE(waitForLog("Retrying download.")) << log();
    EXPECT_TRUE(waitForLog("Error state in IAssetDownloadMgr that is waiting! ==> Sample.Counting")) << log();
    EXPECT_TRUE(waitForLog("Orrindal will log off and attempt to save progress.")) << log();
    EXPECT_TRUE(waitForLog("Logging off from IEvaluator::doPreFetchFollowingActivity")) << log();
    EXPECT_GT(m_relay->cut(), 1) << "the download was not tried again";
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    m_relay->mode(roadfixture::StoreRelay::kPass);
    expectLoggedOffAndTheProgramGoesOn();
    // ada's event log: Hello completed, then her log-out; Counting never begun.
    ASSERT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        const json_value* hello = recordOf(d["superlog"], "Hello", 1001);
        const std::vector<std::string> types =
            hello != nullptr ? entryTypes(*hello) : std::vector<std::string>();
        return !types.empty() && types.back() == "ActivityInterrupt";
    })) << server().dump();
    CourseDump dump(server().dump());
    EXPECT_EQ(recordOf(dump["superlog"], "Counting", 1001), nullptr) << dump.text();
}

} // namespace

} // namespace roadbroken
