#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"

#include <algorithm>
#include <cstring>

#include "AppFramework/GRAPHICS/Image/iRLEWideRows.h"

iRLEIterator::iRLEIterator(const uint8_t* start, const uint8_t* end, unsigned width, unsigned height)
    : m_start(start), m_end(end < start ? start : end), m_cursor(start), m_width(width), m_height(height) {}

bool iRLEIterator::UnPackRow(uint8_t* dst, bool fill) {
    decodeRow(fill, [dst](int kind, unsigned pos, unsigned count, uint8_t value, const uint8_t* bytes) {
        if (kind == 0)
            std::memset(dst + pos, value, count);
        else
            std::memcpy(dst + pos, bytes, count);
    });
    return true;
}

bool iRLEIterator::UnPackRow24(const RGBA_t* palette, uint8_t* dst, bool fill) {
    decodeRow(
        fill, [palette, dst](int kind, unsigned pos, unsigned count, uint8_t value, const uint8_t* bytes) {
            uint8_t* out = dst + size_t(pos) * 3;
            for (unsigned i = 0; i < count; ++i) {
                const auto* entry = reinterpret_cast<const uint8_t*>(&palette[kind == 0 ? value : bytes[i]]);
                out[0] = entry[0];
                out[1] = entry[1];
                out[2] = entry[2];
                out += 3;
            }
        });
    return true;
}

namespace {

// Pixels a run is written as without a branch on its length, and likewise for literal blocks (chosen by
// measurement: most runs and blocks of drawn pictures fit, and a loop exit the processor cannot predict costs
// more than the extra stores into the row at hand).
constexpr unsigned kRleRunChunk = 64, kRleLiteralChunk = 16;

// True when the row at `p` is whole in the data: every packet header and literal byte is present before the
// packets reach the row width.
bool rleRowWhole(const uint8_t* p, const uint8_t* end, unsigned width) {
    unsigned pos = 0;
    while (pos < width) {
        if (end - p < 3)
            return false;
        const unsigned literals = p[2];
        pos += p[0] + literals;
        p += 3;
        if (size_t(end - p) < literals)
            return false;
        p += literals;
    }
    return true;
}

} // namespace

bool iRLEIterator::UnPackRow32(const RGBA_t* palette, uint32_t* dst, bool fill) {
    unsigned start = 0;
    // With AVX-512: the packets whole in the data, each written exactly, in one pass (iRLEWideRows.h); the
    // exact way below finishes a row they do not complete.
    if (rlewide::enabled()) {
        start = rlewide::plainRow32(m_cursor, m_end, m_width, palette, dst, fill);
        if (start >= m_width)
            return true;
    }
#if defined(__SSE2__)
    // A filled row that is whole in the data has every pixel written, in order, by the packet that covers it,
    // so a packet may write past its own pixels (runs in fixed chunks, literal blocks four at a time) as long
    // as it stays inside the row: later packets write over the excess. Packets near the row end, and the
    // rest of the row after them, go the exact way.
    else if (fill && rleRowWhole(m_cursor, m_end, m_width)) {
        const uint8_t* cur = m_cursor;
        const uint8_t* const end = m_end;
        const unsigned width = m_width;
        unsigned pos = 0;
        while (pos < width) {
            const unsigned runLength = cur[0], literals = cur[2];
            const unsigned runReach = std::max(kRleRunChunk, runLength + 7);
            const unsigned literalReach = std::max(kRleLiteralChunk, literals + 3);
            if (size_t(pos) + std::max(runReach, runLength + literalReach) > width ||
                size_t(end - cur) < 3 + size_t(literalReach))
                break;
            const __m128i word = _mm_set1_epi32(int32_t(rleEntryWord(palette, cur[1])));
            uint32_t* out = dst + pos;
            uint32_t* const runEnd = out + runLength;
            for (unsigned i = 0; i < kRleRunChunk; i += 4)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), word);
            for (out += kRleRunChunk; out < runEnd; out += 8) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), word);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), word);
            }
            const uint8_t* bytes = cur + 3;
            out = runEnd;
            for (unsigned i = 0; i < kRleLiteralChunk; ++i)
                out[i] = rleEntryWord(palette, bytes[i]);
            uint32_t* const literalEnd = runEnd + literals;
            for (out += kRleLiteralChunk, bytes += kRleLiteralChunk; out < literalEnd; out += 4, bytes += 4) {
                out[0] = rleEntryWord(palette, bytes[0]);
                out[1] = rleEntryWord(palette, bytes[1]);
                out[2] = rleEntryWord(palette, bytes[2]);
                out[3] = rleEntryWord(palette, bytes[3]);
            }
            cur += 3 + literals;
            pos += runLength + literals;
        }
        // The whole row's packets are present: no checks against the data end are needed here.
        while (pos < width) {
            const unsigned runLength = cur[0], literals = cur[2];
            rleFill32(dst + pos, std::min(runLength, width - pos), rleEntryWord(palette, cur[1]));
            pos += runLength;
            if (pos < width)
                rleLookup32(dst + pos, cur + 3, std::min(literals, width - pos), palette);
            cur += 3 + literals;
            pos += literals;
        }
        m_cursor = cur;
        return true;
    }
