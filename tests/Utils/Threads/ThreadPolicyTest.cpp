/*
 * Checks what the policy kinds have in common and where they differ: a free policy gives each item
 * its own thread, an inline one runs it inside submit, and pools share workers. Items are Probes,
 * which count their start() and done() calls; a Probe runs in slices, one start() each, until it
 * has finished or is made to stop. Gates hold an item inside a slice, so that a test can look at
 * the policy or change it while the item is certainly running. Since items may run on other
 * threads, most results are waited for before they are compared.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

#include "TestSupport/PolicyTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/Values/IException.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/ThreadPool.h"

namespace threadpolicytest {


using namespace policytest;
using testsupport::threadCount;
using testsupport::waitFor;
using testsupport::waitForThreadCount;

using ThreadPolicyTest = PolicyTest;

// One policy kind under test. The name doubles as the expected policyType(), which is independent
// of the policy's own name: the "none" entry is named "inline".
struct Kind {
    const char* name;
    // A factory and not a finished policy, so that each test gets a fresh one that it may stop.
    std::function<ThreadPolicy*()> make;
};

const Kind kKinds[] = {
    {"free", [] { return new ThreadFree(QX::Thread::kPriorityNormal); }},
    {"none", [] { return new ThreadNone("inline"); }},
    {"pool", [] { return new ThreadPool(0, 2, QX::Thread::kPriorityNormal, "plain"); }},
    {"fair", [] { return new ThreadPoolFair(1, 2, QX::Thread::kPriorityNormal, "fair"); }},
};

TEST_F(ThreadPolicyTest, EveryKindRunsAOneShotItemExactlyOnce) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        CountedPointer<ThreadPolicy> policy(kind.make());
        EXPECT_EQ(policy->policyType(), kind.name);
        CountedPointer<Probe> item(new Probe("once", 0, nullptr, 1));
        policy->submit(share(item));
        ASSERT_TRUE(waitFinished(item));
        // The item can be seen as finished a moment before the policy has taken it off its working
        // count, so this has to be waited for.
        ASSERT_TRUE(waitFor([&] { return policy->numberWorking() == 0; }));
        EXPECT_EQ(item->starts(), 1);
        EXPECT_EQ(item->dones(), 1);
    }
}

TEST_F(ThreadPolicyTest, FreeRunsEveryItemOnANewThread) {
    CountedPointer<ThreadPolicy> policy(new ThreadFree(QX::Thread::kPriorityNormal));
    // The gate holds both items at the same time. Without it the first could end before the second
    // starts, and the counts of 2 would depend on timing.
    Gate gate;
    CountedPointer<Probe> a(new Probe("a", 0, nullptr, 1, &gate));
    CountedPointer<Probe> b(new Probe("b", 0, nullptr, 1, &gate));
    policy->submit(share(a));
    policy->submit(share(b));
    ASSERT_TRUE(gate.awaitArrivals(2));
    EXPECT_EQ(threadCount(), m_base + 2);
    EXPECT_EQ(policy->numberWorking(), 2u);
    EXPECT_FALSE(pthread_equal(a->thread(), b->thread()));
    EXPECT_FALSE(pthread_equal(a->thread(), pthread_self()));
    gate.open();
    ASSERT_TRUE(waitFinished(a));
    ASSERT_TRUE(waitFinished(b));
    EXPECT_TRUE(waitForThreadCount(m_base));
}

TEST_F(ThreadPolicyTest, NoneRunsTheItemOnTheSubmittingThreadBeforeReturning) {
    CountedPointer<ThreadPolicy> policy(new ThreadNone());
    EXPECT_EQ(policy->name(), "none");
    CountedPointer<Probe> item(new Probe("x", 0, nullptr, 3));
    policy->submit(share(item));
    // No wait is needed: all three slices have run by the time submit returns.
    EXPECT_TRUE(item->finished());
    EXPECT_EQ(item->starts(), 3);
    EXPECT_TRUE(pthread_equal(item->thread(), pthread_self()));
    EXPECT_EQ(policy->numberWorking(), 0u);
}

// Outside pools an interrupted item is done and never started again, although it has not finished.
TEST_F(ThreadPolicyTest, AnInterruptedItemIsDoneForGoodOutsidePools) {
    {
        CountedPointer<ThreadPolicy> policy(new ThreadNone());
        // Zero slices means that the item does not finish by itself, so only the interrupt from
        // its first slice can end the loop.
        CountedPointer<Probe> item(new Probe("x", 0, nullptr, 0));
        item->onSlice = [](Probe& self, int) { self.interrupt(); };
        policy->submit(share(item));
        EXPECT_EQ(item->starts(), 1);
        EXPECT_EQ(item->dones(), 1);
        // Still wanting to work shows that the item was given up and did not finish.
        EXPECT_TRUE(item->keepWorking());
    }
    {
        CountedPointer<ThreadPolicy> policy(new ThreadFree());
        Gate gate;
        CountedPointer<Probe> item(new Probe("x", 0, nullptr, 0, &gate));
        policy->submit(share(item));
        ASSERT_TRUE(gate.awaitArrivals(1));
        policy->stop(false); // interrupts the running item; the policy goes on
        // The gate opens only after the stop, so the interrupt is already set when the first slice
        // ends and a second one cannot begin.
        gate.open();
        ASSERT_TRUE(waitFor([&] { return item->dones() == 1; }));
        EXPECT_EQ(item->starts(), 1);
        EXPECT_FALSE(policy->stopping());
    }
}

TEST_F(ThreadPolicyTest, AStoppedFreeOrInlinePolicyRunsOnlyTheFirstSliceOfNewItems) {
    // Only the first two kinds, free and none: a stopped pool would keep the item queued and not
    // run it at all.
    for (const Kind& kind : {kKinds[0], kKinds[1]}) {
        SCOPED_TRACE(kind.name);
        CountedPointer<ThreadPolicy> policy(kind.make());
        policy->stop(true);
        EXPECT_TRUE(policy->stopping());
        CountedPointer<Probe> item(new Probe("x", 0, nullptr, 3));
        policy->submit(share(item));
        // Two of the three slices are never run, so the wait is for done() and not for the item to
        // finish.
        ASSERT_TRUE(waitFor([&] { return item->dones() == 1; }));
        EXPECT_EQ(item->starts(), 1);
    }
}

TEST_F(ThreadPolicyTest, WaitForWorkingToExitReportsWhetherItemsStillRun) {
    CountedPointer<ThreadPolicy> policy(new ThreadFree());
    EXPECT_TRUE(policy->waitForWorkingToExit(10)); // nothing runs: at once
    Gate gate;
    CountedPointer<Probe> item(new Probe("x", 0, nullptr, 1, &gate));
    policy->submit(share(item));
    ASSERT_TRUE(gate.awaitArrivals(1));
    // The item is still blocked at the gate, so the wait must run out and report false.
    EXPECT_FALSE(policy->waitForWorkingToExit(1));
    EXPECT_FALSE(policy->waitForWorkingToExit(0)); // sleeps once
    gate.open();
    EXPECT_TRUE(policy->waitForWorkingToExit(60));
}

TEST_F(ThreadPolicyTest, ExceptionsFromItemsAreLoggedAndTheItemIsStillFinished) {
    testsupport::LogCapture log;
    CountedPointer<ThreadPolicy> policy(new ThreadNone("inline"));
    // Throws from either start() or done(), as an IException or as a foreign exception. The
    // Probe's own method is called first, so the call is counted before the throw.
    struct Throwing : Probe {
        Throwing(bool iexception, bool inDone)
            : Probe("t", 0, nullptr, 2), iexception(iexception), inDone(inDone) {}
        void start() override {
            Probe::start();
            if (!inDone)
                raise();
        }
        void done() override {
            Probe::done();
            if (inDone)
                raise();
        }
        void raise() {
            if (iexception)
                throw IException(IException::kGeneral, "broken");
            throw std::runtime_error("broken");
        }
        bool iexception, inDone;
    };
    for (bool inDone : {false, true}) {
        for (bool iexception : {true, false}) {
            CountedPointer<Throwing> item(new Throwing(iexception, inDone));
            policy->submit(share(item));
            EXPECT_EQ(item->starts(), 2); // the loop goes on after a failed slice
            EXPECT_EQ(policy->numberWorking(), 0u);
        }
    }
    auto lines = log.matching("ThreadPolicy::doWork");
    ASSERT_EQ(lines.size(), 6u);
    const char* prefix = "Thread: From (ThreadPolicy::doWork): inline ";
    EXPECT_EQ(lines[0].text,
              std::string(prefix) + "(start): Caught IException: code(0x1), message: 'broken'");
    EXPECT_EQ(lines[0].level, AppLog::kDebug);
    EXPECT_EQ(lines[2].text, std::string(prefix) + "(start): Caught Unknown Exception");
    // An IException is logged with its code and message at debug level; anything else is an error
    // and its message is not shown.
    EXPECT_EQ(lines[2].level, AppLog::kError);
    EXPECT_EQ(lines[4].text, std::string(prefix) + "(done): Caught IException: code(0x1), message: 'broken'");
    EXPECT_EQ(lines[4].level, AppLog::kDebug);
    EXPECT_EQ(lines[5].text, std::string(prefix) + "(done): Caught Unknown Exception");
    EXPECT_EQ(lines[5].level, AppLog::kError);
}

TEST_F(ThreadPolicyTest, APausedPolicyHoldsItemsBeforeTheirNextSlice) {
    CountedPointer<ThreadPolicy> policy(new ThreadFree());
    policy->pause();
    EXPECT_TRUE(policy->isPaused());
    CountedPointer<Probe> item(new Probe("x", 0, nullptr, 1));
    policy->submit(share(item));
    // The paused item already counts as working although its first slice has not started, which
    // shows that it is held on its thread.
    ASSERT_TRUE(waitFor([&] { return policy->numberWorking() == 1; }));
    std::this_thread::sleep_for(50ms); // a paused item that started anyway would show now
    EXPECT_EQ(item->starts(), 0);
    policy->resume();
    EXPECT_FALSE(policy->isPaused());
    EXPECT_TRUE(waitFinished(item));
}

TEST_F(ThreadPolicyTest, MakeHighestPriorityRaisesAboveTheRunningItems) {
    CountedPointer<ThreadPolicy> policy(new ThreadFree());
    // With nothing running the highest priority is 0.
    EXPECT_EQ(policy->getHighestRunningPriority(), 0);
    Gate gate;
    CountedPointer<Probe> running(new Probe("r", 4, nullptr, 1, &gate));
    CountedPointer<Probe> lower(new Probe("r", 1, nullptr, 1, &gate));
    policy->submit(share(running));
    policy->submit(share(lower));
    // Both items must be in their slices before the running set is asked for its highest priority,
    // here 4 out of 4 and 1.
    ASSERT_TRUE(gate.awaitArrivals(2));
    EXPECT_EQ(policy->getHighestRunningPriority(), 4);

    CountedPointer<Work> waiting(new Probe("w", 0, nullptr));
    // This item was never submitted. The call only sets its priority to one above the highest
    // running one, 4 + 1 = 5.
    policy->makeHighestPriority(waiting);
    EXPECT_EQ(waiting->priority(), 5);
    CountedPointer<Work> already(new Probe("a", 9, nullptr));
    policy->makeHighestPriority(already);
    EXPECT_EQ(already->priority(), 9); // never lowered

    // A running item moves within the running set: the least important one is now the most important.
    CountedPointer<Work> lowerWork(lower);
    policy->makeHighestPriority(lowerWork);
    // Raised from 1 to one above the other running item's 4, so the policy's highest running
    // priority rises to 5 as well.
    EXPECT_EQ(lower->priority(), 5);
    EXPECT_EQ(policy->getHighestRunningPriority(), 5);
    gate.open();
    EXPECT_TRUE(waitFinished(running));
    EXPECT_TRUE(waitFinished(lower));
}


} // namespace threadpolicytest
