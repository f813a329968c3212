/*
 * Checks how log messages are admitted, formatted, dispatched and counted, and when rotation falls
 * due. The dispatcher keeps its state in statics, so the fixture resets them before and after each
 * of its tests. A typical test registers capturing loggers, sends a message through
 * printMessageString or the logging macro, and then reads the shared Capture, which outlives the
 * logger. Time comes from replaceable clocks, and expected dates come from date(1), so the code
 * under test is not compared with itself. The last tests run threads against the logger list and
 * the rotation lock.
 */
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTimeZone.h"
#include "Utils/Log/ALogger.h"
#include "Utils/Log/AppLog.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/qx_debug.h"

namespace applogtest {


std::atomic<int64_t> g_now{0};
// Serves as the clock of the tests that need a known time. A test sets g_now and then installs
// this with AppLog::setClock; later changes to g_now take effect at the next reading.
int64_t fixedClock() {
    return g_now.load();
}

using testsupport::ScopedTimeZone;

// The output of date(1) in the POSIX locale, without its line feed.
std::string runDate(const std::vector<std::string>& arguments) {
    // LC_ALL=C fixes what %x and %X print, for example 03/07/25 and 14:05:09, whatever locale the
    // tests run in. No zone is passed, so date uses the TZ it inherits unless the arguments name
    // one.
    std::vector<std::string> command = {"env", "LC_ALL=C", "date"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string out = testsupport::runProgram(command);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Turns a local time into epoch seconds by putting TZ="zone" in front of the date string, a form
// GNU date understands. The daylight saving offset valid at that moment is therefore applied by
// date and not by the code under test. Empty output from date makes stoll throw, which fails the
// test.
int64_t epochOf(const std::string& zone, const std::string& localTime) {
    return std::stoll(runDate({"-d", "TZ=\"" + zone + "\" " + localTime, "+%s"}));
}

// Gives the id of the calling thread in the form used in log lines, so it must be called on the
// thread that logs.
std::string hexThreadId() {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "0x%lx", static_cast<unsigned long>(pthread_self()));
    return buffer;
}

// Every test starts and ends with no logger, zero counts, the system clock and no rotation.
class AppLogTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // The order matters. The loggers go first, so that nothing below is delivered to one of them.
    // The counts go last, because setting a skew logs a note and counts it, even when the skew is
    // 0. The highest level taken so far has to be set back by hand, since removing loggers does
    // not lower it.
    static void reset() {
        AppLog::clearLoggers(AppLog::AllLoggers, "");
        AppLog::setClock(nullptr);
        AppLog::rotationPeriod(0);
        AppLog::timeSkew(0);
        AppLog::setMaxLogLevel(8);
        AppLog::sm_maxCurrLogLevel = 0;
        for (auto& count : AppLog::sm_eventCounts)
            count = 0;
    }

    // Registers a new logger and returns the record it writes to. The dispatcher takes over the
    // logger itself; the caller keeps only the shared Capture and can still read lines and the
    // destroyed flag after the logger is gone. With fail set, the logger records a line and then
    // reports failure.
    static std::shared_ptr<Capture> addCapture(const QXString<char>& name, int32_t mask, int32_t flags,
                                               bool fail = false) {
        auto capture = std::make_shared<Capture>();
        AppLog::addLogger(new CapturingLogger(capture, mask, flags, fail), name);
        return capture;
    }

    // Sends a message with a fixed class, function, file and line, which is why the expected texts
    // contain "A::f" and "src/x.cpp (12)".
    static void log(int32_t level, const char* category, const char* message) {
        AppLog::printMessageString("A", "f", QXString<char>(message), category, level, "src/x.cpp", "12");
    }
};

TEST_F(AppLogTest, LevelLeadersAreExact) {
    // The index is the level. From WARNING on, each leader fills eight columns, which is why
    // "WARNING:" has no blank after it while "INFO:" has three. The three most severe levels also
    // start with line feeds.
    const char* const expected[9] = {
        "\n\nEMERGENCY: (System is Unusable!): m\n",
        "\nALERT: (Take Action Now!): m\n",
        "\nCRITICAL: (Critical condition): m\n",
        "ERROR: (Error condition): m\n",
        "WARNING:m\n",
        "NOTIFY: m\n",
        "INFO:   m\n",
        "DEBUG:  m\n",
        "TRACE:  m\n",
    };
    // Bit n of a mask admits level n, so 0x1FF admits levels 0 to 8.
    auto capture = addCapture("", 0x1FF, LOG_FMT_LEVEL);
    for (int level = 0; level < 9; ++level)
        log(level, "", "m");
    const auto lines = capture->texts();
    ASSERT_EQ(lines.size(), 9u);
    for (int level = 0; level < 9; ++level)
        EXPECT_EQ(lines[level], expected[level]) << "level " << level;
}

TEST_F(AppLogTest, LineLayoutFollowsTheFormatFlags) {
    ScopedTimeZone utc("UTC");
    g_now = 1741356309; // 2025-03-07 14:05:09 UTC
    AppLog::setClock(fixedClock);
    const std::string stamp = "03/07/25 14:05:09";
    const std::string thread = "thread(" + hexThreadId() + "): ";
    struct Case {
        int32_t flags;
        std::string line;
    };
    // The parts keep one order whatever flags are set: file and line, level, category, thread,
    // time, origin, message. 0x5F is 0x1F plus bit 0x40, and the only difference in the line is
    // the thread. Class and function are joined by "::" only when both are wanted.
    const std::vector<Case> cases = {
        {0x1F, "WARNING:Util: " + stamp + " From (A::f): hello\n"},
        {0x5F, "WARNING:Util: " + thread + stamp + " From (A::f): hello\n"},
        {0xFFFF, "src/x.cpp (12): WARNING:Util: " + thread + stamp + " From (A::f): hello\n"},
        {0x1F, "WARNING:Util: " + stamp + " From (A::f): hello\n"},
        {0, "hello\n"},
        {LOG_FMT_CLASS, "From (A): hello\n"},
        {LOG_FMT_FUNCTION, "From (f): hello\n"},
        {LOG_FMT_FILE_LINE | LOG_FMT_LEVEL, "src/x.cpp (12): WARNING:hello\n"},
        {LOG_FMT_CATEGORY | LOG_FMT_TIME, "Util: " + stamp + " hello\n"},
        {LOG_FMT_THREAD, thread + "hello\n"},
    };
    std::vector<std::shared_ptr<Capture>> captures;
    for (const Case& c : cases)
        captures.push_back(addCapture("", 0x1FF, c.flags));
    // One message goes to all the loggers at once, so each must get a line built from its own
    // flags and not one left over from the logger before it.
    log(AppLog::kWarning, "Util", "hello");
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto lines = captures[i]->texts();
        ASSERT_EQ(lines.size(), 1u) << "flags " << cases[i].flags;
        EXPECT_EQ(lines[0], cases[i].line) << "flags " << cases[i].flags;
    }
}

