#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"

#include <algorithm>
#include <cstring>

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

bool iRLEIterator::UnPackRow32(const RGBA_t* palette, uint32_t* dst, bool fill) {
    decodeRow(fill,
              [palette, dst](int kind, unsigned pos, unsigned count, uint8_t value, const uint8_t* bytes) {
                  uint32_t* __restrict out = dst + pos;
                  if (kind == 0) {
                      std::fill(out, out + count, rleEntryWord(palette, value));
                  } else {
                      for (unsigned i = 0; i < count; ++i)
                          out[i] = rleEntryWord(palette, bytes[i]);
                  }
              });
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
