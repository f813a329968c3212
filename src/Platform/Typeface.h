// Platform::Typeface and Platform::ScaledFont: the typeface stand-in over FreeType, fontconfig and cairo-ft.
// A Typeface is one face of a font file (face index 0) with what FreeType reads of it: family name, glyph
// count and the OS/2 weight (100..900), width (1..9) and slant (italic or oblique). Typefaces are shared
// (TypefaceRef); the last reference frees the face. FromName asks fontconfig for the system's best face for a
// family in a legacy style (bold, italic), which may be a face of another family; files added to the
// application set (SetApplicationFonts) take part in that lookup under their own family names.
// A ScaledFont is a typeface at a pixel size, with synthetic bold (cairo-ft's emboldening) and synthetic
// italic (a horizontal skew of -0.25 of the size), hinted metrics and no kerning; it measures and places
// characters. A character its face lacks is taken from the first installed font that has it, in the order
// fontconfig sorts the fonts for the face's family and style (as Cairo's and Pango's own fallback chooses);
// a character no installed font has takes the place of a missing-glyph box, which the text painter draws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Platform {

class Typeface;
struct TypefaceMaker;
using TypefaceRef = std::shared_ptr<const Typeface>;

class Typeface {
public:
    // Null when the file cannot be read as a font (`index`: the face within a font collection).
    static TypefaceRef FromFile(const std::string& path, int index = 0);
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
    int Index() const noexcept { return m_index; }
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
    int m_index = 0;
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

// Where the box drawn for a missing character lies, and the width of its outline.
struct GlyphBox {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double line = 1;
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
    // The face of a glyph that no installed font has (LayoutInto's `faces`): a box is drawn in its place.
    static constexpr uint8_t kMissingGlyph = 0xFF;

    // Null when the typeface is null, the size is not above 0 and below kMaxPixelSize, or cairo cannot make the
    // font.
    static std::unique_ptr<ScaledFont> Create(const TypefaceRef& face, double pixelSize, bool fakeBold,
                                              bool skew);
    ~ScaledFont();
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;

    FontMetrics Metrics() const;
    // Advance of the characters (no kerning) and their ink's horizontal extent relative to their origin, each
    // character in the face that draws it (a missing one as its box).
    TextBounds Measure(const char32_t* text, size_t count) const;
    // The glyphs of the characters placed from the origin (x, y) on the baseline, one per character.
    std::vector<PositionedGlyph> Layout(const char32_t* text, size_t count, double x, double y) const;
    // The same into `out`, which holds at least `count` glyphs (frame-by-frame drawing keeps its storage),
    // and, when `faces` is not null, which face draws each glyph: 0 the font's own, 1 and up a fallback face
    // (FaceHandle), kMissingGlyph none. Returns where the pen ends (x plus the advance).
    double LayoutInto(const char32_t* text, size_t count, double x, double y, PositionedGlyph* out,
                      uint8_t* faces = nullptr) const;
    // The cairo_scaled_font_t of a face LayoutInto named (0: Handle()).
    void* FaceHandle(uint8_t face) const;
    // The box of a missing character whose glyph LayoutInto placed at (x, baseline).
    GlyphBox MissingBox(double x, double baseline) const;
    double PixelSize() const noexcept { return m_size; }
    // The cairo_scaled_font_t.
    void* Handle() const noexcept { return m_font; }

private:
    ScaledFont() = default;

    // A character's glyph: its index in the face that draws it, that face and the glyph's advance.
    struct GlyphInfo {
        unsigned long index = 0;
        double advance = 0;
        uint8_t face = 0;
        bool known = false;
    };
    struct FallbackFace {
        TypefaceRef face;
        void* font = nullptr; // cairo_scaled_font_t at this font's size and synthesis
    };

    GlyphInfo glyphOf(char32_t c) const;
    GlyphInfo resolve(char32_t c) const;
    bool findFallback(char32_t c, GlyphInfo& info) const;

    TypefaceRef m_face;
    void* m_font = nullptr;
    double m_size = 0;
    bool m_fakeBold = false;
    bool m_skew = false;
    double m_missingAdvance = 0;
    // What the glyph look-ups learnt, under the mutex: ASCII in a table (most text is ASCII, and asking the
    // face and cairo again for every character of every draw was most of the time of a layout), other
    // characters in a map; the fallback faces made so far and fontconfig's sorted fonts for the face (made on
    // first need).
    mutable std::mutex m_glyphMutex;
    mutable std::array<GlyphInfo, 128> m_ascii{};
    mutable std::unordered_map<char32_t, GlyphInfo> m_others;
    mutable std::vector<FallbackFace> m_fallbacks;
    mutable void* m_sortedFonts = nullptr; // FcFontSet
    mutable bool m_sorted = false;
};

} // namespace Platform
