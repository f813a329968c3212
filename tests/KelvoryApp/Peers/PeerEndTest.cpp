// Installations of one group and what takes one of them away. Two that served each other end together, in
// order and within ten seconds, when both get SIGTERM at once (a member waits for no peer's next request, and
// takes no new connection once it is ending). And when the group's server is unplugged, a learner logging in
// on a member is not held up by it: every connect to the server waits at most the group's connection
// time-out, and the login takes under six seconds. The end times are printed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "KelvoryApp/Peers/PeerLan.h"

namespace peerendtest {

namespace {

using peerstest::groupKey;
using peerstest::PeerInstallation;
using peerstest::PeerTest;
using testsupport::occurrences;
using Clock = std::chrono::steady_clock;

const std::string kKey = groupKey('7');

std::string sceneShown(const std::string& scene) {
    return "^--IRuntime::SubmitScene '" + scene + "'";
}

class PeerEnds : public PeerTest {
protected:
    PeerEnds() : PeerTest({"a", "b", "server"}) {}

    static void startAndWait(PeerInstallation& n) {
        ASSERT_TRUE(n.start()) << n.name();
        ASSERT_TRUE(n.waitForLog(sceneShown("OrrindalLogin"))) << n.name() << ":\n" << n.log();
    }
};

} // namespace

// A shows its login scene from the course server, which then stops; B joins A's group and gets the scene from
// A. Both get SIGTERM at the same moment: each ends within ten seconds with status 0, its thread policies
// stopped once (no connection of the other's arrived after it stopped serving).
TEST_F(PeerEnds, TwoMembersThatServedEachOtherEndTogetherInOrder) {
    PeerInstallation& a = node("a", kKey);
    PeerInstallation& b = node("b", kKey);
    ASSERT_NO_FATAL_FAILURE(startAndWait(a));
    m_server->stop(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(startAndWait(b));
    ASSERT_TRUE(b.waitForLog("Trying peer download from " + a.address(), 60)) << b.log();

    const Clock::time_point sent = Clock::now();
    kill(a.pid(), SIGTERM);
    kill(b.pid(), SIGTERM);
    double seconds[2] = {-1, -1};
    PeerInstallation* nodes[2] = {&a, &b};
    while ((seconds[0] < 0 || seconds[1] < 0) && Clock::now() - sent < std::chrono::seconds(40)) {
        for (int i = 0; i < 2; ++i)
            if (seconds[i] < 0 && nodes[i]->ended())
                seconds[i] = std::chrono::duration<double>(Clock::now() - sent).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 2; ++i) {
        PeerInstallation& n = *nodes[i];
        SCOPED_TRACE(n.name());
        std::cout << "end time: a member serving peers (" << n.name() << "), SIGTERM to both: " << seconds[i]
                  << " s" << std::endl;
        RecordProperty("a member serving peers (" + n.name() + ") / SIGTERM", std::to_string(seconds[i]));
        ASSERT_GE(seconds[i], 0) << "still running 40 s after SIGTERM\n" << n.log();
        EXPECT_LT(seconds[i], 10.0) << n.log();
        EXPECT_TRUE(WIFEXITED(n.status()) && WEXITSTATUS(n.status()) == 0) << n.status() << "\n" << n.log();
        const std::string log = n.log();
        EXPECT_NE(log.find("Ending: SIGTERM from process "), std::string::npos) << log;
        EXPECT_EQ(occurrences(log, "Shutting Down Thread Policy (ConnMgr)"), 1u) << log;
        EXPECT_EQ(log.find("with steps left behind"), std::string::npos) << log;
        EXPECT_EQ(log.find("ERROR: AddressSanitizer"), std::string::npos) << log;
    }
}

// A leads the group, B is its member, both at the login scene. A's link goes down (its cable pulled). A
// learner logs in on B: from her Return to her first lesson on the screen, under six seconds, though B still
// takes A for the group's server.
TEST_F(PeerEnds, ALoginOnAMemberIsNotHeldUpByTheGroupsServerUnplugged) {
    PeerInstallation& a = node("a", kKey);
    PeerInstallation& b = node("b", kKey);
    ASSERT_NO_FATAL_FAILURE(startAndWait(a));
    ASSERT_NO_FATAL_FAILURE(startAndWait(b));
    ASSERT_TRUE(b.waitForLog(": Joined with server at " + a.address() + ":", 60)) << b.log();
    ASSERT_TRUE(m_lan.setLink("a", false));

    b.logIn("ada", "apple-five");
    const Clock::time_point entered = Clock::now();
    ASSERT_TRUE(b.waitForLog(sceneShown("Hello"), 60)) << b.log();
    const double seconds = std::chrono::duration<double>(Clock::now() - entered).count();
    std::cout << "login on a member with the group's server unplugged: " << seconds << " s" << std::endl;
    RecordProperty("login with the group's server unplugged", std::to_string(seconds));
    EXPECT_LT(seconds, 6.0) << b.log();
}

} // namespace peerendtest
