// The scaled font's layout against cairo's own placing of the same text (cairo_scaled_font_text_to_glyphs),
// first use and again from the characters it has met (ASCII, non-ASCII, mixed), and the text painter's clip
// when a rectangle comes again after one set inside a pushed transform.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <string>

#include "Platform/CairoImage.h"
#include "Platform/TextPainter.h"
#include "Platform/Typeface.h"
#include "TestSupport/RunProgram.h"

namespace textpaintertest {

const std::string kSans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// Sizes FreeType refuses make no font (cairo's failure path would keep memory, which the leak check at the
// end of this program reports).
TEST(ScaledFontLayout, SizesOnlyBelowTheLimit) {
    const Platform::TypefaceRef face = Platform::Typeface::FromFile(kSans);
    EXPECT_NE(Platform::ScaledFont::Create(face, 65535, false, false), nullptr);
    for (double size : {65536.0, 70000.0, 3.0e9, 1.0e300, 0.0, -5.0})
        EXPECT_EQ(Platform::ScaledFont::Create(face, size, false, false), nullptr) << size;
}

// A font of bitmaps only is a typeface when its strikes are sound: a tiny BDF font is read and its "A" (a square
// outline of 8 x 8 pixels) drawn; a TrueType file whose one strike has impossible sizes (a fuzzing find: Cairo
// read glyph memory at address 0 drawing it) is not a typeface.
TEST(Typeface, BitmapFacesAreReadOnlyFromSoundStrikes) {
    const std::string bdf = testsupport::writeTempFile(
        "STARTFONT 2.1\nFONT -orr-tiny-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
        "FONTBOUNDINGBOX 8 8 0 -1\nSTARTPROPERTIES 2\nFONT_ASCENT 7\nFONT_DESCENT 1\nENDPROPERTIES\nCHARS 1\n"
        "STARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 -1\nBITMAP\n"
        "FF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n");
    const Platform::TypefaceRef tiny = Platform::Typeface::FromFile(bdf);
    ASSERT_NE(tiny, nullptr);
    auto font = Platform::ScaledFont::Create(tiny, 8, false, false);
    ASSERT_NE(font, nullptr);
    auto image = Platform::CairoImage::Create(16, 16);
    ASSERT_NE(image, nullptr);
    {
        Platform::TextPainter painter(*image);
        const char32_t text[] = {U'A'};
        painter.DrawGlyphs(*font, text, 1, 2, 10, 0xFF000000u, false, false, 1.0);
    }
    image->Flush();
    int inked = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            inked += image->Data()[y * image->Stride() + x * 4 + 3] != 0;
    // The strike is 8.33 pixels per em (75 dpi), scaled to 8: the 28 pixels of the outline, spread a little.
    EXPECT_GE(inked, 28);
    EXPECT_LE(inked, 64);

    EXPECT_EQ(Platform::Typeface::FromFile(
                  testsupport::dataPath("Platform/font_file_fuzz_seeds/435028fffb99abd0eb598ac1b5309fb11363c2d7")),
              nullptr);
}

TEST(ScaledFontLayout, PlacesGlyphsAsCairoDoesEveryTime) {
    auto font = Platform::ScaledFont::Create(Platform::Typeface::FromFile(kSans), 16, false, false);
    ASSERT_NE(font, nullptr);
    auto* cairoFont = static_cast<cairo_scaled_font_t*>(font->Handle());
    const char* texts[] = {"Answer 42", "Gr\303\274\303\237e", "\342\202\254 5, Answer 42!", "Answer 42"};
    for (int round = 0; round < 2; ++round) {
        for (const char* utf8 : texts) {
            cairo_glyph_t* want = nullptr;
            int count = 0;
            ASSERT_EQ(cairo_scaled_font_text_to_glyphs(cairoFont, 3.5, 20, utf8, int(std::strlen(utf8)), &want,
                                                       &count, nullptr, nullptr, nullptr),
                      CAIRO_STATUS_SUCCESS);
            std::u32string text;
            for (size_t i = 0; utf8[i] != '\0';) {
                const auto b = static_cast<unsigned char>(utf8[i]);
                const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
                char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : (b & 0x0F);
                for (int k = 1; k < n; ++k)
                    c = (c << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
                text += c;
                i += size_t(n);
            }
            const auto got = font->Layout(text.data(), text.size(), 3.5, 20);
            ASSERT_EQ(got.size(), size_t(count)) << utf8;
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(got[size_t(i)].index, want[i].index) << utf8 << " glyph " << i << " round " << round;
                EXPECT_DOUBLE_EQ(got[size_t(i)].x, want[i].x) << utf8 << " glyph " << i << " round " << round;
                EXPECT_DOUBLE_EQ(got[size_t(i)].y, want[i].y) << utf8 << " glyph " << i;
            }
            cairo_glyph_free(want);
        }
    }
}

// Whether any pixel of column x holds ink.
bool inked(const Platform::CairoImage& image, int x) {
    for (int y = 0; y < image.Height(); ++y) {
        uint32_t word;
        std::memcpy(&word, image.Data() + size_t(y) * size_t(image.Stride()) + size_t(x) * 4, 4);
        if (word != 0)
            return true;
    }
    return false;
}

TEST(TextPainter, ClipSetInsideATransformEndsWithItAndComesBackWhenSetAgain) {
    auto image = Platform::CairoImage::Create(40, 10);
    ASSERT_NE(image, nullptr);
    Platform::TextPainter painter(*image);
    painter.SetClip(0, 0, 10, 10);
    painter.PushTransform(1, 0, 0, 1, 0, 0);
    painter.SetClip(0, 0, 20, 10);
    painter.PopTransform(); // back to the 10-pixel clip
    painter.SetClip(0, 0, 20, 10);
    painter.FillRect(0, 0, 40, 10, 0xFF000000u, false);
    image->Flush();
    EXPECT_TRUE(inked(*image, 15)) << "the rectangle set again at depth 0 is the clip";
    EXPECT_FALSE(inked(*image, 25));

    painter.SetClip(0, 0, 30, 10);
    painter.SetClip(0, 0, 30, 10);
    painter.FillRect(0, 0, 40, 10, 0xFF000000u, false);
    image->Flush();
    EXPECT_TRUE(inked(*image, 25));
    EXPECT_FALSE(inked(*image, 35));
}

} // namespace textpaintertest
