// The camera's mesh pipeline: culling, depth rejection, lighting and order against a NumPy computation of the
// same rules, the lighting rule's corner cases, and the hit test's edges.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Visuals/ICameraMesh.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Values/IVariant.h"

namespace cameramesh_test {

using Tris = std::vector<MeshAsset::Triangle>;

// Builds the twelve-triangle cube that both the camera and the reference computation take as
// input. Its corners lie at plus and minus 0.5, which the exact depths and bounds in
// CubeCullingAndOrder rely on.
MeshAsset unitCube() {
    MeshAsset cube("defaultcube");
    MeshGenerator::GenerateUnitCube(cube);
    return cube;
}

// The braces fill the fields by position: inherit, culling, wireframe, lighting. Inherit stays
// false so that the culling and lighting given here are used instead of the camera's own.
ICamera::RenderState state(int culling, bool lighting = true) {
    return ICamera::RenderState{false, culling, false, lighting};
}

// The 4x4 matrix of a scale by s, then turns of rx about x and ry about y (degrees).
ITransform3d scaledTurn(float s, float rx, float ry) {
    const float a = rx * 3.14159265f / 180.0f, b = ry * 3.14159265f / 180.0f;
    // The arrays are laid out row by row, with each 4x4 row's last entry as its translation, which
    // is 0 here. A sign swapped between the two sines would turn the cube the other way and change
    // which faces are culled.
    const float rX[16] = {1, 0, 0, 0, 0, std::cos(a), -std::sin(a), 0, 0, std::sin(a), std::cos(a),
                          0, 0, 0, 0, 1};
    const float rY[16] = {std::cos(b),  0, std::sin(b), 0, 0, 1, 0, 0,
                          -std::sin(b), 0, std::cos(b), 0, 0, 0, 0, 1};
    const float sc[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
    ITransform3d t, u;
    // The nesting gives rY * (rX * sc). The scale is uniform, so its place in the product makes no
    // difference, but swapping the two turns would place the cube differently.
    t.Multiply(ITransform3d(rX), ITransform3d(sc));
    u.Multiply(ITransform3d(rY), t);
    return u;
}

// Four parallel lists: index i in each describes the same triangle, which holds as long as every
// record carries all four keys. In corners, coordinate j of corner k is at 3 * k + j.
struct Reference {
    std::vector<std::array<float, 9>> corners;
    std::vector<bool> facing;
    std::vector<float> depth;
    std::vector<uint32_t> colour;
};

// Runs the NumPy computation for the scene and reads its records back (a small reader of its JSON: numbers,
// booleans and brackets only).
Reference numpyReference(const std::string& json) {
    const std::string path = testsupport::writeTempFile(json);
    std::string out = testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/Framework/mesh_reference.py"), "pipeline",
         path});
    // Turning the punctuation into blanks lets the stream split the text into plain words. For
    // example, "facing":true, becomes the two words facing and true, and nested corner brackets
    // vanish, leaving nine numbers in a row.
    for (char& c : out)
        if (c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':' || c == '"')
            c = ' ';
    std::istringstream in(out);
    Reference r;
    std::string word;
    // A key decides how many of the following words are taken as its values; unknown words are
    // skipped. Output without any known key gives four empty lists, which the size checks in
    // AgreesWithNumPy then turn into a failure.
    while (in >> word) {
        if (word == "corners") {
            std::array<float, 9> c{};
            for (float& v : c)
                in >> v;
            r.corners.push_back(c);
        } else if (word == "facing") {
            in >> word;
            r.facing.push_back(word == "true");
        } else if (word == "depthKey") {
            float d;
            in >> d;
            r.depth.push_back(d);
        } else if (word == "colour") {
            // Colours arrive as unsigned decimals up to 4294967295, more than a signed 32-bit
            // integer holds, so they are read at 64 bits and then narrowed.
            uint64_t c;
            in >> c;
            r.colour.push_back(uint32_t(c));
        }
    }
    return r;
}

