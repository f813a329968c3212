/*
 * Checks how a scoped guard cleans per-thread object maps when a thread's outermost guard ends.
 * TestFixupMap registers itself whenever a thread adds an entry, and its cleaning callbacks write
 * to a shared CallLog, from which the tests read which maps were called, in what order and with
 * which clean type. Maps and log share the static fixup mutex, while the registry outlives a
 * single test, so the fixture empties it before and after each one.
 */
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

#include "Utils/Log/AppLog.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"

namespace threadfixupmapguardtest {


// Calls made on the test maps, in order, by any thread.
struct CallLog {
    std::vector<std::pair<const AThreadFixupMap*, std::string>> calls;
    void add(const AThreadFixupMap* map, std::string what) {
        // The cleaning callbacks call this while already holding the same mutex, so it depends on
        // that mutex being recursive.
        QX::MutexLock hold(AThreadFixupMap::fixupMutex());
        calls.emplace_back(map, std::move(what));
    }
};

// A per-thread object map as streaming code keeps them: entries per thread, registered for cleaning each time
// a thread asks for its table.
class TestFixupMap : public AThreadFixupMap {
public:
    // Selects what the cleaning callbacks throw: nothing, an IException, or an int that stands for
    // an exception of unknown type.
    enum class Failure { kNone, kIException, kOther };

    TestFixupMap(CallLog* log, Failure failure = Failure::kNone) : m_log(log), m_failure(failure) {}

    void add(int value) {
        QX::MutexLock hold(fixupMutex());
        // Registration happens at every add, not only the first, so repeated adds also test that a
        // map is cleaned just once.
        ThreadFixupMapGuard::registerForClean(this);
        m_entries[QX::Thread::currentThreadID()].push_back(value);
    }
    size_t entriesOf(pthread_t thread) {
        QX::MutexLock hold(fixupMutex());
        auto it = m_entries.find(thread);
        return it == m_entries.end() ? 0 : it->second.size();
    }
    size_t threads() {
        QX::MutexLock hold(fixupMutex());
        return m_entries.size();
    }

    void CleanThreadFixupMap(CleanType type) override {
        QX::MutexLock hold(fixupMutex());
        // Logged before fail(), so a map that throws still shows up as called. The throw skips the
        // erase, and the entries stay.
        m_log->add(this, "thread " + std::to_string(type));
        fail();
        // Removes only the calling thread's entries; those of other threads remain until their own
        // guards end.
        m_entries.erase(QX::Thread::currentThreadID());
    }
    void CleanupFixupMaps() override {
        QX::MutexLock hold(fixupMutex());
        m_log->add(this, "all");
        fail();
        m_entries.clear();
    }

private:
    void fail() {
        if (m_failure == Failure::kIException)
            throw IException(IException::kGeneral, "map broke");
        if (m_failure == Failure::kOther)
            throw 42;
    }

    CallLog* m_log;
    Failure m_failure;
    std::map<pthread_t, std::vector<int>> m_entries;
};

class ThreadFixupMapGuardTest : public ::testing::Test {
protected:
    void SetUp() override { forgetEverything(); }
    void TearDown() override {
        forgetEverything();
        AppLog::clearLoggers(AppLog::AllLoggers, "");
        AppLog::sm_maxCurrLogLevel = 0;
    }
    // Empties the registry left by earlier tests of the same process.
    static void forgetEverything() {
        // A separate log keeps these calls out of the fixture's log. Locals are destroyed in
        // reverse order, so the guard ends while the map and the log still exist.
        CallLog scratch;
        TestFixupMap map(&scratch);
        ThreadFixupMapGuard guard;
        guard.CleanupFixupMaps();
    }

