#include "Platform/Typeface.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <mutex>

namespace Platform {

namespace {

// FreeType's library object is not thread-safe for face creation and release: one per process, behind a lock.
std::mutex g_typefaceFtMutex;
FT_Library typefaceFtLibrary() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) {
            lib = nullptr;
        }
        return lib;
    }();
    return library;
}

// Typefaces alive, by file, so that repeated lookups of one face share it.
std::mutex g_typefaceCacheMutex;
std::map<std::string, std::weak_ptr<const Typeface>>& typefaceCache() {
    static auto* cache = new std::map<std::string, std::weak_ptr<const Typeface>>();
    return *cache;
}

// Weight classes of the OS/2 table as the 100..900 scale; faces without the table read their style flags.
int typefaceWeightOf(FT_Face face, const TT_OS2* os2) {
    if (os2 != nullptr && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) {
        return os2->usWeightClass;
    }
    return (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
}

// A face of bitmaps only is drawn from its strikes. One whose strike sizes are impossible, or whose first glyph
// does not load at its first strike, is a damaged file: drawing it, Cairo reads glyph memory that is not there.
bool bitmapFaceUsable(FT_Face face) {
    if (face->num_fixed_sizes <= 0 || face->available_sizes == nullptr || face->num_glyphs <= 0) {
        return false;
    }
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const FT_Bitmap_Size& size = face->available_sizes[i];
        if (size.width <= 0 || size.height <= 0 || size.x_ppem <= 0 || size.y_ppem <= 0) {
            return false;
        }
    }
    return FT_Select_Size(face, 0) == 0 && FT_Load_Glyph(face, 0, FT_LOAD_DEFAULT) == 0;
}

} // namespace

struct TypefaceMaker {
    static TypefaceRef load(const std::string& path) {
        {
            std::lock_guard<std::mutex> lock(g_typefaceCacheMutex);
            auto found = typefaceCache().find(path);
            if (found != typefaceCache().end()) {
                if (TypefaceRef alive = found->second.lock()) {
                    return alive;
                }
            }
        }
        std::shared_ptr<Typeface> made(new Typeface());
        {
            std::lock_guard<std::mutex> lock(g_typefaceFtMutex);
            FT_Library lib = typefaceFtLibrary();
            FT_Face face = nullptr;
            if (lib == nullptr || FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
                return nullptr;
            }
            if (!FT_IS_SCALABLE(face) && !bitmapFaceUsable(face)) {
                FT_Done_Face(face);
                return nullptr;
            }
            made->m_path = path;
            made->m_family = face->family_name != nullptr ? face->family_name : "";
            made->m_glyphs = int(face->num_glyphs);
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            made->m_weight = typefaceWeightOf(face, os2);
            made->m_width =
                (os2 != nullptr && os2->usWidthClass >= 1 && os2->usWidthClass <= 9) ? os2->usWidthClass : 5;
            // fsSelection bit 0 is italic, bit 9 oblique.
            made->m_italic = (os2 != nullptr && (os2->fsSelection & 0x0201u) != 0) ||
                             (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            FT_Done_Face(face);
        }
        std::lock_guard<std::mutex> lock(g_typefaceCacheMutex);
        typefaceCache()[path] = made;
        return made;
    }
};

TypefaceRef Typeface::FromFile(const std::string& path) {
    return TypefaceMaker::load(path);
}

TypefaceRef Typeface::FromName(const std::string& family, bool bold, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return nullptr;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return nullptr;
    }
    TypefaceRef face;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch || index == 0)) {
        face = TypefaceMaker::load(reinterpret_cast<const char*>(file));
    }
    FcPatternDestroy(match);
    return face;
}

bool Typeface::SetApplicationFonts(const std::vector<std::string>& paths) {
    if (FcConfigGetCurrent() == nullptr) {
        return false;
    }
    FcConfigAppFontClear(nullptr);
    bool ok = true;
    for (const auto& path : paths) {
        if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
            ok = false;
        }
    }
    return ok;
}

