#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/PolicyTestSupport.h"
#include "TestSupport/Threads.h"
#include "Utils/Values/IException.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPool.h"

namespace threadpooltest {


using namespace policytest;
using testsupport::threadCount;
using testsupport::waitFor;
using testsupport::waitForThreadCount;
using Entries = std::vector<std::string>;

class ThreadPoolTest : public PolicyTest {
protected:
    void releasePolicies() override { m_pool = nullptr; }

    ThreadPool& makePool(uint32_t minimum, uint32_t maximum, bool fair = false) {
        // The pool registers itself under "test"; m_pool adopts the creator's reference.
        ThreadPool* pool = fair ? new ThreadPoolFair(minimum, maximum, QX::Thread::kPriorityNormal, "test")
                                : new ThreadPool(minimum, maximum, QX::Thread::kPriorityNormal, "test");
        m_pool = CountedPointer<ThreadPolicy>(pool);
        return *pool;
    }

    CountedPointer<Probe> submit(const std::string& name, int32_t priority, int slices = 1,
                                 Gate* gate = nullptr, int holdAt = 1) {
        CountedPointer<Probe> item(new Probe(name, priority, &m_journal, slices, gate, holdAt));
        m_pool->submit(share(item));
        return item;
    }

    CountedPointer<ThreadPolicy> m_pool;
    Journal m_journal;
};

TEST_F(ThreadPoolTest, APoolOfZeroToOneStartsItsThreadOnDemandAndEndsItWhenIdle) {
    ThreadPool& pool = makePool(0, 1);
    EXPECT_EQ(threadCount(), m_base);
    auto first = submit("a", 0);
    ASSERT_TRUE(waitFinished(first));
    EXPECT_TRUE(waitForThreadCount(m_base)); // the worker found the queue empty and ended

    Gate gate;
    auto held = submit("b", 0, 1, &gate);
    ASSERT_TRUE(gate.awaitArrivals(1));
    EXPECT_EQ(threadCount(), m_base + 1);
    auto queued = submit("c", 0);
    EXPECT_EQ(pool.numberWaiting(), 1u);
    EXPECT_EQ(threadCount(), m_base + 1); // at its maximum
    gate.open();
    ASSERT_TRUE(waitFinished(queued));
    EXPECT_TRUE(waitForThreadCount(m_base));
    EXPECT_EQ(m_journal.entries(), (Entries{"a", "b", "c"}));
}

TEST_F(ThreadPoolTest, AFixedPoolHasItsThreadsAtOnceAndQueuesWhatItCannotRun) {
    ThreadPool& pool = makePool(5, 5);
    EXPECT_EQ(threadCount(), m_base + 5);
    Gate gate;
    std::vector<CountedPointer<Probe>> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(submit("busy", 0, 1, &gate));
    ASSERT_TRUE(gate.awaitArrivals(5));
    auto sixth = submit("sixth", 0);
    EXPECT_EQ(pool.numberWaiting(), 1u);
    EXPECT_EQ(sixth->starts(), 0);
    EXPECT_EQ(threadCount(), m_base + 5);
    gate.open();
    EXPECT_TRUE(waitFinished(sixth));
    for (auto& item : items)
        ASSERT_TRUE(waitFinished(item));  // none is still at the gate when it goes
    EXPECT_EQ(threadCount(), m_base + 5); // the minimum stays
}

TEST_F(ThreadPoolTest, ItemsRunByPriorityThenInOrderOfArrival) {
    ThreadPool& pool = makePool(1, 1);
    Gate gate;
    auto blocker = submit("blocker", 0, 1, &gate);
    ASSERT_TRUE(gate.awaitArrivals(1));
    submit("1a", 1);
    submit("3", 3);
    submit("1b", 1);
    submit("2", 2);
    auto last = submit("1c", 1);
    EXPECT_EQ(pool.numberWaiting(), 5u);
    gate.open();
    ASSERT_TRUE(waitFinished(last));
    EXPECT_EQ(m_journal.entries(), (Entries{"blocker", "3", "2", "1a", "1b", "1c"}));
}

// Two submitters' sliced items of equal priority: a plain pool runs one to its end, a fair pool alternates.
TEST_F(ThreadPoolTest, FairPoolsAlternateBetweenItemsOfEqualPriority) {
    struct Case {
        bool fair;
        Entries expected;
    };
    for (const Case& c :
         {Case{false, {"A", "A", "A", "B", "B", "B"}}, Case{true, {"A", "B", "A", "B", "A", "B"}}}) {
        SCOPED_TRACE(c.fair ? "fair" : "plain");
        m_journal.clear();
        makePool(1, 1, c.fair);
        Gate gate;
        auto a = submit("A", 2, 3, &gate);
        ASSERT_TRUE(gate.awaitArrivals(1));
        CountedPointer<Probe> b;
        std::thread other([&] { b = submit("B", 2, 3); });
        other.join();
        gate.open();
        ASSERT_TRUE(waitFinished(a));
        ASSERT_TRUE(waitFinished(b));
        EXPECT_EQ(m_journal.entries(), c.expected);
        EXPECT_EQ(a->interrupts(), 0); // equal priority pre-empts nothing
        ThreadManager::ClearPolicy("test");
    }
}

TEST_F(ThreadPoolTest, AMoreImportantItemPreemptsTheLeastImportantRunningOneOfAFullPool) {
    ThreadPool& pool = makePool(2, 2);
    Gate lowGate, equalGate;
    // "equal" runs first, so that submitting "low" interrupts nothing.
    CountedPointer<Probe> equal(new Probe("equal", 5, nullptr, 1, &equalGate)); // not in the journal
    m_pool->submit(share(equal));
    ASSERT_TRUE(equalGate.awaitArrivals(1));
    auto low = submit("low", 1, 3, &lowGate);
    ASSERT_TRUE(lowGate.awaitArrivals(1));
    EXPECT_EQ(low->interrupts(), 0);
    auto high = submit("high", 5);
    EXPECT_EQ(low->interrupts(), 1);
    EXPECT_EQ(equal->interrupts(), 0);
    lowGate.open();
    ASSERT_TRUE(waitFinished(high));
    ASSERT_TRUE(waitFinished(low));
    // "low" yielded after its first slice and resumed after "high", on the same worker.
    EXPECT_EQ(m_journal.entries(), (Entries{"low", "high", "low", "low"}));
    EXPECT_EQ(low->dones(), 2); // done once when it yielded, once at its end
    EXPECT_EQ(pool.numberWaiting(), 0u);
    equalGate.open();
    EXPECT_TRUE(waitFinished(equal));
}

// Queue length 1 after the submit and one of two threads idle: no thread is started, the idle one takes the
// item, and the less important running item is interrupted as well.
TEST_F(ThreadPoolTest, ASubmitWakesAnIdleWorkerInsteadOfStartingOne) {
    makePool(2, 3);
    Gate gate;
    auto running = submit("running", 1, 1, &gate);
    ASSERT_TRUE(gate.awaitArrivals(1));
    auto urgent = submit("urgent", 4);
    ASSERT_TRUE(waitFinished(urgent));
    EXPECT_EQ(running->starts(), 1);
    EXPECT_EQ(running->interrupts(), 1);
    EXPECT_EQ(threadCount(), m_base + 2);
    gate.open();
    EXPECT_TRUE(waitFinished(running));
}

// A pool grows while its queue is at least as long as its thread count, up to its maximum.
TEST_F(ThreadPoolTest, APoolGrowsToItsMaximumAndNoFurther) {
    const uint32_t maximum = 3;
    ThreadPool& pool = makePool(0, maximum);
    Gate gate;
    std::vector<CountedPointer<Probe>> items;
    for (uint32_t i = 0; i < maximum * (maximum + 1) / 2 + maximum + 4; ++i)
        items.push_back(submit("x", 0, 1, &gate));
    ASSERT_TRUE(gate.awaitArrivals(static_cast<int>(maximum)));
    EXPECT_EQ(threadCount(), m_base + static_cast<int>(maximum));
    EXPECT_EQ(pool.numberWaiting(), items.size() - maximum);
    gate.open();
    for (auto& item : items)
        ASSERT_TRUE(waitFinished(item));
    EXPECT_TRUE(waitForThreadCount(m_base)); // minimum 0: all end when idle
}

TEST_F(ThreadPoolTest, ShrinkingMakesRunningItemsYieldAndSurplusWorkersEnd) {
    ThreadPool& pool = makePool(3, 3);
    std::vector<CountedPointer<Probe>> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(submit("s" + std::to_string(i), 0, 0));
        items.back()->sliceDelay(1ms);
    }
    // Each item must be in its run (not only taken from the queue) for the shrink to reach it.
    ASSERT_TRUE(waitFor([&] {
        for (auto& item : items)
            if (item->starts() < 1)
                return false;
        return pool.numberWorking() == 3;
    }));
    pool.resize(1, 1);
    EXPECT_EQ(pool.minimumThreads(), 1u);
    EXPECT_EQ(pool.maximumThreads(), 1u);
    for (auto& item : items)
        EXPECT_GE(item->interrupts(), 1);
    EXPECT_TRUE(waitForThreadCount(m_base + 1));
    // The yielded items take turns on the one worker left, and all finish.
    for (auto& item : items)
        item->finish();
    for (auto& item : items)
        ASSERT_TRUE(waitFinished(item));
    EXPECT_EQ(threadCount(), m_base + 1);

