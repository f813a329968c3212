// Camera node: the setters' rules and what they report, the mesh change count they advance, the properties
// (compound runs, colours as text or integers, the X/Y/Z told apart by id), the viewed node by path, the
// forwarded traversals with the draw context's camera restored, records before and after 0x90035, clones.
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace cameranodetest {

using Names = std::vector<std::string>;
// Comparisons with NaN are false, so a plain check such as near >= far would let it through; the
// setters have to refuse it explicitly.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A group that records the property names its children report.
class ReportingGroup : public MGroup {
public:
    using MGroup::MGroup;
    // Keeps the names in the order they are reported, duplicates included, and ignores other
    // notification codes. The base class is not called, so the report ends here.
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kPropertiesChanged)
            for (const _data_member_info* info : n.m_props)
                m_reported.push_back(info->name->c_str());
    }
    Names m_reported;
};

// A viewed group that records what the camera forwards to it.
class ViewedGroup : public MGroup {
public:
    using MGroup::MGroup;
    // The camera puts the context back after drawing, so the pointer has to be noted during the
    // call. m_result serves as the answer here and in three other methods, which lets a test tell
    // a forwarded answer from a fixed one.
    bool DrawTraversal(IDrawContext& ctx) override {
        m_drawnWith = ctx.m_camera;
        ++m_draws;
        return m_result;
    }
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext&) override { return m_result; }
    // Appends one recognisable rectangle per pass and changes its own canvas rectangle during the
    // pass. A camera that copied the rectangle beforehand would therefore hold the old one.
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override {
        m_sawVisible = ctx.m_visible;
        ctx.m_dirtyRects.push_back(tRect<int>(1, 2, 3, 4));
        m_canvasRect = m_nextCanvasRect;
    }
    // Reports a hit at any position, so a false result seen through the camera comes from the
    // camera's own checks.
    bool HitDetectTraversal(const IHitDetectContext&, IHitDetectReturnData& out) override {
        out.m_hit = this;
        return true;
    }
    bool NeedsCanvasTraversal() const override { return m_needsCanvas; }
    bool NeedsBoundsTraversal() const override { return m_result; }
    bool IsStillDirtying() const override { return m_result; }
    // Sets the rectangle without running a pass, for the cases where the camera has to pick it up
    // in another way.
    void setCanvasRect(const tRect<int>& r) { m_canvasRect = r; }

    ICamera* m_drawnWith = nullptr;
    int m_draws = 0;
    bool m_result = true;
    bool m_needsCanvas = true;
    bool m_sawVisible = false;
    tRect<int> m_nextCanvasRect;
};

// A scene with a mesh, a reporting group holding an active camera, and a viewed group.
struct CameraScene {
    // The camera sits under the holder, which receives its reports, while the content is a sibling
    // and so may be viewed without a cycle. The mesh is made after the camera is activated, and
    // the reports are cleared last so that tests start from an empty list.
    CameraScene() {
        scene.InsertChild(holder, -1);
        scene.InsertChild(content, -1);
        holder->InsertChild(camera, -1);
        holder->RegisterWithFileBase(&scene);
        content->RegisterWithFileBase(&scene);
        camera->RegisterWithFileBase(&scene);
        camera->onActiveTraversal(true);
        mesh = scene.CreateMeshAsset("Cube");
        holder->m_reported.clear();
    }
    // Stands at 1 after the set-up and goes up by one for each setter call that changes something,
    // so tests expect 1 plus the number of effective calls.
    uint32_t meshCount() const { return static_cast<uint32_t>(mesh->m_changeCount); }
    // The swap empties the holder's list, so each call returns just what was reported since the
    // previous one.
    Names takeReports() {
        Names out;
        out.swap(holder->m_reported);
        return out;
    }

    ISceneGraph scene{"S"};
    // The fixture deletes none of these three: the constructor hands the holder and the content to
    // the scene and the camera to the holder.
    ReportingGroup* holder = new ReportingGroup("Holder");
    ViewedGroup* content = new ViewedGroup("Content");
    ICamera* camera = new ICamera();
    MeshAsset* mesh = nullptr;
};

// The list holds one entry per value, so a position gives three, and it stays empty for a property
// the camera does not answer for.
IPropertyList getProp(ICamera& camera, const _data_member_info* info) {
    IPropertyList out;
    camera.Get(info, out, ISceneGNode::kValueAsHeld);
    return out;
}

// Set moves the iterator past the entries it takes and returns their number; the check ties the
// two together. A value that is refused by a setter's rule still counts as taken, whereas an
// incomplete run gives 0.
unsigned setProp(ICamera& camera, std::vector<IProperty> values) {
    auto it = values.begin(), end = values.end();
    const unsigned n = camera.Set(it, end);
    EXPECT_EQ(it - values.begin(), static_cast<std::ptrdiff_t>(n)) << "consumed what it reports";
    return n;
}