Typeface::~Typeface() {
    for (void* face : m_faces) {
        if (face != nullptr) {
            cairo_font_face_destroy(static_cast<cairo_font_face_t*>(face));
        }
    }
}

void* Typeface::CairoFace(bool fakeBold) const {
    static std::mutex facesMutex;
    std::lock_guard<std::mutex> lock(facesMutex);
    void*& slot = m_faces[fakeBold ? 1 : 0];
    if (slot == nullptr) {
        // A face made from the file itself: cairo opens and keeps its own FreeType face. Emboldening in the
        // pattern is cairo-ft's CAIRO_FT_SYNTHESIZE_BOLD, kept apart from the plain face.
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(m_path.c_str()));
        FcPatternAddInteger(pattern, FC_INDEX, 0);
        FcPatternAddBool(pattern, FC_EMBOLDEN, fakeBold ? FcTrue : FcFalse);
        // The system's rendering settings (hinting style, antialiasing) as every other program gets them.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
        FcPatternDestroy(pattern);
        if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face);
            return nullptr;
        }
        slot = face;
    }
    return slot;
}

std::unique_ptr<ScaledFont> ScaledFont::Create(const TypefaceRef& face, double pixelSize, bool fakeBold,
                                               bool skew) {
    // FreeType takes sizes below 65536 pixels; cairo's failure path for a larger one keeps memory it never
    // frees, and scripts may ask for any size.
    if (!face || !(pixelSize > 0) || !(pixelSize < kMaxPixelSize)) {
        return nullptr;
    }
    auto* cairoFace = static_cast<cairo_font_face_t*>(face->CairoFace(fakeBold));
    if (cairoFace == nullptr) {
        return nullptr;
    }
    cairo_matrix_t fontMatrix;
    cairo_matrix_init(&fontMatrix, pixelSize, 0, skew ? -0.25 * pixelSize : 0, pixelSize, 0, 0);
    cairo_matrix_t ctm;
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_scaled_font_t* font = cairo_scaled_font_create(cairoFace, &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(font);
        return nullptr;
    }
    std::unique_ptr<ScaledFont> made(new ScaledFont());
    made->m_face = face;
    made->m_font = font;
    made->m_size = pixelSize;
    return made;
}

ScaledFont::~ScaledFont() {
    cairo_scaled_font_destroy(static_cast<cairo_scaled_font_t*>(m_font));
}

FontMetrics ScaledFont::Metrics() const {
    auto* font = static_cast<cairo_scaled_font_t*>(m_font);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font, &extents);
    FontMetrics metrics;
    metrics.ascent = -extents.ascent;
    metrics.descent = extents.descent;
    metrics.leading = extents.height - extents.ascent - extents.descent;
    if (metrics.leading < 0) {
        metrics.leading = 0;
    }
    FT_Face ft = cairo_ft_scaled_font_lock_face(font);
    if (ft != nullptr) {
        if (FT_IS_SCALABLE(ft) && ft->underline_thickness > 0 && ft->units_per_EM > 0) {
            const double scale = m_size / ft->units_per_EM;
            metrics.underlineValid = true;
            metrics.underlineThickness = ft->underline_thickness * scale;
            // The table gives the line's centre above the baseline; the top below it is what callers use.
            metrics.underlinePosition = -(ft->underline_position + ft->underline_thickness / 2.0) * scale;
        }
        cairo_ft_scaled_font_unlock_face(font);
    }
    return metrics;
}

std::vector<PositionedGlyph> ScaledFont::Layout(const char32_t* text, size_t count, double x,
                                                double y) const {
    std::vector<PositionedGlyph> glyphs(count);
    LayoutInto(text, count, x, y, glyphs.data());
    return glyphs;
}

