// The path nodes' direction: the float of the double-precision library arctangent, bit for bit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Timelines/PathAngle.h"

namespace pathangletest {

float libraryAngle(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// Random components of every kind (bit patterns, so NaNs, infinities, zeros and subnormals too; ordinary
// ranges; nearly equal and nearly perpendicular components; small ratios) and the special pairs.
TEST(PathAngle, EqualsTheLibraryFloatBitForBit) {
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<float> plain(-500.0f, 500.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> scale(-140, 120);
    int mismatches = 0;
    auto check = [&](float y, float x) {
        const float got = pathangle::atan2AsFloat(y, x);
        const float want = libraryAngle(y, x);
        if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(want) && ++mismatches <= 5)
            ADD_FAILURE() << std::hexfloat << "atan2(" << y << ", " << x << "): " << got << ", library "
                          << want;
    };
    for (int i = 0; i < 300000; ++i) {
        check(plain(rng), plain(rng));
        check(std::bit_cast<float>(static_cast<uint32_t>(rng())),
              std::bit_cast<float>(static_cast<uint32_t>(rng())));
        const float a = unit(rng);
        check(1.0f + a * 1e-3f, 1.0f); // near 45 degrees
        check(a * 1e-4f, -1.0f);       // near 180
        check(std::ldexp(a, scale(rng)), unit(rng));
        check(unit(rng), std::ldexp(a, scale(rng)));
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = {0.0f,
                              -0.0f,
                              1.0f,
                              -1.0f,
                              inf,
                              -inf,
                              nan,
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max()};
    for (float y : specials)
        for (float x : specials)
            check(y, x);
    for (int k = 0; k <= 64; ++k) // the reduction's table points and the octant edges
        for (float sign : {1.0f, -1.0f}) {
            check(sign * static_cast<float>(k) / 64.0f, 1.0f);
            check(1.0f, sign * static_cast<float>(k) / 64.0f);
        }
    EXPECT_EQ(mismatches, 0);
}

// The double result itself stays within a few ulps of the library's: that margin is what lets rounding to
// float agree everywhere outside the band given to the library.
TEST(PathAngle, DoubleResultWithinFourUlpsOfTheLibrary) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-60, 60);
    double worst = 0;
    for (int i = 0; i < 300000; ++i) {
        const double y = std::ldexp(unit(rng), scale(rng) / 8), x = std::ldexp(unit(rng), scale(rng) / 8);
        if (y == 0.0 || x == 0.0)
            continue;
        const double want = std::atan2(y, x);
        const double ulp = std::nextafter(std::fabs(want), 4.0) - std::fabs(want);
        worst = std::max(worst, std::fabs(pathangle::atan2Reduced(y, x) - want) / ulp);
    }
    EXPECT_LE(worst, 4.0);
}

} // namespace pathangletest