IProperty P(const _data_member_info* info, const IVariant& v) {
    return IProperty(nullptr, info, v);
}

TEST(CameraNode, FactoryAndDefaults) {
    ISceneGraphFactory factory;
    std::unique_ptr<ISceneGNode> made(factory.CreateNode(24, nullptr));
    auto* camera = dynamic_cast<ICamera*>(made.get());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetType(), 24);
    // The default position and axis put the camera 500 in front of the origin, looking towards it,
    // so a mesh placed there is in view without further settings.
    EXPECT_EQ(camera->GetCameraPos(), (ICamera::Vec3{0, 0, -500}));
    EXPECT_EQ(camera->GetViewAxis(), (ICamera::Vec3{0, 0, 1}));
    EXPECT_FLOAT_EQ(camera->GetFrustumNear(), 0.1f);
    EXPECT_FLOAT_EQ(camera->GetFrustumFar(), 1000.0f);
    EXPECT_EQ(camera->GetGlobalLight().diffuseClr, 0xFFFFFFFFu);
    EXPECT_EQ(camera->GetGlobalLight().ambientClr, 0xFF000000u);
    EXPECT_EQ(camera->GetRenderState().faceCulling, 0);
    EXPECT_TRUE(camera->GetRenderState().lightingEnabled);
    // A node does not count as its own child, so the check against viewing itself has to be made
    // separately from the one for containment.
    EXPECT_FALSE(camera->IsNodeAChildOf(camera));
    EXPECT_TRUE(camera->Validate());
}

TEST(CameraNode, FrustumRules) {
    struct Case {
        float nearDist, farDist;
        float wantNear, wantFar;
        Names reported;
    };
    // The expected names start with the compound property and go on with those distances that
    // really changed, near before far. A refused or unchanged pair reports nothing.
    const Case cases[] = {
        {5, 5, 0.1f, 1000, {}},                                 // near = far
        {10, 1, 0.1f, 1000, {}},                                // near > far
        {kNaN, 10, 0.1f, 1000, {}},                             // not a number
        {0.1f, 1000, 0.1f, 1000, {}},                           // unchanged
        {1, 1000, 1, 1000, {"FrustumNearFar", "FrustumNear"}},  // near only
        {0.1f, 50, 0.1f, 50, {"FrustumNearFar", "FrustumFar"}}, // far only
        {2, 20, 2, 20, {"FrustumNearFar", "FrustumNear", "FrustumFar"}},
    };
    for (const Case& c : cases) {
        // A fresh scene for each case keeps the defaults, the mesh count and the reports
        // independent of the cases before.
        CameraScene s;
        s.camera->SetFrustumNearFar(c.nearDist, c.farDist);
        SCOPED_TRACE(std::to_string(c.nearDist) + " " + std::to_string(c.farDist));
        EXPECT_EQ(s.camera->GetFrustumNear(), c.wantNear);
        EXPECT_EQ(s.camera->GetFrustumFar(), c.wantFar);
        EXPECT_EQ(s.takeReports(), c.reported);
        EXPECT_EQ(s.meshCount(), c.reported.empty() ? 1u : 2u) << "one advance per effective setter";
    }

    // The single properties keep the other distance; at or above far nothing changes.
    CameraScene s;
    // Near equal to the far distance of 1000 is refused just like 2000, yet each call returns 1,
    // because the entry was consumed.
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_FrustumNear, IVariant(1000.0f))}), 1u);
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_FrustumNear, IVariant(2000.0f))}), 1u);
    EXPECT_FLOAT_EQ(s.camera->GetFrustumNear(), 0.1f);
    EXPECT_TRUE(s.takeReports().empty());
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_FrustumFar, IVariant(10.0f))}), 1u);
    // A compound value is a run: the named entry carries the first number and each following Cont
    // entry the next. The integer 30 is converted to a float on the way.
    EXPECT_EQ(
        setProp(*s.camera, {P(&g_PropDef_FrustumNearFar, IVariant(3.0f)), P(&g_PropDef_Cont, IVariant(30))}),
        2u);
    EXPECT_EQ(s.camera->GetFrustumFar(), 30.0f);
    // 1 from the set-up, 1 for far = 10 and 1 for the run, which advances the count once although
    // it changes both distances. The two refused calls add nothing.
    EXPECT_EQ(s.meshCount(), 3u);
    const IPropertyList both = getProp(*s.camera, &g_PropDef_FrustumNearFar);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].value.toFloat32(), 3.0f);
    EXPECT_EQ(both[1].value.toFloat32(), 30.0f);
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_FrustumNearFar, IVariant(3.0f))}), 0u) << "a run cut short";
}

