// Texel addressing, bilinear sampling and the blends of the texture span renderers, as packed-word integer
// formulas (red with blue and alpha with green travel together in the 0x00FF00FF lanes). All colour
// arithmetic is unsigned 32-bit and wraps.
#pragma once

#include <cstdint>
#include <cstring>

#include "AppFramework/GRAPHICS/Raster/PolyRasterTypes.h"

namespace polyraster {

// The texture addressing modes of iRenderContext (m_textureWrapU / m_textureWrapV).
enum TextureAddress : int32_t { kAddressClamp = 0, kAddressTile = 1, kAddressEndSpan = 2 };

inline uint32_t loadTexel(const uint8_t* p) noexcept {
    uint32_t t;
    std::memcpy(&t, p, 4);
    return t;
}

// Moves coordinate c (16.16) into 0 … size × 65536 − 1 by `mode`; false when the span ends here.
inline bool addressCoordinate(int32_t& c, int32_t mode, int32_t size) noexcept {
    const int32_t p = size * 65536;
    switch (mode) {
    case kAddressClamp:
        if (c < 0)
            c = 0;
        else if (c >= p)
            c = p - 1;
        return true;
    case kAddressTile: {
        const int32_t n = truncToInt32(float(c) / float(p));
        int32_t r = int32_t(uint32_t(c) - uint32_t(n) * uint32_t(p));
        if (r < 0)
            r = int32_t(uint32_t(r) + uint32_t(p));
        c = r;
        return true;
    }
    case kAddressEndSpan:
        return c >= 0 && c < p;
    default:
        return true;
    }
}

// The bilinear filter of four texels at the filter fractions of (u, v); four equal texels are returned as
// they are.
inline uint32_t bilinearFilter(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, int32_t u,
                               int32_t v) noexcept {
    if (p00 == p10 && p00 == p01 && p00 == p11)
        return p00;
    const uint32_t fu = (uint32_t(u) >> 8) & 255u;
    const uint32_t fv = (uint32_t(v) >> 8) & 255u;
    const uint32_t w00 = ((256u - fv) * (256u - fu)) >> 8;
    const uint32_t w10 = ((256u - fv) * fu) >> 8;
    const uint32_t w01 = (fv * (256u - fu)) >> 8;
    const uint32_t w11 = (fv * fu) >> 8;
    const uint32_t rb = (((p00 & 0xFF00FFu) * w00 + (p10 & 0xFF00FFu) * w10 + (p01 & 0xFF00FFu) * w01 +
                          (p11 & 0xFF00FFu) * w11) >>
                         8) &
                        0xFF00FFu;
    const uint32_t ag = (((p00 >> 8) & 0xFF00FFu) * w00 + ((p10 >> 8) & 0xFF00FFu) * w10 +
                         ((p01 >> 8) & 0xFF00FFu) * w01 + ((p11 >> 8) & 0xFF00FFu) * w11) &
                        0xFF00FF00u;
    return ag | rb;
}

// The bilinear sample at (u, v) with the border texels replicated (0 ≤ u >> 16 < width, the same for v).
inline uint32_t GetPixel_Bilinear_Clamp(int32_t u, int32_t v, const iTextureInfo& texture) noexcept {
    const int32_t iu = u >> 16;
    const int32_t iv = v >> 16;
    const uint8_t* row0 = texture.pixels + size_t(iv) * size_t(texture.pitch);
    const uint8_t* row1 = iv + 1 < texture.height ? row0 + texture.pitch : row0;
    const size_t c0 = size_t(iu) * 4;
    const size_t c1 = iu + 1 < texture.width ? c0 + 4 : c0;
    return bilinearFilter(loadTexel(row0 + c0), loadTexel(row0 + c1), loadTexel(row1 + c0),
                          loadTexel(row1 + c1), u, v);
}

// The bilinear sample at (u, v), wrapping to column 0 and row 0 at the right and bottom borders.
inline uint32_t GetPixel_Bilinear_Tile(int32_t u, int32_t v, const iTextureInfo& texture) noexcept {
    const int32_t iu = u >> 16;
    const int32_t iv = v >> 16;
    const uint8_t* row0 = texture.pixels + size_t(iv) * size_t(texture.pitch);
    const uint8_t* row1 = iv + 1 < texture.height ? row0 + texture.pitch : texture.pixels;
    const size_t c0 = size_t(iu) * 4;
    const size_t c1 = iu + 1 < texture.width ? c0 + 4 : 0;
    return bilinearFilter(loadTexel(row0 + c0), loadTexel(row0 + c1), loadTexel(row1 + c0),
                          loadTexel(row1 + c1), u, v);
}

// The effective weight of sample s under the global alpha g: 0 … 256.
inline uint32_t sampleWeight(uint32_t s, uint32_t g) noexcept {
    return ((g + 1u) * ((s >> 24) + 1u)) >> 8;
}

// s over d by weight k, colour channels only.
inline uint32_t lerpColour(uint32_t s, uint32_t d, uint32_t k) noexcept {
    const uint32_t rb = (((((s & 0xFF00FFu) - (d & 0xFF00FFu)) * k) >> 8) + (d & 0xFF00FFu)) & 0xFF00FFu;
    const uint32_t gg = (((((s & 0xFF00u) - (d & 0xFF00u)) * k) >> 8) + (d & 0xFF00u)) & 0xFF00u;
    return rb | gg;
}

// Premultiplied s scaled by g + 1, plus d scaled by 256 − a; colour channels only.
inline uint32_t premultipliedSum(uint32_t s, uint32_t d, uint32_t g1, uint32_t a) noexcept {
    const uint32_t n = 256u - a;
    const uint32_t rb = ((((s & 0xFF00FFu) * g1) >> 8) + (((d & 0xFF00FFu) * n) >> 8)) & 0xFF00FFu;
    const uint32_t gg = ((((s & 0xFF00u) * g1) >> 8) + (((d & 0xFF00u) * n) >> 8)) & 0xFF00u;
    return rb | gg;
}

inline uint32_t writtenAlpha(uint32_t a) noexcept {
    return a >= 1u ? (a - 1u) << 24 : 0u;
}

// Colour channels of s scaled by k / 256.
inline uint32_t scaledColour(uint32_t s, uint32_t k) noexcept {
    return ((((s & 0xFF00u) * k) >> 8) & 0xFF00u) | ((((s & 0xFF00FFu) * k) >> 8) & 0xFF00FFu);
}

// The four blends: sample s onto destination pixel d with global alpha g (0 … 255).
inline uint32_t blendOpaque(uint32_t s, uint32_t d, uint32_t g) noexcept {
    return 0xFF000000u | lerpColour(s, d, sampleWeight(s, g));
}

inline uint32_t blendOpaquePremultiplied(uint32_t s, uint32_t d, uint32_t g) noexcept {
    return 0xFF000000u | premultipliedSum(s, d, g + 1u, sampleWeight(s, g));
}

inline uint32_t blendAlpha(uint32_t s, uint32_t d, uint32_t g) noexcept {
    const uint32_t a = sampleWeight(s, g);
    const uint32_t da = d >> 24;
    if (da == 255u)
        return 0xFF000000u | lerpColour(s, d, a);
    if (da == 0u)
        return writtenAlpha(a) | scaledColour(s, a);
    return writtenAlpha(a) | lerpColour(s, d, a);
}

inline uint32_t blendAlphaPremultiplied(uint32_t s, uint32_t d, uint32_t g) noexcept {
    const uint32_t a = sampleWeight(s, g);
    const uint32_t da = d >> 24;
    if (da == 0u)
        return writtenAlpha(a) | scaledColour(s, g + 1u);
    if (da == 255u)
        return 0xFF000000u | premultipliedSum(s, d, g + 1u, a);
    return writtenAlpha(a) | premultipliedSum(s, d, g + 1u, a);
}

} // namespace polyraster
