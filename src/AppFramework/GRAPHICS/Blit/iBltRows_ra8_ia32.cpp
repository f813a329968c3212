// Row functions from run-length rows with alpha onto kPix32Alpha canvases. The colour of an index is its
// palette entry without the entry's alpha byte; packets with alpha blend it, an empty destination pixel is
// filled instead of blended over. Each leaves the iterator at the next row, in the mode last set.
#include <algorithm>
#include <cstring>

#include "AppFramework/GRAPHICS/Blit/BltBlend.h"
#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/BltRows.h"
#include "AppFramework/GRAPHICS/Image/iRLEAlphaIterator.h"

using bltblend::premFill;
using bltblend::premOver;
using bltblend::straightFill;
using bltblend::straightOver;
using bltpix::entry;
using bltpix::load32;
using bltpix::store32;

namespace {

// put(column, entry, alpha) for each pixel of the row, alpha -1 where the packet carries none; runs of
// value 0 are passed over.
template <class Put> void rowsRAIA32Pixels(iRLEAlphaIterator& it, const RGBA_t* table, Put&& put) {
    it.VisitRow([&put, table](bool run, unsigned pos, unsigned count, const auto& p) {
        if (run) {
            if (p.value == 0)
                return;
            const uint32_t e = entry(table, p.value);
            for (unsigned i = 0; i < count; ++i)
                put(long(pos + i), e, p.runAlpha);
        } else if (p.pairs) {
            for (unsigned i = 0; i < count; ++i)
                put(long(pos + i), entry(table, p.literalBytes[2 * i]), int(p.literalBytes[2 * i + 1]));
        } else {
            for (unsigned i = 0; i < count; ++i)
                put(long(pos + i), entry(table, p.literalBytes[i]), -1);
        }
    });
}

// Without a packet alpha the entry replaces the destination as it stands, its own alpha byte
// included. With one, that byte is masked off and the destination decides: no bits set under key
// means fill, otherwise blend.
inline uint32_t rowsRAIA32Pixel(uint32_t e, uint32_t d, int alpha, uint32_t key, bool premultiplied) {
    if (alpha < 0)
        return e;
    const uint32_t c = e & 0x00FFFFFFu;
    const uint32_t a = uint32_t(alpha);
    const bool dEmpty = (d & key) == 0;
    if (premultiplied)
        return dEmpty ? (c | 0xFF000000u) : premOver(c, d, 256, 256 - a);
    return dEmpty ? straightFill(c, a) : straightOver(c, d, a);
}

// map turns a source column into a destination column counted in pixels from m_dst; a negative
// result drops the pixel, although its packet is still decoded.
template <class Map> void rowsRAIA32Draw(iRowInfo& row, Map&& map) {
    uint8_t* dst = row.m_dst;
    const uint32_t key = row.m_keyMask;
    const bool premultiplied = row.m_premultiplied;
    rowsRAIA32Pixels(*row.m_rleAlpha, bltpix::colourTable(row), [&](long c, uint32_t e, int alpha) {
        const long at = map(c);
        if (at >= 0)
            store32(dst, at, rowsRAIA32Pixel(e, load32(dst, at), alpha, key, premultiplied));
    });
}

} // namespace

void blt_ra8_ia32(iRowInfo& row) {
    rowsRAIA32Draw(row, [](long c) { return c; });
}

void bltClip_ra8_ia32(iRowInfo& row) {
    const long first = row.m_firstCol;
    const long end = row.m_endCol;
    // With first 10 and end 14, columns 10 to 13 land at 0 to 3, so m_dst must point at the pixel
    // for first, not for column 0.
    rowsRAIA32Draw(row, [first, end](long c) { return c >= first && c < end ? c - first : -1; });
}

void bltFlip_ra8_ia32(iRowInfo& row) {
    const long width = row.m_srcWidth;
    rowsRAIA32Draw(row, [width](long c) { return c < width ? width - 1 - c : -1; });
}

void bltAlpha_ra8_ia32(iRowInfo& row) {
    uint8_t* dst = row.m_dst;
    const uint32_t key = row.m_keyMask;
    const bool premultiplied = row.m_premultiplied;
    const uint32_t t = uint32_t(row.m_alpha) & 255;
    rowsRAIA32Pixels(*row.m_rleAlpha, bltpix::colourTable(row), [&](long c, uint32_t e, int alpha) {
        const uint32_t col = e & 0x00FFFFFFu;
        const uint32_t a = alpha < 0 ? 255u : uint32_t(alpha);
        const uint32_t d = load32(dst, c);
        const bool dEmpty = (d & key) == 0;
        uint32_t out;
        if (premultiplied && t == 255) {
            out = dEmpty ? (col | 0xFF000000u) : premOver(col, d, 256, 256 - a);
        } else if (premultiplied) {
            // t 127 gives f 128; with a 255 the destination factor is 256 - ((256 * 128) >> 8) =
            // 128, so the two factors add up to 256.
            const uint32_t f = t + 1;
            out = dEmpty ? premFill(col, f) : premOver(col, d, f, 256 - (((a + 1) * f) >> 8));
        } else {
            // Packet alpha and row alpha multiply, rounding down: 128 and 128 give 16384 / 255 =
            // 64.
            const uint32_t h = a * t / 255;
            out = dEmpty ? straightFill(col, h) : straightOver(col, d, h);
        }
        store32(dst, c, out);
    });
}

void bltClipFlip_ra8_ia32(iRowInfo& row) {
    const long width = row.m_srcWidth;
    if (width <= 0 || width > kBltRowBufferPixels) {
        // The row is not drawn but must still be consumed, or the next call would read this row's
        // data for the row below.
        row.m_rleAlpha->SkipRows(1);
        return;
    }
    uint32_t buf[kBltRowBufferPixels];
    // The zeroes stand for pixels the row passes over. They also make the destination test in
    // rowsRAIA32Pixel come out empty, so packets with alpha fill the buffer instead of blending
    // with stale stack data.
    std::memset(buf, 0, size_t(width) * 4);
    // The copy shares the m_rleAlpha pointer, so decoding through it moves the caller's iterator
    // on too.
    iRowInfo flipped = row;
    flipped.m_dst = reinterpret_cast<uint8_t*>(buf);
    bltFlip_ra8_ia32(flipped);
    const long first = std::clamp<long>(row.m_firstCol, 0, width);
    // Using first as the lower bound keeps end - first from going negative before the unsigned
    // cast. In a 10-pixel row, a window of 2 to 5 shows source columns 7, 6 and 5.
    const long end = std::clamp<long>(row.m_endCol, first, width);
    iRowInfo stage = row;
    stage.m_src = reinterpret_cast<const uint8_t*>(buf + first);
    stage.m_width = uint32_t(end - first);
    bltTrans_i32_i32(stage);
}

void bltScale_ra8_ia32(iRowInfo& row) {
    const long width = row.m_srcWidth;
    if (width <= 0 || width > kBltRowBufferPixels) {
        row.m_rleAlpha->SkipRows(1);
        return;
    }
    uint32_t buf[kBltRowBufferPixels];
    std::memset(buf, 0, size_t(width) * 4); // damaged data may end before the row does
    // The whole row is decoded at source width first, because the scaling stage takes its pixels
    // from m_src and not from packets.
    row.m_rleAlpha->UnPackRow32(bltpix::colourTable(row), buf, true);
    iRowInfo stage = row;
    stage.m_src = reinterpret_cast<const uint8_t*>(buf);
    bltScaled_i32_i32(stage);
}
