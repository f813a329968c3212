// The profiler: moving means over the last N samples with an injected clock (exact durations), the report
// forms, the process's timer names, and one check against the real clock around nanosleep.
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/IProfiler.h"

namespace profilertest {

// The tick source is a plain function pointer and cannot carry state, so the time is a global. It
// moves only when a test adds to it, which makes the durations exact.
uint64_t g_fakeProfilerNow = 0;
uint64_t fakeProfilerTicks() {
    return g_fakeProfilerNow;
}
constexpr uint64_t kMs = 1000000; // ticks are nanoseconds

class ProfilerClock : public ::testing::Test {
protected:
    void SetUp() override {
        g_fakeProfilerNow = 1000 * kMs;
        IProfileTimer::SetTickSource(&fakeProfilerTicks);
    }
    // The source is shared by the timers, and the sleep test at the end needs the real clock
    // again.
    void TearDown() override { IProfileTimer::SetTickSource(nullptr); }

    // One start-stop pair of `duration` nanoseconds.
    void measure(IProfiler& profiler, unsigned long id, uint64_t duration) {
        profiler.StartTimer(id);
        g_fakeProfilerNow += duration;
        profiler.StopTimer(id);
        g_fakeProfilerNow += 7 * kMs; // time between measurements does not count
    }

