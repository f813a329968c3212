// The shell's frame timer: the budget "MaxFrameRate" gives, the loop's waits between frames (whole
// milliseconds rounded up, so no spinning before a frame is due) and what an overrunning frame does.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <thread>

#include "KelvoryApp/FramePacer.h"

namespace {

using Clock = FramePacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(FramePacer, BudgetIsOneOverTheConfiguredRate) {
    const struct {
        int configured, rate;
        long budgetUs;
    } cases[] = {{30, 30, 33333}, {60, 60, 16666}, {144, 144, 6944},   {1, 1, 1000000},
                 {0, 60, 16666},  {-4, 60, 16666}, {1000, 1000, 1000}, {5000, 1000, 1000}};
    for (const auto& c : cases) {
        const FramePacer pacer(c.configured);
        EXPECT_EQ(pacer.rate(), c.rate) << c.configured;
        EXPECT_NEAR(double(std::chrono::duration_cast<microseconds>(pacer.budget()).count()),
                    double(c.budgetUs), 1.0)
            << c.configured;
    }
}

// The loop as the shell runs it, on a clock that moves only by the loop's waits and its frames' work. Every
// wait sleeps (a timeout of 0 only when a frame is due), so a second holds the rate's frames and about one
// wait per frame, whatever fraction of a millisecond the budget leaves.
TEST(FramePacer, LoopSleepsUntilEachFrameIsDue) {
    for (const int rate : {30, 60, 75, 144, 240}) {
        SCOPED_TRACE(rate);
        FramePacer pacer(rate);
        Clock::time_point now{};
        pacer.start(now);
        const Clock::time_point end = now + std::chrono::seconds(1);
        long frames = 0, waits = 0, spins = 0;
        while (now < end && waits < 100000) {
            const int timeout = pacer.timeoutMs(now);
            if (timeout == 0 && !pacer.due(now))
                ++spins;
            ++waits;
            now += milliseconds(timeout);
            if (pacer.due(now)) {
                ++frames;
                now += microseconds(300); // the frame's own work
                pacer.frameRan(now);
            }
        }
        EXPECT_EQ(spins, 0);
        EXPECT_NEAR(double(frames), double(rate), rate * 0.02 + 1.0);
        EXPECT_LE(waits, 2 * frames + 1);
    }
}

TEST(FramePacer, OverrunningFrameMovesTheNextOneWithoutABurst) {
    FramePacer pacer(50); // 20 ms
    Clock::time_point now{};
    pacer.start(now);
    ASSERT_TRUE(pacer.due(now));
    // A frame of 45 ms: the next is due a whole budget after it ended, not at once to catch up.
    now += milliseconds(45);
    pacer.frameRan(now);
    EXPECT_FALSE(pacer.due(now));
    EXPECT_EQ(pacer.timeoutMs(now), 20);
    // A frame within its budget keeps the cadence: the next is due at the start of this one plus 20 ms.
    const Clock::time_point started = pacer.next();
    now = started + milliseconds(5);
    pacer.frameRan(now);
    EXPECT_EQ(pacer.next(), started + milliseconds(20));
    EXPECT_EQ(pacer.timeoutMs(now), 15);
    // Less than a millisecond left still sleeps one.
    EXPECT_EQ(pacer.timeoutMs(pacer.next() - microseconds(200)), 1);
    EXPECT_EQ(pacer.timeoutMs(pacer.next()), 0);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// On the real clock, with a real sleep standing in for the event wait: 60 frames a second for half a second
// cost this thread almost no processor time, and the frames come at the rate asked for.
TEST(FramePacer, RealLoopDoesNotBusyWait) {
    FramePacer pacer(60);
    const Clock::time_point begin = Clock::now();
    const double cpuBefore = threadCpuSeconds();
    pacer.start(begin);
    long frames = 0;
    while (Clock::now() - begin < milliseconds(500)) {
        const int timeout = pacer.timeoutMs(Clock::now());
        if (timeout > 0)
            std::this_thread::sleep_for(milliseconds(timeout));
        if (pacer.due(Clock::now())) {
            ++frames;
            pacer.frameRan(Clock::now());
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    const double cpu = threadCpuSeconds() - cpuBefore;
    EXPECT_LT(cpu, 0.1 * wall) << cpu << " s of processor time in " << wall << " s";
    EXPECT_GE(frames, 24); // 30 expected; a loaded machine may delay some wake-ups
    EXPECT_LE(frames, 31);
}

} // namespace
