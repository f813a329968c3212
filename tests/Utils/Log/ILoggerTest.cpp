/*
 * Drives ILogger against real files in temporary directories: plain writing, rotation by count or
 * by date, and recovery from failures. A logger hands the moving of its file to a strategy, which
 * keeps a pointer back to the logger; a rotation begins with a direct call, with AppLog when a
 * period ends, or with a write that fails. The failures are real ones, provoked by links to
 * /dev/full, folders placed under regular files, directories in the log's place and a file size
 * limit. Tests that check dates fix the clock and the time zone first. AppLog's list of loggers is
 * shared by the process, so tests have to empty it between uses.
 */
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedFileSizeLimit.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedTimeZone.h"
#include "TestSupport/SystemLogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/Log/AppLog.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Log/DateRotationStrategy.h"
#include "Utils/Log/FixedCountRotationStrategy.h"
#include "Utils/Log/ILogger.h"
#include "TestSupport/LoggerTestSupport.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace iloggertest {


using loggertest::exists;
using loggertest::listDir;
using loggertest::readFile;
using loggertest::setMtime;
using loggertest::utc;
using loggertest::writeFile;
using testsupport::ScopedTempDir;
using testsupport::ScopedTimeZone;
using testsupport::SystemLogCapture;

class ILoggerTest : public loggertest::LoggerTest {
protected:
    // An ILogger on `file` rotated by count into `folder`, held by the test.
    static CountedPointer<ILogger> countLogger(const std::string& file, const std::string& folder,
                                               int32_t count = 10) {
        // The strategy must get the same path as the logger, since this is the file it will move.
        // It is passed as a raw pointer, and no test deletes a strategy that it has given to a
        // logger.
        return CountedPointer<ILogger>(
            new ILogger(file, new FixedCountRotationStrategy(file, folder, count), 0x1FF, 0));
    }
};

// A fixed-count strategy that counts the renames it attempts and, in the middle of each rotation, tries to
// log through its logger.
class ObservedStrategy : public FixedCountRotationStrategy {
public:
    using FixedCountRotationStrategy::FixedCountRotationStrategy;

    // Logs before calling the base class, so the line lands ahead of the rename notice. The stored
    // result is true if the file took the line and false if the write failed in the middle of the
    // rotation.
    bool doPreMoveMaintenance(const QXString<char>& file, const QXString<char>& newName) override {
        linesDuringRotation.push_back(logger()->logMsg(AppLog::kInfo, "during rotation\n"));
        return FixedCountRotationStrategy::doPreMoveMaintenance(file, newName);
    }
    // Counts before the base class acts, so a rename that fails is counted too.
    bool rotateOldToNew(const QXString<char>& from, const QXString<char>& to, QXString<char>& errorText,
                        int32_t& errorNumber) override {
        ++renames;
        const bool ok = FixedCountRotationStrategy::rotateOldToNew(from, to, errorText, errorNumber);
        // Possible only after the base call has moved the log away, since the directory takes over
        // its path.
        if (blockReopen)
            std::filesystem::create_directory(std::string(from)); // the fresh file cannot be opened
        return ok;
    }

    int renames = 0;
    bool blockReopen = false;
    // The results of the logMsg calls made inside rotations, oldest first.
    std::vector<bool> linesDuringRotation;
};

TEST_F(ILoggerTest, StreamLoggerWritesEachLineAndNeverRotates) {
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        // The inner scope destroys the logger before the stream is read again, which shows that
        // the stream is still usable without it.
        CountedPointer<ILogger> logger(new ILogger(stream, 0x1FF, 0));
        EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "one\n"));
        // Without a file name or a strategy there is nothing to rotate, so the call has no effect
        // and the second line follows the first.
        logger->rotate();
        EXPECT_TRUE(logger->logMsgCopy(AppLog::kInfo, "two\n"));
        EXPECT_TRUE(logger->filename().empty());
        EXPECT_EQ(logger->strategy(), nullptr);
    }
    // Each line is flushed at once, and the logger leaves the stream open.
    rewind(stream);
    char buffer[64] = {};
    // "one\n" and "two\n" make 8 bytes. Reading one byte less than the zeroed buffer holds keeps
    // it terminated for the string comparison.
    EXPECT_EQ(fread(buffer, 1, sizeof buffer - 1, stream), 8u);
    EXPECT_STREQ(buffer, "one\ntwo\n");
    fclose(stream);
}

