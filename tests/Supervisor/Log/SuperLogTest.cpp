// The learner event log over a fake host: one record per activity with its context entries, customisation
// inside transactions, record files (their clear layout read by Python's struct, the cipher by Crypto++'s own
// cryptest), numbering, and the upload passes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/AdminTestSupport.h"
#include "NetClient/NSuperLog.h"
#include "Supervisor/Log/SuperLog.h"
#include "Supervisor/Log/SuperLogFakes.h"
#include "TestSupport/FailingWrites.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SelfProcess.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"

namespace superlogtest {

using String = QXString<char>;
using superengine::SuperLog;
using superengine::SuperLogFiles;
using superlogfakes::FakeHost;

ByteString bytesOf(const std::string& text) {
    return ByteString(
        std::basic_string<unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

class SuperLogTest : public testing::Test {
protected:
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(dir.path()))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    superengine::SuperLogFile readBack(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        superengine::SuperLogFile file;
        EXPECT_TRUE(SuperLogFiles::decipherAndDecode(bytesOf(bytes), file));
        return file;
    }
    void writeFile(const std::string& name, const ByteString& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static ISuperLogRecord record(const char* name, size_t entries) {
        ISuperLogRecord r;
        r.m_startTime = 1700000000;
        r.m_activityName = name;
        r.m_activityCategory = "Teach";
        r.m_activityDifficulty = -3;
        r.m_activityScoring = "S";
        r.m_flag = true;
        for (size_t i = 0; i < entries; ++i)
            r.m_entries.emplace_back(new ISuperLogEntry("Answer", 19, static_cast<unsigned>(i), IVariant(7)));
        return r;
    }

    testsupport::ScopedTempDir dir;
    FakeHost host{dir.path()};
};

TEST(SuperLogTypes, NamesAndCodes) {
    EXPECT_EQ(superengine::SuperLogTypes::stringToType("Error"), 0);
    EXPECT_EQ(superengine::SuperLogTypes::stringToType("SceneRun"), 11);
    EXPECT_EQ(superengine::SuperLogTypes::stringToType("OrfActivityEvent"), 40);
    EXPECT_EQ(superengine::SuperLogTypes::stringToType("NoSuchEvent"), 255);
    String name;
    superengine::SuperLogTypes::typeToString(name, 37);
    EXPECT_EQ(name, "TransContinue");
    superengine::SuperLogTypes::typeToString(name, 255);
    EXPECT_EQ(name, "Unknown");
    EXPECT_EQ(superengine::ISuperLog::SceneRun, 11);
}

// Two events of one activity share a record; the next activity's first event stores it and begins the next
// with "Context" (the path) and, inside a transaction, "Continue transaction.", both at offset 0.
TEST_F(SuperLogTest, OneRecordPerActivity) {
    SuperLog log(&host);
    log.logEvent("Cats", superengine::ISuperLog::ActivityBegin, IVariant(0));
    host.now += 5;
    log.logEvent("Cats", 19, IVariant(1));
    EXPECT_TRUE(files().empty());
    ISuperLogRecord current;
    log.currentRecord(current);
    ASSERT_EQ(current.m_entries.size(), 3u);
    auto it = current.m_entries.begin();
    EXPECT_EQ((*it)->m_name, "Context");
    EXPECT_EQ((*it)->m_eventType, 28);
    EXPECT_EQ((*it)->m_offset, 0u);
    EXPECT_EQ((*it)->m_data.toString(), "Reading.Unit1.Cats");
    EXPECT_EQ((*++it)->m_offset, 0u);
    EXPECT_EQ((*++it)->m_offset, 5u);

    host.activity.name = "Reading.Dogs";
    host.transaction = true;
    host.now += 10;
    log.logEvent("Dogs", superengine::ISuperLog::ActivityBegin, IVariant(0));
    // The record goes to the disk on the log's writer thread.
    log.flushStores();
    ASSERT_EQ(files(), std::vector<std::string>{"00000001"});
    const superengine::SuperLogFile stored = readBack("00000001");
    EXPECT_EQ(stored.user, 42u);
    EXPECT_EQ(stored.record.m_activityName, "Reading.Cats");
    EXPECT_EQ(stored.record.m_entries.size(), 3u);
    EXPECT_EQ(stored.sessionId, host.sessionId);
    log.currentRecord(current);
    ASSERT_EQ(current.m_entries.size(), 3u);
    EXPECT_EQ((*std::next(current.m_entries.begin()))->m_name, "Continue transaction.");
    EXPECT_EQ((*std::next(current.m_entries.begin()))->m_eventType, 37);

    // A record begun by SessionStart has no context entry.
    host.activity.name = "Session";
    log.logEvent("Supervisor Loaded", superengine::ISuperLog::SessionStart, IVariant(0));
    log.currentRecord(current);
    ASSERT_EQ(current.m_entries.size(), 1u);
    EXPECT_EQ(current.m_entries.front()->m_eventType, 29);

    // Shutting down stores the current record; later events are ignored.
    {
        log.flushStores();
        const size_t before = files().size();
        SuperLog other(&host);
        host.activity.name = "Reading.Birds";
        other.logEvent("Birds", 15, IVariant(0));
        other.shutdown();
        other.logEvent("Birds", 16, IVariant(0));
        other.processQueue();
        EXPECT_EQ(files().size(), before + 1);
        ISuperLogRecord none;
        other.currentRecord(none);
        EXPECT_TRUE(none.m_entries.empty());
        host.activity.name = "Session";
    }
    // Nothing is logged while no Supervisor is loaded.
    host.loaded = false;
    host.haveActivity = false;
    log.logEvent("Late", 8, IVariant(0));
    log.currentRecord(current);
    EXPECT_EQ(current.m_entries.size(), 1u);
}

TEST_F(SuperLogTest, CustomisationModesAndTransactions) {
    struct Case {
        int nameMode;
        int scoringMode;
        bool activityScored;
        const char* name;
        bool scored;
    } cases[] = {
        {0, 0, true, "Reading.Cats", true},
        {1, 0, false, "Extra:Reading.Cats", false},
        {2, 1, true, "Reading.CatsExtra:", false},
        {3, 2, false, "Extra:", true},
    };
    for (const Case& c : cases) {
        SuperLog log(&host);
        host.scored = c.activityScored;
        CountedPointer<superengine::LogRecordCustomization> custom = log.GetCustomization();
        custom->m_nameMode = c.nameMode;
        custom->m_nameText = "Extra:";
        custom->m_scoringMode = c.scoringMode;
        custom->m_category = "Review";
        EXPECT_EQ(log.GetCurrentLogName(), c.name);
        EXPECT_EQ(log.GetCurrentLogScoring(), c.scored);
        EXPECT_EQ(log.GetCurrentLogCategory(), "Review");
        EXPECT_EQ(log.GetCurrentLogDifficulty(), 2);
    }
    SuperLog log(&host);
    log.GetCustomization()->m_nameMode = 3;
    log.GetCustomization()->m_nameText = "Before";
    log.beginTransaction();
    log.GetCustomization()->m_nameText = "Inside";
    log.rollbackTransaction();
    EXPECT_EQ(log.GetCurrentLogName(), "Before");
    log.beginTransaction();
    log.beginTransaction();
    log.GetCustomization()->m_nameText = "Committed";
    log.commitTransaction();
    EXPECT_EQ(log.GetCurrentLogName(), "Committed"); // the copy stays in effect until the outer commit
    log.commitTransaction();
    EXPECT_EQ(log.GetCurrentLogName(), "Committed");
    log.beginTransaction();
    log.GetCustomization()->m_nameText = "Aborted";
    log.abortTxnAtShutdown();
    EXPECT_EQ(log.GetCurrentLogName(), "Committed");
}

// The end of a learner's session: her open record is stored under her session, and what her scripts set for
// her records (the customisation, a transaction's copy of it) is not carried into the next learner's records.
TEST_F(SuperLogTest, TheSessionsEndClosesItsRecordAndForgetsItsCustomisation) {
    SuperLog log(&host);
    log.logEvent("Cats", superengine::ISuperLog::ActivityBegin, IVariant(0));
    log.GetCustomization()->m_nameMode = 3;
    log.GetCustomization()->m_nameText = "Ada's quiz";
    log.GetCustomization()->m_scoringMode = 2;
    log.GetCustomization()->m_category = "Quiz";
    log.beginTransaction();
    log.GetCustomization()->m_nameText = "Ada's review";
    log.endSession();
    log.flushStores();
    ASSERT_EQ(files(), std::vector<std::string>{"00000001"});
    const superengine::SuperLogFile stored = readBack("00000001");
    EXPECT_EQ(stored.user, 42u);
    EXPECT_EQ(stored.record.m_activityName, "Ada's review");
    ISuperLogRecord current;
    log.currentRecord(current);
    EXPECT_TRUE(current.m_entries.empty());

    // The next learner's record is named, categorised and scored as her activity says.
    host.user = 43;
    host.scored = false;
    EXPECT_EQ(log.GetCurrentLogName(), "Reading.Cats");
    EXPECT_EQ(log.GetCurrentLogCategory(), "Teach");
    EXPECT_FALSE(log.GetCurrentLogScoring());
    log.commitTransaction(); // no transaction is open any more: nothing changes
    EXPECT_EQ(log.GetCurrentLogName(), "Reading.Cats");
}

// The clear layout read by an independent struct reader; the token text is stored empty; a file without a
// session id reads with an empty one; a start past 32 bits is refused with code 6.
TEST_F(SuperLogTest, ClearLayoutMatchesIndependentReader) {
    const ByteString clear = SuperLogFiles::encode(42, record("Reading.Cats", 2), "sess-1");
    writeFile("clear.bin", clear);
    const std::string out = testsupport::runProgram(
        {"/usr/bin/python3",
         std::string(getenv("ORRINDAL_SOURCE_DIR") ? getenv("ORRINDAL_SOURCE_DIR") : ".") +
             "/tests/data/Supervisor/superlog_reader.py",
         dir / "clear.bin"});
    EXPECT_EQ(out, "42||1700000000|Reading.Cats|Teach|-3|S|2|Answer:19:0:7,Answer:19:1:7|1|sess-1\n");

    superengine::SuperLogFile file;
    ByteString cut = clear;
    // Without the session id.
    cut.resize(clear.size() - 7);
    SuperLogFiles::decode(cut, file);
    EXPECT_EQ(file.sessionId, "");
    EXPECT_EQ(file.record.m_entries.size(), 2u);
    // Cut inside an entry, and an entry count larger than the bytes left.
    cut.resize(clear.size() - 12);
    EXPECT_THROW(SuperLogFiles::decode(cut, file), IException);
    ByteString big = SuperLogFiles::encode(42, record("A", 0), "");
    big[big.size() - 3] = 200; // the entry count (compact) before the scored flag and the empty session
    EXPECT_THROW(SuperLogFiles::decode(big, file), IException);

    ISuperLogRecord late = record("A", 0);
    late.m_startTime = 1ull << 32;
    try {
        SuperLogFiles::encode(1, late, "");
        FAIL();
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 6);
    }
}

// Slot 1 files read after slot 0 fails; damaged or cut files are set aside without upload, kept under a name
// of their own that no pass reads again.
TEST_F(SuperLogTest, CiphersAndCorruptFiles) {
    const ByteString clear = SuperLogFiles::encode(42, record("Legacy", 1), "");
    writeFile("00000001", SuperLogFiles::encipherLegacy(clear));
    ByteString damaged = SuperLogFiles::encipher(SuperLogFiles::encode(42, record("Damaged", 1), "s"));
    damaged[damaged.size() / 2] ^= 0x40;
    writeFile("00000002", damaged);
    ByteString cut = SuperLogFiles::encipher(SuperLogFiles::encode(42, record("Cut", 1), "s"));
    cut.resize(cut.size() - 5);
    writeFile("00000003", cut);
    testsupport::LogCapture capture;
    SuperLog log(&host);
    host.network = true;
    EXPECT_EQ(log.forwardLogs(), 0u);
    EXPECT_EQ(host.sent, std::vector<std::string>{"Legacy||secret-token-text"});
    EXPECT_EQ(files(), (std::vector<std::string>{"00000002.damaged", "00000003.damaged"}));
    EXPECT_EQ(capture.matching("Setting aside the damaged Supervisor Logfile").size(), 2u);
    EXPECT_EQ(log.forwardLogs(), 0u);
    EXPECT_EQ(host.sent.size(), 1u) << "a file set aside is not read again";
}

// A record whose file the drive refuses (full, failing, read-only, forbidden) is kept in memory with the
// reason logged, and sent from there by the next pass; until it is sent, the log says it exists only in
// memory.
TEST_F(SuperLogTest, ARecordWhoseFileCannotBeWrittenIsSentFromMemory) {
    for (int error : {ENOSPC, EIO, EROFS, EACCES}) {
        SCOPED_TRACE(std::strerror(error));
        testsupport::ScopedTempDir folder;
        FakeHost own{folder.path()};
        testsupport::LogCapture capture;
        SuperLog log(&own);
        std::string why;
        ASSERT_TRUE(testsupport::withFailingWrites(
            error,
            [&] {
                log.logEvent("Cats", superengine::ISuperLog::ActivityBegin, IVariant(0));
                own.activity.name = "Reading.Dogs";
                log.logEvent("Dogs", superengine::ISuperLog::ActivityBegin, IVariant(0));
            },
            &why))
            << why;
        log.flushStores();
        EXPECT_EQ(capture
                      .matching(std::string("Unable to write log record #1: ") + folder.path() +
                                "/00000001: " + std::strerror(error) +
                                "; the record is kept in memory and sent from there")
                      .size(),
                  1u);
        EXPECT_NE(std::string(SuperLog::unsentOnlyInMemory()).find(std::strerror(error)), std::string::npos);
        own.network = true;
        EXPECT_EQ(log.forwardLogs(), 0u);
        ASSERT_EQ(own.sent.size(), 1u);
        EXPECT_EQ(own.sent[0].substr(0, own.sent[0].find('|')), "Reading.Cats");
        EXPECT_EQ(std::string(SuperLog::unsentOnlyInMemory()), "");
    }
}

// Crypto++'s own cryptest deciphers a stored file with the key text; a file it enciphered reads back.
TEST_F(SuperLogTest, FilesInteroperateWithCryptest) {
    Security::KeySetting* key = Security::KeySetting::find("SuperLogKey");
    ASSERT_NE(key, nullptr);
    const std::string keyText = "installation key text 1";
    key->set(bytesOf(keyText));
    SuperLogFiles::reloadKeys();
    const ByteString clear = SuperLogFiles::encode(42, record("Reading.Cats", 1), "sess");
    writeFile("00000001", SuperLogFiles::encipher(clear));
    std::string out;
    EXPECT_EQ(testsupport::runProgramStatus({"sh", "-c",
                                             "printf '%s\\n' \"$0\" | cryptest d \"$1\" \"$2\" >/dev/null",
                                             keyText, dir / "00000001", dir / "clear.out"},
                                            out),
              0)
        << out;
    std::ifstream in(dir / "clear.out", std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(clear.data()), clear.size()));

    writeFile("clear.in", clear);
    EXPECT_EQ(testsupport::runProgramStatus({"sh", "-c",
                                             "printf '%s\\n' \"$0\" | cryptest e \"$1\" \"$2\" >/dev/null",
                                             keyText, dir / "clear.in", dir / "00000002"},
                                            out),
              0);
    EXPECT_EQ(readBack("00000002").record.m_activityName, "Reading.Cats");
    key->reset();
    SuperLogFiles::reloadKeys();

    // No activity name, answer or session id in the clear on disk.
    std::filesystem::remove(dir / "clear.out");
    std::filesystem::remove(dir / "clear.in");
    std::string grep;
    EXPECT_NE(
        testsupport::runProgramStatus(
            {"grep", "-r", "-a", "-l", "-e", "Reading", "-e", "Answer", "-e", "sess", dir.path()}, grep),
        0)
        << grep;
}

// A write that fails (a file size limit stands in for a full disk) keeps that record in memory, logged; the
// next record is stored under the next number, and the next pass sends both.
TEST_F(SuperLogTest, AFailedWriteKeepsThatRecordInMemory) {
    SuperLog log(&host);
    log.logEvent("Cats", 15, IVariant(0));
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit tiny = old;
    tiny.rlim_cur = 16;
    testsupport::LogCapture capture;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    host.activity.name = "Reading.Dogs";
    log.logEvent("Dogs", 15, IVariant(0));
    log.flushStores();
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(capture
                  .matching("Unable to write log record #1: " + dir / "00000001: File too large; the record "
                                                                      "is kept in memory and sent from there")
                  .size(),
              1u);
    log.processQueue();
    log.flushStores();
    EXPECT_EQ(files(), std::vector<std::string>{"00000002"});
    EXPECT_EQ(readBack("00000002").record.m_activityName, "Reading.Dogs");
    host.network = true;
    EXPECT_EQ(log.forwardLogs(), 0u);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].substr(0, host.sent[0].find('|')), "Reading.Dogs");
    EXPECT_EQ(host.sent[1].substr(0, host.sent[1].find('|')), "Reading.Cats") << "the one held in memory";
    EXPECT_EQ(std::string(SuperLog::unsentOnlyInMemory()), "");
}