TEST_F(AppLogTest, LineFeedIsAddedOnlyWhenMissing) {
    auto plain = addCapture("", 0x1FF, 0);
    auto full = addCapture("", 0x1FF, LOG_FMT_LEVEL | LOG_FMT_CLASS);
    log(AppLog::kInfo, "", "ends\n");
    log(AppLog::kInfo, "", "");
    // Null class, function, category, file and line are accepted and print as empty text, giving
    // "From (): " for a logger that wants the class.
    AppLog::printMessageString(nullptr, nullptr, QXString<char>("x"), nullptr, AppLog::kInfo, nullptr,
                               nullptr);
    EXPECT_EQ(plain->texts(), (std::vector<std::string>{"ends\n", "\n", "x\n"}));
    EXPECT_EQ(full->texts(), (std::vector<std::string>{"INFO:   From (A): ends\n", "INFO:   From (A): \n",
                                                       "INFO:   From (): x\n"}));
}

TEST_F(AppLogTest, TimeStampsAgreeWithDateInTheLocalZone) {
    // Besides the epoch, the instants include 01:30 UTC on 2025-03-30 and on 2025-10-26, each half
    // an hour after Berlin changes its clocks, and the last second of 2099 in UTC. A fixed offset
    // per zone would fail on some of them.
    const int64_t instants[] = {0, 1741356309, 1743298200, 1761442200, 4102444799};
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
        ScopedTimeZone tz(zone);
        AppLog::setClock(fixedClock);
        auto capture = addCapture("", 0x1FF, LOG_FMT_TIME);
        for (int64_t instant : instants) {
            g_now = instant;
            log(AppLog::kInfo, "", "");
            const std::string expected = runDate({"-d", "@" + std::to_string(instant), "+%x %X"});
            ASSERT_FALSE(capture->texts().empty());
            EXPECT_EQ(capture->texts().back(), expected + " \n") << zone << " " << instant;
        }
        // Removes this zone's logger, so that the next zone's messages reach only the capture
        // created for it.
        AppLog::clearLoggers(AppLog::AllLoggers, "");
    }
}

