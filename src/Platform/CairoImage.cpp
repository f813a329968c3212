/*
 * Lays a replaceable Cairo surface over pixels the image owns, and draws on it through a painter
 * whose context is replaceable too. SetColor, SetPen and the drawing calls first run ensureUsable,
 * which checks the context through the image and remakes it if needed. The painter keeps colour,
 * width and dashes itself, because a new context starts with Cairo's defaults and applyState must
 * set them again. It holds only a reference to its image, so the image must outlive it.
 */
#include "Platform/CairoImage.h"

#include <cairo.h>

#include <new>

namespace Platform {

namespace {
cairo_surface_t* cairoSurfaceOf(void* surface) {
    return static_cast<cairo_surface_t*>(surface);
}
cairo_t* cairoContextOf(void* context) {
    return static_cast<cairo_t*>(context);
}
} // namespace

std::unique_ptr<CairoImage> CairoImage::Create(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0)
        return nullptr;
    // The nothrow form turns a failed allocation into a null result; the trailing parentheses zero
    // the pixels, making the image fully transparent.
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(stride) * size_t(height)]());
    if (!pixels)
        return nullptr;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels.get(), CAIRO_FORMAT_ARGB32, width, height, stride);
    // Cairo reports failure through an error surface rather than a null pointer, so the status is
    // what has to be tested.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    std::unique_ptr<CairoImage> image(new CairoImage);
    // Moving the owner leaves the buffer's address unchanged, so the surface still points at valid
    // pixels.
    image->m_pixels = std::move(pixels);
    image->m_surface = surface;
    image->m_data = image->m_pixels.get();
    image->m_width = width;
    image->m_height = height;
    image->m_stride = stride;
    return image;
}

void* CairoImage::Surface() {
    cairo_surface_t* surface = cairoSurfaceOf(m_surface);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
        return surface;
    cairo_surface_t* fresh =
        cairo_image_surface_create_for_data(m_data, CAIRO_FORMAT_ARGB32, m_width, m_height, m_stride);
    if (cairo_surface_status(fresh) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(fresh);
        return surface; // nothing better to offer: drawing stays dropped
    }
    // Contexts still on the old surface keep it alive until they notice (ContextUsable) and let go; it
    // never owned the pixels.
    cairo_surface_destroy(surface);
    m_surface = fresh;
    ++m_repairs;
    return fresh;
}

void CairoImage::BreakSurfaceForTest() {
    // Marking a finished surface dirty latches CAIRO_STATUS_SURFACE_FINISHED on it; the surface never owned
    // the pixels, so they stay.
    cairo_surface_t* surface = cairoSurfaceOf(m_surface);
    cairo_surface_finish(surface);
    cairo_surface_mark_dirty(surface);
}

bool CairoImage::ContextUsable(void* context) {
    cairo_t* cr = cairoContextOf(context);
    // A context can be free of errors and still draw on a replaced surface, hence the second test.
    // Its own reference keeps that old surface allocated, so a new one cannot get the same address
    // and pass as equal.
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_get_target(cr) == Surface();
}

CairoImage::~CairoImage() {
    // Runs before the members are destroyed, so the surface is released while its pixels still
    // exist.
    cairo_surface_destroy(cairoSurfaceOf(m_surface));
}

void CairoImage::Flush() {
    cairo_surface_flush(cairoSurfaceOf(Surface()));
}

void CairoImage::MarkDirty() {
    cairo_surface_mark_dirty(cairoSurfaceOf(Surface()));
}

bool CairoImage::WritePng(const std::string& path) {
    Flush();
    return cairo_surface_write_to_png(cairoSurfaceOf(Surface()), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

CairoPainter::CairoPainter(CairoImage& image) : m_image(image) {
    m_context = cairo_create(cairoSurfaceOf(image.Surface()));
    applyState();
}

CairoPainter::~CairoPainter() {
    cairo_destroy(cairoContextOf(m_context));
    m_image.Flush();
}

void CairoPainter::SetColor(uint32_t argb) {
    m_color = argb;
    ensureUsable();
    applyState();
}

void CairoPainter::SetPen(double width, const std::vector<double>& dashes) {
    m_width = width;
    m_dashes.clear();
    bool anyPositive = false;
    bool anyNegative = false;
    for (double d : dashes) {
        anyPositive = anyPositive || d > 0;
        anyNegative = anyNegative || d < 0;
    }
    // Cairo puts a context into an error state for a negative dash or for dashes that are all 0,
    // so such lists never reach it: {4, 0} is kept, {0, 0} and {4, -1} leave m_dashes empty.
    if (anyPositive && !anyNegative)
        m_dashes = dashes;
    ensureUsable();
    applyState();
}

void CairoPainter::FillRect(double x, double y, double width, double height) {
    ensureUsable();
    cairo_t* cr = cairoContextOf(m_context);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

void CairoPainter::StrokeLine(double x0, double y0, double x1, double y1) {
    ensureUsable();
    cairo_t* cr = cairoContextOf(m_context);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    if (m_width <= 0) {
        // One device pixel whatever the transform.
        cairo_save(cr);
        // The path was already transformed when its points were added, so the identity matrix
        // changes only the pen, not where the line lies. The restore brings back the transform and
        // line width.
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        cairo_restore(cr);
    } else {
        cairo_stroke(cr);
    }
}

void CairoPainter::BreakForTest() {
    // Restoring without a saved state puts the context into CAIRO_STATUS_INVALID_RESTORE for good.
    cairo_restore(cairoContextOf(m_context));
}

void CairoPainter::ensureUsable() {
    if (m_image.ContextUsable(m_context))
        return;
    cairo_t* cr = cairoContextOf(m_context);
    cairo_destroy(cr);
    m_context = cairo_create(cairoSurfaceOf(m_image.Surface()));
    ++m_recoveries;
    applyState();
}

void CairoPainter::applyState() {
    cairo_t* cr = cairoContextOf(m_context);
    // Cairo takes unpremultiplied parts from 0 to 1: 0x80FF0000 gives red 1.0 and alpha 128/255,
    // about 0.5.
    cairo_set_source_rgba(cr, ((m_color >> 16) & 0xFF) / 255.0, ((m_color >> 8) & 0xFF) / 255.0,
                          (m_color & 0xFF) / 255.0, ((m_color >> 24) & 0xFF) / 255.0);
    // For a hairline the 1.0 is a placeholder; StrokeLine sets the width again in device pixels.
    cairo_set_line_width(cr, m_width > 0 ? m_width : 1.0);
    cairo_set_miter_limit(cr, 4.0);
    // A count of 0 turns dashing off, which also clears an earlier pattern.
    cairo_set_dash(cr, m_dashes.empty() ? nullptr : m_dashes.data(), int(m_dashes.size()), 0.0);
}

} // namespace Platform