// Records are written by the log's writer thread in the order they were closed, more of them than its queue
// holds at once, and none is lost when the log goes away right after.
TEST_F(SuperLogTest, WriterKeepsOrderAndDrainsOnDestruction) {
    constexpr int kRecords = 150;
    {
        SuperLog log(&host);
        for (int i = 0; i < kRecords; ++i) {
            host.activity.name = ("Activity" + std::to_string(i)).c_str();
            log.logEvent("Begin", 15, IVariant(i));
        }
    }
    const std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), size_t(kRecords - 1)); // the last record was still open
    for (int i = 0; i + 1 < kRecords; ++i) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%08d", i + 1);
        ASSERT_EQ(names[size_t(i)], expected);
        EXPECT_EQ(readBack(expected).record.m_activityName, ("Activity" + std::to_string(i)).c_str());
    }
}

// Numbers come from all-digit names only, in numeric order; temporary files of a killed writer go.
TEST_F(SuperLogTest, Numbering) {
    {
        SuperLog log(&host);
        EXPECT_EQ(log.nextEntry(), 1u);
    }
    for (int i = 1; i <= 12; ++i) {
        char name[16];
        snprintf(name, sizeof name, "%08d", i);
        writeFile(name, ByteString());
    }
    writeFile("notes.txt", ByteString());
    writeFile("00000099.tmp123.4", ByteString());
    {
        SuperLog log(&host);
        EXPECT_EQ(log.nextEntry(), 13u);
        EXPECT_FALSE(std::filesystem::exists(dir / "00000099.tmp123.4"));
        EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt"));
    }
    EXPECT_EQ(SuperLogFiles::numberOf("00000010"), 10);
    EXPECT_EQ(SuperLogFiles::numberOf("10000001"), 10000001);
    EXPECT_EQ(SuperLogFiles::numberOf("0x10"), -1);
    EXPECT_EQ(SuperLogFiles::numberOf("4294967296"), -1);
}

