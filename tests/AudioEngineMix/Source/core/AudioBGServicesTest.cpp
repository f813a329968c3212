// The background services thread: the pass period, the lateness log, waking from idle, suspension, and
// exactly one completion for every removed callback whichever way it leaves; no thread is left behind.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/core/AudioBGServices.h"
#include "AudioEngineMix/Source/core/AudioLog.h"
#include "TestSupport/Threads.h"
#include "Utils/Values/IException.h"

namespace audiobgservicestest {

using namespace QXAudio;
using namespace std::chrono_literals;
using testsupport::waitFor;


// Counts its calls; its update runs `onUpdate` (if any), whose result ends the registration.
class Callback : public IAudioBGServicesCallback {
public:
    // `n` is the number of this call, counted from 1, so a test can script each pass. Without
    // onUpdate the result is false and the callback stays registered until it is removed or the
    // services shut down.
    bool OnAudioBGServicesUpdate() override {
        const int n = ++updates;
        return onUpdate ? onUpdate(n) : false;
    }
    void OnAudioBGServicesCompleted() override { ++completions; }

    // Read by the worker without a lock, so it has to be set before the callback is added.
    std::function<bool(int)> onUpdate;
    // The counters are atomic because the worker increments them while the test thread polls them.
    std::atomic<int> updates{0};
    std::atomic<int> completions{0};
};

// Holds an update until the test opens it.
class Gate {
public:
    // Called on the worker. The wait tests m_open under the mutex, so an open() that comes first
    // is not missed.
    void arriveAndWait() {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_open; });
    }
    // Returns false after 30 seconds, so a pass that never starts fails the test instead of
    // hanging it.
    bool awaitArrival() {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_changed.wait_for(hold, 30s, [this] { return m_arrived; });
    }
    // The gate stays open for good: later arrivals go straight through.
    void open() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    // One condition serves both flags; each waiter checks its own flag again after a wake-up.
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_open = false;
};

// Compares the thread count before and after each test. The test body's local services are already
// destroyed when TearDown runs, so a worker still alive then is a leak.
class AudioBGServicesTest : public ::testing::Test {
protected:
    void SetUp() override { m_base = testsupport::baselineThreadCount(); }
    void TearDown() override { EXPECT_TRUE(testsupport::waitForThreadsBackTo(m_base)) << testsupport::threadNames(); }
    int m_base = 0;
};

TEST_F(AudioBGServicesTest, PassesEveryPeriod) {
    AudioBGServices services(4);
    EXPECT_EQ(services.GetPeriodMs(), 250);
    // The period is 1000 / passes per second in whole milliseconds: 1000 / 4 = 250, and 1000 / 3
    // is cut to 333.
    EXPECT_EQ(AudioBGServices(3).GetPeriodMs(), 333);
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;
    Callback callback;
    callback.onUpdate = [&](int n) {
        std::lock_guard<std::mutex> hold(mutex);
        times.push_back(std::chrono::steady_clock::now());
        // The fifth update ends the registration, so exactly five times are recorded.
        return n == 5;
    };
    const auto start = std::chrono::steady_clock::now();
    services.AddCallback(&callback); // starts the worker
    EXPECT_EQ(testsupport::threadCount(), m_base + 1);
    // Completion follows the last update, so from here on `times` is no longer written and can be
    // read without the mutex.
    ASSERT_TRUE(waitFor([&] { return callback.completions == 1; }));
    ASSERT_EQ(times.size(), 5u);
    // Each pass follows a full period of waiting (timers may only be late, never early).
    EXPECT_GE(times[0] - start, 245ms);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 245ms) << i;
    // Four gaps of 250 ms lie between five passes; the extra 2 s allow for a loaded machine.
    EXPECT_LT(times[4] - times[0], 4 * 250ms + 2s); // and not much more
    services.Shutdown();
    EXPECT_EQ(services.GetState(), AudioBGServices::kShuttingDown);
    EXPECT_EQ(callback.completions, 1);
}

