/*
 * Draws and measures single-line text on a Cairo canvas through a Platform::TextPainter, using
 * scaled fonts kept in a small ring of slots. UseFont picks the typeface, the scaled font and the
 * line metrics that later draw and measure calls read, while SetTextColor and SetBGColor turn
 * style colours into ready paints. AttachCanvas builds the painter; without one DrawText paints
 * nothing, though measuring still works because it needs only the font. Methods lock m_mutex and
 * call one another while holding it, so the mutex must let the same thread lock it again.
 */
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRendererFont_Skia.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "AppFramework/GRAPHICS/Fonts/FontManager.h"
#include "AppFramework/GRAPHICS/Fonts/TTFontMetrics.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Platform/TextPainter.h"
#include "Platform/Typeface.h"

namespace {

// Bits of the font description's m_effects, tested by mask so they combine: 5 is bold with
// underline. Bold and italic influence which scaled font UseFont selects; underline and strikeout
// leave the font alone and are drawn as rectangles by DrawText.
constexpr uint8_t kFontEffectBold = 1;
constexpr uint8_t kFontEffectItalic = 2;
constexpr uint8_t kFontEffectUnderline = 4;
constexpr uint8_t kFontEffectStrikeout = 8;

// The characters [begin, end) of a text, clamped to it: 0 <= begin <= end <= the characters before the
// terminating zero (searched no further than the range asks for, so an unterminated buffer of the stated
// length is never read past).
struct FontTextRange {
    size_t begin = 0;
    size_t end = 0;
};

FontTextRange fontClampRange(const wchar_t* text, size_t start, bool toEnd, size_t length) {
    FontTextRange range;
    // Null text gives the empty range, so measuring it yields width 0 with the normal text height.
    if (text == nullptr) {
        return range;
    }
    size_t limit = std::wcslen(text);
    if (!toEnd) {
        // The sum saturates at SIZE_MAX, since a wrapped sum would cut the text short. For "hello"
        // with start 3 and length 10, wanted is 13, limit stays 5 and the range is [3, 5), two
        // characters.
        const size_t wanted = start > SIZE_MAX - length ? SIZE_MAX : start + length;
        limit = std::min(limit, wanted);
    }
    // A start beyond the limit collapses to an empty range, which keeps begin <= end for the loops
    // that follow.
    range.begin = std::min(start, limit);
    range.end = limit;
    return range;
}

// The code points of the range into `out` (emptied first; its storage is kept).
void fontCodePointsInto(const wchar_t* text, const FontTextRange& range, std::u32string& out) {
    out.clear();
    for (size_t i = range.begin; i < range.end; ++i) {
        // One element per wchar_t, so the output size equals end - begin and GetCharWidths returns
        // one width per character position.
        out.push_back(static_cast<char32_t>(text[i]));
    }
}

} // namespace

IPrimitiveRendererFont_Skia::IPrimitiveRendererFont_Skia(ACanvas* canvas)
    : APrimitiveRendererFont("Font_Skia") {
    QX::MutexLock hold(m_mutex);
    // Fetched before UseFont below, which asks the manager for the typeface and falls back to
    // Arial when there is none.
    m_fontManager = IGraphicsSystem::Instance()->GetFontManager();
    if (canvas != nullptr) {
        AttachCanvas(canvas);
    }
    // UseFont takes a mutable reference and hands it to the base class, so it gets a copy instead
    // of an alias of m_fontDesc. The style below is copied for the same reason.
    IFontDesc desc = m_fontDesc;
    UseFont(desc);
    UseFontStyle(IFontStyle(m_fontStyle));
}

IPrimitiveRendererFont_Skia::~IPrimitiveRendererFont_Skia() {
    QX::MutexLock hold(m_mutex);
    m_painter.reset();
    // m_font is a bare pointer into one of the slots, which own the scaled fonts, so it is cleared
    // before they are released.
    m_font = nullptr;
    for (FontSlot& slot : m_fontSlots) {
        slot.font.reset();
    }
}

