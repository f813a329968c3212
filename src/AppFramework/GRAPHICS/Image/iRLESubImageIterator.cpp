/*
 * Decodes packets of run length, value, literal count and literals into the visible slice of each
 * row. UnPackRow calls processCols for the left margin, the visible part and the right margin,
 * giving a destination only for the visible part, and processCols hands literals to takeLiterals.
 * Cursor, state, pending count and column carry over between these calls, so their order matters.
 * SkipRows walks packets without decoding and moves only the cursor, so it belongs between rows.
 */
#include "AppFramework/GRAPHICS/Image/iRLESubImageIterator.h"

#include <algorithm>
#include <cstring>
#include <limits>

// A negative row width becomes 0, because the std::clamp calls in UnPackRow need an upper bound
// that is not below 0.
iRLESubImageIterator::iRLESubImageIterator(const uint8_t* start, uint32_t size, int rowWidth,
                                           const tRect<int>& source)
    : m_start(start), m_end(start + size), m_cursor(start), m_rowWidth(std::max(rowWidth, 0)),
      m_source(source) {}

// Restores the cursor alone, not the column or the pending packet, so a mark fits a row start. A
// mark outside the data is ignored; m_end is accepted.
void iRLESubImageIterator::SetBookMark(const iRLEBookMark& mark) noexcept {
    if (mark.cursor >= m_start && mark.cursor <= m_end)
        m_cursor = mark.cursor;
}

// Takes k pending literals: copies those the data holds when a destination is given, moves the cursor,
// the column and the pending count by k.
void iRLESubImageIterator::takeLiterals(int k, uint8_t* dst, int& out) {
    const int present = int(std::min<size_t>(size_t(k), size_t(m_end - m_cursor)));
    if (dst != nullptr && present > 0)
        std::memcpy(dst + out, m_cursor, size_t(present));
    m_cursor += present;
    if (present < k)
        m_pending = k; // the data ended: nothing more can come of this packet
    // Advances by the full k even when bytes were missing, so the pixels of absent literals stay
    // as they were.
    out += k;
    m_column += k;
    m_pending -= k;
}

void iRLESubImageIterator::processCols(int n, uint8_t* dst, bool fill) {
    if (n <= 0) {
        if (m_pending == 0)
            m_state = kAtPacket;
        return;
    }
    // Keeps m_column + n from overflowing an int.
    n = std::min(n, std::numeric_limits<int>::max() - m_column);
    const int target = m_column + n;
    int out = 0;
    // A run of value 0 without fill leaves its pixels untouched but still uses up its columns.
    auto writeRun = [&](int k) {
        if (dst != nullptr && (m_pendingValue != 0 || fill))
            std::memset(dst + out, m_pendingValue, size_t(k));
        out += k;
        m_pending -= k;
        m_column += k;
    };
    bool readCount = false; // go straight to the literal count of the pending packet
    if (m_pending > 0) {
        const int k = std::min(n, m_pending);
        if (m_state == kInRun) {
            writeRun(k);
            if (m_column == target && m_pending > 0)
                return;
            // The run is used up, so the next byte is its packet's literal count, not a new
            // header.
            readCount = true;
        } else {
            takeLiterals(k, dst, out);
            if (m_column == target || m_pending > 0) {
                if (m_pending == 0)
                    m_state = kAtPacket;
                return;
            }
        }
    }
    for (;;) {
        if (!readCount) {
            if (m_column >= target)
                break;
            if (m_end - m_cursor < 2) {
                m_cursor = m_end;
                m_pending = 0;
                m_state = kAtPacket;
                return;
            }
            m_pending = m_cursor[0];
            m_pendingValue = m_cursor[1];
            m_cursor += 2;
            if (m_pending > 0) {
                writeRun(std::min(m_pending, target - m_column));
                if (m_column == target) {
                    if (target >= m_rowWidth) {
                        // A row that ends in a run ends with a literal count of 0.
                        if (m_cursor < m_end)
                            ++m_cursor;
                        m_pending = 0;
                        m_state = kAtPacket;
                        return;
                    }
                    if (m_pending > 0) {
                        m_state = kInRun;
                        return;
                    }
                }
            }
        }
        readCount = false;
        if (m_cursor >= m_end) {
            m_pending = 0;
            m_state = kAtPacket;
            return;
        }
        m_pending = *m_cursor++;
        const int k = std::min(m_pending, target - m_column);
        if (k > 0)
            takeLiterals(k, dst, out);
        if (m_column >= target)
            break;
    }
    m_state = kInLiterals;
    if (m_pending == 0)
        m_state = kAtPacket;
}

// With a row width of 10, left 3 and count 4, take a packet of run 5 and 5 literals: the margin
// uses 3 of the run, the visible part writes the other 2 and 2 literals, and the last call passes
// the remaining 3.
bool iRLESubImageIterator::UnPackRow(uint8_t* dst, int count, bool fill) {
    const int left = std::clamp(m_source.left, 0, m_rowWidth);
    if (left != 0)
        processCols(left, nullptr, fill);
    processCols(std::clamp(count, 0, m_rowWidth - m_column), dst, fill);
    processCols(m_rowWidth - m_column, nullptr, fill);
    m_column = 0;
    return true;
}

int iRLESubImageIterator::SkipRows(int count) {
    int skipped = 0;
    while (skipped < count && m_cursor < m_end) {
        int pos = 0;
        // Each packet adds its run and literal count to pos; a row cut by the data end is not
        // counted.
        while (pos < m_rowWidth) {
            if (m_end - m_cursor < 3) {
                m_cursor = m_end;
                return skipped;
            }
            const int literals = m_cursor[2];
            pos += m_cursor[0] + literals;
            m_cursor += 3;
            if (m_end - m_cursor < literals) {
                m_cursor = m_end;
                return skipped;
            }
            m_cursor += literals;
        }
        ++skipped;
    }
    return skipped;
}
