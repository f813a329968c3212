/*
 * Keeps a canvas's pixels in a Cairo image of 32-bit words with premultiplied alpha. Creation,
 * cloning and reallocation all go through reallocate, which swaps the image and the shape fields
 * together and clears the result. Code that touches pixels directly must flush the image first and
 * mark it dirty afterwards, which GetPtr and ReturnPtr do as a pair for outside callers.
 */
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"

#include <cstring>

#include "Platform/CairoImage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

qxSkiaCanvas::qxSkiaCanvas(AVideoCard* card) : ACanvas(card) {}

qxSkiaCanvas::~qxSkiaCanvas() = default;

bool qxSkiaCanvas::reallocate(int width, int height, PixelFormat_t format) {
    // The new image is made before the old one is dropped, so a failure leaves the old pixels and
    // this method's fields untouched.
    std::unique_ptr<Platform::CairoImage> image = Platform::CairoImage::Create(width, height);
    if (!image) {
        QX_LOG(AppLog::kError, "RT", "qxSkiaCanvas", "create",
               "Cannot allocate a canvas w=" << width << " h=" << height);
        return false;
    }
    m_image = std::move(image);
    m_width = width;
    m_height = height;
    m_stride = m_image->Stride();
    m_pixelFormat = format;
    m_allocatedFormat = format;
    m_transparentColor = 0;
    // This has to be set before the Clear below, which reads it: an alpha canvas starts fully
    // transparent, any other opaque black.
    m_hasAlpha = format == kPix32Alpha;
    m_needsAllocation = false;
    m_isRLE = false;
    dropProps();
    IRGB black(0xFF000000u);
    Clear(&black);
    return true;
}

bool qxSkiaCanvas::create(SurfaceType_t surface, VideoMemoryLocation_t location, int width, int height,
                          PixelFormat_t format) {
    // Surface and location are recorded only on success, and Clone later passes them on to the
    // copy.
    if (!reallocate(width, height, format))
        return false;
    m_surface = surface;
    m_location = location;
    return true;
}

void qxSkiaCanvas::allocateImage(int width, int height, PixelFormat_t format) {
    if (!reallocate(width, height, format)) {
        // IImageBase::Allocate has stored the new shape already: put back the shape of the pixels kept.
        if (m_image) {
            // Width, height and stride come from the image itself, and the format from the last
            // successful allocation, so they describe the kept pixels again.
            m_width = m_image->Width();
            m_height = m_image->Height();
            m_stride = m_image->Stride();
            m_pixelFormat = m_allocatedFormat;
        }
        throw IException(IException::kOutOfRange, "Cannot allocate canvas pixels w=" + std::to_string(width) +
                                                      " h=" + std::to_string(height));
    }
}

uint8_t* qxSkiaCanvas::GetPtr(bool, MemoryAccess_t) {
    if (!m_image)
        return nullptr;
    // Cairo may still have drawing pending, and the flush finishes it before the memory is read or
    // written directly.
    m_image->Flush();
    ++m_locks;
    return m_image->Data();
}

uint8_t* qxSkiaCanvas::GetEndPtr() {
    // One past the last row, with any padding at the row ends counted in, because the stride is
    // used and not the width.
    return m_image ? m_image->Data() + size_t(m_image->Stride()) * size_t(m_image->Height()) : nullptr;
}

void qxSkiaCanvas::ReturnPtr() {
    if (!m_image)
        return;
    if (m_locks > 0)
        --m_locks;
    // Cairo is told that the pixels may have changed, even after a read-only access. The lock
    // count never drops below zero, so an extra call is harmless.
    m_image->MarkDirty();
}

void qxSkiaCanvas::Clear(IRGB* color) {
    if (!m_image)
        return;
    // An alpha canvas ignores the colour and is cleared to transparent, as is any canvas given a
    // null colour.
    const uint32_t word = m_hasAlpha || !color ? 0u : color->GetPacked();
    m_image->Flush();
    // Rows are filled one by one because the stride may be longer than the width times four.
    for (int y = 0; y < m_image->Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(m_image->Data() + size_t(y) * size_t(m_image->Stride()));
        std::fill(row, row + m_image->Width(), word);
    }
    m_image->MarkDirty();
}

IRGB qxSkiaCanvas::GetColor(int y, int x) {
    // The row comes first in the arguments. A position off the canvas gives a zero colour instead
    // of reading outside the image.
    if (!m_image || x < 0 || y < 0 || x >= m_image->Width() || y >= m_image->Height())
        return IRGB(0u);
    m_image->Flush();
    uint32_t word;
    std::memcpy(&word, m_image->Data() + size_t(y) * size_t(m_image->Stride()) + size_t(x) * 4, 4);
    const uint32_t a = word >> 24;
    auto unpremultiply = [a](uint32_t c) -> uint8_t {
        if (a == 0)
            return 0;
        // Adding half of the alpha rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64)
        // / 128 = 128. A component larger than its alpha would pass 255 and is capped.
        const uint32_t v = (c * 255 + a / 2) / a;
        return uint8_t(v > 255 ? 255 : v);
    };
    const uint8_t red = unpremultiply((word >> 16) & 0xFF);
    const uint8_t green = unpremultiply((word >> 8) & 0xFF);
    const uint8_t blue = unpremultiply(word & 0xFF);
    // Red and blue exchanged, as the colour reader has always given them.
    return IRGB(blue, green, red, uint8_t(a));
}

QXString<char> qxSkiaCanvas::pngPathFor(const QXString<char>& path) {
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    // A dot counts as an extension only within the file name: "out/shot.bmp" becomes
    // "out/shot.png", while "out.d/shot" keeps its folder and becomes "out.d/shot.png".
    const size_t nameEnd = dot == std::string::npos || dot < nameStart ? path.size() : dot;
    return QXString<char>(path.substr(0, nameEnd)) + ".png";
}

// The output is a PNG of the whole image whatever extension was asked for, and the rectangle is
// not used.
bool qxSkiaCanvas::SaveAsBmp(const QXString<char>& path, tRect<int>*) {
    if (!m_image)
        return false;
    const QXString<char> file = pngPathFor(path);
    if (!m_image->WritePng(file)) {
        QX_LOG(AppLog::kError, "RT", "qxSkiaCanvas", "SaveAsBmp", "Cannot write " << file);
        return false;
    }
    return true;
}

// Copies the shape and format but not the pixels, so the clone starts cleared. A zero width or
// height takes this canvas's own: Clone(0, 50) keeps the width and makes it 50 high.
ACanvas* qxSkiaCanvas::Clone(int width, int height) {
    auto* clone = new qxSkiaCanvas(GetVideoCard());
    if (!clone->create(m_surface, m_location, width == 0 ? m_width : width, height == 0 ? m_height : height,
                       m_pixelFormat)) {
        SmartBody::release(clone);
        return nullptr;
    }
    return clone;
}