// One input for both sides of the comparison: the camera gets it through its setters and
// TransformMesh, the script through sceneJson. The scene table fills it by position, so the order
// of the members matters.
struct Scene {
    const char* name;
    ITransform2d t2;
    ITransform3d t3;
    ICamera::Vec3 cameraPos;
    float nearDist, farDist;
    ICamera::LightProps light;
    uint32_t material;
    int culling;
    bool lighting;
};

std::string sceneJson(const Scene& s, const MeshAsset& mesh) {
    std::ostringstream j;
    // Nine significant digits are enough to bring any float back unchanged, so the script starts
    // from the same values as the camera and differences come from the arithmetic alone.
    j.precision(9);
    // The 2D placement goes out as two rows, a b tx and c d ty, not in the order of its
    // parameters. Its m_flags are not sent, so they must agree with the values for both sides to
    // compute the same placement.
    j << "{\"W\":1024,\"H\":768,\"near\":" << s.nearDist << ",\"far\":" << s.farDist << ",\"cam\":["
      << s.cameraPos.x << ',' << s.cameraPos.y << ',' << s.cameraPos.z << "],\"t2\":[" << s.t2.a << ','
      << s.t2.b << ',' << s.t2.tx << ',' << s.t2.c << ',' << s.t2.d << ',' << s.t2.ty << "],\"t3\":[";
    for (int i = 0; i < 16; ++i)
        j << (i ? "," : "") << s.t3.Values()[i];
    j << "],\"diffuse\":" << s.light.diffuseClr << ",\"ambient\":" << s.light.ambientClr << ",\"dir\":["
      << s.light.dir.x << ',' << s.light.dir.y << ',' << s.light.dir.z << "],\"material\":" << s.material
      << ",\"culling\":" << s.culling << ",\"lighting\":" << (s.lighting ? "true" : "false") << ",\"tris\":[";
    // The positions form one flat list of corners, three in a row for each triangle, without a
    // level of brackets for the triangles themselves.
    for (size_t i = 0; i < mesh.m_positions.size(); ++i)
        j << (i ? "," : "") << '[' << mesh.m_positions[i].x << ',' << mesh.m_positions[i].y << ','
          << mesh.m_positions[i].z << ']';
    j << "]}";
    return j.str();
}

// Compares byte by byte so that a carry between channels does not count: 0xFF800000 against
// 0xFF7F0000 gives 1 (0x80 - 0x7F), though the whole numbers differ by 0x10000. The casts to int
// keep the subtraction from wrapping below zero.
int channelDiff(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return worst;
}

TEST(CameraMesh, CubeCullingAndOrder) {
    ICamera camera;
    const MeshAsset cube = unitCube();
    const MaterialAsset white;
    Tris tris;
    tRect<float> bounds;
    // The same list serves for all calls in this test, and the expected counts 2, 12, 10 and 2
    // hold because each call replaces its contents instead of appending.
    camera.TransformMesh(ITransform2d(), ITransform3d(), &cube, &white, state(1), tris, &bounds);
    ASSERT_EQ(tris.size(), 2u) << "only the face towards the camera";
    for (const auto& t : tris)
        for (const auto& c : t.c)
            EXPECT_EQ(c.z, -500.0f + 0.5f + 0.1f) << "z' = view depth + near";
    // x' = x - hw, y' = y - hh for the identity placement.
    EXPECT_FLOAT_EQ(bounds.left, -0.5f - 512.0f);
    // Bottom is the larger y, 0.5 - 384 = -383.5, and left the smaller x, -512.5. The offsets are
    // half of the 1024 by 768 desktop that sceneJson also writes.
    EXPECT_FLOAT_EQ(bounds.bottom, 0.5f - 384.0f);

    camera.TransformMesh(ITransform2d(), ITransform3d(), &cube, &white, state(0), tris, nullptr);
    ASSERT_EQ(tris.size(), 12u);
    // The ten with d >= 0 first (side faces have d = 0 exactly), the two towards the camera last.
    for (size_t i = 0; i < 12; ++i) {
        const auto& c = tris[i].c;
        // Twice the signed area of the projected triangle. Side faces project to a line, and these
        // coordinates are exact in a float, so the products cancel to 0 without rounding. Eight
        // side triangles and two at the back make the ten.
        const float d = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
        EXPECT_EQ(d >= 0.0f, i < 10) << i;
    }
    // Culling 2 keeps just what culling 1 drops: 12 - 2 = 10.
    camera.TransformMesh(ITransform2d(), ITransform3d(), &cube, &white, state(2), tris, nullptr);
    EXPECT_EQ(tris.size(), 10u);

    // A shape's state that inherits takes the camera's culling.
    ICamera::RenderState inherit = state(0);
    // The shape's own culling 0 would give 12 triangles; the 2 expected below can come only from
    // the camera's culling 1.
    inherit.inheritFromCamera = true;
    camera.SetRenderState(state(1));
    camera.TransformMesh(ITransform2d(), ITransform3d(), &cube, &white, inherit, tris, nullptr);
    EXPECT_EQ(tris.size(), 2u);
}

