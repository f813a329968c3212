// Platform::Typeface and Platform::ScaledFont: the typeface stand-in over FreeType, fontconfig and cairo-ft.
// A Typeface is one face of a font file (face index 0) with what FreeType reads of it: family name, glyph
// count and the OS/2 weight (100..900), width (1..9) and slant (italic or oblique). Typefaces are shared
// (TypefaceRef); the last reference frees the face. FromName asks fontconfig for the system's best face for a
// family in a legacy style (bold, italic), which may be a face of another family; files added to the
// application set (SetApplicationFonts) take part in that lookup under their own family names.
// A ScaledFont is a typeface at a pixel size, with synthetic bold (cairo-ft's emboldening) and synthetic
// italic (a horizontal skew of -0.25 of the size), hinted metrics and no kerning; it measures UTF-8 text.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class Typeface;
struct TypefaceMaker;
using TypefaceRef = std::shared_ptr<const Typeface>;

class Typeface {
public:
    // Null when the file cannot be read as a font.
    static TypefaceRef FromFile(const std::string& path);
    // The system's (and the application set's) best match for the family in that style; null when fontconfig
    // offers nothing at all.
    static TypefaceRef FromName(const std::string& family, bool bold, bool italic);
    // Replaces the application font set by these files (fontconfig's set is rebuilt from nothing, so a file
    // that is no longer listed stops being found). False when fontconfig refused a file.
    static bool SetApplicationFonts(const std::vector<std::string>& paths);

    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    const std::string& Path() const noexcept { return m_path; }
    const std::string& FamilyName() const noexcept { return m_family; }
    int GlyphCount() const noexcept { return m_glyphs; }
    int Weight() const noexcept { return m_weight; }
    int Width() const noexcept { return m_width; }
    bool IsItalic() const noexcept { return m_italic; }
    // The cairo_font_face_t of this face, without or with synthetic bold (made on first use).
    void* CairoFace(bool fakeBold) const;

private:
    friend struct TypefaceMaker;
    Typeface() = default;

    std::string m_path;
    std::string m_family;
    int m_glyphs = 0;
    int m_weight = 400;
    int m_width = 5;
    bool m_italic = false;
    mutable void* m_faces[2] = {nullptr, nullptr};
};

struct FontMetrics {
    // Skia's signs: ascent negative (above the baseline), descent positive, leading the gap below.
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    bool underlineValid = false;
    double underlineThickness = 0;
    // Offset of the underline's top below the baseline.
    double underlinePosition = 0;
};

struct TextBounds {
    double left = 0;
    double right = 0;
    double advance = 0;
};

// Laid out as cairo_glyph_t is.
struct PositionedGlyph {
    unsigned long index = 0;
    double x = 0;
    double y = 0;
};

class ScaledFont {
public:
    // Sizes from this many pixels up make no font.
    static constexpr double kMaxPixelSize = 65536.0;
    // Null when the typeface is null, the size is not above 0 and below kMaxPixelSize, or cairo cannot make the
    // font.
    static std::unique_ptr<ScaledFont> Create(const TypefaceRef& face, double pixelSize, bool fakeBold,
                                              bool skew);
    ~ScaledFont();
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;

    FontMetrics Metrics() const;
    // Advance of the characters (no kerning) and their ink's horizontal extent relative to their origin.
    // Characters the face lacks measure as its missing-glyph box.
    TextBounds Measure(const char32_t* text, size_t count) const;
    // The glyphs of the characters placed from the origin (x, y) on the baseline, one per character.
    std::vector<PositionedGlyph> Layout(const char32_t* text, size_t count, double x, double y) const;
    // The same into `out`, which holds at least `count` glyphs (frame-by-frame drawing keeps its storage).
    void LayoutInto(const char32_t* text, size_t count, double x, double y, PositionedGlyph* out) const;
    // The advance of each character alone (what Measure gives for that one character) into `advances`, which
    // holds at least `count` values: the widths a text layout sums and breaks on, without the ink extents.
    void AdvancesInto(const char32_t* text, size_t count, double* advances) const;
    double PixelSize() const noexcept { return m_size; }
    // The cairo_scaled_font_t.
    void* Handle() const noexcept { return m_font; }

private:
    ScaledFont() = default;
    // Each character's glyph with its advance in x (y 0), not yet placed.
    void glyphsWithAdvancesInto(const char32_t* text, size_t count, PositionedGlyph* glyphs) const;

    // The glyph index and advance of an ASCII character, looked up on first use: most text is ASCII, and
    // asking the face and cairo again for every character of every draw was most of the time of a layout.
    struct AsciiGlyph {
        unsigned long index = 0;
        double advance = 0;
        bool known = false;
    };

    TypefaceRef m_face;
    void* m_font = nullptr;
    double m_size = 0;
    mutable std::mutex m_asciiMutex;
    mutable std::array<AsciiGlyph, 128> m_ascii{};
};

} // namespace Platform