TEST(CameraNode, PositionByRunAndByCoordinate) {
    CameraScene s;
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_CameraPos, IVariant(1.0f)), P(&g_PropDef_Cont, IVariant(0.0f)),
                                  P(&g_PropDef_Cont, IVariant(-500.0f))}),
              3u);
    // From (0, 0, -500) to (1, 0, -500) only x differs, so Y and Z are not named although the run
    // carried all three. The x property reports itself as plain "X".
    EXPECT_EQ(s.takeReports(), (Names{"CameraPos", "X"}));
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_CameraPosZ, IVariant(-10.0f))}), 1u);
    EXPECT_EQ(s.takeReports(), (Names{"CameraPos", "CameraPosZ"}));
    EXPECT_EQ(s.camera->GetCameraPos(), (ICamera::Vec3{1, 0, -10}));
    // Neither the position already held nor one with NaN in a single coordinate counts as a
    // change; the NaN call leaves all three coordinates as they were.
    s.camera->SetCameraPos(1, 0, -10);
    s.camera->SetCameraPos(kNaN, 0, 0);
    EXPECT_TRUE(s.takeReports().empty());
    EXPECT_EQ(s.meshCount(), 3u);
    const IPropertyList pos = getProp(*s.camera, &g_PropDef_CameraPos);
    ASSERT_EQ(pos.size(), 3u);
    EXPECT_EQ(pos[2].value.toFloat32(), -10.0f);
    EXPECT_EQ(getProp(*s.camera, &g_PropDef_CameraPosY)[0].value.toFloat32(), 0.0f);
}

TEST(CameraNode, GlobalLightNormalisedAndOpaque) {
    struct Case {
        ICamera::Vec3 dir;
        ICamera::Vec3 want;
    };
    // A direction without a length, or with NaN in any part, becomes (0, 0, 1) as a whole. (3, 0,
    // 4) is divided by 5. In the last row 3e38 squared exceeds the float range, so the length
    // needs a wider type or prior scaling.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 1}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -2, 0}, {0, -1, 0}},
        {{kNaN, 0, 1}, {0, 0, 1}},
        {{3e38f, 0, 3e38f}, {0.70710677f, 0, 0.70710677f}}, // the squares overflow a float
    };
    for (const Case& c : cases) {
        ICamera camera;
        ICamera::LightProps light;
        // Alpha values of 0 and 0x7F are both replaced by 0xFF; the colour channels stay as given.
        light.diffuseClr = 0x00102030;
        light.ambientClr = 0x7F405060;
        light.dir = c.dir;
        camera.SetGlobalLight(light);
        const ICamera::LightProps& got = camera.GetGlobalLight();
        EXPECT_EQ(got.diffuseClr, 0xFF102030u);
        EXPECT_EQ(got.ambientClr, 0xFF405060u);
        EXPECT_NEAR(got.dir.x, c.want.x, 1e-6);
        EXPECT_NEAR(got.dir.y, c.want.y, 1e-6);
        EXPECT_NEAR(got.dir.z, c.want.z, 1e-6);
    }

    // "X" of the direction (id 370) set to 1 from (0, 0, 1): the normalised (1, 0, 1).
    CameraScene s;
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_GlobalLightDirX, IVariant(1.0f))}), 1u);
    // Setting x alone also moves z, from 1 to 0.707, because the vector is normalised afterwards.
    // Y stays 0 and is not named.
    EXPECT_EQ(s.takeReports(), (Names{"GlobalLightDir", "X", "Z"}));
    EXPECT_NEAR(s.camera->GetGlobalLight().dir.x, 0.7071068f, 1e-6);
    EXPECT_NEAR(s.camera->GetGlobalLight().dir.z, 0.7071068f, 1e-6);
    EXPECT_EQ(s.camera->GetCameraPos().x, 0.0f) << "the camera's own X (358) is another property";
    // The same light again (alpha 0 becomes 255 before comparing) reports nothing.
    ICamera::LightProps same = s.camera->GetGlobalLight();
    // With alpha cleared the light differs from the held one as passed in, so a setter that
    // compared before forcing alpha to 255 would report a change here.
    same.diffuseClr &= 0x00FFFFFF;
    s.camera->SetGlobalLight(same);
    EXPECT_TRUE(s.takeReports().empty());
    EXPECT_EQ(s.meshCount(), 2u);
}

