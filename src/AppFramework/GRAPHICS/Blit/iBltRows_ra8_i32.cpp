// Row functions from run-length rows with alpha onto kPix32 canvases. Each leaves the iterator at the next
// row, in the mode its last mode byte set.
#include <algorithm>
#include <cstring>

#include "AppFramework/GRAPHICS/Blit/BltBlend.h"
#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/BltRows.h"
#include "AppFramework/GRAPHICS/Image/iRLEAlphaIterator.h"

using bltpix::entry;
using bltpix::load32;
using bltpix::store32;

namespace {

// Visits the pixels of the row: put(column, index, alpha, isRun) with alpha -1 where the packet carries none;
// runs of value 0 are not visited.
template <class Put> void rowsRA8Pixels(iRLEAlphaIterator& it, Put&& put) {
    it.VisitRow([&put](bool run, unsigned pos, unsigned count, const auto& p) {
        if (run) {
            // This return leaves only the callback for this packet; the visit goes on with the
            // next one.
            if (p.value == 0)
                return;
            for (unsigned i = 0; i < count; ++i)
                put(long(pos + i), p.value, p.runAlpha, true);
        } else if (p.pairs) {
            // Index and alpha alternate in the bytes, so pixel 2 of the packet has its index at
            // byte 4 and its alpha at byte 5.
            for (unsigned i = 0; i < count; ++i)
                put(long(pos + i), p.literalBytes[2 * i], int(p.literalBytes[2 * i + 1]), false);
        } else {
            for (unsigned i = 0; i < count; ++i)
                put(long(pos + i), p.literalBytes[i], -1, false);
        }
    });
}

// blt_ra8_i32's pixel: the entry copied where the packet carries no alpha, else blended with it.
inline uint32_t rowsRA8Pixel(uint32_t colour, uint32_t d, int alpha, bool premultiplied) {
    // The sign has to be tested before the casts below, which would turn -1 into a huge alpha.
    if (alpha < 0)
        return colour;
    return premultiplied ? bltblend::premAlpha(colour, d, uint32_t(alpha))
                         : bltblend::straightOver(colour, d, uint32_t(alpha));
}

// Draws the row with column c at destination pixel map(c) (skipped when map gives a negative index).
template <class Map> void rowsRA8Draw(iRowInfo& row, Map&& map) {
    const RGBA_t* table = bltpix::colourTable(row);
    uint8_t* dst = row.m_dst;
    const bool premultiplied = row.m_premultiplied;
    rowsRA8Pixels(*row.m_rleAlpha, [&](long c, uint8_t index, int alpha, bool) {
        // map only picks the destination. Columns it rejects are still read, so clipped rows also
        // leave the iterator at the next row.
        const long at = map(c);
        if (at >= 0)
            store32(dst, at, rowsRA8Pixel(entry(table, index), load32(dst, at), alpha, premultiplied));
    });
}

} // namespace

void blt_ra8_i32(iRowInfo& row) {
    rowsRA8Draw(row, [](long c) { return c; });
}

void bltClip_ra8_i32(iRowInfo& row) {
    const long first = row.m_firstCol;
    const long end = row.m_endCol;
    // Column first becomes destination pixel 0, and columns outside first to end - 1 map to -1 and
    // are skipped.
    rowsRA8Draw(row, [first, end](long c) { return c >= first && c < end ? c - first : -1; });
}

void bltFlip_ra8_i32(iRowInfo& row) {
    const long width = row.m_srcWidth;
    // The bound keeps a column beyond the width from being mirrored to a pixel in front of the
    // row.
    rowsRA8Draw(row, [width](long c) { return c < width ? width - 1 - c : -1; });
}

void bltAlpha_ra8_i32(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    const uint32_t g = uint32_t(row.m_alpha) & 255;
    const bool premultiplied = row.m_premultiplied;
    uint8_t* dst = row.m_dst;
    rowsRA8Pixels(*row.m_rleAlpha, [&](long c, uint8_t index, int alpha, bool run) {
        // A pixel whose packet carries no alpha counts as opaque, so the global alpha alone sets
        // its weight.
        const uint32_t a = alpha < 0 ? 255u : uint32_t(alpha);
        // For a = 128 and g = 128 this is 64. At g = 255 it equals a.
        const uint32_t e = a * g / 255;
        const uint32_t colour = entry(table, index);
        const uint32_t d = load32(dst, c);
        uint32_t out;
        if (!premultiplied)
            out = bltblend::straightOver(colour, d, e);
        else if (run)
            out = bltblend::premAlpha(colour, d, e);
        else if (g == 255)
            out = bltblend::premAlpha(colour, d, a);
        else
            out = bltblend::premGlobal((colour & 0x00FFFFFFu) | (a << 24), d, g);
        store32(dst, c, out);
    });
}

void bltClipFlip_ra8_i32(iRowInfo& row) {
    const long width = row.m_srcWidth;
    if (width <= 0 || width > kBltRowBufferPixels) {
        // Skipping keeps the iterator in step with the rows when this one is too wide for the
        // buffer or empty.
        row.m_rleAlpha->SkipRows(1);
        return;
    }
    uint32_t buf[kBltRowBufferPixels];
    // Pixels the row does not draw stay 0 and so have no bits under any key, which makes
    // bltTrans_i32_i32 leave the canvas alone there.
    std::memset(buf, 0, size_t(width) * 4);
    // Only the destination changes in this copy. Both structs point to the same iterator, so the
    // mirrored draw also advances it for the caller.
    iRowInfo flipped = row;
    flipped.m_dst = reinterpret_cast<uint8_t*>(buf);
    bltFlip_ra8_i32(flipped);
    // The bounds count in mirrored columns and are forced into 0 to width with end not below
    // first, so buf + first and the width stay inside the buffer.
    const long first = std::clamp<long>(row.m_firstCol, 0, width);
    const long end = std::clamp<long>(row.m_endCol, first, width);
    iRowInfo stage = row;
    stage.m_src = reinterpret_cast<const uint8_t*>(buf + first);
    stage.m_width = uint32_t(end - first);
    bltTrans_i32_i32(stage);
}

void bltScale_ra8_i32(iRowInfo& row) {
    const long width = row.m_srcWidth;
    if (width <= 0 || width > kBltRowBufferPixels) {
        row.m_rleAlpha->SkipRows(1);
        return;
    }
    uint32_t buf[kBltRowBufferPixels];
    // bltScaled_i32_i32 copies without a key test, so pixels the unpacking leaves alone have to
    // hold 0 instead of stack leftovers.
    std::memset(buf, 0, size_t(width) * 4);
    row.m_rleAlpha->UnPackRow32(bltpix::colourTable(row), buf, false);
    // m_srcWidth and m_width are kept from the caller's row, so the scaling runs from the full
    // unpacked row to the destination width.
    iRowInfo stage = row;
    stage.m_src = reinterpret_cast<const uint8_t*>(buf);
    bltScaled_i32_i32(stage);
}
