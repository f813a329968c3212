/*
 * Decodes a PNG held in memory into 32-bit pixels with straight alpha. Decode reads the sides from
 * the file's header and bounds them, lets Cairo pull the bytes through readPngBytes, brings the
 * result to ARGB32, and copies it row by row through straightAlpha. Each failure fills `error`,
 * destroys the surface it still holds and returns null.
 */
#include "Platform/PngImage.h"

#include <cairo.h>

#include <cstring>

namespace Platform {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PngSource {
    const std::string* bytes;
    size_t position;
};

// Cairo expects exactly `length` bytes or an error. The position never passes the end, so the
// subtraction cannot wrap: at 90 of 100 bytes, 10 can be read and 11 fail.
cairo_status_t readPngBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* source = static_cast<PngSource*>(closure);
    if (length > source->bytes->size() - source->position)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, source->bytes->data() + source->position, length);
    source->position += length;
    return CAIRO_STATUS_SUCCESS;
}

// The caller must make sure that four bytes exist from `at`. The uint8_t casts keep a byte of 0x80
// or more from spreading its sign into the higher bits.
uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

// One premultiplied 0xAARRGGBB word with its colour divided back by its alpha (rounded to nearest).
uint32_t straightAlpha(uint32_t pixel) {
    const uint32_t alpha = pixel >> 24;
    if (alpha == 255)
        return pixel;
    // Without alpha there is no colour to recover, and the division below would be by zero.
    if (alpha == 0)
        return 0;
    uint32_t out = alpha << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        // For 0x80402000 alpha is 128: red 64 becomes (16320 + 64) / 128 = 128 and green 32
        // becomes 64, giving 0x80804000. The cap stops a colour above its alpha from spilling into
        // the next channel.
        uint32_t c = (((pixel >> shift) & 0xFF) * 255 + alpha / 2) / alpha;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

} // namespace

std::unique_ptr<PngImage> PngImage::Decode(const std::string& bytes, std::string& error) {
    // The signature and the IHDR chunk that must follow it: the sides are checked before Cairo allocates.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kPngSignature, 8) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        error = "not a PNG file";
        return nullptr;
    }
    // The width follows 8 signature bytes, a 4-byte chunk length and the 4-byte type.
    const uint32_t width = bigEndian32(bytes, 16), height = bigEndian32(bytes, 20);
    if (width == 0 || height == 0 || width > uint32_t(kMaxSide) || height > uint32_t(kMaxSide)) {
        error = "the picture's size " + std::to_string(width) + " x " + std::to_string(height) +
                " is outside 1 to " + std::to_string(kMaxSide) + " pixels a side";
        return nullptr;
    }
    PngSource source{&bytes, 0};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(readPngBytes, &source);
    if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) {
        error = std::string("the PNG file cannot be decoded: ") +
                cairo_status_to_string(cairo_surface_status(decoded));
        cairo_surface_destroy(decoded);
        return nullptr;
    }
    // Opaque files come as RGB24 (and future Cairo versions may choose wider formats): copy them onto an
    // ARGB32 surface, which gives every pixel its alpha.
    cairo_surface_t* argb = decoded;
    if (cairo_image_surface_get_format(decoded) != CAIRO_FORMAT_ARGB32) {
        argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
        cairo_t* cr = cairo_create(argb);
        // SOURCE copies pixels as they are instead of blending them.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, decoded, 0, 0);
        cairo_paint(cr);
        const cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(decoded);
        if (status != CAIRO_STATUS_SUCCESS || cairo_surface_status(argb) != CAIRO_STATUS_SUCCESS) {
            error = std::string("the PNG file cannot be converted: ") + cairo_status_to_string(status);
            cairo_surface_destroy(argb);
            return nullptr;
        }
    }
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(argb);
    std::unique_ptr<PngImage> image(new PngImage);
    image->m_width = cairo_image_surface_get_width(argb);
    image->m_height = cairo_image_surface_get_height(argb);
    const int stride = cairo_image_surface_get_stride(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    // The copy below runs over the header's sides, so a smaller surface would be read past its
    // end.
    if (image->m_width != int(width) || image->m_height != int(height) || data == nullptr) {
        error = "the PNG file decodes to another size than it states";
        cairo_surface_destroy(argb);
        return nullptr;
    }
    image->m_pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are `stride` bytes apart, which may exceed 4 * width. Cairo stores each pixel as a
        // native-endian word, so reading uint32_t gives 0xAARRGGBB on either byte order.
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (uint32_t x = 0; x < width; ++x)
            image->m_pixels[size_t(y) * width + x] = straightAlpha(row[x]);
    }
    cairo_surface_destroy(argb);
    return image;
}

} // namespace Platform
