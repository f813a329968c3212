/*
 * Puts status text on a GL window by painting it with Cairo into an image no taller than the text
 * needs, uploading that image to a texture and drawing one quad. Present splits the text into
 * lines, asks BandRows which window rows they cover, paints, then issues the GL calls and swaps.
 * The texture is kept from call to call and replaced through Release when the window width or band
 * height changes.
 */
#include "Platform/SplashView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/CairoImage.h"
#include "Platform/GLWindow.h"

namespace Platform {

namespace {

constexpr double kSmallestFontPixels = 9.0;
constexpr int kBandPadding = 8;

// The result holds at least one line: empty text gives one empty string, and a trailing newline
// adds an empty line that still takes up height.
std::vector<std::string> splashLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

// Rounded up to whole pixels: 18 * 1.4 = 25.2 becomes 26.
int splashLineStep() {
    return int(std::ceil(SplashView::kFontPixels * SplashView::kLineSpacing));
}

} // namespace

void SplashView::BandRows(int windowHeight, int lines, int& top, int& bottom) {
    const int height = std::max(lines, 1) * splashLineStep() + 2 * kBandPadding;
    // For a 600-row window and one line, height is 26 + 16 = 42, top is 400 - 21 = 379 and bottom
    // 421. The inner max keeps clamp's upper limit from falling below 0 when the window is shorter
    // than the band, which then starts at row 0 and is cut at the window's end.
    top = std::clamp(windowHeight * 2 / 3 - height / 2, 0, std::max(windowHeight - height, 0));
    bottom = std::min(top + height, windowHeight);
}

void SplashView::Present(GLWindow& window, const std::string& text) {
    int width = 0, height = 0;
    window.GetSize(width, height);
    if (width <= 0 || height <= 0)
        return;
    const std::vector<std::string> lines = splashLines(text);
    int top = 0, bottom = 0;
    BandRows(height, int(lines.size()), top, bottom);
    const int bandHeight = bottom - top;
    std::unique_ptr<CairoImage> band = bandHeight > 0 ? CairoImage::Create(width, bandHeight) : nullptr;
    if (band) {
        cairo_t* cr = cairo_create(static_cast<cairo_surface_t*>(band->Surface()));
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        // The longest line fits the width, with a margin each side.
        double size = kFontPixels;
        // Measured at full size first, because the shrink factor below is taken from these widths.
        cairo_set_font_size(cr, size);
        double widest = 0;
        for (const std::string& line : lines) {
            cairo_text_extents_t extents;
            cairo_text_extents(cr, line.c_str(), &extents);
            widest = std::max(widest, extents.x_advance);
        }
        const double room = width - 2.0 * kBandPadding;
        // Text 300 wide with room for 200 gets size 18 * 200 / 300 = 12.
        if (widest > room && widest > 0)
            size = std::max(kSmallestFontPixels, size * room / widest);
        cairo_set_font_size(cr, size);
        const double step = size * kLineSpacing;
        const double blockHeight = step * double(lines.size());
        // Half a step reaches the middle of the first line, and 0.35 of the font size lowers the
        // baseline so that the letters look centred on it. With one line in a 42-row band this is
        // 8.4 + 12.6 + 6.3 = 27.3, drawn at 27.
        double baseline = (bandHeight - blockHeight) / 2 + step * 0.5 + size * 0.35;
        cairo_set_source_rgb(cr, 1, 1, 1);
        for (const std::string& line : lines) {
            cairo_text_extents_t extents;
            cairo_text_extents(cr, line.c_str(), &extents);
            cairo_move_to(cr, std::round((width - extents.x_advance) / 2), std::round(baseline));
            cairo_show_text(cr, line.c_str());
            baseline += step;
        }
        cairo_destroy(cr);
        // The drawing must have reached the image before Upload reads its pixels through Data.
        band->Flush();
    }

    GLPresent::SetViewport(0, 0, width, height);
    GLPresent::SetupState();
    if (band && (m_texture == 0 || m_textureWidth != width || m_textureHeight != bandHeight)) {
        Release();
        m_texture = GLPresent::CreateTexture(false, width, bandHeight);
        m_textureWidth = width;
        m_textureHeight = bandHeight;
    }
    GLPresent::BeginFrame(false, band ? m_texture : 0, width, height);
    if (band) {
        GLPresent::Upload(false, band->Data(), band->Stride() / 4, 0, 0, width, bandHeight);
        GLPresent::DrawQuad(false, 0, 0, 1, 1, 0, float(top), float(width), float(bottom));
    }
    GLPresent::EndFrame(false);
    window.Swap();
}

void SplashView::Release() {
    // Without a current context no GL call is made and just the fields are reset. The zero texture
    // is what makes the next Present create one.
    if (m_texture != 0 && GLPresent::HasCurrentContext())
        GLPresent::DeleteTexture(m_texture);
    m_texture = 0;
    m_textureWidth = 0;
    m_textureHeight = 0;
}

} // namespace Platform