bool IPrimitiveRendererFont_Skia::AttachCanvas(ACanvas* canvas) {
    QX::MutexLock hold(m_mutex);
    // The painter was built on the previous canvas's image, so it goes before the base class
    // changes the canvas. If the new canvas is of another kind or has no image, m_painter stays
    // null.
    m_painter.reset();
    const bool result = APrimitiveRendererFont::AttachCanvas(canvas);
    auto* cairoCanvas = dynamic_cast<qxSkiaCanvas*>(GetCanvas());
    if (cairoCanvas != nullptr && cairoCanvas->GetImage() != nullptr) {
        m_painter = std::make_unique<Platform::TextPainter>(*cairoCanvas->GetImage());
        const tRect<int>& clip = GetClipRect();
        m_painter->SetClip(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
        // The colours are refreshed for the new canvas (its format decides whether black clears).
        SetTextColor(m_fontStyle.m_textColor);
        SetBGColor(m_fontStyle.m_backgroundColor);
    }
    return result;
}

bool IPrimitiveRendererFont_Skia::SetClipRect(const tRect<int>& rect) {
    QX::MutexLock hold(m_mutex);
    const bool result = APrimitiveRendererFont::SetClipRect(rect);
    const tRect<int>& clip = GetClipRect();
    // A clip whose corners coincide is not passed on; the painter keeps the clip it had. BeginDraw
    // applies the same test.
    const bool singlePoint = clip.left == clip.right && clip.top == clip.bottom;
    if (m_painter && !singlePoint) {
        m_painter->SetClip(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    }
    return result;
}

void IPrimitiveRendererFont_Skia::BeginDraw() {
    QX::MutexLock hold(m_mutex);
    // Calls nest: only the outermost one reapplies the clip, and only the matching outermost
    // EndDraw releases the canvas's DC. Each BeginDraw therefore needs its EndDraw.
    if (m_drawDepth++ == 0 && m_painter) {
        const tRect<int>& clip = GetClipRect();
        if (!(clip.left == clip.right && clip.top == clip.bottom)) {
            m_painter->SetClip(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
        }
    }
}

void IPrimitiveRendererFont_Skia::EndDraw() {
    QX::MutexLock hold(m_mutex);
    if (--m_drawDepth == 0 && GetCanvas() != nullptr) {
        GetCanvas()->ReleaseDC();
    }
}

bool IPrimitiveRendererFont_Skia::UseFont(IFontDesc& desc) {
    QX::MutexLock hold(m_mutex);
    APrimitiveRendererFont::UseFont(desc);
    static const QXString<char> reportSchool("Report School");
    // The alias affects only the typeface lookup and the family count; the metrics record further
    // down is looked up under the unchanged face name.
    const QXString<char>& family = m_fontDesc.m_faceName == "Report School Rg" ? reportSchool : m_fontDesc.m_faceName;
    const bool bold = (m_fontDesc.m_effects & kFontEffectBold) != 0;
    const bool italic = (m_fontDesc.m_effects & kFontEffectItalic) != 0;
    Platform::TypefaceRef face = m_fontManager ? m_fontManager->GetTypeface(family, bold, italic) : nullptr;
    if (!face) {
        face = Platform::Typeface::FromName("Arial", bold, italic);
    }
    // Synthesis fills in what the face lacks: bold asked of a weight 400 face is faked, while a
    // 700 face is used as it is.
    m_fakeBold = bold && face && face->Weight() < 600;
    m_fakeItalic = italic && face && !face->IsItalic();
    // For a family with a single font the requested effects are synthesised whatever weight or
    // slant the face reports.
    if (m_fontManager && m_fontManager->GetNumFontsInFamily(family) == 1) {
        m_fakeBold = bold;
        m_fakeItalic = italic;
    }
    // Points to pixels at 96 per inch: 12 points become 16 pixels.
    m_textSize = float(m_fontDesc.m_pointSize) * 1.3333334f;
    // Text nodes apply their font before every draw: a face at a size and synthesis made before keeps its
    // scaled font and metrics.
    FontSlot* slot = nullptr;
    for (FontSlot& kept : m_fontSlots) {
        // All the inputs of ScaledFont::Create must match. Leaving one out of the test would
        // return a font of another size or synthesis.
        if (kept.font && kept.face == face && kept.size == m_textSize && kept.bold == m_fakeBold &&
            kept.italic == m_fakeItalic) {
            slot = &kept;
            break;
        }
    }
    if (slot == nullptr) {
        std::unique_ptr<Platform::ScaledFont> made = Platform::ScaledFont::Create(face, m_textSize, m_fakeBold,
                                                                                   m_fakeItalic);
        if (made) {
            // Slots are replaced in turn, so the entry made longest ago goes first, however
            // recently it was used. The replaced font may be the one m_font still points to;
            // m_font is reassigned below before anything reads it. A failed creation uses up no
            // slot.
            slot = &m_fontSlots[m_nextFontSlot];
            m_nextFontSlot = (m_nextFontSlot + 1) % kFontSlots;
            // The metrics are read before the move, which leaves made empty.
            slot->metrics = made->Metrics();
            slot->font = std::move(made);
            slot->face = face;
            slot->size = m_textSize;
            slot->bold = m_fakeBold;
            slot->italic = m_fakeItalic;
        }
    }
    // With no scaled font m_font is null and the metrics are defaults. Measuring then reports zero
    // widths and DrawText returns early.
    m_font = slot != nullptr ? slot->font.get() : nullptr;
    m_kitMetrics = slot != nullptr ? slot->metrics : Platform::FontMetrics();
    const Platform::FontMetrics& kit = m_kitMetrics;

    // A face with a metrics record takes its ascent and descent from there, rounded to whole
    // pixels, instead of from the scaled font. The underline values below still come from the
    // scaled font.
    if (const TTFontMetrics* record = GetTTFontMetrics(m_fontDesc.m_faceName.c_str())) {
        const float pixels = std::floor(float(m_fontDesc.m_pointSize) * 96.0f / 72.0f + 0.5f);
        float a = 0.0f;
        float d = 0.0f;
        const int pt = m_fontDesc.m_pointSize;
        const TTSizeMetrics* row =
            (record->sizes != nullptr && pt >= kTTFirstPointSize && pt <= kTTLastPointSize)
                ? &record->sizes[pt - kTTFirstPointSize]
                : nullptr;
        // The per-size row wins when the point size is inside the table and its ascent is not
        // zero. Its descent is negated here, whereas the design-unit descent below is used with
        // its sign unchanged.
        if (row != nullptr && row->ascent != 0) {
            a = row->ascent;
            d = -row->descent;
        } else {
            // Design units are scaled by the rounded pixel size. At 12 points pixels is 16; with
            // 2048 units per em, an ascent of 1900 gives 14.84 and rounds to 15, and a descent of
            // 450 gives 3.52 and rounds to 4, so the text height is 19. The second ascent and
            // descent pair serves when the first ascent is zero.
            const float scale = pixels / float(record->unitsPerEm);
            const bool first = record->ascent != 0;
            a = float(first ? record->ascent : record->ascent2) * scale;
            d = float(first ? record->descent : record->descent2) * scale;
        }
        m_ascent = std::floor(a + 0.5f);
        m_descent = std::floor(d + 0.5f);
        m_baselineOffset = m_ascent;
        m_textHeight = m_ascent + m_descent;
        // m_leading keeps the value of the last font measured through the typeface.
        m_lineHeight = m_textHeight + m_leading;
    } else {
        // The scaled font's ascent is negated to make it a height above the baseline. Here the
        // leading also sits above the ascent: ascent -14, descent 4 and leading 1 give baseline
        // offset 15, text height 19 and line height 20.
        m_ascent = float(-kit.ascent);
        m_descent = float(kit.descent);
        m_leading = float(kit.leading);
        m_baselineOffset = m_leading + m_ascent;
        m_textHeight = m_descent + m_baselineOffset;
        m_lineHeight = m_textHeight + m_leading;
    }
    const float size = m_textSize;
    // Without valid underline data both values are fractions of the size: at 16 pixels, about 0.89
    // thick and 1.78 below the baseline. The strikeout position is negative because it lies above
    // the baseline, here about -4.57.
    m_underlineThickness = kit.underlineValid ? float(kit.underlineThickness) : size * 0.055555556f;
    m_underlinePosition = kit.underlineValid ? float(kit.underlinePosition) : size * 0.11111111f;
    m_strikeoutThickness = m_underlineThickness;
    m_strikeoutPosition = size * -0.2857143f;
    return true;
}

void IPrimitiveRendererFont_Skia::UseFontStyle(const IFontStyle& style) {
    QX::MutexLock hold(m_mutex);
    APrimitiveRendererFont::UseFontStyle(style);
}

IPrimitiveRendererFont_Skia::PaintColor IPrimitiveRendererFont_Skia::paintColorFor(const IRGB& color) const {
    PaintColor paint;
    // The colour's alpha is multiplied by the context's alpha and divided by 255, rounding down:
    // 128 with 128 gives 64.
    const uint32_t alpha =
        uint32_t(color.alpha) * uint32_t(std::clamp(m_renderContext.m_alpha, 0, 255)) / 255u;
    // The canvas's ARGB32 words are IRGB words: the colour goes to Cairo as it is.
    paint.argb = (alpha << 24) | (color.GetPacked() & 0x00FFFFFFu);
    const ACanvas* canvas = GetCanvas();
    // Black erases only if the combined alpha is still 255, the colour key is on and the canvas
    // has an alpha format. With the context's alpha at 254 the same black is painted normally.
    paint.clear = m_renderContext.m_colorKey && paint.argb == 0xFF000000u && canvas != nullptr &&
                  canvas->GetPixelFormat() == kPix32Alpha;
    return paint;
}

void IPrimitiveRendererFont_Skia::SetTextColor(const IRGB& color) {
    QX::MutexLock hold(m_mutex);
    m_fontStyle.m_textColor = color;
    // The paint captures the context's alpha and colour key as they are now. Without a painter
    // only the style colour is stored, and AttachCanvas derives the paint from it later.
    if (m_painter) {
        m_textPaint = paintColorFor(color);
    }
}

void IPrimitiveRendererFont_Skia::SetBGColor(const IRGB& color) {
    QX::MutexLock hold(m_mutex);
    m_fontStyle.m_backgroundColor = color;
    if (m_painter) {
        m_bgPaint = paintColorFor(color);
    }
}

void IPrimitiveRendererFont_Skia::SetBGTransparentMode(bool transparent) {
    QX::MutexLock hold(m_mutex);
    m_fontStyle.m_transparent = transparent;
}

void IPrimitiveRendererFont_Skia::measure(const char32_t* text, size_t count, float& width,
                                          float* leftOverhang, float* rightOverhang) {
    width = 0.0f;
    if (leftOverhang != nullptr) {
        *leftOverhang = 0.0f;
    }
    if (rightOverhang != nullptr) {
        *rightOverhang = 0.0f;
    }
    if (!m_font || count == 0) {
        return;
    }
    // Width is the advance of the whole run, not the extent of its ink. The overhangs tell how far
    // the first and last characters' ink passes that advance: a last character with right edge 9.5
    // and advance 8 overhangs by 1.5. They are negative when the ink stays inside.
    width = float(m_font->Measure(text, count).advance);
    if (leftOverhang != nullptr) {
        *leftOverhang = float(-m_font->Measure(text, 1).left);
    }
    if (rightOverhang != nullptr) {
        const Platform::TextBounds last = m_font->Measure(text + count - 1, 1);
        *rightOverhang = float(last.right - last.advance);
    }
}

void IPrimitiveRendererFont_Skia::DrawText(float x, float y, const ITransform2d* transform,
                                           const wchar_t* text, unsigned length, unsigned start) {
    QX::MutexLock hold(m_mutex);
    if (text == nullptr) {
        return;
    }
    const FontTextRange range = fontClampRange(text, start, length == 0xFFFFFFFFu, length);
    // The text's code points in storage the renderer keeps: drawing allocates nothing once it has grown.
    fontCodePointsInto(text, range, m_drawChars);
    const std::u32string& chars = m_drawChars;
    // Moves x past the characters before the range, so that part of a text lands where it would
    // within the whole text.
    if (range.begin != 0) {
        float before = 0.0f;
        float height = 0.0f;
        GetDimensionsUnicode(text, before, height, int(range.begin), 0, nullptr, nullptr);
        x += before;
    }
    // Returns before any transform is pushed. A start beyond the end of the text also ends here,
    // since its range is empty.
    if (!m_painter || !m_font || chars.empty()) {
        return;
    }
    if (transform != nullptr) {
        // Each branch pushes exactly one transform, the identity included, because the end of the
        // method pops one whenever a transform was given. An early return added in between would
        // leave it on the painter.
        if (transform->m_flags == 0) {
            m_painter->PushTransform(1, 0, 0, 1, 0, 0);
        } else if (transform->m_flags == ITransform2d::kTranslate) {
            m_painter->PushTransform(1, 0, 0, 1, transform->tx, transform->ty);
        } else {
            // The painter takes c before b, so the two middle terms change places here.
            m_painter->PushTransform(transform->a, transform->c, transform->b, transform->d, transform->tx,
                                     transform->ty);
        }
    }
    float width = 0.0f;
    if (!m_fontStyle.m_transparent) {
        float lo = 0.0f;
        float ro = 0.0f;
        measure(chars.data(), chars.size(), width, &lo, &ro);
        // Negative overhangs count as zero, so the background covers at least the advance. With x
        // 10, width 50, left overhang 1 and right overhang -2 it runs from 9 to 60. It is filled
        // before the glyphs, which would otherwise be covered.
        const float left = x - std::max(lo, 0.0f);
        const float right = x + width + std::max(ro, 0.0f);
        m_painter->FillRect(left, y, right - left, m_textHeight, m_bgPaint.argb, m_bgPaint.clear);
    }
    // Truncated as a float: positions from files may lie beyond what an int holds.
    const float baseline = std::trunc(y + m_baselineOffset + 0.5f);
    const double lineWidth = m_fontStyle.GetLineWidth();
    switch (m_fontStyle.GetRenderStyle()) {
    case 1:
        m_painter->DrawGlyphs(*m_font, chars.data(), chars.size(), x, baseline, m_textPaint.argb,
                              m_textPaint.clear, true, lineWidth);
        break;
    case 2:
        m_painter->DrawGlyphs(*m_font, chars.data(), chars.size(), x, baseline, m_bgPaint.argb,
                              m_bgPaint.clear, false, 0);
        break;
    case 3:
        // The background colour pass comes first so that the text colour pass, with the style's
        // line width, stays visible on top.
        m_painter->DrawGlyphs(*m_font, chars.data(), chars.size(), x, baseline, m_bgPaint.argb,
                              m_bgPaint.clear, false, 0);
        m_painter->DrawGlyphs(*m_font, chars.data(), chars.size(), x, baseline, m_textPaint.argb,
                              m_textPaint.clear, true, lineWidth);
        break;
    default:
        m_painter->DrawGlyphs(*m_font, chars.data(), chars.size(), x, baseline, m_textPaint.argb,
                              m_textPaint.clear, false, 0);
        break;
    }
    if ((m_fontDesc.m_effects & (kFontEffectUnderline | kFontEffectStrikeout)) != 0) {
        // Measured again because width is filled in only when the background is drawn. Both lines
        // use the text paint, whatever the render style.
        const float advance = float(m_font->Measure(chars.data(), chars.size()).advance);
        if ((m_fontDesc.m_effects & kFontEffectUnderline) != 0) {
            m_painter->FillRect(x, baseline + m_underlinePosition, advance, m_underlineThickness,
                                m_textPaint.argb, m_textPaint.clear);
        }
        if ((m_fontDesc.m_effects & kFontEffectStrikeout) != 0) {
            m_painter->FillRect(x, baseline + m_strikeoutPosition, advance, m_strikeoutThickness,
                                m_textPaint.argb, m_textPaint.clear);
        }
    }
    if (transform != nullptr) {
        m_painter->PopTransform();
    }
}

void IPrimitiveRendererFont_Skia::GetDimensionsUnicode(const wchar_t* text, float& width, float& height,
                                                       int length, unsigned start, float* leftOverhang,
                                                       float* rightOverhang) {
    QX::MutexLock hold(m_mutex);
    // A negative length means up to the end of the text; 0 is passed in its place so that it is
    // never converted to a huge size_t.
    const FontTextRange range = fontClampRange(text, start, length < 0, length < 0 ? 0 : size_t(length));
    // Its own storage: DrawText measures the text before its range while its code points are in m_drawChars.
    fontCodePointsInto(text, range, m_measureChars);
    measure(m_measureChars.data(), m_measureChars.size(), width, leftOverhang, rightOverhang);
    // The height depends on the current font alone, so empty text has it too.
    height = m_textHeight;
}

void IPrimitiveRendererFont_Skia::GetCharWidths(const wchar_t* text, std::vector<float>& widths, int first,
                                                int last) {
    QX::MutexLock hold(m_mutex);
    widths.clear();
    if (text == nullptr || text[0] == 0) {
        return;
    }
    const size_t length = std::wcslen(text);
    // last is exclusive, and a negative or too large value means the end of the text. For five
    // characters, first 2 and last -1 give three widths; first at or past the end gives none.
    const size_t end = (last < 0 || size_t(last) >= length) ? length : size_t(last);
    const size_t begin = first < 0 ? 0 : std::min(size_t(first), end);
    fontCodePointsInto(text, FontTextRange{begin, end}, m_measureChars);
    if (!m_font) {
        // Without a font the result still has one entry per character, so callers can index it the
        // same way.
        widths.assign(m_measureChars.size(), 0.0f);
        return;
    }
    // Each character's advance alone, as measuring it by itself gives it, in one call for the whole range.
    m_measureAdvances.resize(m_measureChars.size());
    m_font->AdvancesInto(m_measureChars.data(), m_measureChars.size(), m_measureAdvances.data());
    widths.resize(m_measureAdvances.size());
    for (size_t i = 0; i < m_measureAdvances.size(); ++i) {
        widths[i] = float(m_measureAdvances[i]);
    }
}

void IPrimitiveRendererFont_Skia::GetVerticalFontMetrics(VerticalFontMetrics& metrics) {
    QX::MutexLock hold(m_mutex);
    // These values change only when UseFont runs, so the metrics describe the font last selected.
    metrics.m_baselineOffset = m_baselineOffset;
    metrics.m_textHeight = m_textHeight;
    metrics.m_lineHeight = m_lineHeight;
    metrics.m_ascent = m_ascent;
    metrics.m_descent = m_descent;
    metrics.m_leading = m_leading;
}
