#include "AppFramework/GRAPHICS/Image/iRLEAlphaIterator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLEWideRows.h"

iRLEAlphaIterator::iRLEAlphaIterator(const uint8_t* start, const uint8_t* end, unsigned width,
                                     unsigned height)
    : m_start(start), m_end(end < start ? start : end), m_cursor(start), m_width(width), m_height(height) {}

void iRLEAlphaIterator::SetBookMark(const iRLEBookMark& mark) noexcept {
    if (mark.cursor >= m_start && mark.cursor <= m_end)
        m_cursor = mark.cursor;
    m_mode = mark.mode;
}

// A packet whose header the data cuts off describes nothing.
bool iRLEAlphaIterator::headerCut(Packet& p) {
    p = Packet();
    m_cursor = m_end;
    return false;
}

bool iRLEAlphaIterator::readPacket(Packet& p) {
    p = Packet();
    if (m_cursor < m_end && *m_cursor >= 251)
        m_mode = *m_cursor++;
    if (m_cursor >= m_end)
        return false;
    p.runLength = *m_cursor++;
    if (p.runLength != 0) {
        if (m_cursor >= m_end)
            return headerCut(p);
        p.value = *m_cursor++;
        if (p.value != 0 && (m_mode & 2)) {
            if (m_cursor >= m_end)
                return headerCut(p);
            p.runAlpha = *m_cursor++;
        }
    }
    if (m_cursor >= m_end)
        return headerCut(p);
    p.literals = *m_cursor++;
    p.pairs = (m_mode & 1) != 0;
    const size_t unit = p.pairs ? 2 : 1;
    const size_t wanted = p.literals * unit;
    const size_t present = std::min(wanted, size_t(m_end - m_cursor));
    p.literalBytes = m_cursor;
    p.available = unsigned(present / unit);
    m_cursor += present;
    return present == wanted;
}

bool iRLEAlphaIterator::UnPackRow(uint8_t* dst, bool fill) {
    decodeRow([dst, fill](bool run, unsigned pos, unsigned count, const Packet& p) {
        if (run) {
            if (p.value != 0 || fill)
                std::memset(dst + pos, p.value, count);
        } else if (p.pairs) {
            for (unsigned i = 0; i < count; ++i)
                dst[pos + i] = p.literalBytes[2 * i];
        } else {
            std::memcpy(dst + pos, p.literalBytes, count);
        }
    });
    return true;
}

