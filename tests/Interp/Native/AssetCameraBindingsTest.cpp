// The natives of Asset, MeshAsset and Camera called by javac-compiled scripts
// (tests/data/Interp/java/sample): meshes made in the executing (or desktop) scene and held by handles that
// die with them, filled, read and reshaped, OBJ text read as assimp reads it, centring and transforms against
// NumPy in float32; a camera's planes, height, light and render state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Framework/Files/MeshAsset.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "Interp/SceneBindingFixture.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"

namespace assetcameratest {

using interptest::nm;

// A runtime whose desktop scene a test sets.
class DesktopRuntime : public IRuntime {
public:
    // Sets the member inherited from IRuntime directly. Only the pointer is stored, so a test
    // whose desktop scene is a local has to set it back to null before that scene goes out of
    // scope.
    void setDesktop(ISceneGraph* scene) { m_pDesktopScene = scene; }
};

// Each test gets its own machine, runtime and scene "S". Tests call static methods of the compiled
// sample scripts, which call the natives in turn, and then compare the script's results with the
// C++ objects behind the handles.
class ScriptedBindings : public interptest::BindingFixture {
protected:
    // The base fixture goes first because the class store and the bridge used here belong to it.
    // With m_scene current, meshes that scripts create land where made() looks for them.
    void SetUp() override {
        BindingFixture::SetUp();
        for (const char* cls :
             {"com.orrindal.Asset", "com.orrindal.MeshAsset", "com.orrindal.Point3d", "com.orrindal.Camera",
              "com.orrindal.Color", "sample.MeshScript", "sample.CameraScript"})
            m_store.addClass(cls);
        bridge().m_runtime = &m_runtime;
        m_runtime.SetCurrentScene(&m_scene);
    }
    // m_runtime and m_scene are members of this derived class and are destroyed before the base
    // fixture's members, so the bridge must let go of the runtime here or it would be left with a
    // dangling pointer.
    void TearDown() override {
        m_runtime.SetCurrentScene(nullptr);
        bridge().m_runtime = nullptr;
    }
    // The common way into the machine: class and method names go through nm(), and a call that
    // fails comes back as a null IVariant, which fails() relies on.
    IVariant run(const char* cls, const char* method, const std::vector<IVariant>& args) {
        return m_machine.InvokeStaticMethod(nm(cls), nm(method), args, true);
    }
    IVariant mesh(const char* method, std::vector<IVariant> args) {
        return run("sample.MeshScript", method, args);
    }
    // For script methods that return an int or a boolean, the latter read as 0 or 1.
    int meshInt(const char* method, std::vector<IVariant> args) {
        return mesh(method, std::move(args)).toInt32();
    }
    // A call that fails: the script's result is null and the reason is logged.
    bool fails(const char* cls, const char* method, const std::vector<IVariant>& args,
               const std::string& logged) {
        // The capture has to exist before the call runs, since the reason is logged during it.
        // Both conditions are needed: a null result alone would not tell which check stopped the
        // call.
        CapturedLog captured;
        return run(cls, method, args).isNull() && !captured.linesWith(logged).empty();
    }
    // Comparing bits is stricter than comparing floats: 0.0f and -0.0f are equal as floats but
    // differ here. memcpy reads the representation without breaking the aliasing rules.
    static uint32_t bitsOf(float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }
    // Eight hex digits carry a float32 exactly, so values pass to and from the Python reference
    // without decimal rounding; 1.0f becomes 3f800000.
    static std::string hex(float f) {
        char text[16];
        snprintf(text, sizeof text, "%08x", bitsOf(f));
        return text;
    }
    // Reads the mesh back through the script only, one call for the count and three per position
    // (axis 0, 1, 2), so the reading natives are tested along with whatever changed the mesh.
    std::vector<Point3f> positionsOf(int m) {
        std::vector<Point3f> out;
        const int n = meshInt("positions", {IVariant(m)});
        for (int i = 0; i < n; ++i)
            out.push_back({mesh("coord", {IVariant(m), IVariant(i), IVariant(0)}).toFloat32(),
                           mesh("coord", {IVariant(m), IVariant(i), IVariant(1)}).toFloat32(),
                           mesh("coord", {IVariant(m), IVariant(i), IVariant(2)}).toFloat32()});
        return out;
    }
    std::vector<int> indicesOf(int m) {
        std::vector<int> out;
        const int n = meshInt("indices", {IVariant(m)});
        for (int i = 0; i < n; ++i)
            out.push_back(meshInt("index", {IVariant(m), IVariant(i)}));
        return out;
    }
    // Searches m_scene only, not the desktop scene. Callers pass the name in lower case, which is
    // how a mesh reports its own name.
    MeshAsset* made(const char* name) { return m_scene.FindMeshAsset(QXString<char>(name)); }
    // Creates an asset of type 1, the type a mesh reports, and yields its handle, or 0 when the
    // creation is refused.
    int newMesh(const char* name) { return meshInt("create", {IVariant(1), IVariant(QXString<char>(name))}); }

