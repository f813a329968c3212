// Row functions from 8-bit palette sources onto 32-bit canvases.
#include "AppFramework/GRAPHICS/Blit/BltBlend.h"
#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/BltRows.h"

using bltpix::entry;
using bltpix::load32;
using bltpix::store32;

namespace {

inline long rowCount8(int32_t n) {
    return n > 0 ? long(n) : 0;
}

// Over width pixels: put(i, index) where the index is drawn (not 0) and the mask byte (if any) agrees.
enum class Rows8Mask { None, Set, Clear };
// A masked kind without a mask draws nothing. The mask holds one byte per pixel, in step with
// m_src, and put runs only for drawn pixels, so skipped canvas pixels are neither read nor
// written.
template <Rows8Mask Kind, class Put> void rows8Each(const iRowInfo& row, Put&& put) {
    const long n = rowCount8(int32_t(row.m_width));
    if (Kind != Rows8Mask::None && row.m_mask == nullptr)
        return;
    for (long i = 0; i < n; ++i) {
        const uint8_t index = row.m_src[i];
        if (index == 0)
            continue;
        if (Kind == Rows8Mask::Set && row.m_mask[i] == 0)
            continue;
        if (Kind == Rows8Mask::Clear && row.m_mask[i] != 0)
            continue;
        put(i, index);
    }
}

template <Rows8Mask Kind> void rows8Copy(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    uint8_t* dst = row.m_dst;
    rows8Each<Kind>(row, [table, dst](long i, uint8_t index) { store32(dst, i, entry(table, index)); });
}

// Mixes each colour channel by g: at g = 128, a table value of 200 over 100 gives (128 · 200 + 100
// · 127) / 255 = 150. The canvas keeps its alpha byte, whereas rows8Copy overwrites it with the
// entry's fourth byte.
template <Rows8Mask Kind> void rows8Alpha(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    const uint32_t g = uint32_t(row.m_alpha) & 255;
    uint8_t* dst = row.m_dst;
    rows8Each<Kind>(row, [table, dst, g](long i, uint8_t index) {
        store32(dst, i, bltblend::linear(entry(table, index), load32(dst, i), g));
    });
}

} // namespace

void blt_i8_i32(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    const long n = rowCount8(int32_t(row.m_width));
    for (long i = 0; i < n; ++i)
        store32(row.m_dst, i, entry(table, row.m_src[i]));
}

void bltFlip_i8_i32(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    // The count comes from m_srcWidth, not m_width, since the last source pixel is found from it:
    // with 4 pixels, canvas pixel 0 takes source pixel 3. Index 0 is drawn like any other.
    const long n = rowCount8(row.m_srcWidth);
    for (long i = 0; i < n; ++i)
        store32(row.m_dst, i, entry(table, row.m_src[n - 1 - i]));
}

void bltTrans_i8_i32(iRowInfo& row) {
    rows8Copy<Rows8Mask::None>(row);
}
void bltMask_i8_i32(iRowInfo& row) {
    rows8Copy<Rows8Mask::Set>(row);
}
void bltMaskInverted_i8_i32(iRowInfo& row) {
    rows8Copy<Rows8Mask::Clear>(row);
}
void bltAlpha_i8_i32(iRowInfo& row) {
    rows8Alpha<Rows8Mask::None>(row);
}
void bltMaskAlpha_i8_i32(iRowInfo& row) {
    rows8Alpha<Rows8Mask::Set>(row);
}
void bltMaskInvertedAlpha_i8_i32(iRowInfo& row) {
    rows8Alpha<Rows8Mask::Clear>(row);
}

void bltScaled_i8_i32(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    const uint8_t* src = row.m_src;
    uint8_t* dst = row.m_dst;
    // Either width may be negative; that side then steps downwards in memory, so its pointer must
    // address the pixel to start from.
    bltpix::stepScaled(row.m_srcWidth, int32_t(row.m_width),
                       [table, src, dst](long di, long si) { store32(dst, di, entry(table, src[si])); });
}

void bltTile_i8_i32(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    const long n = rowCount8(int32_t(row.m_width));
    const long tile = rowCount8(row.m_srcWidth);
    // With an empty tile, t would never equal tile below and would run on past the source.
    if (tile == 0)
        return;
    // A counter that wraps repeats the source: a tile of 3 over 5 pixels reads 0, 1, 2, 0, 1.
    for (long i = 0, t = 0; i < n; ++i) {
        store32(row.m_dst, i, entry(table, row.m_src[t]));
        if (++t == tile)
            t = 0;
    }
}
