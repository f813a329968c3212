/*
 * Draws textured polygons onto a small in-memory canvas and compares the pixels that come back
 * with text pictures, saved bytes or samples worked out by hand. The fixture holds one canvas, one
 * gradient texture and a drawer bound to that canvas. Its texels are never zero, so a pixel still
 * 0 after Fill(0) was not drawn. Pixels stay from one draw to the next, so the canvas is refilled
 * between draws whose results are compared. The later tests check which raster routine is chosen
 * for a destination, texture and flags, then draw run-length and 8-bit textures through the same
 * kind of drawer.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Raster/PolyRasterTMap.h"
#include "AppFramework/GRAPHICS/Raster/TextureSampling.h"
#include "TestSupport/TextureRaster.h"

namespace polyrasterscantest {

using namespace polyraster;
using rastertest::makeTexture;
using rastertest::RasterCanvas;
using rastertest::TextureDrawer;
using rastertest::vertex;

// Opaque, never zero, different everywhere.
std::vector<uint32_t> gradientTexels(int w, int h) {
    std::vector<uint32_t> t;
    // Row by row, so texel (x, y) is at index y * w + x. The bytes stay apart up to 12 columns (11
    // * 23 + 1 = 254) and 14 rows (13 * 19 + 1 = 248); a larger size would spill into the next
    // byte and could repeat colours.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            t.push_back(0xFF000000u | uint32_t(x * 23 + 1) << 16 | uint32_t(y * 19 + 1) << 8 | 0x40u);
    return t;
}

// Builds one text line per canvas row, so a failed comparison prints both shapes. A pixel drawn in
// exactly the background value counts as not covered.
std::string coverage(const RasterCanvas& canvas, uint32_t background) {
    std::string rows;
    for (int y = 0; y < canvas.GetHeight(); ++y) {
        for (int x = 0; x < canvas.GetWidth(); ++x)
            rows += canvas.At(x, y) == background ? '.' : '#';
        rows += '\n';
    }
    return rows;
}

// The expected picture in the format of coverage(). Right and bottom are exclusive, so equal left
// and right, or top and bottom, give a picture of dots only.
std::string rectangle(int width, int height, int left, int top, int right, int bottom) {
    std::string rows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            rows += x >= left && x < right && y >= top && y < bottom ? '#' : '.';
        rows += '\n';
    }
    return rows;
}

struct ScanFixture : ::testing::Test {
    ScanFixture()
        : canvas(new RasterCanvas(24, 20, kPix32, 0)),
          texture(makeTexture(10, 10, kPix32, gradientTexels(10, 10))), drawer(canvas) {
        // Clamped addressing: the coverage cases show edges, not where texture coordinates leave the texture.
        drawer.GetRenderContext().m_textureWrapU = drawer.GetRenderContext().m_textureWrapV = 0;
    }
    void poly(const std::vector<Point3d_T>& points, bool perspective = false) {
        if (perspective)
            drawer.DrawTexturePolyPerspective(points.data(), int(points.size()), texture);
        else
            drawer.DrawTexturePoly(points.data(), int(points.size()), texture);
    }
    // The other winding starts at the same corner and visits the rest backwards. Each corner keeps
    // its texture coordinates, so both windings describe the same image.
    void quad(float x0, float y0, float x1, float y1, bool clockwise = true) {
        const Point3d_T a = vertex(x0, y0, 0, 0), b = vertex(x1, y0, 1, 0), c = vertex(x1, y1, 1, 1),
                        d = vertex(x0, y1, 0, 1);
        if (clockwise)
            drawer.DrawTextureQuad(a, b, c, d, texture, false);
        else
            drawer.DrawTextureQuad(a, d, c, b, texture, false);
    }
    // Must stay ahead of drawer, which is constructed from it.
    CountedPointer<RasterCanvas> canvas;
    CountedPointer<MemoryImage> texture;
    TextureDrawer drawer;
};

// Pixels are sampled at whole coordinates: column x is covered when x0 <= x < x1, so the covered
// range runs from x0 rounded up to x1 rounded up, and rows work alike.
TEST_F(ScanFixture, SquaresCoverTheirPixelCentresInBothWindings) {
    struct Case {
        float x0, y0, x1, y1;
        bool clockwise;
        int left, top, right, bottom;
    };
    // The square from 0.5 to 10.5 covers 1 to 10, hence the exclusive 11. The sliver from 2.9 to
    // 3.0 rounds up to row 3 at both ends and so has no rows, although it is columns wide. The
    // last square reaches past all four canvas sides and is cut to 24 by 20.
    const Case cases[] = {{0, 0, 10, 10, true, 0, 0, 10, 10},
                          {0, 0, 10, 10, false, 0, 0, 10, 10},
                          {0.5f, 0.5f, 10.5f, 10.5f, true, 1, 1, 11, 11},
                          {0.5f, 0.5f, 10.5f, 10.5f, false, 1, 1, 11, 11},
                          {3.2f, 2.9f, 7.0f, 3.0f, true, 4, 0, 4, 0},
                          {-4, -4, 30, 30, true, 0, 0, 24, 20}};
    for (const Case& c : cases) {
        canvas->Fill(0);
        quad(c.x0, c.y0, c.x1, c.y1, c.clockwise);
        EXPECT_EQ(coverage(*canvas, 0), rectangle(24, 20, c.left, c.top, c.right, c.bottom))
            << c.x0 << "," << c.y0 << " " << (c.clockwise ? "cw" : "ccw");
    }
    // The texels arrive unchanged at whole-texel positions: pixel (i, j) samples u = i + 1/2 between texels.
    canvas->Fill(0);
    // Texture coordinates 0 to 1 span width - 1 texels, so ten texels over nine pixels step
    // exactly one texel per pixel.
    quad(0, 0, 9, 9);
    const std::vector<uint32_t> t = gradientTexels(10, 10);
    // In a texture 10 wide, t[10] and t[11] lie right below t[0] and t[1]. A fraction of 0x8000 is
    // one half, so the four texels weigh the same.
    EXPECT_EQ(canvas->At(0, 0), bilinearFilter(t[0], t[1], t[10], t[11], 0x8000, 0x8000));
    EXPECT_EQ(canvas->m_out, 0);
}

TEST_F(ScanFixture, FlatTopTakesItsLeftmostVertexAndSkipsTheHorizontalEdge) {
    // Rows 1 to 5; left edge x = 2, right edge 8 on row 1 and 9 below.
    for (int start = 0; start < 4; ++start) {
        canvas->Fill(0);
        // The left edge runs from x = 2 to 1 over five rows: 1.8 on row 2 and 1.2 on row 5 both
        // round up to 2. The right edge runs from 8 to 9: exactly 8 on row 1, then 8.2 to 8.8,
        // which round up to 9. Row 6 is the exclusive bottom.
        std::vector<Point3d_T> p = {vertex(2, 1, 0, 0), vertex(8, 1, 1, 0), vertex(9, 6, 1, 1),
                                    vertex(1, 6, 0, 1)};
        // Lists the same outline from each of its corners in turn, so the result may not depend on
        // the topmost vertex coming first.
        std::rotate(p.begin(), p.begin() + start, p.end());
        poly(p);
        // Rows 2 to 5 share one width; row 1 is a column narrower and is merged in below.
        std::string expected = rectangle(24, 20, 2, 2, 9, 6);
        const std::string row1 = rectangle(24, 20, 2, 1, 8, 2);
        for (size_t i = 0; i < expected.size(); ++i)
            if (row1[i] == '#')
                expected[i] = '#';
        EXPECT_EQ(coverage(*canvas, 0), expected) << start;
    }
}

// A clip may only hide pixels. Those inside it must match the unclipped drawing bit for bit, which
// holds only if the edges and texture coordinates are advanced to the clip's border instead of
// starting over there.
TEST_F(ScanFixture, ClippingKeepsEveryDrawnPixelAsUnclipped) {
    const std::vector<Point3d_T> p = {vertex(-3.3f, -5.7f, 0, 0), vertex(19.6f, 1.2f, 1, 0.1f),
                                      vertex(15.1f, 22.4f, 0.9f, 1), vertex(1.2f, 14.9f, 0.1f, 0.8f)};
    poly(p);
    // A copy, since the canvas is refilled for each clip below.
    const std::vector<uint8_t> full = canvas->m_bytes;
    // In turn these cut the top, the bottom, both sides, all four sides, and leave no rows at all.
    const tRect<int> clips[] = {{0, 4, 24, 20}, {0, 0, 24, 11}, {5, 0, 17, 20}, {6, 7, 9, 13}, {0, 0, 24, 0}};
    for (const tRect<int>& clip : clips) {
        canvas->Fill(0);
        drawer.SetClipRect(clip);
        poly(p);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                uint32_t expected = 0;
                // A row is 24 pixels of 4 bytes, 96 in all. Copying the bytes avoids reading them
                // through a pointer of another type.
                if (inside)
                    std::memcpy(&expected, &full[size_t(y) * 96 + size_t(x) * 4], 4);
                // ASSERT stops at the first wrong pixel, where EXPECT could report hundreds.
                ASSERT_EQ(canvas->At(x, y), expected) << x << "," << y << " clip " << clip.top;
            }
    }
}

TEST_F(ScanFixture, VertexCountsAndDegeneratePolygons) {
    // 500 vertices around a circle draw; 501 draw nothing and leave the vertex table as it was.
    std::vector<Point3d_T> circle;
    // The angle step is a 500th of a turn, so vertices 0 to 499 close the circle and number 500
    // falls back on the first one. It changes the count but not the shape.
    for (int i = 0; i < 501; ++i) {
        const float a = float(i) * 6.2831853f / 500.0f;
        circle.push_back(vertex(12 + 8 * std::cos(a), 10 + 8 * std::sin(a), 0.5f, 0.5f));
    }
    poly(std::vector<Point3d_T>(circle.begin(), circle.begin() + 500));
    int drawn = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            drawn += canvas->At(x, y) != 0;
    EXPECT_NEAR(drawn, 201, 12); // pi × 64

    canvas->Fill(0);
    // g_arVertices is shared between draws. Comparing it byte for byte shows that the count is
    // checked before any vertex is written.
    std::vector<uint8_t> before(sizeof g_arVertices);
    std::memcpy(before.data(), g_arVertices, before.size());
    poly(circle);
    EXPECT_EQ(std::memcmp(before.data(), g_arVertices, before.size()), 0);
    EXPECT_EQ(coverage(*canvas, 0), rectangle(24, 20, 0, 0, 0, 0));

    // Too few vertices, no area, a coordinate that is not a number, one of 2^26, an infinite
    // texture coordinate, and no vertices at all.
    const std::vector<std::vector<Point3d_T>> nothing = {
        {vertex(1, 1, 0, 0), vertex(9, 9, 1, 1)},
        {vertex(4, 4, 0, 0)},
        {vertex(1, 1, 0, 0), vertex(5, 5, 0, 1), vertex(9, 9, 1, 1)}, // collinear
        {vertex(1, 1, 0, 0), vertex(9, 1, 1, 0), vertex(NAN, 9, 1, 1)},
        {vertex(1, 1, 0, 0), vertex(9, 1, 1, 0), vertex(67108864.0f, 9, 1, 1)},
        {vertex(1, 1, 0, 0), vertex(9, 1, INFINITY, 0), vertex(9, 9, 1, 1)},
        {},
    };
    // No refill is needed between these: a single drawn pixel from any of them, affine or
    // perspective, would show in the one check after the loop.
    for (const auto& p : nothing) {
        poly(p);
        poly(p, true);
    }
    EXPECT_EQ(coverage(*canvas, 0), rectangle(24, 20, 0, 0, 0, 0));
    // Collinear first three vertices: the gradients come from the next triple and the quad draws.
    poly({vertex(2, 2, 0, 0), vertex(6, 2, 0.5f, 0), vertex(10, 2, 1, 0), vertex(10, 8, 1, 1),
          vertex(2, 8, 0, 1)});
    // Vertex (6, 2) lies on the top edge and adds nothing to the shape.
    EXPECT_EQ(coverage(*canvas, 0), rectangle(24, 20, 2, 2, 10, 8));
    EXPECT_EQ(canvas->m_out, 0);
}

TEST_F(ScanFixture, PerspectiveWithUnitWeightsDrawsWhatAffineDraws) {
    const std::vector<Point3d_T> p = {vertex(1.3f, 0.7f, 0, 0), vertex(20.6f, 2.2f, 1, 0),
                                      vertex(18.1f, 17.4f, 1, 1), vertex(2.2f, 19.9f, 0, 1)};
    poly(p);
    const std::vector<uint8_t> affine = canvas->m_bytes;
    canvas->Fill(0);
    poly(p, true);
    // Equal to the last bit, not just close: with the same weight at every vertex the perspective
    // path has to reach the same samples.
    EXPECT_EQ(canvas->m_bytes, affine);
    // A real perspective differs inside but covers the same pixels.
    canvas->Fill(0);
    drawer.DrawTextureQuad(vertex(1.3f, 0.7f, 0, 0, 0.5f), vertex(20.6f, 2.2f, 1, 0, 2.0f),
                           vertex(18.1f, 17.4f, 1, 1, 2.0f), vertex(2.2f, 19.9f, 0, 1, 0.5f), texture, true);
    EXPECT_NE(canvas->m_bytes, affine);
    // Compares coverage alone. Byte 3 of a stored pixel is its alpha, and the texels are opaque,
    // so a drawn pixel has it non-zero in either picture.
    std::vector<uint8_t> covered(affine.size() / 4), coveredP(affine.size() / 4);
    for (size_t i = 0; i < covered.size(); ++i) {
        covered[i] = affine[i * 4 + 3] != 0;
        coveredP[i] = canvas->m_bytes[i * 4 + 3] != 0;
    }
    EXPECT_EQ(covered, coveredP);
}

TEST_F(ScanFixture, LargeTexturesAndRefusedPixelsDrawNothing) {
    CountedPointer<MemoryImage> wide(new MemoryImage);
    // Coordinates are signed 16.16 numbers, and 32768 texels would need 32768 * 65536 = 2^31, one
    // more than an int32_t holds. The texels are filled with 0xFF so that anything drawn would
    // stand out.
    wide->Allocate(32768, 1, kPix32);
    std::memset(wide->GetPtr(true, kMemoryWrite), 0xFF, 32768 * 4);
    drawer.DrawTextureQuad(vertex(0, 0, 0, 0), vertex(10, 0, 1, 0), vertex(10, 10, 1, 1), vertex(0, 10, 0, 1),
                           wide, false);
    EXPECT_EQ(coverage(*canvas, 0), rectangle(24, 20, 0, 0, 0, 0));
    canvas->m_refuse = true;
    quad(0, 0, 10, 10);
    canvas->m_refuse = false;
    EXPECT_EQ(coverage(*canvas, 0), rectangle(24, 20, 0, 0, 0, 0));
    EXPECT_EQ(canvas->m_out, 0);
}

TEST_F(ScanFixture, TheCallRestoresTheTexturedFlagAndTexture) {
    CountedPointer<MemoryImage> other = makeTexture(2, 2, kPix32, {1, 2, 3, 4});
    drawer.SetTexture(other);
    iRenderContext& c = drawer.GetRenderContext();
    // Starts from false, the opposite of what a textured draw needs, so a call that leaves its own
    // setting behind is noticed.
    c.m_textureCoordFlag = false;
    quad(0, 0, 4, 4);
    EXPECT_FALSE(c.m_textureCoordFlag);
    EXPECT_EQ(c.GetTexture(), other.get());
    // Shows that the quad was really drawn; otherwise the two checks above would also pass for a
    // call that did nothing.
    EXPECT_NE(canvas->At(1, 1), 0u);
    // The local texture goes out of scope before the fixture's drawer does, so it is taken out of
    // the drawer first.
    drawer.SetTexture(nullptr);
}

// A run-length image whose rows are one transparent index then opaque indexes, with its palette.
class RunTexture : public MemoryImage {
public:
    RunTexture(int w, int h) {
        std::vector<uint8_t> data;
        for (int y = 0; y < h; ++y) {
            // The last of these bytes is the number of indexes the loop below appends. It is a
            // single byte, which limits w to 256.
            data.insert(data.end(), {1, 0, 0, 0, uint8_t(w - 1)});
            for (int x = 1; x < w; ++x)
                data.push_back(uint8_t(1 + (x + y) % 7));
        }
        AllocateRLEData(w, h, data.data(), uint32_t(data.size()), true);
        // Every index but 0 has the same colour, so the expected pixel is 0xFFC08040 whichever
        // opaque index is sampled; the first component, 0x40, ends up in the lowest byte.
        std::vector<RGBA_t> colours(256, RGBA_t{0x40, 0x80, 0xC0, 255});
        colours[0] = RGBA_t{0, 0, 0, 0};
        CountedPointer<IPalette> palette(new IPalette);
        palette->SetEntries(0, 256, colours.data());
        m_palette = palette;
    }
};

TEST(PolyRasterSelection, VariantByDestinationTextureAndFlags) {
    CountedPointer<MemoryImage> t32 = makeTexture(2, 2, kPix32, {1, 2, 3, 4});
    CountedPointer<MemoryImage> t8 = makeTexture(2, 2, kPixPalette8, {1, 2, 3, 4});
    // Three stages of the same image: not expanded, expanded to 8 bits, and expanded to 8 and then
    // 32 bits. The last must be treated as a 32-bit texture.
    CountedPointer<RunTexture> rleNone(new RunTexture(4, 2)), rle8(new RunTexture(4, 2)),
        rle32(new RunTexture(4, 2));
    rle8->UncompressImageTo8();
    rle32->UncompressImageTo8();
    rle32->UncompressImageTo32();
    struct Case {
        PixelFormat_t dest;
        IImageBase* texture;
        bool premultiplied, perspective;
        EntryPoint expected;
    };
    // A null entry means there is no routine: perspective needs a 32-bit texture and a 32-bit
    // destination, and 565 and 24-bit destinations have none here. The image that was not expanded
    // still selects the 8-bit routine; the next test shows that it then draws nothing.
    const Case cases[] = {
        {kPixPalette8, t32, false, false, &PolyRaster_TMap8_i8},
        {kPixPalette8, t8, true, false, &PolyRaster_TMap8_i8},
        {kPixPalette8, t8, false, true, nullptr},
        {kPix32, t32, false, false, &PolyRaster_TMap32_i32},
        {kPix32, t32, true, false, &PolyRaster_TMap32_i32_PremultAlpha},
        {kPix32Alpha, t32, false, false, &PolyRaster_TMap32_ia32},
        {kPix32Alpha, t32, true, false, &PolyRaster_TMap32_ia32_PremultAlpha},
        {kPix32, t32, false, true, &PolyRaster_TMapPerspective32_i32},
        {kPix32, t32, true, true, &PolyRaster_TMapPerspective32_i32_PremultAlpha},
        {kPix32Alpha, t32, false, true, &PolyRaster_TMapPerspective32_ia32},
        {kPix32Alpha, t32, true, true, &PolyRaster_TMapPerspective32_ia32_PremultAlpha},
        {kPix32, t8, false, false, &PolyRaster_TMap8_i32},
        {kPix32, t8, false, true, nullptr},
        {kPix32, rle32, false, false, &PolyRaster_TMap32_i32},
        {kPix32Alpha, rle32, true, true, &PolyRaster_TMapPerspective32_ia32_PremultAlpha},
        {kPix32, rle8, false, false, &PolyRaster_TMap8_i32},
        {kPix32, rleNone, false, false, &PolyRaster_TMap8_i32},
        {kPix565, t32, false, false, nullptr},
        {kPix24, t32, false, true, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectTexturePolyVariant(c.dest, c.texture, c.premultiplied, c.perspective), c.expected)
            << toString(c.dest) << " " << toString(c.texture->GetPixelFormat()) << " " << c.premultiplied
            << " " << c.perspective;
}

TEST(PolyRasterSelection, RunLengthTexturesDrawThroughTheirRendition) {
    CountedPointer<RasterCanvas> canvas(new RasterCanvas(8, 4, kPix32, 0));
    TextureDrawer drawer(canvas);
    const auto draw = [&](IImageBase* t) {
        canvas->Fill(0);
        drawer.DrawTextureQuad(vertex(0, 0, 0, 0), vertex(4, 0, 1, 0), vertex(4, 2, 1, 1), vertex(0, 2, 0, 1),
                               t, false);
    };
    CountedPointer<RunTexture> none(new RunTexture(4, 2));
    draw(none);
    EXPECT_EQ(coverage(*canvas, 0), rectangle(8, 4, 0, 0, 0, 0));
    // 8-bit rendition: nearest texel through the palette; column 0's index 0 is transparent.
    CountedPointer<RunTexture> eight(new RunTexture(4, 2));
    eight->UncompressImageTo8();
    draw(eight);
    EXPECT_EQ(canvas->At(0, 0), 0u);
    EXPECT_EQ(canvas->At(1, 0), 0xFFC08040u);
    EXPECT_EQ(coverage(*canvas, 0), ".###....\n.###....\n........\n........\n");
    // 32-bit rendition: bilinear, the opaque colour wherever all four texels are opaque.
    CountedPointer<RunTexture> full(new RunTexture(4, 2));
    full->UncompressImageTo32();
    draw(full);
    // Four texels over four pixels step 3/4 texel, so column 2 samples u = 2 * 3/4 + 1/2 = 2 and
    // meets opaque texels only. Column 0 samples u = 1/2, a mix with the transparent texel, and is
    // left unchecked.
    EXPECT_EQ(canvas->At(2, 0), 0xFFC08040u);
    EXPECT_EQ(canvas->At(2, 1), 0xFFC08040u);
}

TEST(PolyRasterSelection, EightBitDestinationCopiesIndexesAndSkipsIndexZero) {
    // The background index 9 is not in the texture, so a skipped pixel can be told from a copied
    // one.
    CountedPointer<RasterCanvas> canvas(new RasterCanvas(6, 3, kPixPalette8, 9));
    TextureDrawer drawer(canvas);
    CountedPointer<MemoryImage> t8 = makeTexture(3, 1, kPixPalette8, {5, 0, 7});
    drawer.DrawTextureQuad(vertex(0, 0, 0, 0), vertex(6, 0, 1, 0), vertex(6, 1, 1, 1), vertex(0, 1, 0, 1), t8,
                           false);
    // u = x / 3 + 1/2 texels: texel 0, 0, 1, 1, 1, 2 (nearest, after the half-texel bias).
    std::vector<uint32_t> row;
    for (int x = 0; x < 6; ++x)
        row.push_back(canvas->At(x, 0));
    EXPECT_EQ(row, (std::vector<uint32_t>{5, 5, 9, 9, 9, 7}));
    EXPECT_EQ(canvas->At(0, 1), 9u);
    // Covers three rows this time, so row 2, which the first quad never touched, would change if
    // anything were drawn.
    drawer.DrawTextureQuad(vertex(0, 0, 0, 0), vertex(6, 0, 1, 0), vertex(6, 3, 1, 1), vertex(0, 3, 0, 1), t8,
                           true);
    EXPECT_EQ(canvas->At(0, 2), 9u); // no perspective into 8 bits
}

} // namespace polyrasterscantest
