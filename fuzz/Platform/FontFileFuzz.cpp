// Fuzz target for font files (installed from the application's folder or by a script): the input is written
// to a file of its own, read as a typeface, and, when it is one, measured and drawn at a size and in the
// synthetic styles its first byte chooses. Family, weight, width and advances must stay in range; a font that
// cannot be read is simply not a typeface.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/CairoImage.h"
#include "Platform/TextPainter.h"
#include "Platform/Typeface.h"
#include "Support/FuzzSupport.h"

namespace {

std::string fontFuzzFolder() {
    static const std::string folder = fuzzsupport::makeTempFolder("orrfontfuzz");
    return folder;
}

} // namespace

// fontconfig's process-wide configuration, loaded on first use, stays until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh name each time: the font libraries cache faces by file name.
    static unsigned counter = 0;
    const std::string path = fontFuzzFolder() + "/" + std::to_string(counter++) + ".ttf";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    {
        Platform::TypefaceRef face = Platform::Typeface::FromFile(path);
        if (face) {
            if (face->Weight() < 1 || face->Weight() > 1000 || face->Width() < 1 || face->Width() > 9 ||
                face->GlyphCount() < 0) {
                __builtin_trap();
            }
            const uint8_t options = size > 0 ? data[0] : 0;
            const double pixels = 4 + (options >> 2);
            auto font = Platform::ScaledFont::Create(face, pixels, (options & 1) != 0, (options & 2) != 0);
            if (font) {
                const char32_t text[] = {U'A', U'g', U' ', U'\u00e9', U'\U0001F600', U'\0', U'W'};
                const size_t count = sizeof(text) / sizeof(text[0]);
                const Platform::FontMetrics metrics = font->Metrics();
                const Platform::TextBounds bounds = font->Measure(text, count);
                if (std::isnan(metrics.ascent) || std::isnan(bounds.advance)) {
                    __builtin_trap();
                }
                font->Layout(text, count, 0, 0);
                if (auto image = Platform::CairoImage::Create(64, 32)) {
                    Platform::TextPainter painter(*image);
                    painter.SetClip(0, 0, 64, 32);
                    painter.DrawGlyphs(*font, text, count, 2, 20, 0xFF000000u, false, (options & 4) != 0,
                                       1.0);
                }
            }
        }
    }
    unlink(path.c_str());
    return 0;
}
