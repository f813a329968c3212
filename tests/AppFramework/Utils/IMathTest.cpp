#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "AppFramework/Utils/IMath.h"

namespace imathtest {


constexpr double kSinBound = 0.0002;
constexpr double kCosBound = 0.0012;
// The reduction uses single-precision 2*pi, which drifts from the true period by about 3e-7 per turn.
constexpr double kDriftPerTurn = 3.1e-7;

TEST(IMathFastTrig, KnownValues) {
    EXPECT_EQ(IMath::FastSin(0.0), 0.0);
    EXPECT_EQ(IMath::FastCos(0.0), 1.0);
    EXPECT_NEAR(IMath::FastSin(std::numbers::pi / 2), 1.0, 0.00001);
    EXPECT_NEAR(IMath::FastCos(std::numbers::pi), -1.0, 0.00001);
    // Negative arguments are brought into the turn by adding the (single-precision) period.
    EXPECT_EQ(IMath::FastSin(-0.5), IMath::FastSin(5.783185005187988));
    EXPECT_EQ(IMath::FastCos(-0.5), IMath::FastCos(5.783185005187988));
}

// Compares with glibc over a dense sweep of one turn, where the stated error bounds apply.
TEST(IMathFastTrig, DenseSweepOfOneTurnStaysWithinBounds) {
    const int steps = 1 << 20;
    double worstSin = 0, worstCos = 0;
    for (int i = 0; i <= steps; ++i) {
        double x = 2 * std::numbers::pi * i / steps;
        worstSin = std::max(worstSin, std::fabs(IMath::FastSin(x) - std::sin(x)));
        worstCos = std::max(worstCos, std::fabs(IMath::FastCos(x) - std::cos(x)));
    }
    EXPECT_LT(worstSin, kSinBound);
    EXPECT_LT(worstCos, kCosBound);
}

// A few turns either side of zero, as scripts pass them (animation angles that keep growing).
TEST(IMathFastTrig, SeveralTurnsBothSigns) {
    const double turns = 8;
    const int steps = 200000;
    for (int i = -steps; i <= steps; ++i) {
        double x = turns * 2 * std::numbers::pi * i / steps;
        double slack = kDriftPerTurn * (std::fabs(x) / (2 * std::numbers::pi) + 1);
        ASSERT_NEAR(IMath::FastSin(x), std::sin(x), kSinBound + slack) << x;
        ASSERT_NEAR(IMath::FastCos(x), std::cos(x), kCosBound + slack) << x;
    }
}

TEST(IMathFastTrig, QuadrantSigns) {
    struct Case {
        double x;
        int sinSign, cosSign;
    };
    const Case cases[] = {{0.3, 1, 1},  {2.0, 1, -1},  {3.5, -1, -1},
                          {5.5, -1, 1}, {-0.3, -1, 1}, {-2.0, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(IMath::FastSin(c.x) > 0 ? 1 : -1, c.sinSign) << c.x;
        EXPECT_EQ(IMath::FastCos(c.x) > 0 ? 1 : -1, c.cosSign) << c.x;
    }
}

// Arguments far beyond a few turns, and non-finite ones, must neither hang nor produce garbage.
TEST(IMathFastTrig, HugeAndNonFiniteArguments) {
    for (double x : {1e6, -1e6, 1e12, 1e300, -1e300}) {
        double s = IMath::FastSin(x), c = IMath::FastCos(x);
        EXPECT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.001) << x;
        EXPECT_TRUE(std::isfinite(c) && std::fabs(c) <= 1.001) << x;
    }
    // Reduction by the single-precision period: 1e6 is ~159155 turns, each off by ~3e-7.
    EXPECT_NEAR(IMath::FastSin(1e6), std::sin(std::fmod(1e6, 6.283185005187988)), kSinBound);
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(IMath::FastSin(x)));
        EXPECT_TRUE(std::isnan(IMath::FastCos(x)));
    }
}

TEST(IMathFastSqrt, IsTheExactSquareRoot) {
    for (double x : {0.0, 1.0, 2.0, 0.25, 1e-300, 12345.678, 1e300})
        EXPECT_EQ(IMath::FastSqrt(x), std::sqrt(x)) << x;
    EXPECT_TRUE(std::isnan(IMath::FastSqrt(-1.0)));
}

TEST(IMathGenRandomInt32, SingleValueRange) {
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(IMath::GenRandomInt32(5, 6), 5);
}

TEST(IMathGenRandomInt32, StaysInHalfOpenRangeAndCoversIt) {
    std::srand(7);
    bool seen[7] = {};
    for (int i = 0; i < 2000; ++i) {
        int32_t v = IMath::GenRandomInt32(-3, 4);
        ASSERT_GE(v, -3);
        ASSERT_LT(v, 4);
        seen[v + 3] = true;
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
}

// Scripts seed the process's standard generator and expect draws from it.
TEST(IMathGenRandomInt32, DrawsFromTheStandardGenerator) {
    std::srand(12345);
    int expected[5];
    for (int& e : expected)
        e = 10 + std::rand() % 90;
    std::srand(12345);
    for (int e : expected)
        EXPECT_EQ(IMath::GenRandomInt32(10, 100), e);
}

TEST(IMathGenRandomInt32, EmptyOrInvertedRangeGivesLow) {
    const int32_t lo = std::numeric_limits<int32_t>::min();
    const int32_t hi = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(IMath::GenRandomInt32(5, 5), 5);
    EXPECT_EQ(IMath::GenRandomInt32(9, 2), 9);
    EXPECT_EQ(IMath::GenRandomInt32(hi, lo), hi);
    EXPECT_EQ(IMath::GenRandomInt32(0, -1), 0);
}

// A span wider than 31 bits overflowed a 32-bit difference; values must still lie in the range.
TEST(IMathGenRandomInt32, WidestRangesDoNotOverflow) {
    const int32_t lo = std::numeric_limits<int32_t>::min();
    const int32_t hi = std::numeric_limits<int32_t>::max();
    for (int i = 0; i < 1000; ++i) {
        int32_t v = IMath::GenRandomInt32(lo, hi);
        EXPECT_LT(v, hi);
        int32_t w = IMath::GenRandomInt32(-2, hi);
        EXPECT_GE(w, -2);
        EXPECT_LT(w, hi);
        int32_t u = IMath::GenRandomInt32(lo, lo + 3);
        EXPECT_GE(u, lo);
        EXPECT_LT(u, lo + 3);
    }
}


} // namespace imathtest