    pool.resize(2, 4);
    EXPECT_TRUE(waitForThreadCount(m_base + 2));
    EXPECT_THROW(pool.resize(3, 2), IException);
}

TEST_F(ThreadPoolTest, StopFalseMakesRunningItemsYieldAndThePoolGoesOn) {
    ThreadPool& pool = makePool(2, 2);
    Gate gate;
    auto a = submit("a", 0, 2, &gate);
    auto b = submit("b", 0, 2, &gate);
    ASSERT_TRUE(gate.awaitArrivals(2));
    pool.stop(false);
    EXPECT_EQ(a->interrupts(), 1);
    EXPECT_EQ(b->interrupts(), 1);
    gate.open();
    ASSERT_TRUE(waitFinished(a));
    ASSERT_TRUE(waitFinished(b));
    EXPECT_EQ(a->starts(), 2);
    EXPECT_EQ(b->dones(), 2); // yielded once, then finished
    EXPECT_FALSE(pool.stopping());
    EXPECT_TRUE(waitFinished(submit("later", 0)));
}

TEST_F(ThreadPoolTest, AStoppedPoolKeepsNewItemsQueuedUntilRevived) {
    struct Case {
        uint32_t minimum, maximum;
    };
    for (const Case& c : {Case{2, 2}, Case{0, 1}}) {
        SCOPED_TRACE(c.minimum);
        ThreadPool& pool = makePool(c.minimum, c.maximum);
        Gate gate;
        auto busy = submit("busy", 0, 0, &gate); // would run for ever
        ASSERT_TRUE(gate.awaitArrivals(1));
        std::thread stopper([&] { pool.stop(true); });
        ASSERT_TRUE(waitFor([&] { return busy->interrupts() == 1; }));
        gate.open();
        stopper.join();
        EXPECT_EQ(busy->starts(), 1); // ended after its current slice, not queued again
        EXPECT_TRUE(waitForThreadCount(m_base));

        auto waiting = submit("waiting", 0);
        EXPECT_EQ(pool.numberWaiting(), 1u);
        EXPECT_EQ(threadCount(), m_base);
        pool.resize(c.minimum, c.maximum);
        EXPECT_FALSE(pool.stopping());
        EXPECT_TRUE(waitFinished(waiting));
        ThreadManager::ClearPolicy("test");
        EXPECT_TRUE(waitForThreadCount(m_base));
    }
}