// Oldest first by number (past 10,000,000 too); the refused second of three keeps two and schedules a retry;
// another learner's file stays; nothing while the network is down.
TEST_F(SuperLogTest, UploadPasses) {
    writeFile("9999999", SuperLogFiles::encipher(SuperLogFiles::encode(42, record("First", 1), "s")));
    writeFile("10000000", SuperLogFiles::encipher(SuperLogFiles::encode(42, record("Second", 1), "s")));
    writeFile("10000001", SuperLogFiles::encipher(SuperLogFiles::encode(42, record("Third", 1), "s")));
    SuperLog::setRetryDelay(3600);
    SuperLog log(&host);
    EXPECT_EQ(log.nextEntry(), 10000002u);
    log.startUpload();
    log.waitForUploads();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_FALSE(log.retryPending());

    host.network = true;
    host.refuseAt = 2;
    testsupport::LogCapture capture;
    log.startUpload();
    log.waitForUploads();
    EXPECT_EQ(host.sent,
              (std::vector<std::string>{"First|s|secret-token-text", "Second|s|secret-token-text"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"10000000", "10000001"}));
    EXPECT_EQ(capture.matching("Deferring upload with 2 files remaining").size(), 1u);
    EXPECT_TRUE(log.retryPending());

    // A record close cancels the retry and uploads at once; another learner's file stays and is not waited
    // for.
    writeFile("10000002", SuperLogFiles::encipher(SuperLogFiles::encode(77, record("Other", 1), "s")));
    host.refuseAt = 0;
    log.logEvent("Cats", 15, IVariant(0));
    log.processQueue();
    log.waitForUploads();
    EXPECT_FALSE(log.retryPending());
    EXPECT_EQ(files(), std::vector<std::string>{"10000002"});
    ASSERT_EQ(host.sent.size(), 5u);
    EXPECT_FALSE(log.retryPending());

    // A network change cancels a waiting retry and uploads.
    host.refuseAt = 6;
    log.logEvent("Cats", 15, IVariant(0));
    host.activity.name = "Reading.Dogs";
    log.logEvent("Dogs", 15, IVariant(0));
    log.waitForUploads();
    EXPECT_TRUE(log.retryPending());
    host.refuseAt = 0;
    INotificationMsg change(NetApp::GetNetworkStatusChangeReason(), NetApp::notifier);
    NetApp::notifier.NotifyListeners(change);
    log.waitForUploads();
    EXPECT_FALSE(log.retryPending());
    EXPECT_EQ(host.sent.back(), "Reading.Cats|0f8fad5b-d9cb-469f-a165-70867728950e|secret-token-text");
    EXPECT_EQ(files(), std::vector<std::string>{"10000002"});
    EXPECT_EQ(host.sent[2], "Second|s|secret-token-text");
    EXPECT_EQ(host.sent[3], "Third|s|secret-token-text");
    EXPECT_EQ(host.sent[4], "Reading.Cats|0f8fad5b-d9cb-469f-a165-70867728950e|secret-token-text");

    // Paused while the admin client is replaced: nothing uploads, however often asked; the last resume
    // uploads.
    writeFile("10000004", SuperLogFiles::encipher(SuperLogFiles::encode(42, record("Paused", 1), "s")));
    log.pauseUploads();
    log.pauseUploads();
    log.startUpload();
    NetApp::notifier.NotifyListeners(change);
    log.resumeUploads();
    log.waitForUploads();
    EXPECT_EQ(host.sent.back(), "Reading.Cats|0f8fad5b-d9cb-469f-a165-70867728950e|secret-token-text");
    log.resumeUploads();
    log.waitForUploads();
    EXPECT_EQ(host.sent.back(), "Paused|s|secret-token-text");
    EXPECT_EQ(files(), std::vector<std::string>{"10000002"});

    // Stopped before the network's clients go: nothing uploads any more, a new file of the learner stays.
    writeFile("10000003", SuperLogFiles::encipher(SuperLogFiles::encode(42, record("Late", 1), "s")));
    const size_t sent = host.sent.size();
    log.stopUploads();
    EXPECT_FALSE(log.retryPending());
    log.startUpload();
    NetApp::notifier.NotifyListeners(change);
    log.waitForUploads();
    EXPECT_EQ(host.sent.size(), sent);
    EXPECT_EQ(files(), (std::vector<std::string>{"10000002", "10000003"}));
}

