// The blit operations and the lookup of a row function by operation, source format and destination format
// for 32-bit canvases.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Blit/iRowInfo.h"
#include "AppFramework/GRAPHICS/Image/PixelFormat.h"

enum BltFnType_t : int32_t {
    kBltCopy = 1,
    kBltMask = 2,
    kBltMaskInverted = 3,
    kBltAlpha = 4,
    kBltTrans = 5,
    kBltFlip = 6,
    kBltFlipTrans = 7,
    kBltRLE = 8,
    kBltRLEClip = 9,
    kBltRLEFlip = 10,
    kBltRLEClipFlip = 11,
    kBltRLEScale = 12,
    kBltRLEAlpha = 13,
    kBltMaskInvertedAlpha = 14,
    kBltMaskAlpha = 15,
    kBltTile = 16,
};

class iBltFnTables32 {
public:
    static constexpr int kBlockOps = 16;
    static constexpr int kRLEOps = 6;

    // The row function for the combination, null where none draws it.
    static BltFn getBltFn(BltFnType_t operation, PixelFormat_t source, PixelFormat_t destination);

    // Index order: the operation minus 1 (block tables) or minus 8 (run-length tables).
    static const BltFn sm_source8[kBlockOps];
    static const BltFn sm_source32[kBlockOps];
    static const BltFn sm_source32Alpha[kBlockOps];
    static const BltFn sm_sourceRLE8[kRLEOps];
    static const BltFn sm_sourceRLEAlphaTo32[kRLEOps];
    static const BltFn sm_sourceRLEAlphaTo32Alpha[kRLEOps];
};