TEST_F(ILoggerTest, FileLoggerAppendsAndRotatesByDateByDefault) {
    ScopedTempDir dir;
    const std::string file = dir / "app.log";
    writeFile(file, "old\n");
    // This constructor is given no strategy and makes a DateRotationStrategy of its own, with
    // keepDays at -1.
    CountedPointer<ILogger> logger(new ILogger(file, 0x1FF, 0));
    EXPECT_EQ(logger->filename(), file);
    auto* strategy = dynamic_cast<DateRotationStrategy*>(logger->strategy());
    ASSERT_NE(strategy, nullptr);
    EXPECT_EQ(strategy->keepDays(), -1);
    // Attaching sets the link from strategy to logger, which ObservedStrategy relies on when it
    // logs during a rotation.
    EXPECT_EQ(strategy->logger(), logger.get());
    EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "new\n"));
    EXPECT_EQ(readFile(file), "old\nnew\n");
}

TEST_F(ILoggerTest, LoggerWithoutAFileIsRemovedAtItsFirstLine) {
    ScopedTempDir dir;
    // A regular file where a folder would have to be, so opening "plain/app.log" cannot succeed.
    writeFile(dir / "plain", "");
    struct Case {
        const char* what;
        CountedPointer<ILogger> logger;
    };
    Case cases[] = {
        {"null stream", CountedPointer<ILogger>(new ILogger(static_cast<FILE*>(nullptr), 0x1FF, 0))},
        {"file under a regular file", CountedPointer<ILogger>(new ILogger(dir / "plain/app.log", 0x1FF, 0))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.logger->hasFile());
        // Shared with the CapturingLogger, so the captured lines can be read here while the
        // dispatcher holds that logger.
        auto others = std::make_shared<Capture>();
        AppLog::addLogger(new CapturingLogger(others, 0x1FF, 0), "");
        // dupl adds a reference for the dispatcher beside the one that the test holds. A count of
        // 1 after the first line therefore means that the dispatcher let go.
        AppLog::addLogger(static_cast<ILogger*>(SmartBody::dupl(c.logger.get())), "");
        AppLog::printMessageString("A", "f", QXString<char>("first"), "", AppLog::kInfo, nullptr, nullptr);
        // The dispatcher dropped its reference, and the other logger still got the line.
        EXPECT_EQ(c.logger->refCount(), 1);
        EXPECT_EQ(others->size(), 1u);
        // Removes the capturing logger, which would otherwise receive the lines of the next case
        // as well.
        AppLog::clearLoggers(AppLog::AllLoggers, "");
    }
}

TEST_F(ILoggerTest, FixedCountRotationKeepsTheNewestFilesNumberedFromZero) {
    ScopedTempDir dir;
    const std::string file = dir / "app.log";
    const std::string logs = dir / "logs";
    CountedPointer<ILogger> logger = countLogger(file, logs);
    // The folder is made by the strategy.
    EXPECT_TRUE(std::filesystem::is_directory(logs));
    // Writes one line per run and rotates after it, for the runs from `from` up to but not
    // including `to`. The latest run thus always ends up as number 0 and the earlier ones move up.
    auto runs = [&](int from, int to) {
        for (int run = from; run < to; ++run) {
            EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "run " + std::to_string(run) + "\n"));
            logger->rotate();
        }
    };
    // Only the beginning is compared, because rotation adds a notice with the current time at the
    // end of the file.
    auto startsWith = [](const std::string& text, const std::string& start) {
        return text.rfind(start, 0) == 0;
    };

    runs(0, 2);
    EXPECT_EQ(listDir(logs), (std::vector<std::string>{"app.0.log", "app.1.log"}));
    EXPECT_TRUE(startsWith(readFile(logs + "/app.0.log"), "run 1\n"));
    EXPECT_TRUE(startsWith(readFile(logs + "/app.1.log"), "run 0\n"));

    // That makes 12 rotations with room for ten files: number 0 holds run 11, number 9 holds run
    // 2, and runs 0 and 1 have been dropped.
    runs(2, 12);
    std::vector<std::string> expected;
    for (int n = 0; n < 10; ++n)
        expected.push_back("app." + std::to_string(n) + ".log");
    EXPECT_EQ(listDir(logs), expected);
    for (int n = 0; n < 10; ++n)
        EXPECT_TRUE(startsWith(readFile(logs + "/app." + std::to_string(n) + ".log"),
                               "run " + std::to_string(11 - n) + "\n"))
            << n;
    EXPECT_EQ(readFile(file), "");
}