TEST(CameraNode, ColoursAsTextOrInteger) {
    EXPECT_EQ(ICamera::colorFromVariant(nullptr), 0u);
    // An integer is taken bit for bit as alpha, red, green, blue. The cast makes it negative,
    // which must not disturb the top byte.
    const IVariant asInt(static_cast<int>(0x80112233));
    EXPECT_EQ(ICamera::colorFromVariant(&asInt), 0x80112233u);
    // Three numbers are red, green and blue, with alpha filled in as 255: 10, 20, 30 become 0A,
    // 14, 1E.
    const IVariant commas("10,20,30");
    EXPECT_EQ(ICamera::colorFromVariant(&commas), 0xFF0A141Eu);
    // Text puts alpha last while the packed value has it on top, so 1;2;3;4 becomes 0x04010203.
    const IVariant semicolons("1;2;3;4");
    EXPECT_EQ(ICamera::colorFromVariant(&semicolons), 0x04010203u);

    CameraScene s;
    // The text's alpha of 0 survives the conversion but not the light setter, which makes it 255.
    // Reading the property back therefore gives 255, and commas in place of semicolons.
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_GlobalLightAmbientClr, IVariant("1;2;3;0"))}), 1u);
    EXPECT_EQ(s.takeReports(), Names{"GlobalLightAmbientClr"});
    EXPECT_EQ(s.camera->GetGlobalLight().ambientClr, 0xFF010203u);
    EXPECT_EQ(getProp(*s.camera, &g_PropDef_GlobalLightAmbientClr)[0].value.toString(), "1,2,3,255");
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_GlobalLightDiffuseClr, IVariant(0x00FF0000))}), 1u);
    EXPECT_EQ(getProp(*s.camera, &g_PropDef_GlobalLightDiffuseClr)[0].value.toString(), "255,0,0,255");
    EXPECT_EQ(s.takeReports(), Names{"GlobalLightDiffuseClr"});
}

TEST(CameraNode, RenderStateRules) {
    CameraScene s;
    // Values above 2 are consumed but leave the culling at 0 and report nothing.
    for (int bad : {3, 99}) {
        EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_FaceCulling, IVariant(bad))}), 1u);
        EXPECT_EQ(s.camera->GetRenderState().faceCulling, 0);
    }
    EXPECT_TRUE(s.takeReports().empty());
    // A negative value is kept (scripts may set it) and culls nothing.
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_FaceCulling, IVariant(-1))}), 1u);
    EXPECT_EQ(s.camera->GetRenderState().faceCulling, -1);
    EXPECT_EQ(s.takeReports(), Names{"FaceCulling"});
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_FaceCulling, IVariant(2))}), 1u);
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_LightingEnabled, IVariant(false))}), 1u);
    EXPECT_EQ(s.takeReports(), (Names{"FaceCulling", "LightingEnabled"}));
    ICamera::RenderState state = s.camera->GetRenderState();
    // The inherit flag is the only difference here, and the setter does not look at it when
    // deciding whether anything changed, so the call ends without copying.
    state.inheritFromCamera = true;
    s.camera->SetRenderState(state);
    EXPECT_FALSE(s.camera->GetRenderState().inheritFromCamera) << "not compared: nothing copied";
    // A difference in wireframe makes the setter copy the whole state, and the inherit flag comes
    // along although it is not reported.
    state.wireframeEnabled = true;
    s.camera->SetRenderState(state);
    EXPECT_TRUE(s.camera->GetRenderState().inheritFromCamera) << "copied whole";
    EXPECT_EQ(s.takeReports(), Names{"WireframeEnabled"});
    // 1 from the set-up plus four effective changes: culling -1, culling 2, lighting and
    // wireframe. The refused values and the inherit-only call do not advance it.
    EXPECT_EQ(s.meshCount(), 5u);
    EXPECT_EQ(getProp(*s.camera, &g_PropDef_FaceCulling)[0].value.toInt32(), 2);
    // The compound entries are not the camera's.
    for (const _data_member_info* info :
         {&g_PropDef_RenderState, &g_PropDef_InheritFromCamera, &g_PropDef_GlobalLight})
        EXPECT_TRUE(getProp(*s.camera, info).empty()) << info->name->c_str();
}

TEST(CameraNode, ViewedNodeByInitAndPath) {
    CameraScene s;
    // Set before Init, because Init takes over the node's canvas rectangle at that moment.
    s.content->setCanvasRect(tRect<int>(5, 6, 50, 60));
    EXPECT_TRUE(s.camera->Init(s.content));
    EXPECT_EQ(s.camera->GetViewNode(), s.content);
    EXPECT_EQ(s.camera->GetViewRect(), tRect<int>(5, 6, 50, 60));
    EXPECT_EQ(getProp(*s.camera, &g_PropDef_Node)[0].value.toString(), s.content->GetPath());
    std::set<iNodeReferenceTracker*> refs;
    s.camera->GetNodeRefsUsed(refs);
    EXPECT_EQ(refs.size(), 1u);

    // Paths naming no node, the camera itself, or nothing clear the reference and the rectangle.
    for (const QXString<char>& path : {QXString<char>("/Nowhere"), s.camera->GetPath(), QXString<char>()}) {
        // Views the content again in each round, so that every path has a reference and a
        // rectangle to clear.
        s.camera->Init(s.content);
        // The property is consumed even when the path leads to no usable node; the outcome shows
        // in the cleared reference, not in the count.
        EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_Node, IVariant(path))}), 1u);
        EXPECT_EQ(s.camera->GetViewNode(), nullptr) << path.c_str();
        EXPECT_EQ(s.camera->GetViewRect(), tRect<int>());
        EXPECT_EQ(getProp(*s.camera, &g_PropDef_Node)[0].value.toString(), "");
    }
    EXPECT_EQ(setProp(*s.camera, {P(&g_PropDef_Node, IVariant(s.content->GetPath()))}), 1u);
    EXPECT_EQ(s.camera->GetViewNode(), s.content);
    EXPECT_TRUE(s.takeReports().empty()) << "the viewed node is not a reported setting";

    // Drops the reference before the node goes away, after which the camera no longer lists it
    // among those in use.
    s.camera->onPreDelete();
    EXPECT_EQ(s.camera->GetViewNode(), nullptr);
    // GetNodeRefsUsed adds to the set it is given, so the earlier entry has to be removed first.
    refs.clear();
    s.camera->GetNodeRefsUsed(refs);
    EXPECT_TRUE(refs.empty());
}

