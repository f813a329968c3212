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

#include "KelvoryApp/Road/RoadFixture.h"
#include "TestSupport/FileContents.h"

namespace roadhealing {

namespace {

using roadfixture::occurrences;

// The volume files of the program's caches.
std::vector<std::filesystem::path> volumes(const testsupport::ProgramHome& home) {
    std::vector<std::filesystem::path> found;
    for (const std::filesystem::path& root : {home.cache(), home.data()}) {
        std::error_code ignored;
        for (auto at = std::filesystem::recursive_directory_iterator(root, ignored);
             at != std::filesystem::recursive_directory_iterator(); at.increment(ignored))
            if (at->is_regular_file() && at->path().filename().string().rfind("vol_", 0) == 0)
                found.push_back(at->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Changes the byte at `offset` of the file's bytes (`original`) wherever a volume file holds them; whether
// one did.
bool damageInVolumes(const testsupport::ProgramHome& home, const std::string& original, size_t offset) {
    bool changed = false;
    for (const std::filesystem::path& file : volumes(home)) {
        std::string bytes = testsupport::readFile(file.string());
        const size_t found = bytes.find(original);
        if (found == std::string::npos)
            continue;
        bytes[found + offset] = static_cast<char>(bytes[found + offset] ^ 0x5A);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        changed = true;
    }
    return changed;
}

// The program checks what it reads against the course's signed digests. The course server keeps its port
// across restarts (a test serves another course on it).
class Healing : public roadfixture::RoadFixture {
protected:
    Healing() : RoadFixture(ServerPort::Kept) {}
    void SetUp() override {
        ASSERT_FALSE(testsupport::courseSigningKey(m_course).empty()) << "the sample course is not signed";
        RoadFixture::SetUp();
    }
    std::string extraConfig() override {
        return "[Network]\nContentSigningKey = " + testsupport::courseSigningKey(m_course) + "\n";
    }
};

TEST_F(Healing, AVolumeDamagedAtRandomPlacesIsFetchedAgainAndEverySceneStillPlays) {
    // Ada's road, online: everything she sees is cached.
    ASSERT_NO_FATAL_FAILURE(playAdaToCounting());
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    stopProgram(SIGTERM);

    // 48 bytes of the volume files changed at random places (the same places in every run).
    const std::vector<std::filesystem::path> files = volumes(m_home);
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
    EXPECT_TRUE(occurrences(healed, "Damaged in the cache") + occurrences(healed, "Fetched again") +
                    occurrences(healed, "Removing corrupt file") >
                0)
        << healed;
    std::cout << "[ measured ] after the damage: " << occurrences(healed, "Damaged in the cache")
              << " cached files failed their digest, " << occurrences(healed, "Fetched again")
              << " fetched again, " << occurrences(healed, "Removing corrupt file")
              << " dropped by the store's own check" << std::endl;
    // Nothing reached the learner as a failure.
    for (const char* failure :
         {"Couldn't load corrupt class file", "Cannot validate", "No source has a good copy"})
        EXPECT_EQ(occurrences(healed, failure), 0u) << failure << "\n" << healed;
    stopProgram(SIGTERM);

    // The next start needs no fetch: the login scene and ada's Counting come from the cache as they are.
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Counting")) << log();
    const std::string again = log();
    EXPECT_EQ(occurrences(again, "complete files. Total downloaded bytes"), 0u) << again;
    EXPECT_EQ(occurrences(again, "Damaged in the cache"), 0u) << again;
    EXPECT_EQ(occurrences(again, "Fetched again"), 0u) << again;
}

// A damaged cached digest table is refused and fetched again before the next cached file is read: the login
// class, damaged too, is found by its digest (never read as it is), fetched again and run.
TEST_F(Healing, ADamagedCachedTableIsFetchedAgainBeforeACachedFileIsRead) {
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    stopProgram(SIGTERM);

    const std::string table = testsupport::readFile(m_course + "/store/orrindal.digests");
    const std::string cls = testsupport::readFile(m_course + "/store/classes/Main.OrrindalLogin.qxcls");
    ASSERT_GT(table.size(), 64u);
    ASSERT_GT(cls.size(), 64u);
    ASSERT_TRUE(damageInVolumes(m_home, table, table.size() / 2)) << "the table is not in a volume file";
    ASSERT_TRUE(damageInVolumes(m_home, cls, cls.size() / 2)) << "the login class is not in a volume file";

    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_TRUE(waitForLog("Fetched again: classes\\Main.OrrindalLogin.qxcls")) << log();
    const std::string text = log();
    EXPECT_EQ(occurrences(text, "The cached content digests v1 are refused"), 1u) << text;
    EXPECT_EQ(occurrences(text, "Damaged in the cache (digest mismatch): classes\\Main.OrrindalLogin.qxcls"),
              1u)
        << text;
    EXPECT_EQ(occurrences(text, "Couldn't load corrupt class file"), 0u) << text;
    logIn("ada", "apple-five");
    EXPECT_TRUE(sceneShows("Hello")) << log();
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
    ASSERT_TRUE(damageInVolumes(m_home, hello, hello.size() / 2)) << "Hello is not in a volume file";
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
    EXPECT_EQ(occurrences(shown, "Caption: Activity unavailable"), 1u) << shown;
    EXPECT_EQ(occurrences(shown, "Caption: Network error"), 0u) << shown;
    EXPECT_EQ(occurrences(shown, "Caption: Running offline"), 0u) << shown;
    // The damaged copy was fetched for once only.
    EXPECT_EQ(occurrences(shown, "Dropping the damaged cached copy of QX\\Sample\\Hello.irt"), 1u) << shown;
}

// A server of the course without its digest table (an older server): a cached login class whose first bytes
// were changed does not load; the program drops it, fetches it again once and runs it, and ada logs in.
class HealingWithoutDigests : public roadfixture::RoadFixture {
protected:
    std::string course() override {
        const std::filesystem::path copy = m_dir / "course";
        std::filesystem::copy(m_course, copy, std::filesystem::copy_options::recursive);
        std::filesystem::remove(copy / "store" / "orrindal.digests");
        return copy.string();
    }
};

TEST_F(HealingWithoutDigests, ACachedClassThatDoesNotLoadIsFetchedAgainOnce) {
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    stopProgram(SIGTERM);

    // The class's bytes in the volume: its first byte changed.
    const std::string cls = testsupport::readFile(m_course + "/store/classes/Main.OrrindalLogin.qxcls");
    ASSERT_GT(cls.size(), 64u);
    ASSERT_TRUE(damageInVolumes(m_home, cls, 0)) << "the login class is not in a volume file";

    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_TRUE(waitForLog("Fetched again: classes\\Main.OrrindalLogin.qxcls")) << log();
    EXPECT_EQ(occurrences(log(), "Couldn't load corrupt class file classes\\Main.OrrindalLogin.qxcls"), 1u)
        << log();
    logIn("ada", "apple-five");
    EXPECT_TRUE(sceneShows("Hello")) << log();
}

} // namespace

} // namespace roadhealing
