// Four-pixel forms of the blends of BltBlend.h (SSE2, which every x86-64 processor has). Each 32-bit lane
// holds one 0xAARRGGBB pixel and goes through the same packed word formulas as the scalar forms: the
// products are taken per 16-bit half (_mm_mullo_epi16), which equals the 32-bit product wherever the
// scalar formula's low half cannot carry into its high half (every factor here is at most 256 against a
// byte), and the shifts, sums and masks are 32-bit, so carries across bytes come out as they do there.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define ORR_BLT_VECTOR 1

namespace bltvec {

// A value held in the low 16 bits of each lane, copied into the high 16 bits as well.
inline __m128i bothHalves(__m128i x) {
    return _mm_or_si128(x, _mm_slli_epi32(x, 16));
}

inline __m128i alphaOf(__m128i p) {
    return _mm_srli_epi32(p, 24);
}

// bltblend::straightOver with a (0-255) in both 16-bit halves of each lane. Every step of the scalar form
// stays inside its 16-bit half (products at most 65408, sums at most 509), so it runs on halves here:
// (x >> 8) & kRB is a 16-bit shift, and a byte kept and moved up is a 16-bit left shift.
inline __m128i straightOver(__m128i c, __m128i d, __m128i a2) {
    const __m128i rbMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i half = _mm_set1_epi32(0x00800080);
    const __m128i x = _mm_sub_epi16(rbMask, a2);
    const __m128i inv = _mm_add_epi16(x, _mm_srli_epi16(x, 7));
    const __m128i rb =
        _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, rbMask), inv), half), 8),
                      _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(c, rbMask), a2), 8));
    // Green over the low half; the alpha half takes 256 · a >> 8 = a from the source side.
    const __m128i cG1 = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(c, 8), _mm_set1_epi32(0x0000FFFF)),
                                     _mm_set1_epi32(0x01000000));
    const __m128i ga =
        _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(d, 8), inv), half), 8),
                      _mm_srli_epi16(_mm_mullo_epi16(cG1, a2), 8));
    return _mm_or_si128(_mm_and_si128(rb, rbMask), _mm_slli_epi16(ga, 8));
}

// x / 255 for 0 <= x <= 65535 in each 16-bit half: (x · 0x8081) >> 23, exact over the whole range (checked
// for every x), two steps.
inline __m128i div255Halves(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(int16_t(0x8081))), 7);
}

// bltblend::premOver with f (1-256) and m (0-256) per lane.
inline __m128i premOver(__m128i s, __m128i d, __m128i f, __m128i m) {
    const __m128i rbMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i byte = _mm_set1_epi32(255);
    const __m128i rb = _mm_and_si128(
        _mm_add_epi32(_mm_srli_epi32(_mm_mullo_epi16(_mm_and_si128(s, rbMask), bothHalves(f)), 8),
                      _mm_srli_epi32(_mm_mullo_epi16(_mm_and_si128(d, rbMask), bothHalves(m)), 8)),
        rbMask);
    // ((s & G) * f) >> 8 is the green byte times f, exactly.
    const __m128i g =
        _mm_and_si128(_mm_add_epi32(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(s, 8), byte), f),
                                    _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(d, 8), byte), m)),
                      _mm_set1_epi32(0x0000FF00));
    return _mm_or_si128(_mm_or_si128(rb, g), _mm_set1_epi32(int32_t(0xFF000000u)));
}

// bltblend::premAlpha with a per lane.
inline __m128i premAlpha(__m128i s, __m128i d, __m128i a) {
    const __m128i rbMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i inv = _mm_sub_epi32(_mm_set1_epi32(256), a);
    const __m128i rb = _mm_and_si128(
        _mm_add_epi32(_mm_srli_epi32(_mm_mullo_epi16(_mm_and_si128(d, rbMask), bothHalves(inv)), 8),
                      _mm_and_si128(s, rbMask)),
        rbMask);
    const __m128i g = _mm_and_si128(
        _mm_add_epi32(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(d, 8), _mm_set1_epi32(255)), inv),
                      _mm_and_si128(s, _mm_set1_epi32(0x0000FF00))),
        _mm_set1_epi32(0x0000FF00));
    return _mm_or_si128(_mm_or_si128(rb, g), _mm_set1_epi32(int32_t(0xFF000000u)));
}

// bltblend::premGlobal at global alpha g (below 255).
inline __m128i premGlobal(__m128i s, __m128i d, uint32_t g) {
    const __m128i g1 = _mm_set1_epi32(int32_t(g + 1));
    const __m128i a = _mm_srli_epi32(_mm_mullo_epi16(_mm_add_epi32(alphaOf(s), _mm_set1_epi32(1)), g1), 8);
    return premOver(s, d, g1, _mm_sub_epi32(_mm_set1_epi32(256), a));
}

// keep ? d : value, per lane.
inline __m128i select(__m128i keep, __m128i d, __m128i value) {
    return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, value));
}

// Lanes whose pixel p has (p & key) == 0.
inline __m128i emptyUnder(__m128i p, __m128i key) {
    return _mm_cmpeq_epi32(_mm_and_si128(p, key), _mm_setzero_si128());
}

inline __m128i load(const uint8_t* p, long i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
}

inline void store(uint8_t* p, long i, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), v);
}

// Four pixels at a time is the scalar loop's result only when the rows do not overlap.
inline bool separate(const uint8_t* a, const uint8_t* b, long n) {
    const std::uintptr_t x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = std::uintptr_t(n) * 4;
    return x + bytes <= y || y + bytes <= x;
}

} // namespace bltvec
#endif
