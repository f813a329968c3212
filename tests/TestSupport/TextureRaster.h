// Shared by the texture rasteriser's tests, fuzz target and benchmark: canvases with real pixels, textures,
// and a 2-D drawer whose textured polygons go through the variant selection. Header-only and free of GoogleTest.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Raster/PolyRasterTMap.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "Utils/Values/SmartBody.h"

namespace rastertest {

// A canvas of 8-bit or 32-bit pixels, filled with one value; counts the blocks it lends.
class RasterCanvas : public ACanvas {
public:
    // Rows are packed without padding: 5 x 2 pixels of 32 bits give a stride of 20 and 40 bytes.
    // Every format but kPixPalette8 is taken as four bytes a pixel, so a 16-bit format does not
    // fit here.
    RasterCanvas(int width, int height, PixelFormat_t format, uint32_t fill = 0) : ACanvas(nullptr) {
        m_width = width;
        m_height = height;
        m_pixelFormat = format;
        m_bpp = format == kPixPalette8 ? 1 : 4;
        m_stride = width * m_bpp;
        m_bytes.resize(size_t(m_stride) * size_t(height));
        Fill(fill);
    }
    void Fill(uint32_t value) {
        // On a little-endian machine an 8-bit canvas takes the lowest byte of the value:
        // 0x11223344 fills it with 0x44.
        for (size_t i = 0; i < m_bytes.size(); i += size_t(m_bpp))
            std::memcpy(&m_bytes[i], &value, size_t(m_bpp));
    }
    const uint8_t* GetRLEPtr() override { return nullptr; }
    const uint8_t* GetRLEEndPtr() override { return nullptr; }
    // A refused request is not counted in m_out, so a caller that got null must not call
    // ReturnPtr, or the count goes below zero.
    uint8_t* GetPtr(bool, MemoryAccess_t) override {
        if (m_refuse)
            return nullptr;
        ++m_out;
        return m_bytes.data();
    }
    uint8_t* GetEndPtr() override { return m_bytes.data() + m_bytes.size(); }
    void ReturnPtr() override { --m_out; }
    void Clear(IRGB*) override {}
    IRGB GetColor(int, int) override { return IRGB(0u); }
    void SetPalette(IPalette*) override {}
    ACanvas* Clone(int, int) override { return nullptr; }
    // The coordinates are not checked against the size. On a 32-bit canvas 5 pixels wide, (2, 1)
    // is read at byte 1 * 20 + 2 * 4 = 28.
    uint32_t At(int x, int y) const {
        // Starts at zero because an 8-bit pixel overwrites just one of the four bytes.
        uint32_t p = 0;
        std::memcpy(&p, &m_bytes[size_t(y) * size_t(m_stride) + size_t(x) * size_t(m_bpp)], size_t(m_bpp));
        return p;
    }

    std::vector<uint8_t> m_bytes;
    int m_bpp;
    // Blocks lent and not yet returned; zero after a draw means that each successful GetPtr was
    // matched by a ReturnPtr.
    int m_out = 0;
    // Set by a test to make GetPtr return null, which drives a drawer through its path for a
    // canvas without pixels.
    bool m_refuse = false;

protected:
    void allocateImage(int, int, PixelFormat_t) override {}
    void allocateRLEData(uint8_t*, uint32_t, bool) override {}
};

// A texture in memory with its texels given row by row.
inline CountedPointer<MemoryImage> makeTexture(int width, int height, PixelFormat_t format,
                                               const std::vector<uint32_t>& texels) {
    // `texels` must hold at least width * height values, since it is indexed without a check.
    CountedPointer<MemoryImage> image(new MemoryImage);
    image->Allocate(width, height, format);
    uint8_t* p = image->GetPtr(true, kMemoryWrite);
    const int bpp = format == kPixPalette8 ? 1 : 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t t = texels[size_t(y) * size_t(width) + size_t(x)];
            // The target row is found by the image's own stride, which need not equal width * bpp,
            // while `texels` is packed at `width` values a row.
            std::memcpy(p + size_t(y) * size_t(image->GetStride()) + size_t(x) * size_t(bpp), &t,
                        size_t(bpp));
        }
    image->ReturnPtr();
    return image;
}

// A drawer whose textured polygons are drawn by the texture rasteriser.
class TextureDrawer : public APrimitiveRenderer2d {
public:
    explicit TextureDrawer(ACanvas* canvas) : APrimitiveRenderer2d("texture drawer", canvas) {}
    bool IsCompatible(PixelFormat_t) override { return true; }
    void GetPixel(int, int, IRGB&) override {}
    uint32_t GetPixelNative(int, int) override { return 0; }
    void FillEllipse(float, float, float, float, IBrushAttributes&, const ITransform2d*) override {}
    void DrawEllipse(float, float, float, float, IPenAttributes&, const ITransform2d*) override {}
    void SetPenAttributes(const IPenAttributes&) override {}
    void SetBrushAttributes(const IBrushAttributes&) override {}
    uint32_t RGBToNative(const IRGB& c) override { return c.GetPacked(); }
    void DrawPolygon(const Point2d*, int, IPenAttributes&, bool) override {}
    void FillPolygon(const Point2d*, int, IBrushAttributes&) override {}
    void drawPixelU(int, int, uint32_t) override {}
    // Both texture methods enter the same variant selection; the last argument alone tells them
    // apart, true asking for perspective.
    void DrawTexturePoly(const Point3d_T* p, int count, IImageBase* image) override {
        polyraster::DrawTexturePolySelected(*this, p, count, image, false);
    }
    void DrawTexturePolyPerspective(const Point3d_T* p, int count, IImageBase* image) override {
        polyraster::DrawTexturePolySelected(*this, p, count, image, true);
    }
};

// Fields of the point other than these five stay as its default construction leaves them.
inline Point3d_T vertex(float x, float y, float u, float v, float w = 1.0f) {
    Point3d_T p;
    p.x = x;
    p.y = y;
    p.u = u;
    p.v = v;
    p.w = w;
    return p;
}

} // namespace rastertest
