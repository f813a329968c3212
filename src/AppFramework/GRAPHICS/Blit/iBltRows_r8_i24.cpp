// Row functions from run-length 8-bit rows onto 24-bit canvases. Each leaves the iterator at the next row.
#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/BltRows.h"
#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"

void blt_r8_i24(iRowInfo& row) {
    row.m_rle->UnPackRow24(bltpix::colourTable(row), row.m_dst, false);
}
