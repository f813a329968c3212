// The 3-D shape node: defaults and the factory, projection in the bounds pass with the context's camera (and
// staying empty without one), mesh names, hits on triangles and with BoxPick, drawing through the camera,
// the properties it answers and reports, and its record.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IShape3d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "Utils/Storage/MemStorage.h"

namespace shape3d_test {

using Names = std::vector<std::string>;

// Stands in as the shape's parent and notes the names of the properties that a change notification
// carries, in the order they arrive.
class Reporting : public MGroup {
public:
    using MGroup::MGroup;
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kPropertiesChanged)
            for (const _data_member_info* info : n.m_props)
                m_reported.push_back(info->name->c_str());
        // Passed on after recording, so the group still behaves as a plain MGroup.
        MGroup::OnChildNotification(n);
    }
    // Hands over the names gathered so far and empties the list, so a check sees just what was
    // reported since the previous take.
    Names take() {
        Names out;
        out.swap(m_reported);
        return out;
    }
    Names m_reported;
};

// A shape in a group of a scene that is the runtime's current one, and the scene's camera.
struct Stage {
    // The scene has to be current before a bounds pass, because the shape looks its mesh up there
    // by name. The closing take drops whatever inserting and activating the shape reported.
    Stage() {
        NodeRuntimeHost::installed().SetCurrentScene(&scene);
        group.InsertChild(shape, -1);
        shape->onActiveTraversal(true);
        group.take();
        at.tx = 300;
        at.ty = 200;
        at.m_flags = ITransform2d::kTranslate;
    }
    // Runs before the members are destroyed, so the runtime is not left with a pointer to a dead
    // scene.
    ~Stage() { NodeRuntimeHost::installed().SetCurrentScene(nullptr); }
    // Runs one bounds pass and returns the context, so that the caller can see what the shape
    // wrote into it. A null camera is passed through as it is.
    IWorldBoundsTraversalContext bounds(ICamera* cam) {
        IWorldBoundsTraversalContext ctx;
        ctx.m_transform = at;
        ctx.m_camera = cam;
        shape->WorldBoundsTraversal(ctx);
        return ctx;
    }
    // Tests a point in canvas pixels. Besides the result it checks that the returned data names
    // the shape exactly when there is a hit.
    bool hit(int x, int y, uint32_t flags = 0) {
        IHitDetectContext ctx;
        ctx.m_x = x;
        ctx.m_y = y;
        ctx.m_flags = flags;
        IHitDetectReturnData out;
        const bool hit = shape->HitDetectTraversal(ctx, out);
        EXPECT_EQ(hit, out.m_hit == shape);
        return hit;
    }
    // Makes a single Set call, which may take several entries as one run. The iterator must
    // advance by the number returned; a refused run returns 0 and leaves it in place.
    unsigned set(std::vector<IProperty> values) {
        auto it = values.begin(), end = values.end();
        const unsigned n = shape->Set(it, end);
        EXPECT_EQ(it - values.begin(), static_cast<std::ptrdiff_t>(n));
        return n;
    }
    IPropertyList get(const _data_member_info* info) {
        IPropertyList out;
        shape->Get(info, out, ISceneGNode::kValueAsHeld);
        return out;
    }

    ISceneGraph scene{"S"};
    Reporting group{"G"};
    // Handed to the group in the constructor and not deleted by Stage.
    IShape3d* shape = new IShape3d();
    ICamera camera;
    ITransform2d at;
};

IProperty P(const _data_member_info* info, const IVariant& v) {
    return IProperty(nullptr, info, v);
}

