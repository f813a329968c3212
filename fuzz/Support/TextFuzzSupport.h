// What the text fuzz targets share: the graphics system in no-display mode (its commune measures text), made
// once per process over a video card that accepts every mode; a file whose tables hold two fonts and two styles;
// and reading a record under the string bound the files use. Header-only, so that fuzz_support needs no
// graphics library.
#pragma once

#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "TestSupport/StillVideoCard.h"
#include "Utils/Storage/MemStorage.h"

// fontconfig's process-wide configuration, loaded on first use, stays until the process ends. Each text fuzz
// target is one translation unit, so this definition is made once per program (not inline: the sanitizer
// looks the function up in the program, and nothing here calls it).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace textfuzz {

using NoDisplayCard = testsupport::StillVideoCard;

inline void setUpGraphics() {
    static const bool ready = [] {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new NoDisplayCard());
        return IGraphicsSystem::Instance()->SetNoDisplayMode(16, 16, kPix32) == 0;
    }();
    if (!ready)
        std::abort();
}

// Two fonts and two styles; `styleFonts` gives the styles font ids 1 and 2 (else 0).
inline void fillTables(FileBase& file, bool styleFonts = true) {
    file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Arial"), 12, 0, 0, 0.0f, 0));
    file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Serif"), 20, 2, 3, 0.0f, 0));
    file.GetStyleTable().RegisterStyle(
        IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), false, styleFonts ? 1 : 0, styleFonts ? 1 : 0, 0));
    file.GetStyleTable().RegisterStyle(
        IFontStyle(IRGB(9, 9, 9), IRGB(1, 1, 1, 0), true, styleFonts ? 2 : 0, styleFonts ? 2 : 0, 0));
}

// Calls `read(storage)` over the bytes, strings bounded to 4096 characters.
template <class Read>
void readBounded(const ByteString& bytes, Read read) {
    MemStorage in(bytes, false);
    in.m_maxStringLength = 4096;
    read(in);
}

} // namespace textfuzz
