/*
 * Checks QX::Condition, which works with a mutex that one thread may hold several times. A wait
 * gives up all holds of its thread and restores the same number before returning, whether it was
 * woken or timed out. Gate joins the mutex, the condition and a flag: waiters test the flag under
 * the mutex, and the waking thread sets it under the mutex, so a wake-up cannot slip in between a
 * waiter's test and its wait.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/time.h>

#include <gtest/gtest.h>

#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Thread.h"

namespace conditiontest {


using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A mutex, its condition and a flag guarded by the mutex.
struct Gate {
    QX::Mutex mutex;
    // Built from mutex, which must therefore stay declared above it: members are constructed in
    // the order of declaration.
    QX::Condition condition{mutex};
    bool open = false;

    void openAndSignal(bool holdMutex) {
        if (holdMutex) {
            QX::MutexLock hold(mutex);
            open = true;
            condition.signal(); // relocks the mutex its caller holds
        } else {
            {
                // The inner block releases the mutex before the signal. The flag is still set
                // under it, so a waiter sees it either in its test or after waking.
                QX::MutexLock hold(mutex);
                open = true;
            }
            condition.signal();
        }
    }
};

TEST(Condition, ZeroTimeoutReturnsFalseAtOnceAndKeepsTheHolds) {
    Gate gate;
    QX::MutexLock first(gate.mutex);
    QX::MutexLock second(gate.mutex);
    // Two zeros mean no waiting at all; waiting without a limit is the form without arguments.
    EXPECT_FALSE(gate.condition.wait(0, 0));
    EXPECT_EQ(gate.mutex.holdCount(), 2);
}

TEST(Condition, RelativeWaitTimesOutAfterTheIntervalWithHoldsRestored) {
    Gate gate;
    QX::MutexLock first(gate.mutex);
    QX::MutexLock second(gate.mutex);
    const auto start = Clock::now();
    // The arguments are seconds and milliseconds, and the second may exceed one second. Only a
    // lower bound is checked, since a busy machine may wake the thread late.
    EXPECT_FALSE(gate.condition.wait(0, 1500));
    EXPECT_GE(Clock::now() - start, 1500ms);
    EXPECT_EQ(gate.mutex.holdCount(), 2);
}

TEST(Condition, AbsoluteWaitTimesOutAtTheDeadline) {
    Gate gate;
    unsigned long seconds = 0;
    unsigned long nanoseconds = 0;
    // Gives the current time plus 200000000 ns, or 0.2 s, as the absolute deadline that timedwait
    // takes.
    QX::Thread::get_time(&seconds, &nanoseconds, 0, 200000000);
    QX::MutexLock hold(gate.mutex);
    EXPECT_FALSE(gate.condition.timedwait(seconds, nanoseconds));
    struct timeval now;
    // The deadline is a time of day, so it is compared with the wall clock and not with Clock,
    // which has a different starting point.
    gettimeofday(&now, nullptr);
    const double reached = now.tv_sec + now.tv_usec / 1e6;
    EXPECT_GE(reached, seconds + nanoseconds / 1e9);
    EXPECT_EQ(gate.mutex.holdCount(), 1);
}

// A waiter holding the mutex twice is woken by a signal from a thread that holds the mutex or does not.
TEST(Condition, SignalWakesATimedWaiterWhoseHoldsAreReleasedDuringTheWait) {
    for (bool signallerHolds : {true, false}) {
        SCOPED_TRACE(signallerHolds ? "signaller holds the mutex" : "signaller does not hold the mutex");
        Gate gate;
        // Atomic because the main thread polls it without the mutex. The two plain variables below
        // are read only after the join.
        std::atomic<bool> waiting{false};
        bool woken = false;
        int32_t holdsAfterWait = -1;
        std::thread waiter([&] {
            QX::MutexLock first(gate.mutex);
            QX::MutexLock second(gate.mutex);
            // Set while the mutex is held: once the main thread has seen it and obtained the
            // mutex, the waiter must already be inside wait.
            waiting = true;
            // The flag is tested again after each return, as a wait may end without a signal. A
            // timeout after 10 s leaves the loop, so a lost signal fails the test instead of
            // hanging it.
            while (!gate.open) {
                if (!gate.condition.wait(10, 0))
                    break;
            }
            woken = gate.open;
            holdsAfterWait = gate.mutex.holdCount();
        });
        while (!waiting)
            std::this_thread::sleep_for(1ms);
        // Taking the mutex here only works because the waiter gave up both its holds.
        gate.openAndSignal(signallerHolds);
        waiter.join();
        EXPECT_TRUE(woken);
        EXPECT_EQ(holdsAfterWait, 2);
    }
}

TEST(Condition, BroadcastWakesEveryWaiter) {
    Gate gate;
    std::atomic<int> waiting{0};
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            QX::MutexLock hold(gate.mutex);
            // Counted under the mutex, so when the count is 3 and the main thread gets the mutex,
            // all three are waiting. Waking just one would leave the others blocked and the joins
            // stuck.
            ++waiting;
            while (!gate.open)
                gate.condition.wait();
            ++woken;
        });
    }
    while (waiting < 3)
        std::this_thread::sleep_for(1ms);
    {
        QX::MutexLock hold(gate.mutex);
        gate.open = true;
        gate.condition.broadcast();
    }
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 3);
}

TEST(Condition, WaitWithoutHoldingTheMutexReturnsAtOnce) {
    Gate gate;
    // Returns false without using up the five seconds, and must not leave the caller with a hold
    // it never had.
    EXPECT_FALSE(gate.condition.wait(5, 0));
    EXPECT_EQ(gate.mutex.holdCount(), 0);
}


} // namespace conditiontest
