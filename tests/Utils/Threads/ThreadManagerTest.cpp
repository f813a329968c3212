/*
 * Checks the registry of named thread policies: what each known name creates, that repeated or
 * simultaneous lookups share one policy, and how policies are stopped, forgotten or replaced.
 * Lookups create a policy on first use, and constructing one directly also registers it under its
 * name. Thread counts are compared with m_base, the count without any policy threads, so a pool
 * shows up as m_base plus its live workers. Policies are reference counted, so one that has left
 * the registry can still be examined, and even used, through a pointer held by the test.
 */
#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/PolicyTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/Threads.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPool.h"

namespace threadmanagertest {


using namespace policytest;
using testsupport::threadCount;
using testsupport::waitFor;
using testsupport::waitForThreadCount;

using ThreadManagerTest = PolicyTest;

uint32_t processors() {
    return static_cast<uint32_t>(testsupport::processorsForThisProcess());
}

TEST_F(ThreadManagerTest, TheTableGivesEachNameItsKindBoundsAndPriority) {
    // Bounds are compared only for pools, and priority only for pools and ThreadFree. For a policy
    // that is neither, just the name and type are checked, and the zeros in its row are fillers.
    struct Row {
        const char* name;
        const char* type;
        uint32_t minimum, maximum;
        int32_t priority;
    };
    // The upper bound of "low" follows the processors available to this process, but is at least
    // 1.
    const uint32_t low = std::max<uint32_t>(1, processors());
    const Row rows[] = {
        {"free", "free", 0, 0, 3},       {"pool", "pool", 5, 5, 3},
        {"fairpool", "fair", 5, 5, 3},   {"AssetGroup", "pool", 1, 1, 3},
        {"prediction", "pool", 1, 1, 2}, {"interrupts", "pool", 0, 2, 3},
        {"defer", "pool", 0, 1, 3},      {"PeerGroup", "pool", 1, 8, 3},
        {"priority", "pool", 0, 1, 4},   {"reaper", "pool", 1, 1, 2},
        {"ASHttp", "pool", 0, 2, 3},     {"SuperLog", "pool", 1, 1, 3},
        {"singleton", "pool", 1, 1, 3},  {"none", "none", 0, 0, 0},
        {"low", "fair", 0, low, 2},      {"AppSequencer", "pool", 0, 1, 3},
        {"Pool", "pool", 0, 1, 3},       {"BackgroundLogger", "pool", 0, 1, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(row.name);
        ASSERT_TRUE(policy);
        EXPECT_EQ(policy->name(), row.name);
        EXPECT_EQ(policy->policyType(), row.type);
        // ThreadPoolFair derives from ThreadPool, so the "fair" rows take this branch too.
        if (auto* pool = dynamic_cast<ThreadPool*>(policy.get())) {
            EXPECT_EQ(pool->minimumThreads(), row.minimum);
            EXPECT_EQ(pool->maximumThreads(), row.maximum);
            EXPECT_EQ(pool->threadPriority(), row.priority);
        } else if (auto* free = dynamic_cast<ThreadFree*>(policy.get())) {
            EXPECT_EQ(free->threadPriority(), row.priority);
        }
        // A second lookup must return the registered object and not build another.
        EXPECT_EQ(ThreadManager::GetThreadPolicy(row.name).get(), policy.get());
    }
}

TEST_F(ThreadManagerTest, PredictionIsOnePoolWithOneThreadAtTheLowestPriority) {
    CountedPointer<ThreadPolicy> first = ThreadManager::GetThreadPolicy("prediction");
    CountedPointer<ThreadPolicy> second = ThreadManager::GetThreadPolicy("prediction");
    EXPECT_EQ(first.get(), second.get());
    // With a minimum of 1 the worker exists as soon as the pool does, before any item is
    // submitted. The same count after the item has run shows that no second thread was started for
    // it.
    EXPECT_EQ(threadCount(), m_base + 1);
    CountedPointer<Probe> item(new Probe("p", 0, nullptr));
    first->submit(share(item));
    ASSERT_TRUE(waitFinished(item));
    EXPECT_EQ(item->nice(), 19); // the platform's lowest
    EXPECT_EQ(threadCount(), m_base + 1);
}

TEST_F(ThreadManagerTest, OtherNamesGetAPoolWithoutThreadsUntilWorkComesAndAtMostOne) {
    CountedPointer<ThreadPolicy> sequencer = ThreadManager::GetThreadPolicy("AppSequencer");
    EXPECT_EQ(threadCount(), m_base);
    Gate gate;
    std::vector<CountedPointer<Probe>> items;
    // All three items share one gate and the pool has at most one thread: the first item blocks
    // that thread at the gate, which leaves 3 - 1 = 2 waiting.
    for (int i = 0; i < 3; ++i) {
        items.emplace_back(new Probe("s", 0, nullptr, 1, &gate));
        sequencer->submit(share(items.back()));
    }
    ASSERT_TRUE(gate.awaitArrivals(1));
    EXPECT_EQ(threadCount(), m_base + 1);
    EXPECT_EQ(sequencer->numberWaiting(), 2u);
    gate.open();
    for (auto& item : items)
        ASSERT_TRUE(waitFinished(item));
    // The minimum is 0, so the worker ends once the queue is empty.
    EXPECT_TRUE(waitForThreadCount(m_base));
}

TEST_F(ThreadManagerTest, DefaultIsTheFreePolicy) {
    CountedPointer<ThreadPolicy> byDefault = ThreadManager::GetThreadPolicy();
    EXPECT_EQ(byDefault->name(), "free");
    EXPECT_EQ(ThreadManager::GetThreadPolicy("default").get(), byDefault.get());
    EXPECT_EQ(ThreadManager::GetThreadPolicy("free").get(), byDefault.get());
}

TEST_F(ThreadManagerTest, ThreadsAskingForANewNameTogetherGetOnePolicy) {
    // Each thread writes only its own element and the vector is not resized meanwhile, so no lock
    // is needed. The joins come before the elements are read.
    std::vector<ThreadPolicy*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ThreadManager::GetThreadPolicy("together").get(); });
    for (auto& t : threads)
        t.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(std::set<ThreadPolicy*>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(ThreadManagerTest, ShutdownStopsEveryPolicyInByteOrderOfNames) {
    const std::vector<std::string> names = {
        "free",     "pool",   "fairpool", "AssetGroup", "prediction", "interrupts", "defer", "PeerGroup",
        "priority", "reaper", "ASHttp",   "SuperLog",   "singleton",  "none",       "low",   "AppSequencer"};
    // These references keep the stopped policies alive after Shutdown, so that stopping() can be
    // asked below and the address of the old "pool" cannot be reused by its successor.
    std::vector<CountedPointer<ThreadPolicy>> policies;
    for (const std::string& name : names)
        policies.push_back(ThreadManager::GetThreadPolicy(name.c_str()));
    EXPECT_GT(threadCount(), m_base);

    // The capture starts after the policies were created, so it covers the shutdown only.
    testsupport::LogCapture log(LOG_FMT_CLASS | LOG_FMT_FUNCTION);
    ThreadManager::Shutdown();
    std::vector<std::string> order;
    for (const auto& line : log.matching("Shutting Down Thread Policy ("))
        order.push_back(line.text);
    // Byte order puts capitals before small letters: "SuperLog" comes before "defer", and "ASHttp"
    // before "AppSequencer" because 'S' (0x53) is less than 'p' (0x70).
    std::vector<std::string> expected = {"ASHttp",     "AppSequencer", "AssetGroup", "PeerGroup",
                                         "SuperLog",   "defer",        "fairpool",   "free",
                                         "interrupts", "low",          "none",       "pool",
                                         "prediction", "priority",     "reaper",     "singleton"};
    for (std::string& name : expected)
        name = "From (ThreadManager::Shutdown): Shutting Down Thread Policy (" + name + ")";
    EXPECT_EQ(order, expected);
    EXPECT_EQ(log.matching("Shut Down Complete for Thread Policy (").size(), expected.size());
    // This shorter text is part of both the starting and the completing message, so the level of
    // both is checked.
    for (const auto& line : log.matching("Thread Policy ("))
        EXPECT_EQ(line.level, AppLog::kDebug);

    for (auto& policy : policies)
        EXPECT_TRUE(policy->stopping()) << policy->name();
    EXPECT_TRUE(waitForThreadCount(m_base));

    // Asked for again, a name gets a new policy.
    CountedPointer<ThreadPolicy> again = ThreadManager::GetThreadPolicy("pool");
    EXPECT_NE(again.get(), policies[1].get());
    EXPECT_FALSE(again->stopping());
}

TEST_F(ThreadManagerTest, ClearPolicyStopsAndForgetsOnePolicy) {
    CountedPointer<ThreadPolicy> reaper = ThreadManager::GetThreadPolicy("reaper");
    CountedPointer<ThreadPolicy> singleton = ThreadManager::GetThreadPolicy("singleton");
    // Both names are pools fixed at one thread, hence two more than the base.
    EXPECT_EQ(threadCount(), m_base + 2);
    testsupport::LogCapture log(LOG_FMT_CLASS | LOG_FMT_FUNCTION);
    ThreadManager::ClearPolicy("reaper");
    // Clearing a name that is not registered logs nothing: the expected list holds just the two
    // lines for "reaper".
    ThreadManager::ClearPolicy("unknown");
    std::vector<std::string> lines;
    for (const auto& line : log.matching("ThreadManager::"))
        lines.push_back(line.text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "From (ThreadManager::ClearPolicy): Clearing Thread Policy (reaper)",
                         "From (ThreadManager::ClearPolicy): Clearing Complete for Thread Policy (reaper)"}));
    EXPECT_TRUE(reaper->stopping());
    EXPECT_FALSE(singleton->stopping());
    EXPECT_TRUE(waitForThreadCount(m_base + 1));
    // The test still holds the cleared policy, so a different address proves that a new one was
    // made.
    EXPECT_NE(ThreadManager::GetThreadPolicy("reaper").get(), reaper.get());
}

TEST_F(ThreadManagerTest, AConstructedPolicyReplacesTheRegisteredOneWhichRunsOnWhileHeld) {
    CountedPointer<ThreadPolicy> old = ThreadManager::GetThreadPolicy("SuperLog");
    CountedPointer<ThreadPolicy> replacement(
        new ThreadPoolFair(0, 2, QX::Thread::kPriorityNormal, "SuperLog"));
    // Nothing but the constructor has registered the replacement.
    EXPECT_EQ(ThreadManager::GetThreadPolicy("SuperLog").get(), replacement.get());
    CountedPointer<Probe> item(new Probe("old", 0, nullptr));
    // The old pool has lost its registry entry but was not stopped, so it still accepts and runs
    // work for whoever holds it.
    old->submit(share(item));
    EXPECT_TRUE(waitFinished(item));
    EXPECT_FALSE(old->stopping());
    // The old pool's worker ends when the pool is stopped and its last reference goes.
    old->stop(true);
    old = nullptr;
}


} // namespace threadmanagertest
