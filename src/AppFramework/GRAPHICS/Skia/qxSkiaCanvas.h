// qxSkiaCanvas: the canvas of the system (the compose canvas, offscreen canvases, every canvas the renderer
// manager makes). Whatever pixel format is asked, its pixels are a Cairo ARGB32 image: one premultiplied
// native-endian word per pixel, which on little-endian machines is the IRGB byte order B,G,R,A, so blitters
// store IRGB words directly and the compose buffer uploads the memory as BGRA. GetPtr finishes pending Cairo
// drawing and ReturnPtr tells Cairo the memory may have changed, so Cairo drawing and direct writes see each
// other.
#pragma once

#include <memory>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/ARendererManager.h"

namespace Platform {
class CairoImage;
}

class qxSkiaCanvas : public ACanvas {
public:
    explicit qxSkiaCanvas(AVideoCard* card);
    ~qxSkiaCanvas() override;

    // Sizes outside 1..16384 or pixels that cannot be allocated: false, nothing changed. Otherwise the canvas
    // has the size, the format field asked, and is cleared (black, or 0 for kPix32Alpha).
    bool create(SurfaceType_t surface, VideoMemoryLocation_t location, int width, int height,
                PixelFormat_t format);

    const uint8_t* GetRLEPtr() override { return nullptr; }
    const uint8_t* GetRLEEndPtr() override { return nullptr; }
    uint8_t* GetPtr(bool wait, MemoryAccess_t access) override;
    uint8_t* GetEndPtr() override;
    void ReturnPtr() override;
    // kPix32Alpha canvases become all 0; others become the colour's word.
    void Clear(IRGB* color) override;
    // Row first: the pixel at column x of row y, un-premultiplied, with red and blue exchanged (the script
    // binding that reads screen pixels exchanges them back). 0 outside the canvas.
    IRGB GetColor(int y, int x) override;
    void SetPalette(IPalette*) override {}
    // Writes <directory>/<base name>.png (the extension of `path` replaced); false when nothing was written.
    bool SaveAsBmp(const QXString<char>& path, tRect<int>* area) override;
    // Same card, location, surface type and format; 0 means this canvas's side. Black, pixels not copied.
    ACanvas* Clone(int width, int height) override;

    SurfaceType_t GetSurfaceType() const noexcept { return m_surface; }
    VideoMemoryLocation_t GetMemoryLocation() const noexcept { return m_location; }
    // The Cairo image the drawing renderers draw on (null before create).
    Platform::CairoImage* GetImage() const noexcept { return m_image.get(); }
    // The file SaveAsBmp writes for `path`.
    static QXString<char> pngPathFor(const QXString<char>& path);

protected:
    // As create for size and format; a bad size or a failed allocation throws IException and keeps the
    // old pixels.
    void allocateImage(int width, int height, PixelFormat_t format) override;
    void allocateRLEData(uint8_t*, uint32_t, bool) override {}

private:
    bool reallocate(int width, int height, PixelFormat_t format);

    std::unique_ptr<Platform::CairoImage> m_image;
    SurfaceType_t m_surface{};
    VideoMemoryLocation_t m_location{};
    PixelFormat_t m_allocatedFormat = kPix32;
    int m_locks = 0;
};
