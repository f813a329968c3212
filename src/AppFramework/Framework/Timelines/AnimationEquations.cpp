/*
 * Computes the value of an eased run from an equation number. EvaluateEquation answers the linear
 * case itself, gives 0.0 for numbers outside the table's range, and otherwise splits the number
 * into a row of kFamilies and one of four variants. Three variants are functions held in the row;
 * the fourth, OutIn, is put together by outIn from the row's Out and In. The curves share one
 * signature and keep no state, so the result depends on the arguments alone.
 */
#include "AppFramework/Framework/Timelines/AnimationEquations.h"

#include <cmath>

namespace Animation {
namespace easing_equations_detail {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
// Sets how far the Back curves swing past their ends: with 1.70158 backIn dips about 10% of c
// below b before it rises, and backOut passes b + c by as much.
constexpr double kBack = 1.70158;
// kBack times 1.525. Each half of backInOut covers just c / 2, so it needs the larger factor to
// overshoot by the same 10% or so of the whole c.
constexpr double kBackInOut = 2.5949095;

using Equation = double (*)(double t, double b, double c, double d);

double quadOut(double t, double b, double c, double d) {
    const double u = t / d;
    return -c * u * (u - 2) + b;
}
double quadIn(double t, double b, double c, double d) {
    const double u = t / d;
    return c * u * u + b;
}
// s runs from 0 to 2, with the halves meeting at s = 1. There both forms give c / 2 + b, so the
// curve has no jump; at s = 2 the second gives -c / 2 * (1 * -1 - 1) = c.
double quadInOut(double t, double b, double c, double d) {
    const double s = t / (d * 0.5);
    if (s < 1)
        return c / 2 * s * s + b;
    return -c / 2 * ((s - 1) * (s - 3) - 1) + b;
}

double expoOut(double t, double b, double c, double d) {
    // The formula never quite arrives: at t = d it still lacks 2^-10, or c / 1024. The exact test
    // makes the run end on b + c.
    if (t == d)
        return b + c;
    return c * (1 - std::exp2(-10 * t / d)) + b;
}
double expoIn(double t, double b, double c, double d) {
    // The mirror case of expoOut: at t = 0 the formula would start c / 1024 away from b, while at
    // t = d the exponent is 0 and the end is exact.
    if (t == 0)
        return b;
    return c * std::exp2(10 * (t / d - 1)) + b;
}
double expoInOut(double t, double b, double c, double d) {
    if (t == 0)
        return b;
    if (t == d)
        return b + c;
    const double s = t / (d * 0.5);
    if (s < 1)
        return c / 2 * std::exp2(10 * (s - 1)) + b;
    return c / 2 * (2 - std::exp2(-10 * (s - 1))) + b;
}

double cubicOut(double t, double b, double c, double d) {
    // v runs from -1 to 0, so v cubed plus 1 runs from 0 to 1. The other Out curves of this shape
    // use the same shift.
    const double v = t / d - 1;
    return c * (v * v * v + 1) + b;
}
double cubicIn(double t, double b, double c, double d) {
    const double u = t / d;
    return c * u * u * u + b;
}
double cubicInOut(double t, double b, double c, double d) {
    const double s = t / (d * 0.5);
    if (s < 1)
        return c / 2 * s * s * s + b;
    const double v = s - 2;
    return c / 2 * (v * v * v + 2) + b;
}

double quartOut(double t, double b, double c, double d) {
    const double v = t / d - 1;
    // An even power loses the sign of v, so the curve is written as 1 - v^4, hence the negated c;
    // the odd powers add 1 instead.
    return -c * (v * v * v * v - 1) + b;
}
double quartIn(double t, double b, double c, double d) {
    const double u = t / d;
    return c * u * u * u * u + b;
}
double quartInOut(double t, double b, double c, double d) {
    const double s = t / (d * 0.5);
    if (s < 1)
        return c / 2 * s * s * s * s + b;
    const double v = s - 2;
    return -c / 2 * (v * v * v * v - 2) + b;
}

double quintOut(double t, double b, double c, double d) {
    const double v = t / d - 1;
    return c * (v * v * v * v * v + 1) + b;
}
double quintIn(double t, double b, double c, double d) {
    const double u = t / d;
    return c * u * u * u * u * u + b;
}
double quintInOut(double t, double b, double c, double d) {
    const double s = t / (d * 0.5);
    if (s < 1)
        return c / 2 * s * s * s * s * s + b;
    const double v = s - 2;
    return c / 2 * (v * v * v * v * v + 2) + b;
}

double circOut(double t, double b, double c, double d) {
    const double v = t / d - 1;
    return c * std::sqrt(1 - v * v) + b;
}
double circIn(double t, double b, double c, double d) {
    // t must stay within -d..d here: past that the radicand is negative and sqrt returns NaN, and
    // EvaluateEquation does not clamp t.
    const double u = t / d;
    return -c * (std::sqrt(1 - u * u) - 1) + b;
}
double circInOut(double t, double b, double c, double d) {
    const double s = t / (d * 0.5);
    if (s < 1)
        return -c / 2 * (std::sqrt(1 - s * s) - 1) + b;
    const double v = s - 2;
    return c / 2 * (std::sqrt(1 - v * v) + 1) + b;
}

double sineOut(double t, double b, double c, double d) {
    return c * std::sin(t / d * kHalfPi) + b;
}
double sineIn(double t, double b, double c, double d) {
    return -c * std::cos(t / d * kHalfPi) + c + b;
}

double elasticOut(double t, double b, double c, double d) {
    const double u = t / d;
    if (u == 1)
        return b + c;
    // The swing has a period of 0.3 d and is shifted by a quarter period. At t = 0 the sine is
    // therefore -1 and the terms -c + c cancel, leaving b. At the end a remainder of c / 2048
    // would stay, which the test above avoids.
    const double p = d * 0.3;
    const double q = p * 0.25;
    return c * std::exp2(-10 * u) * std::sin((u * d - q) * kTwoPi / p) + c + b;
}
double elasticIn(double t, double b, double c, double d) {
    const double u = t / d;
    if (u == 1)
        return b + c;
    const double p = d * 0.3;
    const double q = p * 0.25;
    const double v = u - 1;
    return -(c * std::exp2(10 * v) * std::sin((v * d - q) * kTwoPi / p)) + b;
}
double elasticInOut(double t, double b, double c, double d) {
    const double s = t / (d * 0.5);
    if (s == 2)
        return b + c;
    const double p = d * (0.3 * 1.5);
    const double q = p * 0.25;
    // v runs from -1 to 1 and the halves meet at v = 0, where the sine is -1 and both forms give c
    // / 2 + b.
    const double v = s - 1;
    if (s < 1)
        return -0.5 * (c * std::exp2(10 * v) * std::sin((v * d - q) * kTwoPi / p)) + b;
    return c * std::exp2(-10 * v) * std::sin((v * d - q) * kTwoPi / p) * 0.5 + c + b;
}

double bounceOut(double t, double b, double c, double d) {
    // Four parabolas with the factor 7.5625 = 2.75 squared, so the first reaches 1 at u = 1 /
    // 2.75. Each later arc is centred on the subtracted value and dips to its added constant
    // there. For u = 0.5 the second arc gives 7.5625 * (-1/22)^2 + 0.75 = 0.765625.
    double u = t / d;
    if (u < 1 / 2.75)
        return c * (7.5625 * u * u) + b;
    if (u < 2 / 2.75) {
        u -= 1.5 / 2.75;
        return c * (7.5625 * u * u + 0.75) + b;
    }
    if (u < 2.5 / 2.75) {
        u -= 2.25 / 2.75;
        return c * (7.5625 * u * u + 0.9375) + b;
    }
    u -= 2.625 / 2.75;
    return c * (7.5625 * u * u + 0.984375) + b;
}
double bounceIn(double t, double b, double c, double d) {
    // bounceOut run backwards and turned over. It gets 0 as its start so that b is added once,
    // outside.
    return c - bounceOut(d - t, 0, c, d) + b;
}

double backOut(double t, double b, double c, double d) {
    const double v = t / d - 1;
    return c * (v * v * ((kBack + 1) * v + kBack) + 1) + b;
}
double backIn(double t, double b, double c, double d) {
    const double u = t / d;
    return c * u * u * ((kBack + 1) * u - kBack) + b;
}
double backInOut(double t, double b, double c, double d) {
    const double s = t / (d * 0.5);
    if (s < 1)
        return c / 2 * (s * s * ((kBackInOut + 1) * s - kBackInOut)) + b;
    const double v = s - 2;
    return c / 2 * (v * v * ((kBackInOut + 1) * v + kBackInOut) + 2) + b;
}

// The second half of the run takes the In curve from the midpoint; both halves keep the whole duration.
double outIn(Equation out, Equation in, double t, double b, double c, double d) {
    if (t < d * 0.5)
        return out(t * 2, b, c * 0.5, d);
    // At t = 0.75 d the In curve gets time 0.5 d; for quad that is b + c / 2 + (c / 2) * 0.25 = b
    // + 0.625 c.
    return in(t * 2 - d, b + c * 0.5, c * 0.5, d);
}

struct Family {
    Equation out;
    Equation in;
    Equation inOut;
};

// Families in file order: equation 2 + 4k is family k's Out, then In, InOut and OutIn. Sine's InOut is its
// Out curve.
constexpr Family kFamilies[] = {
    {quadOut, quadIn, quadInOut},
    {expoOut, expoIn, expoInOut},
    {cubicOut, cubicIn, cubicInOut},
    {quartOut, quartIn, quartInOut},
    {quintOut, quintIn, quintInOut},
    {circOut, circIn, circInOut},
    {sineOut, sineIn, sineOut},
    {elasticOut, elasticIn, elasticInOut},
    {bounceOut, bounceIn, Animation::BounceEaseInOut},
    {backOut, backIn, backInOut},
};

} // namespace easing_equations_detail

double BounceEaseInOut(double t, double b, double c, double d) {
    using namespace easing_equations_detail;
    // Each half runs its curve over the whole c and halves the result. The start is passed as 0
    // because b would otherwise be halved too.
    if (t < d * 0.5)
        return bounceIn(t * 2, 0, c, d) * 0.5 + b;
    return bounceOut(t * 2 - d, 0, c, d) * 0.5 + c * 0.5 + b;
}

double BounceEaseOutIn(double t, double b, double c, double d) {
    using namespace easing_equations_detail;
    return outIn(bounceOut, bounceIn, t, b, c, d);
}

double EvaluateEquation(AnimationEquations equation, double t, double b, double c, double d) {
    using namespace easing_equations_detail;
    const int32_t number = static_cast<int32_t>(equation);
    constexpr int32_t kLinear = static_cast<int32_t>(AnimationEquations::Linear);
    constexpr int32_t kFirstEased = static_cast<int32_t>(AnimationEquations::QuadEaseOut);
    constexpr int32_t kLastEased = static_cast<int32_t>(AnimationEquations::BackEaseOutIn);
    if (number == kLinear)
        return c * t / d + b;
    // Keeps the index below within the ten rows: the last number, 41, gives (41 - 2) / 4 = 9.
    // Linear lies below this range, so it has to be handled first.
    if (number < kFirstEased || number > kLastEased)
        return 0.0;
    // Number 24, for example, gives 22: row 5 is circ and remainder 2 is its InOut.
    const Family& family = kFamilies[(number - kFirstEased) / 4];
    switch ((number - kFirstEased) % 4) {
    case 0:
        return family.out(t, b, c, d);
    case 1:
        return family.in(t, b, c, d);
    case 2:
        return family.inOut(t, b, c, d);
    default:
        return outIn(family.out, family.in, t, b, c, d);
    }
}

} // namespace Animation
