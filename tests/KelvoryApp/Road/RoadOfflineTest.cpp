// The learner's records when the course server goes away: "ada" plays on after the server stopped, her
// activities come from the program's stores (she viewed them in an earlier run), and her records wait in the
// program's data folder, enciphered; once the server is back and the program starts again they reach the
// server, each record once, also when the program was killed in the middle of an activity. With pack files in
// use, the program starts without the server at all: it says it runs offline, ada logs in from the login
// cache and plays the activities she viewed before from the pack cache.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CourseServer/CourseDump.h"
#include "KelvoryApp/Road/PackFiles.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "Supervisor/Log/SuperLog.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/Threads.h"

namespace roadoffline {

namespace {

using courseclient::CourseDump;

// The course server keeps its port across restarts.
class Offline : public roadfixture::RoadFixture {
protected:
    Offline() : RoadFixture(ServerPort::Kept) {}

    // A first run online: ada plays Hello and Counting, logs off and the program ends; the server then holds
    // the records of her first session (the login, Hello and Counting).
    void playOnline() {
        ASSERT_NO_FATAL_FAILURE(playAdaToCounting());
        answerCounting();
        ASSERT_TRUE(sceneShows("Logoff")) << log();
        pressNext();
        ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
        stopProgram(SIGTERM);
        ASSERT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
            const auto sessions = recordsBySession(d);
            return sessions.size() == 1 &&
                   sessions.begin()->second == std::vector<std::string>{"Login", "Hello", "Counting"};
        })) << server().dump();
    }

    // The activities of the dump's records, by session, in the order they arrived. The log-off scene's own
    // activity ("Goodbye") is left out: whether its record is closed depends on when the program is stopped
    // on that scene, and these tests are about the records of the activities played.
    static std::map<std::string, std::vector<std::string>> recordsBySession(const CourseDump& dump) {
        return courseclient::activitiesBySession(dump, "Goodbye");
    }

    // What the program's configuration needs to learn of a server started again (its port is the same).
    virtual void serverRestarted() {}

    // The files waiting in the learner log's folder, with their contents.
    std::vector<std::pair<std::string, std::string>> waitingRecords() const {
        std::vector<std::pair<std::string, std::string>> files;
        const std::filesystem::path folder = m_home.learnerLog();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            if (entry.is_regular_file())
                files.emplace_back(entry.path().filename().string(),
                                   testsupport::readFile(entry.path().string()));
        return files;
    }

    // Nothing a reader of the data folder could take for the learner or her activities.
    static void expectEnciphered(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, bytes] : files)
            for (const char* plain :
                 {"ada", "Ada", "1001", "Hello", "Counting", "AnswerCorrect", "ActivityBegin"})
                EXPECT_EQ(bytes.find(plain), std::string::npos) << name << " holds \"" << plain << "\"";
    }

    // The server back on its port and the program started again: ada logs in (the course resumes her where
    // she left off), and the records of the session played without the server arrive; the earlier session's
    // records are unchanged and the offline session holds `offlineSession`, each activity once.
    void uploadAfterRestart(const std::map<std::string, std::vector<std::string>>& before,
                            const std::vector<std::string>& offlineSession) {
        startServer();
        ASSERT_TRUE(server().running()) << server().log();
        ASSERT_NO_FATAL_FAILURE(serverRestarted());
        startProgram();
        ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
        logIn("ada", "apple-five");
        ASSERT_TRUE(courseclient::waitForDump(server(), [&](const CourseDump& d) {
            for (const auto& [session, activities] : recordsBySession(d))
                if (before.count(session) == 0 && activities.size() >= offlineSession.size())
                    return true;
            return false;
        })) << waitingNames() << log();
        const auto after = recordsBySession(CourseDump(server().dump()));
        // The first session's records are as they were; the offline session's arrived once each.
        for (const auto& [session, activities] : before)
            EXPECT_EQ(after.at(session), activities) << session;
        bool found = false;
        for (const auto& [session, activities] : after)
            if (before.count(session) == 0 && activities.size() >= offlineSession.size()) {
                EXPECT_FALSE(found) << "two new sessions hold the offline records";
                found = true;
                EXPECT_EQ(activities, offlineSession) << session;
            }
        EXPECT_TRUE(found);
        // The program removes a record's file once the server has answered for it, a moment after the server
        // holds it (and the new session's own login record passes through the folder too): the folder empties
        // soon after, however loaded the machine.
        EXPECT_TRUE(testsupport::waitFor([&] { return waitingRecords().empty(); }, std::chrono::seconds(60),
                                         std::chrono::milliseconds(100)))
            << waitingNames() << log();
    }

    // The activities of the waiting records, read as the program reads them (the built-in key). Only record
    // files count: a record's file is written under a temporary name and renamed when it is whole on disk, and
    // the next start removes a temporary file a killed writer left (on a busy disk the sync before the rename
    // takes long enough for a kill to fall between).
    std::multiset<std::string> waitingActivities() const {
        std::multiset<std::string> activities;
        for (const auto& [name, bytes] : waitingRecords()) {
            if (superengine::SuperLogFiles::numberOf(QXString<char>(name.c_str())) < 0)
                continue;
            superengine::SuperLogFile file;
            if (superengine::SuperLogFiles::decipherAndDecode(
                    ByteString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), file))
                activities.insert(file.record.m_activityName.c_str());
        }
        return activities;
    }

    std::string waitingNames() const {
        std::string names = "still waiting:";
        for (const auto& [name, bytes] : waitingRecords())
            names += " " + name;
        return names + "\n";
    }
};

