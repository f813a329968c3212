#include "AppFramework/Utils/IMath.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Single-precision values of 2*pi, 2/pi and pi/2, used in double arithmetic.
constexpr double kTwoPi = 6.283185005187988;
constexpr double kTwoOverPi = 0.6366198062896729;
constexpr double kHalfPi = 1.570796251296997;

// Beyond this many turns the reduction uses fmod instead of repeated subtraction, which would take time
// proportional to the argument (and never end for very large ones).
constexpr double kLoopReductionLimit = 64.0 * kTwoPi;

double sinPoly(double t) {
    double t2 = t * t;
    return t * (1.0 + t2 * (-0.16605 + 0.00761 * t2));
}

double cosPoly(double t) {
    double t2 = t * t;
    return 1.0 + t2 * (-0.4967 + 0.03705 * t2);
}

// Brings x into [0, 2pi] and splits it into a quadrant (0..3) and the remainder r within that quadrant.
void reduce(double x, int& quadrant, double& r) {
    if (std::fabs(x) > kLoopReductionLimit)
        x = std::fmod(x, kTwoPi);
    while (x > kTwoPi)
        x -= kTwoPi;
    while (x < 0.0)
        x += kTwoPi;
    int q = static_cast<int>(x * kTwoOverPi);
    r = x - q * kHalfPi;
    quadrant = q & 3;
}

// A function of period 2pi from its polynomial on the first quadrant: in quadrant q the polynomial is taken
// at the remainder r (q even) or at pi/2 - r (q odd), with the sign signs[q]. Not a number for an infinite or
// undefined argument.
double fromFirstQuadrant(double x, double (*poly)(double), const double (&signs)[4]) {
    if (!std::isfinite(x))
        return std::numeric_limits<double>::quiet_NaN();
    int q;
    double r;
    reduce(x, q, r);
    return signs[q] * poly(q % 2 == 0 ? r : kHalfPi - r);
}

} // namespace

int32_t IMath::GenRandomInt32(int32_t low, int32_t high) {
    if (high <= low)
        return low;
    int64_t span = static_cast<int64_t>(high) - low;
    int64_t value = low + static_cast<int64_t>(std::rand()) % span;
    return static_cast<int32_t>(value);
}

double IMath::FastSin(double x) {
    static constexpr double kSigns[4] = {1.0, 1.0, -1.0, -1.0};
    return fromFirstQuadrant(x, sinPoly, kSigns);
}

double IMath::FastCos(double x) {
    static constexpr double kSigns[4] = {1.0, -1.0, -1.0, 1.0};
    return fromFirstQuadrant(x, cosPoly, kSigns);
}

double IMath::FastSqrt(double x) {
    return std::sqrt(x);
}
