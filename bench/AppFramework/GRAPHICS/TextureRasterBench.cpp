// Fill rate of the texture rasteriser against Mesa's llvmpipe (off screen through OSMesa, one thread:
// LP_NUM_THREADS=0, glFinish inside the timed loop) drawing the same quads with GL_LINEAR and blending: one
// 1920 × 1080 quad, and 10,000 quads of 16 × 16, affine and perspective. Goal: affine within 2x of llvmpipe.
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Raster/PolyRasterTMap.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "Support/BenchRatios.h"
#include "TestSupport/TextureRaster.h"

namespace texturerasterbench {

// Draws the same textured quads with two rasterisers and times each. The texels and quad positions
// come from generators with fixed seeds, so runOurs and runLlvmpipe get identical input in every
// run, and the wrappers choose a scene through two flags, small and perspective. Both runners
// prepare texture, quads and target before the timed loop and count the quads' nominal pixels as
// items. The two sides describe a vertex differently, so drawAll converts each Point3d_T into clip
// and texture coordinates for GL. The pairs at the end tie the results together by benchmark name.
constexpr int kW = 1920, kH = 1080, kTexture = 256, kSmallQuads = 10000, kSmall = 16;

// Fills the texture with noise, one 32-bit word per texel with alpha in the top byte. The fixed
// seed gives both runners the same image.
std::vector<uint32_t> benchTexels() {
    std::mt19937 rng(7);
    std::vector<uint32_t> t(size_t(kTexture) * kTexture);
    for (uint32_t& v : t)
        v = 0xFF000000u | (rng() & 0xFFFFFF); // opaque: the blend still runs, as for an image node
    return t;
}

// The quads of one frame: the whole canvas, or 10,000 small ones spread over it. Perspective quads lean back:
// the bottom corners weigh 1, the top ones 0.5.
std::vector<std::array<Point3d_T, 4>> benchQuads(bool small, bool perspective) {
    std::vector<std::array<Point3d_T, 4>> quads;
    // Weight of the two top corners. At 1 all four corners weigh the same and the mapping is
    // affine.
    const float far = perspective ? 0.5f : 1.0f;
    if (!small) {
        // Corners run round the edge from the top left: GL_QUADS needs that order, and drawAll
        // sends them as stored.
        quads.push_back({rastertest::vertex(0, 0, 0, 0, far), rastertest::vertex(kW, 0, 1, 0, far), rastertest::vertex(kW, kH, 1, 1, 1),
                         rastertest::vertex(0, kH, 0, 1, 1)});
        return quads;
    }
    std::mt19937 rng(11);
    for (int i = 0; i < kSmallQuads; ++i) {
        // The remainders keep each quad on the canvas: x is at most 1903, so the right edge is at
        // most 1919, and y at most 1063, so the bottom is at most 1079. Quads may overlap.
        const float x = float(rng() % (kW - kSmall)), y = float(rng() % (kH - kSmall));
        quads.push_back({rastertest::vertex(x, y, 0, 0, far), rastertest::vertex(x + kSmall, y, 1, 0, far),
                         rastertest::vertex(x + kSmall, y + kSmall, 1, 1, 1), rastertest::vertex(x, y + kSmall, 0, 1, 1)});
    }
    return quads;
}

void runOurs(benchmark::State& state, bool small, bool perspective) {
    CountedPointer<rastertest::RasterCanvas> canvas(new rastertest::RasterCanvas(kW, kH, kPix32, 0x80808080u));
    rastertest::TextureDrawer drawer(canvas);
    CountedPointer<MemoryImage> texture(new MemoryImage);
    texture->Allocate(kTexture, kTexture, kPix32);
    const std::vector<uint32_t> texels = benchTexels();
    // One block copy of 256 × 256 × 4 = 262,144 bytes, which relies on the image's rows lying end
    // to end without padding.
    std::memcpy(texture->GetPtr(true, kMemoryWrite), texels.data(), texels.size() * 4);
    drawer.GetRenderContext().m_textureWrapU = drawer.GetRenderContext().m_textureWrapV = 0;
    const auto quads = benchQuads(small, perspective);
    for (auto _ : state) {
        for (const auto& q : quads)
            drawer.DrawTextureQuad(q[0], q[1], q[2], q[3], texture, perspective);
        // Gives the drawing a visible result, so that the compiler can't treat the pixels as
        // unused.
        benchmark::DoNotOptimize(canvas->m_bytes.data());
    }
    // Items are pixels: 2,073,600 per frame for the full quad, 10,000 × 256 = 2,560,000 for the
    // small ones, where overlapping pixels count each time.
    state.SetItemsProcessed(state.iterations() * int64_t(quads.size()) * (small ? kSmall * kSmall : kW * kH));
}

// Owns an off-screen GL context that renders straight into pixels. The vector must keep its size
// while the context lives; the destructor body destroys the context before the members are freed.
struct BenchLlvmpipe {
    BenchLlvmpipe() : pixels(size_t(kW) * kH) {
        // Mesa reads these variables while it sets up its driver, so they must be set before the
        // context is created.
        setenv("LP_NUM_THREADS", "0", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        context = OSMesaCreateContextExt(OSMESA_BGRA, 0, 0, 0, nullptr);
        OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, kW, kH);
        // Row 0 of the buffer is the top one. Together with the glOrtho call below, which puts y =
        // 0 at the top, this gives GL the same downward y axis as the quads.
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kW, kH, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter needs mipmaps. With level 0 alone the texture would be
        // incomplete and GL would draw without it.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The texel replaces the vertex colour, so no modulation is added to the work per pixel.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        const std::vector<uint32_t> texels = benchTexels();
        // GL_BGRA bytes match the 0xAARRGGBB words on a little-endian machine. GL copies the data,
        // so the local vector may go afterwards.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexture, kTexture, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     texels.data());
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    ~BenchLlvmpipe() { OSMesaDestroyContext(context); }
    OSMesaContext context = nullptr;
    std::vector<uint32_t> pixels;
    GLuint texture = 0;
};

void runLlvmpipe(benchmark::State& state, bool small, bool perspective) {
    BenchLlvmpipe gl;
    const auto quads = benchQuads(small, perspective);
    const auto drawAll = [&] {
        glBegin(GL_QUADS);
        for (const auto& q : quads)
            for (const Point3d_T& p : q) {
                // GL divides by clip w, while Point3d_T carries the reciprocal as its weight: 0.5
                // at a far corner becomes 2, and 1 stays 1.
                const double clipW = 1.0 / p.w;
                // Maps u from 0..1 onto texels 0..255, then adds half a texel and a further 0.5 /
                // w. GL interpolates the coordinate times w, here (u × 255 + 0.5) × w + 0.5, which
                // stays linear on screen, so the shift holds inside the quad too. At u = 1 and w =
                // 1 the result is 256 / 256 = 1; at w = 0.5 it is 256.5 / 256, past the edge,
                // where GL_CLAMP_TO_EDGE takes over.
                glTexCoord2d((p.u * (kTexture - 1) + 0.5 + 0.5 / p.w) / kTexture,
                             (p.v * (kTexture - 1) + 0.5 + 0.5 / p.w) / kTexture);
                // Position is multiplied by clip w so that the division gives back x + 0.5: for x
                // = 1920 and w = 0.5, 1920.5 × 2 = 3841, and 3841 / 2 = 1920.5.
                glVertex4d((p.x + 0.5) * clipW, (p.y + 0.5) * clipW, 0.0, clipW);
            }
        glEnd();
        glFinish();
    };
    drawAll(); // compiles llvmpipe's shaders and state before the timed loop
    for (auto _ : state)
        drawAll();
    state.SetItemsProcessed(state.iterations() * int64_t(quads.size()) * (small ? kSmall * kSmall : kW * kH));
}

// In each wrapper the first flag selects the small quads and the second perspective. The two
// wrappers of a scene must pass the same flags, or their ratio compares different work.
void BM_TextureAffineFullQuad(benchmark::State& s) {
    runOurs(s, false, false);
}
void BM_LlvmpipeAffineFullQuad(benchmark::State& s) {
    runLlvmpipe(s, false, false);
}
void BM_TexturePerspectiveFullQuad(benchmark::State& s) {
    runOurs(s, false, true);
}
void BM_LlvmpipePerspectiveFullQuad(benchmark::State& s) {
    runLlvmpipe(s, false, true);
}
void BM_TextureAffineSmallQuads(benchmark::State& s) {
    runOurs(s, true, false);
}
void BM_LlvmpipeAffineSmallQuads(benchmark::State& s) {
    runLlvmpipe(s, true, false);
}
void BM_TexturePerspectiveSmallQuads(benchmark::State& s) {
    runOurs(s, true, true);
}
void BM_LlvmpipePerspectiveSmallQuads(benchmark::State& s) {
    runLlvmpipe(s, true, true);
}

BENCHMARK(BM_TextureAffineFullQuad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlvmpipeAffineFullQuad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexturePerspectiveFullQuad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlvmpipePerspectiveFullQuad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureAffineSmallQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlvmpipeAffineSmallQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexturePerspectiveSmallQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlvmpipePerspectiveSmallQuads)->Unit(benchmark::kMillisecond);

// The strings must equal the function names given to BENCHMARK, which registers them unchanged as
// no arguments are added.
const benchratio::Pair affineFull("BM_TextureAffineFullQuad", "BM_LlvmpipeAffineFullQuad");
const benchratio::Pair perspectiveFull("BM_TexturePerspectiveFullQuad", "BM_LlvmpipePerspectiveFullQuad");
const benchratio::Pair affineSmall("BM_TextureAffineSmallQuads", "BM_LlvmpipeAffineSmallQuads");
const benchratio::Pair perspectiveSmall("BM_TexturePerspectiveSmallQuads",
                                        "BM_LlvmpipePerspectiveSmallQuads");

} // namespace texturerasterbench
