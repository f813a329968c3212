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
#include "TestSupport/TextureRaster.h"

namespace {

class FuzzTexture : public MemoryImage {
public:
    uint8_t* GetPtr(bool wait, MemoryAccess_t access) override {
        ++m_out;
        return MemoryImage::GetPtr(wait, access);
    }
    void ReturnPtr() override { --m_out; }
    int m_out = 0;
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

    CountedPointer<rastertest::RasterCanvas> canvas(new rastertest::RasterCanvas(cw, ch, canvasFormat, 0x5A5A5A5Au));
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

    rastertest::TextureDrawer drawer(canvas);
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
