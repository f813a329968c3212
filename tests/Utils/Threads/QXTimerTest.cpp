#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/PolicyTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Values/IException.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Values/SmartBody.h"

namespace qxtimertest {


using namespace std::chrono_literals;
using policytest::Gate;
using policytest::Journal;
using testsupport::threadCount;
using testsupport::waitFor;
using testsupport::waitForThreadCount;
using Timer = QXTimer<ITime>;
using Event = Timer::Event;

// A callback that writes its name into a journal at each run and counts its runs and its deletion in
// counters owned by the test (the timer thread deletes the callback of a removed event).
class Recorder : public FuncHandle {
public:
    Recorder(std::string name, Journal* journal, std::atomic<int>* deleted = nullptr,
             std::atomic<int>* runs = nullptr)
        : m_name(std::move(name)), m_journal(journal), m_deleted(deleted), m_runs(runs) {}
    ~Recorder() override {
        if (m_deleted)
            ++*m_deleted;
    }
    void run() override {
        if (m_runs)
            ++*m_runs;
        if (m_journal)
            m_journal->add(m_name);
        if (action)
            action();
    }
    FuncHandle* copy() const override { return new Recorder(m_name, m_journal); }

    std::function<void()> action;

private:
    std::string m_name;
    Journal* m_journal;
    std::atomic<int>* m_deleted;
    std::atomic<int>* m_runs;
};

class QXTimerTest : public ::testing::Test {
protected:
    void SetUp() override { m_base = testsupport::baselineThreadCount(); }
    void TearDown() override {
        // With no event left the timer thread ends.
        EXPECT_TRUE(waitForThreadCount(m_base));
    }
    int m_base = 0;
};

TEST_F(QXTimerTest, AnEventDueNowRunsAtOnceAndAOneShotIsThenDeleted) {
    std::atomic<int> deleted{0};
    auto* callback = new Recorder("now", nullptr, &deleted);
    Timer timer(callback, 0, 0);
    ASSERT_TRUE(waitFor([&] { return deleted.load() == 1; }));
    EXPECT_EQ(timer.event(), nullptr); // the timer thread deleted the event and told its handle
    EXPECT_EQ(timer.interval(), 0u);
    EXPECT_TRUE(waitForThreadCount(m_base)); // nothing pending: the thread ended
}

TEST_F(QXTimerTest, EventsRunAtTheirTimeAndThoseDueTogetherInTheOrderAdded) {
    Journal journal;
    const ITime due(ITime().seconds() + 2);
    std::atomic<int64_t> firstAt{0}, earlierAt{0};
    auto* first = new Recorder("first", &journal);
    first->action = [&] { firstAt = ITime().seconds(); };
    auto* second = new Recorder("second", &journal);
    auto* earlier = new Recorder("earlier", &journal);
    earlier->action = [&] { earlierAt = ITime().seconds(); };
    Timer a(new Event(due, 0, first));
    Timer b(new Event(due, 0, second));
    Timer c(new Event(ITime(due.seconds() - 1), 0, earlier));
    Timer::theTimer.addEvent(a.event());
    Timer::theTimer.addEvent(b.event());
    Timer::theTimer.addEvent(c.event());
    EXPECT_EQ(threadCount(), m_base + 1);
    ASSERT_TRUE(waitFor([&] { return journal.size() == 3; }));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"earlier", "first", "second"}));
    EXPECT_GE(firstAt.load(), due.seconds()); // never early
    EXPECT_GE(earlierAt.load(), due.seconds() - 1);
}

// Notes, on the logging thread, how often a callback had run when a line containing `part` was logged.
class RunsAtLine : public ALogger {
public:
    RunsAtLine(const std::string& part, const std::atomic<int>& runs)
        : ALogger(0x1FF, LOG_FMT_CLASS | LOG_FMT_FUNCTION), m_part(part), m_runs(runs) {}
    bool logMsg(int32_t, const QXString<char>& line) override {
        if (line.find(m_part) != std::string::npos && seen.load() < 0)
            seen.store(m_runs.load());
        return true;
    }
    std::atomic<int> seen{-1};

private:
    std::string m_part;
    const std::atomic<int>& m_runs;
};