TEST(CameraMesh, EmptyAndMissingMeshes) {
    ICamera camera;
    MeshAsset empty("e");
    // The list and the rectangle start out filled, so a call that returned early without touching
    // its outputs would be noticed.
    Tris tris(3);
    tRect<float> bounds(1, 2, 3, 4);
    camera.TransformMesh(ITransform2d(), ITransform3d(), &empty, nullptr, state(0), tris, &bounds);
    EXPECT_TRUE(tris.empty());
    EXPECT_EQ(bounds.left + bounds.top + bounds.right + bounds.bottom, 0.0f) << "empty bounds";
    camera.TransformMesh(ITransform2d(), ITransform3d(), nullptr, nullptr, state(0), tris, &bounds);
    EXPECT_TRUE(tris.empty());
}

TEST(CameraMesh, AgreesWithNumPy) {
    ITransform2d placed;
    placed.tx = 300;
    placed.ty = 200;
    // The fields are assigned directly, so the flag saying that the matrix translates is set along
    // with them.
    placed.m_flags = ITransform2d::kTranslate;
    ITransform2d turned;
    turned.SetViaParameters(600, 400, 30, 1.5f, 0.75f);
    // The direction has length 1 (0.36 + 0.64) and both colours are opaque. SetGlobalLight
    // normalises and forces alpha to 255, while the script gets these raw values, so other input
    // could make the two sides differ.
    ICamera::LightProps coloured{0xFFC08040u, 0xFF102030u, {0.6f, 0.0f, 0.8f}};
    const ICamera::LightProps plain;
    // In the last two scenes a depth limit cuts through the cube. Its centre is 500 from the
    // camera, so far = 480 loses the back part; with the camera at the origin, inside the cube,
    // near = 20 loses what lies too close or behind.
    const std::vector<Scene> scenes = {
        {"default shape, culling 0",
         placed,
         scaledTurn(100, 25, 25),
         {0, 0, -500},
         0.1f,
         1000,
         plain,
         0xFFFFFFFF,
         0,
         true},
        {"default shape, culling 1",
         placed,
         scaledTurn(100, 25, 25),
         {0, 0, -500},
         0.1f,
         1000,
         plain,
         0xFFFFFFFF,
         1,
         true},
        {"culling 2, coloured light and material",
         turned,
         scaledTurn(80, -40, 70),
         {20, -10, -500},
         0.1f,
         1000,
         coloured,
         0x80FF8010u,
         2,
         true},
        {"lighting off",
         turned,
         scaledTurn(80, 10, 130),
         {0, 0, -500},
         0.1f,
         1000,
         coloured,
         0x40123456u,
         0,
         false},
        {"far plane rejects the back",
         placed,
         scaledTurn(100, 25, 25),
         {0, 0, -500},
         0.1f,
         480,
         plain,
         0xFFFFFFFF,
         0,
         true},
        {"near plane rejects the front",
         placed,
         scaledTurn(100, 25, 25),
         {0, 0, 0},
         20.0f,
         1000,
         coloured,
         0xFFFFFFFF,
         0,
         true},
    };
    const MeshAsset cube = unitCube();
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        ICamera camera;
        camera.SetCameraPos(s.cameraPos.x, s.cameraPos.y, s.cameraPos.z);
        camera.SetFrustumNearFar(s.nearDist, s.farDist);
        camera.SetGlobalLight(s.light);
        const MaterialAsset material{s.material};
        Tris tris;
        camera.TransformMesh(s.t2, s.t3, &cube, &material, state(s.culling, s.lighting), tris, nullptr);
        const Reference ref = numpyReference(sceneJson(s, cube));
        // The sizes must agree before matching begins: with one-to-one matching below, equal
        // counts also mean that no triangle of the reference is left over.
        ASSERT_EQ(tris.size(), ref.corners.size());
        EXPECT_GT(tris.size(), 0u);
        // Marks records already matched, so that two output triangles cannot both claim the same
        // record.
        std::vector<bool> used(ref.corners.size(), false);
        size_t previous = SIZE_MAX;
        for (const MeshAsset::Triangle& t : tris) {
            size_t match = SIZE_MAX;
            // Searches for the first free record whose nine coordinates all agree. Corner k is
            // compared with corner k, so the winding and the starting corner must agree too, and
            // the tolerance of 0.01 absorbs float rounding at coordinates of several hundred.
            for (size_t r = 0; r < ref.corners.size() && match == SIZE_MAX; ++r) {
                float worst = 0;
                for (int k = 0; k < 3; ++k) {
                    worst = std::max(worst, std::fabs(t.c[k].x - ref.corners[r][3 * k]));
                    worst = std::max(worst, std::fabs(t.c[k].y - ref.corners[r][3 * k + 1]));
                    worst = std::max(worst, std::fabs(t.c[k].z - ref.corners[r][3 * k + 2]));
                }
                if (!used[r] && worst < 1e-2f)
                    match = r;
            }
            ASSERT_NE(match, SIZE_MAX) << "a triangle NumPy does not keep";
            used[match] = true;
            // One step per channel is allowed, since a product that lands near a whole number may
            // be cut to either side of it.
            EXPECT_LE(channelDiff(t.color, ref.colour[match]), 1)
                << std::hex << t.color << " against " << ref.colour[match];
            if (!s.lighting) {
                EXPECT_EQ(t.color, s.material);
            }
            // Facing ones first; within a group from far to near.
            if (previous != SIZE_MAX) {
                // True counts as 1, so going from 1 to 0 passes and from 0 to 1 fails. Facing
                // stands for d >= 0, the triangles culling 1 drops, not those turned to the
                // camera.
                EXPECT_GE(int(ref.facing[previous]), int(ref.facing[match]));
                if (ref.facing[previous] == ref.facing[match]) {
                    // The larger key is the farther triangle. The slack lets triangles of
                    // practically equal depth come in either order.
                    EXPECT_GE(ref.depth[previous] + 1e-3f, ref.depth[match]);
                }
            }
            previous = match;
        }
    }
}

