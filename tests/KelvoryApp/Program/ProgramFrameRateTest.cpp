// The frame timer's rate, measured from the program's log: the time from its "First frame" line to its
// shutdown line over 120 frame times, one program at a time. Without "MaxFrameRate" the frames come 60 a
// second (two seconds); with "MaxFrameRate = 30", the rate that was once every installation's, they come half
// as fast (four seconds).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ProgramSettingsRows.h"

namespace programframeratetest {

using namespace programsettingstest;

TEST(ProgramFrameRate, SixtyFramesASecondWithoutTheSettingAndItsValueWithIt) {
    constexpr int kFrames = 121; // 120 frame times after the first
    auto timed = std::make_shared<std::vector<double>>(2, -1.0);
    SettingsRow absent = row("no MaxFrameRate", "", [timed](const SettingsRun& run) {
        ranNormally(run);
        EXPECT_TRUE(run.has("at most 60 a second")) << run.log;
        (*timed)[0] = secondsBetween(run.firstFrame, run.shutdown);
    });
    SettingsRow thirty =
        row("MaxFrameRate = 30", "[Graphics]\nMaxFrameRate = 30\n", [timed](const SettingsRun& run) {
            ranNormally(run);
            EXPECT_TRUE(run.has("at most 30 a second")) << run.log;
            (*timed)[1] = secondsBetween(run.firstFrame, run.shutdown);
        });
    absent.frames = kFrames;
    thirty.frames = kFrames;
    runRows({absent, thirty}, 1);
    // The lines are seen as the log grows: the first frame's may be seen a few tenths of a second late.
    EXPECT_GE((*timed)[0], 1.6);
    EXPECT_LT((*timed)[0], 3.0);
    EXPECT_GE((*timed)[1], 3.6);
}

} // namespace programframeratetest