TEST(CameraNode, TraversalsWithoutANode) {
    ICamera camera;
    IArtistCommune commune(kPix32, nullptr);
    IDrawContext draw(&commune, nullptr, tRect<int>(0, 0, 10, 10));
    // Drawing with nothing to view answers true, unlike the other traversals, which answer false.
    EXPECT_TRUE(camera.DrawTraversal(draw));
    EXPECT_EQ(draw.m_camera, nullptr);
    IWorldBoundsTraversalContext bounds;
    EXPECT_FALSE(camera.WorldBoundsTraversal(bounds));
    IHitDetectReturnData hit;
    EXPECT_FALSE(camera.HitDetectTraversal(IHitDetectContext{}, hit));
    EXPECT_FALSE(camera.NeedsBoundsTraversal());
    EXPECT_FALSE(camera.NeedsCanvasTraversal());
    EXPECT_FALSE(camera.IsStillDirtying());
    IWorldToCanvasTraversalContext canvas;
    camera.WorldToCanvasTraversal(canvas);
    EXPECT_TRUE(canvas.m_dirtyRects.empty());
}

TEST(CameraNode, TraversalsGoToTheViewedNode) {
    CameraScene s;
    s.camera->Init(s.content);

    // Drawing: the context's camera is this camera while the node draws, then the saved one again.
    IArtistCommune commune(kPix32, nullptr);
    ICamera other;
    IDrawContext draw(&commune, &other, tRect<int>(0, 0, 10, 10));
    // The node answers false here because true is also what a camera without a node returns, and
    // the test would not tell the two apart.
    s.content->m_result = false;
    EXPECT_FALSE(s.camera->DrawTraversal(draw)) << "the node's result";
    EXPECT_EQ(s.content->m_drawnWith, s.camera);
    // A different camera was in the context beforehand, so this shows that it is restored and not
    // just set to null.
    EXPECT_EQ(draw.m_camera, &other);
    IWorldBoundsTraversalContext bounds;
    EXPECT_FALSE(s.camera->WorldBoundsTraversal(bounds));
    s.content->m_result = true;
    EXPECT_TRUE(s.camera->WorldBoundsTraversal(bounds));
    EXPECT_EQ(bounds.m_camera, nullptr) << "the camera does not put itself into the context";
    EXPECT_TRUE(s.camera->NeedsBoundsTraversal());
    EXPECT_TRUE(s.camera->IsStillDirtying());

    // Canvas pass: the node's rectangles are appended once; a hidden camera hides the node's pass.
    IWorldToCanvasTraversalContext canvas;
    // A rectangle already in the list must stay in front, with the node's own added behind it
    // exactly once.
    canvas.m_dirtyRects.push_back(tRect<int>(9, 9, 10, 10));
    s.content->m_nextCanvasRect = tRect<int>(0, 0, 40, 30);
    s.camera->WorldToCanvasTraversal(canvas);
    EXPECT_TRUE(s.content->m_sawVisible);
    EXPECT_EQ(canvas.m_dirtyRects,
              (std::vector<tRect<int>>{tRect<int>(9, 9, 10, 10), tRect<int>(1, 2, 3, 4)}));
    EXPECT_EQ(s.camera->GetViewRect(), tRect<int>(0, 0, 40, 30)) << "refreshed after the pass";
    // A hidden camera still runs the node's pass, with visibility off in the context, so the node
    // can add the area it leaves. That raises the list from 2 rectangles to 3.
    s.camera->SetVisible(false);
    s.camera->WorldToCanvasTraversal(canvas);
    EXPECT_FALSE(s.content->m_sawVisible);
    EXPECT_EQ(canvas.m_dirtyRects.size(), 3u);
    // The node asks for no pass, so the list stays at 3, but the camera copies the new rectangle
    // all the same and its view does not go stale.
    s.content->m_needsCanvas = false;
    s.content->setCanvasRect(tRect<int>(1, 1, 2, 2));
    s.camera->WorldToCanvasTraversal(canvas);
    EXPECT_EQ(canvas.m_dirtyRects.size(), 3u) << "no pass";
    EXPECT_EQ(s.camera->GetViewRect(), tRect<int>(1, 1, 2, 2)) << "the rectangle is refreshed anyway";

    // Hits: inside the bounding rectangle (right and bottom outside) and only while input is enabled.
    s.content->setCanvasRect(tRect<int>(0, 0, 40, 30));
    struct HitCase {
        int x, y;
        bool hit;
    };
    // The rectangle from (0, 0) to (40, 30) includes its left and top edges but not its right and
    // bottom ones, so (39, 29) is the last point inside.
    for (const HitCase& c : {HitCase{0, 0, true}, HitCase{39, 29, true}, HitCase{40, 0, false},
                             HitCase{0, 30, false}, HitCase{-1, 5, false}}) {
        IHitDetectContext ctx;
        ctx.m_x = c.x;
        ctx.m_y = c.y;
        IHitDetectReturnData out;
        EXPECT_EQ(s.camera->HitDetectTraversal(ctx, out), c.hit) << c.x << "," << c.y;
    }
    IHitDetectContext far;
    far.m_x = 500;
    IHitDetectReturnData out;
    // All four sides are equal, so no point could lie inside. The camera skips its own check in
    // that case and asks the node, although x = 500 is far off.
    s.content->setCanvasRect(tRect<int>(7, 7, 7, 7));
    EXPECT_TRUE(s.camera->HitDetectTraversal(far, out)) << "a single-point rectangle is no test";
    s.content->setCanvasRect(tRect<int>(0, 0, 40, 30));
    s.content->SetUseBoundingVolume(false);
    EXPECT_TRUE(s.camera->HitDetectTraversal(far, out)) << "without a bounding volume the node decides";
    // Switching off input on the camera is enough to refuse the hit: the viewed group would have
    // answered true.
    s.camera->SetInputEnabled(false);
    EXPECT_FALSE(s.camera->HitDetectTraversal(IHitDetectContext{}, out));
}

