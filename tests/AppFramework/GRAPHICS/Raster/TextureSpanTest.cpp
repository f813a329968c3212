/*
 * Checks the layers below polygon drawing: blends of single pixels, the bilinear filter, the
 * addressing of texture coordinates, and the routines that draw one span. Blends and filter are
 * first compared with literal bytes; the span tests then use those same functions to compute what
 * they expect. Spans are called directly, with two vertical edges and gradients set by hand, so no
 * polygon setup is involved. They draw onto a one-row canvas of opaque black from a one-row
 * texture of 16 greys, where each grey tells which texel was sampled.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Raster/PolyRasterTMap.h"
#include "AppFramework/GRAPHICS/Raster/TextureSampling.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer.h"
#include "TestSupport/TextureRaster.h"

namespace texturespantest {

using namespace polyraster;

// A colour from its four bytes, alpha first.
constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    // Nothing is masked, so an argument above 255 would run into the byte above it.
    return a << 24 | r << 16 | g << 8 | b;
}

TEST(TextureBlends, ByteExamples) {
    using Blend = uint32_t (*)(uint32_t, uint32_t, uint32_t);
    // g is the overall alpha, s the source and d the destination. The blends take them in the
    // order s, d, g, unlike the fields here.
    struct Case {
        const char* what;
        Blend blend;
        uint32_t g, s, d, expected;
    };
    // The first row traced: a source alpha of 128 weighs 129/256, so red is 255 * 129 / 256 = 128
    // and the destination's blue is 255 * 127 / 256 = 126, both rounded down. Alpha 255 weighs
    // 256/256, which lets white through unchanged. In the premultiplied rows red is already 128
    // and is added as it is; only the destination is scaled.
    const Case cases[] = {
        {"opaque", blendOpaque, 255, argb(128, 255, 0, 0), argb(255, 0, 0, 255), argb(255, 128, 0, 126)},
        {"opaque white", blendOpaque, 255, argb(255, 255, 255, 255), argb(255, 0, 0, 0),
         argb(255, 255, 255, 255)},
        {"opaque g 127", blendOpaque, 127, argb(255, 255, 0, 0), argb(255, 0, 0, 255),
         argb(255, 127, 0, 127)},
        {"alpha onto clear", blendAlpha, 255, argb(128, 255, 0, 0), argb(0, 0, 0, 0), argb(128, 128, 0, 0)},
        {"alpha onto half", blendAlpha, 255, argb(128, 255, 0, 0), argb(128, 0, 0, 255),
         argb(128, 128, 0, 126)},
        {"alpha onto opaque", blendAlpha, 255, argb(128, 255, 0, 0), argb(255, 0, 0, 255),
         argb(255, 128, 0, 126)},
        {"alpha weight 0", blendAlpha, 127, argb(0, 255, 255, 255), argb(0, 0, 0, 0), argb(0, 0, 0, 0)},
        {"alpha weight 1", blendAlpha, 255, argb(0, 255, 255, 255), argb(128, 0, 0, 0), argb(0, 0, 0, 0)},
        {"opaque weight 1", blendOpaque, 255, argb(0, 255, 255, 255), argb(255, 0, 0, 0), argb(255, 0, 0, 0)},
        {"premultiplied opaque", blendOpaquePremultiplied, 255, argb(128, 128, 0, 0), argb(255, 0, 0, 255),
         argb(255, 128, 0, 126)},
        {"premultiplied onto opaque", blendAlphaPremultiplied, 255, argb(128, 128, 0, 0),
         argb(255, 0, 0, 255), argb(255, 128, 0, 126)},
        {"premultiplied onto clear", blendAlphaPremultiplied, 255, argb(128, 128, 0, 0), argb(0, 0, 0, 0),
         argb(128, 128, 0, 0)},
        {"premultiplied onto half", blendAlphaPremultiplied, 255, argb(128, 128, 0, 0), argb(128, 0, 0, 255),
         argb(128, 128, 0, 126)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.blend(c.s, c.d, c.g), c.expected) << c.what;
}

TEST(TextureSamplers, BilinearFilterAndTheEqualTexelShortcut) {
    // Both fractions count as 128/256, so each texel weighs 64/256. Red, green and blue each occur
    // in two of the four texels: 255 * 128 / 256 = 127. Alpha occurs in all four and stays 255.
    EXPECT_EQ(bilinearFilter(argb(255, 0, 0, 255), argb(255, 0, 255, 0), argb(255, 255, 0, 0),
                             argb(255, 255, 255, 255), 0x8080, 0x8080),
              argb(255, 127, 127, 127));
    const uint32_t white = argb(255, 255, 255, 255);
    // With a fraction of 1/256 both ways the first weight is 255 * 255 / 256 = 254 and the other
    // three round down to 0. Equal texels therefore have to be returned without weighting, or a
    // flat area would lose brightness.
    EXPECT_EQ(bilinearFilter(white, white, white, white, 0x100, 0x100), white);
    // Weighting alone would darken it: 254/256.
    EXPECT_NE(bilinearFilter(white, white, white, white - 1, 0x100, 0x100) >> 24, 255u);
}

TEST(TextureSamplers, AddressingModes) {
    // keeps is the returned value, false when the span has to end. The coordinate is compared only
    // when it is true.
    struct Case {
        int32_t mode, size, in;
        bool keeps;
        int32_t out;
    };
    // Values are 16.16 texels. Clamping 5.5 in a size of 4 gives 0x3FFFF, the last value below 4.
    // Tiling takes -0.5 to 3.5 and 5.25 to 1.25, and the size of 3 shows that it does not rely on
    // a power of two. Ending the span already applies at exactly 4. Mode 7 is none of the three
    // and leaves the value alone.
    const Case cases[] = {
        {kAddressClamp, 4, 0x58000, true, 0x3FFFF},   {kAddressClamp, 4, -5, true, 0},
        {kAddressClamp, 4, 0x18000, true, 0x18000},   {kAddressTile, 4, -0x8000, true, 0x38000},
        {kAddressTile, 4, 0x54000, true, 0x14000},    {kAddressTile, 3, 0x30000, true, 0},
        {kAddressEndSpan, 4, 0x40000, false, 0},      {kAddressEndSpan, 4, -1, false, 0},
        {kAddressEndSpan, 4, 0x3FFFF, true, 0x3FFFF}, {7, 4, 0x90000, true, 0x90000},
    };
    for (const Case& c : cases) {
        // A copy, because the function changes its argument in place.
        int32_t v = c.in;
        EXPECT_EQ(addressCoordinate(v, c.mode, c.size), c.keeps) << c.mode << " " << c.in;
        if (c.keeps) {
            EXPECT_EQ(v, c.out) << c.mode << " " << c.in;
        }
    }
}

TEST(TextureSamplers, BordersReplicateOrWrap) {
    const std::vector<uint32_t> texels = {argb(255, 10, 10, 10), argb(255, 20, 20, 20), argb(255, 30, 30, 30),
                                          argb(255, 250, 250, 250)};
    iTextureInfo t;
    t.pixels = reinterpret_cast<const uint8_t*>(texels.data());
    // Bytes per row: four texels of 4 bytes.
    t.pitch = 16;
    t.width = 4;
    t.height = 1;
    EXPECT_EQ(GetPixel_Bilinear_Clamp(0x3FFFF, 0, t), texels[3]); // the last column is its own neighbour
    // Tiled: texel 3 half and half with texel 0 (and the single row with itself).
    EXPECT_EQ(GetPixel_Bilinear_Tile(0x38000, 0, t),
              bilinearFilter(texels[3], texels[0], texels[3], texels[0], 0x8000, 0));
    // Half of 250 and half of 10 is 130. The literal keeps the check above from resting on
    // bilinearFilter alone.
    EXPECT_EQ(GetPixel_Bilinear_Tile(0x38000, 0, t), argb(255, 130, 130, 130));
    EXPECT_EQ(GetPixel_Bilinear_Clamp(0x18000, 0, t), argb(255, 25, 25, 25));
}

// Spans drawn between two vertical edges at columns xl and xr (rows 0 to 3).
template <class Edge> struct SpanFixture {
    // The edges are set up from the member copy of the gradients, which lives as long as they do.
    // Each edge has the same x, u and w at both ends, so every row gives the same span. The right
    // edge's u is 0 whatever ul is; the expected samples count from the left edge.
    SpanFixture(float xl, float xr, float ul, float wl, const iPolyGradients_Intel& g) : m_g(g) {
        const RasterInternalPoint_Intel lt = at(xl, 0, ul, wl), lb = at(xl, 4, ul, wl);
        const RasterInternalPoint_Intel rt = at(xr, 0, 0, wl), rb = at(xr, 4, 0, wl);
        left.Setup(&lt, &lb, &m_g);
        right.Setup(&rt, &rb, &m_g);
    }
    static RasterInternalPoint_Intel at(float x, float y, float u, float w) {
        RasterInternalPoint_Intel r;
        r.x = x;
        r.y = y;
        // Sixteenths of a pixel, so a column of -3 becomes -48.
        r.xFixed = truncToInt32(x * 16.0f);
        r.yFixed = truncToInt32(y * 16.0f);
        r.u = u;
        r.w = w;
        return r;
    }
    iPolyGradients_Intel m_g;
    Edge left, right;
};

struct SpanTest : ::testing::Test {
    SpanTest() : canvas(new rastertest::RasterCanvas(12, 1, kPix32, 0xFF000000u)) {
        // Greys in steps of 16 up to 240, so any two neighbours mix to a value of their own.
        for (int i = 0; i < 16; ++i)
            texels.push_back(argb(255, uint32_t(i * 16), uint32_t(i * 16), uint32_t(i * 16)));
        // Points into the vector's buffer, so later changes to texels may overwrite elements but
        // must not make it grow.
        texture.pixels = reinterpret_cast<const uint8_t*>(texels.data());
        texture.pitch = 64;
        texture.width = 16;
        texture.height = 1;
        renderer.AttachCanvas(canvas);
        iRenderContext& c = renderer.GetRenderContext();
        c.m_textureWrapU = c.m_textureWrapV = kAddressClamp;
    }
    uint32_t at(int x) const { return canvas->At(x, 0); }
    std::vector<uint32_t> texels;
    iTextureInfo texture;
    CountedPointer<rastertest::RasterCanvas> canvas;
    rastertest::TextureDrawer renderer{nullptr};
};

TEST_F(SpanTest, EmptySpansAndTheLeftClipPrestep) {
    iPolyGradients_Intel g;
    g.dUdX = 1.0f;
    uint8_t* row = canvas->m_bytes.data();
    const iRenderContext& c = renderer.GetRenderContext();
    // Both edges at column 5 leave no pixel to draw.
    SpanFixture<iPolyEdgeDDATMap32_Intel_i32> empty(5, 5, 0, 1, g);
    RenderTMap32SpanFullPath_Intel_i32(c, row, empty.left, empty.right, &texture);
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(at(x), 0xFF000000u);
    // From -3: column 0 samples u = 3 + one half (the bias), the half-way mix of texels 3 and 4.
    SpanFixture<iPolyEdgeDDATMap32_Intel_i32> clipped(-3, 4, 0, 1, g);
    RenderTMap32SpanFullPath_Intel_i32(c, row, clipped.left, clipped.right, &texture);
    // Column x samples u = x + 3.5. The three columns left of the canvas are not drawn but still
    // count in the texture coordinate.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(at(x),
                  bilinearFilter(texels[x + 3], texels[x + 4], texels[x + 3], texels[x + 4], 0x8000, 0))
            << x;
    EXPECT_EQ(at(4), 0xFF000000u);
}

TEST_F(SpanTest, EndSpanLeavesTheRestOfTheRowAndBlackTexelsAreSkipped) {
    iPolyGradients_Intel g;
    g.dUdX = 4.0f;
    iRenderContext& c = renderer.GetRenderContext();
    c.m_textureWrapU = kAddressEndSpan;
    // The sample for column 0 mixes opaque black with this texel. It is half transparent but not
    // zero, so it is blended and not skipped.
    texels[1] = 0; // transparent black: skipped
    SpanFixture<iPolyEdgeDDATMap32_Intel_i32> span(0, 12, 0, 1, g);
    RenderTMap32SpanFullPath_Intel_i32(c, canvas->m_bytes.data(), span.left, span.right, &texture);
    // Columns sample u = 0.5, 4.5, 8.5, 12.5, then 16.5 ends the span.
    EXPECT_EQ(at(0), blendOpaque(bilinearFilter(texels[0], texels[1], texels[0], texels[1], 0x8000, 0),
                                 0xFF000000u, 255));
    EXPECT_EQ(at(1), bilinearFilter(texels[4], texels[5], texels[4], texels[5], 0x8000, 0));
    for (int x = 4; x < 12; ++x)
        EXPECT_EQ(at(x), 0xFF000000u) << x;
    // One texel of zero alone: its sample is 0 and leaves the destination.
    texels.assign(16, 0);
    // A colour other than black, so a skipped pixel can be told from one overwritten with black.
    canvas->Fill(0xFF123456u);
    RenderTMap32SpanFullPath_Intel_i32(c, canvas->m_bytes.data(), span.left, span.right, &texture);
    EXPECT_EQ(at(0), 0xFF123456u);
}

TEST_F(SpanTest, PerspectiveReciprocal) {
    iPolyGradients_Intel g; // no slopes: every pixel of the span samples the same point
    const iRenderContext& c = renderer.GetRenderContext();
    // w = 2: W = 131072, r = 32768, u = U / 2 = (8 × 65536 + 0x8000) / 2 = 0x44000.
    SpanFixture<iPolyEdgeDDATMap32Perspective_i32> two(0, 2, 8.0f, 2.0f, g);
    RenderTMap32SpanFullPathPerspective_i32(c, canvas->m_bytes.data(), two.left, two.right, &texture);
    // 0x44000 is texel 4 and a fraction of one quarter. The reciprocal is 2^32 / 131072 = 32768,
    // and multiplying by it and dropping 16 bits halves U.
    EXPECT_EQ(at(0), bilinearFilter(texels[4], texels[5], texels[4], texels[5], 0x4000, 0));
    EXPECT_EQ(at(1), at(0));
    // w = 1: u = U.
    SpanFixture<iPolyEdgeDDATMap32Perspective_i32> one(2, 4, 8.0f, 1.0f, g);
    RenderTMap32SpanFullPathPerspective_i32(c, canvas->m_bytes.data(), one.left, one.right, &texture);
    EXPECT_EQ(at(2), bilinearFilter(texels[8], texels[9], texels[8], texels[9], 0x8000, 0));
    EXPECT_EQ(at(4), 0xFF000000u);
}

} // namespace texturespantest
