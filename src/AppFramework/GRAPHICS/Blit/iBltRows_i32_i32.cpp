// Row functions from 32-bit sources onto 32-bit canvases.
#include <algorithm>
#include <cstring>

#include "AppFramework/GRAPHICS/Blit/BltBlend.h"
#include "AppFramework/GRAPHICS/Blit/BltBlendVector.h"
#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/BltRows.h"

using bltpix::load32;
using bltpix::store32;

namespace {

// A negative count becomes 0, because the callers turn the result into size_t(n) * 4, where a
// negative value would wrap to a huge byte count. Callers cast the width to int32_t first, so a
// value above 0x7FFFFFFF also counts as an empty row.
inline long rowCount32(int32_t n) {
    return n > 0 ? long(n) : 0;
}

// The transparency blend: alpha 0 and 255 copy, others blend with the pixel's own alpha.
inline uint32_t rows32TransPixel(uint32_t s, uint32_t d, bool premultiplied) {
    const uint32_t a = s >> 24;
    // Alpha 0 gets here only when the key mask covers colour bits too, since the callers drop
    // pixels with no bits under the key. Such a pixel is copied whole, replacing the destination's
    // alpha byte as well.
    if (a == 0 || a == 255)
        return s;
    return premultiplied ? bltblend::premAlpha(s, d, a) : bltblend::straightOver(s, d, a);
}

// The global-alpha blend of bltAlpha_i32_i32.
inline uint32_t rows32AlphaPixel(uint32_t s, uint32_t d, uint32_t g, bool premultiplied) {
    // At g 255 the pixel's own alpha alone decides the blend; below that premGlobal gets the pixel
    // and g together.
    if (premultiplied)
        return g == 255 ? bltblend::premAlpha(s, d, s >> 24) : bltblend::premGlobal(s, d, g);
    // The two alphas multiply and the division truncates: pixel alpha 128 with g 128 gives 16384 /
    // 255 = 64.
    return bltblend::straightOver(s, d, ((s >> 24) * g) / 255);
}

// Pixels from `first` on.
template <bool Inverted, class Blend> void rows32ThroughMask(iRowInfo& row, Blend&& blend, long first = 0) {
    const long n = rowCount32(int32_t(row.m_width));
    // One key tests both the mask pixel and the source pixel, so a pixel is drawn only if both
    // tests let it through.
    const uint32_t key = row.m_keyMask;
    if (row.m_mask == nullptr)
        return;
    // A caller that has already drawn the leading pixels passes their count as first, so that no
    // pixel is blended twice.
    for (long i = first; i < n; ++i) {
        const uint32_t m = load32(row.m_mask, i);
        const bool set = (m & key) != 0;
        // With Inverted false this skips the unset mask pixels, with Inverted true the set ones.
        if (set == Inverted)
            continue;
        const uint32_t s = load32(row.m_src, i);
        if ((s & key) == 0)
            continue;
        store32(row.m_dst, i, blend(s, load32(row.m_dst, i)));
    }
}

} // namespace

void blt_i32_i32(iRowInfo& row) {
    const long n = rowCount32(row.m_srcWidth);
    // memmove rather than memcpy, so a blit whose source and destination rows overlap still copies
    // the right pixels.
    if (n > 0)
        std::memmove(row.m_dst, row.m_src, size_t(n) * 4);
}

void bltFlip_i32_i32(iRowInfo& row) {
    const long n = rowCount32(row.m_srcWidth);
    // Destination pixel 0 takes the last source pixel; with n = 3 the sources are read as 2, 1, 0.
    // The rows must not overlap, or the later reads would meet pixels already overwritten.
    for (long i = 0; i < n; ++i)
        store32(row.m_dst, i, load32(row.m_src, n - 1 - i));
}