    // A fixture member, so it outlives the maps that tests create as locals and that point to it.
    CallLog log;
};

TEST_F(ThreadFixupMapGuardTest, OutermostGuardCleansEachRegisteredMapOnceInAddressOrder) {
    // Array elements lie in ascending address order.
    TestFixupMap maps[3]{{&log}, {&log}, {&log}};
    TestFixupMap* unused = &maps[1];
    {
        ThreadFixupMapGuard outer;
        // Four adds touch two maps, in the order 2, 0, 0, 2. The expected result is two calls,
        // maps[0] before maps[2], so neither the number nor the order of registrations matters.
        maps[2].add(1);
        maps[0].add(2);
        maps[0].add(3);
        {
            ThreadFixupMapGuard inner;
            maps[2].add(4);
        }
        EXPECT_TRUE(log.calls.empty()); // the inner guard cleans nothing
        EXPECT_EQ(maps[0].entriesOf(pthread_self()), 2u);
    }
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0], std::make_pair<const AThreadFixupMap*>(&maps[0], std::string("thread 0")));
    EXPECT_EQ(log.calls[1], std::make_pair<const AThreadFixupMap*>(&maps[2], std::string("thread 0")));
    EXPECT_EQ(maps[0].entriesOf(pthread_self()), 0u);
    EXPECT_EQ(maps[2].entriesOf(pthread_self()), 0u);
    EXPECT_EQ(unused->threads(), 0u);

    // The registration is gone: a new guard ends without cleaning anything.
    log.calls.clear();
    { ThreadFixupMapGuard again; }
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ThreadFixupMapGuardTest, AnotherThreadKeepsItsEntriesWhileItsGuardLives) {
    TestFixupMap map(&log);
    std::atomic<bool> added{false};
    std::atomic<bool> release{false};
    // A plain variable is enough: it is written before `added` is set and read only after that
    // flag has been seen.
    pthread_t otherId = 0;
    std::thread other([&] {
        ThreadFixupMapGuard guard;
        otherId = pthread_self();
        map.add(7);
        added = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!added)
        std::this_thread::yield();
    {
        ThreadFixupMapGuard guard;
        // Both threads are now registered for the same map. When this guard ends, only this
        // thread's entry may go, leaving the 7 of the other thread.
        map.add(1);
    }
    EXPECT_EQ(map.entriesOf(pthread_self()), 0u);
    EXPECT_EQ(map.entriesOf(otherId), 1u);
    release = true;
    other.join();
    EXPECT_EQ(map.threads(), 0u);
}

TEST_F(ThreadFixupMapGuardTest, RequestedCleanTypeReachesTheMaps) {
    TestFixupMap map(&log);
    {
        ThreadFixupMapGuard guard;
        map.add(1);
        // The request is kept until the guard ends: nothing is logged here, 2 is raised from the
        // default 0, and the later 1 does not replace it. The second block passes its type to the
        // constructor instead.
        guard.CleanThreadFixupMap(static_cast<AThreadFixupMap::CleanType>(2));
        guard.CleanThreadFixupMap(static_cast<AThreadFixupMap::CleanType>(1)); // never lowered
    }
    {
        ThreadFixupMapGuard guard(static_cast<AThreadFixupMap::CleanType>(3));
        map.add(1);
    }
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].second, "thread 2");
    EXPECT_EQ(log.calls[1].second, "thread 3");
}

TEST_F(ThreadFixupMapGuardTest, FailingMapsAreLoggedAndTheOthersStillCleaned) {
    auto capture = std::make_shared<Capture>();
    AppLog::addLogger(
        new CapturingLogger(capture, 0x1FF,
                            LOG_FMT_LEVEL | LOG_FMT_CATEGORY | LOG_FMT_CLASS | LOG_FMT_FUNCTION),
        "");
    // Maps are cleaned in address order, so the two failing ones come before the healthy one. An
    // exception that escaped the loop would leave the third map uncleaned.
    TestFixupMap maps[3]{
        {&log, TestFixupMap::Failure::kIException}, {&log, TestFixupMap::Failure::kOther}, {&log}};
    {
        ThreadFixupMapGuard guard;
        for (int i = 0; i < 3; ++i)
            maps[i].add(i);
    }
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(maps[2].entriesOf(pthread_self()), 0u);
    const std::string from = "Utils: From (ThreadFixupMapGuard::processRegisteredCleaner): ";
    // An IException is reported as a warning with its code and message, any other exception as an
    // error without details. The comparison is exact, so the healthy map must add no line.
    EXPECT_EQ(capture->texts(), (std::vector<std::string>{
                                    "WARNING:" + from +
                                        "Caught IException: code(0x1), message: 'map broke' while calling "
                                        "CleanThreadFixupMap!\n",
                                    "ERROR: (Error condition): " + from +
                                        "Caught unknown exception while calling CleanThreadFixupMap!\n"}));
}

TEST_F(ThreadFixupMapGuardTest, CleanupFixupMapsEmptiesEveryMapAndForgetsRegistrations) {
    TestFixupMap first(&log);
    TestFixupMap second(&log);
    std::thread([&] {
        ThreadFixupMapGuard guard;
        first.add(1);
        second.add(2);
        // Empties every thread's entries while this thread's guard still lives.
        guard.CleanupFixupMaps();
        EXPECT_EQ(first.threads(), 0u);
        EXPECT_EQ(second.threads(), 0u);
    }).join(); // its guard now ends without cleaning
    // One "all" call per map and no "thread" call: the registrations were dropped together with
    // the entries, which left the guard nothing to clean.
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].second, "all");
    EXPECT_EQ(log.calls[1].second, "all");
}

TEST_F(ThreadFixupMapGuardTest, DestroyedMapIsNeverCalled) {
    TestFixupMap kept(&log);
    {
        ThreadFixupMapGuard guard;
        kept.add(1);
        {
            // Destroyed while the guard that will clean it is still alive. Its registration must
            // go with it, or the guard would call through a dangling pointer.
            TestFixupMap shortLived(&log);
            shortLived.add(2);
        }
    }
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first, &kept);
}


} // namespace threadfixupmapguardtest
