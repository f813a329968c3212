// The font renderer: vertical metrics from the built-in table, measuring against HarfBuzz (hb-shape) and
// Pango (pango-view), drawing against pycairo, and pixel probes of the render styles and decorations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "AppFramework/GRAPHICS/Fonts/FontManager.h"
#include "AppFramework/GRAPHICS/Fonts/TTFontMetrics.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRendererFont_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Values/SmartBody.h"

namespace fontrenderertest {

using Metrics = APrimitiveRendererFont::VerticalFontMetrics;

// The font file that hb-shape measures. The width test asks the renderer for "Arial" and compares
// it with this file, so it holds only where the system resolves Arial to Liberation Sans.
const std::string kSans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// Holds the test's reference to a canvas and releases it when the scope ends. Pass it by
// reference, as inkOf does: a copy would release the same canvas a second time.
struct Canvas {
    Canvas(int w, int h, PixelFormat_t format = kPix32) : canvas(new qxSkiaCanvas(nullptr)) {
        EXPECT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), w, h, format));
        IRGB white(255, 255, 255);
        // A kPix32Alpha canvas is not painted white here. The colour key test, which uses that
        // format, writes its own pixels before it draws.
        if (format != kPix32Alpha) {
            canvas->Clear(&white);
        }
    }
    ~Canvas() { SmartBody::release(canvas); }
    // Returns one pixel as a raw word, alpha in the top byte, so opaque red reads 0xFFFF0000. The
    // row offset goes by the stride in bytes, and memcpy reads the word without asking for
    // alignment. Coordinates are not checked and must lie inside the canvas.
    uint32_t at(int x, int y) const {
        uint8_t* p = canvas->GetPtr(true, kMemoryRead);
        uint32_t word;
        std::memcpy(&word, p + size_t(y) * size_t(canvas->GetStride()) + size_t(x) * 4, 4);
        canvas->ReturnPtr();
        return word;
    }
    qxSkiaCanvas* canvas;
};

// Builds a description in which only face, size and effects vary. The effects are bits: 1 bold, 2
// italic, 4 underline, 8 strikeout, so 3 asks for bold italic.
IFontDesc font(const char* face, int points, uint8_t effects = 0) {
    return IFontDesc(QXString<char>(face), points, 0, effects, 0.0f, 0);
}

// Leaves the face selected in the renderer on return. State therefore carries over from one call
// to the next, which the test of the lent leading depends on.
Metrics metricsOf(IPrimitiveRendererFont_Skia& r, const char* face, int points) {
    IFontDesc desc = font(face, points);
    r.UseFont(desc);
    Metrics m;
    r.GetVerticalFontMetrics(m);
    return m;
}

// Sizes outside the stored rows are scaled from font units. The pixel size is points x 96 / 72,
// rounded: 80 points give 107, 20 give 27 and 7 give 9. The product is then rounded too: 1854 x
// 107 / 2048 = 96.86 becomes 97, and 430 x 27 / 2048 = 5.67 becomes 6.
TEST(FontRenderer, BuiltInMetricsWinOverTheTypeface) {
    IPrimitiveRendererFont_Skia r;
    struct Case {
        const char* face;
        int points;
        float ascent, descent;
    } cases[] = {
        {"Arial", 12, 15, 3},
        {"arial", 12, 15, 3},  // found without regard to case
        {"Arial", 80, 97, 23}, // beyond the per-size table: 1854 x 107 / 2048
        {"Arial", 24, 29, 7},
        {"Arial", 7, 8, 2}, // below the table: P = 9
        {"Times New Roman", 72, 86, 23},
        {"Verdana", 12, 15, 3},
        {"Verdana", 20, 27, 6},          // missing row: 2059 x 27 / 2048, 430 x 27 / 2048
        {"Report School Rg", 12, 15, 4}, // 947 x 16 / 1000
        {"ZB Manuscript Bold", 30, 27, 14},
    };
    for (const auto& c : cases) {
        const Metrics m = metricsOf(r, c.face, c.points);
        EXPECT_EQ(m.m_ascent, c.ascent) << c.face << " " << c.points;
        EXPECT_EQ(m.m_descent, c.descent) << c.face << " " << c.points;
        // For faces in the table the baseline sits at the ascent and the text height is ascent
        // plus descent. No leading enters either sum, unlike for faces measured through Cairo.
        EXPECT_EQ(m.m_baselineOffset, c.ascent) << c.face << " " << c.points;
        EXPECT_EQ(m.m_textHeight, c.ascent + c.descent) << c.face << " " << c.points;
    }
}