TEST(Shape3dNode, FactoryAndDefaults) {
    ISceneGraphFactory factory;
    std::unique_ptr<ISceneGNode> made(factory.CreateNode(87, nullptr));
    auto* shape = dynamic_cast<IShape3d*>(made.get());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetMeshRef(), "defaultcube");
    EXPECT_EQ(shape->GetMaterial().diffuse, 0xFFFFFFFFu);
    EXPECT_TRUE(shape->GetRenderState().inheritFromCamera);
    EXPECT_TRUE(shape->GetRenderState().lightingEnabled);
    EXPECT_EQ(shape->GetClassFlags() & AVisual::kBoxPick, 0);
    EXPECT_TRUE(shape->Is3D());
    EXPECT_EQ(shape->GetJointScaling().y, 100.0f);
    EXPECT_EQ(shape->GetJointRotation().x, 25.0f);
    EXPECT_EQ(shape->GetJointRotation().z, 0.0f);
    EXPECT_EQ(shape->GetWidth() + shape->GetHeight(), 0.0f);
    EXPECT_TRUE(shape->SetWorldRect(tRect<float>(0, 0, 5, 5), true));
    EXPECT_FALSE(shape->SizeRectToActor(nullptr));
}

TEST(Shape3dNode, ProjectsWithTheContextCamera) {
    Stage s;
    IWorldBoundsTraversalContext ctx = s.bounds(&s.camera);
    ASSERT_NE(s.shape->GetMesh(), nullptr) << "the default cube of the current scene";
    // Six faces of two triangles, none culled.
    EXPECT_EQ(s.shape->GetTriangles().size(), 12u) << "the camera's culling 0, inherited";
    tRect<int> r;
    s.shape->GetCanvasRect(r);
    // The turned cube of side 100 around the placement (300, 200).
    EXPECT_LT(r.left, 250);
    // A square of side 100 centred here would reach from 250 to 350 across and 150 to 250 down;
    // the default joint rotation pushes the outline beyond that.
    EXPECT_GT(r.right, 350);
    EXPECT_LT(r.right - r.left, 200);
    EXPECT_LT(r.top, 150);
    EXPECT_GT(r.bottom, 250);
    EXPECT_EQ(ctx.m_canvasBounds.left, r.left);
    EXPECT_EQ(ctx.m_canvasBounds.bottom, r.bottom);
    // World bounds are floats and the canvas rectangle is whole pixels, so one pixel of rounding
    // is allowed.
    EXPECT_LE(ctx.m_worldBounds.left, float(r.left + 1));
    // Mesh bounds are relative to the placement.
    EXPECT_LT(s.shape->GetMeshBounds().left, -50.0f);
    EXPECT_GT(s.shape->GetMeshBounds().right, 50.0f);

    EXPECT_TRUE(s.hit(300, 200));
    EXPECT_FALSE(s.hit(r.left, r.top)) << "the box's corner lies outside the projected cube";
    // The same corner that missed just above: the box test asks about the rectangle and ignores
    // the triangles.
    EXPECT_TRUE(s.hit(r.left, r.top, IHitDetectContext::kBoxTest));
    EXPECT_FALSE(s.hit(r.right, 200)) << "right edge excluded";

    // The camera's culling 1 leaves the three faces turned to it: 6 triangles.
    s.camera.SetRenderState(ICamera::RenderState{false, 1, false, true});
    // The triangles are the stored result of the last bounds pass, so the camera's new culling
    // shows after another one.
    s.bounds(&s.camera);
    EXPECT_EQ(s.shape->GetTriangles().size(), 6u);

    // A second pass with nothing changed reports unchanged bounds.
    IWorldBoundsTraversalContext again;
    // A fresh context, so the false below comes from the shape's own stored bounds and not from
    // anything left in the context.
    again.m_transform = s.at;
    again.m_camera = &s.camera;
    EXPECT_FALSE(s.shape->WorldBoundsTraversal(again));
}