TEST_F(AppLogTest, TimeSkewIsAnnouncedAndAddedToEveryStamp) {
    ScopedTimeZone utc("UTC");
    g_now = 1741356309;
    AppLog::setClock(fixedClock);
    auto capture = addCapture("", 0x1FF, LOG_FMT_LEVEL | LOG_FMT_TIME | LOG_FMT_CLASS | LOG_FMT_FUNCTION);
    // The new skew is already in force when it is announced: the stamp of the note reads 15:05:09,
    // while the computer time quoted in its text stays at 14:05:09. The announcement counts as one
    // note.
    AppLog::timeSkew(3600);
    log(AppLog::kInfo, "", "later");
    const auto lines = capture->texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "NOTIFY: 03/07/25 15:05:09 From (AppLog::timeSkew): Computer time: 03/07/25 14:05:09  is now "
              "skewed by 3600 seconds.\n");
    EXPECT_EQ(lines[1], "INFO:   03/07/25 15:05:09 From (A::f): later\n");
    EXPECT_EQ(AppLog::sm_noteCount.load(), 1);
}

// A logger with a name receives only messages of that category, while one registered under the
// empty name receives messages of every category. Either way its own mask still applies.
TEST_F(AppLogTest, CategoryPassesReachNamedAndUnnamedLoggers) {
    auto net = addCapture("Net", 0x7F, LOG_FMT_LEVEL);
    auto all = addCapture("", 0x1FF, 0);
    for (int level = 0; level < 9; ++level)
        log(level, "Net", "n");
    log(AppLog::kInfo, "Res", "r");
    log(AppLog::kInfo, "", "e");
    EXPECT_EQ(net->size(), 7u); // levels 0 to 6 of "Net" only
    // Nine messages of "Net", one of "Res" and one without a category make 11.
    EXPECT_EQ(all->size(), 11u);
    for (auto& [level, line] : net->lines)
        EXPECT_LE(level, 6);
}

TEST_F(AppLogTest, LoggerUnderTwoNamesGetsItsCategoryTwice) {
    auto capture = std::make_shared<Capture>();
    auto* logger = new CapturingLogger(capture, 0x1FF, 0);
    SmartBody::dupl(logger); // the second registration adopts a reference of its own
    // The named pass runs before the unnamed one, so a "Res" message reaches this logger once
    // through each, and a "Net" message only through the empty name.
    AppLog::addLogger(logger, "");
    AppLog::addLogger(logger, "Res");
    log(AppLog::kInfo, "Res", "res");
    log(AppLog::kInfo, "Net", "net");
    EXPECT_EQ(capture->texts(), (std::vector<std::string>{"res\n", "res\n", "net\n"}));
    // Rotation goes by logger and not by registration: two names still give one rotation.
    AppLog::rotateLogs();
    EXPECT_EQ(capture->rotations.load(), 1);
}

