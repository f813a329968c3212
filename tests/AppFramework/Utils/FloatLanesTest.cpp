// Lanes compared at once answer as the floats compared one by one: random lanes from values that tell the
// float comparison from a bitwise one (NaNs, signed zeros, infinities, neighbours), the second operand often
// a copy of the first with one lane changed.
#include <cmath>
#include <iterator>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "AppFramework/Utils/FloatLanes.h"

namespace floatlanestest {

TEST(FloatLanes, AllEqualAnswersAsTheLanesComparedOneByOne) {
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            std::nextafter(1.0f, 2.0f),
                            -1.0f,
                            1e-45f,
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    std::mt19937 rng(1215u);
    std::uniform_int_distribution<size_t> pick(0, std::size(values) - 1);
    std::uniform_int_distribution<int> lane(0, 4);
    int equalFour = 0, equalTwo = 0;
    for (int round = 0; round < 20000; ++round) {
        float x[4], y[4];
        for (int i = 0; i < 4; ++i)
            x[i] = y[i] = values[pick(rng)];
        const int changed = lane(rng); // 4: none
        if (changed < 4)
            y[changed] = values[pick(rng)];
        const bool four = x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
        const bool two = x[0] == y[0] && x[1] == y[1];
        ASSERT_EQ(floatlanes::AllEqual(floatlanes::Four{x[0], x[1], x[2], x[3]},
                                       floatlanes::Four{y[0], y[1], y[2], y[3]}),
                  four)
            << "round " << round;
        ASSERT_EQ(floatlanes::AllEqual(floatlanes::Two{x[0], x[1]}, floatlanes::Two{y[0], y[1]}), two)
            << "round " << round;
        equalFour += four ? 1 : 0;
        equalTwo += two ? 1 : 0;
    }
    // Both answers come up often for either width.
    EXPECT_GT(equalFour, 1000);
    EXPECT_LT(equalFour, 19000);
    EXPECT_GT(equalTwo, 1000);
    EXPECT_LT(equalTwo, 19000);
}

} // namespace floatlanestest
