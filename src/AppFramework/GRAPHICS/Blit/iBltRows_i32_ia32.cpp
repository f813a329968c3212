// Row functions from 32-bit sources with alpha (kPix32Alpha). An empty pixel is one whose bits under the key
// mask are all 0; the transparent and mask kinds fill an empty destination pixel instead of blending over it.
#include <algorithm>
#include <cstring>

#include "AppFramework/GRAPHICS/Blit/BltBlend.h"
#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/BltRows.h"

using bltblend::premFill;
using bltblend::premOver;
using bltblend::straightFill;
using bltblend::straightOver;
using bltpix::load32;
using bltpix::store32;

namespace {

// Clamps negative counts to 0 before they are used as loop bounds or turned into byte counts.
inline long rowsIA32Count(int32_t n) {
    return n > 0 ? long(n) : 0;
}

inline uint32_t rowsIA32Trans(uint32_t s, uint32_t d, uint32_t key, bool premultiplied) {
    const uint32_t a = s >> 24;
    // A pixel of alpha 0 arrives here only if it has other bits under the key; like an opaque one
    // it replaces the destination whole.
    if (a == 0 || a == 255)
        return s;
    const bool dEmpty = (d & key) == 0;
    // The two factors are in 256ths: the premultiplied source counts in full (256), and the
    // destination with what its alpha leaves, 128 for a = 128. Over an empty destination the
    // colour is kept and only the alpha byte is set to 255.
    if (premultiplied)
        return dEmpty ? (s | 0xFF000000u) : premOver(s, d, 256, 256 - a);
    return dEmpty ? straightFill(s, a) : straightOver(s, d, a);
}

// Over count pixels, with the mask pixel when a mask kind (skip decides from it), the non-empty source
// pixels go through blend(s, d, m).
template <class Skip, class Blend> void rowsIA32Masked(iRowInfo& row, Skip&& skip, Blend&& blend) {
    const long n = rowsIA32Count(int32_t(row.m_width));
    const uint32_t key = row.m_keyMask;
    if (row.m_mask == nullptr)
        return;
    for (long i = 0; i < n; ++i) {
        const uint32_t m = load32(row.m_mask, i);
        // skip is told whether the mask pixel is empty, which lets one loop serve both the normal
        // and the inverted kinds.
        if (skip((m & key) == 0))
            continue;
        const uint32_t s = load32(row.m_src, i);
        if ((s & key) == 0)
            continue;
        // The blend receives the mask's alpha byte whatever bits the key covers, so a mask pixel
        // can count as set and still have weight 0.
        store32(row.m_dst, i, blend(s, load32(row.m_dst, i), m >> 24));
    }
}

} // namespace

void blt_i32_ia32(iRowInfo& row) {
    const long n = rowsIA32Count(row.m_srcWidth);
    // memmove keeps the copy right when the two rows overlap.
    if (n > 0)
        std::memmove(row.m_dst, row.m_src, size_t(n) * 4);
}

void bltFlip_i32_ia32(iRowInfo& row) {
    const long n = rowsIA32Count(row.m_srcWidth);
    for (long i = 0; i < n; ++i)
        store32(row.m_dst, i, load32(row.m_src, n - 1 - i));
}

void bltTrans_i32_ia32(iRowInfo& row) {
    const long n = rowsIA32Count(int32_t(row.m_width));
    for (long i = 0; i < n; ++i) {
        const uint32_t s = load32(row.m_src, i);
        if ((s & row.m_keyMask) != 0)
            store32(row.m_dst, i, rowsIA32Trans(s, load32(row.m_dst, i), row.m_keyMask, row.m_premultiplied));
    }
}

void bltFlipTrans_i32_ia32(iRowInfo& row) {
    const long n = rowsIA32Count(row.m_srcWidth);
    for (long i = 0; i < n; ++i) {
        // The mirrored column is read from the full source width, while the destination runs
        // forward from its first pixel.
        const uint32_t s = load32(row.m_src, n - 1 - i);
        if ((s & row.m_keyMask) != 0)
            store32(row.m_dst, i, rowsIA32Trans(s, load32(row.m_dst, i), row.m_keyMask, row.m_premultiplied));
    }
}

void bltMask_i32_ia32(iRowInfo& row) {
    const uint32_t key = row.m_keyMask;
    const bool premultiplied = row.m_premultiplied;
    rowsIA32Masked(
        row, [](bool maskEmpty) { return maskEmpty; },
        [key, premultiplied](uint32_t s, uint32_t d, uint32_t am) {
            const uint32_t as = s >> 24;
            const uint32_t p = as * am;
            // Past this test p / 255 lies between 1 and 254: p = 255 gives 1, and the largest
            // product below 65025, 255 * 254 = 64770, gives 254.
            if (p < 255 || p == 65025)
                return s;
            const bool dEmpty = (d & key) == 0;
            if (premultiplied) {
                // Adding 1 turns the mask alpha 0 to 255 into a factor of 1 to 256, so that a
                // shift by 8 can replace a division. With as = 127 and am = 127, k is 128, the
                // shifted product is 64 and the destination keeps 192 of 256.
                const uint32_t k = am + 1;
                return dEmpty ? premFill(s, k) : premOver(s, d, k, 256 - (((as + 1) * k) >> 8));
            }
            const uint32_t a = p / 255;
            return dEmpty ? straightFill(s, a) : straightOver(s, d, a);
        });
}

