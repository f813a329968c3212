// iRLEAlphaIterator: the decoder of kPixRLEAlpha8 run-length rows. A packet may start with a mode byte
// (251 to 255) that sets the reader's mode for this and every later packet, across row ends: mode bit 1 gives
// non-transparent runs an alpha byte, mode bit 0 turns literals into (index, alpha) pairs. Then come the run
// length L (0 to 250), the run value when L is not 0, the run alpha when the mode asks for it and the value
// is not 0, the literal count N and the literals. The mode starts at 252 (no alpha bytes).
// A bookmark keeps the mode with the cursor, and going back to the first row resets the mode too: a row
// re-read after a mid-row mode byte must be read in the mode it started in. Reads are checked against the
// data end and writes cut to the row width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"

class iRLEAlphaIterator {
public:
    static constexpr int kStartMode = 252;

    struct iRLEBookMark {
        const uint8_t* cursor = nullptr;
        int mode = kStartMode;
    };

    iRLEAlphaIterator(const uint8_t* start, const uint8_t* end, unsigned width, unsigned height);

    void GetBookMark(iRLEBookMark& mark) const noexcept { mark = {m_cursor, m_mode}; }
    void SetBookMark(const iRLEBookMark& mark) noexcept;
    unsigned SkipRows(unsigned count);
    // Indexes, alpha dropped; transparent runs as zero bytes with the fill flag.
    bool UnPackRow(uint8_t* dst, bool fill);
    // Bytes 0 to 2 of the palette entry with the packet's alpha as byte 3, or the whole entry where the
    // packet carries no alpha; transparent runs as entry 0 with the fill flag.
    bool UnPackRow32(const RGBA_t* palette, uint32_t* dst, bool fill);
    // Mode 252, then every row from the cursor with the fill flag; stride = width raised to a multiple of 4.
    std::unique_ptr<uint8_t[]> UnPack(unsigned& stride);
    // Mode 252, then every row; stride = 4 × width.
    std::unique_ptr<uint32_t[]> UnPack32(const RGBA_t* palette, unsigned& stride);
    // From the first row: the index at (x, y); a literal pair with alpha 0 gives 0; 0 outside the image.
    uint8_t GetColorIndexAt(unsigned x, unsigned y);

    int GetMode() const noexcept { return m_mode; }
    const uint8_t* GetCursor() const noexcept { return m_cursor; }
    // Walks the row at the cursor without writing anything: put(run, position, count, packet) for each run
    // and literal block, cut to the row width (packet.value, .runAlpha (-1: none), .literalBytes,
    // .pairs); the cursor and mode move on to the next row.
    template <class Put> void VisitRow(Put&& put) { decodeRow(put); }

private:
    struct Packet {
        unsigned runLength = 0;
        uint8_t value = 0;
        int runAlpha = -1; // -1: the run carries no alpha byte
        unsigned literals = 0;
        const uint8_t* literalBytes = nullptr; // `literals` indexes, or pairs with mode bit 0
        unsigned available = 0;                // literals wholly present in the data
        bool pairs = false;
    };
    // Reads the packet at the cursor; false (cursor at the end) when the data ends in its header.
    bool readPacket(Packet& p);
    bool headerCut(Packet& p);
    template <class Put> void decodeRow(Put&& put, unsigned pos = 0);

    int m_mode = kStartMode;
    const uint8_t* m_start;
    const uint8_t* m_end;
    const uint8_t* m_cursor;
    unsigned m_width;
    unsigned m_height;
};

// Walks one row; put(run?, position, count, packet) for each visible part cut to the row width.
template <class Put> inline void iRLEAlphaIterator::decodeRow(Put&& put, unsigned pos) {
    Packet p;
    while (pos < m_width) {
        const bool whole = readPacket(p);
        if (p.runLength > 0 && pos < m_width)
            put(true, pos, std::min(p.runLength, m_width - pos), p);
        pos += p.runLength;
        if (p.available > 0 && pos < m_width)
            put(false, pos, std::min(p.available, m_width - pos), p);
        pos += p.literals;
        if (!whole)
            return;
    }
}
