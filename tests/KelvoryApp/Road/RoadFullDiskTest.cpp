// Drives that fill up, as schools' computers are found: a small tmpfs filled to its last byte under the
// cache, the learners' data or both, with loose files and with pack files. The sample course plays through
// all the same: Hello shows its sun, Counting its apples while the speech lights its words up, the log says
// once for each drive that it is full, ada's records and score reach the course server, and the program ends
// normally.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>

#include "KelvoryApp/Road/AdaRoadRecords.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "TestSupport/SmallDisk.h"

namespace roadfulldisktest {

using roadfixture::Picture;

// The pixels within `tolerance` of the colour in a box of the stage centred at (x, y) stage coordinates (the
// stage's centre at the window's (512, 384)).
int pixelsOf(const Picture& shot, int red, int green, int blue, int x, int y, int halfWidth, int halfHeight,
             int tolerance = 14) {
    int count = 0;
    for (int py = 384 + y - halfHeight; py < 384 + y + halfHeight; ++py)
        for (int px = 512 + x - halfWidth; px < 512 + x + halfWidth; ++px) {
            if (px < 0 || py < 0 || px >= shot.width || py >= shot.height)
                continue;
            const unsigned char* p = shot.at(px, py);
            count += std::abs(p[0] - red) <= tolerance && std::abs(p[1] - green) <= tolerance &&
                     std::abs(p[2] - blue) <= tolerance;
        }
    return count;
}

struct FullDiskRow {
    const char* name;
    bool cacheFull;
    bool dataFull;
    bool packs;
};
void PrintTo(const FullDiskRow& row, std::ostream* out) {
    *out << row.name;
}

class FullDisk : public roadfixture::RoadFixture, public testing::WithParamInterface<FullDiskRow> {
protected:
    void SetUp() override {
        if (!m_disk.ok())
            GTEST_SKIP() << m_disk.why();
        RoadFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (GetParam().packs) {
            // Pack files from the server's HTTP file server, in the pack cache's own place in the cache.
            const unsigned short http = server().httpPort();
            ASSERT_NE(http, 0);
            m_world.writeCourseConfig(
                {.port = m_port,
                 .appConfig = "UsePackFiles = true\n",
                 .stores = "samples localStore packStore web course",
                 .sections = "[web]\ntype = http\nurl = http://127.0.0.1:" + std::to_string(http) + "\n"});
        }
        // The cache's drive holds Mesa's shader cache too, the data's the learner's files and the lock.
        if (GetParam().cacheFull)
            fill(m_home.cacheHome());
        if (GetParam().dataFull)
            fill(m_home.dataHome());
    }
    void fill(const std::filesystem::path& folder) {
        ASSERT_TRUE(m_disk.mount(folder, 2 << 20)) << m_disk.why();
        ASSERT_TRUE(m_disk.fill(folder)) << m_disk.why();
    }

    testsupport::SmallDisk m_disk;
};

TEST_P(FullDisk, TheCoursePlaysThroughAndTheDriveIsSaidFullOnce) {
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    // Hello's picture, 128 x 128 at (-64, -280) to (64, -152): a gold sun on a sky-blue ground.
    int sun = 0, sky = 0;
    screenshotWhen([&](const Picture& shot) {
        sun = pixelsOf(shot, 255, 215, 0, 0, -216, 64, 64);
        sky = pixelsOf(shot, 135, 206, 235, 0, -216, 64, 64);
        return sun >= 3000 && sky >= 10000;
    });
    EXPECT_GE(sun, 3000) << "Hello's picture";
    EXPECT_GE(sky, 10000) << "Hello's picture";
    pressNext();
    ASSERT_TRUE(sceneShows("Counting")) << log();
    // The speech lights each counted word up (the words box's red behind a white word) as it is heard: a word
    // lit up shows the sound plays. The apples come in meanwhile.
    // A word is lit only while it is heard: the most seen in any picture taken counts.
    int lit = 0, apples = 0;
    screenshotWhen([&](const Picture& shot) {
        lit = std::max(lit, pixelsOf(shot, 211, 47, 47, 0, 80, 300, 60, 6));
        apples = std::max(apples, pixelsOf(shot, 214, 40, 40, 0, -100, 500, 220, 6) -
                                      pixelsOf(shot, 211, 47, 47, 0, 80, 300, 60, 6));
        return lit >= 120 && apples >= 12000;
    });
    EXPECT_GE(lit, 120) << "no word of the speech was lit up";
    EXPECT_GE(apples, 12000) << "Counting's apples";
    EXPECT_EQ(log().find("Corrupt File"), std::string::npos) << log();
    EXPECT_EQ(log().find("while trying to play"), std::string::npos) << log();
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();

    ASSERT_NO_FATAL_FAILURE(roadfixture::expectAdasRoadRecords(server()));
    // Each full drive is said once, in the system's words; nothing else is said full.
    const std::string said = log();
    EXPECT_EQ(roadfixture::occurrences(said, "The disk of the cache is full: "),
              GetParam().cacheFull ? 1u : 0u)
        << said;
    EXPECT_EQ(roadfixture::occurrences(said, "The disk of the data folder is full: "),
              GetParam().dataFull ? 1u : 0u)
        << said;
    EXPECT_EQ(roadfixture::occurrences(said, "is full: ") +
                  roadfixture::occurrences(said, "cannot be written: "),
              (GetParam().cacheFull ? 1u : 0u) + (GetParam().dataFull ? 1u : 0u))
        << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos);
    EXPECT_EQ(said.find("Your work could not be saved"), std::string::npos) << "the work reached the server";
    // The program ends normally.
    const int status = stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log();
}

INSTANTIATE_TEST_SUITE_P(Drives, FullDisk,
                         testing::Values(FullDiskRow{"CacheLoose", true, false, false},
                                         FullDiskRow{"DataLoose", false, true, false},
                                         FullDiskRow{"BothLoose", true, true, false},
                                         FullDiskRow{"CachePacks", true, false, true},
                                         FullDiskRow{"DataPacks", false, true, true},
                                         FullDiskRow{"BothPacks", true, true, true}),
                         [](const testing::TestParamInfo<FullDiskRow>& info) { return info.param.name; });

} // namespace roadfulldisktest