TEST(FontRenderer, FacesOutsideTheTableUseCairoMetricsAndLendTheirLeading) {
    // pycairo's hinted font extents of the same family and pixel size.
    const std::string out = testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import "
         "cairo\ns=cairo.ImageSurface(cairo.FORMAT_ARGB32,1,1)\nc=cairo.Context(s)\no=cairo.FontOptions()\n"
         "o.set_hint_metrics(cairo.HINT_METRICS_ON)\nc.set_font_options(o)\nc.select_font_face('DejaVu "
         "Sans')\n"
         "c.set_font_size(20*1.3333334)\ne=c.font_extents()\nprint(e[0],e[1],e[2]-e[0]-e[1])\n"});
    std::istringstream in(out);
    // The script prints ascent, descent and what remains of the line height after both, in that
    // order. The values start at 0, so a script that prints nothing is caught by the assertion on
    // the ascent.
    double ascent = 0, descent = 0, leading = 0;
    in >> ascent >> descent >> leading;
    ASSERT_GT(ascent, 10) << out;
    // One renderer serves both measurements on purpose: the leading found for DejaVu Sans has to
    // be still there when Arial is measured below.
    IPrimitiveRendererFont_Skia r;
    const Metrics m = metricsOf(r, "DejaVu Sans", 20);
    EXPECT_NEAR(m.m_ascent, ascent, 1e-4);
    EXPECT_NEAR(m.m_descent, descent, 1e-4);
    // Cairo's line height can be smaller than ascent plus descent, which makes the remainder
    // negative. The renderer is expected to report 0 then.
    EXPECT_NEAR(m.m_leading, std::max(leading, 0.0), 1e-4);
    // The leading counts twice in the line height: once above the ascent, as part of the baseline
    // offset, and once more below the text. The sum is ascent + descent + 2 x leading.
    EXPECT_FLOAT_EQ(m.m_baselineOffset, m.m_leading + m.m_ascent);
    EXPECT_FLOAT_EQ(m.m_textHeight, m.m_descent + m.m_baselineOffset);
    EXPECT_FLOAT_EQ(m.m_lineHeight, m.m_textHeight + m.m_leading);
    // Arial next: its line height carries the leading of the face measured before.
    const Metrics arial = metricsOf(r, "Arial", 12);
    EXPECT_FLOAT_EQ(arial.m_leading, m.m_leading);
    // The 18 is Arial's 15 + 3 at 12 points. The leading comes on top of it once, since the table
    // faces leave it out of their text height.
    EXPECT_FLOAT_EQ(arial.m_lineHeight, 18 + m.m_leading);
}

// Checks the table row by row against a script that measures a compatible family. Sizes listed as
// measured must hold exactly the listed values and may differ a little from the script; the other
// sizes must equal the script's output.
TEST(FontRenderer, GeneratedRowsAreTheMetricCompatibleFacesHintedMetrics) {
    struct Face {
        const char* name;
        const char* family;
        // Pairs a point size with its row, descent first and negative: {12, {-3, 15}} is 3 below
        // and 15 above the baseline. VerticalFontMetrics reports the same descent as a positive 3.
        std::vector<std::pair<int, TTSizeMetrics>> measured;
        // Applies to the descent alone. The ascent of a measured row may differ from the script by
        // 1 for both faces.
        int tolerance;
    } faces[] = {
        {"Arial",
         "Liberation Sans",
         {{8, {-3, 11}}, {12, {-3, 15}}, {24, {-7, 29}}, {48, {-14, 58}}, {72, {-21, 86}}},
         1},
        // The measured 72-point descent of Times New Roman is 2 pixels deeper than Liberation Serif's.
        {"Times New Roman", "Liberation Serif", {{12, {-4, 15}}, {72, {-23, 86}}}, 2},
    };
    for (const auto& face : faces) {
        const TTFontMetrics* record = GetTTFontMetrics(face.name);
        ASSERT_NE(record, nullptr);
        std::istringstream in(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/size_metrics_reference.py"),
             face.family}));
        int pt = 0, descent = 0, ascent = 0, rows = 0;
        while (in >> pt >> descent >> ascent) {
            ++rows;
            // Rows are stored from kTTFirstPointSize upwards, so the point size needs that offset.
            // The size comes straight from the script and must stay within the 65 rows of the
            // table.
            const TTSizeMetrics& row = record->sizes[pt - kTTFirstPointSize];
            // Set when the size is one of the measured ones, which turns off the exact comparison
            // with the script below.
            bool telling = false;
            for (const auto& [size, value] : face.measured) {
                if (size == pt) {
                    telling = true;
                    EXPECT_EQ(row.ascent, value.ascent);
                    EXPECT_EQ(row.descent, value.descent);
                    EXPECT_LE(std::abs(ascent - value.ascent), 1) << face.name << " " << pt;
                    EXPECT_LE(std::abs(descent - value.descent), face.tolerance) << face.name << " " << pt;
                }
            }
            if (!telling) {
                EXPECT_EQ(row.ascent, ascent) << face.name << " " << pt;
                EXPECT_EQ(row.descent, descent) << face.name << " " << pt;
            }
        }
        // Without this count a script that failed and printed nothing would pass, because the loop
        // above would have had no row to compare.
        EXPECT_EQ(rows, 65);
    }
    // Verdana keeps only its measured rows.
    const TTFontMetrics* verdana = GetTTFontMetrics("VERDANA");
    // The name is given in capitals to show that the lookup ignores case here as well.
    ASSERT_NE(verdana, nullptr);
    int present = 0;
    for (int i = 0; i < 65; ++i) {
        // An ascent of 0 marks a size without a stored row. At 12 points the scaling rule would
        // give 2059 x 16 / 2048 = 16, so the 15 expected in the first test shows a stored row at
        // work, while 20 points falls back on scaling.
        present += verdana->sizes[i].ascent != 0;
    }
    EXPECT_EQ(present, 2);
    // Unknown names and a null name give a null record instead of a substitute, and the caller has
    // to test for it.
    EXPECT_EQ(GetTTFontMetrics("Helvetica"), nullptr);
    EXPECT_EQ(GetTTFontMetrics(nullptr), nullptr);
}

