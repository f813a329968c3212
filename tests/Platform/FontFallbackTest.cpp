// Characters a face lacks: each is drawn from the font Pango (fontconfig's fallback) draws it with, and
// measured with that font's advance; a character no installed font has is a visible box, measured and drawn
// alike.
#include <gtest/gtest.h>

#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/CairoImage.h"
#include "Platform/TextPainter.h"
#include "Platform/Typeface.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"

namespace fontfallbacktest {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Adlam: no font on the machines the tests run on has it.
constexpr char32_t kNoFontHasIt = 0x1E900;

std::string utf8Of(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The family of the face that draws each character (the font's own for face 0).
std::vector<std::string> familiesOf(const Platform::ScaledFont& font, const std::u32string& text) {
    std::vector<Platform::PositionedGlyph> glyphs(text.size());
    std::vector<uint8_t> faces(text.size());
    font.LayoutInto(text.data(), text.size(), 0, 0, glyphs.data(), faces.data());
    std::vector<std::string> families;
    for (uint8_t face : faces) {
        if (face == Platform::ScaledFont::kMissingGlyph) {
            families.push_back("(box)");
            continue;
        }
        auto* cairoFont = static_cast<cairo_scaled_font_t*>(font.FaceHandle(face));
        FT_Face ft = cairo_ft_scaled_font_lock_face(cairoFont);
        families.push_back(ft != nullptr && ft->family_name != nullptr ? ft->family_name : "?");
        cairo_ft_scaled_font_unlock_face(cairoFont);
    }
    return families;
}

struct PangoAnswer {
    std::vector<std::string> families; // one per run
    int width = 0;
};

std::vector<PangoAnswer> pangoAnswers(const std::vector<std::u32string>& texts, double pixels) {
    std::vector<std::string> args = {"/usr/bin/python3", testsupport::dataPath("Platform/pango_text.py"),
                                     "families", "DejaVu Sans", std::to_string(pixels)};
    for (const std::u32string& text : texts)
        args.push_back(testsupport::hex(utf8Of(text)));
    std::istringstream lines(testsupport::runProgram(args));
    std::vector<PangoAnswer> answers;
    std::string line;
    while (std::getline(lines, line)) {
        PangoAnswer answer;
        const size_t blank = line.rfind(' ');
        answer.width = std::stoi(line.substr(blank + 1));
        std::string runs = line.substr(0, blank);
        for (size_t start = 0;;) {
            const size_t bar = runs.find('|', start);
            answer.families.push_back(runs.substr(start, bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        answers.push_back(answer);
    }
    EXPECT_EQ(answers.size(), texts.size());
    answers.resize(texts.size());
    return answers;
}

// Latin, Greek, Cyrillic and Chinese in DejaVu Sans: the Chinese characters come from the font Pango takes
// for them, and each text's advance is Pango's logical width.
TEST(FontFallback, CharactersComeFromTheFontPangoChooses) {
    const double pixels = 20;
    auto font = Platform::ScaledFont::Create(Platform::Typeface::FromFile(kDejaVu), pixels, false, false);
    ASSERT_NE(font, nullptr);
    const std::vector<std::u32string> texts = {U"Tom\u00E1s", U"\u0396\u03C9\u03AE",
                                               U"\u0416\u0435\u043D\u044F", U"\u4E2D\u6587",
                                               U"Zo\u00EB \u4E2D"};
    const std::vector<PangoAnswer> pango = pangoAnswers(texts, pixels);
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(utf8Of(texts[i]));
        const std::vector<std::string> ours = familiesOf(*font, texts[i]);
        // Our faces, one per character, merged into runs as Pango reports them (Pango also splits a run where
        // the script changes, within one font).
        for (const std::string& family : ours)
            EXPECT_NE(std::find(pango[i].families.begin(), pango[i].families.end(), family),
                      pango[i].families.end())
                << family;
        for (const std::string& family : pango[i].families)
            EXPECT_NE(std::find(ours.begin(), ours.end(), family), ours.end()) << family;
        EXPECT_NEAR(font->Measure(texts[i].data(), texts[i].size()).advance, pango[i].width, 1.0);
    }
    EXPECT_EQ(familiesOf(*font, U"A\u4E2D"),
              (std::vector<std::string>{"DejaVu Sans", "WenQuanYi Micro Hei"}));
    // Carets and selections add the characters' own advances: they meet the text's advance, fallback
    // characters included.
    const std::u32string mixed = U"Zo\u00EB \u0416\u4E2D\u6587!";
    double sum = 0;
    for (size_t i = 0; i < mixed.size(); ++i)
        sum += font->Measure(mixed.data() + i, 1).advance;
    EXPECT_DOUBLE_EQ(sum, font->Measure(mixed.data(), mixed.size()).advance);
}

// Dark pixels of the image (black text on transparent: alpha) in a rectangle.
int inkIn(const Platform::CairoImage& image, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.Height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, image.Width()); ++x)
            count += image.Data()[size_t(y) * size_t(image.Stride()) + size_t(x) * 4 + 3] > 128;
    return count;
}

// A character no installed font has: a box outline where its glyph would be, as wide as its advance says,
// never another character's glyph; the text around it is placed after it.
TEST(FontFallback, ACharacterNoFontHasIsABox) {
    const double pixels = 32;
    auto font = Platform::ScaledFont::Create(Platform::Typeface::FromFile(kDejaVu), pixels, false, false);
    ASSERT_NE(font, nullptr);
    const std::u32string text = {U'A', kNoFontHasIt, U'B'};
    EXPECT_EQ(familiesOf(*font, text), (std::vector<std::string>{"DejaVu Sans", "(box)", "DejaVu Sans"}));
    const double a = font->Measure(text.data(), 1).advance;
    const double missing = font->Measure(text.data() + 1, 1).advance;
    const double b = font->Measure(text.data() + 2, 1).advance;
    EXPECT_GT(missing, pixels / 4);
    EXPECT_DOUBLE_EQ(font->Measure(text.data(), 3).advance, a + missing + b);

    auto image = Platform::CairoImage::Create(200, 60);
    ASSERT_NE(image, nullptr);
    const double x = 10, baseline = 45;
    {
        Platform::TextPainter painter(*image);
        painter.DrawGlyphs(*font, text.data(), text.size(), x, baseline, 0xFF000000u, false, false, 1.0);
    }
    image->Flush();
    const Platform::GlyphBox box = font->MissingBox(x + a, baseline);
    const int left = int(box.left), top = int(box.top);
    const int right = int(box.left + box.width), bottom = int(box.top + box.height);
    // The outline: each side of the box is inked along its length; the inside is empty.
    const int sideRows = bottom - top - 2, sideColumns = right - left - 2;
    EXPECT_GE(inkIn(*image, left, top + 1, left + int(box.line), bottom - 1), sideRows);
    EXPECT_GE(inkIn(*image, right - int(box.line), top + 1, right, bottom - 1), sideRows);
    EXPECT_GE(inkIn(*image, left + 1, top, right - 1, top + int(box.line)), sideColumns);
    EXPECT_GE(inkIn(*image, left + 1, bottom - int(box.line), right - 1, bottom), sideColumns);
    EXPECT_EQ(inkIn(*image, left + int(box.line) + 1, top + int(box.line) + 1, right - int(box.line) - 1,
                    bottom - int(box.line) - 1),
              0);
    // "B" starts after the box's advance: its ink lies beyond it.
    EXPECT_GT(inkIn(*image, int(x + a + missing), 0, 200, 60), 0);
    EXPECT_EQ(inkIn(*image, right + 1, 0, int(x + a + missing), 60), 0);
}

} // namespace fontfallbacktest