#if defined(ORR_BLT_VECTOR)
namespace {
// Four pixels of bltTrans_i32_i32.
inline __m128i rows32TransVector(__m128i s, __m128i d, __m128i key, bool premultiplied) {
    const __m128i a = bltvec::alphaOf(s);
    // Lanes with alpha 0 or 255 are marked here to take the source unchanged, as rows32TransPixel
    // does.
    const __m128i copy =
        _mm_or_si128(_mm_cmpeq_epi32(a, _mm_setzero_si128()), _mm_cmpeq_epi32(a, _mm_set1_epi32(255)));
    const __m128i blend =
        premultiplied ? bltvec::premAlpha(s, d, a) : bltvec::straightOver(s, d, bltvec::bothHalves(a));
    // The order of the two selects matters: a lane that is empty under the key keeps the
    // destination even when its alpha 0 also marked it for copying.
    return bltvec::select(bltvec::emptyUnder(s, key), d, bltvec::select(copy, s, blend));
}
} // namespace
#endif

void bltTrans_i32_i32(iRowInfo& row) {
    const long n = rowCount32(int32_t(row.m_width));
    long i = 0;
#if defined(ORR_BLT_VECTOR)
    // Four pixels are loaded before any is stored, which differs from the pixel-by-pixel loop when
    // the rows overlap. In that case i stays 0 and the loop at the end draws the whole row.
    if (bltvec::separate(row.m_src, row.m_dst, n)) {
        const uint8_t* const src = row.m_src;
        uint8_t* const dst = row.m_dst;
        if (!row.m_premultiplied && row.m_keyMask == 0xFF000000u) {
            // Keyed on alpha alone, the skipped pixels are those of alpha 0, which the straight blend
            // leaves as the destination anyway: only alpha 255 needs choosing.
            const __m128i opaque = _mm_set1_epi32(255);
            // Only whole groups of four are drawn here: with n = 10 the groups start at 0 and 4,
            // and i stops at 8, leaving pixels 8 and 9 to the scalar loop.
            for (; i + 4 <= n; i += 4) {
                const __m128i s = bltvec::load(src, i), d = bltvec::load(dst, i);
                const __m128i a = bltvec::alphaOf(s);
                bltvec::store(dst, i,
                              bltvec::select(_mm_cmpeq_epi32(a, opaque), s,
                                             bltvec::straightOver(s, d, bltvec::bothHalves(a))));
            }
        } else {
            const __m128i key = _mm_set1_epi32(int32_t(row.m_keyMask));
            const bool premultiplied = row.m_premultiplied;
            for (; i + 4 <= n; i += 4)
                bltvec::store(
                    dst, i,
                    rows32TransVector(bltvec::load(src, i), bltvec::load(dst, i), key, premultiplied));
        }
    }
#endif
    // Draws what the vector loops left over, or the whole row where they did not run, so its
    // result per pixel has to agree with theirs.
    for (; i < n; ++i) {
        const uint32_t s = load32(row.m_src, i);
        if ((s & row.m_keyMask) != 0)
            store32(row.m_dst, i, rows32TransPixel(s, load32(row.m_dst, i), row.m_premultiplied));
    }
}

void bltFlipTrans_i32_i32(iRowInfo& row) {
    // Mirroring needs the full source width, because column i is read from n - 1 - i; the count is
    // therefore m_srcWidth, not the m_width used by bltTrans_i32_i32.
    const long n = rowCount32(row.m_srcWidth);
    for (long i = 0; i < n; ++i) {
        const uint32_t s = load32(row.m_src, n - 1 - i);
        if ((s & row.m_keyMask) != 0)
            store32(row.m_dst, i, rows32TransPixel(s, load32(row.m_dst, i), row.m_premultiplied));
    }
}

void bltMask_i32_i32(iRowInfo& row) {
    // The blend ignores the destination and returns the source, so a drawn pixel is stored
    // unchanged, alpha byte included.
    rows32ThroughMask<false>(row, [](uint32_t s, uint32_t) { return s; });
}