// Takes the advances out of hb-shape's glyph list, where a plus sign precedes each one:
// "[36+14|57+13]" gives 14 and 13, as stoi stops at the first character that is not a digit.
// Kerning and ligatures are off so that one character yields one glyph. If the tool prints
// nothing, the result is empty.
std::vector<int> hbAdvances(const std::string& file, int pixels, const std::string& text) {
    const std::string out =
        testsupport::runProgram({"hb-shape", "--font-size=" + std::to_string(pixels), "--no-glyph-names",
                                 "--no-clusters", "--features=-kern,-liga", file, text});
    std::vector<int> advances;
    for (size_t at = out.find('+'); at != std::string::npos; at = out.find('+', at + 1)) {
        advances.push_back(std::stoi(out.substr(at + 1)));
    }
    return advances;
}

TEST(FontRenderer, CharacterWidthsAgreeWithHarfBuzz) {
    IPrimitiveRendererFont_Skia r;
    for (int points : {9, 12, 24, 40}) {
        IFontDesc desc = font("Arial", points);
        r.UseFont(desc);
        // "AV" would be kerned and "fi" could be joined by a shaper with those features on, so the
        // text shows that the renderer measures characters one by one.
        const std::wstring text = L"AVaWf1.fi,Mij";
        std::vector<float> widths;
        r.GetCharWidths(text.c_str(), widths, 0, -1);
        // The reference is measured at a whole pixel size: 9, 12 and 24 points give 12, 16 and 32,
        // but 40 points are 53.33 pixels and are rounded to 53. The tolerance of one pixel below
        // has to cover that difference.
        const auto reference = hbAdvances(kSans, int(std::lround(points * 96.0 / 72.0)), "AVaWf1.fi,Mij");
        // Stops the test before the loop indexes both lists with one counter.
        ASSERT_EQ(widths.size(), reference.size());
        for (size_t i = 0; i < widths.size(); ++i) {
            EXPECT_LE(std::fabs(widths[i] - reference[i]), 1.0f) << points << " pt, character " << i;
        }
    }
    // Ranges: last -1 or past the end means the end; first past last gives nothing.
    const wchar_t* text = L"abcdef";
    // Filled beforehand so that the empty result of the reversed range shows that old contents are
    // dropped.
    std::vector<float> widths{1, 2, 3};
    r.GetCharWidths(text, widths, 5, 2);
    EXPECT_TRUE(widths.empty());
    // The last index is exclusive and cut to the length: 2 to 100 in six characters covers c, d, e
    // and f.
    r.GetCharWidths(text, widths, 2, 100);
    EXPECT_EQ(widths.size(), 4u);
    // A negative first index is raised to 0, which leaves characters 0 and 1 before the exclusive
    // end at 2.
    r.GetCharWidths(text, widths, -3, 2);
    EXPECT_EQ(widths.size(), 2u);
    r.GetCharWidths(L"", widths, 0, -1);
    EXPECT_TRUE(widths.empty());
    r.GetCharWidths(nullptr, widths, 0, -1);
    EXPECT_TRUE(widths.empty());
}

