// The direction of a float vector, as the float that rounding the double-precision library atan2 of its
// components gives (`static_cast<float>(std::atan2(double(y), double(x)))`), bit for bit, at a fraction of
// the cost: path nodes work out one direction per point passed, every frame. The double result comes from a
// table of eight arctangents and a short series (a few ulps from the library's); rounding it to float can
// only differ from rounding the library's when the two lie on either side of a point halfway between two
// floats, so a result that close to one (about one in sixty thousand) is asked of the library instead, and so
// are zeros, infinities, NaNs and results too small for a normal float.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pathangle {

// atan2(y, x) in double precision for finite, non-zero components whose smaller-to-larger magnitude ratio
// is at least 2^-100; within a few ulps of the exact value.
inline double atan2Reduced(double y, double x) {
    // atan(k/8), k = 0..8, rounded to double.
    static constexpr double kAtanEighths[9] = {
        0.0,
        0x1.fd5ba9aac2f6ep-4,
        0x1.f5b75f92c80ddp-3,
        0x1.6f61941e4def1p-2,
        0x1.dac670561bb4fp-2,
        0x1.1e00babdefeb4p-1,
        0x1.4978fa3269ee1p-1,
        0x1.700a7c5784634p-1,
        0x1.921fb54442d18p-1,
    };
    // Pi and pi/2 as a sum of two doubles.
    constexpr double kPiHi = 0x1.921fb54442d18p+1, kPiLo = 0x1.1a62633145c07p-53;
    constexpr double kHalfPiHi = 0x1.921fb54442d18p+0, kHalfPiLo = 0x1.1a62633145c07p-54;
    const double ay = std::fabs(y), ax = std::fabs(x);
    const bool steep = ay > ax;
    const double lo = steep ? ax : ay, hi = steep ? ay : ax; // atan(lo / hi) in [0, pi/4] is wanted
    // atan(lo/hi) = atan(c) + atan(u), c the eighth nearest to lo/hi, |u| <= 1/16: seven terms of the series
    // leave an error far below an ulp. The eighth is found without dividing: k counts the midpoints between
    // eighths, (2j - 1)/16, that lo/hi passes (eight independent products and comparisons instead of a
    // division the rest would wait for; exact for components that are floats).
    static constexpr double kMidEighths[8] = {1.0 / 16, 3.0 / 16,  5.0 / 16,  7.0 / 16,
                                              9.0 / 16, 11.0 / 16, 13.0 / 16, 15.0 / 16};
#if defined(__SSE2__)
    // (two midpoints to an instruction: each comparison passed leaves an eighth in its lane, and the lanes
    // are summed, exactly, into c itself: the division below waits for no conversion of a count; the same
    // products and comparisons as below)
    const __m128d h = _mm_set1_pd(hi), l = _mm_set1_pd(lo), eighth = _mm_set1_pd(0.125);
    const auto passed = [&](int i) {
        return _mm_and_pd(eighth, _mm_cmpgt_pd(l, _mm_mul_pd(h, _mm_loadu_pd(kMidEighths + i))));
    };
    const __m128d sums = _mm_add_pd(_mm_add_pd(passed(0), passed(2)), _mm_add_pd(passed(4), passed(6)));
    const double c = _mm_cvtsd_f64(_mm_add_sd(sums, _mm_unpackhi_pd(sums, sums)));
    const int k = static_cast<int>(c * 8.0);
#else
    int k = 0;
    for (double mid : kMidEighths)
        k += lo > hi * mid ? 1 : 0;
    const double c = k * 0.125;
#endif
    const double u = (lo - c * hi) / (hi + c * lo);
    const double s = u * u, s2 = s * s, s4 = s2 * s2;
    const double series = u + u * s *
                                  ((-1.0 / 3.0 + s * (1.0 / 5.0)) + s2 * (-1.0 / 7.0 + s * (1.0 / 9.0)) +
                                   s4 * (-1.0 / 11.0 + s * (1.0 / 13.0)));
    double r = kAtanEighths[k] + series;
    if (steep)
        r = (kHalfPiHi - r) + kHalfPiLo;
    if (x < 0.0)
        r = (kPiHi - r) + kPiLo;
    return y < 0.0 ? -r : r;
}

inline float atan2AsFloat(float y, float x) {
    const double dy = y, dx = x;
    const double ay = std::fabs(dy), ax = std::fabs(dx);
    // (NaNs fail every comparison)
    if (ax > 0.0 && ay > 0.0 && ax <= DBL_MAX && ay <= DBL_MAX &&
        (ay > ax ? ax : ay) >= 0x1p-100 * (ay > ax ? ay : ax)) {
        const double r = atan2Reduced(dy, dx);
        // The 29 bits that rounding to float drops; halfway is 1 followed by 28 zeros. 4,096 ulps is far more
        // than the two results can differ by.
        const int64_t dropped = static_cast<int64_t>(std::bit_cast<uint64_t>(r) & ((uint64_t{1} << 29) - 1));
        const int64_t fromHalfway = dropped - (int64_t{1} << 28);
        if (fromHalfway > 4096 || fromHalfway < -4096)
            return static_cast<float>(r);
    }
    return static_cast<float>(std::atan2(dy, dx));
}

} // namespace pathangle