// loggingOk compares a level with the configured maximum and with the highest level any logger has
// taken so far. canLog also needs a logger that is registered now. The two can therefore disagree
// once loggers have been removed.
TEST_F(AppLogTest, AdmissionNeedsALoggerAndRespectsBothCeilings) {
    for (int level = 0; level < 9; ++level)
        EXPECT_FALSE(AppLog::canLog(level)) << level;
    EXPECT_TRUE(AppLog::loggingOk(0)); // nothing added yet: only level 0 passes the level tests
    EXPECT_FALSE(AppLog::loggingOk(1));

    // Mask 0x1F has bits 0 to 4, so 4 becomes the highest level taken.
    auto capture = addCapture("", 0x1F, 0);
    EXPECT_TRUE(AppLog::loggingOk(4));
    EXPECT_FALSE(AppLog::loggingOk(5));
    EXPECT_TRUE(AppLog::canLog(4));
    EXPECT_FALSE(AppLog::canLog(5));
    // The configured maximum wins over the mask: level 4 is now refused although the logger would
    // take it.
    AppLog::setMaxLogLevel(3);
    EXPECT_FALSE(AppLog::loggingOk(4));
    EXPECT_FALSE(AppLog::canLog(4));
    log(AppLog::kWarning, "", "dropped");
    EXPECT_EQ(capture->size(), 0u);

    AppLog::setMaxLogLevel(8);
    AppLog::clearLoggers(AppLog::AllLoggers, "");
    EXPECT_TRUE(AppLog::loggingOk(4)); // the highest level ever taken is never lowered
    EXPECT_FALSE(AppLog::canLog(4));   // but no logger is left
    // With no logger left the message goes nowhere; the test only needs the call to return.
    log(AppLog::kError, "", "nowhere");
}

TEST_F(AppLogTest, LevelsOutsideTheTableAreCountedAsErrorsAndNeverPrinted) {
    // A mask of -1 has every bit set, so it cannot be what keeps levels -1 and 9 out. The range
    // check has to do that.
    auto capture = addCapture("", -1, LOG_FMT_LEVEL);
    AppLog::recordEvent(9);
    AppLog::recordEvent(-1);
    EXPECT_EQ(AppLog::sm_errorCount.load(), 2);
    log(-1, "", "negative");
    log(9, "", "too high");
    EXPECT_EQ(capture->size(), 0u);
}

