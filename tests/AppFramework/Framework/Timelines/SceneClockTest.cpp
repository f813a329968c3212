// The simulation and wall clocks with injected reference and calendar time: steps, rates, day ends, pauses
// and resumes, counter falls and wraps, and the one-shot listeners both clocks queue.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Timelines/ISimulationTime.h"

namespace sceneclocktest {

// The fixture hands the clocks plain functions, so the fake times live in these two
// namespace-scope variables, and a test moves time by assigning to them. Nothing advances by
// itself: a clock takes in a new value when it is constructed, reset, updated, paused or resumed.
int64_t g_referenceMs = 0;
int64_t g_calendarSeconds = 0;
int64_t referenceNow() {
    return g_referenceMs;
}
int64_t calendarNow() {
    return g_calendarSeconds;
}

class Clocks : public testing::Test {
protected:
    // Both sources must be in place before a test constructs a clock, because construction already
    // reads them: the wall clock test finds the calendar start value in a clock it has not updated
    // yet.
    void SetUp() override {
        g_referenceMs = 0;
        g_calendarSeconds = 1'700'000'000;
        ISimulationTime::SetReferenceClock(&referenceNow);
        IWorldTime::SetCalendarClock(&calendarNow);
    }
    // The setters are static, so without this step the injected functions would stay set for tests
    // that run later in the same program.
    void TearDown() override {
        ISimulationTime::SetReferenceClock(nullptr);
        IWorldTime::SetCalendarClock(nullptr);
    }
};

// One operation on a clock: 'n' sets the reference time, 'u' updates with it, 'U' updates with the argument,
// 'p' pauses, 'r' resumes with the argument, 'x' sets the rate to the argument / 100.
struct ClockOp {
    char op;
    // 64 bits wide because 'n' must carry reference times such as 0x100000010, which do not fit in
    // 32 bits. For 'U' and 'r' the value is cast to int, so it has to fit there.
    int64_t arg;
};

struct ClockCase {
    const char* name;
    // The first update counts from one millisecond before this reference time. Constructed at 1000
    // and updated at 1000, a clock steps 1 ms; constructed at 0 and updated at 86,398,999, it
    // steps 86,399,000.
    int64_t constructedAt;
    std::vector<ClockOp> ops;
    uint32_t days;
    // Together with the days this splits the total played time at 86,400,000 ms. A first step of 1
    // and a second of 90,000,000 make 90,000,001, which is one day and 3,600,001 ms.
    uint32_t msOfDay;
    // The step after the rate is applied, with the fraction cut off: 33 ms at rate 0.5 gives 16.
    // While paused it still grows from the last played update, so updates at 2000 and 3000 after
    // one at 1000 end with 2000, although the time of day stays put.
    int32_t lastStep;
    uint32_t pauseCount;
};

// Resume(0) keeps the time between the last update and the pause, while another argument replaces
// it. Updated at 1000, paused at 1040, resumed at 6040 and updated at 6100, the clock steps 40 +
// 60 = 100 ms, or 250 + 60 = 310 ms with Resume(250).
TEST_F(Clocks, SimulationClockSteps) {
    // In the two fall cases the second update lies below the first. A fall of 1,073,741,823 stays
    // negative, and the expected step ends in 824 because a float cannot hold 823 there; the sum,
    // read as unsigned 32 bits, is 3,221,225,473 ms, or 37 days and 24,425,473 ms. A fall of
    // 1,073,741,824 counts as a wrap, and adding 2^31 makes the step positive.
    const std::vector<ClockCase> cases = {
        {"first update is one ms", 1000, {{'u', 0}}, 0, 1, 1, 0},
        {"first update at rate 2", 1000, {{'x', 200}, {'u', 0}}, 0, 2, 2, 0},
        {"rate 2 doubles", 1000, {{'x', 200}, {'U', 1000}, {'U', 1100}}, 0, 202, 200, 0},
        {"rate 0.5 truncates", 1000, {{'x', 50}, {'U', 1000}, {'U', 1033}}, 0, 16, 16, 0},
        {"a step of more than a day", 1000, {{'U', 1000}, {'U', 90'001'000}}, 1, 3'600'001, 90'000'000, 0},
        {"the end of a day", 0, {{'U', 86'398'999}, {'U', 86'400'999}}, 1, 1000, 2000, 0},
        {"pause, 5 s, Resume(0)",
         1000,
         {{'U', 1000}, {'n', 1040}, {'p', 0}, {'n', 6040}, {'r', 0}, {'U', 6100}},
         0,
         101,
         100,
         0},
        {"pause, 5 s, Resume(250)",
         1000,
         {{'U', 1000}, {'n', 1040}, {'p', 0}, {'n', 6040}, {'r', 250}, {'U', 6100}},
         0,
         311,
         310,
         0},
        {"paused updates only refresh the step",
         1000,
         {{'U', 1000}, {'n', 1040}, {'p', 0}, {'U', 2000}, {'U', 3000}},
         0,
         1,
         2000,
         1},
        {"nested pauses need two resumes",
         1000,
         {{'U', 1000},
          {'n', 1040},
          {'p', 0},
          {'p', 0},
          {'n', 2000},
          {'r', 0},
          {'U', 3000},
          {'n', 4000},
          {'r', 0},
          {'U', 4000}},
         0,
         41,
         40,
         0},
        {"resume on a running clock does nothing",
         1000,
         {{'U', 1000}, {'r', 500}, {'U', 1010}},
         0,
         11,
         10,
         0},
        {"a fall just below 0x40000000 is not a wrap",
         0x40000064,
         {{'u', 0}, {'U', 101}},
         37,
         24'425'473,
         -1'073'741'824,
         0},
        {"a fall of 0x40000000 is a wrap",
         0x40000064,
         {{'u', 0}, {'U', 100}},
         12,
         36'941'825,
         1'073'741'824,
         0},
        {"the 32-bit reference count rolls over", 0xFFFFFFF0, {{'n', 0x100000010}, {'u', 0}}, 0, 33, 33, 0},
        {"the signed reference time rolls over", 0x7FFFFFF0, {{'n', 0x80000010}, {'u', 0}}, 0, 33, 33, 0},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the clock's construction, which takes its starting point from this
        // value.
        g_referenceMs = c.constructedAt;
        ISimulationTime clock;
        for (const ClockOp& op : c.ops) {
            switch (op.op) {
            case 'n':
                g_referenceMs = op.arg;
                break;
            case 'u':
                clock.Update();
                break;
            case 'U':
                clock.Update(static_cast<int>(op.arg));
                break;
            case 'p':
                clock.Pause();
                break;
            case 'r':
                clock.Resume(static_cast<int>(op.arg));
                break;
            case 'x':
                // Rates are written in hundredths so that the operation's argument can stay an
                // integer: 50 means 0.5.
                clock.SetRate(static_cast<float>(op.arg) / 100.0f);
                break;
            }
        }
        EXPECT_EQ(clock.GetDays(), c.days);
        EXPECT_EQ(clock.GetMsOfDay(), c.msOfDay);
        EXPECT_EQ(clock.GetLastStep(), c.lastStep);
        EXPECT_EQ(clock.GetPauseCount(), c.pauseCount);
    }
}

TEST_F(Clocks, ResetKeepsListenersAndCopiesLeaveThemBehind) {
    g_referenceMs = 500;
    ISimulationTime clock;
    clock.SetRate(3.0f);
    clock.Pause();
    clock.Update(9000);
    INotifyViaFunction listener;
    clock.AddListenerByPriority(ISimulationTime::TimeExpiredToken(), 10, &listener);
    ISimulationTime copy(clock);
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_TRUE(copy.IsPaused());
    // Moved so that the update after Reset shows where counting restarts. From the old start at
    // 500 it would step 201 ms; the expected 1 ms means that Reset read 700.
    g_referenceMs = 700;
    clock.Reset();
    EXPECT_TRUE(clock.IsPlaying());
    EXPECT_EQ(clock.GetRate(), 1.0f);
    EXPECT_EQ(clock.GetMsOfDay(), 0u);
    EXPECT_EQ(clock.size(), 1u);
    clock.Update();
    EXPECT_EQ(clock.GetMsOfDay(), 1u) << "after a reset the first update is one millisecond";
    // The listener is declared after the clock and so is destroyed first. Left queued, it would be
    // a dangling pointer when the clock's destructor notifies its remaining listeners.
    clock.RemoveListener(ISimulationTime::TimeExpiredToken(), &listener);
}

struct Heard {
    std::vector<std::string> lines;
};

class LoggingListener : public ANotifyMethod {
public:
    LoggingListener(Heard& heard, std::string name) : m_heard(heard), m_name(std::move(name)) {}
    void OnNotify(INotificationMsg& message) override {
        // A Disconnect message gets no number, since the casts below fit only the message types
        // that belong to their two reasons.
        std::string line = m_name + " " + *message.reason().str();
        if (message.reason() == ISimulationTime::TimeExpiredToken())
            line += " " + std::to_string(static_cast<ITimeExpiredMsg&>(message).m_msOfDay);
        if (message.reason() == IWorldTime::GetClockUpdateToken())
            line += " " + std::to_string(static_cast<IClockUpdateMsg&>(message).m_now.seconds());
        m_heard.lines.push_back(line);
        // Runs after the line is logged, so whatever the callback sets off is recorded behind it.
        // It runs for every reason, Disconnect included.
        if (m_then)
            m_then();
    }
    std::function<void()> m_then;

private:
    Heard& m_heard;
    std::string m_name;
};

TEST_F(Clocks, SimulationListenersFireOnceWhenDue) {
    Heard heard;
    // The listeners and the log are declared outside the inner block so that they outlive the
    // clock and can record its Disconnect.
    LoggingListener early(heard, "early");
    LoggingListener late(heard, "late");
    LoggingListener again(heard, "again");
    {
        g_referenceMs = 1000;
        ISimulationTime clock;
        clock.AddListener(ISimulationTime::TimeExpiredToken(), &early, true);
        EXPECT_EQ(clock.size(), 0u) << "only AddListenerByPriority queues";
        clock.AddListenerByPriority(ISimulationTime::TimeExpiredToken(), 700, &late);
        clock.AddListenerByPriority(ISimulationTime::TimeExpiredToken(), 300, &early);
        // The earlier due value stands: early fires at 600 below, which it could not do if 900 had
        // replaced 300.
        clock.AddListenerByPriority(ISimulationTime::TimeExpiredToken(), 900, &early);
        EXPECT_EQ(clock.size(), 2u) << "one entry per reason and method";
        // A listener queued from a handler with a due value already reached fires in the same pass; one due
        // later waits.
        early.m_then = [&] {
            // Due values of this clock are absolute times of day, not delays. At 600 ms the value
            // 100 has already passed, while 5000 is still ahead.
            clock.AddListenerByPriority(ISimulationTime::TimeExpiredToken(), 100, &again);
            clock.AddListenerByPriority(ISimulationTime::TimeExpiredToken(), 5000, &early);
            early.m_then = nullptr;
        };
        clock.Update(1000);
        // Brings the time of day to 1 + 298 = 299, one millisecond short of early's due value.
        clock.Update(1298);
        EXPECT_TRUE(heard.lines.empty());
        g_referenceMs = 1298;
        clock.Pause();
        clock.Update(1800);
        EXPECT_TRUE(heard.lines.empty()) << "nothing is sent while paused";
        // The reference time is still 1298, so the next update adds just these 301 ms: 299 + 301 =
        // 600. That passes 300 but not late's 700.
        clock.Resume(301);
        clock.Update();
        EXPECT_EQ(heard.lines, (std::vector<std::string>{"early TimeExpired 600", "again TimeExpired 600"}));
        clock.Update(g_referenceMs + 100);
        EXPECT_EQ(heard.lines.size(), 3u);
        EXPECT_EQ(heard.lines.back(), "late TimeExpired 700");
        heard.lines.clear();
    }
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"early Disconnect"}))
        << "the destroyed clock tells the listeners still queued";
}