TEST_F(ILoggerTest, FixedCountRotationWithoutNumberZeroMovesNothingElse) {
    ScopedTempDir dir;
    const std::string logs = dir / "logs";
    std::filesystem::create_directory(logs);
    // Number 1 exists while number 0 is free. The current file can take number 0 without anything
    // making room, so number 1 keeps its place and its content.
    writeFile(logs + "/app.1.log", "kept\n");
    CountedPointer<ILogger> logger = countLogger(dir / "app.log", logs);
    logger->logMsg(AppLog::kInfo, "current\n");
    EXPECT_TRUE(logger->strategy()->rotate());
    EXPECT_EQ(listDir(logs), (std::vector<std::string>{"app.0.log", "app.1.log"}));
    EXPECT_EQ(readFile(logs + "/app.1.log"), "kept\n");
}

TEST_F(ILoggerTest, FixedCountBelowTwoKeepsOneFile) {
    // A count of 1, 0 or -3 has the same effect: each rotation replaces app.0.log, so after three
    // runs only run 2 is left.
    for (int32_t count : {1, 0, -3}) {
        SCOPED_TRACE(count);
        ScopedTempDir dir;
        const std::string logs = dir / "logs";
        CountedPointer<ILogger> logger = countLogger(dir / "app.log", logs, count);
        for (int run = 0; run < 3; ++run) {
            logger->logMsg(AppLog::kInfo, "run " + std::to_string(run) + "\n");
            logger->rotate();
        }
        EXPECT_EQ(listDir(logs), (std::vector<std::string>{"app.0.log"}));
        EXPECT_EQ(readFile(logs + "/app.0.log").substr(0, 6), "run 2\n");
    }
}

TEST_F(ILoggerTest, RotationNotesTheRenameAtTheEndOfTheOldFile) {
    ScopedTimeZone zone("UTC");
    // With the clock and the zone fixed, the time in the notice can be compared character by
    // character.
    setNow(utc("2025-03-07 14:05:09"));
    ScopedTempDir dir;
    const std::string file = dir / "app.log";
    CountedPointer<ILogger> logger = countLogger(file, dir / "logs");
    auto* strategy = logger->strategy();
    EXPECT_EQ(strategy->lastRotatedName(), "");
    logger->logMsg(AppLog::kInfo, "line\n");
    EXPECT_TRUE(strategy->rotate());
    const std::string rotated = dir / "logs/app.0.log";
    EXPECT_EQ(strategy->lastRotatedName(), rotated);
    // The notice is written before the rename and so travels with the old file. It starts with two
    // newlines of its own after the line's and ends without one.
    EXPECT_EQ(readFile(rotated), "line\n\n\nNOTIFY: 03/07/25 14:05:09 Renaming " + file + " to " + rotated);
    EXPECT_TRUE(exists(file));
    EXPECT_EQ(readFile(file), "");
}

TEST_F(ILoggerTest, MainLogStartsEachRunWithAFreshFileInTheCacheDirectory) {
    ScopedTempDir dir;
    SystemLogCapture systemLog; // the cache directory is announced there
    // Has to be set before the cache directory is looked up below, so that the directory falls
    // inside the temporary one.
    testsupport::ScopedEnv cacheHome("XDG_CACHE_HOME", dir.path());
    OS_SetSystemAppCacheDir("");
    QXString<char> cache;
    OS_GetSystemAppCacheDir(cache);
    // The cache directory is determined afresh by later users.
    struct ResetCacheDir {
        // Done in a destructor so that the reset also happens when a failed ASSERT leaves the test
        // early.
        ~ResetCacheDir() { OS_SetSystemAppCacheDir(""); }
    } resetCacheDir;
    ASSERT_EQ(cache, dir / "orrindal");
    std::filesystem::create_directories(std::string(cache));

    // How the network start-up builds the main log, for one run.
    auto startRun = [&cache](const std::string& line) {
        const QXString<char> file = cache + "/Orrindal.log";
        auto* strategy = new FixedCountRotationStrategy(file, cache + "/logs", 10);
        // Must precede the ILogger constructor, which attaches the strategy: the file of the last
        // run is moved away at that moment, before the logger opens a fresh one.
        strategy->rotateOnAttach(true);
        auto* logger = new ILogger(file, strategy, ALogger::getLogLevel("debug", false), 0x1F);
        // Copied before clearLoggers gives up the logger, as the strategy must not be used after
        // that.
        const QXString<char> previous = strategy->lastRotatedName();
        AppLog::addLogger(logger, "");
        AppLog::printMessageString("Run", "start", QXString<char>(line), "Test", AppLog::kInfo, nullptr,
                                   nullptr);
        AppLog::clearLoggers(AppLog::AllLoggers, "");
        return previous;
    };

    writeFile(cache + "/Orrindal.log", "previous run\n");
    EXPECT_EQ(startRun("first"), cache + "/logs/Orrindal.0.log");
    // The previous run's file moved before any line was written: no notice in it.
    EXPECT_EQ(readFile(cache + "/logs/Orrindal.0.log"), "previous run\n");
    EXPECT_NE(readFile(cache + "/Orrindal.log").find("From (Run::start): first\n"), std::string::npos);

    // The second start moves the first run's file to number 0 and pushes the oldest one up to
    // number 1.
    startRun("second");
    EXPECT_EQ(listDir(cache + "/logs"), (std::vector<std::string>{"Orrindal.0.log", "Orrindal.1.log"}));
    EXPECT_NE(readFile(cache + "/logs/Orrindal.0.log").find("first\n"), std::string::npos);
    EXPECT_EQ(readFile(cache + "/logs/Orrindal.1.log"), "previous run\n");
    EXPECT_NE(readFile(cache + "/Orrindal.log").find("second\n"), std::string::npos);
}