// Pango's logical width and ink box of the text in the same face and pixel size, hinted metrics, no kerning.
struct PangoBox {
    // All in pixels from the point where the text starts. inkLeft is negative when the first glyph
    // reaches left of that point, and inkRight exceeds width when the last one reaches past its
    // advance.
    int width = 0, inkLeft = 0, inkRight = 0;
};
// Renders the text twice. Without a margin the image is as wide as the logical width; with a
// margin of 40 there is room for ink outside that width, which trimming then finds. The text goes
// into the markup unescaped, so it must not contain characters such as < or &.
PangoBox pangoBox(const std::string& family, int pixels, const std::string& text) {
    testsupport::ScopedTempDir dir;
    const std::string markup = "<span font_features=\"kern 0, liga 0\">" + text + "</span>";
    const std::string fontName = family + " " + std::to_string(pixels) + "px";
    PangoBox box;
    for (int margin : {0, 40}) {
        const std::string png = dir / ("p" + std::to_string(margin) + ".png");
        testsupport::runProgram({"pango-view", "--no-display", "-q", "--pixels", "--hint-metrics=on",
                                 "--markup", "--margin=" + std::to_string(margin), "--font=" + fontName, "-t",
                                 markup, "-o", png});
        if (margin == 0) {
            box.width = std::stoi(testsupport::runProgram({"identify", "-format", "%w", png}));
        } else {
            std::istringstream in(
                testsupport::runProgram({"convert", png, "-trim", "-format", "%w %X", "info:"}));
            int w = 0, x = 0;
            in >> w >> x;
            // The trimmed box is located in the image with its margin, so the margin is taken off
            // again. A box 70 wide found at x = 39 means ink from -1 to 69.
            box.inkLeft = x - margin;
            box.inkRight = x - margin + w;
        }
    }
    return box;
}

TEST(FontRenderer, StringWidthsAndOverhangsAgreeWithPango) {
    IPrimitiveRendererFont_Skia r;
    struct Case {
        const char* family;
        int points;
        const wchar_t* wide;
        const char* narrow;
    } cases[] = {
        {"Liberation Sans", 12, L"Hello, World", "Hello, World"},
        {"Liberation Sans", 30, L"jAVAf", "jAVAf"},
        {"Liberation Serif", 24, L"fjord Tf", "fjord Tf"},
        {"DejaVu Sans", 18, L"Wavy jig", "Wavy jig"},
    };
    for (const auto& c : cases) {
        IFontDesc desc = font(c.family, c.points);
        r.UseFont(desc);
        float width = 0, height = 0, lo = 0, ro = 0;
        r.GetDimensionsUnicode(c.wide, width, height, -1, 0, &lo, &ro);
        // The sizes in the table become 16, 40, 32 and 24 pixels, so rounding to the whole pixels
        // that Pango is given loses nothing.
        const PangoBox box = pangoBox(c.family, int(std::lround(c.points * 1.3333334)), c.narrow);
        EXPECT_LE(std::fabs(width - box.width), 1.0f) << c.narrow;
        // Overhangs are positive outwards: ink starts at -lo and ends at width + ro. The signs
        // have to be turned like this to compare with Pango's box.
        EXPECT_LE(std::fabs(-lo - box.inkLeft), 1.0f) << c.narrow;
        EXPECT_LE(std::fabs(width + ro - box.inkRight), 1.0f) << c.narrow;
        Metrics m;
        r.GetVerticalFontMetrics(m);
        // The height is that of the font, whatever letters the text has.
        EXPECT_EQ(height, m.m_textHeight);
    }
}

TEST(FontRenderer, RangesAreClampedToTheText) {
    IPrimitiveRendererFont_Skia r;
    IFontDesc desc = font("Arial", 12);
    r.UseFont(desc);
    float whole = 0, height = 0, part = 0, tail = 0;
    r.GetDimensionsUnicode(L"abcdef", whole, height, -1, 0, nullptr, nullptr);
    // The two numbers after the height are a length and a start, and a length of -1 runs to the
    // end. This call measures "abc" and the next one "def".
    r.GetDimensionsUnicode(L"abcdef", part, height, 3, 0, nullptr, nullptr);
    r.GetDimensionsUnicode(L"abcdef", tail, height, -1, 3, nullptr, nullptr);
    EXPECT_GT(part, 0);
    EXPECT_FLOAT_EQ(part + tail, whole); // no kerning: the halves add up
    float w = -1;
    // A length of 100 from index 4 is cut to the two characters that are left, so the width must
    // equal that of "ef" alone.
    r.GetDimensionsUnicode(L"abcdef", w, height, 100, 4, nullptr, nullptr);
    float two = 0;
    r.GetDimensionsUnicode(L"ef", two, height, -1, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(w, two);
    // Preset to a value the test would notice, to show that an empty range writes zeros into the
    // overhangs instead of leaving them alone.
    float lo = 7, ro = 7;
    r.GetDimensionsUnicode(L"abc", w, height, 5, 10, &lo, &ro);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(ro, 0);
    r.GetDimensionsUnicode(nullptr, w, height, -1, 0, &lo, &ro);
    EXPECT_EQ(w, 0);
    // A start past the end draws nothing and does not read past the text.
    Canvas canvas(40, 20);
    r.AttachCanvas(canvas.canvas);
    r.DrawText(0, 0, nullptr, L"ab", 5, 7);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(canvas.at(x, y), 0xFFFFFFFFu);
        }
    }
}

