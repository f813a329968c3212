// The integer blends of the row functions. Packed forms work on two channels at once (red and blue in one
// word, green in another) and keep the carries the packed products make across bytes: results are these
// word formulas bit for bit, not per-channel approximations.
#pragma once

#include <cstdint>

namespace bltblend {

constexpr uint32_t kRB = 0x00FF00FFu;
constexpr uint32_t kG = 0x0000FF00u;

inline uint32_t alphaOf(uint32_t p) {
    return p >> 24;
}

// Straight over: colour c with alpha a (0-255) over d; every byte modulo 256. Computed two channels per word
// (blue and red, green and alpha): each 16-bit lane holds at most 65408 before the shift and 509 after the
// sum, so no lane carries into the next and the result is the per-channel formula exactly.
inline uint32_t straightOver(uint32_t c, uint32_t d, uint32_t a) {
    const uint32_t x = 255 - a;
    const uint32_t inv = x + (x >> 7);
    const uint32_t rb = ((((d & kRB) * inv + 0x00800080u) >> 8) & kRB) + ((((c & kRB) * a) >> 8) & kRB);
    const uint32_t ga =
        (((((d >> 8) & kRB) * inv + 0x00800080u) >> 8) & kRB) + (((((c >> 8) & 255) * a) >> 8) | (a << 16));
    return (rb & kRB) | ((ga & kRB) << 8);
}

// Straight fill: c scaled by (a + 1) / 256 with alpha a.
inline uint32_t straightFill(uint32_t c, uint32_t a) {
    return (((c & kRB) * (a + 1) >> 8) & kRB) | (((c & kG) * (a + 1) >> 8) & kG) | (a << 24);
}

// Premultiplied over: source factor f (1-256), destination factor m (0-256); alpha 255.
inline uint32_t premOver(uint32_t s, uint32_t d, uint32_t f, uint32_t m) {
    return ((((s & kRB) * f >> 8) + ((d & kRB) * m >> 8)) & kRB) |
           ((((s & kG) * f >> 8) + ((d & kG) * m >> 8)) & kG) | 0xFF000000u;
}

// Premultiplied fill: s scaled by f / 256, alpha 255.
inline uint32_t premFill(uint32_t s, uint32_t f) {
    return (((s & kRB) * f >> 8) & kRB) | (((s & kG) * f >> 8) & kG) | 0xFF000000u;
}

// P: premultiplied s with alpha a over d (the source is added unscaled).
inline uint32_t premAlpha(uint32_t s, uint32_t d, uint32_t a) {
    const uint32_t inv = 256 - a;
    return ((((d & kRB) * inv >> 8) + (s & kRB)) & kRB) | ((((d & kG) * inv >> 8) + (s & kG)) & kG) |
           0xFF000000u;
}

// PG: premultiplied s at global alpha g (below 255) over d.
inline uint32_t premGlobal(uint32_t s, uint32_t d, uint32_t g) {
    const uint32_t g1 = g + 1;
    const uint32_t a = ((alphaOf(s) + 1) * g1) >> 8;
    return premOver(s, d, g1, 256 - a);
}

// L: colour c at global alpha g over d, per colour channel; d's alpha byte is kept.
inline uint32_t linear(uint32_t c, uint32_t d, uint32_t g) {
    uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t ch = (g * ((c >> shift) & 255) + ((d >> shift) & 255) * (255 - g)) / 255;
        out |= (ch & 255) << shift;
    }
    return out;
}

} // namespace bltblend
