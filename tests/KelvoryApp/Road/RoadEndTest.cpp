// Whatever ends the program, it ends in order and the next start runs at once. A table of moments (the login
// scene, a lesson, a message box, a download that stalls, the log-off) and of ways to end the program there
// (SIGTERM, SIGINT, SIGHUP, the window closed, the login manager removing the desktop session, the X server
// killed, SIGKILL), the sample course on a course server of the test's own and a system bus with a stand-in
// login manager, which hands out the sleep lock. Each way: the program ends within ten seconds with status 0
// (SIGKILL: by the signal), without a crash or a sanitizer's report, with the cause in its log; nothing it
// started is left (the message box's process), its instance lock and its sleep lock are free, and the next
// start (the next row's) runs at once. The end times are printed, a line per row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/Road/RoadFixture.h"
#include "KelvoryApp/Road/StoreRelay.h"
#include "Platform/FileBytes.h"
#include "TestSupport/StandInLogin.h"

namespace roadend {

namespace {

using Clock = std::chrono::steady_clock;

enum class Way { kSigterm, kSigint, kSighup, kWindowClosed, kSessionRemoved, kXServerKilled, kSigkill };

const char* nameOf(Way way) {
    switch (way) {
    case Way::kSigterm:
        return "SIGTERM";
    case Way::kSigint:
        return "SIGINT";
    case Way::kSighup:
        return "SIGHUP";
    case Way::kWindowClosed:
        return "the window closed";
    case Way::kSessionRemoved:
        return "the desktop session removed";
    case Way::kXServerKilled:
        return "the X server killed";
    case Way::kSigkill:
        return "SIGKILL";
    }
    return "";
}

// The cause the log names for the way ("Ending: <cause>").
std::string causeOf(Way way) {
    const std::string from = " from process " + std::to_string(getpid());
    switch (way) {
    case Way::kSigterm:
        return "SIGTERM" + from;
    case Way::kSigint:
        return "SIGINT" + from;
    case Way::kSighup:
        return "SIGHUP" + from;
    case Way::kWindowClosed:
        return "the window was closed";
    case Way::kSessionRemoved:
        return "the desktop session c7 ended (the login manager removed it)";
    case Way::kXServerKilled:
        return "the X connection was lost";
    case Way::kSigkill:
        return "";
    }
    return "";
}

// A /proc file's text ("" once the process is gone: a read after it was reaped fails, and is no exception).
std::string fileText(const std::string& path) {
    std::string text;
    Platform::ReadFileBytes(path, text);
    return text;
}

// The child processes of a process, from every one of its threads' lists.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child = 0; in >> child;)
            children.push_back(child);
    }
    return children;
}

// Whether the process still runs (an ended one its new parent has not collected yet does not).
bool runs(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

} // namespace

class ProgramEnds : public roadfixture::RoadFixture {
protected:
    // The course store behind a relay, so that a download can be made to stall.
    unsigned short storePort() override {
        m_relay = std::make_unique<roadfixture::StoreRelay>(server().port());
        return m_relay->port();
    }
    void SetUp() override {
        m_login = std::make_unique<testsupport::StandInLogin>(m_dir.path());
        ASSERT_TRUE(m_login->ok()) << m_login->report();
        m_world.setEnv("DBUS_SYSTEM_BUS_ADDRESS", m_login->address());
        // The desktop session the program runs in, as the login manager numbers it.
        m_world.setEnv("XDG_SESSION_ID", std::string("c7"));
        RoadFixture::SetUp();
    }
    void TearDown() override {
        RoadFixture::TearDown();
        m_relay.reset();
        m_login.reset();
    }

    // The start of a row: the earlier row's end left nothing that refuses it, and the program takes its sleep
    // lock.
    void startRow() {
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(log().find("already running"), std::string::npos) << log();
        EXPECT_TRUE(m_login->waitFor("inhibit ", 60, ++m_locks)) << m_login->report();
    }