// Draws the tail of a string and compares it pixel by pixel with pycairo drawing only that tail.
// The reference starts at 3 plus the measured width of "He", so a wrong start index, width or
// baseline shows up as shifted ink.
TEST(FontRenderer, DrawsWhatCairoDraws) {
    IPrimitiveRendererFont_Skia r;
    Canvas canvas(120, 30);
    r.AttachCanvas(canvas.canvas);
    IFontDesc desc = font("Liberation Sans", 12);
    r.UseFont(desc);
    // The third argument asks for a transparent background. With false the renderer would fill a
    // box behind the text, which the reference does not have.
    r.UseFontStyle(IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), true, 0, 0, 0));
    Metrics m;
    r.GetVerticalFontMetrics(m);
    // "Hello" drawn from index 2 sits where it would in the whole string.
    r.DrawText(3.0f, 5.0f, nullptr, L"HeAVy, fig", 0xFFFFFFFFu, 2);
    testsupport::ScopedTempDir dir;
    float before = 0, height = 0;
    r.GetDimensionsUnicode(L"He", before, height, -1, 0, nullptr, nullptr);
    const std::string raw = dir / "ref.raw";
    // The baseline is rounded to a whole pixel, as the renderer is expected to do: an offset of
    // 14.6 below y = 5 gives int(20.1) = 20. An unrounded position would blur the reference
    // vertically.
    testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/text_reference.py"),
         "Liberation Sans", std::to_string(12 * 1.3333334), "AVy, fig", std::to_string(3.0 + before),
         std::to_string(int(5 + m.m_baselineOffset + 0.5f)), "120", "30", raw});
    std::ifstream in(raw, std::ios::binary);
    // The script writes 30 rows of 120 words without padding, so the size here must match the
    // "120" and "30" passed to it. A shorter file makes the read fail and stops the test.
    std::vector<uint32_t> ref(120 * 30);
    in.read(reinterpret_cast<char*>(ref.data()), std::streamsize(ref.size() * 4));
    ASSERT_TRUE(in);
    int inked = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 120; ++x) {
            const uint32_t ours = canvas.at(x, y);
            const uint32_t theirs = ref[size_t(y) * 120 + size_t(x)];
            inked += theirs != 0xFFFFFFFFu;
            for (int shift = 0; shift < 32; shift += 8) {
                // Channels are compared one at a time, since a difference of 1 in a high byte
                // would look huge in the whole word. Up to 2 of 255 is allowed for rounding.
                ASSERT_LE(std::abs(int((ours >> shift) & 0xFF) - int((theirs >> shift) & 0xFF)), 2)
                    << x << "," << y << std::hex << " ours " << ours << " pycairo " << theirs;
            }
        }
    }
    // Two blank pictures would agree perfectly, so the reference must contain some ink.
    EXPECT_GT(inked, 100);
    // The canvas was declared after the renderer and is destroyed first, so it is detached while
    // it still exists.
    r.AttachCanvas(nullptr);
}

// A box of pixels that differ from white.
struct Ink {
    // Right and bottom are exclusive. The starting values lie outside these small canvases, so the
    // first differing pixel replaces all four; a box without ink keeps right at -1 and count at 0.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};
// Counts a pixel as ink at the slightest difference from the background, so the soft edges of
// antialiased glyphs widen the box.
Ink inkOf(const Canvas& canvas, int w, int h, uint32_t background = 0xFFFFFFFFu) {
    Ink ink;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (canvas.at(x, y) != background) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
                ++ink.count;
            }
        }
    }
    return ink;
}