TEST(Shape3dNode, EmptyWithoutCameraOrMesh) {
    Stage s;
    IWorldBoundsTraversalContext ctx = s.bounds(nullptr);
    EXPECT_TRUE(s.shape->GetTriangles().empty());
    tRect<int> r;
    s.shape->GetCanvasRect(r);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_FALSE(s.hit(300, 200));
    EXPECT_EQ(ctx.m_canvasBounds.right - ctx.m_canvasBounds.left, 0) << "the context is not touched";

    s.bounds(&s.camera);
    EXPECT_TRUE(s.hit(300, 200));
    // The shape has triangles from the pass before. An unknown name must clear them, or the old
    // cube would still be hit.
    s.shape->SetMeshRef("NoSuchMesh");
    EXPECT_TRUE(s.bounds(&s.camera).m_canvasBounds.IsEmpty());
    EXPECT_EQ(s.shape->GetMesh(), nullptr);
    EXPECT_FALSE(s.hit(300, 200));
    // The lookup ignores case: "DefaultCUBE" finds the same mesh as "defaultcube", and "flat"
    // below finds "Flat".
    EXPECT_EQ(s.set({P(&g_PropDef_MeshReference, IVariant("DefaultCUBE"))}), 1u);
    EXPECT_TRUE(s.group.take().empty()) << "a new mesh name reports nothing";
    s.bounds(&s.camera);
    EXPECT_NE(s.shape->GetMesh(), nullptr);
    EXPECT_TRUE(s.hit(300, 200));

    // A mesh claiming no triangles, or without a current scene, leaves the shape empty too.
    MeshAsset* flat = s.scene.CreateMeshAsset("Flat");
    // One position and no primitive count: the mesh is found, yet yields nothing to hit.
    flat->AddPosition({0, 0, 0});
    s.shape->SetMeshRef("flat");
    s.bounds(&s.camera);
    EXPECT_FALSE(s.hit(300, 200));
    // The name is changed as well, so the next pass has to resolve it and finds no scene to
    // search. Stage's destructor clears the scene a second time, which does no harm.
    NodeRuntimeHost::installed().SetCurrentScene(nullptr);
    s.shape->SetMeshRef("defaultcube");
    s.bounds(&s.camera);
    EXPECT_EQ(s.shape->GetMesh(), nullptr);
}

TEST(Shape3dNode, BoxPickHitsBetweenTriangles) {
    Stage s;
    s.bounds(&s.camera);
    tRect<int> r;
    s.shape->GetCanvasRect(r);
    EXPECT_FALSE(s.hit(r.left, r.top));
    // The same corner is tested before and after, with no bounds pass between, so the property by
    // itself decides the result.
    EXPECT_GT(s.set({P(&g_PropDef_BoxPick, IVariant(true))}), 0u);
    EXPECT_TRUE(s.hit(r.left, r.top));
}

TEST(Shape3dNode, MeshChangesMarkTheBounds) {
    Stage s;
    s.bounds(&s.camera);
    IUpdateContext update;
    // Runs once before the change, so the later update meets a mesh whose change count it has
    // already had the chance to see.
    s.shape->UpdateTraversal(update);
    const MeshAsset* mesh = s.shape->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // A camera setting advances every mesh of the scene; the next update sees it and the bounds pass
    // re-projects (culling 2: the three faces turned away).
    const int32_t before = mesh->m_changeCount;
    s.camera.SetRenderState(ICamera::RenderState{false, 2, false, true});
    // Stage's camera is a separate object that the scene does not hold, so the test advances the
    // meshes itself.
    s.scene.DirtyMeshAssets();
    EXPECT_EQ(mesh->m_changeCount, before + 1);
    s.shape->UpdateTraversal(update);
    EXPECT_TRUE(s.shape->IsRedrawMarked());
    s.bounds(&s.camera);
    EXPECT_EQ(s.shape->GetTriangles().size(), 6u);
}