    DesktopRuntime m_runtime;
    // Declared after the runtime, so it is destroyed first; TearDown has already cleared the
    // runtime's pointer to it.
    IScene m_scene{"S"};
};

TEST_F(ScriptedBindings, AssetsAreMadeOncePerNameAndDieWithTheirScene) {
    const int m = newMesh("MyMesh");
    ASSERT_GT(m, 0);
    // The name is folded to lower case on creation, which is why "MYMESH" collides with it below.
    EXPECT_EQ(mesh("name", {IVariant(m)}).toString(), QXString<char>("mymesh"));
    EXPECT_EQ(meshInt("type", {IVariant(m)}), 1);
    NativeInterface::NativeResource::Entry entry;
    ASSERT_TRUE(bridge().m_resources.entry(m, entry));
    EXPECT_EQ(entry.m_kind, ScriptHandles::kMesh);
    EXPECT_EQ(entry.m_owner, int32_t(h(&m_scene))) << "the scene graph owns the mesh";
    EXPECT_EQ(entry.m_pointer, made("mymesh"));

    struct Refused {
        int type;
        const char* name;
    };
    // One refusal per reason: a name that differs only in case from an existing one, types 2 and 0
    // under a free name, and "DefaultCube", which is refused although this test made no such mesh.
    for (const Refused& r :
         {Refused{1, "MYMESH"}, Refused{2, "other"}, Refused{0, "other"}, Refused{1, "DefaultCube"}})
        EXPECT_EQ(meshInt("create", {IVariant(r.type), IVariant(QXString<char>(r.name))}), 0)
            << r.type << r.name;
    // A refused creation must not leave an asset behind.
    EXPECT_EQ(made("other"), nullptr);

    // No scene executing: the desktop scene, with a debug line.
    IScene desktop("Desktop");
    m_runtime.SetCurrentScene(nullptr);
    m_runtime.setDesktop(&desktop);
    {
        CapturedLog captured;
        EXPECT_GT(newMesh("onDesktop"), 0);
        EXPECT_EQ(
            captured.linesWith("Current executing scene is NULL, falling back to GetDesktopScene ()").size(),
            1u);
    }
    EXPECT_NE(desktop.FindMeshAsset(QXString<char>("ondesktop")), nullptr);
    // Clears the pointer to the local scene and at the same time sets up the next case, with
    // neither a current nor a desktop scene.
    m_runtime.setDesktop(nullptr);
    EXPECT_EQ(newMesh("nowhere"), 0) << "no scene at all";

    // Handles of another kind, 0 and those of meshes gone fail.
    ISceneGNode plain("plain");
    // The node's handle is live but names no asset, so the logged reason differs from that for
    // handle 0.
    EXPECT_TRUE(fails("sample.MeshScript", "name", {IVariant(int(h(&plain)))}, "another kind"));
    EXPECT_TRUE(fails("sample.MeshScript", "positions", {IVariant(0)}, "handle 0"));
    EXPECT_TRUE(fails("sample.MeshScript", "flipY", {IVariant(0)}, "handle 0"));
    EXPECT_TRUE(fails("sample.MeshScript", "flipWinding", {IVariant(0)}, "handle 0"));
    int gone = 0;
    {
        IScene brief("Brief");
        m_runtime.SetCurrentScene(&brief);
        gone = newMesh("short");
        // The runtime must drop the scene before the block ends and destroys it. The mesh dies
        // with the scene, while its handle number lives on in gone.
        m_runtime.SetCurrentScene(nullptr);
    }
    // Without this a failed creation would give 0, and the next call would be testing handle 0
    // instead of a destroyed mesh.
    ASSERT_GT(gone, 0);
    EXPECT_TRUE(fails("sample.MeshScript", "positions", {IVariant(gone)}, "destroyed"));
}

TEST_F(ScriptedBindings, MeshesAreFilledAndReadBack) {
    const int m = newMesh("filled");
    MeshAsset* asset = made("filled");
    ASSERT_NE(asset, nullptr);
    struct Step {
        const char* what;
        const char* method;
        std::vector<IVariant> args;
        int result;
        int bumps; // change count steps
    };
    // The steps share one mesh, so their order matters: the add methods return the new list
    // length. Two indices followed by a triangle give 5, and the triangle's three indices still
    // count as a single change.
    const std::vector<Step> steps = {
        {"a negative primitive count is 0", "primitiveCount", {IVariant(m), IVariant(-5)}, 0, 1},
        {"a primitive count as set", "primitiveCount", {IVariant(m), IVariant(7)}, 7, 1},
        {"indexed", "indexed", {IVariant(m), IVariant(true)}, 1, 1},
        {"a position", "addPosition", {IVariant(m), IVariant(1.5f), IVariant(-2.0f), IVariant(3.25f)}, 1, 1},
        {"another", "addPosition", {IVariant(m), IVariant(0.0f), IVariant(1.0f), IVariant(2.0f)}, 2, 1},
        {"a negative index is 0", "addIndex", {IVariant(m), IVariant(-4)}, 1, 1},
        {"an index past the positions stays", "addIndex", {IVariant(m), IVariant(99)}, 2, 1},
        {"a triangle, bumped once",
         "addTriangle",
         {IVariant(m), IVariant(-1), IVariant(1), IVariant(-3)},
         5,
         1},
    };
    for (const Step& s : steps) {
        // Only the difference is checked, so changes counted by earlier steps do not matter.
        const int32_t before = asset->m_changeCount;
        EXPECT_EQ(meshInt(s.method, s.args), s.result) << s.what;
        EXPECT_EQ(asset->m_changeCount - before, s.bumps) << s.what;
    }
    // Negative indices were stored as 0: -4 gives the first 0, and the triangle (-1, 1, -3) gives
    // 0, 1, 0. The 99 stays although there are only two positions.
    EXPECT_EQ(indicesOf(m), (std::vector<int>{0, 99, 0, 1, 0}));
    EXPECT_EQ(positionsOf(m), (std::vector<Point3f>{{1.5f, -2.0f, 3.25f}, {0.0f, 1.0f, 2.0f}}));
    // The primitive count was set to 7, but 5 / 3 rounds down to 1, and the smaller number is the
    // valid count.
    EXPECT_EQ(asset->GetValidPrimitiveCount(), 1u) << "five indices hold one triangle";

    // Reading outside the lists is the mesh's own error.
    for (int i : {2, -1})
        EXPECT_TRUE(fails("sample.MeshScript", "coord", {IVariant(m), IVariant(i), IVariant(0)},
                          "mesh position index out of range"))
            << i;
    for (int i : {5, -1})
        EXPECT_TRUE(
            fails("sample.MeshScript", "index", {IVariant(m), IVariant(i)}, "mesh index out of range"))
            << i;

    // Each reset clears its own list only: the two positions are still there after the indices
    // have gone.
    EXPECT_EQ(meshInt("resetIndices", {IVariant(m)}), 0);
    EXPECT_EQ(meshInt("positions", {IVariant(m)}), 2);
    EXPECT_EQ(meshInt("resetPositions", {IVariant(m)}), 0);
    // Gives the full reset something to clear, as both lists are empty by now.
    meshInt("addPosition", {IVariant(m), IVariant(1.0f), IVariant(1.0f), IVariant(1.0f)});
    EXPECT_EQ(meshInt("reset", {IVariant(m)}), 0);
}

TEST_F(ScriptedBindings, FlipsTouchOnlyValidTriangles) {
    const int m = newMesh("flips");
    for (int i = 0; i < 7; ++i)
        meshInt("addPosition", {IVariant(m), IVariant(float(i)), IVariant(float(10 * i)), IVariant(0.0f)});
    // Asks for more triangles than seven positions can hold, so a flip that trusted this count
    // would run past the end of the list.
    meshInt("primitiveCount", {IVariant(m), IVariant(5)});
    meshInt("indexed", {IVariant(m), IVariant(false)});
    EXPECT_EQ(meshInt("flipWinding", {IVariant(m)}), 1);
    std::vector<float> xs;
    for (const Point3f& p : positionsOf(m))
        xs.push_back(p.x);
    // The second and third corners of each triangle swap: 0 1 2 becomes 0 2 1, and 3 4 5 becomes 3
    // 5 4. The seventh position belongs to no whole triangle and stays.
    EXPECT_EQ(xs, (std::vector<float>{0, 2, 1, 3, 5, 4, 6})) << "7 positions hold 2 triangles";

    meshInt("flipY", {IVariant(m)});
    // After the winding flip, slot 2 holds the original position 1, whose y was 10.
    EXPECT_EQ(positionsOf(m)[2].y, -10.0f);
    // Float comparison treats 0.0 and -0.0 as equal, so the sign of a negated zero does not matter
    // here.
    EXPECT_EQ(positionsOf(m)[0].y, 0.0f);

    // Indexed: the indices swap, the positions stay.
    const int n = newMesh("flipsIndexed");
    for (int k : {0, 1, 2, 2, 1, 0, 7})
        meshInt("addIndex", {IVariant(n), IVariant(k)});
    meshInt("indexed", {IVariant(n), IVariant(true)});
    meshInt("primitiveCount", {IVariant(n), IVariant(9)});
    meshInt("flipWinding", {IVariant(n)});
    // The triples 0 1 2 and 2 1 0 become 0 2 1 and 2 0 1, and the lone 7 stays. The mesh has no
    // positions at all, so the flip depends on the indices alone.
    EXPECT_EQ(indicesOf(n), (std::vector<int>{0, 2, 1, 2, 0, 1, 7}));
}

TEST_F(ScriptedBindings, WavefrontText) {
    const int m = newMesh("obj");
    struct Case {
        const char* what;
        const char* text;
        int positions;
        std::vector<int> indices;
        int primitives;
    };
    // OBJ references count from 1 and the stored indices from 0. The quad 1 2 3 4 is split as a
    // fan from its first corner into 0 1 2 and 0 2 3. A face with a non-number, a zero reference,
    // or two or five corners adds nothing, whereas a reference past the positions is kept: 9
    // becomes 8.
    const std::vector<Case> cases = {
        {"a quad", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", 4, {0, 1, 2, 0, 2, 3}, 2},
        {"slashed references",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1/1/1 2/2/2 3/3/3 4/4/4\n",
         4,
         {0, 1, 2, 0, 2, 3},
         2},
        {"a triangle and normals ignored",
         "# c\nvn 0 0 1\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 3//1 2//1 1//1\n",
         3,
         {2, 1, 0},
         1},
        {"tabs separate nothing", "v\t1\t2\t3\nv 1\t2 3\n", 0, {}, 0},
        {"a short vertex line", "v 1 2\n", 0, {}, 0},
        {"bad references and face sizes", "v 0 0 0\nf 1 2 x\nf 0 1 1\nf 1 1\nf 1 1 1 1 1\n", 1, {}, 0},
        {"references past the positions stay", "v 0 0 0\nf 1 2 9\n", 1, {0, 1, 8}, 1},
        {"not OBJ at all", "hello\x01world", 0, {}, 0},
    };
    // All cases load into the same mesh, so each also shows that a load replaces the earlier
    // contents: the 4 positions of the second case become 3 in the next. The indexed flag follows
    // suit and is off again when no face was read.
    for (const Case& c : cases) {
        const int primitives = meshInt("load", {IVariant(m), IVariant(QXString<char>(c.text))});
        EXPECT_EQ(primitives, c.primitives) << c.what;
        EXPECT_EQ(meshInt("positions", {IVariant(m)}), c.positions) << c.what;
        EXPECT_EQ(indicesOf(m), c.indices) << c.what;
        EXPECT_EQ(meshInt("isIndexed", {IVariant(m)}), c.indices.empty() ? 0 : 1) << c.what;
    }
}

// Random meshes of triangles and quads written as OBJ files: the counts agree with what assimp reads.
TEST_F(ScriptedBindings, WavefrontCountsAgreeWithAssimp) {
    const int m = newMesh("generated");
    std::mt19937 rng(83);
    for (int round = 0; round < 4; ++round) {
        const int n = 12 + round * 7;
        std::ostringstream obj;
        std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
        for (int i = 0; i < n; ++i)
            obj << "v " << coordinate(rng) << " " << coordinate(rng) << " " << coordinate(rng) << "\n";
        // Every position used by some face, each face of distinct positions.
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i)
            order[i] = i + 1;
        std::shuffle(order.begin(), order.end(), rng);
        int faces = 0, at = 0;
        while (at < n) {
            // A quad is possible only while at least four positions are left; otherwise the face
            // is a triangle.
            const int size = (rng() % 2 == 0 || n - at < 4) ? 3 : 4;
            obj << "f";
            // The last face may wrap round to the start of the order: with n = 12 and at = 11 it
            // takes entries 11, 0 and 1. As n is at least 12, the corners remain distinct.
            for (int k = 0; k < size; ++k)
                obj << " " << order[(at + k) % n];
            obj << "\n";
            // Counted in triangles, as the loader splits quads: a triangle adds 1, a quad 2.
            faces += size - 2;
            at += size;
        }
        const std::string path = testsupport::writeTempFile(obj.str());
        const std::string objPath = path + ".obj";
        // assimp goes by the file extension to choose its importer, so the temporary file needs to
        // end in .obj.
        ASSERT_EQ(std::rename(path.c_str(), objPath.c_str()), 0);
        const std::string info = testsupport::runProgram({"assimp", "info", objPath});
        std::remove(objPath.c_str());
        auto count = [&](const std::string& key) {
            // A missing key gives -1, which no real count equals, so changed or failed assimp
            // output shows up as a mismatch.
            const size_t at = info.find(key);
            return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
        };
        EXPECT_EQ(meshInt("load", {IVariant(m), IVariant(QXString<char>(obj.str()))}), faces);
        EXPECT_EQ(count("Faces:"), faces) << round;
        EXPECT_EQ(count("Vertices:"), meshInt("positions", {IVariant(m)})) << round;
    }
}

TEST_F(ScriptedBindings, CentringAndTransformsAgreeWithNumPy) {
    const int m = newMesh("shaped");
    MeshAsset* asset = made("shaped");
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
    std::ostringstream points;
    for (int i = 0; i < 40; ++i) {
        // Separate declarators fix the order of the random draws, which function arguments would
        // not. z is scaled down to between -1 and 1, so the axes differ widely in magnitude.
        const float x = coordinate(rng), y = coordinate(rng), z = coordinate(rng) * 0.001f;
        meshInt("addPosition", {IVariant(m), IVariant(x), IVariant(y), IVariant(z)});
        points << hex(x) << " " << hex(y) << " " << hex(z) << "\n";
    }
    auto ours = [&] {
        std::ostringstream out;
        for (const Point3f& p : positionsOf(m))
            out << hex(p.x) << " " << hex(p.y) << " " << hex(p.z) << "\n";
        return out.str();
    };
    const std::string reference = testsupport::dataPath("Interp/mesh_reference.py");
    // Holds the points as they were added; the mesh itself is changed by the next call.
    const std::string centreFile = testsupport::writeTempFile(points.str());
    meshInt("center", {IVariant(m)});
    EXPECT_EQ(ours(), testsupport::runProgram({"/usr/bin/python3", reference, "center", centreFile}));
    std::remove(centreFile.c_str());

    float matrix[16];
    std::ostringstream input;
    std::uniform_real_distribution<float> entry(-3.0f, 3.0f);
    for (float& v : matrix) {
        v = entry(rng);
        input << hex(v) << " ";
    }
    // The reference gets the matrix on the first line, then the mesh's present, already centred
    // positions. This has to be built before the transform changes them.
    input << "\n" << ours();
    const std::string transformFile = testsupport::writeTempFile(input.str());
    std::vector<IVariant> args = {IVariant(m)};
    for (float v : matrix)
        args.push_back(IVariant(v));
    mesh("transform", args);
    EXPECT_EQ(ours(), testsupport::runProgram({"/usr/bin/python3", reference, "transform", transformFile}));
    std::remove(transformFile.c_str());

    // The identity leaves every position but still marks the mesh changed.
    const std::string before = ours();
    const int32_t changes = asset->m_changeCount;
    std::vector<IVariant> identity = {IVariant(m)};
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, whether it is read by rows or by
    // columns.
    for (int k = 0; k < 16; ++k)
        identity.push_back(IVariant(k % 5 == 0 ? 1.0f : 0.0f));
    mesh("transform", identity);
    EXPECT_EQ(ours(), before);
    EXPECT_EQ(asset->m_changeCount, changes + 1);

    // An empty mesh centred only changes its count.
    const int empty = newMesh("empty");
    const int32_t emptyChanges = made("empty")->m_changeCount;
    meshInt("center", {IVariant(empty)});
    EXPECT_EQ(made("empty")->m_changeCount, emptyChanges + 1);
}

// Adds one fresh camera per test, handed to the script by its handle.
class CameraBindings : public ScriptedBindings {
protected:
    IVariant cam(const char* method, std::vector<IVariant> args) {
        // The camera's handle is always the script's first argument, so the tables below list only
        // what follows it. args is a copy, so the caller's vector is unaffected.
        args.insert(args.begin(), IVariant(int(h(&m_camera))));
        return run("sample.CameraScript", method, args);
    }
    ICamera m_camera;
};

TEST_F(CameraBindings, PlanesAndHeight) {
    struct Case {
        const char* method;
        float in;
        float out;
    };
    // The cases run in order on one camera, each returning the value in force afterwards. Near
    // must stay strictly below far, and a value that breaks this is ignored: with near at 5, a far
    // of 5 leaves 1000, whereas 200 is taken and then permits a near of 199.5.
    const Case cases[] = {
        {"near", 1000.0f, 0.1f}, // not below far
        {"far", 0.05f, 1000.0f}, // not above near
        {"near", 5.0f, 5.0f},     {"far", 5.0f, 1000.0f},     {"far", 200.0f, 200.0f},
        {"near", 199.5f, 199.5f}, {"height", -42.5f, -42.5f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bitsOf(cam(c.method, {IVariant(c.in)}).toFloat32()), bitsOf(c.out))
            << c.method << " " << c.in;
    // The height is the z of the camera's position.
    EXPECT_EQ(m_camera.GetCameraPos(), (ICamera::Vec3{0.0f, 0.0f, -42.5f})) << "x and y stay";
}

TEST_F(CameraBindings, LightAndRenderState) {
    // Each component keeps its low eight bits and is not clamped: 300 is 0x12C and gives 2C, and
    // -1 gives FF. The alpha is set to FF.
    EXPECT_EQ(uint32_t(cam("diffuse", {IVariant(300), IVariant(-1), IVariant(0)}).toInt32()), 0xFF2CFF00u);
    EXPECT_EQ(m_camera.GetGlobalLight().diffuseClr, 0xFF2CFF00u);
    EXPECT_EQ(uint32_t(cam("ambient", {IVariant(1), IVariant(2), IVariant(0x103)}).toInt32()), 0xFF010203u);
    EXPECT_EQ(uint32_t(cam("ambientNow", {}).toInt32()) >> 24, 255u) << "always opaque";
    EXPECT_EQ(uint32_t(cam("diffuseNow", {}).toInt32()), 0xFF2CFF00u) << "the other colour kept";

    struct Dir {
        float x, y, z;
        float ex, ey, ez;
    };
    // Directions are normalised: (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). The zero vector
    // has no direction and becomes (0, 0, 1).
    for (const Dir& d : {Dir{0, 0, 0, 0, 0, 1}, Dir{3, 0, 4, 0.6f, 0, 0.8f}, Dir{0, -2, 0, 0, -1, 0}}) {
        cam("lightDir", {IVariant(d.x), IVariant(d.y), IVariant(d.z)});
        EXPECT_FLOAT_EQ(cam("dirAxis", {IVariant(0)}).toFloat32(), d.ex);
        EXPECT_FLOAT_EQ(cam("dirAxis", {IVariant(1)}).toFloat32(), d.ey);
        EXPECT_FLOAT_EQ(cam("dirAxis", {IVariant(2)}).toFloat32(), d.ez);
    }
    EXPECT_EQ(m_camera.GetGlobalLight().ambientClr, 0xFF010203u) << "a new direction keeps both colours";

    struct State {
        const char* method;
        IVariant in;
        int out;
    };
    // Order matters here too, as a rejected culling mode returns the one in force: 3 leaves the
    // initial 0, and 99 leaves the 2 set just before. Both -1 and 2 are accepted.
    const State states[] = {{"culling", IVariant(3), 0},       {"culling", IVariant(-1), -1},
                            {"culling", IVariant(2), 2},       {"culling", IVariant(99), 2},
                            {"wireframe", IVariant(true), 1},  {"lighting", IVariant(false), 0},
                            {"wireframe", IVariant(false), 0}, {"lighting", IVariant(true), 1}};
    for (const State& s : states)
        EXPECT_EQ(cam(s.method, {s.in}).toInt32(), s.out) << s.method << " " << s.in.toInt32();

    // Receivers that are no camera.
    ISceneGNode plain("plain");
    // The receiver is a live scene node but no camera, so the class check stops the call, with a
    // different message from the one for handle 0.
    EXPECT_TRUE(
        fails("sample.CameraScript", "near", {IVariant(int(h(&plain))), IVariant(1.0f)}, "another class"));
    EXPECT_TRUE(fails("sample.CameraScript", "culling", {IVariant(0), IVariant(1)}, "handle 0"));
}

} // namespace assetcameratest
