/*
 * Runs printf-style messages through a table of numbered log channels and checks where they end
 * up. A test sets a channel up with AddEntry, may choose its level with SetLevel, sends text with
 * OutputMsg(level, channel, format, ...) and compares what the captured system log or a temporary
 * file received. The set-up has to come first, since an inactive channel drops its messages. Tests
 * on file channels also count the process's open descriptors, which shows whether a file was
 * really closed.
 */
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SystemLogCapture.h"
#include "Utils/Log/ILogMgr.h"

namespace ilogmgrtest {

using Entries = std::vector<std::string>;

using testsupport::readFile;

// Counts the entries of /proc/self/fd, so it works on Linux only. The iterator holds a descriptor
// of its own while counting, which makes each result one too high; compare two results and never
// read one as an absolute number.
size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A manager of its own (the process's `Logger` stays untouched) and the system log caught.
class ILogMgrTest : public testing::Test {
protected:
    // Declared first and therefore destroyed last: a channel's file may still be open when dir
    // goes, which POSIX allows.
    ILogMgr mgr;
    testsupport::SystemLogCapture syslog;
    testsupport::ScopedTempDir dir;
};

TEST_F(ILogMgrTest, ChannelsStartInactiveAndEmpty) {
    EXPECT_TRUE(mgr.m_enabled);
    EXPECT_TRUE(Logger.m_enabled);
    for (int i = 0; i < ILogMgr::kEntryCount; ++i) {
        const ILogEntryDef* entry = mgr.GetEntry(i);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_FALSE(entry->active);
        EXPECT_EQ(entry->destination, DestNone);
        EXPECT_EQ(entry->level, 0);
        EXPECT_EQ(entry->file, nullptr);
        EXPECT_STREQ(entry->name, "");
        EXPECT_STREQ(entry->prefix, "");
    }
    // An inactive channel writes nothing, whatever its level.
    mgr.SetLevel(3, 5);
    // The level comes first and the channel second. Level 0 would pass the limit of 5, so only the
    // inactive state of channel 3 holds this message back.
    mgr.OutputMsg(0, 3, "hidden");
    EXPECT_EQ(syslog.entries(), Entries{});
}

TEST_F(ILogMgrTest, NumbersOutsideTheTableChangeAndReturnNothing) {
    // -1 and 30 lie just outside the table, whose last valid number is 29; the other two are far
    // off on either side.
    for (int index : {-1, 30, 1'000, INT32_MIN}) {
        EXPECT_EQ(mgr.GetEntry(index), nullptr) << index;
        EXPECT_FALSE(mgr.AddEntry(index, "Bad", "B: ", DestDebugOutput, nullptr)) << index;
        mgr.SetLevel(index, 9);
        mgr.OutputMsg(0, index, "nowhere");
    }
    // A bad index could have hit a neighbouring channel, so the whole table must still be inactive
    // and at level 0.
    for (int i = 0; i < ILogMgr::kEntryCount; ++i) {
        EXPECT_FALSE(mgr.GetEntry(i)->active) << i;
        EXPECT_EQ(mgr.GetEntry(i)->level, 0) << i;
    }
    EXPECT_EQ(syslog.entries(), Entries{});
}

TEST_F(ILogMgrTest, NamesAndPrefixesThatDoNotFitStayEmpty) {
    // The longest texts that fit are 19 characters for a name and 10 for a prefix. One character
    // more and the text is dropped whole, not cut.
    const std::string name19(19, 'n'), name20(20, 'n'), prefix10(10, 'p'), prefix11(11, 'p');
    const struct {
        const char* name;
        const char* prefix;
        const char* wantName;
        const char* wantPrefix;
    } cases[] = {
        {"Release", "Rel: ", "Release", "Rel: "},
        {name19.c_str(), prefix10.c_str(), name19.c_str(), prefix10.c_str()},
        {name20.c_str(), prefix11.c_str(), "", ""},
        {nullptr, nullptr, "", ""},
    };
    for (const auto& c : cases) {
        // Filling the channel with "Old" first makes the empty results meaningful: they show that
        // the second AddEntry cleared the earlier text instead of leaving it in place.
        ASSERT_TRUE(mgr.AddEntry(29, "Old", "Old: ", DestDebugOutput, nullptr));
        ASSERT_TRUE(mgr.AddEntry(29, c.name, c.prefix, DestDebugOutput, nullptr));
        EXPECT_STREQ(mgr.GetEntry(29)->name, c.wantName);
        EXPECT_STREQ(mgr.GetEntry(29)->prefix, c.wantPrefix);
        EXPECT_TRUE(mgr.GetEntry(29)->active);
    }
}

TEST_F(ILogMgrTest, LevelsUpToTheChannelsPass) {
    mgr.AddEntry(14, "Release", "Rel: ", DestDebugOutput, nullptr);
    mgr.SetLevel(14, 5);
    // With the channel at 5, level 6 is dropped, 5 passes because equal levels do, and -2 passes
    // because lower numbers are more urgent.
    mgr.OutputMsg(6, 14, "too detailed");
    mgr.OutputMsg(5, 14, "started %s at %d", "runtime", 7);
    mgr.OutputMsg(-2, 14, "urgent");
    EXPECT_EQ(syslog.entries(), (Entries{"Rel: started runtime at 7\n", "Rel: urgent\n"}));

    syslog.clear();
    // The manager's switch outranks the levels: even level 0 on an active channel is now dropped.
    mgr.m_enabled = false;
    mgr.OutputMsg(0, 14, "while disabled");
    EXPECT_EQ(syslog.entries(), Entries{});
}

TEST_F(ILogMgrTest, ReleaseLogWritesToChannel14OfTheProcessLogger) {
    // This logger is shared by the whole process, so channel 14 is copied here and put back before
    // the final check.
    const ILogEntryDef saved = *Logger.GetEntry(14);
    Logger.AddEntry(14, "Release", "Rel: ", DestDebugOutput, nullptr);
    Logger.SetLevel(14, 5);
    LOG_REL(6, "too detailed");
    LOG_REL(0, "Audio Device Failure '%s'", "missing");
    *Logger.GetEntry(14) = saved;
    EXPECT_EQ(syslog.entries(), (Entries{"Rel: Audio Device Failure 'missing'\n"}));
}

TEST_F(ILogMgrTest, DestinationDecidesWhereAndWhetherThePrefixIsWritten) {
    const struct {
        // An int, so that a row can also hold the bare number 3, for which nothing may be written.
        int destination;
        const char* format;
        Entries want;
    } cases[] = {
        {DestDebugOutput, "message %d", {"Err: message 1\n"}},
        {DestDebugOutputPlain, "message %d", {"message 1\n"}},
        {DestDebugOutput, "", {"\n"}}, // an empty format gets no prefix
        {DestNone, "message %d", {}},
        {3, "message %d", {}},
        {DestFile, "message %d", {"Err: message 1\n"}}, // no path: the file falls back to the system log
    };
    for (const auto& c : cases) {
        syslog.clear();
        mgr.AddEntry(0, "Error", "Err: ", static_cast<LogDestination_t>(c.destination), nullptr);
        mgr.SetLevel(0, 5);
        // The row with the empty format leaves the argument 1 unused, which printf-style
        // formatting permits.
        mgr.OutputMsg(0, 0, c.format, 1);
        EXPECT_EQ(syslog.entries(), c.want)
            << "destination " << c.destination << ", format '" << c.format << "'";
    }
}

TEST_F(ILogMgrTest, LongMessagesAreCutToTheBuffer) {
    const std::string longText(5'000, 'x');
    for (const auto destination : {DestDebugOutput, DestDebugOutputPlain}) {
        syslog.clear();
        mgr.AddEntry(2, "Long", "Err: ", destination, nullptr);
        mgr.OutputMsg(0, 2, "%s", longText.c_str());
        // With "Err: " that is 5 + 4,089 + 1 = 4,095 characters before the NUL; without a prefix
        // the message itself gets 4,094. The newline survives the cut in both cases.
        const std::string prefix = destination == DestDebugOutput ? "Err: " : "";
        // 4,096 bytes in all: prefix, message, newline and the terminating NUL.
        EXPECT_EQ(syslog.entries(), Entries{prefix + std::string(4'094 - prefix.size(), 'x') + "\n"});
    }
}

TEST_F(ILogMgrTest, AFormattingErrorDropsTheMessage) {
    mgr.AddEntry(1, "Error", "Err: ", DestDebugOutput, nullptr);
    // No encoding has a character for the value -1, so the %ls conversion fails and the formatter
    // returns an error instead of a length.
    const wchar_t unconvertible[] = {static_cast<wchar_t>(-1), 0};
    mgr.OutputMsg(0, 1, "%ls", unconvertible);
    // Proves that the failed message left the channel usable and no stray prefix behind.
    mgr.OutputMsg(0, 1, "after");
    EXPECT_EQ(syslog.entries(), Entries{"Err: after\n"});
}

TEST_F(ILogMgrTest, FileChannelsWriteTheirOwnFile) {
    const std::string path = dir / "channel.log";
    {
        // The inner scope closes this stream, so the old line is on disk before the channel opens
        // the same file.
        std::ofstream old(path);
        old << "from before\n";
    }
    ASSERT_TRUE(mgr.AddEntry(7, "Audio", "Aud: ", DestFile, path.c_str()));
    EXPECT_EQ(mgr.GetEntry(7)->destination, DestFile);
    ASSERT_NE(mgr.GetEntry(7)->file, nullptr);
    mgr.OutputMsg(0, 7, "one");
    mgr.OutputMsg(0, 7, "two %u", 2u);
    EXPECT_EQ(readFile(path), "Aud: one\nAud: two 2\n"); // emptied on opening, flushed after each message

    // Setting the channel to its file again starts the file afresh.
    ASSERT_TRUE(mgr.AddEntry(7, "Audio", "Aud: ", DestFile, path.c_str()));
    mgr.OutputMsg(0, 7, "three");
    EXPECT_EQ(readFile(path), "Aud: three\n");

    // Another destination closes the file; the messages go there instead.
    const size_t withFile = openDescriptors();
    // The count above was taken with the file open; one descriptor fewer afterwards shows that the
    // file was closed and not merely forgotten.
    ASSERT_TRUE(mgr.AddEntry(7, "Audio", "Aud: ", DestDebugOutput, nullptr));
    EXPECT_EQ(mgr.GetEntry(7)->file, nullptr);
    EXPECT_EQ(openDescriptors(), withFile - 1);
    mgr.OutputMsg(0, 7, "four");
    EXPECT_EQ(readFile(path), "Aud: three\n");
    EXPECT_EQ(syslog.entries(), Entries{"Aud: four\n"});
    EXPECT_EQ(syslog.count("from before\n"), 0u);
}

TEST_F(ILogMgrTest, AFileThatCannotBeOpenedFallsBackToTheSystemLog) {
    // Two ways to fail: the parent folder does not exist, and the path names a directory. AddEntry
    // returns true for both, so a caller learns of the fallback only from the entry's destination.
    for (const std::string& path : {dir / "missing/channel.log", dir.path()}) {
        syslog.clear();
        ASSERT_TRUE(mgr.AddEntry(9, "Net", "Net: ", DestFile, path.c_str()));
        EXPECT_EQ(mgr.GetEntry(9)->destination, DestDebugOutput) << path;
        EXPECT_EQ(mgr.GetEntry(9)->file, nullptr);
        mgr.OutputMsg(0, 9, "still heard");
        EXPECT_EQ(syslog.entries(), Entries{"Net: still heard\n"});
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(ILogMgrTest, AFileThatFailsToTakeAMessageSilencesTheChannel) {
    // Every write to /dev/full fails with "No space left on device".
    ASSERT_TRUE(mgr.AddEntry(4, "Full", "F: ", DestFile, "/dev/full"));
    // Opening /dev/full succeeds, so the channel begins as an ordinary file channel and fails at
    // its first write.
    ASSERT_EQ(mgr.GetEntry(4)->destination, DestFile);
    const size_t withFile = openDescriptors();
    mgr.OutputMsg(0, 4, "lost");
    // The failure shows up within the same OutputMsg call, because each message is flushed at
    // once. The channel then closes its file and turns itself off.
    EXPECT_EQ(mgr.GetEntry(4)->destination, DestNone);
    EXPECT_EQ(mgr.GetEntry(4)->file, nullptr);
    EXPECT_EQ(openDescriptors(), withFile - 1);
    mgr.OutputMsg(0, 4, "discarded");
    // Unlike a file that cannot be opened, a failed write does not divert to the system log: both
    // messages are gone.
    EXPECT_EQ(syslog.entries(), Entries{});
}

TEST_F(ILogMgrTest, DestroyingTheManagerClosesItsFiles) {
    const std::string path = dir / "closing.log";
    const size_t before = openDescriptors();
    {
        ILogMgr local;
        ASSERT_TRUE(local.AddEntry(0, "A", "A: ", DestFile, path.c_str()));
        // Channels 0 and 29 are the two ends of the table, so a destructor that stopped short of
        // either would leave a descriptor open.
        ASSERT_TRUE(local.AddEntry(29, "B", "B: ", DestFile, (dir / "other.log").c_str()));
        local.OutputMsg(0, 0, "kept");
        EXPECT_EQ(openDescriptors(), before + 2);
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(readFile(path), "A: kept\n");
}

// Channels are set up again while other threads write through them: no write may reach a closed file.
TEST_F(ILogMgrTest, ChannelsChangeSafelyWhileOtherThreadsWrite) {
    const std::string first = dir / "first.log", second = dir / "second.log";
    mgr.AddEntry(5, "Busy", "B: ", DestFile, first.c_str());
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            while (!stop.load())
                mgr.OutputMsg(0, 5, "writer %d", t);
        });
    // Every third round sends the channel to the system log and the others open a file: second,
    // first, log, first, second, log, and so on. This covers changes from file to file as well as
    // between file and log.
    for (int round = 0; round < 200; ++round)
        mgr.AddEntry(5, "Busy", "B: ", round % 3 == 2 ? DestDebugOutputPlain : DestFile,
                     (round % 2 ? first : second).c_str());
    stop = true;
    // The writers must be finished before the files are read, or a line still being written would
    // look torn.
    for (std::thread& w : writers)
        w.join();
    // Every line that reached a file is whole.
    for (const std::string& path : {first, second}) {
        std::istringstream lines(readFile(path));
        // "B: writer " has 10 characters and the thread number, 0 to 2, adds one, so a whole line
        // is exactly 11 long. Torn or merged lines fail one of the two conditions.
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.rfind("B: writer ", 0) == 0 && line.size() == 11) << line;
    }
}

// Only 0 to 12 are taken literally. Larger and negative numbers both give the longest string, 13
// blanks, so no value of n can index outside the strings.
TEST(GetBlankString, GivesUpToTwelveBlanksAndThirteenOtherwise) {
    const struct {
        int n;
        size_t blanks;
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {12, 12}, {13, 13}, {40, 13}, {-1, 13}, {INT32_MIN, 13}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(getBlankString(c.n)), std::string(c.blanks, ' ')) << c.n;
}

} // namespace ilogmgrtest
