// The remembered learner: with a configuration that remembers the last user and logs in automatically, the
// learner types her name and password once; the next start signs her in without the login scene, and her
// curriculum goes on after the last activity she completed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/Road/RoadFixture.h"

namespace roadremember {

namespace {

using courseclient::CourseDump;
using courseclient::integer;
using courseclient::text;
using roadfixture::entryTypes;
using roadfixture::recordOf;

class RememberedUser : public roadfixture::RoadFixture {
protected:
    std::string userConfig() override { return "RememberLastUser = true\nAutoLogin = true\n"; }

    // Every file under the test's folders that holds the text.
    std::vector<std::string> filesHolding(const std::string& needle) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.path()))
            if (entry.is_regular_file() &&
                testsupport::readFile(entry.path()).find(needle) != std::string::npos)
                found.push_back(entry.path());
        return found;
    }
};

// First start: ada logs in by typing, completes Hello and is in Counting when the program is closed. Her name
// and her password (enciphered, never in the clear) are kept. Second start: no login scene; she is signed in
// and Counting, the activity after the one she completed, shows at once; its right answer leads on to the
// log-off scene, and logging off ends the program. The server holds Hello's completion from the first session
// and Counting's from the second.
TEST_F(RememberedUser, IsSignedInOnTheNextStartAndResumesAfterHerLastCompletedActivity) {
    ASSERT_NO_FATAL_FAILURE(playAdaToCounting());
    ASSERT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        const json_value* hello = recordOf(d["superlog"], "Hello", 1001);
        if (hello == nullptr)
            return false;
        const std::vector<std::string> types = entryTypes(*hello);
        return std::find(types.begin(), types.end(), "ActivityComplete") != types.end();
    })) << server().dump();
    stop();

    EXPECT_FALSE(filesHolding("UserPassword").empty());
    EXPECT_EQ(filesHolding("apple-five"), std::vector<std::string>{}) << "the password is kept in the clear";

    start();
    ASSERT_TRUE(sceneShows("Counting")) << log();
    EXPECT_EQ(timesShown("OrrindalLogin"), 0u) << log();
    EXPECT_EQ(timesShown("Hello"), 0u) << log();
    // The question of Counting ("How many apples?" at 28 points, 280 above the centre) is on the screen.
    EXPECT_GT(inkWidthAround(0, -280, 600, 44), 150);
    clickStage(-10, 235);
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    // "Log off": with automatic login the program does not offer the login scene to another learner; it
    // ends once she is logged off.
    clickStage(0, 145);
    for (int i = 0; i < 1200 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(running()) << log();
    EXPECT_TRUE(WIFEXITED(exitStatus()) && WEXITSTATUS(exitStatus()) == 0) << exitStatus() << "\n" << log();
    EXPECT_EQ(timesShown("OrrindalLogin"), 0u) << log();

    const auto answered = [](const json_value& record) {
        const std::vector<std::string> types = entryTypes(record);
        return text(record["record"]["activity"]) == "Counting" &&
               std::find(types.begin(), types.end(), "AnswerCorrect") != types.end();
    };
    ASSERT_TRUE(courseclient::waitForDump(server(), [&](const CourseDump& d) {
        for (size_t i = 0; i < courseclient::length(d["superlog"]); ++i)
            if (answered(d["superlog"][i]))
                return true;
        return false;
    })) << server().dump();
    CourseDump dump(server().dump());
    const json_value& records = dump["superlog"];
    const json_value* hello = recordOf(records, "Hello", 1001);
    ASSERT_NE(hello, nullptr);
    // Hello once, completed in the first session; Counting begun there and interrupted as the program
    // closed, then begun again and answered in the second.
    std::string countingSession;
    size_t hellos = 0;
    bool interrupted = false;
    for (size_t i = 0; i < courseclient::length(records); ++i) {
        const json_value& record = records[i];
        const std::string activity = text(record["record"]["activity"]);
        const std::vector<std::string> types = entryTypes(record);
        if (activity == "Hello")
            ++hellos;
        if (answered(record))
            countingSession = text(record["session"]);
        else if (activity == "Counting" && text(record["session"]) == text((*hello)["session"]))
            interrupted = std::find(types.begin(), types.end(), "ActivityInterrupt") != types.end();
    }
    const std::vector<std::string> helloTypes = entryTypes(*hello);
    EXPECT_NE(std::find(helloTypes.begin(), helloTypes.end(), "ActivityComplete"), helloTypes.end());
    EXPECT_TRUE(interrupted) << dump.text();
    EXPECT_EQ(hellos, 1u) << dump.text();
    ASSERT_FALSE(countingSession.empty()) << dump.text();
    EXPECT_NE(countingSession, text((*hello)["session"]));
    EXPECT_EQ(integer(dump["cachedobjects"][0]["values"]["Sample"]["CountingScore"]), 100);
}

// A remembered password the server refuses: the start tries it, then shows the login scene, where the
// learner logs in by typing.
class RefusedRememberedUser : public RememberedUser {
protected:
    std::string userConfig() override {
        return "RememberLastUser = true\nAutoLogin = true\nUserName = ada\nClearTextPassword = pear-six\n";
    }
};

TEST_F(RefusedRememberedUser, GetsTheLoginSceneAndCanLogInByTyping) {
    start();
    ASSERT_TRUE(waitForLog("The remembered user could not be signed in")) << log();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_EQ(timesShown("Hello"), 0u) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
}

} // namespace

} // namespace roadremember
