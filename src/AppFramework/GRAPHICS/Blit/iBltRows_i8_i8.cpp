// Row functions from 8-bit palette sources onto 8-bit palette canvases (and the 8-bit row buffers of the
// run-length full road): copies, mirroring, transparency, scaling, tiling and the blend through the colour
// converter's inverse table.
#include <algorithm>
#include <cstring>

#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/BltRows.h"

namespace {

inline long rowBytes8(int32_t n) {
    return n > 0 ? long(n) : 0;
}

// True when none of the eight bytes of v is 0 (the classic has-zero-byte test, negated).
inline bool noZeroByte8(uint64_t v) {
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) == 0;
}

// L per channel of two palette colours (byte 0 blue, 1 green, 2 red), reduced to the 15-bit value of the
// converter's inverse table: blue in bits 10-14, green in bits 5-9, red in bits 0-4.
inline unsigned linear15(uint32_t c, uint32_t d, uint32_t g) {
    const auto channel = [c, d, g](int shift) {
        return ((g * ((c >> shift) & 255) + ((d >> shift) & 255) * (255 - g)) / 255) & 255;
    };
    return ((channel(0) >> 3) << 10) | ((channel(8) >> 3) << 5) | (channel(16) >> 3);
}

} // namespace

void blt_i8_i8(iRowInfo& row) {
    const long n = rowBytes8(row.m_srcWidth);
    if (n > 0)
        std::memcpy(row.m_dst, row.m_src, size_t(n));
}

void bltFlip_i8_i8(iRowInfo& row) {
    const long n = rowBytes8(row.m_srcWidth);
    const uint8_t* src = row.m_src;
    uint8_t* dst = row.m_dst;
    for (long i = 0; i < n; ++i)
        dst[i] = src[n - 1 - i];
}

void bltTrans_i8_i8(iRowInfo& row) {
    const long n = rowBytes8(int32_t(row.m_width));
    const uint8_t* src = row.m_src;
    uint8_t* dst = row.m_dst;
    long i = 0;
    // Eight indexes at a time where none of them is 0 (the common case inside an image).
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, src + i, 8);
        if (noZeroByte8(v)) {
            std::memcpy(dst + i, &v, 8);
            continue;
        }
        for (long k = i; k < i + 8; ++k)
            if (src[k] != 0)
                dst[k] = src[k];
    }
    for (; i < n; ++i)
        if (src[i] != 0)
            dst[i] = src[i];
}

void bltScaled_i8_i8(iRowInfo& row) {
    const uint8_t* src = row.m_src;
    uint8_t* dst = row.m_dst;
    bltpix::stepScaled(row.m_srcWidth, int32_t(row.m_width),
                       [src, dst](long di, long si) { dst[di] = src[si]; });
}

void bltTile_i8_i8(iRowInfo& row) {
    const long n = rowBytes8(int32_t(row.m_width));
    const long tile = rowBytes8(row.m_srcWidth);
    if (tile == 0)
        return;
    for (long at = 0; at < n; at += tile)
        std::memcpy(row.m_dst + at, row.m_src, size_t(std::min(tile, n - at)));
}

void bltAlpha_i8_i8(iRowInfo& row) {
    const IColorConverter* converter = row.m_converter;
    if (converter == nullptr)
        return;
    const RGBA_t* colours = converter->GetEntries();
    const uint32_t g = uint32_t(row.m_alpha) & 255;
    const long n = rowBytes8(int32_t(row.m_width));
    const uint8_t* src = row.m_src;
    uint8_t* dst = row.m_dst;
    for (long i = 0; i < n; ++i) {
        if (src[i] == 0)
            continue;
        const unsigned value = linear15(bltpix::entry(colours, src[i]), bltpix::entry(colours, dst[i]), g);
        dst[i] = converter->GetIndex(value);
    }
}
