/*
 * Checks a logger that queues lines and lets a worker thread deliver them to a target logger. A
 * RecordingLogger as the target notes each line and the thread it came on in a shared Record,
 * whose gate can hold the worker in the middle of a delivery. The tests cover order, settings
 * passed on to the target, rotation, a missing target, and lines still queued when the thread
 * policy stops. Since delivery is asynchronous, a test has to flush or wait before it reads the
 * results.
 */
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SystemLogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/BackgroundLogger.h"
#include "Utils/Log/DebugLogger.h"
#include "Utils/Log/ILogger.h"
#include "TestSupport/LoggerTestSupport.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace backgroundloggertest {


using testsupport::ScopedTempDir;
using testsupport::SystemLogCapture;
using testsupport::waitFor;

// What a RecordingLogger saw: each line (or "<rotate>") with the thread it arrived on. A closed gate holds
// the first delivery until it is opened.
struct Record {
    // Guards all the fields below. It is not recursive, so texts() and size() must not be called
    // by code that already holds it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<pthread_t, std::string>> entries;
    bool gateOpen = true;
    bool waitingAtGate = false;

    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> out;
        for (auto& entry : entries)
            out.push_back(entry.second);
        return out;
    }
    size_t size() {
        std::lock_guard<std::mutex> hold(mutex);
        return entries.size();
    }
    // Runs on the delivering thread. The line is stored only after the gate has let it through, so
    // a held line does not yet show in texts(). Waiting releases the mutex, which is what lets
    // other threads see waitingAtGate; with the gate open the flag is set and cleared under one
    // lock and goes unnoticed.
    void add(std::string text) {
        std::unique_lock<std::mutex> hold(mutex);
        waitingAtGate = true;
        changed.notify_all();
        changed.wait(hold, [this] { return gateOpen; });
        waitingAtGate = false;
        entries.emplace_back(pthread_self(), std::move(text));
    }
    void closeGate() {
        std::lock_guard<std::mutex> hold(mutex);
        gateOpen = false;
    }
    void openGate() {
        std::lock_guard<std::mutex> hold(mutex);
        gateOpen = true;
        changed.notify_all();
    }
    // Returns false if no delivery arrives within 30 seconds, so that a broken worker fails the
    // test instead of hanging it.
    bool waitUntilAtGate() {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(30), [this] { return waitingAtGate; });
    }
};

// Only logMsg is overridden: lines come in through the base's logMsgCopy.
class RecordingLogger : public ALogger {
public:
    RecordingLogger(std::shared_ptr<Record> record, int32_t mask, int32_t flags)
        : ALogger(mask, flags), m_record(std::move(record)) {}
    bool logMsg(int32_t, const QXString<char>& line) override {
        m_record->add(line);
        return true;
    }
    // Leaves a marker among the lines, so that a test can see where in their order the rotation
    // took place.
    void rotate() override { m_record->add("<rotate>"); }

private:
    std::shared_ptr<Record> m_record;
};

class BackgroundLoggerTest : public loggertest::LoggerTest {
protected:
    void TearDown() override {
        // The pool this test used ends with it; the next test gets a new one.
        ThreadManager::ClearPolicy("BackgroundLogger");
        loggertest::LoggerTest::TearDown();
    }

    // Puts a background logger in front of a recording one. Mask and flags are given to the target
    // only; the background logger takes them over from it.
    static CountedPointer<BackgroundLogger> over(const std::shared_ptr<Record>& record, int32_t mask = 0x1FF,
                                                 int32_t flags = 0) {
        return CountedPointer<BackgroundLogger>(
            new BackgroundLogger(new RecordingLogger(record, mask, flags)));
    }
};

std::string hexId(pthread_t thread) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "0x%lx", static_cast<unsigned long>(thread));
    return buffer;
}

