// The built program and the machine's sleep: on a system bus of the test's own, a stand-in login manager
// (dbus-python) hands out sleep locks and announces the sleep and the wake while the program plays a spoken
// lesson from a store of the test's own. The program takes a delay lock at start-up, pauses the runtime when
// the sleep is announced and only then releases the lock, takes a new one after the wake, and the lesson's
// clock and sound go on from where they stopped. Without a system bus, or without a login manager on it, the
// program says so once and runs.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/LessonStore.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StandInLogin.h"
#include "TestSupport/World/World.h"

namespace programsleepwaketest {

namespace {

using namespace testsupport::lessonstore;
using testsupport::occurrences;

constexpr const char* kFailed = "PowerManagement: failed to register for power notifications";

// The store: the desk (the log-in scene) and the lesson, whose track speaks a line of 20 s.
void writeNightStore(const std::string& store, const std::string& work) {
    CountedPointer<ASFileSystem> files = openStore(store);
    const std::vector<std::string> classes =
        addClasses(*files, testsupport::dataPath("KelvoryApp/sleep_wake"), work);
    ASSERT_FALSE(classes.empty());
    addSpokenLine(*files, "Nights", work, 20);
    writeSpokenLesson(store, "Nights", classes, 20000);
}

// One "lesson: time=<ms> sounding=<n>" line of the desk, and where it stands in the log.
struct LessonLine {
    size_t at;
    int time;
    int sounding;
};

std::vector<LessonLine> lessonLines(const std::string& log) {
    std::vector<LessonLine> lines;
    static const std::regex pattern("lesson: time=(-?[0-9]+) sounding=([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), pattern); it != std::sregex_iterator(); ++it)
        lines.push_back({size_t(it->position(0)), std::stoi((*it)[1]), std::stoi((*it)[2])});
    return lines;
}

} // namespace

TEST(ProgramSleepWake, TheLessonPausesForTheNightAndGoesOnAfterTheWake) {
    testsupport::ScopedTempDir dir;
    const std::string store = dir / "nights";
    writeNightStore(store, dir / "work");
    if (HasFatalFailure())
        return;
    testsupport::StandInLogin login(dir.path());
    ASSERT_TRUE(login.ok()) << login.report();
    testsupport::World world(dir.path(), {.logLevel = 7});
    ASSERT_TRUE(world.ok()) << world.why();
    world.stayOffline();
    world.writeUserIni(storeConfig("Nights.Desk", "nights", store));
    world.setEnv("DBUS_SYSTEM_BUS_ADDRESS", login.address());
    testsupport::ProgramRun& program = world.startProgram();
    ASSERT_TRUE(program.started());

    // The delay lock from start-up on, and the lesson well under way, sounding.
    EXPECT_TRUE(login.waitFor("inhibit 1 what=sleep who=Orrindal mode=delay", 60)) << login.report();
    ASSERT_TRUE(program.waitFor(
        [](const std::string& log) {
            for (const LessonLine& line : lessonLines(log))
                if (line.time >= 600 && line.sounding > 0)
                    return true;
            return false;
        },
        120))
        << program.log();
    EXPECT_NE(program.log().find("PowerManagement: Successfully registered for system power notifications"),
              std::string::npos);

    // The night: the application object pauses the runtime, and then the lock goes.
    login.announceSleep();
    ASSERT_TRUE(program.waitForLog("OnPowerNotification - Going to sleep, pausing...", 0, 60))
        << program.log();
    EXPECT_TRUE(login.waitFor("released 1", 60)) << login.report();
    std::string log = program.log();
    const size_t asleep = log.find("OnPowerNotification - Going to sleep, pausing...");
    EXPECT_LT(log.find("PowerManagement going to SLEEP"), asleep);
    EXPECT_NE(log.find("v====== Pausing Runtime", asleep), std::string::npos) << log;
    const std::vector<LessonLine> before = lessonLines(log.substr(0, asleep));
    ASSERT_FALSE(before.empty());
    // Asleep for two seconds: the lesson's updates stop (one may have been under way).
    const size_t linesAtSleep = lessonLines(log).size();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LE(lessonLines(program.log()).size(), linesAtSleep + 1) << program.log();

    // The morning: a new lock, the runtime resumed, and the lesson's clock and sound go on.
    login.announceWake();
    ASSERT_TRUE(program.waitForLog("OnPowerNotification - Waking up, un-pausing...", 0, 60)) << program.log();
    EXPECT_TRUE(login.waitFor("inhibit 2 what=sleep who=Orrindal mode=delay", 60)) << login.report();
    ASSERT_TRUE(program.waitFor(
        [](const std::string& text) {
            const size_t woke = text.find("OnPowerNotification - Waking up, un-pausing...");
            return woke != std::string::npos && lessonLines(text.substr(woke)).size() >= 4;
        },
        60))
        << program.log();
    log = program.log();
    const size_t woke = log.find("OnPowerNotification - Waking up, un-pausing...");
    EXPECT_LT(log.find("PowerManagement back from a nice siesta"), woke);
    EXPECT_NE(log.find("^====== Resuming Runtime ======", woke), std::string::npos) << log;
    const std::vector<LessonLine> after = lessonLines(log.substr(woke));
    // The clock goes on from where it stopped: it did not count the night.
    EXPECT_GT(after.front().time, before.back().time);
    EXPECT_LT(after.front().time - before.back().time, 1500) << log;
    EXPECT_GT(after.back().time, after.front().time);
    bool sounding = false;
    for (const LessonLine& line : after)
        sounding = sounding || line.sounding > 0;
    EXPECT_TRUE(sounding) << log;

    // A normal end unsubscribes and releases the lock.
    ASSERT_NE(program.stop(SIGTERM), -1);
    EXPECT_TRUE(program.exitedWith(0)) << program.status() << "\n" << program.log();
    EXPECT_TRUE(login.waitFor("released 2", 60)) << login.report();
    EXPECT_NE(program.log().find("PowerManagement: Unregistered for system power notifications"),
              std::string::npos);
    EXPECT_EQ(occurrences(program.log(), kFailed), 0u);
    EXPECT_EQ(program.log().find("ERROR: AddressSanitizer"), std::string::npos) << program.log();
}

// No system bus (a socket that is not there), or a bus without a login manager: one line says so, and the
// program runs its frames and ends normally.
TEST(ProgramSleepWake, WithoutALoginManagerTheProgramSaysSoOnceAndRuns) {
    for (const bool withBus : {false, true}) {
        SCOPED_TRACE(withBus ? "a bus without a login manager" : "no system bus");
        testsupport::ScopedTempDir dir;
        std::optional<testsupport::StandInLogin> bare;
        std::string address = "unix:path=" + (dir / "no_such_socket");
        if (withBus) {
            bare.emplace(dir.path(), false);
            ASSERT_TRUE(bare->ok());
            address = bare->address();
        }
        testsupport::World world(dir.path(), {.screen = "", .exitAfterFrames = 5});
        world.setEnv("DISPLAY", std::nullopt);
        world.stayOffline();
        world.setEnv("DBUS_SYSTEM_BUS_ADDRESS", address);
        testsupport::ProgramRun& program = world.startProgram();
        ASSERT_NE(program.waitForExit(120), -1);
        const std::string log = program.log();
        EXPECT_TRUE(program.exitedWith(0)) << program.status() << "\n" << log;
        EXPECT_EQ(occurrences(log, kFailed), 1u) << log;
        EXPECT_NE(log.find(withBus ? "org.freedesktop.DBus.Error.ServiceUnknown" : "no system bus"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("First frame"), std::string::npos) << log;
        EXPECT_EQ(log.find("PowerManagement: Unregistered"), std::string::npos) << log;
    }
}

} // namespace programsleepwaketest
