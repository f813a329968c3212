// Platform::CairoImage: a Cairo ARGB32 image surface, the pixel store of every canvas. Its memory is one
// native-endian 32-bit word per pixel with premultiplied alpha (bytes B,G,R,A on little-endian machines),
// rows `Stride()` bytes apart. Direct writes and Cairo drawing share the memory: Flush before reading or
// writing it directly, MarkDirty after writing it, so that each side sees the other's pixels.
// Platform::CairoPainter draws on such an image with the rules the renderers rely on: a width-0 pen is a
// one-device-pixel hairline, dashes that are all 0 or have a negative interval draw solid, the miter limit is
// 4, and a Cairo context found in an error state (which would drop every later drawing) is made again and
// counted (Recoveries), for the renderer above to log.
// Cairo latches some failures on the surface itself (a gradient whose points lie astronomically far off
// under the transform fails in pixman as "out of memory"), and every context made on such a surface draws
// nothing, fresh ones included. The image owns its pixels, so it puts a new surface over the same pixels
// when it finds its surface in an error state (counted in Repairs); painters ask ContextUsable before
// drawing and make their context again on the surface that Surface() then gives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class CairoImage {
public:
    static constexpr int kMaxSide = 16384;

    // Null when a side is outside 1..kMaxSide or Cairo cannot allocate the pixels. The pixels are zero.
    static std::unique_ptr<CairoImage> Create(int width, int height);
    ~CairoImage();
    CairoImage(const CairoImage&) = delete;
    CairoImage& operator=(const CairoImage&) = delete;

    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }
    int Stride() const noexcept { return m_stride; }
    uint8_t* Data() const noexcept { return m_data; }
    // Finishes pending Cairo drawing so that the memory holds it.
    void Flush();
    // Tells Cairo the memory was written directly.
    void MarkDirty();
    // Writes the image as PNG (Cairo un-premultiplies); false when nothing was written.
    bool WritePng(const std::string& path);
    // The cairo_surface_t, for the drawing stand-ins: never one in an error state.
    void* Surface();
    // Whether a cairo_t of a painter has no error and draws on the surface Surface() gives.
    bool ContextUsable(void* context);
    // How often the surface was found in an error state and put anew over the pixels.
    int Repairs() const noexcept { return m_repairs; }
    // For tests: latches an error on the surface, as Cairo does when pixman fails inside a drawing.
    void BreakSurfaceForTest();

private:
    CairoImage() = default;

    std::unique_ptr<uint8_t[]> m_pixels;
    void* m_surface = nullptr;
    uint8_t* m_data = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    int m_repairs = 0;
};

class CairoPainter {
public:
    explicit CairoPainter(CairoImage& image);
    ~CairoPainter();
    CairoPainter(const CairoPainter&) = delete;
    CairoPainter& operator=(const CairoPainter&) = delete;

    // Colour as a packed 0xAARRGGBB word (not premultiplied).
    void SetColor(uint32_t argb);
    // Width 0 is a hairline; `dashes` empty, all 0 or with a negative entry is a solid pen.
    void SetPen(double width, const std::vector<double>& dashes);
    void FillRect(double x, double y, double width, double height);
    void StrokeLine(double x0, double y0, double x1, double y1);
    // The context's status before this call was an error: it has been made again (pen and colour kept).
    bool RecoveredFromError() const noexcept { return m_recoveries > 0; }
    int Recoveries() const noexcept { return m_recoveries; }
    // For tests: puts the context into an error state, as a bad call from a renderer would.
    void BreakForTest();

private:
    void ensureUsable();
    void applyState();

    CairoImage& m_image;
    void* m_context = nullptr;
    uint32_t m_color = 0xFF000000u;
    double m_width = 1.0;
    std::vector<double> m_dashes;
    int m_recoveries = 0;
};

} // namespace Platform