void ScaledFont::LayoutInto(const char32_t* text, size_t count, double x, double y,
                            PositionedGlyph* glyphs) const {
    if (count == 0) {
        return;
    }
    glyphsWithAdvancesInto(text, count, glyphs);
    double pen = x;
    for (size_t i = 0; i < count; ++i) {
        PositionedGlyph& glyph = glyphs[i];
        const double advance = glyph.x;
        glyph.x = pen;
        glyph.y = y;
        pen += advance;
    }
}

void ScaledFont::AdvancesInto(const char32_t* text, size_t count, double* advances) const {
    // In pieces through a small buffer on the stack: a run of any length measures without allocating.
    constexpr size_t kPiece = 64;
    std::array<PositionedGlyph, kPiece> glyphs;
    for (size_t done = 0; done < count; done += kPiece) {
        const size_t n = std::min(kPiece, count - done);
        glyphsWithAdvancesInto(text + done, n, glyphs.data());
        for (size_t i = 0; i < n; ++i) {
            advances[done + i] = glyphs[i].x;
        }
    }
}

void ScaledFont::glyphsWithAdvancesInto(const char32_t* text, size_t count, PositionedGlyph* glyphs) const {
    static_assert(sizeof(PositionedGlyph) == sizeof(cairo_glyph_t));
    auto* font = static_cast<cairo_scaled_font_t*>(m_font);
    auto advanceOf = [font](PositionedGlyph& glyph) {
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(font, reinterpret_cast<const cairo_glyph_t*>(&glyph), 1, &extents);
        return extents.x_advance;
    };
    std::lock_guard<std::mutex> hold(m_asciiMutex);
    FT_Face ft = nullptr;
    bool locked = false;
    auto indexOf = [&](char32_t c) -> unsigned long {
        if (!locked) {
            ft = cairo_ft_scaled_font_lock_face(font);
            locked = true;
        }
        return ft != nullptr ? FT_Get_Char_Index(ft, FT_ULong(c)) : 0;
    };
    // Each glyph's x holds its advance until the pen places it; y marks an advance still to be asked of cairo,
    // which is done after the face is unlocked.
    bool anyUnknown = false;
    for (size_t i = 0; i < count; ++i) {
        const char32_t c = text[i];
        if (c < m_ascii.size() && m_ascii[c].known) {
            glyphs[i].index = m_ascii[c].index;
            glyphs[i].x = m_ascii[c].advance;
            glyphs[i].y = 0;
        } else {
            glyphs[i].index = indexOf(c);
            glyphs[i].x = 0;
            glyphs[i].y = 1;
            anyUnknown = true;
        }
    }
    if (locked && ft != nullptr) {
        cairo_ft_scaled_font_unlock_face(font);
    }
    if (anyUnknown) {
        for (size_t i = 0; i < count; ++i) {
            if (glyphs[i].y == 0) {
                continue;
            }
            glyphs[i].y = 0;
            glyphs[i].x = advanceOf(glyphs[i]);
            const char32_t c = text[i];
            if (c < m_ascii.size()) {
                m_ascii[c] = {glyphs[i].index, glyphs[i].x, true};
            }
        }
    }
}

TextBounds ScaledFont::Measure(const char32_t* text, size_t count) const {
    TextBounds bounds;
    if (count == 0) {
        return bounds;
    }
    // Short texts (nearly every measure of a frame) are laid out on the stack.
    std::array<PositionedGlyph, 64> onStack;
    std::vector<PositionedGlyph> onHeap;
    PositionedGlyph* glyphs = onStack.data();
    if (count > onStack.size()) {
        onHeap.resize(count);
        glyphs = onHeap.data();
    }
    LayoutInto(text, count, 0, 0, glyphs);
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(static_cast<cairo_scaled_font_t*>(m_font),
                                    reinterpret_cast<const cairo_glyph_t*>(glyphs), int(count), &extents);
    bounds.advance = extents.x_advance;
    if (extents.width > 0) {
        bounds.left = extents.x_bearing;
        bounds.right = extents.x_bearing + extents.width;
    }
    return bounds;
}

} // namespace Platform