// A repeating event due 5 seconds ago runs once for each elapsed second up to now in one pass; those due 2
// seconds or more before the pass began count as late.
TEST_F(QXTimerTest, ALateRepeatingEventCatchesUpOnePeriodAtATime) {
    testsupport::LogCapture log(LOG_FMT_CLASS | LOG_FMT_FUNCTION);
    std::atomic<int> runs{0};
    auto* callback = new Recorder("late", nullptr, nullptr, &runs);
    CountedPointer<RunsAtLine> probe(new RunsAtLine("We are caught up.", runs));
    AppLog::addLogger(policytest::share(probe), QXString<char>());

    Timer timer(new Event(ITime(ITime().seconds() - 5), 1, callback));
    Timer::theTimer.addEvent(timer.event());
    ASSERT_TRUE(log.waitFor("We are caught up."));

    const auto behind = log.matching("We're behind processing");
    ASSERT_EQ(behind.size(), 1u);
    EXPECT_EQ(behind[0].text, "From (QXTimer::processList): We're behind processing");
    EXPECT_EQ(behind[0].level, AppLog::kInfo);
    const auto caughtUp = log.matching("We are caught up.");
    ASSERT_EQ(caughtUp.size(), 1u);
    EXPECT_EQ(caughtUp[0].level, AppLog::kInfo);
    const std::string prefix = "From (QXTimer::processList): We are caught up.  Processed ";
    const std::string& text = caughtUp[0].text;
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    const int late = std::stoi(text.substr(prefix.size()));
    EXPECT_EQ(text, prefix + std::to_string(late) + " late.");

    // The pass ran the due times from 5 seconds before scheduling up to its start: 6 runs, 4 of them late,
    // when it began within the second of scheduling, one more of each per second it began later. The two
    // last ones (due a second ago and now) are not late.
    EXPECT_GE(late, 4);
    // The probe gets the line after the capture: wait until it has.
    ASSERT_TRUE(waitFor([&] { return probe->seen.load() >= 0; }));
    EXPECT_EQ(probe->seen.load(), late + 2);
}

TEST_F(QXTimerTest, DestroyingATimerWaitsForItsRunningCallback) {
    Gate gate;
    auto* callback = new Recorder("slow", nullptr);
    callback->action = [&] { gate.pass(); };
    auto timer = std::make_unique<Timer>(callback, 0, 1);
    ASSERT_TRUE(gate.awaitArrivals(1));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        timer.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(100ms); // a destruction that did not wait would be over by now
    EXPECT_FALSE(destroyed.load());
    gate.open();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
}

TEST_F(QXTimerTest, ACallbackMayDestroyItsOwnTimer) {
    std::atomic<int> deleted{0};
    auto* callback = new Recorder("self", nullptr, &deleted);
    auto* timer = new Guard<Timer>();
    callback->action = [timer] { delete timer; };        // stops its own repeating timer without waiting
    *timer = new Timer(new Event(ITime(), 1, callback)); // held before it can run
    Timer::theTimer.addEvent((*timer)->event());
    ASSERT_TRUE(waitFor([&] { return deleted.load() == 1; }));
}

// Removing the last pending event while a repeating event's callback runs must not end the thread: the
// repeating event is due again.
TEST_F(QXTimerTest, RemovingTheLastPendingEventDuringARepeatingCallbackKeepsTheTimerRunning) {
    Gate gate;
    std::atomic<int> runs{0};
    auto* repeating = new Recorder("repeating", nullptr, nullptr, &runs);
    repeating->action = [&] {
        if (runs.load() == 1)
            gate.pass();
    };
    auto other = std::make_unique<Timer>(new Recorder("far", nullptr), 3600, 0);
    Timer timer(repeating, 0, 1);
    ASSERT_TRUE(gate.awaitArrivals(1));
    other.reset(); // the only pending event while the repeating one runs
    gate.open();
    EXPECT_TRUE(waitFor([&] { return runs.load() >= 3; }));
}

TEST_F(QXTimerTest, TheThreadEndsWithTheLastEventAndANewEventStartsAnother) {
    {
        Timer timer(new Recorder("far", nullptr), 3600, 0);
        EXPECT_EQ(threadCount(), m_base + 1);
    }
    EXPECT_TRUE(waitForThreadCount(m_base));
    std::atomic<int> deleted{0};
    auto* callback = new Recorder("again", nullptr, &deleted);
    Timer timer(callback, 0, 0);
    EXPECT_TRUE(waitFor([&] { return deleted.load() == 1; }));
}

TEST_F(QXTimerTest, FailingCallbacksAreLoggedAndRepeatingEventsGoOn) {
    testsupport::LogCapture log(LOG_FMT_CLASS | LOG_FMT_FUNCTION);
    std::atomic<int> failingRuns{0};
    auto* failing = new Recorder("failing", nullptr, nullptr, &failingRuns);
    failing->action = [] { throw IException(IException::kGeneral, "tick failed"); };
    auto* crashing = new Recorder("crashing", nullptr);
    crashing->action = [] { throw std::runtime_error("boom"); };
    Timer first(failing, 0, 1);
    Timer second(crashing, 0, 0);
    ASSERT_TRUE(waitFor([&] { return failingRuns.load() >= 2; }));
    ASSERT_TRUE(log.waitFor("Caught unknown exception"));
    const auto lines = log.matching("QXTimer::processList");
    EXPECT_FALSE(
        log.matching("From (QXTimer::processList): IException: code(0x1), message: 'tick failed'").empty());
    EXPECT_FALSE(log.matching("From (QXTimer::processList): Caught unknown exception").empty());
    for (const auto& line : lines)
        EXPECT_EQ(line.level, AppLog::kInfo);
}

TEST_F(QXTimerTest, ATimerWhoseEventWasNeverScheduledFreesIt) {
    std::atomic<int> deleted{0};
    {
        Timer timer(new Event(ITime(), 0, new Recorder("never", nullptr, &deleted)));
        EXPECT_EQ(timer.interval(), 0u);
    }
    EXPECT_EQ(deleted.load(), 1);
}


} // namespace qxtimertest
