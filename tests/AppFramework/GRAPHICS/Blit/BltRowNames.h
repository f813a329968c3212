// Every row function with its name, for the tests that drive them by name.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "AppFramework/GRAPHICS/Blit/BltRows.h"

namespace bltrownames {

// Builds the pair from one token: the preprocessor turns fn into the text and also leaves it as
// the function pointer, so a name can't drift from its function. BLT_ROW_NAME(blt_i8_i32) becomes
// { "blt_i8_i32", blt_i8_i32 }. It is undefined again after the two lists.
#define BLT_ROW_NAME(fn)                                                                                     \
    { #fn, fn }
// The vector is built on the first call and then shared, so callers may keep references or
// pointers to its entries. BltRowsTest demands at least one reference case for each name here, so
// a new entry also needs cases in the script's output.
inline const std::vector<std::pair<std::string, BltFn>>& all() {
    static const std::vector<std::pair<std::string, BltFn>> names = {
        BLT_ROW_NAME(blt_i32_i32),
        BLT_ROW_NAME(bltFlip_i32_i32),
        BLT_ROW_NAME(bltTrans_i32_i32),
        BLT_ROW_NAME(bltFlipTrans_i32_i32),
        BLT_ROW_NAME(bltMask_i32_i32),
        BLT_ROW_NAME(bltMaskInverted_i32_i32),
        BLT_ROW_NAME(bltAlpha_i32_i32),
        BLT_ROW_NAME(bltMaskAlpha_i32_i32),
        BLT_ROW_NAME(bltMaskInvertedAlpha_i32_i32),
        BLT_ROW_NAME(bltScaled_i32_i32),
        BLT_ROW_NAME(bltTile_i32_i32),
        BLT_ROW_NAME(blt_i8_i32),
        BLT_ROW_NAME(bltFlip_i8_i32),
        BLT_ROW_NAME(bltTrans_i8_i32),
        BLT_ROW_NAME(bltMask_i8_i32),
        BLT_ROW_NAME(bltMaskInverted_i8_i32),
        BLT_ROW_NAME(bltScaled_i8_i32),
        BLT_ROW_NAME(bltTile_i8_i32),
        BLT_ROW_NAME(bltAlpha_i8_i32),
        BLT_ROW_NAME(bltMaskAlpha_i8_i32),
        BLT_ROW_NAME(bltMaskInvertedAlpha_i8_i32),
        BLT_ROW_NAME(blt_r8_i32),
        BLT_ROW_NAME(bltClip_r8_i32),
        BLT_ROW_NAME(bltFlip_r8_i32),
        BLT_ROW_NAME(bltAlpha_r8_i32),
        BLT_ROW_NAME(bltClipFlip_r8_i32),
        BLT_ROW_NAME(bltScale_r8_i32),
        BLT_ROW_NAME(blt_ra8_i32),
        BLT_ROW_NAME(bltClip_ra8_i32),
        BLT_ROW_NAME(bltFlip_ra8_i32),
        BLT_ROW_NAME(bltAlpha_ra8_i32),
        BLT_ROW_NAME(bltClipFlip_ra8_i32),
        BLT_ROW_NAME(bltScale_ra8_i32),
        BLT_ROW_NAME(blt_i32_ia32),
        BLT_ROW_NAME(bltFlip_i32_ia32),
        BLT_ROW_NAME(bltTrans_i32_ia32),
        BLT_ROW_NAME(bltFlipTrans_i32_ia32),
        BLT_ROW_NAME(bltMask_i32_ia32),
        BLT_ROW_NAME(bltMaskInverted_i32_ia32),
        BLT_ROW_NAME(bltMaskAlpha_i32_ia32),
        BLT_ROW_NAME(bltMaskInvertedAlpha_i32_ia32),
        BLT_ROW_NAME(bltAlpha_i32_ia32),
        BLT_ROW_NAME(bltScaled_i32_ia32),
        BLT_ROW_NAME(bltTile_i32_ia32),
        BLT_ROW_NAME(blt_ra8_ia32),
        BLT_ROW_NAME(bltClip_ra8_ia32),
        BLT_ROW_NAME(bltFlip_ra8_ia32),
        BLT_ROW_NAME(bltAlpha_ra8_ia32),
        BLT_ROW_NAME(bltClipFlip_ra8_ia32),
        BLT_ROW_NAME(bltScale_ra8_ia32),
    };
    return names;
}
// The row functions onto 8-bit and 24-bit canvases, which no 32-bit road uses.
inline const std::vector<std::pair<std::string, BltFn>>& narrow() {
    // Held apart from all() because each test demands reference cases for its own list only; an
    // entry moved between the lists moves that demand to the other test.
    static const std::vector<std::pair<std::string, BltFn>> names = {
        BLT_ROW_NAME(bltTrans_i8_i24), BLT_ROW_NAME(blt_i8_i8),       BLT_ROW_NAME(bltFlip_i8_i8),
        BLT_ROW_NAME(bltTrans_i8_i8),  BLT_ROW_NAME(bltScaled_i8_i8), BLT_ROW_NAME(bltTile_i8_i8),
        BLT_ROW_NAME(bltAlpha_i8_i8),  BLT_ROW_NAME(blt_r8_i24),      BLT_ROW_NAME(blt_r8_i8),
        BLT_ROW_NAME(bltFlip_r8_i8),
    };
    return names;
}
#undef BLT_ROW_NAME

// Looks through both lists in turn by exact name. An unknown name gives nullptr, so the tests
// assert on the result before they call it.
inline BltFn byName(const std::string& name) {
    // The braces hold the addresses of the two static vectors, so nothing is copied and the
    // pointers stay valid after the loop.
    for (const auto* list : {&all(), &narrow()})
        for (const auto& [n, fn] : *list)
            if (n == name)
                return fn;
    return nullptr;
}

// The reverse of byName, by comparing function addresses. A null pointer gives "-" and a function
// found in neither list gives "?", so the result can go straight into a test message or a text
// search.
inline std::string nameOf(BltFn fn) {
    if (fn == nullptr)
        return "-";
    for (const auto* list : {&all(), &narrow()})
        for (const auto& [n, f] : *list)
            if (f == fn)
                return n;
    return "?";
}

} // namespace bltrownames
