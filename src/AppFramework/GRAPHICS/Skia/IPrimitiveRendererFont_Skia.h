// IPrimitiveRendererFont_Skia: the font renderer of every artist commune. It chooses a typeface through the
// font manager (synthetic bold and italic where the family lacks them), takes vertical metrics from the
// built-in table where the face is listed, measures text (advances without kerning, ink overhangs,
// per-character widths) and draws it with its background box, outline render styles, underline and
// strikeout on the attached canvas's Cairo image. Every public operation holds the renderer's re-entrant
// mutex, so measuring and drawing never interleave on one renderer. Ranges of characters are clamped to the
// text: 0 <= first <= end <= length.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "Platform/Typeface.h"
#include "Utils/Threads/Mutex.h"

namespace Platform {
class TextPainter;
} // namespace Platform
namespace Orrindal {
class FontManager;
}

class IPrimitiveRendererFont_Skia : public APrimitiveRendererFont {
public:
    explicit IPrimitiveRendererFont_Skia(ACanvas* canvas = nullptr);
    ~IPrimitiveRendererFont_Skia() override;

    bool AttachCanvas(ACanvas* canvas) override;
    bool IsCompatible(PixelFormat_t) override { return true; }
    bool SetClipRect(const tRect<int>& rect) override;
    void BeginDraw() override;
    void EndDraw() override;
    bool UseFont(IFontDesc& desc) override;
    void UseFontStyle(const IFontStyle& style) override;
    void SetTextColor(const IRGB& color) override;
    void SetBGColor(const IRGB& color) override;
    void SetBGTransparentMode(bool transparent) override;
    // The characters start .. start + length - 1 with the line's top at y; length 0xFFFFFFFF: to the end.
    void DrawText(float x, float y, const ITransform2d* transform, const wchar_t* text, unsigned length,
                  unsigned start) override;
    // Length -1: from start to the end. Overhangs are ink beyond the advance box (positive outwards).
    void GetDimensionsUnicode(const wchar_t* text, float& width, float& height, int length, unsigned start,
                              float* leftOverhang, float* rightOverhang) override;
    // Widths of the characters first .. last - 1 (last -1: to the end); false for a null or empty text.
    void GetCharWidths(const wchar_t* text, std::vector<float>& widths, int first, int last) override;
    void GetVerticalFontMetrics(VerticalFontMetrics& metrics) override;

    float GetUnderlineThickness() const noexcept { return m_underlineThickness; }
    float GetUnderlinePosition() const noexcept { return m_underlinePosition; }
    float GetStrikeoutThickness() const noexcept { return m_strikeoutThickness; }
    float GetStrikeoutPosition() const noexcept { return m_strikeoutPosition; }
    // The pixel size of the current font, and whether it is emboldened or skewed by the renderer.
    float GetTextSize() const noexcept { return m_textSize; }
    bool IsFakeBold() const noexcept { return m_fakeBold; }
    bool IsFakeItalic() const noexcept { return m_fakeItalic; }

private:
    // Colour word drawn with, and whether it clears (colour key on a kPix32Alpha canvas, colour exactly
    // opaque black).
    struct PaintColor {
        uint32_t argb = 0xFF000000u;
        bool clear = false;
    };
    PaintColor paintColorFor(const IRGB& color) const;
    void measure(const char32_t* text, size_t count, float& width, float* leftOverhang, float* rightOverhang);

    // A scaled font with what it was made from and its metrics. Texts in a few faces and sizes are drawn in
    // turn every frame: the renderer keeps the last kFontSlots fonts it made rather than remaking one for
    // each text.
    struct FontSlot {
        std::unique_ptr<Platform::ScaledFont> font;
        Platform::TypefaceRef face;
        float size = 0.0f;
        bool bold = false;
        bool italic = false;
        Platform::FontMetrics metrics;
    };
    static constexpr size_t kFontSlots = 8;

    std::unique_ptr<Platform::TextPainter> m_painter;
    std::array<FontSlot, kFontSlots> m_fontSlots;
    size_t m_nextFontSlot = 0; // the slot a new font goes to (the oldest)
    Platform::ScaledFont* m_font = nullptr; // the current font, in one of the slots
    Platform::FontMetrics m_kitMetrics;
    PaintColor m_textPaint;
    PaintColor m_bgPaint;
    int32_t m_drawDepth = 0;
    float m_textSize = 0.0f;
    bool m_fakeBold = false;
    bool m_fakeItalic = false;
    float m_underlineThickness = 1.0f;
    float m_underlinePosition = 0.0f;
    float m_strikeoutThickness = 1.0f;
    float m_strikeoutPosition = 0.0f;
    float m_baselineOffset = 0.0f;
    float m_textHeight = 0.0f;
    float m_lineHeight = 0.0f;
    float m_ascent = 0.0f;
    float m_descent = 0.0f;
    float m_leading = 0.0f;
    Orrindal::FontManager* m_fontManager = nullptr;
    QX::Mutex m_mutex;
    std::u32string m_drawChars; // DrawText's code points, its storage reused
    std::u32string m_measureChars; // the code points measured, its storage reused
    std::vector<double> m_measureAdvances; // GetCharWidths' advances, its storage reused
};
