// What the text benchmarks share: the sample text, a still video card for the no-display graphics system,
// and the file of fontconfig's "Arial" (the face the runs measure with).
#pragma once

#include <string>

#include <fontconfig/fontconfig.h>

#include "AppFramework/GRAPHICS/Video/AVideoCard.h"

namespace textbench {

// "The quick brown fox ..." repeated to `length` characters.
inline std::wstring makeText(size_t length = 200) {
    const std::wstring words = L"The quick brown fox jumps over the lazy dog, again and again! ";
    std::wstring text;
    while (text.size() < length)
        text += words;
    return text.substr(0, length);
}

class BenchCard : public AVideoCard {
public:
    int CanDisplayMode(int, int, PixelFormat_t) override { return 0; }
    int SetFullScreenMode(int, int, PixelFormat_t, int) override { return 0; }
    int RestoreMode() override { return 0; }
    bool OnDisplayChange() override { return true; }
};

inline std::string arialFile() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match != nullptr)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

} // namespace textbench