    static std::vector<std::string> report(const IProfiler& profiler, int width) {
        std::vector<std::string> lines;
        // The callback is a lambda without captures, so the vector travels through the `data`
        // pointer. It also checks that lines come in order and that ids count up from 0 as the
        // timers were made.
        profiler.SendReportData(
            [](int index, const QXString<char>& line, unsigned long id, void* data) {
                auto* out = static_cast<std::vector<std::string>*>(data);
                EXPECT_EQ(size_t(index), out->size());
                EXPECT_EQ(id, static_cast<unsigned long>(index));
                out->push_back(line);
            },
            &lines, width);
        return lines;
    }
};

TEST_F(ProfilerClock, MeanOfTheLastSamples) {
    IProfiler profiler;
    const unsigned long three = profiler.NewTimer("Three:", IProfileTimer::kMeasureDuration, 3);
    const unsigned long rate = profiler.NewTimer("Rate:", IProfileTimer::kMeasureRate);
    const unsigned long idle = profiler.NewTimer("Idle Time:", IProfileTimer::kMeasureDuration);
    const unsigned long zero = profiler.NewTimer("Zero:", IProfileTimer::kMeasureRate, 1);
    // The timer keeps three samples, so the 10 has dropped out: (20 + 30 + 40) / 3 = 30.00 ms.
    for (uint64_t ms : {10, 20, 30, 40})
        measure(profiler, three, ms * kMs);
    // A rate is the inverse of the mean duration: 1 / 0.0167 s is 59.88, shown as 60.
    for (int i = 0; i < 25; ++i)
        measure(profiler, rate, 16700000);
    profiler.StopTimer(idle);
    // A mean of zero has no finite inverse, and the report shows <inf>.
    measure(profiler, zero, 0);
    EXPECT_EQ(profiler.GetTimer(three)->GetCount(), 3u);
    EXPECT_EQ(profiler.GetTimer(rate)->GetCount(), 10u) << "default sample count";
    EXPECT_EQ(profiler.GetTimer(idle)->GetCount(), 0u) << "stopping a timer never started records nothing";

    EXPECT_EQ(report(profiler, 0),
              (std::vector<std::string>{"Three:=30.00 ms", "Rate:=60 fps", "Idle Time:=<no timing data>",
                                        "Zero:=<inf> fps"}));
    // An unknown id changes nothing.
    profiler.StartTimer(99);
    profiler.StopTimer(99);
}

// Stop returns seconds and leaves the start as it was. The second Stop therefore measures 10 + 20
// = 30 ms, and the mean is (10 + 30) / 2 = 20 ms.
TEST_F(ProfilerClock, StopTwiceMeasuresFromTheSameStart) {
    IProfileTimer timer("Twice:", IProfileTimer::kMeasureDuration, 10, 0);
    EXPECT_EQ(timer.Stop(), -1) << "never started";
    timer.Start();
    g_fakeProfilerNow += 10 * kMs;
    EXPECT_DOUBLE_EQ(timer.Stop(), 0.010);
    g_fakeProfilerNow += 20 * kMs;
    EXPECT_DOUBLE_EQ(timer.Stop(), 0.030);
    EXPECT_EQ(timer.GetCount(), 2u);
    EXPECT_EQ(timer.GetFormattedTimeTaken(0), QXString<char>("Twice:=20.00 ms"));
}

TEST_F(ProfilerClock, RingKeepsTheLastSamplesOverManyRounds) {
    IProfileTimer timer("Ring:", IProfileTimer::kMeasureDuration, 4, 0);
    for (uint64_t ms = 1; ms <= 23; ++ms) {
        timer.Start();
        g_fakeProfilerNow += ms * kMs;
        timer.Stop();
        // The oldest sample still in a ring of four. At ms = 5 it is 2, so the sum is 2 + 3 + 4 +
        // 5 = 14 ms, or 0.014 s.
        const uint64_t first = ms > 4 ? ms - 3 : 1;
        double expected = 0;
        for (uint64_t k = first; k <= ms; ++k)
            expected += double(k) / 1000.0;
        EXPECT_NEAR(timer.GetSum(), expected, 1e-9) << ms;
    }
    // A sample count of 0 is raised to one, so there is a sample to average.
    IProfileTimer single("One:", IProfileTimer::kMeasureDuration, 0, 0);
    single.Start();
    g_fakeProfilerNow += 3 * kMs;
    single.Stop();
    EXPECT_EQ(single.GetFormattedTimeTaken(0), QXString<char>("One:=3.00 ms")) << "an empty ring keeps one";
}

TEST_F(ProfilerClock, WidthFormsAndUnits) {
    // A positive width pads the name to that column: "Update:" has 7 characters, so 14 adds 7
    // spaces, while 3 is too short and neither pads nor cuts. A width of 0 puts "=" there and -1 a
    // tab. Exactly 1000 ms is already shown in seconds, and 5000 ns is too short for milliseconds.
    const struct {
        uint64_t duration;
        int width;
        const char* line;
    } cases[] = {
        {4250000, 14, "Update:       4.25 ms"}, {4250000, -1, "Update:\t4.25 ms"},
        {4250000, 0, "Update:=4.25 ms"},        {4250000, 3, "Update:4.25 ms"},
        {1500 * kMs, 0, "Update:=1.50 secs"},   {1000 * kMs, 0, "Update:=1.00 secs"},
        {10000, 0, "Update:=0.01 ms"},          {5000, 0, "Update:=5000 ns"},
    };
    for (const auto& c : cases) {
        // A new timer for each row, so the mean is that row's duration alone.
        IProfileTimer timer("Update:", IProfileTimer::kMeasureDuration, 10, 0);
        timer.Start();
        g_fakeProfilerNow += c.duration;
        timer.Stop();
        EXPECT_EQ(timer.GetFormattedTimeTaken(c.width), QXString<char>(c.line));
    }
}

TEST_F(ProfilerClock, FirstColumnFitsTheLongestName) {
    IProfiler profiler;
    EXPECT_EQ(profiler.GetNumCharactersInFirstColumn(), 0);
    profiler.NewTimer("True FPS:", IProfileTimer::kMeasureRate, 3);
    profiler.NewTimer("Game Loop:", IProfileTimer::kMeasureRate);
    for (const char* name : {"Update:", "Render:", "Upd Primary:", "Idle Time:"})
        profiler.NewTimer(name, IProfileTimer::kMeasureDuration);
    // "Upd Primary:" is the longest name with 12 characters, so at width 12 its value follows
    // without a space.
    EXPECT_EQ(profiler.GetNumCharactersInFirstColumn(), 12);
    EXPECT_EQ(report(profiler, 12)[4], "Upd Primary:<no timing data>");
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(Profiler, AgreesWithTheRealClockAroundASleep) {
    IProfiler profiler;
    // With one sample kept, GetSum is the latest duration, and the second sleep replaces the
    // first.
    const unsigned long id = profiler.NewTimer("Sleep:", IProfileTimer::kMeasureDuration, 1);
    for (long sleepNs : {2000000L, 20000000L}) {
        const double before = steadySeconds();
        profiler.StartTimer(id);
        const timespec pause{0, sleepNs};
        nanosleep(&pause, nullptr);
        profiler.StopTimer(id);
        const double outside = steadySeconds() - before;
        const double measured = profiler.GetTimer(id)->GetSum();
        EXPECT_GE(measured, 0.95 * double(sleepNs) * 1e-9);
        // The outer clock readings enclose the timer's, so they give the upper limit. The
        // requested time cannot, since nanosleep may take longer than asked.
        EXPECT_LE(measured, outside);
        EXPECT_NEAR(measured, outside, 0.2 * outside) << sleepNs;
    }
}

} // namespace profilertest