TEST_F(BackgroundLoggerTest, LinesReachTheTargetInOrderOnTheWorker) {
    auto record = std::make_shared<Record>();
    CountedPointer<BackgroundLogger> logger = over(record, 0x7F, LOG_FMT_CATEGORY | LOG_FMT_THREAD);
    EXPECT_EQ(logger->levelMask(), 0x7F);
    EXPECT_EQ(logger->formatFlags(), LOG_FMT_CATEGORY | LOG_FMT_THREAD);
    ASSERT_NE(logger->policy(), nullptr);
    EXPECT_EQ(logger->policy()->name(), "BackgroundLogger");
    // addLogger adopts a reference, so an extra one is made for it and the local pointer keeps its
    // own.
    AppLog::addLogger(static_cast<BackgroundLogger*>(SmartBody::dupl(logger.get())), "");

    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, record] {
            for (int n = 0; n < kLines; ++n)
                AppLog::printMessageString("A", "f", QXString<char>(std::to_string(n)),
                                           "T" + std::to_string(t), AppLog::kInfo, nullptr, nullptr);
            // Alive until everything has arrived, so that no other thread can have this one's id meanwhile.
            waitFor([&] { return record->size() == kThreads * kLines; });
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(record->size(), static_cast<size_t>(kThreads * kLines));

    std::vector<int> next(kThreads, 0);
    std::lock_guard<std::mutex> hold(record->mutex);
    // A line such as "T2: thread(0x7f01): 17\n" is cut at "thread(" and "): ", which are 7 and 3
    // characters long. The id between them must differ from the delivering thread's, which shows
    // that the line was formatted before it was queued. The number must be the next one expected
    // of thread 2. Reading line[1] as the thread number works for single digits only.
    for (auto& [thread, line] : record->entries) {
        // "T<t>: thread(<logging thread>): <n>\n", each thread's lines in the order it logged them, delivered
        // on another thread than the one that logged them.
        const int t = line[1] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        const size_t open = line.find("thread(");
        const size_t close = line.find("): ", open);
        ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << line;
        EXPECT_NE(line.substr(open + 7, close - open - 7), hexId(thread)) << line;
        EXPECT_FALSE(pthread_equal(thread, pthread_self()));
        EXPECT_EQ(line.substr(0, open), "T" + std::to_string(t) + ": ");
        EXPECT_EQ(line.substr(close + 3), std::to_string(next[t]) + "\n");
        ++next[t];
    }
}

TEST_F(BackgroundLoggerTest, ChangesToTheLoggerReachTheTargetWithTheNextLine) {
    auto record = std::make_shared<Record>();
    auto* target = new RecordingLogger(record, 0x1F, 0x1F);
    CountedPointer<BackgroundLogger> logger(new BackgroundLogger(target));
    logger->levelMask(0x7F);
    logger->formatFlags(0x5F);
    // Changing the background logger does not touch the target yet. The next logMsg passes both
    // settings on before it returns, as the checks ahead of flush show.
    EXPECT_EQ(target->levelMask(), 0x1F);
    EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "line\n"));
    EXPECT_EQ(target->levelMask(), 0x7F);
    EXPECT_EQ(target->formatFlags(), 0x5F);
    logger->flush();
    EXPECT_EQ(record->texts(), std::vector<std::string>{"line\n"});
}

TEST_F(BackgroundLoggerTest, WithoutATargetTheDispatcherRemovesIt) {
    CountedPointer<BackgroundLogger> logger(new BackgroundLogger(nullptr));
    EXPECT_EQ(logger->target(), nullptr);
    EXPECT_FALSE(logger->logMsg(AppLog::kInfo, "line\n"));
    // The mask must admit info, level 6, or the dispatcher would not offer the line and the
    // failure would never come up.
    logger->levelMask(0x1FF);
    AppLog::addLogger(static_cast<BackgroundLogger*>(SmartBody::dupl(logger.get())), "");
    AppLog::printMessageString("A", "f", QXString<char>("line"), "", AppLog::kInfo, nullptr, nullptr);
    // Only the local pointer is left: the dispatcher released its reference when logMsg returned
    // false.
    EXPECT_EQ(logger->refCount(), 1);
}

TEST_F(BackgroundLoggerTest, RotationFollowsTheLinesQueuedBeforeIt) {
    auto record = std::make_shared<Record>();
    CountedPointer<BackgroundLogger> logger = over(record);
    logger->logMsg(AppLog::kInfo, "a\n");
    logger->logMsg(AppLog::kInfo, "b\n");
    // The rotation goes through the same queue as the lines; done at once, it could overtake "a"
    // and "b" and split the output at the wrong place.
    logger->rotate();
    logger->logMsg(AppLog::kInfo, "c\n");
    ASSERT_TRUE(waitFor([&] { return record->size() == 4; }));
    EXPECT_EQ(record->texts(), (std::vector<std::string>{"a\n", "b\n", "<rotate>", "c\n"}));
}

