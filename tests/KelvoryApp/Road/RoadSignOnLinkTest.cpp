// A sign-on link opened while the program runs: a second start of `orrindal` with the link as its only
// argument (what a click on a link in a school portal does) hands it to the running program and ends with 0.
// The sample course's login scene signs the learner of the link's token in (its script's IAdminSSOLogin): the
// course server used the token and opened her session, and her first activity runs. A token used before, or
// one the server does not know, leaves her at the login scene, which says that the link has expired, and a
// typed login still works. A login scene whose script does not take the link (the program's own sample scene
// here) leaves it to the program, which signs the learner in as start-up does with a link, or says in its
// box that the link has expired, as it does at start for a link it was started with.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "KelvoryApp/Road/RoadFixture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"

namespace roadsignonlink {

namespace {

using courseclient::CourseDump;
using courseclient::integer;
using courseclient::length;

constexpr const char* kAdaToken = "ada-sso-4c1e7b";
constexpr const char* kBenToken = "ben-sso-92d0fa";
// What the sample login scene says of a link whose token the server refuses: the program's own words for the
// refusal (the "Text" of its "LoginFailure", which the scene shows before a text of its own).
constexpr const char* kExpired = "The sign-on link has expired. Log in with your name and password.";

class SignOnLink : public roadfixture::RoadFixture {
protected:
    std::string userConfig() override { return m_token.empty() ? "" : "SSOToken = " + m_token + "\n"; }
    // The configuration with another login scene.
    void useLoginScene(const std::string& scene) {
        std::string text = testsupport::readFile(m_home.userIni());
        const std::string line = "LoginScene = Main.OrrindalLogin\n";
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, line.size(), "LoginScene = " + scene + "\n");
        std::ofstream(m_home.userIni(), std::ios::trunc) << text;
    }
    // The link as a portal hands it to the desktop: a second start with the URL only, which hands it to the
    // running program; its exit status (the start is bounded, in case nothing takes the link).
    int openLink(const std::string& token) {
        std::string out;
        return testsupport::runProgramStatus(
            {"timeout", "60", testsupport::builtProgram("orrindal"), "orrindal://doSSO?token=" + token}, out);
    }
    // The learner's session at the server and her token used.
    static bool signedOnAtTheServer(const CourseDump& dump, long long learner) {
        bool session = false, used = false;
        for (size_t i = 0; i < length(dump["sessions"]); ++i)
            session = session || integer(dump["sessions"][i]["oid"]) == learner;
        for (size_t i = 0; i < length(dump["ssotokens"]); ++i)
            used = used || (integer(dump["ssotokens"][i]["oid"]) == learner &&
                            dump["ssotokens"][i]["used"].type == json_integer);
        return session && used;
    }
    // The login scene's message line (stage (0, 150), inside the panel's border) is as wide as Cairo draws
    // the text.
    void expectMessage(const std::string& text) {
        const double expected = roadfixture::cairoInkWidth(text, "Liberation Sans", kMessagePoints);
        EXPECT_NEAR(inkWidthAround(0, 150, 540, 40, expected), expected, 4.0) << text;
    }
    // The point size of a text without one of its own (the message line's).
    static constexpr double kMessagePoints = 10.0;

    // A sign-on token in the configuration ("UserConfig"), which signs its learner in at start.
    std::string m_token;
    // The hand-over's socket lives in the user's run-time folder: one of the test's own.
    testsupport::ScopedTempDir m_runtime;
    testsupport::ScopedEnv m_runtimeDir{"XDG_RUNTIME_DIR", m_runtime.path()};
    // The login's answers are logged from level 7.
    testsupport::ScopedEnv m_logLevel{"ORRINDAL_LOG_LEVEL", std::string("7")};
};

// The link signs ada in: the server used her token and opened her session, and Hello greets her.
TEST_F(SignOnLink, TheLoginSceneSignsTheLearnerOfTheLinkIn) {
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_EQ(openLink(kAdaToken), 0);
    ASSERT_TRUE(sceneShows("Hello")) << log();
    EXPECT_NE(log().find("The login scene signs the learner in with the sign-on link."), std::string::npos)
        << log();
    const double adaGreeting = roadfixture::cairoInkWidth("Hello, Ada", "Liberation Sans", 36.0);
    EXPECT_NEAR(inkWidthAround(0, -40, 500, 60, adaGreeting), adaGreeting, 4.0);
    EXPECT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        return signedOnAtTheServer(d, 1001);
    })) << server().dump();
    EXPECT_EQ(log().find(kAdaToken), std::string::npos) << "no log line holds the token";
    EXPECT_EQ(testsupport::readFile(m_home.userIni()).find(kAdaToken), std::string::npos);
}

// ada's token was used by a start-up sign-in; the same link later, and one the server does not know, leave
// the login scene saying that the link has expired; she then logs in with her name and password.
TEST_F(SignOnLink, AUsedOrUnknownTokenLeavesTheLoginSceneSayingTheLinkHasExpired) {
    m_token = kAdaToken;
    writeConfig();
    start();
    ASSERT_TRUE(sceneShows("Hello")) << log();
    stop();
    m_token.clear();
    writeConfig();

    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    for (const std::string& token : {std::string(kAdaToken), std::string("no-such-token-71")}) {
        SCOPED_TRACE(token);
        const size_t refusals = roadfixture::occurrences(log(), "IAdmin::login returned invalidToken.");
        EXPECT_EQ(openLink(token), 0);
        ASSERT_TRUE(waitForLog("IAdmin::login returned invalidToken.", refusals)) << log();
        expectMessage(kExpired);
    }
    EXPECT_EQ(timesShown("Hello"), 0u) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
}

// A link the program was started with (its token in the configuration, as start-up keeps it) whose token the
// server does not know: the login scene shows, and the program's box says that the link has expired.
TEST_F(SignOnLink, AnUnknownTokenAtStartShowsTheLoginSceneAndTheBox) {
    m_token = "no-such-token-73";
    writeConfig();
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    ASSERT_TRUE(waitForLog("Caption: Sign-on link")) << log();
    EXPECT_NE(log().find("This sign-on link has expired"), std::string::npos) << log();
    EXPECT_EQ(timesShown("Hello"), 0u) << log();
}

// The program's own sample scene as the login scene: its script does not take the link, so the program signs
// ben in with it, and his first activity runs; an unknown token gets the program's box.
TEST_F(SignOnLink, WithoutTheLoginScenesHandlerTheProgramSignsTheLearnerIn) {
    useLoginScene("Samples.Welcome");
    start();
    ASSERT_TRUE(sceneShows("Welcome")) << log();
    EXPECT_EQ(openLink("no-such-token-72"), 0);
    ASSERT_TRUE(waitForLog("Caption: Sign-on link")) << log();
    EXPECT_NE(log().find("This sign-on link has expired"), std::string::npos) << log();
    EXPECT_EQ(timesShown("Hello"), 0u) << log();

    EXPECT_EQ(openLink(kBenToken), 0);
    ASSERT_TRUE(sceneShows("Hello")) << log();
    EXPECT_NE(log().find("Signing the learner in with the sign-on link."), std::string::npos) << log();
    const double benGreeting = roadfixture::cairoInkWidth("Hello, Ben", "Liberation Sans", 36.0);
    EXPECT_NEAR(inkWidthAround(0, -40, 500, 60, benGreeting), benGreeting, 4.0);
    EXPECT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        return signedOnAtTheServer(d, 1002);
    })) << server().dump();
    EXPECT_EQ(log().find(kBenToken), std::string::npos) << "no log line holds the token";
}

} // namespace

} // namespace roadsignonlink
