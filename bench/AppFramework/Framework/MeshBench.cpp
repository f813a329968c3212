// The camera's mesh pipeline on a 10,000-triangle mesh: projecting, culling, lighting and sorting it
// (TransformMesh) and filling the result through a commune's 2-D drawer (DrawMesh) on a 1024x768 canvas,
// against Cairo filling the same projected triangles in the same colours directly; and reading OBJ text
// against libtinyobjloader on the same generated file.
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <tiny_obj_loader.h>

#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "Support/BenchRatios.h"

namespace {

// Measures two separate things: drawing a lit mesh and parsing OBJ text, each paired with a
// library doing comparable work. The mesh benchmarks all start from benchMesh and the same render
// state, and pass a triangle list from TransformMesh either to DrawMesh or to Cairo. The two
// parsers read the one string that benchObj generates. Fixed random seeds keep the input the same
// from one benchmark to the next.
constexpr int kMeshTriangles = 10000;
constexpr int kMeshW = 1024, kMeshH = 768;

// Small triangles scattered over a sphere of radius 300, each about 12 px across.
MeshAsset benchMesh() {
    MeshAsset mesh("bench");
    // The fixed seed gives each mesh benchmark the same triangles, which the comparison relies on.
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0.0f, 1.0f);
    std::uniform_real_distribution<float> jitter(-6.0f, 6.0f);
    for (int t = 0; t < kMeshTriangles; ++t) {
        float x = n(rng), y = n(rng), z = n(rng);
        // Three normal samples scaled to unit length spread evenly over the sphere. The small term
        // keeps the division defined should all three be zero.
        const float len = std::sqrt(x * x + y * y + z * z) + 1e-6f;
        x = x / len * 300.0f;
        y = y / len * 300.0f;
        z = z / len * 300.0f;
        for (int k = 0; k < 3; ++k)
            mesh.AddPosition({x + jitter(rng), y + jitter(rng), z + jitter(rng)});
    }
    // No index list is added: the 30,000 positions are taken three at a time, in the order they
    // were added.
    mesh.SetPrimitiveCount(kMeshTriangles);
    return mesh;
}

ITransform2d benchPlacement() {
    ITransform2d t;
    t.tx = kMeshW / 2.0f;
    t.ty = kMeshH / 2.0f;
    t.m_flags = ITransform2d::kTranslate;
    return t;
}

void BM_MeshTransformAndDraw(benchmark::State& state) {
    const MeshAsset mesh = benchMesh();
    ICamera camera;
    const MaterialAsset material;
    const ICamera::RenderState rs{false, 0, false, true};
    auto* canvas = new qxSkiaCanvas(nullptr);
    canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kMeshW, kMeshH, kPix32Alpha);
    IArtistCommune commune(kPix32Alpha, nullptr);
    commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
    commune.AttachCanvas(canvas);
    ITransform2d place = benchPlacement();
    std::vector<MeshAsset::Triangle> tris;
    for (auto _ : state) {
        camera.TransformMesh(benchPlacement(), ITransform3d(), &mesh, &material, rs, tris, nullptr);
        camera.DrawMesh(commune.GetPrimitiveDrawer(), place, rs, tris);
        benchmark::DoNotOptimize(tris.data());
    }
    // The commune lives until the end of the function, so it must let go of the canvas before the
    // canvas is released.
    commune.AttachCanvas(nullptr);
    SmartBody::release(canvas);
}
BENCHMARK(BM_MeshTransformAndDraw)->Unit(benchmark::kMillisecond);