TEST(CameraNode, ANodeHoldingTheCameraIsNeverTraversed) {
    CameraScene s;
    // Unlike the holder below, the camera itself is not even kept as a reference, so its path
    // reads back empty.
    s.camera->Init(s.camera);
    EXPECT_EQ(getProp(*s.camera, &g_PropDef_Node)[0].value.toString(), "") << "itself is refused";
    // The holder contains the camera: kept as the reference, but traversals see no node.
    s.camera->Init(s.holder);
    EXPECT_EQ(getProp(*s.camera, &g_PropDef_Node)[0].value.toString(), s.holder->GetPath());
    // Following this reference would go from the camera to the holder and back to the camera
    // without end, so GetViewNode gives null as long as the holder contains the camera.
    EXPECT_EQ(s.camera->GetViewNode(), nullptr);
    IArtistCommune commune(kPix32, nullptr);
    IDrawContext draw(&commune, nullptr, tRect<int>(0, 0, 10, 10));
    EXPECT_TRUE(s.camera->DrawTraversal(draw));
    IWorldBoundsTraversalContext bounds;
    EXPECT_FALSE(s.camera->WorldBoundsTraversal(bounds));
    // Once the camera moves elsewhere (the desktop takes it), the holder is shown.
    s.holder->RemoveChild(s.camera, false);
    MGroup desktop("Desktop");
    desktop.InsertChild(s.camera, -1);
    // No new Init is needed: containment is checked when the node is asked for, and the reference
    // kept since then becomes usable once the cycle is gone.
    EXPECT_EQ(s.camera->GetViewNode(), s.holder);
}

TEST(CameraNode, CloneCopiesSettingsAndReference) {
    CameraScene s;
    s.camera->Init(s.content);
    // The settings compared below differ from the defaults, so one that Clone left out would show
    // up as a default in the copy.
    s.camera->SetFrustumNearFar(1, 2);
    s.camera->SetCameraPos(1, 2, 3);
    s.camera->SetRenderState(ICamera::RenderState{true, 1, true, false});
    ICamera::LightProps light;
    // Already of length 1, so normalising leaves it unchanged and the copy can be compared
    // exactly.
    light.dir = {0, 1, 0};
    light.diffuseClr = 0xFF123456;
    s.camera->SetGlobalLight(light);
    s.camera->ChangeName(QXString<char>("Eye"));
    std::unique_ptr<ISceneGNode> made(s.camera->Clone());
    auto* copy = dynamic_cast<ICamera*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy->GetName(), "Eye");
    EXPECT_EQ(copy->GetViewNode(), s.content);
    EXPECT_EQ(copy->GetFrustumFar(), 2.0f);
    EXPECT_EQ(copy->GetCameraPos(), (ICamera::Vec3{1, 2, 3}));
    EXPECT_EQ(copy->GetRenderState().faceCulling, 1);
    EXPECT_TRUE(copy->GetRenderState().inheritFromCamera);
    EXPECT_EQ(copy->GetGlobalLight().diffuseClr, 0xFF123456u);
    EXPECT_EQ(copy->GetGlobalLight().dir, (ICamera::Vec3{0, 1, 0}));
    // Releases the clone's reference first and then looks at the original, which would lose its
    // node too if the two shared one tracker.
    copy->onPreDelete();
    EXPECT_EQ(s.camera->GetViewNode(), s.content) << "the clone's reference is its own";
}

