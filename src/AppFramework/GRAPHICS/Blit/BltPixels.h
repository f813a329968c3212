// Pixel access and the stepping shared by the row functions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "AppFramework/GRAPHICS/Blit/iRowInfo.h"
#include "AppFramework/GRAPHICS/Image/IColorConverter.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"

namespace bltpix {

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
inline uint32_t load32(const uint8_t* base, long index) {
    return load32(base + index * 4);
}
inline void store32(uint8_t* base, long index, uint32_t v) {
    store32(base + index * 4, v);
}

// The colour table of an 8-bit source: the palette's entries onto 32-bit canvases, its colour converter's
// onto others, the shared web palette when that slot is empty.
inline const RGBA_t* colourTable(const iRowInfo& row) {
    const bool to32 = row.m_dstFormat == kPix32 || row.m_dstFormat == kPix32Alpha;
    if (to32 && row.m_palette)
        return row.m_palette->GetEntries();
    if (!to32 && row.m_converter != nullptr)
        return row.m_converter->GetEntries();
    return IPalette::GetWebPalette()->GetEntries();
}

inline uint32_t entry(const RGBA_t* table, unsigned index) {
    uint32_t v;
    std::memcpy(&v, &table[index & 255], 4);
    return v;
}

// Nearest-pixel stepping from |srcWidth| source pixels to |width| destination pixels, each moving in the
// direction of its sign. put(destinationIndex, sourceIndex) with signed indexes. Where the stepping runs past
// the last source pixel (enlarging by two or more) the last source pixel is used.
template <class Put> inline void stepScaled(int32_t srcWidth, int32_t width, Put&& put) {
    const long s = std::labs(long(srcWidth));
    const long d = std::labs(long(width));
    if (s == 0 || d == 0)
        return;
    const long srcStep = srcWidth < 0 ? -1 : 1;
    const long dstStep = width < 0 ? -1 : 1;
    long err = 2 * s - d;
    long index = 0;
    for (long i = 0; i < d; ++i) {
        put(i * dstStep, (index < s ? index : s - 1) * srcStep);
        while (err >= 0) {
            err -= 2 * d;
            ++index;
        }
        err += 2 * s;
    }
}

} // namespace bltpix