void bltMaskInverted_i32_ia32(iRowInfo& row) {
    const bool premultiplied = row.m_premultiplied;
    // Draws where the mask pixel is empty under the key. Unlike bltMask_i32_ia32, this blend does
    // not test for an empty destination and blends over whatever is there.
    rowsIA32Masked(
        row, [](bool maskEmpty) { return !maskEmpty; },
        [premultiplied](uint32_t s, uint32_t d, uint32_t am) {
            const uint32_t as = s >> 24;
            if (premultiplied) {
                // The weight is the inverse of the mask alpha. When the key covers the alpha byte,
                // a mask pixel that gets here has am = 0, so f is 256 and the source's own alpha
                // alone decides.
                const uint32_t f = 256 - am;
                return premOver(s, d, f, 256 - (((as + 1) * f) >> 8));
            }
            return straightOver(s, d, (255 - am) * as / 255);
        });
}

namespace {
// The mask-with-alpha blend for a mask weight w (the mask alpha, or its inverse).
inline uint32_t rowsIA32MaskAlpha(uint32_t s, uint32_t d, uint32_t t, uint32_t w, bool premultiplied) {
    const uint32_t as = s >> 24;
    if (premultiplied) {
        // t * w / 255 stays within 0 to 255, so f runs from 1 to 256; t = 128 with w = 255 gives
        // 129.
        const uint32_t f = t * w / 255 + 1;
        return premOver(s, d, f, 256 - (((as + 1) * f) >> 8));
    }
    // All three factors are multiplied before the single division by 255 * 255, so rounding
    // happens once. The largest product, 255 cubed, is 16581375 and fits 32 bits. Alpha 255 with t
    // and w at 128 gives 4177920 / 65025 = 64.
    return straightOver(s, d, as * t * w / 65025);
}
} // namespace

void bltMaskAlpha_i32_ia32(iRowInfo& row) {
    const uint32_t t = uint32_t(row.m_alpha) & 255;
    const bool premultiplied = row.m_premultiplied;
    rowsIA32Masked(
        row, [](bool maskEmpty) { return maskEmpty; },
        [t, premultiplied](uint32_t s, uint32_t d, uint32_t am) {
            return rowsIA32MaskAlpha(s, d, t, am, premultiplied);
        });
}

void bltMaskInvertedAlpha_i32_ia32(iRowInfo& row) {
    const uint32_t t = uint32_t(row.m_alpha) & 255;
    const bool premultiplied = row.m_premultiplied;
    rowsIA32Masked(
        row, [](bool maskEmpty) { return !maskEmpty; },
        [t, premultiplied](uint32_t s, uint32_t d, uint32_t am) {
            // The mask weight is inverted here, so a mask alpha of 0 lets the full global alpha
            // through.
            return rowsIA32MaskAlpha(s, d, t, 255 - am, premultiplied);
        });
}

void bltAlpha_i32_ia32(iRowInfo& row) {
    const long n = rowsIA32Count(int32_t(row.m_width));
    const uint32_t t = uint32_t(row.m_alpha) & 255;
    for (long i = 0; i < n; ++i) {
        const uint32_t s = load32(row.m_src, i);
        if ((s & row.m_keyMask) == 0)
            continue;
        const uint32_t d = load32(row.m_dst, i);
        const uint32_t as = s >> 24;
        uint32_t out;
        // The t == 255 case is more than a shortcut: for as = 128 it leaves the destination a
        // factor of 128, where the general formula would give 256 - ((129 * 256) >> 8) = 127.
        if (!row.m_premultiplied)
            out = straightOver(s, d, t * as / 255);
        else if (t == 255)
            out = premOver(s, d, 256, 256 - as);
        else
            out = premOver(s, d, t + 1, 256 - (((as + 1) * (t + 1)) >> 8));
        store32(row.m_dst, i, out);
    }
}

void bltScaled_i32_ia32(iRowInfo& row) {
    const uint8_t* src = row.m_src;
    uint8_t* dst = row.m_dst;
    // Each destination column takes one source pixel unchanged; nothing is blended and the key is
    // not tested.
    bltpix::stepScaled(row.m_srcWidth, int32_t(row.m_width),
                       [src, dst](long di, long si) { store32(dst, di, load32(src, si)); });
}

void bltTile_i32_ia32(iRowInfo& row) {
    long left = rowsIA32Count(int32_t(row.m_width));
    const long first = rowsIA32Count(row.m_srcWidth);
    const long wrap = rowsIA32Count(row.m_imageWidth);
    uint8_t* dst = row.m_dst;
    bool copied = false;
    // The first piece is copied only if it fits whole. A row shorter than it, such as width 2 with
    // first = 3, is left to the last branch, which takes it from m_src.
    if (left >= first && first > 0) {
        std::memmove(dst, row.m_src, size_t(first) * 4);
        dst += first * 4;
        left -= first;
        copied = true;
        // The check on wrap also guards the loop, which would not end with a tile width of 0.
        if (wrap > 0 && row.m_rowStart != nullptr) {
            while (left >= wrap) {
                std::memmove(dst, row.m_rowStart, size_t(wrap) * 4);
                dst += wrap * 4;
                left -= wrap;
            }
        }
    }
    if (left <= 0)
        return;
    // copied tells where the tail comes from: after a complete first piece the pattern continues
    // at m_rowStart, otherwise nothing has been drawn yet and it begins at m_src.
    if (copied) {
        if (wrap > 0 && row.m_rowStart != nullptr)
            std::memmove(dst, row.m_rowStart, size_t(left) * 4);
    } else {
        // With first = 0 this moves zero bytes, so the canvas stays as it is.
        std::memmove(dst, row.m_src, size_t(std::min(left, first)) * 4);
    }
}