TEST_F(ILoggerTest, DispatcherRotatesByCountAndByDateWhenThePeriodComesRound) {
    ScopedTimeZone zone("UTC");
    ScopedTempDir dir;
    auto log = [](const char* text) {
        AppLog::printMessageString("A", "f", QXString<char>(text), "", AppLog::kInfo, nullptr, nullptr);
    };

    // By count, every hour.
    setNow(utc("2025-03-07 14:05:09"));
    const std::string countFile = dir / "count.log";
    AppLog::addLogger(
        new ILogger(countFile, new FixedCountRotationStrategy(countFile, dir / "logs", 10), 0x1FF, 0), "");
    // Periods end on the whole hour and not an hour after the start: the logger begins at
    // 14:05:09, stays with its file at 14:59:59 and rotates at 15:00:00.
    AppLog::rotationPeriod(3600);
    log("a\n");
    loggertest::g_now = utc("2025-03-07 14:59:59");
    log("b\n");
    EXPECT_FALSE(exists(dir / "logs/count.0.log"));
    loggertest::g_now = utc("2025-03-07 15:00:00");
    // The dispatcher looks at the clock before it writes, so the line that triggers the rotation
    // is the first one in the fresh file.
    log("c\n");
    EXPECT_EQ(readFile(dir / "logs/count.0.log"), "a\nb\n\n\nNOTIFY: 03/07/25 15:00:00 Renaming " +
                                                      countFile + " to " + (dir / "logs/count.0.log"));
    EXPECT_EQ(readFile(countFile), "c\n");
    // Without this the count logger would stay in the list and take part in the daily rotations
    // below.
    AppLog::clearLoggers(AppLog::AllLoggers, "");

    // By date, at midnight; the period of a file runs from the moment the logger started.
    setNow(utc("2025-03-07 23:59:30"));
    const std::string dateFile = dir / "date.log";
    AppLog::addLogger(new ILogger(dateFile, 0x1FF, 0), "");
    AppLog::rotationPeriod(86400);
    EXPECT_EQ(AppLog::nextRotationTime(), utc("2025-03-08 00:00:00"));
    log("day 7\n");
    // Five seconds into the new day, yet the rotated file is named 20250307, after the day on
    // which its period began.
    loggertest::g_now = utc("2025-03-08 00:00:05");
    log("day 8\n");
    loggertest::g_now = utc("2025-03-09 00:00:01");
    log("day 9\n");
    std::set<std::string> dated;
    // The folder also holds count.log and logs from the first half, hence the filter on the name.
    for (const std::string& name : listDir(dir.path()))
        if (name.rfind("date.", 0) == 0)
            dated.insert(name);
    EXPECT_EQ(dated, (std::set<std::string>{"date.log", "date.20250307.0.log", "date.20250308.0.log"}));
    EXPECT_EQ(readFile(dir / "date.20250307.0.log").substr(0, 6), "day 7\n");
    EXPECT_EQ(readFile(dir / "date.20250308.0.log").substr(0, 6), "day 8\n");
    EXPECT_EQ(readFile(dateFile), "day 9\n");
}