    // Ends the running program the way asked and checks how it ended; the time from the cause to the end.
    double end(const std::string& moment, Way way) {
        SCOPED_TRACE(moment + ", " + nameOf(way));
        const pid_t pid = programPid();
        const std::vector<pid_t> children = childrenOf(pid);
        const Clock::time_point sent = Clock::now();
        switch (way) {
        case Way::kSigterm:
            kill(pid, SIGTERM);
            break;
        case Way::kSigint:
            kill(pid, SIGINT);
            break;
        case Way::kSighup:
            kill(pid, SIGHUP);
            break;
        case Way::kSigkill:
            kill(pid, SIGKILL);
            break;
        case Way::kWindowClosed:
            EXPECT_EQ(
                testsupport::runProgram(
                    {"/usr/bin/python3", testsupport::dataPath("TestSupport/x_close_window.py"), m_window}),
                "");
            break;
        case Way::kSessionRemoved:
            m_login->removeSession("c7");
            break;
        case Way::kXServerKilled:
            m_world.stopDisplay();
            break;
        }
        while (running() && Clock::now() - sent < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        std::cout << "end time: " << moment << ", " << nameOf(way) << ": " << seconds << " s" << std::endl;
        RecordProperty(moment + " / " + nameOf(way), std::to_string(seconds));
        EXPECT_FALSE(running()) << "still running 30 s after the cause\n" << log();
        if (running())
            stop(SIGKILL);
        EXPECT_LT(seconds, 10.0) << log();

        const int status = exitStatus();
        const std::string said = log();
        if (way == Way::kSigkill) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said;
            EXPECT_NE(said.find("Ending: " + causeOf(way)), std::string::npos) << said;
            EXPECT_EQ(said.find("Also asked to end (the window system"), std::string::npos) << said;
            EXPECT_EQ(said.find("with steps left behind"), std::string::npos) << said;
            EXPECT_NE(said.find("================== Shutting Down =================="), std::string::npos)
                << said;
        }
        EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << status;
        for (const char* fault :
             {"ERROR: AddressSanitizer", "runtime error:", "Caught signal", "XIO:", "did not finish in time"})
            EXPECT_EQ(said.find(fault), std::string::npos) << fault << "\n" << said;

        // Nothing the program started is left (the message box's process among them).
        for (pid_t child : children) {
            const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
            while (runs(child) && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(runs(child)) << "the program's child " << child << " outlived it";
            if (runs(child))
                kill(child, SIGKILL);
        }
        // Its instance lock is free, and so is its sleep lock.
        const int lock = open((m_home.data() / "orrindal.lock").c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(lock, 0);
        if (lock >= 0) {
            EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0) << "the instance lock is still held";
            close(lock);
        }
        EXPECT_TRUE(m_login->waitFor("released ", 10, m_locks)) << m_login->report();
        if (way == Way::kXServerKilled)
            EXPECT_TRUE(m_world.restartDisplay("1280x1024x24")) << m_world.why();
        return seconds;
    }

    // The next start runs at once: the lock the last row left (taken over when its holder ended without
    // letting go) refuses nothing, and the program comes to its login scene.
    void expectTheNextStartRuns() {
        ASSERT_NO_FATAL_FAILURE(startRow());
        ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
        stop(SIGTERM);
    }

    pid_t programPid() const { return m_world.program() ? m_world.program()->pid() : -1; }

    std::unique_ptr<testsupport::StandInLogin> m_login;
    std::unique_ptr<roadfixture::StoreRelay> m_relay;
    int m_locks = 0; // sleep locks the program took so far
};

// Every way at the login scene.
TEST_F(ProgramEnds, AtTheLoginSceneEveryWayEndsInOrder) {
    for (Way way : {Way::kSigterm, Way::kSigint, Way::kSighup, Way::kWindowClosed, Way::kSessionRemoved,
                    Way::kXServerKilled, Way::kSigkill}) {
        ASSERT_NO_FATAL_FAILURE(startRow());
        ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
        end("the login scene", way);
        if (HasFatalFailure())
            return;
    }
    expectTheNextStartRuns();
    // The killed run had not let go of its lock: the next one says so and starts.
    EXPECT_NE(log().find("ended without letting go of its lock"), std::string::npos) << log();
}

// In a lesson, and while the lesson's next scene downloads (the course store's replies held back).
TEST_F(ProgramEnds, InALessonAndDuringADownload) {
    for (Way way : {Way::kXServerKilled, Way::kSigkill}) {
        ASSERT_NO_FATAL_FAILURE(startRow());
        ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
        logIn("ada", "apple-five");
        ASSERT_TRUE(sceneShows("Hello")) << log();
        end("a lesson", way);
    }
    ASSERT_NO_FATAL_FAILURE(startRow());
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    m_relay->mode(roadfixture::StoreRelay::kHold);
    pressNext();
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    while (m_relay->held() == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(m_relay->held(), 0) << "nothing was downloaded\n" << log();
    end("a download", Way::kSighup);
    m_relay->mode(roadfixture::StoreRelay::kPass);
    expectTheNextStartRuns();
}

// While a message box is shown (the audio device cannot be opened: start-up says so in a box, shown by SDL
// from a process of its own), and during the log-off.
TEST_F(ProgramEnds, DuringAMessageBoxAndDuringTheLogoff) {
    for (Way way : {Way::kSigterm, Way::kSigkill}) {
        m_world.setEnv("SDL_AUDIODRIVER", std::string("no-such-driver"));
        m_world.setEnv("ORRINDAL_HEADLESS", std::nullopt);
        ASSERT_NO_FATAL_FAILURE(start(false));
        EXPECT_TRUE(m_login->waitFor("inhibit ", 60, ++m_locks)) << m_login->report();
        ASSERT_TRUE(waitForLog("OS_MessageBox presented to the user")) << log();
        // The box's own process shows it.
        const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
        while (childrenOf(programPid()).empty() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(childrenOf(programPid()).empty()) << "no box process\n" << log();
        end("a message box", way);
        m_world.setEnv("SDL_AUDIODRIVER", std::string("dummy"));
        m_world.setEnv("ORRINDAL_HEADLESS", std::string("1"));
    }
    ASSERT_NO_FATAL_FAILURE(startRow());
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("Counting")) << log();
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    // The course's goodbye: its button logs ada off, and the program's log-off begins.
    pressNext();
    ASSERT_TRUE(waitForLog("Running Logoff.")) << log();
    end("the log-off", Way::kSigint);
    expectTheNextStartRuns();
}

} // namespace roadend