// Ada logs in and the course resumes her at Counting (its save point); the server stops, and she plays
// Counting from the program's store; the program ends with her record of Counting waiting on disk,
// enciphered, and the next run with the server back uploads the session's records, each once.
TEST_F(Offline, RecordsMadeWithoutTheServerWaitEncipheredAndArriveOnceWhenItIsBack) {
    ASSERT_NO_FATAL_FAILURE(playOnline());
    const auto before = recordsBySession(CourseDump(server().dump()));

    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Counting")) << log();
    stopServer();
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    stopProgram(SIGTERM);
    const auto waiting = waitingRecords();
    EXPECT_GE(waiting.size(), 1u);
    expectEnciphered(waiting);

    uploadAfterRestart(before, {"Login", "Counting"});
}

// The same with the program killed outright in the middle of the next activity (the log-off scene's): the
// record of Counting, closed before, waits on disk and arrives once.
TEST_F(Offline, ARecordClosedBeforeTheProgramWasKilledArrivesOnce) {
    ASSERT_NO_FATAL_FAILURE(playOnline());
    const auto before = recordsBySession(CourseDump(server().dump()));

    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Counting")) << log();
    stopServer();
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    // The record of Counting reaches the disk on its writer thread (the session's login record may be waiting
    // there already: on a busy machine its upload had not finished when the server stopped).
    EXPECT_TRUE(testsupport::waitFor([&] { return waitingActivities().count("Counting") != 0; },
                                     std::chrono::seconds(60), std::chrono::milliseconds(100)))
        << waitingNames() << log();
    stopProgram(SIGKILL);
    const auto waiting = waitingRecords();
    EXPECT_GE(waiting.size(), 1u);
    expectEnciphered(waiting);

    uploadAfterRestart(before, {"Login", "Counting"});
}

// The program with pack files in use: its pack cache in the data folder, filled from the course server's HTTP
// file server.
class OfflineStart : public Offline {
protected:
    void SetUp() override {
        Offline::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        m_http = server().httpPort();
        ASSERT_NE(m_http, 0);
        m_world.writeCourseConfig(roadfixture::packFilesConfig(m_port, m_http, packCache()));
    }
    std::filesystem::path packCache() const { return m_dir / "packs"; }
    // The server's HTTP file server listens on a new port each time: the program's HTTP store is pointed at
    // it, the rest of the configuration as the program left it.
    void serverRestarted() override {
        const unsigned short http = server().httpPort();
        ASSERT_NE(http, 0);
        ASSERT_TRUE(roadfixture::pointPacksAt(m_home.userIni(), m_http, http))
            << testsupport::readFile(m_home.userIni());
        m_http = http;
    }
    unsigned short m_http = 0;
};

// Ada plays once with the server; with the server gone, the next start says so in its box (answered by the
// headless run), she logs in from the login cache and plays Counting (where the course resumes her) again
// from the pack cache, and her records wait on disk, enciphered, until the server is back and the program
// starts again.
TEST_F(OfflineStart, StartsOfflineAndPlaysTheActivitiesViewedBefore) {
    ASSERT_NO_FATAL_FAILURE(playOnline());
    const auto before = recordsBySession(CourseDump(server().dump()));
    stopServer();

    startProgram();
    EXPECT_NE(log().find("Caption: Running offline\n"), std::string::npos) << log();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Counting")) << log();
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    stopProgram(SIGTERM);
    const auto waiting = waitingRecords();
    EXPECT_GE(waiting.size(), 1u);
    expectEnciphered(waiting);

    uploadAfterRestart(before, {"Login", "Counting"});
}

// Without the server and without a login on this machine before, there is nothing to play: the program says
// it cannot reach the network and ends; with nothing in its pack cache it cannot start its pack downloads at
// all, and with the pack cache of a run that only showed the login scene it has no login to go on with.
TEST_F(OfflineStart, WithoutAnEarlierLoginTheProgramSaysSoAndEnds) {
    // The pack cache of a run that reached the login scene, and nobody logged in.
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    stopProgram(SIGTERM);
    stopServer();
    startProgram(false);
    ASSERT_NE(waitForExit(), -1) << "the program still runs\n" << log();
    EXPECT_NE(log().find("Caption: Network error\n"), std::string::npos) << log();
    EXPECT_NE(log().find("Error reason: Could not proceed with pack downloads"), std::string::npos) << log();
    EXPECT_EQ(log().find("Caption: Running offline\n"), std::string::npos) << log();

    // Nothing in the pack cache.
    std::filesystem::remove_all(packCache());
    startProgram(false);
    ASSERT_NE(waitForExit(), -1) << "the program still runs\n" << log();
    EXPECT_NE(log().find("Error reason: Could not initialize pack downloads"), std::string::npos) << log();
    EXPECT_TRUE(waitingRecords().empty());
}

} // namespace

} // namespace roadoffline