TEST(Shape3dNode, DrawsThroughTheDrawContextCamera) {
    Stage s;
    s.bounds(&s.camera);
    constexpr int kW = 1024, kH = 768;
    auto* canvas = new qxSkiaCanvas(nullptr);
    ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kW, kH, kPix32Alpha));
    IArtistCommune commune(kPix32Alpha, nullptr);
    commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
    commune.AttachCanvas(canvas);
    {
        // The failing draw comes first on the same canvas. Both contexts end with this block,
        // before the canvas is detached and released.
        IDrawContext none(&commune, nullptr, tRect<int>(0, 0, kW, kH));
        EXPECT_FALSE(s.shape->DrawTraversal(none)) << "no camera to draw with";
        IDrawContext ctx(&commune, &s.camera, tRect<int>(0, 0, kW, kH));
        EXPECT_TRUE(s.shape->DrawTraversal(ctx));
    }
    const uint8_t* p = canvas->GetPtr(true, kMemoryRead);
    // Builds the word from its bytes, lowest first, which leaves alpha in the top byte. It reads
    // through p, so it must not be called after ReturnPtr.
    auto pixel = [&](int x, int y) {
        const uint8_t* q = p + size_t(y) * size_t(canvas->GetStride()) + size_t(x) * 4;
        return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    };
    const uint32_t centre = pixel(300, 200), outside = pixel(100, 100);
    canvas->ReturnPtr();
    commune.AttachCanvas(nullptr);
    SmartBody::release(canvas);
    EXPECT_EQ(centre >> 24, 255u) << "an opaque face at the centre";
    EXPECT_NE(centre & 0xFFFFFF, 0u) << "lit";
    EXPECT_EQ(outside, 0u);
}

TEST(Shape3dNode, Properties) {
    Stage s;
    // 128 + 1024 is 0x480; its low byte 0x80 becomes the alpha.
    EXPECT_EQ(s.set({P(&g_PropDef_MaterialAlpha, IVariant(128 + 1024))}), 1u);
    EXPECT_EQ(s.group.take(), (Names{"Material", "DiffuseClr", "Alpha"}));
    EXPECT_EQ(s.shape->GetMaterial().diffuse, 0x80FFFFFFu) << "the low 8 bits";
    // The text's fourth number, 255, is ignored here: 10, 20, 30 become 0A141E behind the alpha 80
    // set before.
    EXPECT_EQ(s.set({P(&g_PropDef_MaterialDiffuseClr, IVariant("10,20,30,255"))}), 1u);
    EXPECT_EQ(s.shape->GetMaterial().diffuse, 0x800A141Eu) << "the colour changes, the alpha stays";
    EXPECT_EQ(s.group.take(), (Names{"Material", "DiffuseClr"}));
    EXPECT_EQ(s.get(&g_PropDef_Material).front().value.toString(), "10,20,30,128");
    EXPECT_EQ(s.get(&g_PropDef_MaterialAlpha).front().value.toInt32(), 128);
    // Setting the whole material replaces the alpha too, unlike the diffuse colour's own property.
    EXPECT_EQ(s.set({P(&g_PropDef_Material, IVariant(int(0xFF0000FF)))}), 1u);
    EXPECT_EQ(s.shape->GetMaterial().diffuse, 0xFF0000FFu);
    s.group.take();

    // An out-of-range culling is consumed, hence the 1, but stored as 0. That is the value already
    // held, so nothing is reported.
    for (int bad : {3, -1}) {
        EXPECT_EQ(s.set({P(&g_PropDef_FaceCulling, IVariant(bad))}), 1u);
        EXPECT_EQ(s.shape->GetRenderState().faceCulling, 0);
    }
    EXPECT_TRUE(s.group.take().empty());
    // A render state is a run of four: the head carries the inherit flag, and the continuation
    // entries carry culling, wireframe and lighting in that order.
    EXPECT_EQ(s.set({P(&g_PropDef_RenderState, IVariant(false)), P(&g_PropDef_Cont, IVariant(2)),
                     P(&g_PropDef_Cont, IVariant(true)), P(&g_PropDef_Cont, IVariant(true))}),
              4u);
    // Lighting was already on, so it is missing from the report although the run set it.
    EXPECT_EQ(s.group.take(), (Names{"RenderState", "InheritFromCamera", "FaceCulling", "WireframeEnabled"}));
    const IPropertyList state = s.get(&g_PropDef_RenderState);
    ASSERT_EQ(state.size(), 4u);
    EXPECT_EQ(state[1].value.toInt32(), 2);
    EXPECT_EQ(state[2].info, &g_PropDef_Cont);
    // The head without its three continuation entries is refused as a whole and nothing is
    // consumed.
    EXPECT_EQ(s.set({P(&g_PropDef_RenderState, IVariant(false))}), 0u) << "a run cut short";

    EXPECT_EQ(s.get(&g_PropDef_MeshReference).front().value.toString(), "defaultcube");
    // The result says whether anything changed, so repeating the same values returns false.
    EXPECT_TRUE(s.shape->SetJointTranslation(1, 2, 3));
    EXPECT_FALSE(s.group.take().empty());
    EXPECT_FALSE(s.shape->SetJointTranslation(1, 2, 3));
}

