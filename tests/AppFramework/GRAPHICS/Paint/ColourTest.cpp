// Colours: the text form, and hue, saturation and lightness against Python's colorsys; pens and brushes:
// equality and the text form of custom dash patterns.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "TestSupport/RunProgram.h"

namespace colourtest {

// Channels are widened to int, so a failed comparison prints them as numbers.
struct Rgba {
    int r, g, b, a;
};

// The four outputs start uninitialised, so the comparisons rely on StringToRGBA writing each of
// them, even for empty text.
Rgba parse(const char* text) {
    uint8_t r, g, b, a;
    IRGB::StringToRGBA(text, r, g, b, a);
    return {r, g, b, a};
}

TEST(ColourText, Parsing) {
    struct Case {
        const char* text;
        Rgba expected;
    };
    // Missing colour channels read as 0 and a missing alpha as 255. A run of separators counts as
    // one: "10,,20" puts 20 in green. Values keep their low 8 bits, so 300 gives 300 - 256 = 44. A
    // minus counts only at the very start: a leading -1 gives 255, but the -1 after a comma gives
    // 1.
    const Case cases[] = {
        {"255,0,0", {255, 0, 0, 255}},   {"10 20 30 40", {10, 20, 30, 40}},
        {"  7;8;9", {7, 8, 9, 255}},     {"", {0, 0, 0, 255}},
        {"10,,20", {10, 20, 0, 255}},    {"10", {10, 0, 0, 255}},
        {"300,256,-1", {44, 0, 1, 255}}, {"-1,0,0", {255, 0, 0, 255}},
        {"1.9,2,3", {1, 2, 3, 255}},
        // Numbers too long for any integer keep their low bits (modulo 2^32), never a saturated value.
        {"100000000000000000001,7,7", {1, 7, 7, 255}},
    };
    for (const Case& c : cases) {
        const Rgba got = parse(c.text);
        EXPECT_EQ(got.r, c.expected.r) << c.text;
        EXPECT_EQ(got.g, c.expected.g) << c.text;
        EXPECT_EQ(got.b, c.expected.b) << c.text;
        EXPECT_EQ(got.a, c.expected.a) << c.text;
    }
    EXPECT_EQ(IRGB::RGBAtoString(IRGB(255, 255, 255, 255)), "255,255,255,255");
    EXPECT_EQ(IRGB::RGBAtoString(IRGB(0, 0, 0, 0)), "0,0,0,0");
    // The packed word holds alpha in the top byte, then red, green and blue.
    EXPECT_EQ(IRGB(QXString<char>("1,2,3,4")).GetPacked(), 0x04010203u);
}

// colorsys works in double precision: where a truncation lands on a boundary, the single-precision result may
// differ by one step.
int expectedHue(double hue) {
    // The small addend lifts a hue such as 59.99999 to 60 before the floor; 359.99995 reaches 360
    // and wraps to 0.
    const double whole = std::floor(hue + 1e-4);
    return whole >= 360 ? 0 : static_cast<int>(whole);
}

// Each line the script prints starts with a kind and r g b. A "get" line goes on with hue,
// saturation and lightness; the others name a channel, its new value and one or more acceptable r
// g b results.
TEST(ColourHsl, AgreesWithColorsys) {
    std::istringstream table(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/colour_reference.py")}));
    std::string line;
    int gets = 0, sets = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string kind;
        int r, g, b;
        in >> kind >> r >> g >> b;
        // The alpha of 90 is there so that the setters' change to 255 shows.
        const IRGB colour(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 90);
        if (kind == "get") {
            double hue, saturation, lightness;
            in >> hue >> saturation >> lightness;
            const double fraction = hue - std::floor(hue);
            // One step of slack is given only where the reference hue lies within 0.001 of a whole
            // degree.
            const int hueSteps = fraction < 1e-3 || fraction > 1 - 1e-3 ? 1 : 0;
            const int got = static_cast<int>(colour.GetHue());
            const int diff = std::abs(got - expectedHue(hue));
            // Hue is a circle: 359 against 0 differs by 359, and min(359, 360 - 359) makes that 1.
            EXPECT_LE(std::min(diff, 360 - diff), hueSteps) << line << " hue " << got;
            EXPECT_NEAR(colour.GetSaturation(), saturation, 1e-5) << line;
            EXPECT_NEAR(colour.GetLightness(), lightness, 1e-6) << line;
            ++gets;
        } else {
            std::string which;
            double value;
            in >> which >> value;
            IRGB changed = colour;
            if (which == "h")
                changed.SetHue(static_cast<float>(value));
            else if (which == "s")
                changed.SetSaturation(static_cast<float>(value));
            else
                changed.SetLightness(static_cast<float>(value));
            bool matched = false;
            int er, eg, eb;
            // One listed triple within 1 on all three channels is enough.
            while (in >> er >> eg >> eb)
                matched = matched || (std::abs(changed.red - er) <= 1 && std::abs(changed.green - eg) <= 1 &&
                                      std::abs(changed.blue - eb) <= 1);
            EXPECT_TRUE(matched) << line << " got " << int(changed.red) << " " << int(changed.green) << " "
                                 << int(changed.blue);
            EXPECT_EQ(changed.alpha, 255) << "every HSL setter leaves the colour opaque";
            ++sets;
        }
    }
    // Without these counts a script that printed nothing would pass.
    EXPECT_GT(gets, 0);
    EXPECT_GT(sets, 0);
}

TEST(ColourHsl, Edges) {
    EXPECT_EQ(IRGB(255, 0, 0).GetHue(), 0.0f);
    EXPECT_EQ(IRGB(0, 255, 0).GetHue(), 120.0f);
    EXPECT_EQ(IRGB(0, 0, 255).GetHue(), 240.0f);
    EXPECT_EQ(IRGB(255, 255, 0).GetHue(), 60.0f);
    // The exact hue is 360 - 60/255, about 359.76, and GetHue drops the fraction.
    EXPECT_EQ(IRGB(255, 0, 1).GetHue(), 359.0f);
    const IRGB grey(128, 128, 128);
    EXPECT_EQ(grey.GetHue(), 0.0f);
    EXPECT_EQ(grey.GetSaturation(), 0.0f);
    EXPECT_FLOAT_EQ(grey.GetLightness(), 128.0f / 255.0f);
    ColorHSL half;
    half.lightness = 0.5f;
    // 0.5 * 255 = 127.5 is truncated, not rounded.
    EXPECT_EQ(half.ToRGB().red, 127);
    // Hues outside the circle's range become 0 and do not wrap: -10 does not turn into 350.
    // Starting from green shows that the setter acted.
    for (float hue : {360.0f, -10.0f}) {
        IRGB c(0, 255, 0);
        c.SetHue(hue);
        EXPECT_EQ(c.GetHue(), 0.0f) << hue;
    }
    IRGB red(255, 0, 0, 100);
    red.SetHue(0);
    EXPECT_EQ(red, IRGB(255, 0, 0, 255));
    IRGB light(10, 20, 30, 100);
    light.SetLightness(0.2f);
    EXPECT_EQ(light.alpha, 255);

    // Channel values outside 0..255 keep their low 8 bits; values beyond any integer give 0.
    ColorHSL over;
    over.lightness = 1.2f; // 306 -> 50
    over.alpha = 300.0f;   // 300 -> 44
    const IRGB cut = over.ToRGB();
    EXPECT_EQ(cut.red, 50);
    EXPECT_EQ(cut.blue, 50);
    EXPECT_EQ(cut.alpha, 44);
    over.lightness = std::nanf("");
    EXPECT_EQ(over.ToRGB().green, 0);
    // 1e30 * 255 is still a finite float, so this covers a huge value and not infinity.
    over.lightness = 1e30f;
    EXPECT_EQ(over.ToRGB().green, 0);
}

TEST(PenAttributes, EqualityAndDashPatternText) {
    IPenAttributes a, b;
    EXPECT_EQ(a, b);
    b.m_antiAlias = false;
    EXPECT_NE(a, b);
    IPenAttributes nan;
    nan.m_dashOffset = std::nanf("");
    // A NaN offset makes a pen unequal even to itself, so equality has to compare floats as floats
    // and not as bytes.
    EXPECT_NE(nan, nan);
    a.m_customDashPattern = {1, 2};
    // The copy also undoes the antialias difference, which leaves the pattern's length as the only
    // thing that differs below.
    b = a;
    b.m_customDashPattern = {1, 2, 0};
    EXPECT_NE(a, b);

    std::vector<float> pattern{9};
    IPenAttributes::StringToCustomDashPattern("", pattern);
    EXPECT_TRUE(pattern.empty());
    // Unlike in colours, an empty field between two separators yields a 0 here, while a trailing
    // separator adds nothing. Each unreadable character yields its own 0, so "abc" gives three.
    const std::pair<const char*, std::vector<float>> parses[] = {{"5", {5}},         {"1,2,", {1, 2}},
                                                                 {"abc", {0, 0, 0}}, {"4;2", {4, 2}},
                                                                 {"4 2", {4, 2}},    {"4,,2", {4, 0, 2}}};
    for (const auto& [text, expected] : parses) {
        // The vector is reused, so each parse must replace what the one before left in it.
        IPenAttributes::StringToCustomDashPattern(text, pattern);
        EXPECT_EQ(pattern, expected) << text;
    }
    EXPECT_EQ(IPenAttributes::CustomDashPatternToString({0.1f}), "0.1");
    // Numbers carry six significant digits, so a million switches to exponent form.
    EXPECT_EQ(IPenAttributes::CustomDashPatternToString({1000000.0f}), "1e+06");
    EXPECT_EQ(IPenAttributes::CustomDashPatternToString({4, 2.5f, 1}), "4,2.5,1");
    EXPECT_EQ(IPenAttributes::CustomDashPatternToString({}), "");
}

TEST(BrushAttributes, Equality) {
    IBrushAttributes a, b;
    b.m_reserved64 = 7;
    EXPECT_EQ(a, b) << "the reserved 64 bits are not compared";
    // The reserved bits still differ here, so this inequality comes from the point alone.
    b.m_drawPoint2Y = 1;
    EXPECT_NE(a, b);
}

} // namespace colourtest