// Lines queued when the pool stops (at shutdown the thread policies stop before the loggers are removed) are
// written all the same, in order: by the next line, or when the logger goes.
TEST_F(BackgroundLoggerTest, LinesQueuedWhenThePolicyStopsAreStillWritten) {
    for (bool furtherLine : {true, false}) {
        SCOPED_TRACE(furtherLine ? "a further line" : "the logger is removed");
        auto record = std::make_shared<Record>();
        CountedPointer<BackgroundLogger> logger = over(record);
        // Must be closed before the first line is logged, or the worker could deliver it and go on
        // to the others.
        record->closeGate();
        logger->logMsg(AppLog::kInfo, "1\n");
        ASSERT_TRUE(record->waitUntilAtGate()); // the worker holds line 1
        for (const char* line : {"2\n", "3\n", "4\n"})
            logger->logMsg(AppLog::kInfo, line);

        // Stopping runs on a thread of its own, because the worker is still held at the gate and
        // this thread is the one that has to open it.
        std::thread stopper([] { ThreadManager::ClearPolicy("BackgroundLogger"); });
        ASSERT_TRUE(waitFor([&] { return logger->policy()->stopping(); }));
        record->openGate();
        stopper.join();
        // The worker finished the line it had in hand and left the queued ones alone.
        EXPECT_EQ(record->texts(), std::vector<std::string>{"1\n"});

        std::vector<std::string> expected{"1\n", "2\n", "3\n", "4\n"};
        if (furtherLine) {
            // With no worker left, the calling thread writes the backlog first and then its own
            // line, so the order holds.
            EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "5\n"));
            expected.push_back("5\n");
            // Written before logMsg returned, on this thread.
            EXPECT_EQ(record->texts(), expected);
            std::lock_guard<std::mutex> hold(record->mutex);
            EXPECT_TRUE(pthread_equal(record->entries.back().first, pthread_self()));
        } else {
            // Gives up the local reference, so that the dispatcher's is the only one and clearing
            // the loggers destroys this one.
            AppLog::addLogger(logger.detach(), "");
            AppLog::clearLoggers(AppLog::AllLoggers, "");
            // The summary of the counts comes last, after the queued lines.
            std::vector<std::string> texts = record->texts();
            ASSERT_EQ(texts.size(), 5u);
            EXPECT_EQ(texts.back().rfind("Count of logs by severity:", 0), 0u) << texts.back();
            texts.pop_back();
            EXPECT_EQ(texts, expected);
        }
    }
}

TEST_F(BackgroundLoggerTest, DeliversThroughTheCopyingEntryOfEveryKind) {
    // Declared first and so destroyed last, after the loggers that write into the directory.
    ScopedTempDir dir;
    SystemLogCapture systemLog;
    const std::string file = dir / "app.log";
    CountedPointer<BackgroundLogger> toFile(new BackgroundLogger(new ILogger(file, 0x1FF, 0)));
    CountedPointer<BackgroundLogger> toSystemLog(new BackgroundLogger(new DebugLogger(0x1FF, 0)));
    for (const char* line : {"one\n", "two\n"}) {
        EXPECT_TRUE(toFile->logMsg(AppLog::kInfo, line));
        EXPECT_TRUE(toSystemLog->logMsg(AppLog::kInfo, line));
    }
    // Nothing may be read before the flush, since logMsg returns once the line is queued.
    toFile->flush();
    toSystemLog->flush();
    EXPECT_EQ(loggertest::readFile(file), "one\ntwo\n");
    EXPECT_EQ(systemLog.entries(), (std::vector<std::string>{"one\n", "two\n"}));
    // A worker may still be finishing its task after the line has been written, so the count is
    // polled and not checked once.
    EXPECT_TRUE(waitFor([&] { return toFile->policy()->numberWorking() == 0; }));
}

TEST_F(BackgroundLoggerTest, DebugLoggerWritesEachFormattedLineToTheSystemLog) {
    SystemLogCapture systemLog;
    // Mask 0x1F ends at warning, level 4. The info message below is level 6 and must leave no
    // entry.
    AppLog::addLogger(new DebugLogger(0x1F, LOG_FMT_LEVEL | LOG_FMT_CATEGORY | LOG_FMT_CLASS), "");
    AppLog::printMessageString("Store", "open", QXString<char>("missing"), "Res", AppLog::kWarning, nullptr,
                               nullptr);
    AppLog::printMessageString("Store", "open", QXString<char>("skipped"), "Res", AppLog::kInfo, nullptr,
                               nullptr);
    EXPECT_EQ(systemLog.entries(), std::vector<std::string>{"WARNING:Res: From (Store): missing\n"});
}


} // namespace backgroundloggertest
