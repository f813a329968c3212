// The course server stopped and started again on its port while a learner is in a lesson, as an
// administrator restarts it: the program closes its side of every connection the server closed (none stays
// in CLOSE-WAIT), the server listens again at once on the same port (a server first started on port 0 too),
// and the program goes on with it: ada finishes her lesson and logs off, and ben logs in.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "KelvoryApp/Road/RoadFixture.h"
#include "TestSupport/RunProgram.h"

namespace roadserverrestart {

namespace {

using Clock = std::chrono::steady_clock;

// The program's TCP connections to the server's port in that state (ss's lines; the test runs in the
// program's network namespace).
std::string connectionsTo(unsigned short port, const char* state) {
    return testsupport::runProgram({"ss", "-tnH", "state", state, "dport", "=", ":" + std::to_string(port)});
}

bool waitUntil(const std::function<bool()>& test, int seconds) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    while (!test()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

class ServerRestart : public roadfixture::RoadFixture {
protected:
    explicit ServerRestart(ServerPort port) : RoadFixture(port) {}

    void restartInALessonAndGoOn() {
        start();
        ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
        logIn("ada", "apple-five");
        ASSERT_TRUE(sceneShows("Hello")) << log();
        const unsigned short port = server().port();
        ASSERT_FALSE(connectionsTo(port, "established").empty());

        stopServer();
        // The server closed its ends: the program closes its own at once, and leaves none half closed.
        EXPECT_TRUE(waitUntil([&] { return connectionsTo(port, "close-wait").empty(); }, 5))
            << connectionsTo(port, "close-wait");

        startServer();
        ASSERT_TRUE(server().running()) << "the server cannot listen on its port again\n" << server().log();
        EXPECT_EQ(server().port(), port);

        // The lesson goes on, ada logs off, and the program takes the next learner.
        pressNext();
        ASSERT_TRUE(sceneShows("Counting")) << log();
        answerCounting();
        ASSERT_TRUE(sceneShows("Logoff")) << log();
        pressNext();
        ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
        logIn("ben", "blue-square");
        ASSERT_TRUE(sceneShows("Hello", 1)) << log();
        EXPECT_EQ(log().find("did not succeed"), std::string::npos) << log();
    }
};

// The server on a port chosen before its first start.
class ServerRestartOnItsPort : public ServerRestart {
protected:
    ServerRestartOnItsPort() : ServerRestart(ServerPort::Kept) {}
};

TEST_F(ServerRestartOnItsPort, ItListensAtOnceAndTheProgramGoesOn) {
    restartInALessonAndGoOn();
}

// The server first started on port 0 (the system chose its port), then again on the port it was given.
class ServerRestartFromPortZero : public ServerRestart {
protected:
    ServerRestartFromPortZero() : ServerRestart(ServerPort::Own) {}
};

TEST_F(ServerRestartFromPortZero, ItListensAtOnceOnThePortItWasGivenAndTheProgramGoesOn) {
    ORR_SKIP_UNLESS_FIXED_PORTS();
    restartInALessonAndGoOn();
}

} // namespace roadserverrestart
