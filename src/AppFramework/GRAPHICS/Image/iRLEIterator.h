// iRLEIterator: the decoder of kPixRLE8 run-length rows. Rows follow each other without headers; each is a
// sequence of packets (run length L, run value V, literal count N, N literal indexes) describing L + N
// pixels, until the row holds the image width. A run of value 0 is transparent: with the fill flag it is
// written as index 0 (or palette entry 0), otherwise the destination under it is left untouched. Every read
// is checked against the data end and every write is cut to the row width, so damaged data decodes to
// something bounded instead of running past either buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "AppFramework/GRAPHICS/Paint/IRGB.h"

class iRLEIterator {
public:
    iRLEIterator(const uint8_t* start, const uint8_t* end, unsigned width, unsigned height);

    // Decodes the row at the cursor and moves to the next row; always true.
    bool UnPackRow(uint8_t* dst, bool fill);
    // Three bytes per pixel: bytes 0, 1, 2 of the palette entry.
    bool UnPackRow24(const RGBA_t* palette, uint8_t* dst, bool fill);
    // The whole four-byte palette entry per pixel.
    bool UnPackRow32(const RGBA_t* palette, uint32_t* dst, bool fill);
    // Walks `count` rows; the rows actually passed (fewer when the data ends first).
    unsigned SkipRows(unsigned count);
    // Every row from the cursor as indexes, transparent runs as 0; stride = width raised to a multiple of 4.
    std::unique_ptr<uint8_t[]> UnPack(unsigned& stride);
    // Every row as palette entries; the row width is raised to a multiple of 4, stride in bytes.
    std::unique_ptr<uint32_t[]> UnPack32(const RGBA_t* palette, unsigned& stride);
    // Skips `y` rows from the cursor, then the index at column `x` (0 outside the row or the data).
    uint8_t GetColorIndexAt(unsigned x, unsigned y);

    const uint8_t* GetCursor() const noexcept { return m_cursor; }
    // Walks the row at the cursor without writing anything: put(kind, position, count, value, bytes) for
    // each non-transparent run (kind 0) and literal block (kind 1), cut to the row width; the cursor
    // moves to the next row.
    template <class Put> void VisitRow(Put&& put) { decodeRow(false, put); }

private:
    // From pixel `pos` of the row at the cursor (a packet boundary).
    template <class Put> void decodeRow(bool fill, Put&& put, unsigned pos = 0);

    const uint8_t* m_start;
    const uint8_t* m_end;
    const uint8_t* m_cursor;
    unsigned m_width;
    unsigned m_height;
};

// Four-byte palette entries as the 32-bit words the decoders store (memory order of the entry's bytes).
inline uint32_t rleEntryWord(const RGBA_t* palette, unsigned index) {
    uint32_t w;
    static_assert(sizeof(RGBA_t) == 4);
    std::memcpy(&w, &palette[index], 4);
    return w;
}

// n copies of w from out. Four pixels per store where the run has four: the last store ends exactly at the
// run's end (overlapping the one before), so nothing past the run is written and no pixel-by-pixel tail runs.
inline void rleFill32(uint32_t* out, unsigned n, uint32_t w) {
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128i v = _mm_set1_epi32(int32_t(w));
        uint32_t* const last = out + (n - 4);
        for (; out < last; out += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(last), v);
        return;
    }
#endif
    for (unsigned i = 0; i < n; ++i)
        out[i] = w;
}

// The palette entries of n indexes from out, four per step (the last step again ending at the block's end).
inline void rleLookup32(uint32_t* __restrict out, const uint8_t* __restrict indexes, unsigned n,
                        const RGBA_t* palette) {
    if (n >= 4) {
        const unsigned last = n - 4;
        unsigned i = 0;
        for (;; i += 4) {
            if (i > last)
                i = last;
            const uint32_t a = rleEntryWord(palette, indexes[i]), b = rleEntryWord(palette, indexes[i + 1]),
                           c = rleEntryWord(palette, indexes[i + 2]),
                           d = rleEntryWord(palette, indexes[i + 3]);
            out[i] = a;
            out[i + 1] = b;
            out[i + 2] = c;
            out[i + 3] = d;
            if (i == last)
                return;
        }
    }
    for (unsigned i = 0; i < n; ++i)
        out[i] = rleEntryWord(palette, indexes[i]);
}

// Walks one row's packets from the cursor. `put(kind, position, count, bytes)` is called for the visible
// part of each run (kind 0, bytes = the value) and literal block (kind 1, bytes = the literals), already cut
// to the row width.
template <class Put> inline void iRLEIterator::decodeRow(bool fill, Put&& put, unsigned pos) {
    // Locals, not members: the output stores cannot then force the cursor back to memory at every pixel.
    const uint8_t* cur = m_cursor;
    const uint8_t* const end = m_end;
    const unsigned width = m_width;
    while (pos < width) {
        if (end - cur < 3) {
            cur = end;
            break;
        }
        const unsigned runLength = cur[0];
        const uint8_t value = cur[1];
        const unsigned literals = cur[2];
        cur += 3;
        if (runLength > 0 && (fill || value != 0))
            put(0, pos, std::min(runLength, width - pos), value, nullptr);
        pos += runLength;
        const size_t available = std::min<size_t>(literals, size_t(end - cur));
        if (pos < width && available > 0)
            put(1, pos, unsigned(std::min<size_t>(available, width - pos)), value, cur);
        cur += available;
        if (available < literals)
            break; // the data ended inside the literals
        pos += literals;
    }
    m_cursor = cur;
}