class CameraRecord : public ::testing::Test {
protected:
    // The common node record of a camera as files of `version` hold it (id, name, subclass word, stored
    // flags, a 32-bit word, the member map from 0x90040), then the viewed node's type and id.
    static ByteString head(uint32_t version, uint8_t type, uint32_t id) {
        MemStorage out(true);
        // The widths matter as much as the values, because the record has no field names: a value
        // written as 32 instead of 16 bits would shift everything after it.
        out << uint32_t(1) << uint32_t(0) << uint16_t(0) << uint16_t(0x0004) << int32_t(0);
        if (version >= 0x90040)
            out << std::map<QXString<char>, IVariant>();
        out << type << id;
        return out.m_buffer;
    }
    // Reads a camera named "Eye" from `bytes` (the file reader takes the id and name before the record).
    ICamera* read(const ByteString& bytes, uint32_t version) {
        // The version must be set before Read, which chooses the fields to expect by it. It stays
        // on the file until the next call changes it.
        m_file.SetFormatVersion(version);
        auto* camera = new ICamera();
        // A name other than the default shows whether reading an old record renames the camera.
        camera->ChangeName(QXString<char>("Eye"));
        m_file.InsertChild(camera, -1);
        MemStorage in(bytes, false);
        uint32_t id, name;
        in >> id >> name;
        camera->Read(&m_file, in);
        // Checks that the record was used up exactly, so a field skipped or read at the wrong
        // width fails even if the values happen to look right.
        EXPECT_EQ(in.Tell(), in.Size()) << std::hex << version;
        return camera;
    }
    // Shared by the reads of one test, so nodes created for one record can be found by id
    // afterwards, and it holds the cameras that read() inserts.
    ISceneGraph m_file{"Scene"};
};

TEST_F(CameraRecord, OldFilesHoldOnlyTheViewedNode) {
    ICamera* camera = read(head(0x90035, 0, 0), 0x90035);
    // Up to 0x90035 the name "Eye" is replaced by "Camera", and the settings keep their defaults
    // because the record ends after the viewed node.
    EXPECT_EQ(*camera->GetName(), "Camera");
    EXPECT_EQ(camera->GetCameraPos(), (ICamera::Vec3{0, 0, -500}));
    EXPECT_FLOAT_EQ(camera->GetFrustumNear(), 0.1f);
    EXPECT_EQ(camera->GetViewNode(), nullptr);

    // A viewed group named by type and id is pre-read from the file base.
    ICamera* viewing = read(head(0x90020, 5, 7), 0x90020);
    ISceneGNode* group = m_file.GetResource(7);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetType(), 5);
    EXPECT_EQ(viewing->GetViewNode(), group);
    // Prototype nodes are not pre-read.
    ICamera* proto = read(head(0x90020, 76, 8), 0x90020);
    EXPECT_EQ(m_file.GetResource(8), nullptr);
    EXPECT_EQ(proto->GetViewNode(), nullptr);
    // Nor is a node of id 0, which no record of the file could fill (one made would belong to nothing: the
    // leak check of this test run sees it).
    ICamera* noId = read(head(0x90020, 10, 0), 0x90020);
    EXPECT_EQ(noId->GetViewNode(), nullptr);
}

