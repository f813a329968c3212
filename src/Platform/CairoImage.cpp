#include "Platform/CairoImage.h"

#include <cairo.h>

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
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    std::unique_ptr<CairoImage> image(new CairoImage);
    image->m_surface = surface;
    image->m_data = cairo_image_surface_get_data(surface);
    image->m_width = width;
    image->m_height = height;
    image->m_stride = cairo_image_surface_get_stride(surface);
    return image;
}

CairoImage::~CairoImage() {
    cairo_surface_destroy(cairoSurfaceOf(m_surface));
}

void CairoImage::Flush() {
    cairo_surface_flush(cairoSurfaceOf(m_surface));
}

void CairoImage::MarkDirty() {
    cairo_surface_mark_dirty(cairoSurfaceOf(m_surface));
}

bool CairoImage::WritePng(const std::string& path) {
    Flush();
    return cairo_surface_write_to_png(cairoSurfaceOf(m_surface), path.c_str()) == CAIRO_STATUS_SUCCESS;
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
    cairo_t* cr = cairoContextOf(m_context);
    const cairo_status_t status = cairo_status(cr);
    if (status == CAIRO_STATUS_SUCCESS)
        return;
    cairo_destroy(cr);
    m_context = cairo_create(cairoSurfaceOf(m_image.Surface()));
    ++m_recoveries;
    applyState();
}

void CairoPainter::applyState() {
    cairo_t* cr = cairoContextOf(m_context);
    cairo_set_source_rgba(cr, ((m_color >> 16) & 0xFF) / 255.0, ((m_color >> 8) & 0xFF) / 255.0,
                          (m_color & 0xFF) / 255.0, ((m_color >> 24) & 0xFF) / 255.0);
    cairo_set_line_width(cr, m_width > 0 ? m_width : 1.0);
    cairo_set_miter_limit(cr, 4.0);
    cairo_set_dash(cr, m_dashes.empty() ? nullptr : m_dashes.data(), int(m_dashes.size()), 0.0);
}

} // namespace Platform