void bltMaskInverted_i32_i32(iRowInfo& row) {
    rows32ThroughMask<true>(row, [](uint32_t s, uint32_t) { return s; });
}

#if defined(ORR_BLT_VECTOR)
namespace {
// Four pixels of bltAlpha_i32_i32.
inline __m128i rows32AlphaVector(__m128i s, __m128i d, uint32_t g, bool premultiplied) {
    // The same choice as in rows32AlphaPixel; the two must stay in step, because a single row can
    // be drawn partly by each.
    if (premultiplied)
        return g == 255 ? bltvec::premAlpha(s, d, bltvec::alphaOf(s)) : bltvec::premGlobal(s, d, g);
    // The product of two alphas is at most 255 * 255 = 65025, which fits a 16-bit half only as an
    // unsigned value, so the low half from mullo is the complete product.
    const __m128i a2 = bltvec::div255Halves(
        _mm_mullo_epi16(bltvec::bothHalves(bltvec::alphaOf(s)), _mm_set1_epi16(int16_t(g))));
    return bltvec::straightOver(s, d, a2);
}
} // namespace
#endif

void bltAlpha_i32_i32(iRowInfo& row) {
    const long n = rowCount32(int32_t(row.m_width));
    // Only the low eight bits count: 255 is the full weight and 256 would act as 0.
    const uint32_t g = uint32_t(row.m_alpha) & 255;
    long i = 0;
#if defined(ORR_BLT_VECTOR)
    if (bltvec::separate(row.m_src, row.m_dst, n)) {
        const uint8_t* const src = row.m_src;
        uint8_t* const dst = row.m_dst;
        // The test allows further key bits besides alpha, where bltTrans_i32_i32 demands exactly
        // the alpha byte. There an alpha 0 pixel that passes the key is copied, while here it
        // blends with weight 0 and changes nothing.
        if (!row.m_premultiplied && (row.m_keyMask & 0xFF000000u) == 0xFF000000u) {
            // A key that covers the alpha byte skips only pixels of alpha 0, which the straight blend leaves
            // as the destination anyway: no choosing needed.
            for (; i + 4 <= n; i += 4) {
                const __m128i s = bltvec::load(src, i), d = bltvec::load(dst, i);
                bltvec::store(dst, i, rows32AlphaVector(s, d, g, false));
            }
        } else {
            const __m128i key = _mm_set1_epi32(int32_t(row.m_keyMask));
            const bool premultiplied = row.m_premultiplied;
            for (; i + 4 <= n; i += 4) {
                const __m128i s = bltvec::load(src, i), d = bltvec::load(dst, i);
                // With other keys or premultiplied pixels the blend of an empty source pixel need
                // not equal the destination, so those lanes are put back to the destination
                // explicitly.
                bltvec::store(
                    dst, i,
                    bltvec::select(bltvec::emptyUnder(s, key), d, rows32AlphaVector(s, d, g, premultiplied)));
            }
        }
    }
#endif
    for (; i < n; ++i) {
        const uint32_t s = load32(row.m_src, i);
        if ((s & row.m_keyMask) != 0)
            store32(row.m_dst, i, rows32AlphaPixel(s, load32(row.m_dst, i), g, row.m_premultiplied));
    }
}

namespace {
// Through a mask the straight blend uses the global alpha alone, not the pixel's own.
inline uint32_t rows32MaskAlphaPixel(uint32_t s, uint32_t d, uint32_t g, bool premultiplied) {
    // A straight pixel of alpha 10 with g 200 is mixed in with weight 200 here, where
    // rows32AlphaPixel would use 10 * 200 / 255 = 7.
    return premultiplied ? rows32AlphaPixel(s, d, g, true) : bltblend::straightOver(s, d, g);
}
} // namespace