TEST(FontRenderer, RenderStylesAndDecorations) {
    const IRGB red(255, 0, 0), blue(0, 0, 255);
    IPrimitiveRendererFont_Skia r;
    // A tall "I": its stem is several pixels wide at 72 points.
    const int w = 80, h = 110;
    // Draws one "I" in the given style on a new canvas and reads the pixel in the middle of its
    // ink box. Taking the middle from the ink itself keeps the probe inside the stem without
    // knowing the glyph's position.
    auto stemProbe = [&](int style, uint32_t& centre, Ink& ink) {
        Canvas canvas(w, h);
        r.AttachCanvas(canvas.canvas);
        IFontDesc desc = font("Liberation Sans", 72);
        r.UseFont(desc);
        IFontStyle st(red, blue, true, 0, 0, style);
        if (style != 0) {
            st.SetLineWidth(1);
        }
        r.UseFontStyle(st);
        r.DrawText(20, 0, nullptr, L"I", 0xFFFFFFFFu, 0);
        ink = inkOf(canvas, w, h);
        centre = canvas.at((ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2);
        r.AttachCanvas(nullptr);
    };
    uint32_t centre = 0;
    Ink filled, outlined, inBg, both;
    stemProbe(0, centre, filled);
    EXPECT_EQ(centre, 0xFFFF0000u);
    stemProbe(1, centre, outlined);
    // At 72 points the text is 96 pixels high, so a line one pixel wide around the stem leaves its
    // middle untouched and white.
    EXPECT_EQ(centre, 0xFFFFFFFFu); // outline only
    EXPECT_LT(outlined.count, filled.count);
    stemProbe(2, centre, inBg);
    EXPECT_EQ(centre, 0xFF0000FFu); // glyphs in the background colour
    stemProbe(3, centre, both);
    EXPECT_EQ(centre, 0xFF0000FFu); // filled in the background colour, outlined in the text colour
    EXPECT_NEAR(filled.left, outlined.left, 1);

    // After style 2 the next plain draw uses the text colour again.
    {
        Canvas canvas(w, h);
        r.AttachCanvas(canvas.canvas);
        // This draw only leaves the renderer in the state after style 2. Its ink is cleared below
        // before the draw that counts. UseFont is not repeated, so the 72-point face of the last
        // probe is still in use.
        r.UseFontStyle(IFontStyle(red, blue, true, 0, 0, 2));
        r.DrawText(20, 0, nullptr, L"I", 0xFFFFFFFFu, 0);
        r.UseFontStyle(IFontStyle(red, blue, true, 0, 0, 0));
        IRGB white(255, 255, 255);
        canvas.canvas->Clear(&white);
        r.DrawText(20, 0, nullptr, L"I", 0xFFFFFFFFu, 0);
        const Ink ink = inkOf(canvas, w, h);
        EXPECT_EQ(canvas.at((ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2), 0xFFFF0000u);
        r.AttachCanvas(nullptr);
    }

    // Underline and strikeout: rows across the advance, at the positions the renderer reports.
    for (uint8_t effect : {uint8_t(4), uint8_t(8)}) {
        Canvas canvas(200, 60);
        r.AttachCanvas(canvas.canvas);
        IFontDesc desc = font("Liberation Sans", 24, effect);
        r.UseFont(desc);
        r.UseFontStyle(IFontStyle(red, blue, true, 0, 0, 0));
        // The text is symmetric, four underscores on either side of a space, so half the width
        // falls into the space, where glyphs leave no ink.
        r.DrawText(10, 5, nullptr, L"____ ____", 0xFFFFFFFFu, 0);
        float width = 0, height = 0;
        r.GetDimensionsUnicode(L"____ ____", width, height, -1, 0, nullptr, nullptr);
        Metrics m;
        r.GetVerticalFontMetrics(m);
        const int baseline = int(5 + m.m_baselineOffset + 0.5f);
        // Both positions are relative to the baseline, with negative values above it. They give
        // the upper edge of the bar, and adding half the thickness finds a row inside it.
        const float top = baseline + (effect == 4 ? r.GetUnderlinePosition() : r.GetStrikeoutPosition());
        const int row =
            int(std::floor(top + (effect == 4 ? r.GetUnderlineThickness() : r.GetStrikeoutThickness()) / 2));
        // The gap between the two runs of underscores is covered only by the decoration.
        const int gapX = 10 + int(width / 2);
        // The mask leaves the blue byte out of the comparison; alpha, red and green must match the
        // text colour exactly.
        EXPECT_EQ(canvas.at(gapX, row) & 0xFFFFFF00u, 0xFFFF0000u & 0xFFFFFF00u)
            << int(effect) << " row " << row;
        EXPECT_EQ(canvas.at(gapX, row - 4), 0xFFFFFFFFu) << int(effect);
        // Two pixels past the advance the bar must have ended, which shows that it is as long as
        // the text and not as the canvas.
        EXPECT_EQ(canvas.at(int(10 + width) + 2, row), 0xFFFFFFFFu) << int(effect);
        r.AttachCanvas(nullptr);
    }
    // The loop ended with the 24-point strikeout font, which is 32 pixels: the line starts 32 x
    // 0.2857 = 9.14 pixels above the baseline.
    EXPECT_NEAR(r.GetStrikeoutPosition(), 32 * -0.2857143f, 1e-3);
}

TEST(FontRenderer, OpaqueBackgroundBoxGrowsByTheOverhangs) {
    const IRGB black(0, 0, 0), green(0, 255, 0);
    IPrimitiveRendererFont_Skia r;
    Canvas canvas(200, 60);
    r.AttachCanvas(canvas.canvas);
    IFontDesc desc = font("Liberation Sans", 24, 2); // italic: the family has an italic face on the system
    r.UseFont(desc);
    r.UseFontStyle(IFontStyle(black, green, false, 0, 0, 0));
    const wchar_t* text = L"fjf";
    float width = 0, height = 0, lo = 0, ro = 0;
    r.GetDimensionsUnicode(text, width, height, -1, 0, &lo, &ro);
    ASSERT_GT(lo + ro, 0.5f); // italic f and j reach beyond their advances
    r.DrawText(40, 10, nullptr, text, 0xFFFFFFFFu, 0);
    // The green background differs from the canvas white, so the ink box found here is the filled
    // box together with the glyphs.
    const Ink box = inkOf(canvas, 200, 60);
    // Overhangs widen the box and a negative one does not shrink it, hence the cut at 0. The edges
    // go outwards to whole pixels: floor on the left, ceil on the right.
    EXPECT_NEAR(box.left, std::floor(40 - std::max(lo, 0.0f)), 1);
    EXPECT_NEAR(box.right, std::ceil(40 + width + std::max(ro, 0.0f)), 1);
    EXPECT_EQ(box.top, 10);
    EXPECT_EQ(box.bottom, 10 + int(height));
    // Transparent: no box, only ink.
    IRGB white(255, 255, 255);
    canvas.canvas->Clear(&white);
    // Switches the box off for the style already in use, without another UseFontStyle.
    r.SetBGTransparentMode(true);
    r.DrawText(40, 10, nullptr, text, 0xFFFFFFFFu, 0);
    // One row below the top of the former box and above the ink of the letters, so this pixel
    // would be green if the box were still drawn.
    EXPECT_EQ(canvas.at(int(40 + width / 2), 11), 0xFFFFFFFFu);
    r.AttachCanvas(nullptr);
}

TEST(FontRenderer, SyntheticStylesAndTransforms) {
    IPrimitiveRendererFont_Skia r;
    IFontDesc desc = font("Liberation Sans", 12, 3);
    r.UseFont(desc);
    EXPECT_FALSE(r.IsFakeBold()); // the system has the bold italic face
    EXPECT_FALSE(r.IsFakeItalic());
    EXPECT_FLOAT_EQ(r.GetTextSize(), 16.0f);

    // A family of one installed file: bold and italic are synthesised whenever asked.
    testsupport::ScopedTempDir dir;
    const std::string file = dir / "PressStart2P-Regular.ttf";
    // The copy keeps the glyphs of DejaVu Sans under another face's file name, and the text below
    // is requested by that other face's name.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", file);
    // The font manager is shared by the whole process, so the font installed here would be seen by
    // later tests. It is uninstalled further down, while the temporary file still exists.
    Orrindal::FontManager* fonts = IGraphicsSystem::Instance()->GetFontManager();
    ASSERT_TRUE(fonts->InstallFont(file));
    // Draws the same three letters with the given effects and returns their ink, reporting through
    // the two flags whether the renderer synthesised the style.
    auto inkCount = [&](uint8_t effects, bool& fakeBold, bool& fakeItalic) {
        Canvas canvas(120, 40);
        r.AttachCanvas(canvas.canvas);
        IFontDesc one = font("Press Start 2P", 18, effects);
        r.UseFont(one);
        fakeBold = r.IsFakeBold();
        fakeItalic = r.IsFakeItalic();
        r.UseFontStyle(IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), true, 0, 0, 0));
        r.DrawText(5, 5, nullptr, L"Ill", 0xFFFFFFFFu, 0);
        const Ink ink = inkOf(canvas, 120, 40);
        r.AttachCanvas(nullptr);
        return ink;
    };
    bool fakeBold = true, fakeItalic = true;
    const Ink plain = inkCount(0, fakeBold, fakeItalic);
    EXPECT_FALSE(fakeBold);
    EXPECT_FALSE(fakeItalic);
    const Ink bold = inkCount(1, fakeBold, fakeItalic);
    EXPECT_TRUE(fakeBold);
    EXPECT_FALSE(fakeItalic);
    // Emboldening must add more than a tenth: 100 inked pixels in the plain text call for at least
    // 111.
    EXPECT_GT(bold.count, plain.count * 11 / 10); // emboldened stems
    const Ink italic = inkCount(2, fakeBold, fakeItalic);
    EXPECT_TRUE(fakeItalic);
    // The skew of -0.25 leans the tops to the right: the ink box widens by about a quarter of its height.
    EXPECT_NEAR((italic.right - italic.left) - (plain.right - plain.left), 0.25 * (plain.bottom - plain.top),
                2);
    EXPECT_TRUE(fonts->UninstallFont(file));

    // A translation moves the ink by exactly its offset.
    Canvas a(100, 40), b(100, 40);
    desc = font("Liberation Sans", 14);
    r.UseFont(desc);
    r.UseFontStyle(IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), true, 0, 0, 0));
    r.AttachCanvas(a.canvas);
    r.DrawText(15, 12, nullptr, L"Move", 0xFFFFFFFFu, 0);
    r.AttachCanvas(b.canvas);
    ITransform2d t;
    t.SetViaParameters(10, 5, 0, 1, 1);
    // Drawn at (5, 7) and moved by (10, 5), the text starts at (15, 12), as on the first canvas.
    // The pictures must be identical to the last bit, soft edges included.
    r.DrawText(5, 7, &t, L"Move", 0xFFFFFFFFu, 0);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
        }
    }
    // A scale of 2 doubles the ink box.
    Canvas c(200, 80);
    r.AttachCanvas(c.canvas);
    ITransform2d scale;
    scale.SetViaParameters(0, 0, 0, 2, 2);
    r.DrawText(15, 12, &scale, L"Move", 0xFFFFFFFFu, 0);
    const Ink small = inkOf(a, 100, 40), big = inkOf(c, 200, 80);
    // Only the width is compared. The edges of the larger text fall differently on the pixel grid,
    // so a few pixels of difference are allowed.
    EXPECT_NEAR(big.right - big.left, 2 * (small.right - small.left), 3);
    r.AttachCanvas(nullptr);
}

