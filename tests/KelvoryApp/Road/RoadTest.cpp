// The road of an activity in the built program: `orrindal` on a private X server, its data folder and
// configuration pointing it at a course server of the test's own (the sample course on 127.0.0.1), driven
// with xdotool as a learner would. The learner logs in on the course's login scene, the curriculum greets her
// by name, routes her by what her data says, and her activities' records and the values the scripts wrote
// reach the server, as its dump shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/Road/AdaRoadRecords.h"
#include "KelvoryApp/Road/RoadFixture.h"

namespace roadtest {

namespace {

using courseclient::CourseDump;
using courseclient::entryTypes;
using courseclient::integer;
using courseclient::length;
using courseclient::recordOf;
using courseclient::text;
using roadfixture::cairoInkWidth;
using roadfixture::occurrences;
using testsupport::Picture;

// The built program against a course server of its own, started for each test.
class Road : public roadfixture::RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        if (!HasFatalFailure() && !IsSkipped())
            start();
    }
};

// The course's login scene comes from the course server (the scene and its script class, which no local store
// holds), its script runs, and the scene fills the stage around its centre: the white panel (560 × 420 around
// the centre, its pen 40,40,40) and the "Log in" button's face (46,125,50) where the description puts them,
// the letterbox bars black.
TEST_F(Road, TheCoursesLoginSceneComesWithItsScriptAndFillsTheStageAroundItsCentre) {
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    const std::string text = log();
    EXPECT_EQ(text.find("Couldn't load missing class file classes\\Main.OrrindalLogin.qxcls"),
              std::string::npos)
        << text;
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
    const Picture shot = screenshotWhen([](const Picture& p) { return p.pixel(512, 414) == "255,255,255"; });
    ASSERT_EQ(shot.width, 1024);
    ASSERT_EQ(shot.height, 768);
    for (const auto& p : points)
        EXPECT_EQ(shot.pixel(p.x, p.y), p.colour) << p.what;
}

// The whole road for "ada": log in (Enter in the password field), the greeting with her name, "Next", routed
// to Counting, the right answer, the log-off scene; the server's dump then holds her activities' records in
// order, each begun and completed in one session, and the values the scripts wrote.
TEST_F(Road, AdaIsGreetedRoutedToCountingAndHerRecordsReachTheServer) {
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    // "Hello, Ada" at 36 points around (0, -40): its ink as wide as Cairo draws the same text, and wider than
    // the bare "Hello" the description holds.
    const double expected = cairoInkWidth("Hello, Ada", "Liberation Sans", 36.0);
    const auto greeting = [](const Picture& p) {
        return testsupport::inkColumns(p, 512 - 250, 384 - 45, 500, 60);
    };
    const Picture hello =
        screenshotWhen([&](const Picture& p) { return std::abs(greeting(p).second - expected) <= 4.0; });
    const auto [left, width] = greeting(hello);
    EXPECT_GE(left, 0);
    EXPECT_NEAR(width, expected, 4.0);
    EXPECT_GT(width, cairoInkWidth("Hello", "Liberation Sans", 36.0) + 20.0);
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("Counting")) << log();
    EXPECT_EQ(occurrences(log(), "^--IRuntime::SubmitScene 'Colours'"), 0u);
    clickStage(-10, 235);
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();

    roadfixture::expectAdasRoadRecords(server());
}

// "ben" (whose data names no favourite) is routed from Hello to Colours, not Counting, and completes it by
// dragging each shape onto the target of its colour: before the last drop the activity is still running,
// after it the log-off scene follows, and once he logs off the server holds the Colours record of his
// session.
TEST_F(Road, BenIsRoutedToColoursAndCompletesItByDraggingTheThreeShapes) {
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ben", "blue-square");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("Colours")) << log();
    EXPECT_EQ(occurrences(log(), "^--IRuntime::SubmitScene 'Counting'"), 0u);
    // Each shape from its place above to the target of its colour below (centres on the stage).
    const struct {
        int fromX, fromY, toX, toY;
    } drags[] = {{-300, -160, 300, 110}, {0, -160, -300, 110}, {300, -160, 0, 110}};
    for (const auto& d : drags) {
        EXPECT_EQ(occurrences(log(), "^--IRuntime::SubmitScene 'Logoff'"), 0u)
            << "the activity ended before its last shape was placed";
        dragStage(d.fromX, d.fromY, d.toX, d.toY);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    // The record of the activity is closed and sent as he logs off.
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();

    ASSERT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        return recordOf(d["superlog"], "Colours") != nullptr;
    })) << server().dump();
    CourseDump dump(server().dump());
    const json_value* coloured = recordOf(dump["superlog"], "Colours");
    ASSERT_NE(coloured, nullptr);
    EXPECT_EQ(integer((*coloured)["learner"]), 1002);
    const std::vector<std::string> types = entryTypes(*coloured);
    EXPECT_NE(std::find(types.begin(), types.end(), "ActivityComplete"), types.end());
    EXPECT_EQ(recordOf(dump["superlog"], "Counting"), nullptr);
}

} // namespace

} // namespace roadtest