TEST_F(ILoggerTest, DateNamesCarryThePeriodsStartAndTheFirstFreeNumber) {
    ScopedTimeZone zone("UTC");
    ScopedTempDir dir;
    std::filesystem::create_directory(dir / "x.d");
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> existing; // files made before the strategy
        int64_t fileMtime;                 // 0: the log file does not exist
        std::string expected;              // empty: no free name
    };
    const std::string base = dir.path();
    const std::vector<Case> cases = {
        {"a new file starts its period now", base + "/app.log", {}, 0, base + "/app.20250307.0.log"},
        {"without a dot the date and number are appended", base + "/app", {}, 0, base + "/app.20250307.0"},
        {"a dot in a folder name is not an extension",
         base + "/x.d/app",
         {},
         0,
         base + "/x.d/app.20250307.0"},
        {"number 0 taken",
         base + "/two.log",
         {base + "/two.20250307.0.log"},
         0,
         base + "/two.20250307.1.log"},
        {"an existing file's period began when it was modified",
         base + "/old.log",
         {},
         utc("2024-12-31 12:00:00"),
         base + "/old.20241231.0.log"},
    };
    setNow(utc("2025-03-07 14:05:09"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These names must exist before the name is calculated, because the strategy takes the
        // first number that is not in use: with two.20250307.0.log present it chooses 1.
        for (const std::string& path : c.existing)
            writeFile(path, "");
        if (c.fileMtime != 0) {
            writeFile(c.file, "log\n");
            // Comes after the write, which would set the time to now, and before the logger is
            // built, which needs the old time to date the period.
            setMtime(c.file, c.fileMtime);
        }
        CountedPointer<ILogger> logger(new ILogger(c.file, 0x1FF, 0));
        auto* strategy = dynamic_cast<DateRotationStrategy*>(logger->strategy());
        ASSERT_NE(strategy, nullptr);
        QXString<char> newName;
        EXPECT_TRUE(strategy->calculateNewFilename(c.file, newName));
        EXPECT_EQ(newName, c.expected);
        // The strategy's last time is the present moment, even for the file whose name goes back
        // to 2024-12-31.
        EXPECT_EQ(strategy->lastTime().seconds(), utc("2025-03-07 14:05:09"));
    }

    // All 100 names taken: no rotation, and the file goes on growing.
    const std::string full = base + "/full.log";
    // Fills the numbers 0 to 99, which leaves the strategy no name to offer.
    for (int n = 0; n < 100; ++n)
        writeFile(base + "/full.20250307." + std::to_string(n) + ".log", "");
    CountedPointer<ILogger> logger(new ILogger(full, 0x1FF, 0));
    logger->logMsg(AppLog::kInfo, "before\n");
    EXPECT_FALSE(logger->strategy()->rotate());
    logger->logMsg(AppLog::kInfo, "after\n");
    // The exact match also shows that a rotation given up for want of a name writes no notice into
    // the file.
    EXPECT_EQ(readFile(full), "before\nafter\n");
}

TEST_F(ILoggerTest, FailedRenameIsReportedOnceInTheContinuingFile) {
    ScopedTempDir dir;
    SystemLogCapture systemLog;
    writeFile(dir / "plain", "");
    const std::string file = dir / "app.log";
    // The folder lies under a regular file: it cannot be made, and renaming into it fails with ENOTDIR.
    auto* strategy = new ObservedStrategy(file, dir / "plain/logs", 10);
    CountedPointer<ILogger> logger(new ILogger(file, strategy, 0x1FF, 0));
    logger->logMsg(AppLog::kInfo, "before\n");
    EXPECT_FALSE(strategy->rotate());
    logger->logMsg(AppLog::kInfo, "after\n");

    const std::string text = readFile(file);
    // On Linux 20 is ENOTDIR, and the words before it are the system's text for that error.
    const std::string warning = "\n\nWARNING: Rename error has occurred. Not a directory (20)\n";
    // Expected order in the file: the earlier line, the line logged during the rotation, the
    // notice, the warning and then the later line. The time in the notice is left out, so the text
    // is checked in two pieces.
    EXPECT_EQ(text.rfind("before\nduring rotation\n\n\nNOTIFY: ", 0), 0u) << text;
    EXPECT_NE(text.find(" to " + (dir / "plain/logs/app.0.log") + warning + "after\n"), std::string::npos)
        << text;
    // The first and the last occurrence are the same, so the warning appears exactly once.
    EXPECT_EQ(text.find(warning), text.rfind(warning));
    EXPECT_EQ(strategy->renames, 1);
    // The log itself could take the warning, so nothing goes to the system log.
    EXPECT_TRUE(systemLog.entries().empty());
}