TEST(CameraMesh, LightingRule) {
    struct Case {
        uint32_t diffuse, ambient, material;
        float lightDot;
        uint32_t expected;
    };
    // Each colour channel is ambient + diffuse * material * max(0, -lightDot), capped at 255 and
    // cut to a whole number; alpha is the material's. In the fourth case 0x20 + 127.5 = 159.5
    // gives 0x9F, where rounding up would give 0xA0.
    const Case cases[] = {
        {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, -1.0f, 0xFFFFFFFF}, // facing the light
        {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0.0f, 0xFF000000},  // edge-on: ambient only
        {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 1.0f, 0xFF000000},  // turned away: clamped at 0
        {0xFFFFFFFF, 0xFF204060, 0x00FFFFFF, -0.5f, 0x009FBFDF}, // ambient added, not scaled; material alpha
        {0xFF808080, 0xFF000000, 0xFFFF0000, -1.0f, 0xFF800000}, // diffuse times material
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, -1.0f, 0xFFFFFFFF}, // sum capped at 1
        {0xFFFFFFFF, 0xFF102030, 0xFFFFFFFF, NAN, 0xFF102030},   // no direction: ambient
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraMesh::LitColor(c.diffuse, c.ambient, c.material, c.lightDot), c.expected)
            << std::hex << c.expected;

    // A degenerate triangle survives culling 0 and 2... no: d = 0 counts as facing, so culling 1 drops it and
    // 2 keeps it; its lightDot is 0 and its colour the ambient one.
    MeshAsset flat("flat");
    // Three equal points give an area of 0 and no usable normal, so neither the facing nor the
    // light has a direction to go by.
    for (int i = 0; i < 3; ++i)
        flat.AddPosition({1, 1, 0});
    flat.SetPrimitiveCount(1);
    ICamera camera;
    camera.SetGlobalLight(ICamera::LightProps{0xFFFFFFFF, 0xFF405060, {0, 0, 1}});
    const MaterialAsset white;
    Tris tris;
    camera.TransformMesh(ITransform2d(), ITransform3d(), &flat, &white, state(1), tris, nullptr);
    EXPECT_TRUE(tris.empty());
    camera.TransformMesh(ITransform2d(), ITransform3d(), &flat, &white, state(2), tris, nullptr);
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0].color, 0xFF405060u);
}

