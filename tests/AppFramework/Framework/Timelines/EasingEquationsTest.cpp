// The easing equations against an independent Python transcription of their table, on a grid of times that
// includes the ends, the midpoint, just below the end, the Bounce thresholds and times outside the run.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Timelines/AnimationEquations.h"
#include "TestSupport/RunProgram.h"

namespace easingequationstest {

using Animation::AnimationEquations;

// strtod accepts hexadecimal floats, which carry a double without decimal rounding, and also
// "nan", which the comparison below relies on. Text that it cannot parse gives 0 and no error.
double hexToDouble(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// Reads one case per seven whitespace-separated fields and evaluates the same equation here. The
// numbers stay as text until they are needed, so that a failure message can quote them exactly as
// the script printed them.
TEST(EasingEquations, AgreeWithTheReferenceScript) {
    const std::string out = testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/Framework/easing_reference.py")});
    std::istringstream lines(out);
    int cases = 0;
    int equation = 0;
    std::string t, b, c, d, expected;
    int exact = 0;
    // The loop ends at the first field that cannot be read, so malformed output also stops it,
    // without an error of its own.
    while (lines >> equation >> t >> b >> c >> d >> expected >> exact) {
        ++cases;
        const double want = hexToDouble(expected);
        const double bv = hexToDouble(b);
        const double cv = hexToDouble(c);
        const double got = Animation::EvaluateEquation(static_cast<AnimationEquations>(equation),
                                                       hexToDouble(t), bv, cv, hexToDouble(d));
        const std::string where =
            "equation " + std::to_string(equation) + " at t=" + t + " b=" + b + " c=" + c + " d=" + d;
        // NaN compares unequal to itself, so it needs its own branch; both comparisons below would
        // fail even when the two sides agree.
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << where;
        } else if (exact != 0) {
            EXPECT_EQ(got, want) << where << " (a special case is exact)";
        } else {
            // The tolerance grows with the size of the run: b = 10 and c = 20 allow 3e-11. With b
            // and c both 0 it is 0 and the values must match exactly.
            EXPECT_NEAR(got, want, 1e-12 * (std::fabs(bv) + std::fabs(cv))) << where;
        }
    }
    // Without this check, an empty output would skip the loop and let the test pass.
    EXPECT_GT(cases, 0) << "the reference script printed nothing";
}

TEST(EasingEquations, NamedValuesAndIdentities) {
    // Expected values follow b + c * curve(t): equation 2 at half time is 10 + 20 * 0.75 = 25, and
    // equation 3 is 10 + 20 * 0.25 = 15. The numbers 0, 42 and -1 give plain 0, not the start
    // value 10.
    struct Case {
        int equation;
        double t;
        double expected;
    };
    // b = 10, c = 20, d = 1.
    const Case cases[] = {
        {1, 0.5, 20.0}, {2, 0.5, 25.0}, {3, 0.5, 15.0},  {34, 0.5, 25.3125}, {34, 1.0, 30.0},
        {6, 1.0, 30.0}, {7, 0.0, 10.0}, {30, 1.0, 30.0}, {31, 1.0, 30.0},    {0, 0.5, 0.0},
        {42, 0.5, 0.0}, {-1, 0.5, 0.0}, {9, 0.5, 20.0},  {5, 0.5, 20.0},     {41, 0.5, 20.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Animation::EvaluateEquation(static_cast<AnimationEquations>(c.equation), c.t, 10, 20, 1),
                  c.expected)
            << "equation " << c.equation << " at " << c.t;
    // 0.36 lies just below the first Bounce threshold, 1 / 2.75: 7.5625 * 0.36 * 0.36 = 0.9801,
    // and 10 + 20 * 0.9801 = 29.602.
    EXPECT_NEAR(Animation::EvaluateEquation(Animation::AnimationEquations::BounceEaseOut, 0.36, 10, 20, 1),
                29.602, 1e-9);
    // The curve begins slightly below the start value, by about 0.0098. The tolerance is smaller
    // than that, so a plain 10 would fail.
    EXPECT_NEAR(Animation::EvaluateEquation(Animation::AnimationEquations::ElasticEaseIn, 0.0, 10, 20, 1),
                10.0 - 20.0 / 2048, 1e-3);
    // Uses the largest double below 1. The curve is still short of the end there, by about 20 /
    // 1024, so the full end value must not appear before t equals d.
    EXPECT_LT(Animation::EvaluateEquation(Animation::AnimationEquations::ExpoEaseOut,
                                          std::nextafter(1.0, 0.0), 10, 20, 1),
              30.0);
    // The Back curves leave the range of 10 to 30: the ease-in dips below the start and the
    // ease-out rises above the end.
    EXPECT_LT(Animation::EvaluateEquation(Animation::AnimationEquations::BackEaseIn, 0.4, 10, 20, 1), 8.1);
    EXPECT_GT(Animation::EvaluateEquation(Animation::AnimationEquations::BackEaseOut, 0.6, 10, 20, 1), 31.9);
    // SineEaseInOut is expected to give exactly the SineEaseOut result, also for a falling run and
    // for times before 0 and after d = 1.5.
    for (double t : {-0.5, 0.0, 0.1, 0.5, 0.77, 1.0, 2.0})
        EXPECT_EQ(Animation::EvaluateEquation(Animation::AnimationEquations::SineEaseInOut, t, 3, -8, 1.5),
                  Animation::EvaluateEquation(Animation::AnimationEquations::SineEaseOut, t, 3, -8, 1.5));
    // The two Bounce functions can also be called directly; they must match the lookup by equation
    // number bit for bit.
    EXPECT_EQ(Animation::BounceEaseInOut(0.25, 1, 2, 1),
              Animation::EvaluateEquation(Animation::AnimationEquations::BounceEaseInOut, 0.25, 1, 2, 1));
    EXPECT_EQ(Animation::BounceEaseOutIn(0.75, 1, 2, 1),
              Animation::EvaluateEquation(Animation::AnimationEquations::BounceEaseOutIn, 0.75, 1, 2, 1));
}

} // namespace easingequationstest
