// The places a scene description gives its nodes are where the program draws them before anything moves them:
// the sample course with Counting's timeline "Intro" kept from starting (so the scene stays as its
// description left it) and its first apple placed on the stage, built by the builder and served by the course
// server; ada logs in and goes on to Counting, and the window shows the first apple where its Location puts
// it and none of the other four, which wait off the stage at [-700, -200], at the stage's centre (where a
// picture that lost its place is drawn).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "KelvoryApp/Road/CourseSources.h"
#include "KelvoryApp/Road/RoadFixture.h"

namespace roadscenepropertiestest {

using roadfixture::Picture;
using roadfixture::replaceInFile;

// The pixels of the apple's red (214, 40, 40, as the picture holds it) in a box of the stage, centred at
// (x, y) stage coordinates.
int appleRedAround(const Picture& shot, int x, int y, int halfWidth, int halfHeight) {
    int count = 0;
    for (int py = 384 + y - halfHeight; py < 384 + y + halfHeight; ++py)
        for (int px = 512 + x - halfWidth; px < 512 + x + halfWidth; ++px) {
            if (px < 0 || py < 0 || px >= shot.width || py >= shot.height)
                continue;
            const unsigned char* p = shot.at(px, py);
            count += p[0] >= 200 && p[0] <= 228 && p[1] >= 28 && p[1] <= 52 && p[2] >= 28 && p[2] <= 52;
        }
    return count;
}

class CountingAtRest : public roadfixture::RoadFixture {
protected:
    std::string course() override {
        const std::filesystem::path sources = roadfixture::copySampleSources(m_dir / "resting-sources");
        const std::filesystem::path counting = sources / "scenes" / "Sample.Counting.json";
        EXPECT_TRUE(replaceInFile(counting, "\"autostart\": true", "\"autostart\": false", "\"Intro\""));
        EXPECT_TRUE(replaceInFile(counting, "-700", "300", "\"Apple1\""));
        EXPECT_TRUE(replaceInFile(counting, "-200", "-150", "\"Apple1\""));
        return roadfixture::buildCourse(sources, m_dir / "resting",
                                        {"--program-store", testsupport::buildTree() + "/bin/samples"});
    }
};

TEST_F(CountingAtRest, EachAppleIsDrawnWhereItsDescriptionPlacesIt) {
    ASSERT_NO_FATAL_FAILURE(playAdaToCounting());
    // The first apple at (300, -150), once the scene has drawn it.
    const Picture shot =
        screenshotWhen([](const Picture& p) { return appleRedAround(p, 300, -150, 48, 48) >= 3000; });
    EXPECT_GE(appleRedAround(shot, 300, -150, 48, 48), 3000) << "the apple at its Location";
    // Nothing of the others at the centre (above the words box, which starts 40 below it and lights words up
    // in a red of its own).
    EXPECT_EQ(appleRedAround(shot, 0, -5, 60, 44), 0) << "no apple at the stage's centre";
    EXPECT_EQ(appleRedAround(shot, -150, -200, 350, 40), 0) << "no apple on the stage before the timeline";
}

} // namespace roadscenepropertiestest