TEST_F(ILoggerTest, FileThatCannotBeReopenedIsReportedAndTheLoggerRemoved) {
    ScopedTempDir dir;
    SystemLogCapture systemLog;
    const std::string file = dir / "app.log";
    auto* strategy = new ObservedStrategy(file, dir / "logs", 10);
    CountedPointer<ILogger> logger(new ILogger(file, strategy, 0x1FF, 0));
    // The second reference keeps the logger alive for the checks below after the dispatcher has
    // dropped it.
    AppLog::addLogger(static_cast<ILogger*>(SmartBody::dupl(logger.get())), "");
    strategy->blockReopen = true;
    AppLog::rotateLogs();
    // The rename worked but the reopening did not, so the logger has no file in which to report
    // it. The message goes to the system log, where 21 is EISDIR.
    EXPECT_FALSE(logger->hasFile());
    EXPECT_EQ(systemLog.entries(),
              std::vector<std::string>{"Cannot open the log file " + file + ": Is a directory (21)"});
    // The next line finds no file, and the dispatcher lets the logger go.
    AppLog::printMessageString("A", "f", QXString<char>("line"), "", AppLog::kInfo, nullptr, nullptr);
    EXPECT_EQ(logger->refCount(), 1);
    // The old log was moved complete, with its notice, before the reopening failed.
    EXPECT_EQ(readFile(dir / "logs/app.0.log").rfind("during rotation\n\n\nNOTIFY: ", 0), 0u);
}

TEST_F(ILoggerTest, DeletedFileIsReplacedAtTheNextRotation) {
    ScopedTempDir dir;
    const std::string file = dir / "app.log";
    CountedPointer<ILogger> logger = countLogger(file, dir / "logs");
    logger->logMsg(AppLog::kInfo, "first\n");
    // Removes only the name. On POSIX systems an open descriptor keeps the file itself alive, so
    // the next write succeeds although nobody can read the line by path.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    // Written into the deleted file, which the logger still holds.
    EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "unseen\n"));
    EXPECT_FALSE(exists(file));
    // Nothing is left at the path to move, which still counts as a successful rotation: no
    // numbered file appears, and a new log is created.
    EXPECT_TRUE(logger->strategy()->rotate());
    EXPECT_TRUE(listDir(dir / "logs").empty());
    logger->logMsg(AppLog::kInfo, "fresh\n");
    EXPECT_EQ(readFile(file), "fresh\n");
}

TEST_F(ILoggerTest, FailedWriteRotatesOnceAndWritesTheLineIntoTheFreshFile) {
    ScopedTempDir dir;
    const std::string file = dir / "app.log";
    // The logger opens the device through the link, so each write fails with ENOSPC. A rename
    // moves the link and not the device, which frees the path for a regular file.
    ASSERT_EQ(::symlink("/dev/full", file.c_str()), 0);
    auto* strategy = new ObservedStrategy(file, dir / "logs", 10);
    CountedPointer<ILogger> logger(new ILogger(file, strategy, 0x1FF, 0));
    // True because the line was written at the second attempt, after the rotation.
    EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "line\n"));
    EXPECT_EQ(strategy->renames, 1);
    // The link to the full device went to the folder; the line is in a regular file of the old name.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "logs/app.0.log"));
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readFile(file), "line\n");
    // Logging while the rotation ran was refused (the full device took no line) instead of rotating again.
    EXPECT_EQ(strategy->linesDuringRotation, std::vector<bool>{false});
}

TEST_F(ILoggerTest, FileThatKeepsFailingDoesNotRotateAgainAndReportsTheFailureOnce) {
    ScopedTempDir dir;
    SystemLogCapture systemLog;
    writeFile(dir / "plain", "");
    const std::string file = dir / "app.log";
    ASSERT_EQ(::symlink("/dev/full", file.c_str()), 0);
    // Writes fail with ENOSPC, and renames with ENOTDIR: each rotation reopens the same full device.
    auto* strategy = new ObservedStrategy(file, dir / "plain/logs", 10);
    CountedPointer<ILogger> logger(new ILogger(file, strategy, 0x1FF, 0));
    // The first line fails and rotates. The rename fails as well, the same device is opened again,
    // and the other four lines are lost without another attempt. logMsg returns true for all five.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "line\n")) << i;
    EXPECT_EQ(strategy->renames, 1);
    EXPECT_EQ(strategy->linesDuringRotation, std::vector<bool>{false});
    // The log file could not take the warning, so the system log has it.
    EXPECT_EQ(systemLog.entries(),
              std::vector<std::string>{"\n\nWARNING: Rename error has occurred. Not a directory (20)\n"});
    // Failing writes alone do not cost the logger its file, so it can go on once the device takes
    // data again.
    EXPECT_TRUE(logger->hasFile());
}

