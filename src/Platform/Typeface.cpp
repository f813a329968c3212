#include "Platform/Typeface.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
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

// A cairo font of the face at a pixel size: synthetic italic as a skew of the font matrix, greyscale
// antialiasing, hinted metrics. Null when cairo cannot make it.
cairo_scaled_font_t* scaledFontOf(const Typeface& face, double pixelSize, bool fakeBold, bool skew) {
    auto* cairoFace = static_cast<cairo_font_face_t*>(face.CairoFace(fakeBold));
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
    return font;
}

} // namespace

struct TypefaceMaker {
    static TypefaceRef load(const std::string& path, int index) {
        if (index < 0) {
            return nullptr;
        }
        const std::string key = index == 0 ? path : path + '\n' + std::to_string(index);
        {
            std::lock_guard<std::mutex> lock(g_typefaceCacheMutex);
            auto found = typefaceCache().find(key);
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
            if (lib == nullptr || FT_New_Face(lib, path.c_str(), FT_Long(index), &face) != 0) {
                return nullptr;
            }
            if (!FT_IS_SCALABLE(face) && !bitmapFaceUsable(face)) {
                FT_Done_Face(face);
                return nullptr;
            }
            made->m_path = path;
            made->m_index = index;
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
        typefaceCache()[key] = made;
        return made;
    }
};

TypefaceRef Typeface::FromFile(const std::string& path, int index) {
    return TypefaceMaker::load(path, index);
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
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) {
            index = 0;
        }
        face = TypefaceMaker::load(reinterpret_cast<const char*>(file), index);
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
        FcPatternAddInteger(pattern, FC_INDEX, m_index);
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
    cairo_scaled_font_t* font = scaledFontOf(*face, pixelSize, fakeBold, skew);
    if (font == nullptr) {
        return nullptr;
    }
    std::unique_ptr<ScaledFont> made(new ScaledFont());
    made->m_face = face;
    made->m_font = font;
    made->m_size = pixelSize;
    made->m_fakeBold = fakeBold;
    made->m_skew = skew;
    // A missing character's box is as wide as the face's own missing glyph, or half the size without one.
    cairo_glyph_t notdef = {0, 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(font, &notdef, 1, &extents);
    made->m_missingAdvance = extents.x_advance > 0 ? extents.x_advance : 0.5 * pixelSize;
    return made;
}

ScaledFont::~ScaledFont() {
    for (FallbackFace& fallback : m_fallbacks) {
        cairo_scaled_font_destroy(static_cast<cairo_scaled_font_t*>(fallback.font));
    }
    if (m_sortedFonts != nullptr) {
        FcFontSetDestroy(static_cast<FcFontSet*>(m_sortedFonts));
    }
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

void* ScaledFont::FaceHandle(uint8_t face) const {
    if (face == 0) {
        return m_font;
    }
    std::lock_guard<std::mutex> hold(m_glyphMutex);
    return face <= m_fallbacks.size() ? m_fallbacks[face - 1].font : nullptr;
}

GlyphBox ScaledFont::MissingBox(double x, double baseline) const {
    GlyphBox box;
    box.line = std::max(1.0, std::round(m_size / 16.0));
    const double inset = std::round(0.1 * m_missingAdvance);
    box.left = x + inset;
    box.width = std::max(box.line * 2, m_missingAdvance - 2 * inset);
    box.height = std::max(box.line * 2, std::round(0.7 * m_size));
    box.top = baseline - box.height;
    return box;
}

// Looks a character's glyph up in the font's own face, else in the fallback faces. Runs under the glyph
// mutex.
ScaledFont::GlyphInfo ScaledFont::resolve(char32_t c) const {
    auto* font = static_cast<cairo_scaled_font_t*>(m_font);
    GlyphInfo info;
    info.known = true;
    if (FT_Face ft = cairo_ft_scaled_font_lock_face(font)) {
        info.index = FT_Get_Char_Index(ft, FT_ULong(c));
        cairo_ft_scaled_font_unlock_face(font);
    }
    // Control characters keep the face's own glyph: they are not text to find a font for.
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    if (info.index == 0 && !control && !findFallback(c, info)) {
        info.face = kMissingGlyph;
        info.advance = m_missingAdvance;
        return info;
    }
    // The advance is asked of cairo once the face is unlocked.
    cairo_glyph_t glyph = {info.index, 0, 0};
    cairo_text_extents_t extents;
    auto* drawing =
        info.face == 0 ? font : static_cast<cairo_scaled_font_t*>(m_fallbacks[info.face - 1].font);
    cairo_scaled_font_glyph_extents(drawing, &glyph, 1, &extents);
    info.advance = extents.x_advance;
    return info;
}

// The first font in fontconfig's order for this face's family and style that has the character, as its face
// (made on first use) and glyph. Runs under the glyph mutex.
bool ScaledFont::findFallback(char32_t c, GlyphInfo& info) const {
    if (!m_sorted) {
        m_sorted = true;
        if (FcPattern* pattern = FcPatternCreate()) {
            FcPatternAddString(pattern, FC_FAMILY,
                               reinterpret_cast<const FcChar8*>(m_face->FamilyName().c_str()));
            FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(m_face->Weight()));
            FcPatternAddInteger(pattern, FC_SLANT, m_face->IsItalic() ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            m_sortedFonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
            FcPatternDestroy(pattern);
        }
    }
    const auto* sorted = static_cast<const FcFontSet*>(m_sortedFonts);
    if (sorted == nullptr) {
        return false;
    }
    for (int i = 0; i < sorted->nfont; ++i) {
        FcCharSet* chars = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch ||
            !FcCharSetHasChar(chars, FcChar32(c)) ||
            FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch) {
            continue;
        }
        if (FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) {
            index = 0;
        }
        const std::string path = reinterpret_cast<const char*>(file);
        if (path == m_face->Path() && index == m_face->Index()) {
            continue;
        }
        size_t k = 0;
        while (k < m_fallbacks.size() &&
               (m_fallbacks[k].face->Path() != path || m_fallbacks[k].face->Index() != index)) {
            ++k;
        }
        if (k == m_fallbacks.size()) {
            if (m_fallbacks.size() + 1 >= kMissingGlyph) {
                return false;
            }
            TypefaceRef face = Typeface::FromFile(path, index);
            cairo_scaled_font_t* font = face ? scaledFontOf(*face, m_size, m_fakeBold, m_skew) : nullptr;
            if (font == nullptr) {
                continue;
            }
            m_fallbacks.push_back({std::move(face), font});
        }
        auto* font = static_cast<cairo_scaled_font_t*>(m_fallbacks[k].font);
        unsigned long glyph = 0;
        if (FT_Face ft = cairo_ft_scaled_font_lock_face(font)) {
            glyph = FT_Get_Char_Index(ft, FT_ULong(c));
            cairo_ft_scaled_font_unlock_face(font);
        }
        if (glyph != 0) {
            info.index = glyph;
            info.face = uint8_t(k + 1);
            return true;
        }
    }
    return false;
}

ScaledFont::GlyphInfo ScaledFont::glyphOf(char32_t c) const {
    if (c < m_ascii.size()) {
        if (!m_ascii[c].known) {
            m_ascii[c] = resolve(c);
        }
        return m_ascii[c];
    }
    auto found = m_others.find(c);
    if (found != m_others.end()) {
        return found->second;
    }
    return m_others.emplace(c, resolve(c)).first->second;
}

double ScaledFont::LayoutInto(const char32_t* text, size_t count, double x, double y, PositionedGlyph* glyphs,
                              uint8_t* faces) const {
    static_assert(sizeof(PositionedGlyph) == sizeof(cairo_glyph_t));
    std::lock_guard<std::mutex> hold(m_glyphMutex);
    double pen = x;
    for (size_t i = 0; i < count; ++i) {
        const GlyphInfo info = glyphOf(text[i]);
        glyphs[i].index = info.index;
        glyphs[i].x = pen;
        glyphs[i].y = y;
        if (faces != nullptr) {
            faces[i] = info.face;
        }
        pen += info.advance;
    }
    return pen;
}

TextBounds ScaledFont::Measure(const char32_t* text, size_t count) const {
    TextBounds bounds;
    if (count == 0) {
        return bounds;
    }
    // Short texts (nearly every measure of a frame) are laid out on the stack.
    std::array<PositionedGlyph, 64> onStack;
    std::array<uint8_t, 64> facesOnStack;
    std::vector<PositionedGlyph> onHeap;
    std::vector<uint8_t> facesOnHeap;
    PositionedGlyph* glyphs = onStack.data();
    uint8_t* faces = facesOnStack.data();
    if (count > onStack.size()) {
        onHeap.resize(count);
        facesOnHeap.resize(count);
        glyphs = onHeap.data();
        faces = facesOnHeap.data();
    }
    bounds.advance = LayoutInto(text, count, 0, 0, glyphs, faces);
    // The ink is the union of each run's (the glyphs of one face) and of the missing characters' boxes.
    bool inked = false;
    auto addInk = [&](double left, double right) {
        if (!(right > left)) {
            return;
        }
        bounds.left = inked ? std::min(bounds.left, left) : left;
        bounds.right = inked ? std::max(bounds.right, right) : right;
        inked = true;
    };
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < count && faces[end] == faces[start]) {
            ++end;
        }
        if (faces[start] == kMissingGlyph) {
            for (size_t i = start; i < end; ++i) {
                const GlyphBox box = MissingBox(glyphs[i].x, 0);
                addInk(box.left, box.left + box.width);
            }
        } else {
            cairo_text_extents_t extents;
            cairo_scaled_font_glyph_extents(static_cast<cairo_scaled_font_t*>(FaceHandle(faces[start])),
                                            reinterpret_cast<const cairo_glyph_t*>(glyphs + start),
                                            int(end - start), &extents);
            if (extents.width > 0) {
                addInk(glyphs[start].x + extents.x_bearing,
                       glyphs[start].x + extents.x_bearing + extents.width);
            }
        }
        start = end;
    }
    return bounds;
}

} // namespace Platform
