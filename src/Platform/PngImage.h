// Platform::PngImage: a PNG file decoded by Cairo (cairo_image_surface_create_from_png_stream, over libpng)
// into straight-alpha 32-bit pixels, one 0xAARRGGBB word per pixel, rows top to bottom with no padding. Cairo
// hands out premultiplied pixels; they are divided back by their alpha here, so a fully transparent pixel
// reads as 0 and a partly transparent one within the rounding of the premultiplication.
// Any PNG that Cairo reads is accepted (palette, grey, 16-bit and interlaced files included); the sides the
// IHDR chunk states are checked against kMaxSide before Cairo allocates anything for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class PngImage {
public:
    static constexpr int kMaxSide = 16384;

    // The decoded image, or null with the reason in `error`.
    static std::unique_ptr<PngImage> Decode(const std::string& bytes, std::string& error);

    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }
    // Width × height words, 0xAARRGGBB with straight (not premultiplied) alpha.
    const std::vector<uint32_t>& Pixels() const noexcept { return m_pixels; }

private:
    PngImage() = default;

    int m_width = 0;
    int m_height = 0;
    std::vector<uint32_t> m_pixels;
};

} // namespace Platform