TEST(ALogger, LevelNamesAndMasks) {
    struct Case {
        const char* name;
        bool single;
        int32_t mask;
    };
    // Without the single flag, a name gives the mask of its level and all more severe ones: "warn"
    // is level 4, so bits 0 to 4 make 31. With the flag it gives bit 4 alone, 16. Names without a
    // match, such as "Warning" and the empty one, fall back to debug, 255.
    const Case cases[] = {
        {"warn", false, 31},  {"warn", true, 16},  {"Warning", false, 255}, {"debug", false, 255},
        {"info", false, 127}, {"emerg", false, 1}, {"trace", false, 511},   {"DEBUG", true, 128},
        {"", false, 255},     {"crit", true, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ALogger::getLogLevel(c.name, c.single), c.mask) << c.name << " " << c.single;
}

TEST(ALogger, MaxLevelSupportedAndWrite) {
    auto capture = std::make_shared<Capture>();
    CountedPointer<CapturingLogger> logger(new CapturingLogger(capture, 0x1F, 0));
    // The result is the larger of the argument and the highest level in the mask: 0x1F reaches
    // level 4, so 2 gives 4, while 7 stays 7.
    EXPECT_EQ(logger->getMaxLevelSupported(2), 4);
    EXPECT_EQ(logger->getMaxLevelSupported(7), 7);
    logger->levelMask(0x01);
    EXPECT_EQ(logger->getMaxLevelSupported(2), 2);
    // write takes the line first and the level second, the reverse of logMsgCopy. A line the mask
    // leaves out still returns true, since skipping is not a failure and must not look like one to
    // the caller.
    EXPECT_TRUE(logger->write("skipped\n", 3));
    EXPECT_TRUE(logger->write("taken\n", 0));
    EXPECT_EQ(capture->texts(), (std::vector<std::string>{"taken\n"}));
    // The copying entry of the base hands the line to logMsg, whose result it returns.
    EXPECT_TRUE(logger->logMsgCopy(0, "copy\n"));
    EXPECT_EQ(capture->texts(), (std::vector<std::string>{"taken\n", "copy\n"}));
    CountedPointer<CapturingLogger> failing(new CapturingLogger(capture, 0x1F, 0, true));
    EXPECT_FALSE(failing->logMsgCopy(0, "refused\n"));
}

TEST_F(AppLogTest, ClearLoggersLogsTheSummaryThenRemovesTheChosenKind) {
    struct Case {
        AppLog::LogTypes types;
        const char* name;
        bool netRemoved, resRemoved, unnamedRemoved;
    };
    // An empty name with ContextLoggers means every named logger. ExtraLoggers means the unnamed
    // ones, and the name given with it has no effect: the "Net" logger stays.
    const Case cases[] = {
        {AppLog::ContextLoggers, "Net", true, false, false},
        {AppLog::ContextLoggers, "", true, true, false},
        {AppLog::ExtraLoggers, "Net", false, false, true},
        {AppLog::AllLoggers, "", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.types) + " '" + c.name + "'");
        // The previous case may have left loggers behind; they would receive this case's messages
        // too.
        reset();
        auto net = addCapture("Net", 0x1FF, 0);
        auto res = addCapture("Res", 0x1FF, 0);
        auto unnamed = addCapture("", 0x1FF, 0);
        AppLog::clearLoggers(c.types, c.name);
        // The summary reached the unnamed logger before anything was removed.
        EXPECT_EQ(unnamed->texts(), (std::vector<std::string>{"Count of logs by severity:\n"}));
        EXPECT_EQ(net->destroyed.load(), c.netRemoved);
        EXPECT_EQ(res->destroyed.load(), c.resRemoved);
        EXPECT_EQ(unnamed->destroyed.load(), c.unnamedRemoved);
        log(AppLog::kInfo, "Net", "after");
        // A "Net" logger that is still there holds just the one line, which also shows that the
        // summary went to the unnamed logger only.
        EXPECT_EQ(net->size(), c.netRemoved ? 0u : 1u);
    }
}

TEST_F(AppLogTest, SummaryCountsEventsBySeverity) {
    auto capture = addCapture("", 0x1FF, 0);
    AppLog::recordEvent(AppLog::kError);
    AppLog::recordEvent(AppLog::kWarning);
    AppLog::recordEvent(AppLog::kWarning);
    AppLog::clearLoggers(AppLog::AllLoggers, "");
    ASSERT_EQ(capture->lines.size(), 1u);
    // The summary is no error itself: a note when errors were counted.
    EXPECT_EQ(capture->lines[0].first, AppLog::kNote);
    // Severities with a count of zero get no line.
    EXPECT_EQ(capture->lines[0].second, "Count of logs by severity:\n   error    : 1\n   warning  : 2\n");

    auto second = addCapture("", 0x1FF, 0);
    // Clearing the loggers keeps the counts, so the two warnings appear again in the second
    // summary. Only the errors are set to zero here, which lowers the summary's level from note to
    // info. The first summary was itself sent as a note, yet no note is counted.
    AppLog::sm_errorCount = 0;
    AppLog::recordEvent(AppLog::kDebug);
    AppLog::clearLoggers(AppLog::AllLoggers, "");
    ASSERT_EQ(second->lines.size(), 1u);
    EXPECT_EQ(second->lines[0].first, AppLog::kInfo);
    EXPECT_EQ(second->lines[0].second, "Count of logs by severity:\n   warning  : 2\n   debug    : 1\n");
}

