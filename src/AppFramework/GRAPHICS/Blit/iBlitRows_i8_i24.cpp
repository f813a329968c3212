// Row functions from 8-bit palette sources onto 24-bit canvases.
#include <cstring>

#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/BltRows.h"

void bltTrans_i8_i24(iRowInfo& row) {
    const RGBA_t* table = bltpix::colourTable(row);
    const long n = int32_t(row.m_width) > 0 ? long(int32_t(row.m_width)) : 0;
    const uint8_t* src = row.m_src;
    uint8_t* dst = row.m_dst;
    // Index 0 leaves the canvas pixel alone. Exactly three bytes are copied: pixel 2 fills bytes 6
    // to 8, and a fourth would spill into pixel 3.
    for (long i = 0; i < n; ++i)
        if (src[i] != 0)
            std::memcpy(dst + i * 3, &table[src[i]], 3);
}