TEST_F(ILoggerTest, FullDiskKeepsTheOldLogsAndRecovers) {
    ScopedTempDir dir;
    const std::string file = dir / "app.log";
    const std::string logs = dir / "logs";
    std::filesystem::create_directory(logs);
    // All ten places are taken, so each rotation costs the oldest file. Rotating for each of the
    // 12 failed lines would wipe out every old log.
    for (int n = 0; n < 10; ++n)
        writeFile(logs + "/app." + std::to_string(n) + ".log", "old " + std::to_string(n) + "\n");
    writeFile(file, "current\n");
    CountedPointer<ILogger> logger = countLogger(file, logs);
    {
        // Renaming and creating files still work under this limit. The rotation therefore
        // succeeds, while neither its notice nor the line can be written.
        testsupport::ScopedFileSizeLimit full(0); // a full disk: every write fails
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "lost\n")) << i;
    }
    // One rotation, not one per line: the previous logs moved up by one, and no more.
    EXPECT_EQ(readFile(logs + "/app.0.log"), "current\n");
    // For example app.1.log now holds "old 0" and app.9.log "old 8"; only "old 9" is gone.
    for (int n = 1; n < 10; ++n)
        EXPECT_EQ(readFile(logs + "/app." + std::to_string(n) + ".log"),
                  "old " + std::to_string(n - 1) + "\n");
    EXPECT_EQ(readFile(file), "");

    // Space again: lines are written, and the next failure rotates again.
    EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "recovered\n"));
    EXPECT_EQ(readFile(file), "recovered\n");
    {
        testsupport::ScopedFileSizeLimit full(0); // a full disk: every write fails
        EXPECT_TRUE(logger->logMsg(AppLog::kInfo, "lost\n"));
    }
    EXPECT_EQ(readFile(logs + "/app.0.log").substr(0, 10), "recovered\n");
    EXPECT_EQ(readFile(logs + "/app.1.log"), "current\n");
}

TEST_F(ILoggerTest, DateMaintenanceDeletesOnlyOldRotatedFilesOfTheLog) {
    ScopedTimeZone zone("UTC");
    setNow(utc("2025-03-10 12:00:00"));
    ScopedTempDir dir;
    const int64_t old = utc("2025-03-01 12:00:00");
    struct Entry {
        std::string name;
        int64_t mtime;
        bool deleted;
    };
    // The cut-off is 2025-03-07 12:00:00, three days before the fixed time. A file modified
    // exactly then stays, and one modified a second earlier is deleted.
    const std::vector<Entry> entries = {
        {"a[1].20250301.0.log", old, true},
        {"a[1].20250306.0.log", utc("2025-03-07 11:59:59"), true}, // just before the cut-off, 3 days back
        {"a[1].20250307.0.log", utc("2025-03-07 12:00:00"), false},
        {"a1.20250301.0.log", old, false}, // another log: the brackets are no pattern
        {"a[1].log", old, false},          // the log itself
        {"a[1].x.y.txt", old, false},      // another extension
        {"other.20250301.0.log", old, false},
    };
    // The time is set after the file is written, since writing would make it new.
    for (const Entry& e : entries) {
        writeFile(dir / e.name, "");
        setMtime(dir / e.name, e.mtime);
    }
    // A directory and a symbolic link whose names fit the pattern of rotated files: maintenance
    // may delete regular files only.
    std::filesystem::create_directory(dir / "a[1].dir.0.log");
    setMtime(dir / "a[1].dir.0.log", old);
    ASSERT_EQ(::symlink((dir / "a1.20250301.0.log").c_str(), (dir / "a[1].link.0.log").c_str()), 0);
    setMtime(dir / "a[1].link.0.log", old);

    // With 0 days to keep, maintenance does nothing and returns false, so the old files are still
    // there for the next strategy to delete.
    SmartPointer<DateRotationStrategy> none(new DateRotationStrategy(dir / "a[1].log", 0));
    EXPECT_FALSE(none->performMaintenance());
    SmartPointer<DateRotationStrategy> strategy(new DateRotationStrategy(dir / "a[1].log", 3));
    EXPECT_TRUE(strategy->performMaintenance());
    for (const Entry& e : entries)
        EXPECT_EQ(exists(dir / e.name), !e.deleted) << e.name;
    EXPECT_TRUE(exists(dir / "a[1].dir.0.log"));
    EXPECT_TRUE(exists(dir / "a[1].link.0.log"));
    // A second run finds nothing left to delete and returns false, whereas the first returned
    // true.
    EXPECT_FALSE(strategy->performMaintenance());
}

