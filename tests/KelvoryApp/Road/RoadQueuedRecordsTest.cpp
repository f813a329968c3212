// Learner records made while the course server is away leave as soon as it is back, while their learner stays
// logged out: ada plays Counting with the server stopped and logs off; her records wait on disk. The server
// comes back on its port and nobody logs in: within a minute ada's records are on the server, each once, in
// her session (the program retries soon after it could not reach the server; it no longer waits for ada's
// next login). Ben then logs in and plays: his records go under his session, ada's are not sent again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CourseServer/CourseDump.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "Supervisor/Log/SuperLog.h"

namespace roadqueuedrecords {

namespace {

using courseclient::CourseDump;

// The activities of the dump's records by session; the log-off scene's own activity ("Goodbye") may close
// too, and is not what this test is about.
std::map<std::string, std::vector<std::string>> recordsBySession(const CourseDump& dump) {
    return courseclient::activitiesBySession(dump, "Goodbye");
}

// The course server comes back on the port it had.
class QueuedRecords : public roadfixture::RoadFixture {
protected:
    QueuedRecords() : RoadFixture(ServerPort::Kept) {}
    // The record files waiting in the data folder; a record's file being written (under a temporary name
    // until it is whole on disk) is not one yet.
    size_t waitingRecords() const {
        size_t count = 0;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_home.learnerLog(), ignored))
            if (entry.is_regular_file() &&
                superengine::SuperLogFiles::numberOf(entry.path().filename().c_str()) >= 0)
                ++count;
        return count;
    }
};

TEST_F(QueuedRecords, RecordsMadeWhileTheServerWasAwayReachItWithinAMinuteOfItsReturnOnce) {
    ASSERT_NO_FATAL_FAILURE(playAdaToCounting());
    // The records so far (the login, Hello) are on the server.
    ASSERT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        for (const auto& [session, activities] : recordsBySession(d))
            if (activities.size() >= 2)
                return true;
        return false;
    })) << server().dump();
    const auto before = recordsBySession(CourseDump(server().dump()));

    stopServer();
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    // Ada's record of Counting waits on disk.
    for (int i = 0; i < 600 && waitingRecords() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(waitingRecords(), 1u);

    // The server is back; nobody logs in.
    startServer();
    ASSERT_TRUE(server().running()) << server().log();
    const auto back = std::chrono::steady_clock::now();
    bool arrived = false;
    while (std::chrono::steady_clock::now() - back < std::chrono::seconds(60) && !arrived) {
        for (const auto& [session, activities] : recordsBySession(CourseDump(server().dump())))
            if (before.count(session) != 0 && activities.size() > before.at(session).size())
                arrived = true;
        if (!arrived)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
    EXPECT_TRUE(arrived) << "ada's records did not arrive within a minute\n" << log() << server().dump();
    std::cout << "[ measured ] ada's waiting records reached the server " << took
              << " s after its return, nobody logged in" << std::endl;
    // Each file goes once the server has answered for it, a moment after the server holds it.
    for (int i = 0; i < 600 && waitingRecords() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(waitingRecords(), 0u);

    // Ben logs in and plays Hello: his records go under his session; ada's stay as they arrived, each once.
    logIn("ben", "blue-square");
    ASSERT_TRUE(sceneShows("Hello", 1)) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("Colours")) << log();
    ASSERT_TRUE(courseclient::waitForDump(server(), [&](const CourseDump& d) {
        return recordsBySession(d).size() > before.size();
    })) << server().dump();
    const auto after = recordsBySession(CourseDump(server().dump()));
    for (const auto& [session, activities] : before) {
        ASSERT_EQ(after.count(session), 1u);
        std::vector<std::string> expected = activities;
        expected.push_back("Counting");
        EXPECT_EQ(after.at(session), expected) << session;
    }
}

} // namespace

} // namespace roadqueuedrecords