namespace {
inline uint32_t rleAlphaWithAlpha(const RGBA_t* palette, unsigned index, uint8_t alpha) {
    return (rleEntryWord(palette, index) & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
}
} // namespace

namespace {

// Pixels a run is written as without a branch on its length, and likewise for literal blocks (as the plain
// decoder does).
constexpr unsigned kRleAlphaRunChunk = 64, kRleAlphaLiteralChunk = 16;

// A packet of a row as the whole-row check reads it, for the fast path to write from.
struct RleAlphaPacket {
    const uint8_t* start;        // its first byte (its mode byte when it has one)
    const uint8_t* literalBytes; // its literal bytes (pairs in a pair mode)
    uint32_t word;               // the word its run writes
    uint16_t runLength, literals;
    int16_t modeBefore, mode; // the mode before its first byte and the one it is read in
};

// Packets the check keeps per row (on the stack); the packets of a row beyond them go the exact way.
constexpr unsigned kRleAlphaKeptPackets = 512;

// True when the row at `p`, read from `mode`, is whole in the data: every packet header and literal byte is
// present before the packets reach the row width. Its first packets (up to kRleAlphaKeptPackets) are kept in
// `kept`, `count` of them. The header's length comes without a branch on what it holds: whether a run has a
// value and the value an alpha byte varies from packet to packet, which the processor cannot predict.
bool rleAlphaRowWhole(const uint8_t* p, const uint8_t* end, int mode, unsigned width, const RGBA_t* palette,
                      RleAlphaPacket* kept, unsigned& count) {
    count = 0;
    unsigned pos = 0;
    while (pos < width) {
        const uint8_t* const start = p;
        const int modeBefore = mode;
        if (p < end && *p >= 251)
            mode = *p++;
        if (end - p < 2)
            return false;
        const unsigned runLength = p[0], value = p[1];
        const unsigned hasValue = runLength != 0;
        const unsigned hasAlpha = hasValue & unsigned(value != 0) & ((unsigned(mode) >> 1) & 1u);
        const uint8_t* const alpha = p + 2;
        p += 1 + hasValue + hasAlpha;
        if (p >= end)
            return false;
        const unsigned literals = *p++;
        const size_t bytes = size_t(literals) << (mode & 1);
        if (size_t(end - p) < bytes)
            return false;
        if (count < kRleAlphaKeptPackets) {
            // A run of no pixels has no value byte: its word comes from the byte after its length, and is
            // never written (it is the fast path's excess, which later packets write over).
            const uint32_t entry = rleEntryWord(palette, value);
            kept[count++] = {start,
                             p,
                             hasAlpha ? (entry & 0x00FFFFFFu) | (uint32_t(*alpha) << 24) : entry,
                             uint16_t(runLength),
                             uint16_t(literals),
                             int16_t(modeBefore),
                             int16_t(mode)};
        }
        p += bytes;
        pos += runLength + literals;
    }
    return true;
}

// The filled 32-bit decoding of a row whole in the data from its kept packets, up to the first packet with
// literal pairs or too near the row end; the pixels it reached, and in `next` the index of the packet it
// stopped at (`count` when it wrote them all). Every pixel of a filled row whole in the data is written, in
// order, by the packet that covers it, so a packet may write past its own pixels inside the row: later
// packets write over the excess.
unsigned rleAlphaUnpackKept(const RleAlphaPacket* kept, unsigned count, const uint8_t* end, unsigned width,
                            const RGBA_t* palette, uint32_t* dst, unsigned& next) {
    unsigned pos = 0, k = 0;
#if defined(__SSE2__)
    for (; k < count; ++k) {
        const RleAlphaPacket& packet = kept[k];
        if (packet.mode & 1)
            break; // literal pairs go the exact way
        const unsigned runLength = packet.runLength, literals = packet.literals;
        const unsigned runReach = std::max(kRleAlphaRunChunk, runLength + 7);
        const unsigned literalReach = std::max(kRleAlphaLiteralChunk, literals + 3);
        if (size_t(pos) + std::max(runReach, runLength + literalReach) > width ||
            size_t(end - packet.literalBytes) < size_t(literalReach))
            break;
        const __m128i words = _mm_set1_epi32(int32_t(packet.word));
        uint32_t* out = dst + pos;
        uint32_t* const runEnd = out + runLength;
        for (unsigned i = 0; i < kRleAlphaRunChunk; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), words);
        for (out += kRleAlphaRunChunk; out < runEnd; out += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), words);
        }
        const uint8_t* bytes = packet.literalBytes;
        out = runEnd;
        for (unsigned i = 0; i < kRleAlphaLiteralChunk; ++i)
            out[i] = rleEntryWord(palette, bytes[i]);
        uint32_t* const literalEnd = runEnd + literals;
        for (out += kRleAlphaLiteralChunk, bytes += kRleAlphaLiteralChunk; out < literalEnd;
             out += 4, bytes += 4) {
            out[0] = rleEntryWord(palette, bytes[0]);
            out[1] = rleEntryWord(palette, bytes[1]);
            out[2] = rleEntryWord(palette, bytes[2]);
            out[3] = rleEntryWord(palette, bytes[3]);
        }
        pos += runLength + literals;
    }
#else
    (void)kept;
    (void)count;
    (void)end;
    (void)width;
    (void)palette;
    (void)dst;
#endif
    next = k;
    return pos;
}

} // namespace

