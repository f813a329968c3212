// iRowInfo: the description of one row of a blit, handed to every row function. The blit fills it once and
// moves its destination, source and mask pointers (and the row index) between rows; the row functions only
// read it, apart from the run-length iterators, whose cursors they move to the next row.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "Utils/Values/SmartBody.h"

class iRLEIterator;
class iRLEAlphaIterator;
class iRLESubImageIterator;
class IColorConverter;

struct iRowInfo {
    uint8_t* m_dst = nullptr; // first destination pixel of the row
    int32_t m_row = 0;        // destination row index
    // Destination pixels to write; for the scaling rows its sign (as a 32-bit int) gives the direction.
    uint32_t m_width = 0;
    PixelFormat_t m_dstFormat = kPixUseCurrent;
    iRLEIterator* m_rle = nullptr;
    iRLEAlphaIterator* m_rleAlpha = nullptr;
    iRLESubImageIterator* m_subImage = nullptr;
    // Source pixels of the row (the image width for run-length rows); for scaling its sign gives the
    // direction.
    int32_t m_srcWidth = 0;
    int32_t m_firstCol = 0; // run-length rows: the first source column drawn
    int32_t m_endCol = 0;   // run-length rows: the column after the last one drawn
    const uint8_t* m_src = nullptr;
    const uint8_t* m_rowStart = nullptr; // column 0 of the current source row (tiling)
    int32_t m_imageWidth = 0;            // pixels of a whole source row (tiling)
    const uint8_t* m_mask = nullptr;     // mask pixel under the first source pixel; null: no mask
    CountedPointer<IPalette> m_palette;
    IColorConverter* m_converter = nullptr;
    int32_t m_alpha = 255; // global alpha
    bool m_premultiplied = false;
    float m_fx = 1.0f;
    float m_fy = 1.0f;
    uint32_t m_keyMask = 0xFF000000u; // a source pixel p is transparent when (p & m_keyMask) == 0
};

using BltFn = void (*)(iRowInfo&);

// The pixels the run-length row buffers hold; wider rows are not drawn by the rows that need a buffer.
inline constexpr int kBltRowBufferPixels = 6000;
