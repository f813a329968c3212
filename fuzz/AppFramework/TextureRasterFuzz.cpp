// Fuzz target for the texture rasteriser: the input chooses the canvas and texture formats and sizes, the
// addressing modes, alpha, the premultiplied flag, perspective, the clip rectangle and the vertices (raw
// floats: NaN, infinities, huge, collinear, not convex) and supplies the texels. Nothing may read or write
// outside the canvas and the texture, and every borrowed pixel block must be given back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Raster/PolyRasterTMap.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"

namespace {

class FuzzRasterCanvas : public ACanvas {
public:
    FuzzRasterCanvas(int w, int h, PixelFormat_t format) : ACanvas(nullptr) {
        m_width = w;
        m_height = h;
        m_pixelFormat = format;
        m_stride = w * (format == kPixPalette8 ? 1 : 4);
        m_bytes.assign(size_t(m_stride) * size_t(h), 0x5A);
    }
    const uint8_t* GetRLEPtr() override { return nullptr; }
    const uint8_t* GetRLEEndPtr() override { return nullptr; }
    uint8_t* GetPtr(bool, MemoryAccess_t) override {
        ++m_out;
        return m_bytes.data();
    }
    uint8_t* GetEndPtr() override { return m_bytes.data() + m_bytes.size(); }
    void ReturnPtr() override { --m_out; }
    void Clear(IRGB*) override {}
    IRGB GetColor(int, int) override { return IRGB(0u); }
    void SetPalette(IPalette*) override {}
    ACanvas* Clone(int, int) override { return nullptr; }
    std::vector<uint8_t> m_bytes;
    int m_out = 0;

protected:
    void allocateImage(int, int, PixelFormat_t) override {}
    void allocateRLEData(uint8_t*, uint32_t, bool) override {}
};

class FuzzTexture : public MemoryImage {
public:
    uint8_t* GetPtr(bool wait, MemoryAccess_t access) override {
        ++m_out;
        return MemoryImage::GetPtr(wait, access);
    }
    void ReturnPtr() override { --m_out; }
    int m_out = 0;
};

class FuzzTextureDrawer : public APrimitiveRenderer2d {
public:
    explicit FuzzTextureDrawer(ACanvas* canvas) : APrimitiveRenderer2d("fuzz", canvas) {}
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
    void DrawTexturePoly(const Point3d_T* p, int count, IImageBase* image) override {
        polyraster::DrawTexturePolySelected(*this, p, count, image, false);
    }
    void DrawTexturePolyPerspective(const Point3d_T* p, int count, IImageBase* image) override {
        polyraster::DrawTexturePolySelected(*this, p, count, image, true);
    }
};

struct RasterFuzzBytes {
    const uint8_t* p;
    size_t n;
    uint8_t next() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    // A float: small grid values most of the time, raw bits (NaN, infinities, huge) otherwise.
    float value() {
        const uint8_t kind = next();
        if (kind < 200)
            return float(int8_t(next())) * 0.5f + float(kind & 15) / 16.0f;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = bits << 8 | next();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RasterFuzzBytes in{data, size};
    static const PixelFormat_t kCanvasFormats[] = {kPixPalette8, kPix32, kPix32Alpha, kPix24};
    static const PixelFormat_t kTextureFormats[] = {kPixPalette8, kPix32, kPix32Alpha, kPix565};
    const PixelFormat_t canvasFormat = kCanvasFormats[in.next() % 4];
    const int cw = 1 + in.next() % 48, ch = 1 + in.next() % 48;
    const uint8_t textureKind = in.next();
    const int tw = 1 + in.next() % 40, th = 1 + in.next() % 40;

    CountedPointer<FuzzRasterCanvas> canvas(new FuzzRasterCanvas(cw, ch, canvasFormat));
    CountedPointer<FuzzTexture> texture(new FuzzTexture);
    if (textureKind & 0x80) {
        // Run-length rows: one transparent run then indexes, with renditions as asked.
        std::vector<uint8_t> rows;
        for (int y = 0; y < th; ++y) {
            rows.insert(rows.end(), {1, 0, 0, 0, uint8_t(tw - 1)});
            for (int x = 1; x < tw; ++x)
                rows.push_back(in.next());
        }
        texture->AllocateRLEData(tw, th, rows.data(), uint32_t(rows.size()), true);
        if (textureKind & 1)
            texture->UncompressImageTo8();
        if (textureKind & 2)
            texture->UncompressImageTo32();
    } else {
        texture->Allocate(tw, th, kTextureFormats[textureKind % 4]);
        uint8_t* p = texture->GetPtr(true, kMemoryWrite);
        const size_t bytes = size_t(texture->GetStride()) * size_t(th);
        for (size_t i = 0; i < bytes && p != nullptr; ++i)
            p[i] = in.next();
        texture->ReturnPtr();
    }
    if (textureKind & 4)
        texture->SetPalette(CountedPointer<IPalette>());

    FuzzTextureDrawer drawer(canvas);
    iRenderContext& context = drawer.GetRenderContext();
    context.m_textureWrapU = int8_t(in.next()) % 5;
    context.m_textureWrapV = int8_t(in.next()) % 5;
    context.m_alpha = in.next();
    context.m_premultiplied = in.next() & 1;
    const bool perspective = in.next() & 1;
    const uint8_t clipKind = in.next();
    if (clipKind & 1)
        drawer.SetClipRect(
            tRect<int>(int8_t(in.next()), int8_t(in.next()), int8_t(in.next()), int8_t(in.next())));
    if (clipKind & 2) // a clip rectangle written directly, beyond the canvas
        context.m_clipRect =
            tRect<int>(int8_t(in.next()), int8_t(in.next()), 100 + in.next(), 100 + in.next());

    int count = in.next();
    if (count == 255)
        count = 501;
    std::vector<Point3d_T> points(static_cast<size_t>(count));
    for (Point3d_T& p : points) {
        p.x = in.value();
        p.y = in.value();
        p.u = in.value() / 8.0f;
        p.v = in.value() / 8.0f;
        p.w = in.value() / 8.0f;
    }
    if (perspective)
        drawer.DrawTexturePolyPerspective(points.data(), count, texture);
    else
        drawer.DrawTexturePoly(points.data(), count, texture);
    if (count >= 4)
        drawer.DrawTextureQuad(points[0], points[1], points[2], points[3], texture, perspective);
    if (canvas->m_out != 0 || texture->m_out != 0)
        __builtin_trap();
    return 0;
}
