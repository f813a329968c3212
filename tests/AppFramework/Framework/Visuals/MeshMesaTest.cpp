// The mesh pipeline's drawing against Mesa: 1,000 triangles projected with culling 1 and filled flat without
// anti-aliasing through a commune's 2-D drawer, and the same mesh's triangles (culling 0, the same order)
// drawn by llvmpipe off screen through OSMesa with glOrtho over the desktop and GL_CULL_FACE, which must drop
// exactly the triangles our culling drops. The pictures must agree everywhere except on triangle edges.
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro and Clang through __has_feature. The latter is
// called in a nested #if because a preprocessor that lacks it could not parse the call.
#define MESH_MESA_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MESH_MESA_LSAN 1
#endif
#endif
#ifdef MESH_MESA_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace meshmesa_test {

constexpr int kW = 1024, kH = 768; // the desktop without a runtime

// OSMesa's own GL entry points (the program also links the window code's GL dispatch).
struct Gl {
    // decltype reads just the type of the declaration, so naming ::glBegin here creates no
    // reference to the program's own GL function.
    decltype(&::glBegin) Begin = nullptr;
    decltype(&::glEnd) End = nullptr;
    decltype(&::glColor4ub) Color4ub = nullptr;
    decltype(&::glVertex2f) Vertex2f = nullptr;
    decltype(&::glClear) Clear = nullptr;
    decltype(&::glClearColor) ClearColor = nullptr;
    decltype(&::glViewport) Viewport = nullptr;
    decltype(&::glMatrixMode) MatrixMode = nullptr;
    decltype(&::glLoadIdentity) LoadIdentity = nullptr;
    decltype(&::glOrtho) Ortho = nullptr;
    decltype(&::glEnable) Enable = nullptr;
    decltype(&::glDisable) Disable = nullptr;
    decltype(&::glCullFace) CullFace = nullptr;
    decltype(&::glFinish) Finish = nullptr;
    // F is deduced from the member passed in, so the untyped address is cast to exactly that
    // function's signature.
    template <class F> static void load(F& f, const char* name) {
        f = reinterpret_cast<F>(OSMesaGetProcAddress(name));
    }
    // A name that OSMesa does not know leaves a null pointer and makes the result false, which
    // stops the test before a call through it.
    bool load() {
        load(Begin, "glBegin");
        load(End, "glEnd");
        load(Color4ub, "glColor4ub");
        load(Vertex2f, "glVertex2f");
        load(Clear, "glClear");
        load(ClearColor, "glClearColor");
        load(Viewport, "glViewport");
        load(MatrixMode, "glMatrixMode");
        load(LoadIdentity, "glLoadIdentity");
        load(Ortho, "glOrtho");
        load(Enable, "glEnable");
        load(Disable, "glDisable");
        load(CullFace, "glCullFace");
        load(Finish, "glFinish");
        return Begin && End && Color4ub && Vertex2f && Clear && ClearColor && Viewport && MatrixMode &&
               LoadIdentity && Ortho && Enable && Disable && CullFace && Finish;
    }
};

// Gives each triangle three corners of its own, 3000 positions for 1000 triangles. The seed is
// fixed, but the standard leaves the distributions' algorithm open, so another library may yield
// other triangles; the test's thresholds are loose enough not to name an exact count.
MeshAsset randomMesh() {
    MeshAsset mesh("random");
    std::mt19937 rng(1000);
    std::uniform_real_distribution<float> centre(-350.0f, 350.0f), depth(-200.0f, 200.0f),
        side(-30.0f, 30.0f);
    for (int t = 0; t < 1000; ++t) {
        // Before projection the corners stay within 350 + 30 = 380 across and 280 + 30 = 310 down,
        // inside the half desktop of 512 by 384.
        const float x = centre(rng), y = centre(rng) * 0.8f, z = depth(rng);
        for (int k = 0; k < 3; ++k)
            mesh.AddPosition({x + side(rng), y + side(rng), z + side(rng)});
    }
    mesh.SetPrimitiveCount(1000);
    return mesh;
}

TEST(MeshMesa, FlatTrianglesMatchLlvmpipe) {
    // The driver reads both variables when it starts, so they must be set before the context is
    // created. Zero threads makes llvmpipe rasterise in the calling thread.
    setenv("LP_NUM_THREADS", "0", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    ICamera camera;
    const MeshAsset mesh = randomMesh();
    MaterialAsset material{0xFFE0A060u};
    ITransform2d place;
    place.tx = kW / 2.0f;
    place.ty = kH / 2.0f;
    place.m_flags = ITransform2d::kTranslate;
    std::vector<MeshAsset::Triangle> kept, all;
    // The two calls differ in the culling value alone, so whatever is missing from `kept` was
    // dropped by culling.
    camera.TransformMesh(place, ITransform3d(), &mesh, &material, {false, 1, false, true}, kept, nullptr);
    camera.TransformMesh(place, ITransform3d(), &mesh, &material, {false, 0, false, true}, all, nullptr);
    // Guards against a comparison that proves nothing: culling must leave a good number of
    // triangles and must also remove some.
    ASSERT_GT(kept.size(), 300u);
    ASSERT_LT(kept.size(), all.size());

    // Ours.
    auto* canvas = new qxSkiaCanvas(nullptr);
    ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kW, kH, kPix32Alpha));
    IArtistCommune commune(kPix32Alpha, nullptr);
    commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
    commune.AttachCanvas(canvas);
    camera.DrawMesh(commune.GetPrimitiveDrawer(), place, {false, 1, false, true}, kept);
    std::vector<uint32_t> ours(size_t(kW) * kH);
    const uint8_t* p = canvas->GetPtr(true, kMemoryRead);
    // Copied row by row because the canvas's stride may be larger than kW * 4 bytes.
    for (int y = 0; y < kH; ++y)
        std::memcpy(&ours[size_t(y) * kW], p + size_t(y) * size_t(canvas->GetStride()), size_t(kW) * 4);
    canvas->ReturnPtr();
    // The commune lives until the end of the test, so the canvas is detached before it is
    // released.
    commune.AttachCanvas(nullptr);
    SmartBody::release(canvas);

    // Mesa's: the corners in the order the pipeline gives them, GL culling back faces. Mesa keeps a few
    // objects of a destroyed context that the leak checker would report as ours.
    std::vector<uint32_t> gl(size_t(kW) * kH);