// Records carry the token they were made under: each leaves under its own while nobody is logged in or
// another learner is (a record of an older installation, without a token, waits for its learner's session).
// A pass that cannot reach the server retries after the short delay; a refusal after the long one.
TEST_F(SuperLogTest, RecordsLeaveUnderTheirOwnTokenWhoeverIsLoggedInAndAnAbsentServerIsRetriedSoon) {
    writeFile("00000001", SuperLogFiles::encipher(
                              SuperLogFiles::encode(AuthToken(42, "ada-token"), record("Ada", 1), "s1")));
    writeFile("00000002", SuperLogFiles::encipher(SuperLogFiles::encode(77, record("BenOld", 1), "s2")));
    writeFile("00000003", SuperLogFiles::encipher(
                              SuperLogFiles::encode(AuthToken(77, "ben-token"), record("Ben", 1), "s3")));
    EXPECT_EQ(readBack("00000001").token, "ada-token");
    EXPECT_EQ(readBack("00000002").token, "");
    SuperLog::setRetryDelay(3600);
    SuperLog::setUnreachableRetryDelay(1);
    host.user = 0xFFFFFFFFu; // logged out
    host.network = true;
    host.unreachable = true;
    SuperLog log(&host);
    log.waitForUploads();
    EXPECT_TRUE(log.lastPassUnreachable());
    EXPECT_TRUE(log.retryPending());
    EXPECT_EQ(files().size(), 3u);

    // The server is back: the retry a second later sends both records that carry a token, each under its
    // own, and keeps the one without. (The retry's thread may be sending meanwhile: the switch is made under
    // the host's lock, which its sends take.)
    {
        std::lock_guard<std::mutex> guard(host.lock);
        host.unreachable = false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (files().size() != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log.waitForUploads();
    EXPECT_EQ(host.sent, (std::vector<std::string>{"Ada|s1|ada-token", "Ben|s3|ben-token"}));
    EXPECT_EQ(files(), std::vector<std::string>{"00000002"});
    EXPECT_FALSE(log.retryPending());

    // Ada logs in: Ben's old record still waits for Ben. Ben logs in: it leaves under his session.
    host.user = 42;
    log.startUpload();
    log.waitForUploads();
    EXPECT_EQ(files(), std::vector<std::string>{"00000002"});
    host.user = 77;
    log.startUpload();
    log.waitForUploads();
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(host.sent.back(), "BenOld|s2|secret-token-text");

    // Ben is logged in. Ada's record refused under its own token (her session closed meanwhile) waits for her
    // and does not hold up Ben's record behind it.
    writeFile("00000004", SuperLogFiles::encipher(
                              SuperLogFiles::encode(AuthToken(42, "ada-token"), record("Late", 1), "s4")));
    writeFile("00000005", SuperLogFiles::encipher(
                              SuperLogFiles::encode(AuthToken(77, "ben-token"), record("Next", 1), "s5")));
    host.refusedToken = "ada-token";
    log.startUpload();
    log.waitForUploads();
    EXPECT_EQ(files(), std::vector<std::string>{"00000004"});
    EXPECT_EQ(host.sent.back(), "Late|s4|ada-token");
    EXPECT_EQ(host.sent[host.sent.size() - 2], "Next|s5|secret-token-text");
    EXPECT_FALSE(log.retryPending());
    // Ada logs in: her record goes under her session; refused there too, the pass stops and the retry waits
    // for the long delay.
    host.user = 42;
    host.refusedToken.clear();
    host.refuseAt = host.sent.size() + 1;
    log.startUpload();
    log.waitForUploads();
    EXPECT_EQ(host.sent.back(), "Late|s4|secret-token-text");
    EXPECT_FALSE(log.lastPassUnreachable());
    EXPECT_TRUE(log.retryPending());
    log.stopUploads();
    SuperLog::setUnreachableRetryDelay(20);
}

// The program's end stops every thread policy, queued items unrun: a pass queued behind a running one and
// dropped so leaves no count behind, and the log-off waiting for the queued passes goes on. Its record stays
// and leaves with the next pass.
TEST_F(SuperLogTest, APassDroppedByItsStoppedPolicyIsNotWaitedFor) {
    class HeldHost : public FakeHost {
    public:
        using FakeHost::FakeHost;
        bool sendLog(const AuthToken& token, const ISuperLogRecord& record, const String& session,
                     unsigned long long& oid) override {
            {
                std::unique_lock<std::mutex> hold(gate);
                ++sending;
                changed.notify_all();
                changed.wait(hold, [this] { return open; });
            }
            return FakeHost::sendLog(token, record, session, oid);
        }
        std::mutex gate;
        std::condition_variable changed;
        int sending = 0;
        bool open = false;
    } held(dir.path());
    writeFile("00000001", SuperLogFiles::encipher(SuperLogFiles::encode(42, record("First", 1), "s")));
    SuperLog::setRetryDelay(3600);
    held.network = true;
    SuperLog log(&held); // its first pass starts at once and waits in the send
    {
        std::unique_lock<std::mutex> hold(held.gate);
        ASSERT_TRUE(held.changed.wait_for(hold, std::chrono::seconds(30), [&] { return held.sending == 1; }));
    }
    log.startUpload(); // queued behind it on the log's single worker
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(SuperLog::cm_thrPolicy);
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->numberWaiting(), 1u);
    std::thread ending([] { ThreadManager::ClearPolicy(SuperLog::cm_thrPolicy); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!policy->stopping() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(policy->stopping());
    writeFile("00000002", SuperLogFiles::encipher(SuperLogFiles::encode(42, record("Second", 1), "s")));
    {
        std::lock_guard<std::mutex> hold(held.gate);
        held.open = true;
    }
    held.changed.notify_all();
    ending.join();
    policy = nullptr; // the stopped policy goes, its queued pass with it
    EXPECT_TRUE(log.waitForUploads(std::chrono::seconds(30)));

    // Nothing is lost: the next pass (on a policy made anew) sends what the dropped one would have.
    log.startUpload();
    EXPECT_TRUE(log.waitForUploads(std::chrono::seconds(30)));
    std::lock_guard<std::mutex> hold(held.lock);
    EXPECT_EQ(held.sent.back(), "Second|s|secret-token-text");
    EXPECT_TRUE(files().empty());
}

// Uploads through the learner-log client to a "SuperLog" server on 127.0.0.1: oldest first, the refused
// second of three stops the pass and keeps two; a failing server keeps every file.
TEST_F(SuperLogTest, UploadsThroughTheClientToALoopbackServer) {
    NetApp::shutdown();
    NetApp::resetSettings();
    NetApp::init();
    ASSERT_TRUE(NetApp::ready());
    {
        admintest::SecurityServer server;
        class ClientHost : public FakeHost {
        public:
            using FakeHost::FakeHost;
            bool sendLog(const AuthToken& token, const ISuperLogRecord& record, const String& session,
                         unsigned long long& oid) override {
                NSuperLog client;
                client.useSpecificEndpoint(endpoint);
                return client.sendLogEx(token, record, session, oid);
            }
            Endpoint endpoint;
        } clientHost(dir.path());
        clientHost.endpoint = server.endpoint();
        int calls = 0;
        server.answerWith("sendLogEx", [&calls](Request& reply) { reply << (++calls != 2); });
        for (const char* name : {"00000001", "00000002", "00000003"})
            writeFile(name, SuperLogFiles::encipher(SuperLogFiles::encode(42, record(name, 2), "sess-77")));
        SuperLog log(&clientHost);
        EXPECT_EQ(log.forwardLogs(), 2u);
        EXPECT_EQ(files(), (std::vector<std::string>{"00000002", "00000003"}));
        const auto sent = server.received("sendLogEx");
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(sent[0].secure);
        const std::string first(sent[0].plain.begin(), sent[0].plain.end());
        EXPECT_NE(first.find("00000001"), std::string::npos);
        EXPECT_NE(first.find("sess-77"), std::string::npos);
        EXPECT_NE(first.find("secret-token-text"), std::string::npos); // the session's token, not the file's
        EXPECT_EQ(log.forwardLogs(), 0u);
        EXPECT_TRUE(files().empty());

        writeFile("00000004", SuperLogFiles::encipher(SuperLogFiles::encode(42, record("Kept", 1), "")));
        server.fail("sendLogEx", 3075);
        EXPECT_EQ(log.forwardLogs(), 1u);
        EXPECT_EQ(files(), std::vector<std::string>{"00000004"});
    }
    NetApp::shutdown();
    NetApp::resetSettings();
}

// The child of the kill tests: stores records into SUPERLOG_CHILD_DIR, one per activity, without end; with
// SUPERLOG_HOLD_AT it stops inside the store of that record number (after taking the number). With
// SUPERLOG_UPLOAD it uploads instead and stops inside the second send.
TEST(SuperLogChild, StoresOrUploadsUntilKilled) {
    const char* folder = getenv("SUPERLOG_CHILD_DIR");
    if (!folder)
        GTEST_SKIP() << "run by the kill tests";
    const std::string dir = folder;
    const auto marker = [&dir] { ::close(::open((dir + "/../held").c_str(), O_CREAT | O_WRONLY, 0600)); };
    if (getenv("SUPERLOG_UPLOAD")) {
        class HoldingHost : public FakeHost {
        public:
            using FakeHost::FakeHost;
            std::function<void()> onSecond;
            bool sendLog(const AuthToken& token, const ISuperLogRecord& record, const String& session,
                         unsigned long long& oid) override {
                if (sent.size() == 1)
                    onSecond();
                return FakeHost::sendLog(token, record, session, oid);
            }
        } host(dir);
        host.onSecond = [&] {
            marker();
            for (;;)
                ::pause();
        };
        SuperLog log(&host);
        log.forwardLogs();
        return;
    }
    if (const char* hold = getenv("SUPERLOG_HOLD_AT")) {
        const uint32_t at = static_cast<uint32_t>(std::stoul(hold));
        superengine::g_superLogWriteHook = [at, marker](uint32_t number) {
            if (number == at) {
                marker();
                for (;;)
                    ::pause();
            }
        };
    }
    FakeHost host(dir);
    SuperLog log(&host);
    for (unsigned i = 0;; ++i) {
        host.activity.name = ("Activity" + std::to_string(i)).c_str();
        log.logEvent("Begin", 15, IVariant(static_cast<int>(i)));
    }
}

class SuperLogKill : public SuperLogTest {
protected:
    std::string folder() const { return dir / "superlog"; }
    // Waits for `done`, then kills the child and reaps it.
    void killWhen(pid_t child, const std::function<bool()>& done) {
        ASSERT_GT(child, 0);
        bool reached = false;
        for (int i = 0; i < 60000 && !reached; ++i) {
            reached = done();
            if (!reached)
                usleep(1000);
        }
        EXPECT_TRUE(reached);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::vector<std::string> recordFiles() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(folder()))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every file left is a whole record; the next log removes temporary files and numbers on.
    void checkAfterKill() {
        uint32_t highest = 0;
        for (const std::string& name : recordFiles()) {
            if (SuperLogFiles::numberOf(name.c_str()) < 0)
                continue;
            highest =
                std::max<uint32_t>(highest, static_cast<uint32_t>(SuperLogFiles::numberOf(name.c_str())));
            readBack("superlog/" + name);
        }
        FakeHost after(folder());
        SuperLog log(&after);
        EXPECT_EQ(log.nextEntry(), highest + 1);
        for (const std::string& name : recordFiles())
            EXPECT_GE(SuperLogFiles::numberOf(name.c_str()), 1) << name;
    }
};

TEST_F(SuperLogKill, KilledWritersLeaveWholeRecordsAndNumberingGoesOn) {
    std::filesystem::create_directories(folder());
    // Held inside the store of record 5.
    killWhen(
        testsupport::spawnSelf("SuperLogChild.*", {"SUPERLOG_CHILD_DIR=" + folder(), "SUPERLOG_HOLD_AT=5"}),
        [&] { return std::filesystem::exists(dir / "held"); });
    EXPECT_EQ(recordFiles(), (std::vector<std::string>{"00000001", "00000002", "00000003", "00000004"}));
    checkAfterKill();
    // Killed wherever it is, after a varied number of records.
    for (size_t count : {3u, 11u, 30u}) {
        const size_t before = recordFiles().size();
        killWhen(testsupport::spawnSelf("SuperLogChild.*", {"SUPERLOG_CHILD_DIR=" + folder()}),
                 [&] { return recordFiles().size() >= before + count; });
        checkAfterKill();
    }
}

TEST_F(SuperLogKill, AnUploaderKilledMidPassLosesNoFile) {
    std::filesystem::create_directories(folder());
    for (const char* name : {"00000001", "00000002", "00000003"})
        writeFile("superlog/" + std::string(name),
                  SuperLogFiles::encipher(SuperLogFiles::encode(42, record(name, 1), "s")));
    killWhen(
        testsupport::spawnSelf("SuperLogChild.*", {"SUPERLOG_CHILD_DIR=" + folder(), "SUPERLOG_UPLOAD=1"}),
        [&] { return std::filesystem::exists(dir / "held"); });
    EXPECT_EQ(recordFiles(), (std::vector<std::string>{"00000002", "00000003"}));
    EXPECT_EQ(readBack("superlog/00000002").record.m_activityName, "00000002");
    EXPECT_EQ(readBack("superlog/00000003").record.m_activityName, "00000003");
}

} // namespace superlogtest
