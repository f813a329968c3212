// Log-off and the next learner: the first learner's session ends with the program's log-off scene and a
// fresh script machine, the login scene comes back, and the second learner who logs in meets nothing of the
// first one's session: not her name, not her data (her save point, her score), not her event-log session.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KelvoryApp/Road/RoadFixture.h"

namespace roadlogoff {

namespace {

using courseclient::CourseDump;
using courseclient::integer;
using courseclient::length;
using courseclient::text;
using roadfixture::entryTypes;
using roadfixture::occurrences;
using roadfixture::recordOf;

class LogOff : public roadfixture::RoadFixture {
protected:
    // The debug records say when the script machine stops and starts.
    testsupport::ScopedEnv m_logLevel{"ORRINDAL_LOG_LEVEL", std::string("7")};

    // The cached learner data object of the learner in the dump, or null.
    static const json_value* learnerData(const CourseDump& dump, long long learner) {
        const json_value& objects = dump["cachedobjects"];
        for (size_t i = 0; i < length(objects); ++i)
            if (integer(objects[i]["learner"]) == learner)
                return &objects[i];
        return nullptr;
    }
};

// ada plays to the end and logs off: the log-off scene shows, the script machine is stopped and started
// again, the login scene shows. ben logs in: "Hello, Ben" (as wide as Cairo draws it), then Colours, his own
// route, although ada's data holds a save point at Counting and her Next is Counting. The server then holds
// ben's records under his learner and a session of his own, and his data has none of ada's values.
TEST_F(LogOff, TheNextLearnerMeetsNothingOfTheFirstLearnersSession) {
    ASSERT_NO_FATAL_FAILURE(playAdaToCounting());
    clickStage(-10, 235);
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    const size_t logoffsBefore = timesShown("Logoff");
    const size_t stopsBefore = occurrences(log(), "Stopping the script machine.");
    const size_t startsBefore = occurrences(log(), "Starting the script machine.");
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    // The program's own log-off scene ran ("Logging Off..." while the session closes), once.
    EXPECT_NE(log().find("Logging Off..."), std::string::npos) << log();
    // The program's log-off scene (named "Logoff" as well) shows once after the course's goodbye scene.
    EXPECT_EQ(timesShown("Logoff"), logoffsBefore + 1) << log();
    EXPECT_EQ(occurrences(log(), "Stopping the script machine."), stopsBefore + 1) << log();
    EXPECT_EQ(occurrences(log(), "Starting the script machine."), startsBefore + 1) << log();
    const std::string loginAt = "^--IRuntime::SubmitScene 'OrrindalLogin'";
    const std::string text0 = log();
    EXPECT_LT(text0.rfind("Starting the script machine."), text0.rfind(loginAt));

    logIn("ben", "blue-square");
    ASSERT_TRUE(sceneShows("Hello", 1)) << log();
    // His name, not hers: the greeting's ink as wide as Cairo draws "Hello, Ben".
    const double greeting = roadfixture::cairoInkWidth("Hello, Ben", "Liberation Sans", 36.0);
    EXPECT_NEAR(inkWidthAround(0, -40, 500, 60, greeting), greeting, 4.0);
    EXPECT_EQ(timesShown("Counting"), 1u) << "ada's save point reached ben";
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("Colours")) << log();
    EXPECT_EQ(timesShown("Counting"), 1u) << "ada's route reached ben";

    ASSERT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        const json_value* data = learnerData(d, 1002);
        return recordOf(d["superlog"], "Hello", 1002) != nullptr &&
               recordOf(d["superlog"], "Goodbye", 1001) != nullptr && data != nullptr &&
               !text((*data)["values"]["Sample"]["Next"]).empty();
    })) << server().dump();
    CourseDump dump(server().dump());
    const json_value& records = dump["superlog"];
    const json_value* adaHello = recordOf(records, "Hello", 1001);
    const json_value* benHello = recordOf(records, "Hello", 1002);
    ASSERT_NE(adaHello, nullptr);
    ASSERT_NE(benHello, nullptr);
    const std::string adaSession = text((*adaHello)["session"]);
    const std::string benSession = text((*benHello)["session"]);
    EXPECT_FALSE(adaSession.empty());
    EXPECT_FALSE(benSession.empty());
    EXPECT_NE(adaSession, benSession);
    // Every record of a session is its learner's.
    for (size_t i = 0; i < length(records); ++i) {
        const std::string session = text(records[i]["session"]);
        const std::string activity = text(records[i]["record"]["activity"]);
        if (session == adaSession)
            EXPECT_EQ(integer(records[i]["learner"]), 1001) << activity;
        if (session == benSession)
            EXPECT_EQ(integer(records[i]["learner"]), 1002) << activity;
    }
    // ada's Counting ends with its completion; what followed (the goodbye scene, the log-off) is filed under
    // Goodbye.
    const json_value* counted = recordOf(records, "Counting", 1001);
    ASSERT_NE(counted, nullptr);
    const std::vector<std::string> types = entryTypes(*counted);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), "ActivityComplete") << dump.text();
    EXPECT_EQ(std::count(types.begin(), types.end(), "ActivityBegin"), 1) << dump.text();
    const json_value* goodbye = recordOf(records, "Goodbye", 1001);
    ASSERT_NE(goodbye, nullptr) << dump.text();
    EXPECT_EQ(text((*goodbye)["session"]), adaSession);
    const std::vector<std::string> goodbyeTypes = entryTypes(*goodbye);
    EXPECT_NE(std::find(goodbyeTypes.begin(), goodbyeTypes.end(), "ActivityBegin"), goodbyeTypes.end());
    // ben's data: his own route, none of ada's values.
    const json_value* benData = learnerData(dump, 1002);
    ASSERT_NE(benData, nullptr);
    const json_value& sample = (*benData)["values"]["Sample"];
    EXPECT_EQ(text(sample["Next"]), "Colours") << dump.text();
    EXPECT_EQ(sample["CountingScore"].type, json_none) << dump.text();
    const json_value* adaData = learnerData(dump, 1001);
    ASSERT_NE(adaData, nullptr);
    EXPECT_EQ(integer((*adaData)["values"]["Sample"]["CountingScore"]), 100);
}

} // namespace

} // namespace roadlogoff
