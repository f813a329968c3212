// Fakes for the rich-text tests: a font renderer with fixed advances (every character 10 px but for a few,
// "I" 16 px high) that logs what it draws, a 2-D drawer that logs its fills, and a fixture that installs the
// font renderer as the calligrapher of the graphics system's primary drawing context (no-display mode).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "TestSupport/StillVideoCard.h"
#include "Utils/Values/SmartBody.h"

namespace textfakes {

using Log = std::vector<std::string>;

// The value is padded to eight upper-case digits, so a colour has the same width in each log line
// and expected strings can be compared whole.
inline std::string hex(const IRGB& c) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", c.GetPacked());
    return text;
}

// Advances: space 5, "i" 4, "W" 15, every other character 10. Heights: 16 for any text; line height 18,
// ascent 13.4, descent 4.4.
class FixedFont : public APrimitiveRendererFont {
public:
    FixedFont() : APrimitiveRendererFont("fixed") {}

    // The unequal widths expose code that multiplies a character count by one advance: "abc " is
    // 10 + 10 + 10 + 5 = 35, and "iW" is 19 rather than 20.
    static float advance(wchar_t c) {
        return c == L' ' ? 5.0f : c == L'i' ? 4.0f : c == L'W' ? 15.0f : 10.0f;
    }

    bool IsCompatible(PixelFormat_t) override { return true; }
    // The call is counted and then passed on, so the base class still handles the font.
    bool UseFont(IFontDesc& desc) override {
        ++m_fontsChosen;
        return APrimitiveRendererFont::UseFont(desc);
    }
    void SetTextColor(const IRGB& c) override { m_fontStyle.m_textColor = c; }
    void SetBGColor(const IRGB& c) override { m_fontStyle.m_backgroundColor = c; }
    // The number after the plus sign is the width of the text in front of `start`. Drawing two
    // characters of "ab cd" from index 3 at 0,0 logs "text 0,0+25 cd" and then the colours. The
    // characters are narrowed to char, so expected strings should stay within ASCII. A start
    // beyond the text makes substr throw.
    void DrawText(float x, float y, const ITransform2d* xf, const wchar_t* text, unsigned count,
                  unsigned start) override {
        std::wstring all(text);
        float before = 0.0f;
        for (unsigned i = 0; i < start && i < all.size(); ++i)
            before += advance(all[i]);
        const std::wstring part = all.substr(start, count);
        char head[96];
        std::snprintf(head, sizeof head, "text %g,%g+%g%s ", double(x), double(y), double(before),
                      xf != nullptr ? " xf" : "");
        m_log.push_back(head + std::string(part.begin(), part.end()) + " " + hex(m_fontStyle.m_textColor) +
                        " " + hex(m_fontStyle.m_backgroundColor) +
                        (m_fontStyle.m_transparent ? " clear" : " opaque"));
    }
    // A negative length measures to the end of the text. For "a W" from index 1 with length 2 the
    // width is 5 + 15 = 20. The height is 16 even for empty text, and the last two pointers are
    // never written.
    void GetDimensionsUnicode(const wchar_t* text, float& width, float& height, int length, unsigned start,
                              float*, float*) override {
        const std::wstring all(text);
        width = 0.0f;
        for (size_t i = start; i < all.size() && (length < 0 || i < start + size_t(length)); ++i)
            width += advance(all[i]);
        height = 16.0f;
    }
    // `first` is included and `last` is not; a negative or too large `last` means the end of the
    // text. "a i" from 1 to -1 gives 5 and 4. Null text gives an empty list.
    void GetCharWidths(const wchar_t* text, std::vector<float>& widths, int first, int last) override {
        widths.clear();
        const std::wstring all(text != nullptr ? text : L"");
        const int end = last < 0 || size_t(last) > all.size() ? int(all.size()) : last;
        for (int i = first < 0 ? 0 : first; i < end; ++i)
            widths.push_back(advance(all[size_t(i)]));
    }
    // Ascent and descent add up to 17.8, not to the line height of 18, and the measured text
    // height is 16, so code that mixes these up gives different numbers.
    void GetVerticalFontMetrics(VerticalFontMetrics& m) override {
        m.m_textHeight = 18.0f;
        m.m_ascent = 13.4f;
        m.m_descent = 4.4f;
    }

    Log m_log;
    int m_fontsChosen = 0;
};

// Only rectangle fills leave a trace. The other drawing calls do nothing, so a test cannot see
// them in the log.
class FillLog : public APrimitiveRenderer2d {
public:
    FillLog() : APrimitiveRenderer2d("fills") {}
    bool IsCompatible(PixelFormat_t) override { return true; }
    void GetPixel(int, int, IRGB&) override {}
    uint32_t GetPixelNative(int, int) override { return 0; }
    void FillEllipse(float, float, float, float, IBrushAttributes&, const ITransform2d*) override {}
    void DrawEllipse(float, float, float, float, IPenAttributes&, const ITransform2d*) override {}
    void SetPenAttributes(const IPenAttributes& pen) override { m_pen = pen; }
    void SetBrushAttributes(const IBrushAttributes& brush) override { m_brush = brush; }
    uint32_t RGBToNative(const IRGB& c) override { return c.GetPacked(); }
    void DrawPolygon(const Point2d*, int, IPenAttributes&, bool) override {}
    void FillPolygon(const Point2d*, int, IBrushAttributes&) override {}
    void drawPixelU(int, int, uint32_t) override {}
    // The colour is that of the brush set last, so the brush has to be set before the fill. Whole
    // coordinates print without decimals.
    void DrawRectFill(float x0, float y0, float x1, float y1, const ITransform2d* xf) override {
        char text[128];
        std::snprintf(text, sizeof text, "fill %g,%g,%g,%g %s%s", double(x0), double(y0), double(x1),
                      double(y1), hex(m_brush.m_color).c_str(), xf != nullptr ? " xf" : "");
        m_log.push_back(text);
    }
    Log m_log;
};

using StillCard = testsupport::StillVideoCard;

// The graphics system in no-display mode with the fixed font as its primary context's calligrapher, and a
// drawing context of its own (fixed font and fill log) for drawing.
class FixedFontTest : public ::testing::Test {
protected:
    // The order matters: the mode is set on an initialized system, and the font goes to the
    // primary context only once that has succeeded. The same font object serves both contexts, so
    // its log and its counter cover measuring and drawing together.
    void SetUp() override {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new StillCard());
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
        IGraphicsSystem::Instance()->GetCommune()->Adopt(font);
        drawing.Adopt(font);
        drawing.Adopt(fills);
    }
    // GoogleTest also calls this when SetUp stopped at its assertion, and it runs while the font
    // and the fill log are still alive.
    void TearDown() override { IGraphicsSystem::Instance()->Shutdown(); }

    // The fixture holds its own references, so a test can read the logs directly. Each test gets
    // new objects and starts with empty logs.
    CountedPointer<FixedFont> font{new FixedFont()};
    CountedPointer<FillLog> fills{new FillLog()};
    IArtistCommune drawing{kPix32, nullptr};
};

} // namespace textfakes