TEST(FontRenderer, ClipAndColourKey) {
    IPrimitiveRendererFont_Skia r;
    Canvas canvas(100, 40);
    r.AttachCanvas(canvas.canvas);
    IFontDesc desc = font("Liberation Sans", 20);
    r.UseFont(desc);
    r.UseFontStyle(IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), true, 0, 0, 0));
    r.SetClipRect(tRect<int>(0, 0, 30, 40));
    r.DrawText(2, 2, nullptr, L"WWWWWW", 0xFFFFFFFFu, 0);
    const Ink ink = inkOf(canvas, 100, 40);
    // Needed beside the next check: a box without ink has its right edge at -1 and would satisfy
    // any upper limit.
    EXPECT_GT(ink.count, 0);
    // The clip's right edge is exclusive, as is the ink box's, so column 29 is the last that may
    // be touched.
    EXPECT_LE(ink.right, 30);
    r.AttachCanvas(nullptr);

    // Opaque black under the colour key clears a kPix32Alpha canvas; at renderer alpha 128 it draws.
    Canvas alpha(60, 40, kPix32Alpha);
    IRGB fill(10, 20, 30);
    alpha.canvas->Clear(&fill);
    uint8_t* p = alpha.canvas->GetPtr(true, kMemoryWrite);
    for (int i = 0; i < 60 * 40; ++i) {
        // Opaque dark grey, 0xFF404040 as a word. The loop counts pixels without using the stride,
        // which presumes rows of exactly 240 bytes.
        std::memcpy(p + size_t(i) * 4, "\x40\x40\x40\xFF", 4);
    }
    alpha.canvas->ReturnPtr();
    r.AttachCanvas(alpha.canvas);
    r.UseFontStyle(IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), false, 0, 0, 0));
    // The second style replaces the first. Its background is opaque black, so the box behind the
    // letter is what clears the pixels.
    r.UseFontStyle(IFontStyle(IRGB(0, 0, 0), IRGB(0, 0, 0), false, 0, 0, 0));
    r.DrawText(5, 5, nullptr, L"H", 0xFFFFFFFFu, 0);
    EXPECT_EQ(alpha.at(6, 8), 0u); // inside the cleared box
    r.AttachCanvas(nullptr);
}