TEST_F(ThreadPoolTest, ReprioritizingMovesQueuedItemsAndInterruptsOvertakenRunningOnes) {
    ThreadPool& pool = makePool(1, 1);
    Gate gate;
    auto running = submit("running", 5, 2, &gate);
    ASSERT_TRUE(gate.awaitArrivals(1));
    auto a = submit("a", 1);
    auto b = submit("b", 1);
    auto c = submit("c", 1);
    CountedPointer<Work> cWork(c);
    pool.reprioritize(cWork, 3);
    EXPECT_EQ(c->priority(), 3);
    EXPECT_EQ(running->interrupts(), 0);

    // The running item falls below the most important waiting one: it yields after this slice.
    CountedPointer<Work> runningWork(running);
    pool.reprioritize(runningWork, 2);
    EXPECT_EQ(running->interrupts(), 1);
    gate.open();
    ASSERT_TRUE(waitFinished(b));
    ASSERT_TRUE(waitFinished(running));
    EXPECT_EQ(m_journal.entries(), (Entries{"running", "c", "running", "a", "b"}));
}

// Items from several submitting threads, some after a pause that lets the workers go idle, all run exactly
// once: in a pool whose idle workers end and in one whose idle workers wait.
TEST_F(ThreadPoolTest, ConcurrentSubmittersLoseNothing) {
    struct Bounds {
        uint32_t minimum, maximum;
    };
    for (const Bounds& bounds : {Bounds{0, 4}, Bounds{3, 3}}) {
        SCOPED_TRACE(bounds.minimum);
        makePool(bounds.minimum, bounds.maximum);
        std::atomic<int> runs{0};
        std::vector<CountedPointer<Probe>> items[3];
        std::vector<std::thread> submitters;
        for (auto& list : items) {
            submitters.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    CountedPointer<Probe> item(new Probe("x", i % 3, nullptr, 1 + i % 2));
                    item->onSlice = [&](Probe&, int) { ++runs; };
                    m_pool->submit(share(item));
                    list.push_back(item);
                    if (i % 50 == 0)
                        std::this_thread::sleep_for(1ms);
                }
            });
        }
        for (auto& t : submitters)
            t.join();
        for (auto& list : items)
            for (auto& item : list)
                ASSERT_TRUE(waitFinished(item));
        EXPECT_EQ(runs.load(), 3 * (250 * 1 + 250 * 2));
        ThreadManager::ClearPolicy("test");
    }
}

