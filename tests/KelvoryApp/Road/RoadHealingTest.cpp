// A damaged cache heals itself: ada plays her road once (the login scene, Hello, Counting, the log-off scene
// and their classes, bags, sounds and images go into the program's volume cache); with the program stopped,
// the volume file is damaged at random places (a fixed seed). At the next start every scene of the sample
// course still plays (ben: Hello, Colours, the log-off scene; ada: Counting), the damaged files are dropped
// and fetched again before anything is shown, and the start after that fetches nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/Road/RoadSupport.h"
#include "TestSupport/FileContents.h"

namespace roadhealing {

namespace {

class Healing : public roadsupport::RoadWorld {
protected:
    void SetUp() override {
        RoadWorld::SetUp();
        if (HasFatalFailure())
            return;
        std::string key = testsupport::readFile(m_course + "/signing-key.pub");
        key.erase(std::remove(key.begin(), key.end(), '\n'), key.end());
        ASSERT_FALSE(key.empty()) << "the sample course is not signed";
        std::ofstream(m_home.userIni(), std::ios::app) << "\n[Network]\nContentSigningKey = " << key << "\n";
    }
    // Drags with the first button from one stage point to another, in steps the drag behaviour follows.
    void dragStage(int fromX, int fromY, int toX, int toY) {
        xdotool(
            {"mousemove", "--window", m_window, std::to_string(512 + fromX), std::to_string(384 + fromY)});
        xdotool({"mousedown", "1"});
        for (int step = 1; step <= 8; ++step) {
            const int x = fromX + (toX - fromX) * step / 8;
            const int y = fromY + (toY - fromY) * step / 8;
            xdotool({"mousemove", "--window", m_window, std::to_string(512 + x), std::to_string(384 + y)});
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        xdotool({"mouseup", "1"});
    }
    // The volume files of the program's caches.
    std::vector<std::filesystem::path> volumes() const {
        std::vector<std::filesystem::path> found;
        for (const std::filesystem::path& root : {m_home.cache(), m_home.data()}) {
            std::error_code ignored;
            for (auto at = std::filesystem::recursive_directory_iterator(root, ignored);
                 at != std::filesystem::recursive_directory_iterator(); at.increment(ignored))
                if (at->is_regular_file() && at->path().filename().string().rfind("vol_", 0) == 0)
                    found.push_back(at->path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(Healing, AVolumeDamagedAtRandomPlacesIsFetchedAgainAndEverySceneStillPlays) {
    // Ada's road, online: everything she sees is cached.
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("Counting")) << log();
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    stopProgram(SIGTERM);

    // 48 bytes of the volume files changed at random places (the same places in every run).
    const std::vector<std::filesystem::path> files = volumes();
    ASSERT_FALSE(files.empty()) << "no volume file in the caches";
    std::mt19937 random(148);
    for (const std::filesystem::path& file : files) {
        std::string bytes = testsupport::readFile(file.string());
        ASSERT_GT(bytes.size(), 1000u) << file;
        for (int i = 0; i < 48; ++i) {
            const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
            bytes[at] = static_cast<char>(bytes[at] ^ (1 + random() % 255));
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

    // Every scene plays: ben's road (Hello, Colours, the log-off scene), then ada's (Counting, where she
    // resumes).
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ben", "blue-square");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("Colours")) << log();
    for (const auto& d : {std::vector<int>{-300, -160, 300, 110}, std::vector<int>{0, -160, -300, 110},
                          std::vector<int>{300, -160, 0, 110}}) {
        dragStage(d[0], d[1], d[2], d[3]);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Counting")) << log();
    const std::string healed = log();
    // The damage was found and mended: files dropped and fetched again, or the volume emptied and refilled.
    EXPECT_TRUE(roadsupport::countOf(healed, "Damaged in the cache") +
                    roadsupport::countOf(healed, "Fetched again") +
                    roadsupport::countOf(healed, "Removing corrupt file") >
                0)
        << healed;
    std::cout << "[ measured ] after the damage: " << roadsupport::countOf(healed, "Damaged in the cache")
              << " cached files failed their digest, " << roadsupport::countOf(healed, "Fetched again")
              << " fetched again, " << roadsupport::countOf(healed, "Removing corrupt file")
              << " dropped by the store's own check" << std::endl;
    // Nothing reached the learner as a failure.
    for (const char* failure :
         {"Couldn't load corrupt class file", "Cannot validate", "No source has a good copy"})
        EXPECT_EQ(roadsupport::countOf(healed, failure), 0u) << failure << "\n" << healed;
    stopProgram(SIGTERM);

    // The next start needs no fetch: the login scene and ada's Counting come from the cache as they are.
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Counting")) << log();
    const std::string again = log();
    EXPECT_EQ(roadsupport::countOf(again, "complete files. Total downloaded bytes"), 0u) << again;
    EXPECT_EQ(roadsupport::countOf(again, "Damaged in the cache"), 0u) << again;
    EXPECT_EQ(roadsupport::countOf(again, "Fetched again"), 0u) << again;
}

// When no source has a good copy: Hello is damaged in the cache and the server's course no longer holds it.
// Ben, whose road begins with Hello, is told which activity cannot be shown (no network message), once.
TEST_F(Healing, WhenNoSourceHasAGoodCopyTheLearnerIsToldWhichActivity) {
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    stopProgram(SIGTERM);

    const std::string hello = testsupport::readFile(m_course + "/store/QX/Sample/Hello.irt");
    ASSERT_GT(hello.size(), 64u);
    bool changed = false;
    for (const std::filesystem::path& file : volumes()) {
        std::string bytes = testsupport::readFile(file.string());
        const size_t found = bytes.find(hello);
        if (found == std::string::npos)
            continue;
        bytes[found + hello.size() / 2] = static_cast<char>(bytes[found + hello.size() / 2] ^ 0x5A);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        changed = true;
    }
    ASSERT_TRUE(changed) << "Hello is not in a volume file";
    // The server again, with a course that lacks Hello.
    stopServer();
    const std::filesystem::path copy = std::filesystem::path(m_dir.path()) / "without-hello";
    std::filesystem::copy(m_course, copy, std::filesystem::copy_options::recursive);
    std::filesystem::remove(copy / "store/QX/Sample/Hello.irt");
    m_course = copy.string();
    startServer();
    ASSERT_TRUE(server().running()) << server().log();

    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ben", "blue-square");
    EXPECT_TRUE(waitForLog("No source has a good copy of QX\\Sample\\Hello.irt")) << log();
    // (The headless program logs each box it answers: its caption, then its text.)
    EXPECT_TRUE(waitForLog("The activity \"Hello\" cannot be shown")) << log();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    const std::string shown = log();
    EXPECT_EQ(roadsupport::countOf(shown, "Caption: Activity unavailable"), 1u) << shown;
    EXPECT_EQ(roadsupport::countOf(shown, "Caption: Network error"), 0u) << shown;
    EXPECT_EQ(roadsupport::countOf(shown, "Caption: Running offline"), 0u) << shown;
    // The damaged copy was fetched for once only.
    EXPECT_EQ(roadsupport::countOf(shown, "Dropping the damaged cached copy of QX\\Sample\\Hello.irt"), 1u)
        << shown;
}

// A server of the course without its digest table (an older server): a cached login class whose first bytes
// were changed does not load; the program drops it, fetches it again once and runs it, and ada logs in.
class HealingWithoutDigests : public roadsupport::RoadWorld {
protected:
    void SetUp() override {
        const std::filesystem::path copy = std::filesystem::path(m_dir.path()) / "course";
        std::filesystem::copy(m_course, copy, std::filesystem::copy_options::recursive);
        std::filesystem::remove(copy / "store" / "orrindal.digests");
        m_course = copy.string();
        RoadWorld::SetUp();
    }
};

TEST_F(HealingWithoutDigests, ACachedClassThatDoesNotLoadIsFetchedAgainOnce) {
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    stopProgram(SIGTERM);

    // The class's bytes in the volume: its first byte changed.
    const std::string cls = testsupport::readFile(m_course + "/store/classes/Main.OrrindalLogin.qxcls");
    ASSERT_GT(cls.size(), 64u);
    bool changed = false;
    for (const std::filesystem::path& root : {m_home.cache(), m_home.data()}) {
        std::error_code ignored;
        for (auto at = std::filesystem::recursive_directory_iterator(root, ignored);
             at != std::filesystem::recursive_directory_iterator(); at.increment(ignored)) {
            if (!at->is_regular_file() || at->path().filename().string().rfind("vol_", 0) != 0)
                continue;
            std::string bytes = testsupport::readFile(at->path().string());
            const size_t found = bytes.find(cls);
            if (found == std::string::npos)
                continue;
            bytes[found] = static_cast<char>(bytes[found] ^ 0x5A);
            std::ofstream(at->path(), std::ios::binary | std::ios::trunc) << bytes;
            changed = true;
        }
    }
    ASSERT_TRUE(changed) << "the login class is not in a volume file";

    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_TRUE(waitForLog("Fetched again: classes\\Main.OrrindalLogin.qxcls")) << log();
    EXPECT_EQ(
        roadsupport::countOf(log(), "Couldn't load corrupt class file classes\\Main.OrrindalLogin.qxcls"), 1u)
        << log();
    logIn("ada", "apple-five");
    EXPECT_TRUE(sceneShows("Hello")) << log();
}

} // namespace

} // namespace roadhealing
