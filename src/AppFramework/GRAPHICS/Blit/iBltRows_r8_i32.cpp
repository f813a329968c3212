// Row functions from run-length 8-bit rows onto 32-bit canvases. Each leaves the iterator at the next row.
#include <algorithm>
#include <cstring>

#include "AppFramework/GRAPHICS/Blit/BltBlend.h"
#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/BltRows.h"
#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"

using bltpix::entry;
using bltpix::load32;
using bltpix::store32;

namespace {

// Visits the drawn pixels of the row: put(column, index) for non-transparent runs and for every literal
// (index 0 included).
template <class Put> void rowsR8Pixels(iRLEIterator& it, Put&& put) {
    it.VisitRow([&put](int kind, unsigned pos, unsigned count, uint8_t value, const uint8_t* bytes) {
        // pos is the packet's first column, and i counts within the packet. Kind 0 repeats one
        // value, the other packets bring a byte per pixel.
        for (unsigned i = 0; i < count; ++i)
            put(long(pos + i), kind == 0 ? value : bytes[i]);
    });
}

// The mirrored row as indexes into buf (cleared first): runs of 0 leave 0, literals are copied.
bool rowsR8DecodeFlipped(iRowInfo& row, uint8_t* buf) {
    const long width = row.m_srcWidth;
    if (width <= 0 || width > kBltRowBufferPixels) {
        // The row must be consumed even when it cannot be decoded, or the next call would draw it
        // in place of its own.
        row.m_rle->SkipRows(1);
        return false;
    }
    std::memset(buf, 0, size_t(width));
    rowsR8Pixels(*row.m_rle, [buf, width](long c, uint8_t index) {
        // A column at or past width would give a negative position in buf, so it is dropped.
        if (c < width)
            buf[width - 1 - c] = index;
    });
    return true;
}

} // namespace

void blt_r8_i32(iRowInfo& row) {
    row.m_rle->UnPackRow32(bltpix::colourTable(row), reinterpret_cast<uint32_t*>(row.m_dst), false);
}

void bltClip_r8_i32(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    const long first = row.m_firstCol;
    const long end = row.m_endCol;
    uint8_t* dst = row.m_dst;
    rowsR8Pixels(*row.m_rle, [&](long c, uint8_t index) {
        // The whole row is visited even though only part is drawn, which brings the iterator to
        // the next row. With first = 10, column 12 lands on destination pixel 2.
        if (c >= first && c < end)
            store32(dst, c - first, entry(table, index));
    });
}

void bltFlip_r8_i32(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    const long width = row.m_srcWidth;
    uint8_t* dst = row.m_dst;
    rowsR8Pixels(*row.m_rle, [&](long c, uint8_t index) {
        // For a width of 100, column 0 goes to pixel 99. Transparent runs are not visited, so the
        // canvas shows through there.
        if (c < width)
            store32(dst, width - 1 - c, entry(table, index));
    });
}

void bltAlpha_r8_i32(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    const uint32_t g = uint32_t(row.m_alpha) & 255;
    uint8_t* dst = row.m_dst;
    rowsR8Pixels(*row.m_rle, [&](long c, uint8_t index) {
        // Index 0 inside a literal is skipped here, although blits such as bltFlip_r8_i32 draw it.
        // The result is made opaque whatever alpha the mix produced.
        if (index != 0)
            store32(dst, c, bltblend::linear(entry(table, index), load32(dst, c), g) | 0xFF000000u);
    });
}

void bltClipFlip_r8_i32(iRowInfo& row) {
    uint8_t buf[kBltRowBufferPixels];
    if (!rowsR8DecodeFlipped(row, buf))
        return;
    // The clip columns refer to the mirrored row, which is why mirroring comes first. Clamping end
    // to at least first keeps the unsigned width below from wrapping.
    const long first = std::clamp<long>(row.m_firstCol, 0, row.m_srcWidth);
    const long end = std::clamp<long>(row.m_endCol, first, row.m_srcWidth);
    // The stage is a copy, so the caller's row keeps its own source, width and mask.
    iRowInfo stage = row;
    stage.m_src = buf + first;
    stage.m_width = uint32_t(end - first);
    stage.m_mask = nullptr;
    bltTrans_i8_i32(stage);
}

void bltScale_r8_i32(iRowInfo& row) {
    const long width = row.m_srcWidth;
    if (width <= 0 || width > kBltRowBufferPixels) {
        row.m_rle->SkipRows(1);
        return;
    }
    uint8_t buf[kBltRowBufferPixels];
    // Columns that unpacking does not write must read as index 0, not as leftover stack contents.
    std::memset(buf, 0, size_t(width));
    row.m_rle->UnPackRow(buf, true);
    iRowInfo stage = row;
    stage.m_src = buf;
    bltScaled_i8_i32(stage);
}
