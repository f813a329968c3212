// The login manager's sleep and wake on a system bus of the test's own, with a stand-in login manager in
// dbus-python: the delay lock taken at the start, held through the announcement until the program is ready,
// a new one after the wake, a late readiness that releases nothing, the removal of the program's own desktop
// session, and the failures without a bus or without a login manager on it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/SleepWatch.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StandInLogin.h"

namespace sleepwatchtest {

using Event = Platform::SleepWatch::Event;

// The announcements the watch's thread handed over.
class Announcements {
public:
    Platform::SleepWatch::Handler handler() {
        return [this](const Event& event) {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_events.push_back(event);
            m_changed.notify_all();
        };
    }
    // Waits for the n-th announcement (from 1); false when it does not come within a minute (the stand-in
    // login manager is another process on a bus of its own, the later on a busy machine).
    bool waitFor(size_t n, Event& out) {
        std::unique_lock<std::mutex> hold(m_mutex);
        if (!m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_events.size() >= n; }))
            return false;
        out = m_events[n - 1];
        return true;
    }
    size_t size() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_events.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

class SleepWatchTest : public ::testing::Test {
protected:
    testsupport::ScopedTempDir m_dir;
};

// A watch started on the test's bus, with its stand-in login manager.
class Watched : public SleepWatchTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(login.ok()) << login.report();
        std::string error;
        ASSERT_TRUE(watch.Start(seen.handler(), error)) << error;
    }

    testsupport::StandInLogin login{m_dir.path()};
    testsupport::ScopedEnv bus{"DBUS_SYSTEM_BUS_ADDRESS", login.address()};
    Announcements seen;
    Platform::SleepWatch watch;
};

// The login manager removes sessions: the program's own (XDG_SESSION_ID) is told once, another one not.
TEST_F(SleepWatchTest, TheRemovalOfTheProgramsOwnSessionIsTold) {
    testsupport::StandInLogin login(m_dir.path());
    ASSERT_TRUE(login.ok()) << login.report();
    testsupport::ScopedEnv bus{"DBUS_SYSTEM_BUS_ADDRESS", login.address()};
    testsupport::ScopedEnv session{"XDG_SESSION_ID", std::string("c7")};
    Announcements seen;
    Platform::SleepWatch watch;
    std::string error;
    ASSERT_TRUE(watch.Start(seen.handler(), error)) << error;
    login.removeSession("c9");
    login.removeSession("c7");
    Event event;
    ASSERT_TRUE(seen.waitFor(1, event)) << login.report();
    EXPECT_TRUE(event.sessionEnded);
    EXPECT_EQ(event.session, "c7");
    EXPECT_FALSE(event.sleeping);
    // The other session's signal came first: had it been told, it would be the first announcement.
    EXPECT_TRUE(login.waitFor("signal SessionRemoved c9", 10)) << login.report();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(Watched, TheDelayLockIsHeldUntilReadyAndTakenAgainAfterTheWake) {
    EXPECT_TRUE(login.waitFor("inhibit 1 what=sleep who=Orrindal mode=delay", 60)) << login.report();
    EXPECT_TRUE(watch.HoldsDelayLock());

    login.announceSleep();
    Event event;
    ASSERT_TRUE(seen.waitFor(1, event));
    EXPECT_TRUE(event.sleeping);
    // Not released before the program says it is ready.
    login.askHeld();
    EXPECT_TRUE(login.waitFor("held 1", 60)) << login.report();
    watch.ReadyToSleep();
    EXPECT_TRUE(login.waitFor("released 1", 60)) << login.report();
    EXPECT_FALSE(watch.HoldsDelayLock());

    login.announceWake();
    ASSERT_TRUE(seen.waitFor(2, event));
    EXPECT_FALSE(event.sleeping);
    EXPECT_TRUE(event.lockHeld) << event.lockError;
    EXPECT_TRUE(login.waitFor("inhibit 2 what=sleep who=Orrindal mode=delay", 60)) << login.report();
    EXPECT_TRUE(watch.HoldsDelayLock());

    // A second night goes the same way.
    login.announceSleep();
    ASSERT_TRUE(seen.waitFor(3, event));
    EXPECT_TRUE(event.sleeping);
    watch.ReadyToSleep();
    EXPECT_TRUE(login.waitFor("released 2", 60)) << login.report();
    login.announceWake();
    ASSERT_TRUE(seen.waitFor(4, event));
    EXPECT_TRUE(login.waitFor("inhibit 3 ", 60)) << login.report();

    watch.Stop();
    EXPECT_FALSE(watch.Running());
    EXPECT_TRUE(login.waitFor("released 3", 60)) << login.report();
    EXPECT_EQ(seen.size(), 4u);
}

// The login manager went ahead without the program (its own time limit): the lock still held is kept over
// the wake, and the readiness that comes after the wake releases nothing.
TEST_F(Watched, AReadinessAfterTheWakeKeepsTheLock) {
    login.announceSleep();
    Event event;
    ASSERT_TRUE(seen.waitFor(1, event));
    login.announceWake();
    ASSERT_TRUE(seen.waitFor(2, event));
    EXPECT_TRUE(event.lockHeld);
    watch.ReadyToSleep();
    EXPECT_TRUE(watch.HoldsDelayLock());
    login.askHeld();
    EXPECT_TRUE(login.waitFor("held 1", 60)) << login.report();
    EXPECT_EQ(login.count("inhibit "), 1) << login.report();
    EXPECT_EQ(login.count("released "), 0) << login.report();
}

TEST_F(SleepWatchTest, WithoutABusOrALoginManagerNothingRuns) {
    {
        // A bus address whose socket does not exist.
        testsupport::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS",
                                   "unix:path=" + m_dir.path() + "/no_such_socket");
        Platform::SleepWatch watch;
        std::string error;
        EXPECT_FALSE(watch.Start([](const Event&) {}, error));
        EXPECT_NE(error.find("no system bus"), std::string::npos) << error;
        EXPECT_FALSE(watch.Running());
        watch.ReadyToSleep();
        watch.Stop();
    }
    testsupport::StandInLogin login(m_dir.path(), false);
    ASSERT_TRUE(login.ok());
    testsupport::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", login.address());
    Platform::SleepWatch watch;
    std::string error;
    EXPECT_FALSE(watch.Start([](const Event&) {}, error));
    EXPECT_NE(error.find("no login manager on the system bus"), std::string::npos) << error;
    EXPECT_NE(error.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << error;
    EXPECT_FALSE(watch.Running());
    EXPECT_FALSE(watch.HoldsDelayLock());
}

} // namespace sleepwatchtest
