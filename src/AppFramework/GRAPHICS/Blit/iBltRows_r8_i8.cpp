// Row functions from run-length 8-bit rows onto 8-bit palette canvases. Each leaves the iterator at the next
// row.
#include "AppFramework/GRAPHICS/Blit/BltRows.h"
#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"

void blt_r8_i8(iRowInfo& row) {
    row.m_rle->UnPackRow(row.m_dst, false);
}

void bltFlip_r8_i8(iRowInfo& row) {
    const long width = row.m_srcWidth;
    uint8_t* dst = row.m_dst;
    row.m_rle->VisitRow(
        [width, dst](int kind, unsigned pos, unsigned count, uint8_t value, const uint8_t* bytes) {
            for (unsigned i = 0; i < count; ++i) {
                const long c = long(pos + i);
                if (c < width)
                    dst[width - 1 - c] = kind == 0 ? value : bytes[i];
            }
        });
}