TEST_F(Clocks, WallClockListeners) {
    Heard heard;
    LoggingListener tick(heard, "tick");
    LoggingListener chained(heard, "chained");
    {
        IWorldTime world;
        EXPECT_EQ(world.GetNow().seconds(), 1'700'000'000);
        EXPECT_EQ(world.GetCurrentMs(), 0);
        g_referenceMs = 5000;
        g_calendarSeconds += 5;
        world.Update();
        world.AddListener(IWorldTime::GetClockUpdateToken(), &tick, true);
        EXPECT_EQ(world.size(), 0u);
        // Unlike the simulation clock, this one takes a delay counted from its last update: 5000 +
        // 1000 makes the listener due at 6000, so the update at 5999 sends nothing.
        world.AddListenerByPriority(IWorldTime::GetClockUpdateToken(), 1000, &tick);
        tick.m_then = [&] {
            // Periodic callers queue themselves again; a chained listener due now fires in the same pass.
            world.AddListenerByPriority(IWorldTime::GetClockUpdateToken(), 1000, &tick);
            world.AddListenerByPriority(IWorldTime::GetClockUpdateToken(), 0, &chained);
        };
        g_referenceMs = 5999;
        world.Update();
        EXPECT_TRUE(heard.lines.empty());
        EXPECT_EQ(world.GetPreviousMs(), 5000);
        g_referenceMs = 6000;
        g_calendarSeconds += 1;
        // Counted from 5999 this would be due at 6004, but the entry due at 6000 is kept, so the
        // update at 6000 fires it.
        world.AddListenerByPriority(IWorldTime::GetClockUpdateToken(), 5, &tick);
        world.Update();
        EXPECT_EQ(heard.lines,
                  (std::vector<std::string>{"tick ClockUpdate 1700000006", "chained ClockUpdate 1700000006"}))
            << "the earlier due time stands and each fires once";
        // The Disconnect sent at the end of the block also reaches this callback, which would then
        // queue listeners on a clock that is being destroyed.
        tick.m_then = nullptr;
        heard.lines.clear();
        // The handler queued tick again at 6000 for 7000, so one millisecond earlier nothing is
        // due. Tick is then the one listener left to hear the Disconnect, as chained has already
        // fired.
        g_referenceMs = 6999;
        world.Update();
        EXPECT_TRUE(heard.lines.empty());
    }
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"tick Disconnect"}));
}

} // namespace sceneclocktest