#ifdef MESH_MESA_LSAN
    __lsan::ScopedDisabler mesaKeepsSome;
#endif
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_BGRA, 0, 0, 0, nullptr);
    ASSERT_NE(context, nullptr);
    // OSMesa draws straight into gl's storage, so the vector must keep its size and outlive the
    // context.
    ASSERT_TRUE(OSMesaMakeCurrent(context, gl.data(), GL_UNSIGNED_BYTE, kW, kH));
    // Puts the top row first in memory, as in the rows copied from the canvas.
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    Gl g;
    ASSERT_TRUE(g.load());
    g.Viewport(0, 0, kW, kH);
    g.MatrixMode(GL_PROJECTION);
    g.LoadIdentity();
    // Bottom is given as +384 and top as -384, so y grows downwards as on the canvas, and (0, 0)
    // falls on the centre where `place` puts it.
    g.Ortho(-kW / 2.0, kW / 2.0, kH / 2.0, -kH / 2.0, -1, 1);
    g.MatrixMode(GL_MODELVIEW);
    g.LoadIdentity();
    g.Disable(GL_DEPTH_TEST);
    // Dithering is on by default in GL and could shift colours that are compared to within 1.
    g.Disable(GL_DITHER);
    g.Enable(GL_CULL_FACE);
    g.CullFace(GL_BACK);
    g.ClearColor(0, 0, 0, 0);
    g.Clear(GL_COLOR_BUFFER_BIT);
    g.Begin(GL_TRIANGLES);
    for (const MeshAsset::Triangle& t : all) {
        // The colour is packed as alpha, red, green, blue from the top byte: 0xFFE0A060 is passed
        // as 224, 160, 96, 255. Set once per triangle, it gives a flat fill.
        g.Color4ub(GLubyte(t.color >> 16), GLubyte(t.color >> 8), GLubyte(t.color), GLubyte(t.color >> 24));
        for (int k : {0, 1, 2})
            g.Vertex2f(t.c[k].x, t.c[k].y);
    }
    g.End();
    // Drawing may still be pending until this returns; the buffer is read afterwards.
    g.Finish();
    OSMesaDestroyContext(context);

    // Pixels within a pixel of an edge are left out: the two rasterisers may decide them differently.
    std::vector<bool> edge(size_t(kW) * kH, false);
    for (const MeshAsset::Triangle& t : all)
        for (int k = 0; k < 3; ++k) {
            const auto& a = t.c[k];
            const auto& b = t.c[(k + 1) % 3];
            const float len = std::hypot(b.x - a.x, b.y - a.y);
            // Samples lie less than a quarter pixel apart: a length of 10 gives 41 steps. The
            // added 1 keeps a zero-length edge from dividing by zero.
            const int steps = int(len * 4) + 1;
            for (int i = 0; i <= steps; ++i) {
                const float x = a.x + (b.x - a.x) * float(i) / float(steps) + kW / 2.0f;
                const float y = a.y + (b.y - a.y) * float(i) / float(steps) + kH / 2.0f;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // floor, not truncation, so that -0.5 belongs to pixel -1 instead of 0.
                        const int px = int(std::floor(x)) + dx, py = int(std::floor(y)) + dy;
                        if (px >= 0 && px < kW && py >= 0 && py < kH)
                            edge[size_t(py) * kW + size_t(px)] = true;
                    }
            }
        }
    size_t compared = 0, differing = 0, painted = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (edge[i])
            continue;
        ++compared;
        painted += ours[i] != 0;
        int worst = 0;
        // Compares the four 8-bit channels separately and keeps the largest difference; 1 is
        // allowed for rounding.
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((ours[i] >> shift) & 255) - int((gl[i] >> shift) & 255)));
        // The count rises for each differing pixel, but just the first five are printed.
        if (worst > 1 && differing++ < 5)
            ADD_FAILURE() << "pixel " << i % kW << ", " << i / kW << ": " << std::hex << ours[i]
                          << " against " << gl[i];
    }
    EXPECT_EQ(differing, 0u) << "of " << compared << " pixels compared";
    // Two blank pictures would agree as well, so a minimum of painted pixels is required.
    EXPECT_GT(painted, 20000u);
}

} // namespace meshmesa_test
