/*
 * Runs INetwork::setupLogging() with real ini files and a temporary cache folder, and checks what
 * is left on disk: the current log, the numbered copies under logs, their modes and the text of
 * the lines. The usual path is to write an ini, call start() with it, log something, call stop()
 * and read the files back. The result of start() and its `previous` argument tell whether an
 * earlier run's log is offered. One case needs a run that really dies, so it starts this program
 * again as a child and kills it.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/INetwork.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/LoggerTestSupport.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SelfProcess.h"
#include "TestSupport/Threads.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Log/AppLog.h"

namespace startuploggingtest {

using loggertest::exists;
using loggertest::readFile;

// "AppConfig" keys and values written by Python's configparser into `path`.
void writeIni(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keys) {
    // After the path come flat triples of section, key and value: {"LogLevel", "info"} becomes
    // AppConfig LogLevel info. With no pairs the script gets the path alone, which is how the
    // tests ask for the defaults.
    std::vector<std::string> args{"/usr/bin/python3", testsupport::dataPath("Utils/write_ini.py"), path};
    for (const auto& [key, value] : keys) {
        args.push_back("AppConfig");
        args.push_back(key);
        args.push_back(value);
    }
    testsupport::runProgram(args);
}

// A final newline adds no empty last line, but an empty line in the middle is kept: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Cuts at the end only. Without the trailing newline, a search for the last newline finds the one
// in front of the last line.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// One start of the program: reads `ini` and installs the file logger on `cache`.
bool start(const std::string& ini, const std::string& cache, QXString<char>& previous) {
    // Both objects end with this function, while the tests go on logging after it returns. The
    // installed logger therefore has to work without them until stop() removes it.
    ConfigFile config(QXString<char>(ini), false);
    INetwork network(config);
    return network.setupLogging(previous, QXString<char>(cache));
}

// Each test has its own temporary folder for ini files and cache, so a log left by one test cannot
// be rotated or offered in another.
class StartupLogging : public loggertest::LoggerTest {
protected:
    std::string ini(const std::vector<std::pair<std::string, std::string>>& keys) {
        // The counter gives config0.ini, config1.ini and so on, so a second start in the same test
        // never reads the file of the first.
        const std::string path = m_dir / ("config" + std::to_string(m_inis++) + ".ini");
        writeIni(path, keys);
        return path;
    }
    // Names the folder without creating it; a test that needs it to exist beforehand creates it
    // itself.
    std::string cache() const { return m_dir / "cache"; }
    std::string logFile() const { return cache() + "/Orrindal.log"; }
    // The end of a run: the loggers go, as at shutdown.
    static void stop() { AppLog::clearLoggers(AppLog::AllLoggers, ""); }

    testsupport::ScopedTempDir m_dir;
    int m_inis = 0;
};

TEST_F(StartupLogging, WithoutLoggingNothingIsWrittenOrOffered) {
    // A log of an earlier run is never offered while logging is off, crash marker or not.
    ASSERT_TRUE(std::filesystem::create_directories(cache()));
    testsupport::writeFile(logFile(), "an earlier run\n");
    CapturedLog log(0);
    // Filled beforehand, so the check for empty below proves that the start cleared it and did not
    // just leave it alone.
    QXString<char> previous("stale");
    EXPECT_FALSE(start(ini({{"DoLogging", "false"}, {"AppRunning", "true"}}), cache(), previous));
    EXPECT_TRUE(previous.empty());
    EXPECT_EQ(readFile(logFile()), "an earlier run\n");
    // No logs folder means the old log was not rotated either.
    EXPECT_FALSE(exists(cache() + "/logs"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StartupLogging, WithoutACrashMarkerTheOldLogIsRotatedButNotOffered) {
    QXString<char> previous;
    EXPECT_FALSE(start(ini({}), cache(), previous)); // logging is on by default
    QX_LOG(AppLog::kInfo, "Test", "Run", "one", "first run's line");
    // Ends the first run before the second starts, so the log to be rotated has no logger writing
    // to it any more.
    stop();

    previous = "stale";
    EXPECT_FALSE(start(ini({{"AppRunning", "false"}}), cache(), previous));
    stop();
    EXPECT_TRUE(previous.empty());
    const std::string rotated = readFile(cache() + "/logs/Orrindal.0.log");
    EXPECT_NE(rotated.find("first run's line"), std::string::npos);
    // The fresh log starts with the machine report of its own run.
    EXPECT_NE(readFile(logFile()).find("Running "), std::string::npos);
    EXPECT_EQ(readFile(logFile()).find("first run's line"), std::string::npos);
}

TEST_F(StartupLogging, ACrashMarkerWithoutAnOldLogOffersNothing) {
    // An existing cache directory keeps its mode; the log folder inside is made private whatever it was.
    ASSERT_TRUE(std::filesystem::create_directories(cache() + "/logs"));
    // Set explicitly because the umask decides the modes of newly created folders. With both at
    // 755, the 700 found later on logs can only come from the start.
    std::filesystem::permissions(cache(), std::filesystem::perms(0755));
    std::filesystem::permissions(cache() + "/logs", std::filesystem::perms(0755));
    QXString<char> previous;
    // The marker alone is not enough: the logs folder exists, but there is no Orrindal.log to
    // rotate.
    EXPECT_FALSE(start(ini({{"AppRunning", "true"}}), cache(), previous));
    stop();
    EXPECT_TRUE(previous.empty());
    EXPECT_EQ(testsupport::runProgram({"stat", "-c", "%a", cache()}), "755\n");
    EXPECT_EQ(testsupport::runProgram({"stat", "-c", "%a", cache() + "/logs"}), "700\n");
    EXPECT_EQ(testsupport::runProgram({"stat", "-c", "%a", logFile()}), "600\n");
}

// The child of the crash case: installs the logger, writes a line, says so by a marker file and waits for its
// end. Skipped unless the parent started it.
TEST(StartupLoggingChild, RunUntilKilled) {
    // The variable is both the switch and the parent's temporary folder, so the child's log lands
    // in the cache that the parent inspects later.
    const char* dir = std::getenv("ORR_STARTUP_LOGGING_CHILD");
    if (dir == nullptr)
        GTEST_SKIP() << "run by StartupLogging.ARunKilledMidwayHasItsLogOffered";
    const std::string base(dir);
    QXString<char> previous;
    start(base + "/child.ini", base + "/cache", previous);
    QX_LOG(AppLog::kInfo, "Test", "Child", "run", "the killed run's last line");
    // Written only after the line was logged; the parent waits for this file, so its kill cannot
    // come too early.
    testsupport::writeFile(base + "/ready", "");
    // Twice the 60 seconds the parent waits for the ready file. A child that is never killed still
    // ends by itself, with a failure.
    std::this_thread::sleep_for(std::chrono::seconds(120));
    ADD_FAILURE() << "not killed";
}

TEST_F(StartupLogging, ARunKilledMidwayHasItsLogOffered) {
    writeIni(m_dir / "child.ini", {{"LogLevel", "info"}});
    const pid_t child = testsupport::spawnSelf("StartupLoggingChild.RunUntilKilled",
                                               {"ORR_STARTUP_LOGGING_CHILD=" + m_dir.path()});
    // Must stop here for 0 or a negative value, which kill would take for a process group or for
    // many processes.
    ASSERT_GT(child, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return exists(m_dir / "ready"); }, std::chrono::seconds(60)));
    // Signal 9 cannot be caught, so the child gets no chance to call stop() or flush; its last
    // line must already have left the process.
    testsupport::runProgram({"kill", "-9", std::to_string(child)});
    int status = 0;
    // Also waits until the child is gone, so the next start does not move a log that is still in
    // use.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // The killed run left its marker set: the next start offers its log under the log's new name.
    QXString<char> previous;
    // The marker is set in a new ini; child.ini is not read again.
    EXPECT_TRUE(start(ini({{"AppRunning", "true"}}), cache(), previous));
    stop();
    EXPECT_EQ(previous, cache() + "/logs/Orrindal.0.log");
    const std::string killed = trimmed(readFile(previous.c_str()));
    // Without a newline the whole text is the last line. For "a\nb" the position is 1 and the text
    // from 2 on is "b".
    const size_t lastLine = killed.rfind('\n');
    EXPECT_NE(
        killed.substr(lastLine == std::string::npos ? 0 : lastLine + 1).find("the killed run's last line"),
        std::string::npos)
        << killed;
}

TEST_F(StartupLogging, TheLevelNameChoosesTheLeastSevereLevelWritten) {
    // The index is the level, from 0 for emerg to 8 for trace.
    const char* const levelTexts[] = {"lvl-emerg", "lvl-alert", "lvl-crit",  "lvl-error", "lvl-warn",
                                      "lvl-note",  "lvl-info",  "lvl-debug", "lvl-trace"};
    // An unknown name falls back to debug, 7. "TRACE" gives 7 and not 8, so the case of the
    // letters counts.
    const struct {
        const char* name;
        int leastSevere;
    } cases[] = {{"emerg", 0}, {"alert", 1}, {"crit", 2},  {"error", 3}, {"warn", 4},  {"note", 5},
                 {"info", 6},  {"debug", 7}, {"trace", 8}, {"Debug", 7}, {"bogus", 7}, {"TRACE", 7}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = m_dir / ("levels" + std::to_string(run++));
        QXString<char> previous;
        start(ini({{"LogLevel", c.name}}), dir, previous);
        for (int level = 0; level <= 8; ++level)
            QX_LOG(level, "Test", "Levels", "write", levelTexts[level]);
        stop();
        // With "warn", 4, the texts from lvl-emerg to lvl-warn must be there and those from
        // lvl-note on must not.
        const std::string text = readFile(dir + "/Orrindal.log");
        for (int level = 0; level <= 8; ++level)
            EXPECT_EQ(text.find(levelTexts[level]) != std::string::npos, level <= c.leastSevere)
                << levelTexts[level];
    }
}

TEST_F(StartupLogging, ThreadIdsOnlyWhenAsked) {
    for (const bool on : {false, true}) {
        const std::string dir = m_dir / (on ? "with" : "without");
        QXString<char> previous;
        start(ini({{"LogThreadID", on ? "true" : "false"}}), dir, previous);
        QX_LOG(AppLog::kInfo, "Test", "Threads", "write", "a line");
        stop();
        // The log holds other lines too, such as the machine report. The text stays empty if the
        // wanted line is missing, which the assertion below catches.
        std::string line;
        for (const std::string& l : splitLines(readFile(dir + "/Orrindal.log")))
            if (l.find("a line") != std::string::npos)
                line = l;
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.find("thread(0x") != std::string::npos, on) << line;
        // Never the source file and line; always time, level, category, class and function.
        EXPECT_EQ(line.find(".cpp"), std::string::npos) << line;
        EXPECT_NE(line.find("Test"), std::string::npos) << line;
        EXPECT_NE(line.find("Threads::write"), std::string::npos) << line;
    }
}

TEST_F(StartupLogging, ARotationPeriodRotatesUnderTheClockOnlyWhenSet) {
    const int64_t t0 = loggertest::utc("2026-03-02 10:00:00");
    for (const char* period : {"0", "60"}) {
        SCOPED_TRACE(period);
        const std::string dir = m_dir / (std::string("period") + period);
        setNow(t0);
        QXString<char> previous;
        start(ini({{"LogRotationPeriod", period}}), dir, previous);
        // Moves the test's clock on by an hour without waiting; the next message is then the first
        // chance to rotate.
        setNow(t0 + 3600);
        QX_LOG(AppLog::kInfo, "Test", "Period", "write", "an hour later");
        stop();
        // The period is a static setting, so it is put back for whatever runs next.
        AppLog::rotationPeriod(0);
        EXPECT_EQ(exists(dir + "/logs/Orrindal.0.log"), std::string(period) == "60");
    }
}

TEST_F(StartupLogging, TwelveStartsKeepTenPrivateCopies) {
    // The first start finds nothing to rotate and the other eleven rotate one log each, so one
    // copy more is made than is kept.
    for (int i = 0; i < 12; ++i) {
        QXString<char> previous;
        start(ini({}), cache(), previous);
        QX_LOG(AppLog::kInfo, "Test", "Starts", "write", "start number " << i << ".");
        stop();
    }
    std::string expected;
    for (int i = 0; i < 10; ++i)
        expected += "Orrindal." + std::to_string(i) + ".log\n";
    // The whole listing is compared, so an eleventh copy or a stray file fails too.
    EXPECT_EQ(testsupport::runProgram({"env", "LC_ALL=C", "ls", "-v", cache() + "/logs"}), expected);
    // The newest copy is the start before last; the two oldest starts are gone.
    EXPECT_NE(readFile(cache() + "/logs/Orrindal.0.log").find("start number 10."), std::string::npos);
    // Copy n holds start 10 - n, so copy 9 holds start 1.
    EXPECT_NE(readFile(cache() + "/logs/Orrindal.9.log").find("start number 1."), std::string::npos);
    EXPECT_NE(readFile(logFile()).find("start number 11."), std::string::npos);
    EXPECT_EQ(testsupport::runProgram({"stat", "-c", "%a", cache()}), "700\n"); // made by the first start
    EXPECT_EQ(testsupport::runProgram({"stat", "-c", "%a", cache() + "/logs"}), "700\n");
    EXPECT_EQ(testsupport::runProgram({"stat", "-c", "%a", logFile()}), "600\n");
}

} // namespace startuploggingtest