void BM_CairoFillProjectedTriangles(benchmark::State& state) {
    const MeshAsset mesh = benchMesh();
    ICamera camera;
    const MaterialAsset material;
    const ICamera::RenderState rs{false, 0, false, true};
    std::vector<MeshAsset::Triangle> tris;
    // Projected once, outside the timing. The Cairo side of the pair therefore pays only for
    // filling, while BM_MeshTransformAndDraw also pays for the projection on every iteration.
    camera.TransformMesh(benchPlacement(), ITransform3d(), &mesh, &material, rs, tris, nullptr);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kMeshW, kMeshH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // The same shift to (512, 384) that DrawMesh gets from benchPlacement, because the projected
    // corners are relative to the centre of the canvas.
    cairo_translate(cr, kMeshW / 2.0, kMeshH / 2.0);
    for (auto _ : state) {
        for (const MeshAsset::Triangle& t : tris) {
            cairo_move_to(cr, t.c[0].x, t.c[0].y);
            cairo_line_to(cr, t.c[1].x, t.c[1].y);
            cairo_line_to(cr, t.c[2].x, t.c[2].y);
            cairo_close_path(cr);
            // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF804020
            // gives red 128/255, green 64/255, blue 32/255 and alpha 1.
            cairo_set_source_rgba(cr, ((t.color >> 16) & 255) / 255.0, ((t.color >> 8) & 255) / 255.0,
                                  (t.color & 255) / 255.0, (t.color >> 24) / 255.0);
            // Filling also clears the current path, so the next triangle starts from an empty one.
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFillProjectedTriangles)->Unit(benchmark::kMillisecond);

// The projection alone (how the pair's time divides between projecting and drawing).
void BM_MeshTransformOnly(benchmark::State& state) {
    const MeshAsset mesh = benchMesh();
    ICamera camera;
    const MaterialAsset material;
    const ICamera::RenderState rs{false, 0, false, true};
    std::vector<MeshAsset::Triangle> tris;
    for (auto _ : state) {
        camera.TransformMesh(benchPlacement(), ITransform3d(), &mesh, &material, rs, tris, nullptr);
        benchmark::DoNotOptimize(tris.data());
    }
}
BENCHMARK(BM_MeshTransformOnly)->Unit(benchmark::kMillisecond);

const benchratio::Pair meshPair("BM_MeshTransformAndDraw", "BM_CairoFillProjectedTriangles");

// 30,000 vertices and 10,000 faces, triangles and quadrilaterals in the token forms a, a/t/n and a//n.
const std::string& benchObj() {
    // Built on the first call and kept, so both parsers get identical bytes.
    static const std::string text = [] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> c(-100.0f, 100.0f);
        std::ostringstream o;
        for (int i = 0; i < 30000; ++i)
            o << "v " << c(rng) << ' ' << c(rng) << ' ' << c(rng) << '\n';
        // One texture coordinate and one normal are enough, as each face token that names them
        // uses index 1.
        o << "vt 0 0\nvn 0 0 1\n";
        for (int f = 0; f < 10000; ++f) {
            // Even faces are triangles and odd ones quadrilaterals, 5,000 of each. The token form
            // below cycles by three, so all six pairings of shape and form occur: face 0 is a
            // triangle of plain indices, face 1 a quadrilateral with a/1/1, face 2 a triangle with
            // a//1.
            const int corners = 3 + f % 2;
            o << 'f';
            for (int k = 0; k < corners; ++k) {
                // OBJ indices start at 1, so the range is 1 to 30,000.
                const int v = 1 + int(rng() % 30000);
                o << ' ' << v << (f % 3 == 0 ? "" : f % 3 == 1 ? "/1/1" : "//1");
            }
            o << '\n';
        }
        return o.str();
    }();
    return text;
}

void BM_ObjParse(benchmark::State& state) {
    // Converted once before the loop, so the copy into the program's own string type is not timed.
    const QXString<char> text(benchObj());
    MeshAsset mesh("obj");
    for (auto _ : state) {
        mesh.LoadFromWavefrontObj(text);
        benchmark::DoNotOptimize(mesh.m_indices.data());
    }
    // Total bytes over all iterations, from which the library reports a throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ObjParse)->Unit(benchmark::kMillisecond);

void BM_TinyObjParse(benchmark::State& state) {
    tinyobj::ObjReaderConfig config;
    // Keeps the quadrilaterals whole instead of having the library split them into triangles.
    config.triangulate = false;
    for (auto _ : state) {
        tinyobj::ObjReader reader;
        reader.ParseFromString(benchObj(), "", config);
        benchmark::DoNotOptimize(reader.GetAttrib().vertices.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchObj().size()));
}
BENCHMARK(BM_TinyObjParse)->Unit(benchmark::kMillisecond);

const benchratio::Pair objPair("BM_ObjParse", "BM_TinyObjParse");

} // namespace