TEST_F(AudioBGServicesTest, LatePassesAreLoggedPastSixHundredMilliseconds) {
    audiotest::ReleaseLogCapture log;
    std::atomic<int64_t> clock{1000};
    // The clock of pass n + 1, set during pass n: 1000 (first pass), then +600, +601, +600, +699.
    const int64_t schedule[] = {1000, 1000, 1600, 2201, 2801, 3500};
    Callback callback;
    callback.onUpdate = [&](int n) {
        // Pass 1 sets schedule[2] = 1600, and pass 4 sets schedule[5] = 3500, the last entry;
        // without the bound, pass 5 would read past the array.
        if (n < 5)
            clock = schedule[n + 1];
        return n == 5;
    };
    AudioBGServices services(100);
    // Set before AddCallback starts the worker, so that the first pass already reads the scripted
    // clock. Lateness then depends on the schedule and not on the real 10 ms period.
    services.SetClock([&] { return clock.load(); });
    services.AddCallback(&callback);
    ASSERT_TRUE(waitFor([&] { return callback.completions == 1; }));
    services.Shutdown();
    const std::vector<std::string> expected = {
        ">> AudioBGServices BG Thread Substantially DELAYED (601 ms) from updating '1' Audio Buffers  "
        "numDelays=1",
        ">> AudioBGServices BG Thread Substantially DELAYED (699 ms) from updating '1' Audio Buffers  "
        "numDelays=2",
    };
    // The whole list is compared, so the two gaps of exactly 600 ms must have logged nothing: the
    // limit itself is not late. numDelays goes up only with the logged passes.
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(AudioBGServicesTest, IdleWorkerWakesOnFirstCallback) {
    AudioBGServices services(1); // a period of a second: a prompt pass can only come from the wake-up
    // With nothing registered, the thread starts but stays idle.
    services.StartThread();
    EXPECT_EQ(services.GetState(), AudioBGServices::kIdle);
    EXPECT_EQ(testsupport::threadCount(), m_base + 1);
    Callback callback;
    callback.onUpdate = [](int) { return true; };
    const auto start = std::chrono::steady_clock::now();
    services.AddCallback(&callback);
    ASSERT_TRUE(waitFor([&] { return callback.completions == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    // The state is still running although the only callback has already completed.
    EXPECT_EQ(services.GetState(), AudioBGServices::kRunning);
}

TEST_F(AudioBGServicesTest, SuspendedWorkerMakesNoPassesUntilResumed) {
    AudioBGServices services(100);
    Callback callback;
    services.AddCallback(&callback);
    // Passes must be under way first, or the quiet spell after Suspend would prove nothing.
    ASSERT_TRUE(waitFor([&] { return callback.updates >= 2; }));
    services.Suspend();
    EXPECT_EQ(services.GetState(), AudioBGServices::kSuspended);
    const int seen = callback.updates;
    std::this_thread::sleep_for(200ms);    // twenty periods
    EXPECT_LE(callback.updates, seen + 1); // at most the pass that was already running
    services.Resume();
    EXPECT_EQ(services.GetState(), AudioBGServices::kRunning);
    EXPECT_TRUE(waitFor([&] { return callback.updates >= seen + 3; }));
    // The update never returns true, so the one completion can only come from the shutdown. The
    // callback is destroyed before `services`, so the worker has to be joined here.
    services.Shutdown();
    EXPECT_EQ(callback.completions, 1);
}

TEST_F(AudioBGServicesTest, RemovalOutsideAPassCompletesAtOnce) {
    // A period of one second leaves time to remove the callback before the first pass.
    AudioBGServices services(1);
    Callback callback, stranger;
    services.AddCallback(&callback);
    services.RemoveCallback(&callback);
    ASSERT_EQ(callback.updates, 0); // no pass ran in between
    EXPECT_EQ(callback.completions, 1);
    services.RemoveCallback(&callback); // no longer registered: ignored
    // Never added, so it must not be completed either.
    services.RemoveCallback(&stranger);
    EXPECT_EQ(callback.completions, 1);
    EXPECT_EQ(stranger.completions, 0);
}

TEST_F(AudioBGServicesTest, RemovalDuringAPassCompletesAtItsEnd) {
    AudioBGServices services(100);
    Gate gate;
    Callback holder, removed, finishing;
    holder.onUpdate = [&](int n) {
        // Only the first update blocks, which keeps that pass running while the test removes a
        // callback; later passes go through.
        if (n == 1)
            gate.arriveAndWait();
        return false;
    };
    finishing.onUpdate = [](int) { return true; };
    services.AddCallback(&holder);
    services.AddCallback(&removed);
    services.AddCallback(&finishing);
    ASSERT_TRUE(gate.awaitArrival());
    services.RemoveCallback(&removed); // the pass is running: completion waits for its end
    EXPECT_EQ(removed.completions, 0);
    gate.open();
    ASSERT_TRUE(waitFor([&] { return removed.completions == 1 && finishing.completions == 1; }));
    EXPECT_EQ(removed.updates, 1); // the running pass still served it
    EXPECT_EQ(finishing.updates, 1);
    // Two further passes show that the removed callback is not called again.
    ASSERT_TRUE(waitFor([&] { return holder.updates >= 3; }));
    EXPECT_EQ(removed.updates, 1);
    services.Shutdown();
    EXPECT_EQ(holder.completions, 1);
    EXPECT_EQ(removed.completions, 1);
    EXPECT_EQ(finishing.completions, 1);
}

TEST_F(AudioBGServicesTest, ShutdownCompletesEveryCallbackOnceAndJoins) {
    // Declared outside the inner scope so that the callbacks outlive the services, whose
    // destructor shuts down once more.
    Callback callbacks[3];
    Callback late;
    {
        AudioBGServices services(100);
        for (Callback& c : callbacks)
            services.AddCallback(&c);
        ASSERT_TRUE(waitFor([&] { return callbacks[2].updates >= 1; }));
        services.Shutdown();
        // Checked without polling: the thread must already be gone when Shutdown returns.
        EXPECT_EQ(testsupport::threadCount(), m_base); // joined
        services.AddCallback(&late);                   // after shutdown: not served, completed at once
        EXPECT_EQ(late.completions, 1);
        services.Shutdown();
    } // the destructor shuts down again: nothing more happens
    // No update ever returned true, so each completion comes from the first Shutdown; the repeated
    // ones must not add to it.
    for (Callback& c : callbacks)
        EXPECT_EQ(c.completions, 1);
    EXPECT_EQ(late.updates, 0);
    EXPECT_EQ(late.completions, 1);
}

TEST_F(AudioBGServicesTest, ShutdownDuringAPassCompletesAtItsEnd) {
    Gate gate;
    Callback holder, other;
    holder.onUpdate = [&](int n) {
        if (n == 1)
            gate.arriveAndWait();
        return false;
    };
    AudioBGServices services(100);
    services.AddCallback(&holder);
    services.AddCallback(&other);
    ASSERT_TRUE(gate.awaitArrival());
    // Shutdown waits for the worker, which the gate is holding, so it needs a thread of its own;
    // called here it would block before the gate could be opened.
    std::thread stopper([&] { services.Shutdown(); });
    // The state changes before the pass has ended, which shows that Shutdown is under way while
    // the gate is still closed.
    ASSERT_TRUE(waitFor([&] { return services.GetState() == AudioBGServices::kShuttingDown; }));
    EXPECT_EQ(holder.completions, 0);
    gate.open();
    // Once joined, Shutdown has returned and both completions must have been made.
    stopper.join();
    EXPECT_EQ(holder.completions, 1);
    EXPECT_EQ(other.completions, 1);
}

TEST_F(AudioBGServicesTest, ThrowingCallbackIsReportedAndEveryoneElseServed) {
    audiotest::ReportCapture reports;
    AudioBGServices services(100);
    Callback finishing, thrower, removed, behind;
    finishing.onUpdate = [](int) { return true; };
    // Throws one exception of each kind the worker tells apart, in passes 1 to 3, and finishes
    // normally in pass 4. Reaching that fourth call shows that throwing does not end a
    // registration.
    thrower.onUpdate = [&](int n) -> bool {
        if (n == 1) {
            // Removal from inside an update, on the worker itself: it must not deadlock, and it
            // counts as a removal during a pass.
            services.RemoveCallback(&removed);
            throw IException(IException::kGeneral, "refill failed");
        }
        if (n == 2)
            throw std::runtime_error("again");
        if (n == 3)
            throw 42;
        return n == 4;
    };
    services.AddCallback(&finishing);
    services.AddCallback(&thrower);
    services.AddCallback(&removed);
    services.AddCallback(&behind);
    // `behind` was added after the thrower, so its four updates show that an exception does not
    // keep the worker from serving the callbacks that follow.
    ASSERT_TRUE(waitFor([&] { return thrower.completions == 1 && behind.updates >= 4; }));
    EXPECT_EQ(finishing.completions, 1);
    EXPECT_EQ(removed.completions, 1);
    EXPECT_EQ(removed.updates, 1); // removed during the first pass, which still served it
    // The callbacks are destroyed before `services`, so the worker has to be stopped while they
    // still exist.
    services.Shutdown();
    EXPECT_EQ(behind.completions, 1);
    EXPECT_EQ(thrower.completions, 1);
    EXPECT_EQ(finishing.completions, 1);
    EXPECT_EQ(removed.completions, 1);
    EXPECT_EQ(reports.count("AudioBGServices audioEngineTasksThread caught an IException"), 1u);
    EXPECT_EQ(reports.count("AudioBGServices audioEngineTasksThread caught a std::exception"), 1u);
    EXPECT_EQ(reports.count("AudioBGServices audioEngineTasksThread caught an unknown exception"), 1u);
    // All three kinds are reported alike, as errors with code -1, including the IException, which
    // was thrown with a code of its own.
    for (const auto& r : reports.reports()) {
        EXPECT_TRUE(r.error);
        EXPECT_EQ(r.code, -1);
    }
}

TEST_F(AudioBGServicesTest, PassCutShortStillEndsThePass) {
    audiotest::ReportCapture reports;
    std::atomic<int> reads{0};
    AudioBGServices services(100);
    services.SetClock([&]() -> int64_t {
        // Only the third reading throws. The exception comes from the pass's own clock and not
        // from a callback's update, so it interrupts the pass itself.
        if (++reads == 3)
            throw std::runtime_error("clock");
        return 0;
    });
    Callback callback;
    services.AddCallback(&callback);
    // A fourth reading shows that the thread survived the exception, and a second update that
    // callbacks are still served.
    ASSERT_TRUE(waitFor([&] { return reads >= 4 && callback.updates >= 2; }));
    EXPECT_EQ(reports.count("AudioBGServices audioEngineTasksThread caught a std::exception"), 1u);
    // No pass is left marked as running: a removal now completes at once or at the end of a real pass.
    services.RemoveCallback(&callback);
    // If the interrupted pass still counted as running, the removal would be put off to an end
    // that never comes, and this wait would time out.
    EXPECT_TRUE(waitFor([&] { return callback.completions == 1; }));
    services.Shutdown();
    EXPECT_EQ(callback.completions, 1);
}

} // namespace audiobgservicestest