TEST_F(AppLogTest, FailingLoggerIsRemovedAndOthersStillReceive) {
    auto failing = addCapture("", 0x1FF, 0, true);
    auto good = addCapture("", 0x1FF, 0);
    log(AppLog::kInfo, "", "one");
    log(AppLog::kInfo, "", "two");
    // The failing logger had recorded the first line before it returned false; the second never
    // reached it because it had been removed by then.
    EXPECT_EQ(failing->texts(), (std::vector<std::string>{"one\n"}));
    EXPECT_TRUE(failing->destroyed.load());
    EXPECT_EQ(good->texts(), (std::vector<std::string>{"one\n", "two\n"}));
}

// A logger that throws: the statement does not throw, and the loggers after it still get the line.
TEST_F(AppLogTest, ThrowingLoggerDoesNotStopTheDispatch) {
    class Throwing : public ALogger {
    public:
        Throwing() : ALogger(0x1FF, 0) {}
        bool logMsg(int32_t, const QXString<char>&) override {
            throw IException(IException::kGeneral, "disk gone");
        }
    };
    // Registered ahead of the good logger, so that the exception comes while another logger is
    // still waiting for the line.
    AppLog::addLogger(new Throwing, "");
    auto good = addCapture("", 0x1FF, 0);
    EXPECT_NO_THROW(log(AppLog::kInfo, "", "one"));
    EXPECT_EQ(good->texts(), (std::vector<std::string>{"one\n"}));
}

TEST_F(AppLogTest, RotationScheduleFollowsLocalTime) {
    struct Case {
        const char* zone;
        const char* now;
        uint32_t period;
        const char* next;
    };
    // Up to an hour, the next rotation is the next multiple of the period, so 900 seconds at 10:20
    // gives 10:30. A day gives the next local midnight, and anything longer the next Sunday at
    // midnight. The result is strictly later than now: at exactly 10:00 an hourly period gives
    // 11:00. On the days of a clock change midnight is 23 or 25 hours after the last one, so
    // adding 86400 seconds would miss it.
    const Case cases[] = {
        {"UTC", "2025-03-07 23:59:30", 86400, "2025-03-08 00:00:00"},
        {"UTC", "2025-03-07 10:20:00", 3600, "2025-03-07 11:00:00"},
        {"UTC", "2025-03-07 10:20:00", 900, "2025-03-07 10:30:00"},
        {"UTC", "2025-03-07 10:00:00", 3600, "2025-03-07 11:00:00"},
        {"UTC", "2025-03-07 10:20:00", 90000, "2025-03-09 00:00:00"},  // Friday: the coming Sunday
        {"UTC", "2025-03-09 08:00:00", 604800, "2025-03-16 00:00:00"}, // Sunday: the following one
        {"Asia/Kolkata", "2025-03-07 23:59:30", 86400, "2025-03-08 00:00:00"},
        // Days on which daylight saving time starts and ends.
        {"Europe/Berlin", "2025-03-30 12:20:00", 3600, "2025-03-30 13:00:00"},
        {"Europe/Berlin", "2025-03-30 12:20:00", 86400, "2025-03-31 00:00:00"},
        {"Europe/Berlin", "2025-10-26 12:00:00", 3600, "2025-10-26 13:00:00"},
        {"Europe/Berlin", "2025-10-26 23:59:30", 86400, "2025-10-27 00:00:00"},
        {"America/New_York", "2025-11-01 10:00:00", 90000, "2025-11-02 00:00:00"},
        {"America/New_York", "2025-03-02 10:00:00", 90000, "2025-03-09 00:00:00"},
    };
    AppLog::setClock(fixedClock);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.now + " period " + std::to_string(c.period));
        ScopedTimeZone tz(c.zone);
        // Zone and time must be in place before rotationPeriod is called, because the schedule is
        // worked out from both.
        g_now = epochOf(c.zone, c.now);
        AppLog::rotationPeriod(c.period);
        EXPECT_EQ(AppLog::nextRotationTime(), epochOf(c.zone, c.next));
    }
    AppLog::rotationPeriod(0);
    // Without a period the due time is the largest unsigned 32-bit value, which serves as "not
    // scheduled".
    EXPECT_EQ(AppLog::nextRotationTime(), 4294967295LL);
}

