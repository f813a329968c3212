#include "Platform/TextPainter.h"

#include <cairo.h>

#include <algorithm>
#include <vector>

#include "Platform/CairoImage.h"
#include "Platform/Typeface.h"

namespace Platform {

TextPainter::TextPainter(CairoImage& image) : m_image(image) {
    m_context = cairo_create(static_cast<cairo_surface_t*>(image.Surface()));
}

TextPainter::~TextPainter() {
    cairo_destroy(static_cast<cairo_t*>(m_context));
}

void TextPainter::ensureUsable() {
    if (m_image.ContextUsable(m_context)) {
        return;
    }
    auto* cr = static_cast<cairo_t*>(m_context);
    cairo_destroy(cr);
    cr = cairo_create(static_cast<cairo_surface_t*>(m_image.Surface()));
    m_context = cr;
    m_depth = 0;
    m_clipDepth = 0;
    if (m_hasClip) {
        cairo_rectangle(cr, m_clip[0], m_clip[1], m_clip[2], m_clip[3]);
        cairo_clip(cr);
    }
}

void TextPainter::SetClip(int x, int y, int width, int height) {
    ensureUsable();
    auto* cr = static_cast<cairo_t*>(m_context);
    const int clip[4] = {x, y, width > 0 ? width : 0, height > 0 ? height : 0};
    // The same rectangle again at depth 0, where the one in force was set, changes nothing (renderers set
    // their clip again for every text they draw).
    if (m_hasClip && m_depth == 0 && m_clipDepth == 0 && std::equal(clip, clip + 4, m_clip)) {
        return;
    }
    std::copy(clip, clip + 4, m_clip);
    m_hasClip = true;
    m_clipDepth = m_depth;
    // The clip is kept outside any pushed transform: it is set at depth 0 only, in image pixels.
    cairo_reset_clip(cr);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, m_clip[0], m_clip[1], m_clip[2], m_clip[3]);
    cairo_restore(cr);
    cairo_clip(cr);
}

void TextPainter::PushTransform(double a, double b, double c, double d, double tx, double ty) {
    ensureUsable();
    auto* cr = static_cast<cairo_t*>(m_context);
    cairo_save(cr);
    ++m_depth;
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, a, b, c, d, tx, ty);
    cairo_status_t invertible = cairo_matrix_invert(&matrix);
    if (invertible == CAIRO_STATUS_SUCCESS) {
        cairo_matrix_init(&matrix, a, b, c, d, tx, ty);
        cairo_transform(cr, &matrix);
    } else {
        // A singular transform draws nothing (and must not put the context into an error state).
        cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_clip(cr);
    }
}

void TextPainter::PopTransform() {
    if (m_depth > 0) {
        cairo_restore(static_cast<cairo_t*>(m_context));
        --m_depth;
    }
    ensureUsable();
}

void TextPainter::setSource(uint32_t argb, bool clear) {
    auto* cr = static_cast<cairo_t*>(m_context);
    cairo_set_operator(cr, clear ? CAIRO_OPERATOR_CLEAR : CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

void TextPainter::FillRect(double x, double y, double width, double height, uint32_t argb, bool clear) {
    ensureUsable();
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    auto* cr = static_cast<cairo_t*>(m_context);
    setSource(argb, clear);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

void TextPainter::DrawGlyphs(const ScaledFont& font, const char32_t* text, size_t count, double x,
                             double baseline, uint32_t argb, bool clear, bool stroke, double strokeWidth) {
    ensureUsable();
    if (count == 0) {
        return;
    }
    auto* cr = static_cast<cairo_t*>(m_context);
    // The glyphs are placed by the font's own unhinted-by-transform layout; the transform applies on top.
    // The painter's glyph storage is reused: drawing text every frame allocates nothing once it has grown.
    if (m_glyphs.size() < count) {
        m_glyphs.resize(count);
        m_faces.resize(count);
    }
    font.LayoutInto(text, count, x, baseline, m_glyphs.data(), m_faces.data());
    setSource(argb, clear);
    // One run of glyphs per face (the font's own or a fallback face); a character no font has is a box.
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < count && m_faces[end] == m_faces[start]) {
            ++end;
        }
        if (m_faces[start] == ScaledFont::kMissingGlyph) {
            drawMissingBoxes(font, start, end);
        } else {
            cairo_set_scaled_font(cr, static_cast<cairo_scaled_font_t*>(font.FaceHandle(m_faces[start])));
            const auto* run = reinterpret_cast<const cairo_glyph_t*>(m_glyphs.data() + start);
            if (stroke) {
                cairo_new_path(cr);
                cairo_glyph_path(cr, run, int(end - start));
                cairo_set_line_width(cr, strokeWidth > 0 ? strokeWidth : 1.0);
                cairo_stroke(cr);
            } else {
                cairo_show_glyphs(cr, run, int(end - start));
            }
        }
        start = end;
    }
    ensureUsable();
}

void TextPainter::drawMissingBoxes(const ScaledFont& font, size_t start, size_t end) {
    auto* cr = static_cast<cairo_t*>(m_context);
    for (size_t i = start; i < end; ++i) {
        const GlyphBox box = font.MissingBox(m_glyphs[i].x, m_glyphs[i].y);
        // The outline lies inside the box.
        const double half = box.line / 2;
        cairo_new_path(cr);
        cairo_rectangle(cr, box.left + half, box.top + half, box.width - box.line, box.height - box.line);
        cairo_set_line_width(cr, box.line);
        cairo_stroke(cr);
    }
}

} // namespace Platform