// A final stop leaves no thread of the pool behind, not even one on its way out: the count of the process's
// threads is back at once, in every round of pools that grow beyond their minimum, shrink and stop while
// workers start and end. Also for the free policy, whose threads end with their items.
TEST_F(ThreadPoolTest, AFinalStopJoinsEveryWorkerBeforeItReturns) {
    struct Case {
        const char* name;
        std::function<ThreadPolicy*()> make;
    };
    const Case cases[] = {
        {"pool 0..4", [] { return new ThreadPool(0, 4, QX::Thread::kPriorityNormal, "test"); }},
        {"pool 1..8", [] { return new ThreadPool(1, 8, QX::Thread::kPriorityNormal, "test"); }},
        {"fair 2..3", [] { return new ThreadPoolFair(2, 3, QX::Thread::kPriorityNormal, "test"); }},
        {"free", [] { return new ThreadFree("test", QX::Thread::kPriorityNormal); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 40; ++round) {
            m_pool = CountedPointer<ThreadPolicy>(c.make());
            std::vector<CountedPointer<Probe>> items;
            for (int i = 0; i < 6; ++i) {
                items.push_back(CountedPointer<Probe>(new Probe("x", i % 2, nullptr, 1 + i % 3)));
                m_pool->submit(share(items.back()));
                if (round % 2 == 1)
                    std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 2)));
            }
            if (round % 4 == 0) { // some rounds stop with items still running or queued
                for (auto& item : items)
                    ASSERT_TRUE(waitFinished(item));
            }
            m_pool->stop(true);
            ASSERT_EQ(m_pool->numberOfWorkers(), 0u);
            // Every worker was joined; a joined thread leaves the process's task list a moment after its join
            // returned (the kernel wakes the joiner as it clears the thread's id, before it reaps the task).
            ASSERT_TRUE(waitForThreadCount(m_base)) << testsupport::threadNames();
            ThreadManager::ClearPolicy("test");
            m_pool = nullptr;
        }
    }
}

// A pool whose last reference goes with its last worker is destroyed on that worker's thread, which detaches
// itself instead of waiting for itself, and ends.
TEST_F(ThreadPoolTest, APoolReleasedByItsLastWorkerEndsThatWorkerCleanly) {
    auto* pool = new ThreadPool(0, 1, QX::Thread::kPriorityNormal, "test-last");
    CountedPointer<ThreadPolicy> keep(pool);
    Gate gate;
    CountedPointer<Probe> item(new Probe("last", 0, nullptr, 1, &gate));
    pool->submit(share(item));
    ASSERT_TRUE(gate.awaitArrivals(1));
    EXPECT_EQ(pool->numberOfWorkers(), 1u);
    // Only the worker keeps the pool now: the registry's entry and this test's reference go.
    CountedPointer<ThreadPolicy> replacement(new ThreadNone("test-last"));
    keep = nullptr;
    gate.open();
    ASSERT_TRUE(waitFinished(item));
    EXPECT_TRUE(waitForThreadCount(m_base)) << testsupport::threadNames();
    ThreadManager::ClearPolicy("test-last");
}

// What an ending worker's thread-local objects do on its way out may need a lock that a submitter holds: the
// submit joins only workers whose thread has ended, so it returns, and the worker ends once the lock is free.
struct LockOnThreadExit {
    std::mutex* lock = nullptr;
    ~LockOnThreadExit() {
        if (lock)
            std::lock_guard<std::mutex> hold(*lock);
    }
};
thread_local LockOnThreadExit t_lockOnThreadExit;

TEST_F(ThreadPoolTest, ASubmitNeverWaitsForAWorkerOnItsWayOut) {
    ThreadPool& pool = makePool(0, 1);
    // The ending worker still unlocks it after the test has seen the submit return: it outlives the test.
    static std::mutex lock;
    std::unique_lock<std::mutex> held(lock);
    CountedPointer<Probe> first(new Probe("first", 0, nullptr));
    first->onSlice = [](Probe&, int) { t_lockOnThreadExit.lock = &lock; };
    m_pool->submit(share(first));
    ASSERT_TRUE(waitFinished(first));
    ASSERT_TRUE(waitFor([&] { return pool.numberOfWorkers() == 0; })); // left the pool, now ending
    std::this_thread::sleep_for(50ms);                                  // and waiting for the lock
    std::atomic<bool> submitted{false};
    CountedPointer<Probe> second(new Probe("second", 0, nullptr));
    std::thread submitter([&] {
        m_pool->submit(share(second));
        submitted = true;
    });
    const bool returned = waitFor([&] { return submitted.load(); }, 10s);
    held.unlock();
    submitter.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(waitFinished(second));
    m_pool->stop(true);
    EXPECT_TRUE(waitForThreadCount(m_base)) << testsupport::threadNames();
}

} // namespace threadpooltest