TEST_F(ILoggerTest, MaintenanceRunsOnTheDefaultPolicyAfterARotation) {
    ScopedTimeZone zone("UTC");
    setNow(utc("2025-03-10 12:00:00"));
    ScopedTempDir dir;
    const std::string file = dir / "app.log";
    const std::string stale = dir / "app.20250101.0.log";
    writeFile(stale, "");
    setMtime(stale, utc("2025-01-01 00:00:00"));

    auto* strategy = new DateRotationStrategy(file, 2);
    CountedPointer<ILogger> logger(new ILogger(file, strategy, 0x1FF, 0));
    // Maintenance is off until it is asked for, so the first rotation below leaves the stale file
    // alone.
    EXPECT_FALSE(strategy->doMaintenance());
    EXPECT_TRUE(strategy->runMaintenanceAsync()); // switched off: nothing submitted
    EXPECT_TRUE(strategy->rotate());
    EXPECT_TRUE(exists(stale));

    strategy->doMaintenance(true);
    EXPECT_TRUE(strategy->rotate());
    // The deletion runs on another thread after rotate has returned, so its result has to be
    // waited for.
    EXPECT_TRUE(testsupport::waitFor([&] { return !exists(stale); }));
    // The freshly rotated files lie within the two days to keep and survive the maintenance.
    EXPECT_TRUE(exists(dir / "app.20250310.0.log"));
    // The job has to be over before the test ends, since it works in the temporary directory that
    // goes away with it.
    EXPECT_TRUE(testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));

    // The other kinds only report the switch.
    SmartPointer<FixedCountRotationStrategy> counted(new FixedCountRotationStrategy(file, dir / "logs", 10));
    // Here the result is the opposite of the switch: true while maintenance is off and false once
    // it is on.
    EXPECT_TRUE(counted->performMaintenance());
    counted->doMaintenance(true);
    EXPECT_FALSE(counted->performMaintenance());
}

TEST_F(ILoggerTest, ConcurrentLinesAndRotationsLoseNothing) {
    ScopedTempDir dir;
    const std::string file = dir / "app.log";
    const std::string logs = dir / "logs";
    // Room for 100 files against 20 rotations, so no line can disappear by being rotated out.
    AppLog::addLogger(new ILogger(file, new FixedCountRotationStrategy(file, logs, 100), 0x1FF, 0), "");
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    constexpr int kRotations = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int n = 0; n < kLines; ++n) {
                // The text has no newline of its own; the check below relies on the dispatcher
                // ending each line.
                const std::string text = "t" + std::to_string(t) + " n" + std::to_string(n);
                AppLog::printMessageString("A", "f", QXString<char>(text), "", AppLog::kInfo, nullptr,
                                           nullptr);
            }
        });
    threads.emplace_back([] {
        for (int r = 0; r < kRotations; ++r)
            AppLog::rotateLogs();
    });
    for (std::thread& thread : threads)
        thread.join();
    // Comes after the joins, so no thread still writes, and before the files are read.
    AppLog::clearLoggers(AppLog::AllLoggers, "");

    std::vector<std::string> files{file};
    for (const std::string& name : listDir(logs))
        files.push_back(logs + "/" + name);
    // 20 rotated files and the current one. Fewer would mean that two rotations had merged or that
    // one had failed.
    EXPECT_EQ(files.size(), static_cast<size_t>(kRotations + 1));
    // A multiset, so that a line written twice is noticed as well as a line that is missing.
    std::multiset<std::string> seen;
    for (const std::string& path : files) {
        std::istringstream in(readFile(path));
        std::string line;
        // Skips blank lines, rename notices and the other text that no writer thread produced. The
        // threads' own lines begin with "t" and so pass the filter.
        while (std::getline(in, line))
            if (!line.empty() && line.rfind("NOTIFY: ", 0) != 0 && line.rfind("Count of logs", 0) != 0 &&
                line.rfind("   ", 0) != 0)
                seen.insert(line);
    }
    // Rebuilds the 4 × 200 = 800 lines that the threads sent. Their order is not compared, since
    // the threads interleave freely.
    std::multiset<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int n = 0; n < kLines; ++n)
            expected.insert("t" + std::to_string(t) + " n" + std::to_string(n));
    EXPECT_EQ(seen, expected);
}


} // namespace iloggertest