TEST_F(AppLogTest, RotationHappensWithTheFirstMessageAfterItIsDue) {
    ScopedTimeZone utc("UTC");
    AppLog::setClock(fixedClock);
    g_now = epochOf("UTC", "2025-03-07 10:20:00");
    auto capture = addCapture("", 0x1FF, 0);
    AppLog::rotationPeriod(3600);
    // With an hourly period set at 10:20, this is 11:00.
    const int64_t due = AppLog::nextRotationTime();

    g_now = due - 1;
    log(AppLog::kInfo, "", "before");
    EXPECT_EQ(capture->rotations.load(), 0);
    g_now = due + 5;
    EXPECT_EQ(capture->rotations.load(), 0); // nothing happens without a message
    log(AppLog::kInfo, "", "after");
    EXPECT_EQ(capture->rotations.load(), 1);
    // The next time is 12:00 and not 12:00:05: it is taken from the hour boundary, so a late
    // message does not shift the schedule.
    EXPECT_EQ(AppLog::nextRotationTime(), due + 3600);
    log(AppLog::kInfo, "", "again");
    EXPECT_EQ(capture->rotations.load(), 1);
}

TEST_F(AppLogTest, LogMacroBuildsTheTextOnlyWhenTheLevelIsWanted) {
    int built = 0;
    auto text = [&] {
        ++built;
        return "value";
    };
    // With no logger registered, the macro counts the event but never evaluates the text.
    // Arguments with side effects must therefore not be relied on to run.
    QX_LOG(AppLog::kDebug, "Util", "Cls", "fn", "x=" << text());
    EXPECT_EQ(built, 0);
    EXPECT_EQ(AppLog::sm_debugCount.load(), 1);

    auto capture =
        addCapture("", 0x1FF, LOG_FMT_FILE_LINE | LOG_FMT_CATEGORY | LOG_FMT_CLASS | LOG_FMT_FUNCTION);
    // clang-format off
    const int line = __LINE__; QX_LOG(AppLog::kDebug, "Util", "Cls", "fn", "x=" << text() << ' ' << 42);
    // clang-format on
    EXPECT_EQ(built, 1);
    EXPECT_EQ(AppLog::sm_debugCount.load(), 2);
    EXPECT_EQ(capture->texts(),
              (std::vector<std::string>{std::string(__FILE__) + " (" + std::to_string(line) +
                                        "): Util: From (Cls::fn): x=value 42\n"}));
}

TEST_F(AppLogTest, FailedCheckLogsAndThrowsCodeThree) {
    auto capture =
        addCapture("", 0x1FF, LOG_FMT_FILE_LINE | LOG_FMT_LEVEL | LOG_FMT_CLASS | LOG_FMT_FUNCTION);
    const int x = 1;
    // A check that holds logs nothing, counts nothing and does not throw.
    qx_debug(x == 1);
    EXPECT_EQ(capture->size(), 0u);
    int line = 0;
    try {
        // clang-format off
        line = __LINE__; qx_debug(x == 2);
        // clang-format on
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        const std::string text =
            std::string(__FILE__) + " (" + std::to_string(line) + "): ASSERT FAILED : x == 2";
        EXPECT_EQ(e.code(), IException::kInvalidArgument);
        EXPECT_EQ(e.message(), text);
        // The file and line in front are fixed and belong to the check itself; the place of the
        // failed check is part of the message, the same text the exception carries.
        EXPECT_EQ(capture->texts(),
                  (std::vector<std::string>{"Utils/qx_debug (14): WARNING:From (::CHECK): " + text + "\n"}));
    }
    EXPECT_EQ(AppLog::sm_warnCount.load(), 1);
}