namespace {
// The global-alpha blends through a mask: four pixels at a time where the rows are apart, then the rest.
template <bool Inverted> void rows32MaskAlpha(iRowInfo& row) {
    const uint32_t g = uint32_t(row.m_alpha) & 255;
    const bool premultiplied = row.m_premultiplied;
#if defined(ORR_BLT_VECTOR)
    const long n = rowCount32(int32_t(row.m_width));
    // The mask is loaded four pixels at a time as well, so it too must lie apart from the
    // destination. A null mask falls through to rows32ThroughMask, which draws nothing.
    if (row.m_mask != nullptr && bltvec::separate(row.m_src, row.m_dst, n) &&
        bltvec::separate(row.m_mask, row.m_dst, n)) {
        const __m128i key = _mm_set1_epi32(int32_t(row.m_keyMask));
        const __m128i alpha = _mm_set1_epi16(int16_t(g));
        long i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128i s = bltvec::load(row.m_src, i), d = bltvec::load(row.m_dst, i);
            const __m128i unset = bltvec::emptyUnder(bltvec::load(row.m_mask, i), key);
            // The compare result is all ones or all zeros per lane, so the xor with -1 swaps set
            // and unset for the inverted kind. An empty source pixel is skipped in both kinds.
            const __m128i skip = _mm_or_si128(Inverted ? _mm_xor_si128(unset, _mm_set1_epi32(-1)) : unset,
                                              bltvec::emptyUnder(s, key));
            const __m128i blend = !premultiplied ? bltvec::straightOver(s, d, alpha)
                                  : g == 255     ? bltvec::premAlpha(s, d, bltvec::alphaOf(s))
                                                 : bltvec::premGlobal(s, d, g);
            bltvec::store(row.m_dst, i, bltvec::select(skip, d, blend));
        }
        // The remaining zero to three pixels go through the scalar path, starting at i.
        rows32ThroughMask<Inverted>(
            row,
            [g, premultiplied](uint32_t s, uint32_t d) {
                return rows32MaskAlphaPixel(s, d, g, premultiplied);
            },
            i);
        // Without this return the call below would start again at pixel 0 and blend the row a
        // second time.
        return;
    }
#endif
    rows32ThroughMask<Inverted>(row, [g, premultiplied](uint32_t s, uint32_t d) {
        return rows32MaskAlphaPixel(s, d, g, premultiplied);
    });
}
} // namespace

void bltMaskAlpha_i32_i32(iRowInfo& row) {
    rows32MaskAlpha<false>(row);
}

void bltMaskInvertedAlpha_i32_i32(iRowInfo& row) {
    rows32MaskAlpha<true>(row);
}

void bltScaled_i32_i32(iRowInfo& row) {
    const uint8_t* src = row.m_src;
    uint8_t* dst = row.m_dst;
    // stepScaled supplies the pairs of destination and source column. Pixels are copied with no
    // key test, so transparent ones overwrite the canvas too.
    bltpix::stepScaled(row.m_srcWidth, int32_t(row.m_width),
                       [src, dst](long di, long si) { store32(dst, di, load32(src, si)); });
}

void bltTile_i32_i32(iRowInfo& row) {
    long left = rowCount32(int32_t(row.m_width));
    uint8_t* dst = row.m_dst;
    // The first piece starts at m_src, which may lie inside the tile, and the repeats start at
    // m_rowStart. With m_srcWidth 3, m_imageWidth 8 and m_width 20 the pieces are 3, 8, 8 and 1
    // pixels.
    long chunk = std::min(left, rowCount32(row.m_srcWidth));
    if (chunk > 0)
        std::memmove(dst, row.m_src, size_t(chunk) * 4);
    dst += chunk * 4;
    left -= chunk;
    const long whole = rowCount32(row.m_imageWidth);
    // An image width of 0 would make each chunk 0, and the loop below would never end.
    if (whole == 0 || row.m_rowStart == nullptr)
        return;
    while (left > 0) {
        chunk = std::min(left, whole);
        std::memmove(dst, row.m_rowStart, size_t(chunk) * 4);
        dst += chunk * 4;
        left -= chunk;
    }
}