bool iRLEAlphaIterator::UnPackRow32(const RGBA_t* palette, uint32_t* dst, bool fill) {
    static_assert(offsetof(RGBA_t, alpha) == 3);
    unsigned start = 0;
    RleAlphaPacket kept[kRleAlphaKeptPackets];
    unsigned count = 0;
    // With AVX-512: the packets whole in the data, each written exactly, in one pass (iRLEWideRows.h); the
    // exact way below finishes a row they do not complete.
    if (rlewide::enabled()) {
        start = rlewide::alphaRow32(m_cursor, m_mode, m_end, m_width, palette, dst, fill);
        if (start >= m_width)
            return true;
    } else if (fill && rleAlphaRowWhole(m_cursor, m_end, m_mode, m_width, palette, kept, count)) {
        unsigned next = 0;
        start = rleAlphaUnpackKept(kept, count, m_end, m_width, palette, dst, next);
        if (next == count && count > 0) {
            // Every kept packet written: the cursor goes past the last one.
            const RleAlphaPacket& last = kept[count - 1];
            m_cursor = last.literalBytes + (size_t(last.literals) << (last.mode & 1));
            m_mode = last.mode;
        } else if (next > 0) {
            m_cursor = kept[next].start;
            m_mode = kept[next].modeBefore;
        }
        if (start >= m_width)
            return true;
    }
    decodeRow(
        [palette, dst, fill](bool run, unsigned pos, unsigned count, const Packet& p) {
            uint32_t* out = dst + pos;
            if (run) {
                if (p.value == 0 && !fill)
                    return;
                const uint32_t word = p.runAlpha >= 0
                                          ? rleAlphaWithAlpha(palette, p.value, uint8_t(p.runAlpha))
                                          : rleEntryWord(palette, p.value);
                rleFill32(out, count, word);
            } else if (p.pairs) {
                for (unsigned i = 0; i < count; ++i)
                    out[i] = rleAlphaWithAlpha(palette, p.literalBytes[2 * i], p.literalBytes[2 * i + 1]);
            } else {
                rleLookup32(out, p.literalBytes, count, palette);
            }
        },
        start);
    return true;
}

unsigned iRLEAlphaIterator::SkipRows(unsigned count) {
    unsigned skipped = 0;
    Packet p;
    while (skipped < count && m_cursor < m_end) {
        unsigned pos = 0;
        while (pos < m_width) {
            if (!readPacket(p))
                return skipped;
            pos += p.runLength + p.literals;
        }
        ++skipped;
    }
    return skipped;
}

std::unique_ptr<uint8_t[]> iRLEAlphaIterator::UnPack(unsigned& stride) {
    m_mode = kStartMode;
    stride = (m_width + 3) & ~3u;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(stride) * m_height]());
    for (unsigned y = 0; y < m_height; ++y)
        UnPackRow(block.get() + size_t(y) * stride, true);
    return block;
}

std::unique_ptr<uint32_t[]> iRLEAlphaIterator::UnPack32(const RGBA_t* palette, unsigned& stride) {
    m_mode = kStartMode;
    stride = m_width * 4;
    std::unique_ptr<uint32_t[]> block(new uint32_t[size_t(m_width) * m_height]());
    for (unsigned y = 0; y < m_height; ++y)
        UnPackRow32(palette, block.get() + size_t(y) * m_width, true);
    return block;
}

uint8_t iRLEAlphaIterator::GetColorIndexAt(unsigned x, unsigned y) {
    m_cursor = m_start;
    m_mode = kStartMode;
    if (x >= m_width || SkipRows(y) != y)
        return 0;
    unsigned pos = 0;
    Packet p;
    while (pos < m_width) {
        const bool whole = readPacket(p);
        if (x < pos + p.runLength)
            return p.value;
        pos += p.runLength;
        if (x < pos + p.literals) {
            const unsigned at = x - pos;
            if (at >= p.available)
                return 0;
            if (!p.pairs)
                return p.literalBytes[at];
            return p.literalBytes[2 * at + 1] != 0 ? p.literalBytes[2 * at] : 0;
        }
        pos += p.literals;
        if (!whole)
            return 0;
    }
    return 0;
}