TEST_F(AppLogTest, FailedCheckThrowsAlsoWithLoggingDisabled) {
    // A maximum of 3 shuts out warnings, which are level 4. The check must still count its warning
    // and throw, since callers depend on the exception and not on the log line.
    AppLog::setMaxLogLevel(3);
    try {
        qxdebug_check_throw("check text");
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3);
        EXPECT_EQ(e.message(), "check text");
    }
    EXPECT_EQ(AppLog::sm_warnCount.load(), 1);
}

// Threads log while loggers come and go and a failing one is removed mid-dispatch; run under
// ThreadSanitizer this checks the locking of the dispatcher.
TEST_F(AppLogTest, ConcurrentLoggingWhileLoggersChange) {
    auto steady = addCapture("", 0x1FF, LOG_FMT_THREAD | LOG_FMT_LEVEL);
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 3; ++t) {
        loggers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                QX_LOG(AppLog::kInfo, (i % 2 ? "Net" : ""), "T", "run", "line " << i);
        });
    }
    std::thread changer([&] {
        for (int i = 0; i < 50 && !stop; ++i) {
            // Every third logger fails on its first line, so it may be removed by a logging thread
            // while this one is clearing the same name. The returned Capture is dropped here; the
            // logger holds its own reference.
            addCapture("Net", 0x1FF, 0, i % 3 == 0);
            AppLog::clearLoggers(AppLog::ContextLoggers, "Net");
            AppLog::rotateLogs();
        }
    });
    for (auto& t : loggers)
        t.join();
    // Set only after the logging threads are done; the changer then finishes its current round and
    // ends. How many rounds it managed varies, and so does the number of summaries, hence a lower
    // bound of 3 × 200 lines below.
    stop = true;
    changer.join();
    // Every message of the three threads, plus the summaries of clearLoggers.
    EXPECT_GE(steady->size(), 600u);
}



std::atomic<int64_t> g_ticks{1741356309};
// Every reading is an hour later than the last: with an hourly period every message is due to rotate.
int64_t hourlyClock() {
    // fetch_add returns the value before the addition, and being atomic it gives each thread a
    // reading of its own.
    return g_ticks.fetch_add(3600);
}

// Announcing a new skew logs, and logging may rotate: the announcement must not hold the logger list while it
// waits for the rotation lock that a rotating thread holds while it waits for the logger list.
TEST_F(AppLogTest, TimeSkewWhileRotationsAreDueDoesNotDeadlock) {
    ScopedTimeZone utc("UTC");
    AppLog::setClock(hourlyClock);
    auto capture = addCapture("", 0x1FF, 0);
    AppLog::rotationPeriod(3600);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 300; ++i)
                AppLog::printMessageString("T", "run", QXString<char>("m"), "", AppLog::kInfo, nullptr,
                                           nullptr);
        });
    }
    threads.emplace_back([] {
        // Each call announces its skew, including the first one with 0, and so adds exactly one
        // line.
        for (int i = 0; i < 300; ++i)
            AppLog::timeSkew(i);
    });
    for (auto& t : threads)
        t.join();
    // Three threads with 300 messages and 300 announcements make 1200, so no line may be lost or
    // doubled while rotations go on. A deadlock would show as a join above that never returns.
    EXPECT_EQ(capture->size(), 1200u);
    EXPECT_GT(capture->rotations.load(), 0);
}


} // namespace applogtest
