// Time metrics on an injected clock, the time limits' actions, and the stopwatch against the steady clock.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Supervisor/Status/StopWatch.h"
#include "Supervisor/Status/TimerMetrics.h"

namespace timermetricstest {

// A clock the test moves by hand.
struct HandClock {
    // Static because TimerMetrics takes a plain function, which cannot carry an object. Atomic
    // because SwitchingWhileReading moves it on one thread while another reads it.
    static inline std::atomic<int64_t> now{1000};
    static int64_t read() { return now.load(); }
};

// Metrics whose free-time allowance a test may grant.
class GrantableMetrics : public TimerMetrics {
public:
    GrantableMetrics() : TimerMetrics(&HandClock::read) {}
    // Makes setFreeTime callable from a test, which has no other way here to set an allowance.
    void grant(uint32_t seconds) { setFreeTime(seconds); }
};

class TimeMetrics : public ::testing::Test {
protected:
    // The clock is shared by all tests of the program, so what an earlier one left in it is put
    // back.
    void SetUp() override { HandClock::now = 1000; }
};

TEST_F(TimeMetrics, ModeSwitchesAccountTheStretchThatEnds) {
    TimerMetrics m(&HandClock::read);
    // New metrics count as working from construction, so these 10 seconds become work time at the
    // first switch.
    HandClock::now += 10;
    m.SetCurrentMode(TimerMetrics::kPlay);
    EXPECT_EQ(m.GetWorkTime(), 10u);
    HandClock::now += 10;
    m.SetCurrentMode(TimerMetrics::kPlay); // the same mode: nothing, not even the mode start
    // The 10 seconds since the switch to play are still there; a restarted mode would give 0.
    EXPECT_EQ(m.GetTimeInCurrentMode(), 10u);
    m.SetCurrentMode(TimerMetrics::kIdle);
    EXPECT_EQ(m.GetPlayTime(), 10u);
    EXPECT_EQ(m.GetCurrentFreeTime(), 0u) << "no allowance to use up";
    HandClock::now += 10;
    m.SetCurrentMode(TimerMetrics::kWork);
    EXPECT_EQ(m.GetIdleTime(), 10u);
    EXPECT_EQ(m.GetTimeInSession(), 30u);
    // A clock that steps back adds nothing (no wrap to the largest value).
    HandClock::now -= 100;
    // The clock reads 930, before the session start at 1000 and the mode start at 1030. Unsigned
    // subtraction would give a huge time and set off the limits checked below.
    EXPECT_EQ(m.GetTimeInCurrentMode(), 0u);
    EXPECT_EQ(m.GetTimeInSession(), 0u);
    m.SetCurrentMode(TimerMetrics::kPlay);
    // The work stretch from 1030 to 930 is closed by this switch and adds 0 to the 10 seconds from
    // before.
    EXPECT_EQ(m.GetWorkTime(), 10u);
    TimerSetup limits;
    EXPECT_EQ(limits.DetermineCorrectAction(m), 0u);
}

TEST_F(TimeMetrics, DictionariesHaveThreeOrFourKeys) {
    TimerMetrics m(&HandClock::read);
    HandClock::now += 7;
    VDictionary shortKeys, longKeys;
    m.makeDictionary(shortKeys, false);
    m.makeDictionary(longKeys, true);
    ASSERT_EQ(shortKeys.size(), 4u);
    EXPECT_EQ(shortKeys.at("SessionTime").toInt32(), 7);
    // No switch has happened yet, so the stretch still running is included in the figure.
    EXPECT_EQ(shortKeys.at("WorkTime").toInt32(), 7);
    EXPECT_EQ(shortKeys.at("PlayTime").toInt32(), 0);
    EXPECT_EQ(shortKeys.at("IdleTime").toInt32(), 0);
    // The long form has no entry for idle time.
    ASSERT_EQ(longKeys.size(), 3u);
    EXPECT_EQ(longKeys.at("Session Time (seconds)").toInt32(), 7);
    EXPECT_EQ(longKeys.count("Work Time (seconds)"), 1u);
    EXPECT_EQ(longKeys.count("Play Time (seconds)"), 1u);
}

TEST_F(TimeMetrics, TheLimitsReachEveryAction) {
    struct Case {
        const char* what;
        TimerMetrics::CurrentMode mode;
        uint32_t free;
        TimerSetup limits;
        // The expected codes are 0 for nothing, 1 for the play or mode limit, 2 for the session
        // limit, 3 for the second session limit and 4 for free time.
        uint32_t action;
    };
    // Changes one field of the built-in limits, so that a row tests that limit alone.
    auto with = [](auto change) {
        TimerSetup s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"built-in, work", TimerMetrics::kWork, 0, TimerSetup(), 0},
        {"built-in, play", TimerMetrics::kPlay, 0, TimerSetup(), 0},
        {"built-in, idle", TimerMetrics::kIdle, 500, TimerSetup(), 0},
        {"session limit", TimerMetrics::kWork, 0, with([](TimerSetup& s) { s.m_sessionLimit = 100; }), 2},
        {"second session limit", TimerMetrics::kWork, 0,
         with([](TimerSetup& s) { s.m_secondSessionLimit = 100; }), 3},
        {"play limit", TimerMetrics::kPlay, 0, with([](TimerSetup& s) { s.m_playLimit = 50; }), 1},
        {"mode limit while working", TimerMetrics::kWork, 0, with([](TimerSetup& s) { s.m_modeLimit = 50; }),
         1},
        {"free time while working", TimerMetrics::kWork, 2, TimerSetup(), 4},
        {"free time at the threshold", TimerMetrics::kWork, 1, TimerSetup(), 0},
        {"idle never acts", TimerMetrics::kIdle, 0, with([](TimerSetup& s) { s.m_modeLimit = 0; }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandClock::now = 1000;
        GrantableMetrics m;
        m.SetCurrentMode(c.mode);
        // Granted after the switch, so the switch itself cannot alter the row's allowance. While
        // working, 2 leads to action 4, but 1 does not.
        m.grant(c.free);
        // 200 seconds pass the limits of 50 and 100 set in the rows but not the built-in ones.
        HandClock::now += 200;
        EXPECT_EQ(c.limits.DetermineCorrectAction(m), c.action);
    }
}

// Switching on one thread while another reads: clean under ThreadSanitizer, figures never above the session.
TEST_F(TimeMetrics, SwitchingWhileReading) {
    TimerMetrics m(&HandClock::read);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            VDictionary d;
            m.makeDictionary(d, false);
            // A switch landing in the middle of a reading could count one stretch both as finished
            // and as running, which would lift the sum above the session.
            EXPECT_LE(d.at("WorkTime").toInt64() + d.at("PlayTime").toInt64() + d.at("IdleTime").toInt64(),
                      d.at("SessionTime").toInt64());
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The clock moves before the switch, so a switch to another mode closes a stretch of one
        // second; i % 3 goes round the three modes.
        ++HandClock::now;
        m.SetCurrentMode(static_cast<TimerMetrics::CurrentMode>(i % 3));
    }
    done = true;
    // The reader uses m and done by reference, so it must end before they go out of scope.
    reader.join();
    // 2000 steps of one second, however they were divided among the modes.
    EXPECT_EQ(m.GetTimeInSession(), 2000u);
}

// The stopwatch against the steady clock around the same 20 ms sleep.
TEST(StopWatchTest, MeasuresASleepWithinTwentyPercent) {
    StopWatch watch;
    EXPECT_EQ(watch.getElapsedTime(StopWatch::kMicroseconds) > 0, true) << "running from an unset start";
    watch.start();
    const auto before = std::chrono::steady_clock::now();
    timespec twenty{0, 20 * 1000 * 1000};
    nanosleep(&twenty, nullptr);
    // Read while the watch runs and before the second clock reading, so both spans enclose the
    // same sleep and differ by little more than the calls between them.
    const double running = watch.getElapsedTime(StopWatch::kMilliseconds);
    const auto after = std::chrono::steady_clock::now();
    watch.stop();
    const double reference = std::chrono::duration<double, std::milli>(after - before).count();
    // The sleep lasts at least its 20 ms, so less would mean that the watch runs slow or started
    // late.
    EXPECT_GE(running, 20.0);
    EXPECT_NEAR(running, reference, reference * 0.2);
    const double stopped = watch.getElapsedTime(StopWatch::kMilliseconds);
    EXPECT_EQ(watch.getElapsedTime(StopWatch::kMilliseconds), stopped) << "a stopped watch stays";
    EXPECT_NEAR(watch.getElapsedTime(StopWatch::kSeconds), stopped / 1000, 1e-9);
    // The unit 7 is answered in microseconds: 20 ms would read as 20000.
    EXPECT_NEAR(watch.getElapsedTime(7), stopped * 1000, 1e-6);
}

} // namespace timermetricstest