// Each thread has a renderer of its own, so what they share is the font selection behind it. Both
// use seed 0 and run through the same requests, which makes them ask for the same fonts at about
// the same time and lets their totals be compared.
TEST(FontRenderer, RenderersOfTwoThreadsChooseFontsAtTheSameTime) {
    auto work = [](int seed, float* out) {
        IPrimitiveRendererFont_Skia r;
        const char* faces[] = {"Arial", "DejaVu Sans", "QxMissingFamily", "Times New Roman"};
        float total = 0;
        for (int i = 0; i < 40; ++i) {
            // Faces and effects repeat after 4 steps and sizes after 5, so there are 20 different
            // requests and each is made twice. One family does not exist, which brings the
            // fallback into play.
            IFontDesc desc = font(faces[(i + seed) % 4], 10 + (i % 5), uint8_t(i % 4));
            r.UseFont(desc);
            float w = 0, h = 0;
            r.GetDimensionsUnicode(L"Threads", w, h, -1, 0, nullptr, nullptr);
            total += w;
        }
        *out = total;
    };
    float a = 0, b = 0;
    std::thread first(work, 0, &a);
    std::thread second(work, 0, &b);
    // The totals are written at the end of the threads, so both must be joined before a and b are
    // read.
    first.join();
    second.join();
    EXPECT_GT(a, 0);
    EXPECT_FLOAT_EQ(a, b); // the same requests measure the same, whichever thread asks
}

} // namespace fontrenderertest