TEST(Shape3dNode, RecordRoundTripAndClone) {
    Stage s;
    s.shape->SetMaterial(MaterialAsset{0x11223344});
    s.shape->SetRenderState(ICamera::RenderState{false, 2, true, false});
    // No mesh of this name is created in the scene; the record stores the name, so none is needed.
    s.shape->SetMeshRef("teapot");
    s.shape->SetJointScaling(5, 6, 7);
    MemStorage out(true);
    s.shape->Write(out);
    const ByteString bytes = out.m_buffer;

    FileBase file("F");
    auto* copy = new IShape3d();
    file.InsertChild(copy, -1);
    // Differs from the stored colour, so the value checked below has to come from the record.
    copy->SetMaterial(MaterialAsset{0});
    MemStorage in(bytes, false);
    // The record opens with two 32-bit words that the caller takes off; Read expects to start
    // behind them.
    uint32_t id = 0, name = 0;
    in >> id >> name;
    copy->Read(&file, in);
    // Read must use up the record exactly, or whatever follows it in a file would be read from the
    // wrong place.
    EXPECT_EQ(in.Tell(), in.Size());
    EXPECT_EQ(copy->GetMaterial().diffuse, 0x11223344u);
    EXPECT_EQ(copy->GetRenderState().faceCulling, 2);
    EXPECT_TRUE(copy->GetRenderState().wireframeEnabled);
    EXPECT_FALSE(copy->GetRenderState().lightingEnabled);
    EXPECT_EQ(copy->GetMeshRef(), "teapot");
    EXPECT_EQ(copy->GetJointScaling().z, 7.0f);

    // A stored culling outside 0 to 2 reads as none.
    ByteString patched = bytes;
    // Where the culling value lies: the one byte that differs from the record with culling 1.
    s.shape->SetRenderState(ICamera::RenderState{false, 1, true, false});
    MemStorage other(true);
    s.shape->Write(other);
    ASSERT_EQ(other.m_buffer.size(), bytes.size());
    size_t culling = 0;
    // Finds the byte by comparing the records for culling 2 and culling 1, so the test does not
    // depend on the record's layout. The equal sizes checked above keep both indices in range.
    while (culling < bytes.size() && bytes[culling] == other.m_buffer[culling])
        ++culling;
    // Confirms that the byte found really holds the culling 2 before it is overwritten with 7.
    ASSERT_EQ(patched[culling], 2);
    patched[culling] = 7;
    auto* second = new IShape3d();
    file.InsertChild(second, -1);
    MemStorage in2(patched, false);
    in2 >> id >> name;
    second->Read(&file, in2);
    EXPECT_EQ(second->GetRenderState().faceCulling, 0);

    s.shape->SetMeshRef("defaultcube");
    // The source must hold a resolved mesh before it is cloned, or the clone's null mesh would
    // prove nothing.
    s.bounds(&s.camera);
    ASSERT_NE(s.shape->GetMesh(), nullptr);
    std::unique_ptr<ISceneGNode> clone(s.shape->Clone());
    auto* c = dynamic_cast<IShape3d*>(clone.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetMesh(), nullptr) << "the clone resolves its mesh again";
    EXPECT_EQ(c->GetMaterial().diffuse, 0x11223344u);
}

} // namespace shape3d_test
