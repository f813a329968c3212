/*
 * Maps an operation and a pair of pixel formats to the row function that draws them, through
 * constant tables of function pointers. getBltFn picks the table by source format, and for
 * run-length rows with alpha by destination format too, then indexes it by the operation number
 * less 1, or less 8 in the run-length tables. A combination that nothing draws gives null, which
 * the caller must test for before calling.
 */
#include "AppFramework/GRAPHICS/Blit/BltFnTables.h"

#include "AppFramework/GRAPHICS/Blit/BltRows.h"

// Position alone ties a cell to its operation: kBltMaskAlpha (15) is found in cell 14. Reordering
// a table or the enumeration on its own makes lookups return the wrong function.
const BltFn iBltFnTables32::sm_source8[kBlockOps] = {
    blt_i8_i32,
    bltMask_i8_i32,
    bltMaskInverted_i8_i32,
    bltAlpha_i8_i32,
    bltTrans_i8_i32,
    bltFlip_i8_i32,
    bltFlip_i8_i32, // a mirrored 8-bit copy has no transparent variant
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    bltMaskInvertedAlpha_i8_i32,
    bltMaskAlpha_i8_i32,
    bltTile_i8_i32,
};

const BltFn iBltFnTables32::sm_source32[kBlockOps] = {
    blt_i32_i32,
    bltMask_i32_i32,
    bltMaskInverted_i32_i32,
    bltAlpha_i32_i32,
    bltTrans_i32_i32,
    bltFlip_i32_i32,
    bltFlipTrans_i32_i32,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    bltMaskInvertedAlpha_i32_i32,
    bltMaskAlpha_i32_i32,
    bltTile_i32_i32,
};

// The run-length cells (operations 8-13) hold the plain copy but are never looked up.
const BltFn iBltFnTables32::sm_source32Alpha[kBlockOps] = {
    blt_i32_ia32,
    bltMask_i32_ia32,
    bltMaskInverted_i32_ia32,
    bltAlpha_i32_ia32,
    bltTrans_i32_ia32,
    bltFlip_i32_ia32,
    bltFlipTrans_i32_ia32,
    blt_i32_ia32,
    blt_i32_ia32,
    blt_i32_ia32,
    blt_i32_ia32,
    blt_i32_ia32,
    blt_i32_ia32,
    bltMaskInvertedAlpha_i32_ia32,
    bltMaskAlpha_i32_ia32,
    bltTile_i32_ia32,
};

const BltFn iBltFnTables32::sm_sourceRLE8[kRLEOps] = {
    blt_r8_i32, bltClip_r8_i32, bltFlip_r8_i32, bltClipFlip_r8_i32, bltScale_r8_i32, bltAlpha_r8_i32,
};

const BltFn iBltFnTables32::sm_sourceRLEAlphaTo32[kRLEOps] = {
    blt_ra8_i32, bltClip_ra8_i32, bltFlip_ra8_i32, bltClipFlip_ra8_i32, bltScale_ra8_i32, bltAlpha_ra8_i32,
};

const BltFn iBltFnTables32::sm_sourceRLEAlphaTo32Alpha[kRLEOps] = {
    blt_ra8_ia32,         bltClip_ra8_ia32,  bltFlip_ra8_ia32,
    bltClipFlip_ra8_ia32, bltScale_ra8_ia32, bltAlpha_ra8_ia32,
};

BltFn iBltFnTables32::getBltFn(BltFnType_t operation, PixelFormat_t source, PixelFormat_t destination) {
    const int op = int(operation);
    // Block operations are 1 to 7 and 14 to 16, run-length ones 8 to 13. The two flags are never
    // both true, and a value outside 1 to 16 sets neither.
    const bool block = op >= 1 && op <= kBlockOps && (op < kBltRLE || op > kBltRLEAlpha);
    const bool runLength = op >= kBltRLE && op <= kBltRLEAlpha;
    switch (source) {
    case kPix32Alpha:
        if (block)
            return sm_source32Alpha[op - 1];
        // The run-length operations fall back to the 32-bit table, whose cells there are empty.
        if (destination == kPix32 && op >= 1 && op <= kBlockOps)
            return sm_source32[op - 1];
        return nullptr;
    case kPixRLEAlpha8:
        // Has to come before the lookups: kBltCopy would index the six-cell tables at 1 - 8 = -7.
        if (!runLength)
            return nullptr;
        if (destination == kPix32)
            return sm_sourceRLEAlphaTo32[op - kBltRLE];
        if (destination == kPix32Alpha)
            return sm_sourceRLEAlphaTo32Alpha[op - kBltRLE];
        return nullptr;
    case kPix32:
        // The destination is not looked at here, so the caller must make sure the canvas is
        // 32-bit. Operations 8 to 13 land on null cells.
        return op >= 1 && op <= kBlockOps ? sm_source32[op - 1] : nullptr;
    case kPixRLE8:
        return runLength ? sm_sourceRLE8[op - kBltRLE] : nullptr;
    case kPixPalette8:
        return op >= 1 && op <= kBlockOps ? sm_source8[op - 1] : nullptr;
    default:
        return nullptr;
    }
}