#endif
    decodeRow(
        fill,
        [palette, dst](int kind, unsigned pos, unsigned count, uint8_t value, const uint8_t* bytes) {
            if (kind == 0)
                rleFill32(dst + pos, count, rleEntryWord(palette, value));
            else
                rleLookup32(dst + pos, bytes, count, palette);
        },
        start);
    return true;
}

unsigned iRLEIterator::SkipRows(unsigned count) {
    unsigned skipped = 0;
    while (skipped < count && m_cursor < m_end) {
        unsigned pos = 0;
        while (pos < m_width) {
            if (m_end - m_cursor < 3) {
                m_cursor = m_end;
                return skipped;
            }
            const unsigned literals = m_cursor[2];
            pos += m_cursor[0] + literals;
            m_cursor += 3;
            if (size_t(m_end - m_cursor) < literals) {
                m_cursor = m_end;
                return skipped;
            }
            m_cursor += literals;
        }
        ++skipped;
    }
    return skipped;
}

std::unique_ptr<uint8_t[]> iRLEIterator::UnPack(unsigned& stride) {
    stride = (m_width + 3) & ~3u;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(stride) * m_height]());
    for (unsigned y = 0; y < m_height; ++y)
        UnPackRow(block.get() + size_t(y) * stride, true);
    return block;
}

std::unique_ptr<uint32_t[]> iRLEIterator::UnPack32(const RGBA_t* palette, unsigned& stride) {
    const unsigned rowWidth = (m_width + 3) & ~3u;
    std::unique_ptr<uint32_t[]> block(new uint32_t[size_t(rowWidth) * m_height]());
    for (unsigned y = 0; y < m_height; ++y)
        UnPackRow32(palette, block.get() + size_t(y) * rowWidth, true);
    stride = rowWidth * 4;
    return block;
}

uint8_t iRLEIterator::GetColorIndexAt(unsigned x, unsigned y) {
    if (SkipRows(y) != y || x >= m_width)
        return 0;
    unsigned pos = 0;
    while (pos < m_width && m_end - m_cursor >= 3) {
        const unsigned runLength = m_cursor[0];
        const uint8_t value = m_cursor[1];
        const unsigned literals = m_cursor[2];
        m_cursor += 3;
        if (x < pos + runLength)
            return value;
        if (literals > 0 && x < pos + runLength + literals) {
            const size_t at = x - (pos + runLength);
            return at < size_t(m_end - m_cursor) ? m_cursor[at] : 0;
        }
        pos += runLength + literals;
        m_cursor += std::min<size_t>(literals, size_t(m_end - m_cursor));
    }
    return 0;
}
