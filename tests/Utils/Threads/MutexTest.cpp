/*
 * Exercises a recursive mutex and its two scope guards with real threads: nested holds, hold
 * counts seen per thread, release during stack unwinding, and the temporary release of holds. Each
 * test builds up holds on its own thread and then checks whether a competing thread can get in.
 * Checks that expect a blocked thread wait 50 ms, while those that expect progress join the thread
 * or allow 5 seconds, which leaves slack for a slow machine.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Utils/Threads/Mutex.h"

namespace mutextest {


using namespace std::chrono_literals;

// A second thread that takes the mutex once and records when it got it.
class Contender {
public:
    explicit Contender(QX::Mutex& mutex)
        : m_thread([this, &mutex] {
              mutex.lock();
              m_acquired = true;
              mutex.unlock();
          }) {}
    // Destroying a joinable std::thread would terminate the process, so a contender not joined by
    // the test is joined here. This blocks until the contender has had the mutex, so the mutex
    // must become free first.
    ~Contender() {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool acquired() const { return m_acquired.load(); }
    // Gives the contender time to get the mutex if it is free.
    bool acquiredWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!m_acquired && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return m_acquired;
    }
    void join() { m_thread.join(); }

private:
    // Declared before m_thread because members are initialized in declaration order: the thread
    // starts during construction and may set this flag at once.
    std::atomic<bool> m_acquired{false};
    std::thread m_thread;
};

TEST(Mutex, OwnerRelocksAndOnlyTheOutermostUnlockReleases) {
    QX::Mutex mutex;
    mutex.lock();
    mutex.lock();
    mutex.lock();
    EXPECT_EQ(mutex.holdCount(), 3);

    Contender other(mutex);
    mutex.unlock();
    EXPECT_FALSE(other.acquiredWithin(50ms));
    mutex.unlock();
    EXPECT_EQ(mutex.holdCount(), 1);
    EXPECT_FALSE(other.acquiredWithin(50ms));
    mutex.unlock();
    other.join();
    EXPECT_TRUE(other.acquired());
    EXPECT_EQ(mutex.holdCount(), 0);
}

TEST(Mutex, HoldCountBelongsToTheOwnerAndOthersCannotUnlock) {
    QX::Mutex mutex;
    mutex.lock();
    mutex.lock();
    // Starts at -1 so that a 0 afterwards proves the other thread really asked. The join orders
    // its write before the read below.
    int seenByOther = -1;
    std::thread([&] {
        seenByOther = mutex.holdCount();
        mutex.unlock(); // not the owner: changes nothing
    }).join();
    EXPECT_EQ(seenByOther, 0);
    EXPECT_EQ(mutex.holdCount(), 2);
    mutex.unlock();
    mutex.unlock();
    EXPECT_EQ(mutex.holdCount(), 0);
}

TEST(Mutex, MutexLockHoldsForTheScopeAndReleasesOnException) {
    QX::Mutex mutex;
    try {
        QX::MutexLock outer(mutex);
        QX::MutexLock inner(mutex);
        EXPECT_EQ(mutex.holdCount(), 2);
        // Unwinding destroys inner and then outer, taking the count from 2 to 0 before the handler
        // runs.
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(mutex.holdCount(), 0);
    Contender other(mutex);
    other.join();
    EXPECT_TRUE(other.acquired());
}

TEST(MutexUnlock, FreesEveryHoldForItsScopeAndRestoresThem) {
    QX::Mutex mutex;
    QX::MutexLock first(mutex);
    QX::MutexLock second(mutex);
    {
        QX::MutexUnlock released(mutex);
        EXPECT_EQ(mutex.holdCount(), 0);
        // Another thread gets the mutex while the scope lasts.
        Contender other(mutex);
        other.join();
        EXPECT_TRUE(other.acquired());
    }
    EXPECT_EQ(mutex.holdCount(), 2);
    Contender blocked(mutex);
    EXPECT_FALSE(blocked.acquiredWithin(50ms));
    {
        QX::MutexUnlock released(mutex);
        EXPECT_TRUE(blocked.acquiredWithin(5000ms));
        blocked.join();
    }
    EXPECT_EQ(mutex.holdCount(), 2);
}

TEST(MutexUnlock, WaitsForAnotherHolderBeforeTakingItsHoldsBack) {
    QX::Mutex mutex;
    std::atomic<bool> otherHolds{false};
    std::atomic<bool> release{false};
    std::atomic<bool> otherDone{false};
    mutex.lock();
    mutex.lock();
    // Declared outside the block so that it is still joinable after the scope of `released` ends,
    // which is where this thread waits for it.
    std::thread other;
    {
        QX::MutexUnlock released(mutex);
        other = std::thread([&] {
            QX::MutexLock hold(mutex);
            otherHolds = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
            // Set while `hold` is still in scope, so a thread that gets the mutex afterwards must
            // find it true.
            otherDone = true;
        });
        while (!otherHolds)
            std::this_thread::sleep_for(1ms);
        release = true;
    } // takes the holds back only after the other thread let go
    EXPECT_TRUE(otherDone.load());
    EXPECT_EQ(mutex.holdCount(), 2);
    mutex.unlock();
    mutex.unlock();
    other.join();
}

TEST(MutexUnlock, DoesNothingForAThreadWithoutHolds) {
    QX::Mutex mutex;
    QX::MutexLock hold(mutex);
    std::thread([&] {
        QX::MutexUnlock released(mutex); // this thread holds nothing
    }).join();
    EXPECT_EQ(mutex.holdCount(), 1);
}


} // namespace mutextest