TEST_F(CameraRecord, NewerFilesApplyTheSettingsThroughTheSetters) {
    MemStorage out(true);
    const ByteString start = head(0x90036, 0, 0);
    // The head is appended as raw bytes; streaming it as a value could add a length in front and
    // shift the fields.
    out.Write(start.data(), static_cast<unsigned>(start.size()));
    // Both distances are read but refused as a pair by the setter, so near stays 0.1 and the
    // stream still moves on to the position.
    out << 4.0f << 2.0f;         // near above far: ignored
    out << 1.0f << 2.0f << 3.0f; // position
    out << uint32_t(7);          // culling outside 0-2
    out << true << false;        // wireframe, lighting
    // The alpha bytes 00 and 10 both become FF, as they would for a light set in code.
    out << uint32_t(0x00112233) << uint32_t(0x10445566);
    // Divided by its length 5, this gives x = 0.6, which shows that the direction is normalised on
    // reading too.
    out << 3.0f << 0.0f << 4.0f;
    ICamera* camera = read(out.m_buffer, 0x90036);
    EXPECT_EQ(*camera->GetName(), "Eye");
    EXPECT_FLOAT_EQ(camera->GetFrustumNear(), 0.1f);
    EXPECT_EQ(camera->GetCameraPos(), (ICamera::Vec3{1, 2, 3}));
    EXPECT_EQ(camera->GetRenderState().faceCulling, 0) << "a value shapes cannot use becomes 0";
    EXPECT_TRUE(camera->GetRenderState().wireframeEnabled);
    EXPECT_FALSE(camera->GetRenderState().lightingEnabled);
    EXPECT_EQ(camera->GetGlobalLight().diffuseClr, 0xFF112233u);
    EXPECT_EQ(camera->GetGlobalLight().ambientClr, 0xFF445566u);
    EXPECT_NEAR(camera->GetGlobalLight().dir.x, 0.6f, 1e-6);

    // Cut short: the reader's error, not a crash.
    const ByteString cut(out.m_buffer.begin(), out.m_buffer.end() - 5);
    m_file.SetFormatVersion(0x90036);
    ICamera broken;
    MemStorage in(cut, false);
    uint32_t id, name;
    in >> id >> name;
    EXPECT_THROW(broken.Read(&m_file, in), IException);
}

TEST_F(CameraRecord, RoundTripWithTheViewedNode) {
    m_file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    auto* content = new MGroup("Content");
    m_file.InsertChild(content, -1);
    // Registration gives the content the id that Write stores and Read looks up. Without it the
    // record could not lead back to this node.
    content->RegisterWithFileBase(&m_file);
    ICamera source;
    source.Init(content);
    source.SetFrustumNearFar(2, 200);
    source.SetCameraPos(-1, 0, 9);
    source.SetRenderState(ICamera::RenderState{false, 2, true, false});
    ICamera::LightProps light;
    light.dir = {0, 0, -1};
    light.ambientClr = 0xFF0000FF;
    source.SetGlobalLight(light);
    MemStorage out(true);
    source.Write(out);

    ICamera* back = read(out.m_buffer, NodeProps::kCurrentFormatVersion);
    // The same pointer, not merely an equal node: the reader finds the registered group by its id
    // and does not create a second one.
    EXPECT_EQ(back->GetViewNode(), content);
    EXPECT_EQ(back->GetFrustumNear(), 2.0f);
    EXPECT_EQ(back->GetFrustumFar(), 200.0f);
    EXPECT_EQ(back->GetCameraPos(), (ICamera::Vec3{-1, 0, 9}));
    EXPECT_EQ(back->GetRenderState().faceCulling, 2);
    EXPECT_TRUE(back->GetRenderState().wireframeEnabled);
    EXPECT_EQ(back->GetGlobalLight().ambientClr, 0xFF0000FFu);
    EXPECT_EQ(back->GetGlobalLight().dir, (ICamera::Vec3{0, 0, -1}));

    // Without a viewed node the type and id are written as 0, and the settings in full.
    ICamera empty;
    empty.SetCameraPos(0, 0, 5);
    MemStorage plain(true);
    empty.Write(plain);
    // A record without a viewed node has the same length and layout as one with a node, so the
    // zero type and id must not make the reader skip the settings that follow.
    ICamera* none = read(plain.m_buffer, NodeProps::kCurrentFormatVersion);
    EXPECT_EQ(none->GetViewNode(), nullptr);
    EXPECT_EQ(none->GetCameraPos(), (ICamera::Vec3{0, 0, 5}));
    EXPECT_FLOAT_EQ(none->GetFrustumNear(), 0.1f);
}

TEST(CameraNode, VisitorAndResourceList) {
    // Counts the two calls separately, to show that a camera reaches its own visit method and does
    // not also fall through to the general one.
    struct Seen : IVisitor {
        void Visit_General(ISceneGNode*) override { ++general; }
        void Visit_ICamera(ICamera&) override { ++cameras; }
        int general = 0, cameras = 0;
    } seen;
    ICamera camera;
    camera.Visit(seen);
    EXPECT_EQ(seen.cameras, 1);
    EXPECT_EQ(seen.general, 0);

    ISceneGraph scene("S");
    auto* registered = new ICamera();
    scene.InsertChild(registered, -1);
    registered->RegisterWithFileBase(&scene);
    // The id is noted before removal because it is needed afterwards to show that the lookup
    // fails. Removal affects just the lookup list; the camera was inserted into the scene
    // separately.
    const uint32_t id = registered->GetResID();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(registered->RemoveFromResourceList(&scene));
    EXPECT_EQ(scene.GetResource(id), nullptr);
}

} // namespace cameranodetest