TEST(CameraMesh, HitDetectionEdges) {
    // An empty mesh is never hit, wherever the point lies.
    EXPECT_FALSE(ICamera::HitDetectMesh(tPoint<int>(512, 384), {}));
    // Corners relative to the desktop centre (512, 384). `towards` has d < 0 (turned to the camera), `away`
    // the same triangle wound the other way.
    MeshAsset::Triangle towards, away;
    // With these corners d = 0 * 0 - 10 * 10 = -100. Swapping the last two corners in `away` gives
    // +100 for the same area on screen.
    towards.c[0] = {0, 0, 0};
    towards.c[1] = {0, 10, 0};
    towards.c[2] = {10, 0, 0};
    away.c[0] = towards.c[0];
    away.c[1] = towards.c[2];
    away.c[2] = towards.c[1];
    struct Case {
        int x, y;
        bool towards, away;
    };
    // A point on an edge has an edge product of 0, which counts as inside for `towards` but
    // outside for `away`. The slanted edge is x + y = 10, so (5, 5) lies on it and (6, 6) beyond
    // it.
    const Case cases[] = {
        {512 + 3, 384 + 3, true, true},    // inside
        {512 + 5, 384 + 0, true, false},   // on the edge along y = 0
        {512 + 0, 384 + 5, true, false},   // on the edge along x = 0
        {512 + 5, 384 + 5, true, false},   // on the slanted edge
        {512 + 0, 384 + 0, true, false},   // a corner
        {512 + 6, 384 + 6, false, false},  // just outside the slanted edge
        {512 - 1, 384 + 3, false, false},  // left of it
        {512 + 20, 384 + 20, false, false} // far away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x - 512 << ", " << c.y - 384);
        EXPECT_EQ(ICamera::HitDetectMesh(tPoint<int>(c.x, c.y), {towards}), c.towards);
        EXPECT_EQ(ICamera::HitDetectMesh(tPoint<int>(c.x, c.y), {away}), c.away);
        // With `away` first, an edge point misses the first triangle and must still find the
        // second, so the search may not stop at a miss.
        EXPECT_EQ(ICamera::HitDetectMesh(tPoint<int>(c.x, c.y), {away, towards}), c.towards || c.away);
    }
}

} // namespace cameramesh_test
