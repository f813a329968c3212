// The row functions: each draws one row described by an iRowInfo with one fixed operation. Names read
// blt<Operation>_<source>_<destination>, with the format tags i8 (palette indexes), i24 (24-bit), i32
// (32-bit), ia32 (32-bit with alpha), r8 (run-length indexes) and ra8 (run-length indexes with alpha).
#pragma once

#include "AppFramework/GRAPHICS/Blit/iRowInfo.h"

// 32-bit sources onto 32-bit canvases.
void blt_i32_i32(iRowInfo& row);
void bltFlip_i32_i32(iRowInfo& row);
void bltTrans_i32_i32(iRowInfo& row);
void bltFlipTrans_i32_i32(iRowInfo& row);
void bltMask_i32_i32(iRowInfo& row);
void bltMaskInverted_i32_i32(iRowInfo& row);
void bltAlpha_i32_i32(iRowInfo& row);
void bltMaskAlpha_i32_i32(iRowInfo& row);
void bltMaskInvertedAlpha_i32_i32(iRowInfo& row);
void bltScaled_i32_i32(iRowInfo& row);
void bltTile_i32_i32(iRowInfo& row);

// 8-bit palette sources onto 32-bit canvases.
void blt_i8_i32(iRowInfo& row);
void bltFlip_i8_i32(iRowInfo& row);
void bltTrans_i8_i32(iRowInfo& row);
void bltMask_i8_i32(iRowInfo& row);
void bltMaskInverted_i8_i32(iRowInfo& row);
void bltScaled_i8_i32(iRowInfo& row);
void bltTile_i8_i32(iRowInfo& row);
void bltAlpha_i8_i32(iRowInfo& row);
void bltMaskAlpha_i8_i32(iRowInfo& row);
void bltMaskInvertedAlpha_i8_i32(iRowInfo& row);

// 8-bit palette sources onto 24-bit canvases (the first three bytes of each colour).
void bltTrans_i8_i24(iRowInfo& row);

// 8-bit palette sources onto 8-bit palette canvases (and 8-bit row buffers). The blend reads the colours of
// both indexes from the colour converter and the index of the result from its inverse table; without a
// converter it leaves the row as it was.
void blt_i8_i8(iRowInfo& row);
void bltFlip_i8_i8(iRowInfo& row);
void bltTrans_i8_i8(iRowInfo& row);
void bltScaled_i8_i8(iRowInfo& row);
void bltTile_i8_i8(iRowInfo& row);
void bltAlpha_i8_i8(iRowInfo& row);

// Run-length 8-bit rows onto 24-bit and 8-bit canvases.
void blt_r8_i24(iRowInfo& row);
void blt_r8_i8(iRowInfo& row);
void bltFlip_r8_i8(iRowInfo& row);

// Run-length 8-bit rows onto 32-bit canvases.
void blt_r8_i32(iRowInfo& row);
void bltClip_r8_i32(iRowInfo& row);
void bltFlip_r8_i32(iRowInfo& row);
void bltAlpha_r8_i32(iRowInfo& row);
void bltClipFlip_r8_i32(iRowInfo& row);
void bltScale_r8_i32(iRowInfo& row);

// Run-length rows with alpha onto kPix32 canvases.
void blt_ra8_i32(iRowInfo& row);
void bltClip_ra8_i32(iRowInfo& row);
void bltFlip_ra8_i32(iRowInfo& row);
void bltAlpha_ra8_i32(iRowInfo& row);
void bltClipFlip_ra8_i32(iRowInfo& row);
void bltScale_ra8_i32(iRowInfo& row);

// 32-bit sources with alpha (kPix32Alpha).
void blt_i32_ia32(iRowInfo& row);
void bltFlip_i32_ia32(iRowInfo& row);
void bltTrans_i32_ia32(iRowInfo& row);
void bltFlipTrans_i32_ia32(iRowInfo& row);
void bltMask_i32_ia32(iRowInfo& row);
void bltMaskInverted_i32_ia32(iRowInfo& row);
void bltMaskAlpha_i32_ia32(iRowInfo& row);
void bltMaskInvertedAlpha_i32_ia32(iRowInfo& row);
void bltAlpha_i32_ia32(iRowInfo& row);
void bltScaled_i32_ia32(iRowInfo& row);
void bltTile_i32_ia32(iRowInfo& row);

// Run-length rows with alpha onto kPix32Alpha canvases.
void blt_ra8_ia32(iRowInfo& row);
void bltClip_ra8_ia32(iRowInfo& row);
void bltFlip_ra8_ia32(iRowInfo& row);
void bltAlpha_ra8_ia32(iRowInfo& row);
void bltClipFlip_ra8_ia32(iRowInfo& row);
void bltScale_ra8_ia32(iRowInfo& row);
