// The mesh value: the OBJ reader's table of cases and the lines it skips, the editing operations and their
// change counts, the triangle builder, the unit cube against a NumPy computation of its table, and the reader
// against libtinyobjloader on generated triangle and quadrilateral files.
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include "AppFramework/Framework/Files/MeshAsset.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Values/IException.h"

namespace meshasset_test {

// Checks the mesh as a container of positions and optional indices that are grouped into
// triangles. Text goes through LoadFromWavefrontObj() and ends up as zero-based indices; the
// editing calls then change positions or indices in place and advance a change count. Transform()
// with an output leaves the mesh alone and fills a point list, from which BuildTriangle() picks
// three corners. Two independent computations, a Python script and tinyobjloader, supply the
// expected values for the cube and for generated files.
std::vector<uint32_t> indicesOf(const MeshAsset& mesh) {
    return mesh.m_indices;
}

// One OBJ text and the mesh it must give. The indices are zero-based, one less than the numbers in
// the text.
struct ObjCase {
    const char* name;
    const char* text;
    size_t positions;
    std::vector<uint32_t> indices;
    uint32_t primitives;
    bool indexed;
};

TEST(MeshAssetObj, TableOfTexts) {
    // In these rows a mesh becomes indexed only when a face is accepted, and the primitive count
    // is a third of the index count: a quad gives 6 indices and 2 primitives. In the bad index row
    // only "f 1 1 9" survives, as 0, 0, 8, although position 8 does not exist.
    const std::vector<ObjCase> cases = {
        {"one vertex, one face past it", "v 1 2 3\nf 1 2 3\n", 1, {0, 1, 2}, 1, true},
        {"quad split 0 1 2 / 0 2 3",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n",
         4,
         {0, 1, 2, 0, 2, 3},
         2,
         true},
        {"a/t/n tokens", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1/1/1 2/2/2 3/3/3\n", 3, {0, 1, 2}, 1, true},
        {"a//n tokens", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1//1 2//2 3//3\n", 3, {0, 1, 2}, 1, true},
        {"a/t tokens", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1/4 2/5 3/6\n", 3, {0, 1, 2}, 1, true},
        {"five and two vertices add nothing", "v 0 0 0\nf 1 2 3 4 5\nf 1 2\n", 1, {}, 0, false},
        {"no line feed: no lines at all", "v 1 2 3", 0, {}, 0, false},
        {"carriage returns, blanks, repeated spaces",
         "  v   1   2   3  \r\n\tv 4 5 6\r\nf  1  2  1 \r\n",
         2,
         {0, 1, 0},
         1,
         true},
        {"a tab after v is no separator", "v\t1 2 3\nv 1 2 3\n", 1, {}, 0, false},
        {"positions only", "v 0 0 0\nv 1 0 0\nv 1 1 0\n", 3, {}, 0, false},
        {"extra vertex values ignored", "v 1 2 3 1.0 0.5 0.5 0.5\n", 1, {}, 0, false},
        {"other lines ignored",
         "# c\nvt 0 0\nvn 0 0 1\no a\ng b\ns 1\nusemtl m\nmtllib x.mtl\n\nvx 1 2 3\nfx 1 2 3\n",
         0,
         {},
         0,
         false},
        // Script text: vertex lines short of three numbers, and faces naming 0, relative or non-numbers, add
        // nothing; indices past the positions stay.
        {"short vertex lines", "v 1 2\nv 1 2 x\nv nan 1 2\nv\nv 1 2 3\n", 1, {}, 0, false},
        {"bad face indices",
         "v 1 2 3\nf 0 1 1\nf -1 -2 -3\nf a b c\nf 1x 1 1\nf 1 1 99999999999\nf 1 1 9\n",
         1,
         {0, 0, 8},
         1,
         true},
    };
    for (const ObjCase& c : cases) {
        SCOPED_TRACE(c.name);
        MeshAsset mesh("m");
        mesh.LoadFromWavefrontObj(c.text);
        EXPECT_EQ(mesh.GetPositionCount(), c.positions);
        EXPECT_EQ(indicesOf(mesh), c.indices);
        EXPECT_EQ(mesh.GetPrimitiveCount(), c.primitives);
        EXPECT_EQ(mesh.IsIndexed(), c.indexed);
    }
}

TEST(MeshAssetObj, ValuesAndChangeCount) {
    MeshAsset mesh("m");
    // The old position and the claimed 5 primitives must both be gone after loading, which the
    // counts of 2 and 1 below confirm.
    mesh.AddPosition({9, 9, 9});
    mesh.SetPrimitiveCount(5);
    // Taken after the two edits above, so it measures the load alone: 1 + 2 vertices + 1 face + 2
    // gives an advance of 6.
    const int32_t before = mesh.m_changeCount;
    mesh.LoadFromWavefrontObj("v 1.5 -2 3e2\nv 0 0 0\nf 1 2 2\n");
    // One advance at the start, one per vertex and per face, two at the end.
    EXPECT_EQ(mesh.m_changeCount, before + 1 + 2 + 1 + 2);
    ASSERT_EQ(mesh.GetPositionCount(), 2u);
    EXPECT_EQ(mesh.GetPosition(0), (Point3f{1.5f, -2.0f, 300.0f}));
    EXPECT_EQ(mesh.GetPrimitiveCount(), 1u);
}

TEST(MeshAssetObj, TriangleNamingMissingPositionsIsAllZero) {
    MeshAsset mesh("m");
    mesh.LoadFromWavefrontObj("v 1 2 3\nf 1 2 3\n");
    MeshAsset::XformedData data;
    mesh.Transform(ITransform3d(), data);
    MeshAsset::Triangle tri;
    // Seeded with a value other than zero, so the check passes only if BuildTriangle() really
    // writes the corner.
    tri.c[0] = {7, 7, 7};
    mesh.BuildTriangle(0, data, tri);
    // Corner 0 is zero too, although its position 1 2 3 exists: one missing index blanks the whole
    // triangle.
    for (const auto& c : tri.c)
        EXPECT_TRUE(c.x == 0 && c.y == 0 && c.z == 0);
}

TEST(MeshAsset, ScriptAccessIsChecked) {
    MeshAsset mesh("m");
    mesh.AddPosition({1, 2, 3});
    mesh.AddIndex(4);
    EXPECT_EQ(mesh.GetIndex(0), 4u);
    EXPECT_THROW(mesh.GetPosition(1), IException);
    EXPECT_THROW(mesh.GetIndex(1), IException);
    // Fills the vector directly up to the cap, past the checks of AddPosition(), so that the next
    // checked call is the first one over it.
    for (size_t i = 1; i < MeshAsset::kMaxPositions; ++i)
        mesh.m_positions.push_back({});
    EXPECT_THROW(mesh.AddPosition({}), IException);
    EXPECT_EQ(mesh.GetPositionCount(), MeshAsset::kMaxPositions);
    // Two places are left and a triangle needs three. The refused call must add nothing, which the
    // two single indices after it prove by still fitting, with the third one refused.
    mesh.m_indices.resize(MeshAsset::kMaxIndices - 2);
    EXPECT_THROW(mesh.AddIndexedTriangle(1, 2, 3), IException) << "the three would pass the cap";
    mesh.AddIndex(1);
    mesh.AddIndex(2);
    EXPECT_THROW(mesh.AddIndex(3), IException);
    // An OBJ text with more vertices than a mesh may hold fails as a whole.
    std::string text;
    // The <= writes one vertex line more than the cap allows.
    for (size_t i = 0; i <= MeshAsset::kMaxPositions; ++i)
        text += "v 0 0 0\n";
    MeshAsset big("big");
    EXPECT_THROW(big.LoadFromWavefrontObj(text), IException);
}

TEST(MeshAsset, Editing) {
    MeshAsset mesh("m");
    // Two triangles of data, but four claimed: only the two are flipped.
    for (float i = 0; i < 6; ++i)
        mesh.AddPosition({i, 2 * i, -i});
    mesh.SetPrimitiveCount(4);
    // Six positions hold two triangles, so the valid count is 2 however many are claimed.
    EXPECT_EQ(mesh.GetValidPrimitiveCount(), 2u);
    int32_t count = mesh.m_changeCount;
    mesh.FlipTriangleWinding();
    // The count advances once for the whole operation and not once per triangle.
    EXPECT_EQ(mesh.m_changeCount, count + 1);
    // Flipping swaps the second and third corner of each triangle, so 0 1 2 becomes 0 2 1 and 3 4
    // 5 becomes 3 5 4.
    const float xs[6] = {0, 2, 1, 3, 5, 4};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(mesh.m_positions[i].x, xs[i]);
    // From here on the triangles are made from the indices, so the next flip reorders those and
    // leaves the positions alone.
    mesh.SetIndexed(true);
    mesh.AddIndexedTriangle(0, 1, 2);
    mesh.AddIndex(3);
    EXPECT_EQ(mesh.GetValidPrimitiveCount(), 1u) << "four indices hold one triangle";
    mesh.FlipTriangleWinding();
    // The fourth index belongs to no complete triangle and stays in place.
    EXPECT_EQ(indicesOf(mesh), (std::vector<uint32_t>{0, 2, 1, 3}));

    mesh.FlipPositionsAboutY();
    // The first flip moved the vertex with x = 2 and y = 4 to slot 1, hence -4.
    EXPECT_EQ(mesh.m_positions[1].y, -4.0f);
    mesh.CenterOnOrigin();
    // x spans 0..5, y -10..0, z -5..0.
    EXPECT_EQ(mesh.m_positions[0], (Point3f{-2.5f, 5.0f, 2.5f}));

    MeshAsset empty("e");
    count = empty.m_changeCount;
    // Without positions there is no box to centre, but the change count still advances by one.
    empty.CenterOnOrigin();
    EXPECT_EQ(empty.m_changeCount, count + 1);

    mesh.Reset();
    // The counts are unsigned, so the sum is 0 only when all three are.
    EXPECT_EQ(mesh.GetPositionCount() + mesh.GetIndexCount() + mesh.GetPrimitiveCount(), 0u);
    EXPECT_FALSE(mesh.IsIndexed());
}

TEST(MeshAsset, TransformsAndTriangleOrder) {
    MeshAsset mesh("m");
    mesh.AddPosition({1, 2, 3});
    mesh.AddPosition({4, 5, 6});
    mesh.AddPosition({7, 8, 9});
    mesh.SetPrimitiveCount(1);
    // Rows 0-2 scale and translate; row 3 gives w = x + 1.
    const float rows[16] = {2, 0, 0, 10, 0, 3, 0, 20, 0, 0, 4, 30, 1, 0, 0, 1};
    const ITransform3d m(rows);
    MeshAsset::XformedData data;
    const int32_t count = mesh.m_changeCount;
    mesh.Transform(m, data);
    EXPECT_EQ(mesh.m_changeCount, count) << "the const transform changes nothing";
    ASSERT_EQ(data.points.size(), 3u);
    EXPECT_EQ(data.points[1].x, 18.0f);
    EXPECT_EQ(data.points[1].w, 5.0f);
    MeshAsset::Triangle tri;
    mesh.BuildTriangle(0, data, tri);
    // Corners: vertex 0, then 2, then 1.
    EXPECT_EQ(tri.c[0].x, 12.0f);
    EXPECT_EQ(tri.c[1].x, 24.0f);
    EXPECT_EQ(tri.c[2].y, 35.0f);
    mesh.Transform(m);
    // The overload without an output changes the positions themselves and does not divide by w:
    // vertex 2 has w = 8, yet its x stays 2 * 7 + 10 = 24.
    EXPECT_EQ(mesh.m_positions[2], (Point3f{24.0f, 44.0f, 66.0f}));
}

TEST(MeshAsset, UnitCubeMatchesNumPy) {
    MeshAsset cube("defaultcube");
    MeshGenerator::GenerateUnitCube(cube);
    EXPECT_EQ(cube.m_changeCount, 41) << "the fill advances the count by 40";
    EXPECT_EQ(cube.GetPrimitiveCount(), 12u);
    EXPECT_FALSE(cube.IsIndexed());
    // The script prints 36 "p" lines with positions and then 12 "n" lines with a normal and an
    // outward flag; the two loops read them in that order.
    std::istringstream ref(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/Framework/mesh_reference.py"), "cube"}));
    std::string tag;
    for (size_t i = 0; i < 36; ++i) {
        Point3f p;
        ref >> tag >> p.x >> p.y >> p.z;
        ASSERT_EQ(tag, "p");
        EXPECT_EQ(cube.m_positions[i], p) << "position " << i;
    }
    for (size_t t = 0; t < 12; ++t) {
        float nx, ny, nz;
        int outward;
        ref >> tag >> nx >> ny >> nz >> outward;
        ASSERT_EQ(tag, "n");
        EXPECT_EQ(outward, 1) << "triangle " << t;
        // The cube is not indexed, so triangle t uses the three consecutive positions from 3 * t
        // on.
        const Point3f& a = cube.m_positions[3 * t];
        const Point3f& b = cube.m_positions[3 * t + 1];
        const Point3f& c = cube.m_positions[3 * t + 2];
        // Two edges from the first corner. Their cross product is the unnormalised normal, whose
        // sign depends on the winding, so a swapped corner pair would fail here.
        const float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        EXPECT_EQ(u[1] * w[2] - u[2] * w[1], nx);
        EXPECT_EQ(u[2] * w[0] - u[0] * w[2], ny);
        EXPECT_EQ(u[0] * w[1] - u[1] * w[0], nz);
    }
}

// Generated files with triangles and quadrilaterals in every token form give the counts and indices that
// libtinyobjloader reads (its faces taken as they are, quadrilaterals split from the first to the third
// vertex).
TEST(MeshAssetObj, AgreesWithTinyObjLoader) {
    // The fixed seed repeats the same sequence of numbers, so a failing round can be run again.
    std::mt19937 rng(44);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Gives 3 to 62 vertices. The loop below adds a fourth value to every fifth vertex line
        // and a carriage return to every third, both of which the reader has to ignore.
        const int vertices = 3 + int(rng() % 60);
        std::ostringstream obj;
        obj << "# generated\n";
        std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
        for (int i = 0; i < vertices; ++i)
            obj << "v " << coord(rng) << ' ' << coord(rng) << ' ' << coord(rng) << (i % 5 == 0 ? " 1.0" : "")
                << (i % 3 == 0 ? "\r\n" : "\n");
        // One texture coordinate and one normal per vertex, so the vertex number can also serve as
        // their index in any token form.
        for (int i = 0; i < vertices; ++i)
            obj << "vt 0.5 0.5\nvn 0 0 1\n";
        const int faces = 1 + int(rng() % 40);
        for (int f = 0; f < faces; ++f) {
            obj << ((f % 4 == 0) ? "f  " : "f ");
            const int corners = 3 + int(rng() % 2);
            // Form 0 is the bare index, 1 is v/t, 2 is v/t/n and 3 is v//n; one face keeps the
            // same form for its corners.
            const int form = int(rng() % 4);
            for (int k = 0; k < corners; ++k) {
                // OBJ indices start at 1. A vertex may be drawn twice for one face, and such a
                // face must be kept as well.
                const int v = 1 + int(rng() % uint32_t(vertices));
                obj << v;
                if (form == 1)
                    obj << '/' << v;
                else if (form == 2)
                    obj << '/' << v << '/' << v;
                else if (form == 3)
                    obj << "//" << v;
                obj << (k + 1 < corners ? " " : "\n");
            }
        }
        MeshAsset mesh("m");
        mesh.LoadFromWavefrontObj(obj.str());

        tinyobj::ObjReaderConfig config;
        // Keeps quadrilaterals whole, so the loop below decides the diagonal and not the library.
        config.triangulate = false;
        tinyobj::ObjReader reader;
        ASSERT_TRUE(reader.ParseFromString(obj.str(), "", config)) << reader.Error();
        const auto& positions = reader.GetAttrib().vertices;
        // The library stores a flat array with three numbers per vertex.
        ASSERT_EQ(mesh.GetPositionCount() * 3, positions.size());
        for (size_t i = 0; i < mesh.GetPositionCount(); ++i) {
            EXPECT_EQ(mesh.m_positions[i].x, positions[3 * i]);
            EXPECT_EQ(mesh.m_positions[i].z, positions[3 * i + 2]);
        }
        std::vector<uint32_t> expected;
        uint32_t triangles = 0;
        for (const tinyobj::shape_t& shape : reader.GetShapes()) {
            // Offset of the current face in the shape's flat index list. The lambda captures it by
            // reference, so idx(0) is the first corner of the face being handled.
            size_t at = 0;
            for (unsigned char n : shape.mesh.num_face_vertices) {
                auto idx = [&](size_t k) { return uint32_t(shape.mesh.indices[at + k].vertex_index); };
                expected.insert(expected.end(), {idx(0), idx(1), idx(2)});
                ++triangles;
                if (n == 4) {
                    // A quad a b c d becomes a b c and a c d, the same split that the table of
                    // texts expects from the mesh.
                    expected.insert(expected.end(), {idx(0), idx(2), idx(3)});
                    ++triangles;
                }
                // Moves on by the 3 or 4 corners of this face and not by the number of indices
                // added to the expected list.
                at += n;
            }
        }
        EXPECT_EQ(indicesOf(mesh), expected);
        EXPECT_EQ(mesh.GetPrimitiveCount(), triangles);
    }
}

} // namespace meshasset_test
