/*
 * Projects a named mesh to screen triangles and keeps the result between passes. UpdateTraversal
 * turns the name into a mesh asset and watches the asset's change count. WorldBoundsTraversal does
 * the projection and fills m_triangles, m_meshBounds and m_canvasRect, which drawing and hit tests
 * read, so a change shows only after a new bounds pass. The setters store a value, then ask for
 * bounds and redraw. Write and Read must keep the same field order: visual, joint, colour, render
 * state, mesh name.
 */
#include "AppFramework/Framework/Visuals/IShape3d.h"

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/BoundsRects.h"
#include "AppFramework/Framework/Visuals/ICameraMesh.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "Utils/Storage/Storage.h"

IShape3d::IShape3d() {
    setDefaults();
}

// The copy does not take over m_mesh or its change count: they start at null and 0, so the clone
// looks the mesh up by name itself. Until that succeeds hasUsableMesh is false and the clone draws
// nothing, although it already has the copied triangles.
IShape3d::IShape3d(const IShape3d& other)
    : AVisual(other), MJoint(other), m_meshRef(other.m_meshRef), m_material(other.m_material),
      m_renderState(other.m_renderState), m_triangles(other.m_triangles), m_insets(other.m_insets),
      m_meshBounds(other.m_meshBounds), m_lastWorldTransform(other.m_lastWorldTransform) {}

IShape3d::~IShape3d() = default;

const ISceneGNodeClassDescription& IShape3d::GetClassInfoS() {
    return NodeClasses::IShape3d;
}

void IShape3d::setDefaults() {
    setClassFlag(kBoxPick, false);
    m_material = MaterialAsset();
    m_renderState = ICamera::RenderState{true, 0, false, true};
    m_meshRef = "defaultcube";
    m_mesh = nullptr;
    m_meshChangeCount = 0;
    Set3D(true);
    // The qualified calls go straight to the mixin. This class's overrides would report changed
    // properties, bounds and a redraw for what is only a reset.
    MJoint::SetJointScaling(100.0f, 100.0f, 100.0f);
    MJoint::SetJointRotation(25.0f, 25.0f, 0.0f);
}

// True only on the call that finds the mesh. An already resolved mesh, an empty name, a current
// scene that is no ISceneGraph and an unknown name all give false. A failed lookup leaves m_mesh
// null, so the next pass tries again.
bool IShape3d::resolveMeshRef() {
    if (m_mesh != nullptr || m_meshRef.empty())
        return false;
    auto* scene = dynamic_cast<ISceneGraph*>(NodeRuntimeHost::installed().GetCurrentScene());
    if (scene == nullptr)
        return false;
    m_mesh = scene->FindMeshAsset(m_meshRef);
    if (m_mesh == nullptr)
        return false;
    // Taking over the asset's present count keeps UpdateTraversal from treating the newly found
    // mesh as changed a second time.
    m_meshChangeCount = m_mesh->m_changeCount;
    return true;
}

bool IShape3d::hasUsableMesh() const {
    return m_mesh != nullptr && m_mesh->GetPrimitiveCount() != 0 && m_mesh->GetPositionCount() != 0 &&
           (!m_mesh->IsIndexed() || m_mesh->GetIndexCount() != 0);
}

// Setters.

void IShape3d::SetMeshRef(const QXString<char>& name) {
    m_meshRef = name;
    // The name is not compared with the old one, so setting the same name again also drops the
    // pointer and forces a new lookup.
    m_mesh = nullptr;
    m_meshChangeCount = 0;
    onBoundsChanged();
    markForRedraw();
}

void IShape3d::SetMaterial(MaterialAsset material) {
    if (material.diffuse == m_material.diffuse)
        return;
    // Material and diffuse colour are reported for any difference, alpha only when the top byte
    // differs. Going from 0xFF102030 to 0x80102030 reports three properties, going to 0xFF102031
    // reports two.
    std::vector<const _data_member_info*> changed{&g_PropDef_Material, &g_PropDef_MaterialDiffuseClr};
    if ((material.diffuse >> 24) != (m_material.diffuse >> 24))
        changed.push_back(&g_PropDef_MaterialAlpha);
    m_material = material;
    onPropertiesChanged(changed);
    onBoundsChanged();
    markForRedraw();
}

void IShape3d::SetRenderState(const ICamera::RenderState& state) {
    if (state.faceCulling < 0 || state.faceCulling > 2)
        return;
    // This is a reference to the live state, not a copy: the comparisons have to be finished
    // before m_renderState is assigned below.
    const ICamera::RenderState& old = m_renderState;
    std::vector<const _data_member_info*> changed;
    if (state.inheritFromCamera != old.inheritFromCamera)
        changed.push_back(&g_PropDef_InheritFromCamera);
    if (state.faceCulling != old.faceCulling)
        changed.push_back(&g_PropDef_FaceCulling);
    if (state.wireframeEnabled != old.wireframeEnabled)
        changed.push_back(&g_PropDef_WireframeEnabled);
    if (state.lightingEnabled != old.lightingEnabled)
        changed.push_back(&g_PropDef_LightingEnabled);
    if (changed.empty())
        return;
    // The entry for the whole group goes in front of its members, and only once a member is known
    // to differ.
    changed.insert(changed.begin(), &g_PropDef_RenderState);
    m_renderState = state;
    onPropertiesChanged(changed);
    onBoundsChanged();
    markForRedraw();
}

// Copies the joint part of the node, runs the setter and, if that returns true, reports the joint
// properties that differ from the copy. The callable must name the MJoint setter explicitly: an
// unqualified call would come back to the override here and recurse without end.
template <class Apply> bool IShape3d::changeJoint(Apply apply) {
    const MJoint before(*this);
    if (!apply())
        return false;
    std::vector<const _data_member_info*> changed;
    CalcJointPropChanges(before, *this, changed);
    onBoundsChanged();
    markForRedraw();
    onPropertiesChanged(changed);
    return true;
}

bool IShape3d::SetJointScaling(float x, float y, float z) {
    return changeJoint([&] { return MJoint::SetJointScaling(x, y, z); });
}

bool IShape3d::SetJointRotation(float x, float y, float z) {
    return changeJoint([&] { return MJoint::SetJointRotation(x, y, z); });
}

bool IShape3d::SetJointTranslation(float x, float y, float z) {
    return changeJoint([&] { return MJoint::SetJointTranslation(x, y, z); });
}

// Traversals.

void IShape3d::UpdateTraversal(const IUpdateContext&) {
    // A hidden node neither looks up its mesh nor notes new change counts. The difference stays,
    // so the first update after it becomes visible picks it up.
    if (!IsVisible())
        return;
    bool changed = resolveMeshRef();
    if (m_mesh != nullptr && m_mesh->m_changeCount != m_meshChangeCount) {
        m_meshChangeCount = m_mesh->m_changeCount;
        changed = true;
    }
    if (changed) {
        onBoundsChanged();
        markForRedraw();
    }
}

bool IShape3d::WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) {
    // Tried here as well, so that a bounds pass that comes before the first update can already
    // project the mesh.
    resolveMeshRef();
    const tRect<float> before = m_meshBounds;
    const ITransform2d& t = ctx.m_transform;
    if (hasUsableMesh() && ctx.m_camera != nullptr) {
        UpdateTransformMatrix();
        tRect<float> projected;
        ctx.m_camera->TransformMesh(t, GetJointTransform3d(), m_mesh, &m_material, m_renderState, m_triangles,
                                    &projected);
        float hw = 0.0f, hh = 0.0f;
        CameraMesh::HalfDesktop(hw, hh);
        // Takes the node's position out of the projection, so that m_meshBounds is relative to the
        // node. With tx 500 and hw 400, dx is 100: a projected left of 250 is stored as 150, and
        // adding tx again below gives canvas 650, which is the projected value plus hw.
        const float dx = t.tx - hw, dy = t.ty - hh;
        m_meshBounds = tRect<float>(projected.left - dx, projected.top - dy, projected.right - dx,
                                    projected.bottom - dy);
    } else {
        // Nothing to show (no mesh, or no camera to project with): no triangles, no extent.
        m_triangles.clear();
        m_meshBounds = tRect<float>();
    }

    // Only an extent with both sides zero counts as empty; if just one side is zero, the rectangle
    // still goes through the tests below.
    if (m_meshBounds.Width() == 0.0f && m_meshBounds.Height() == 0.0f) {
        m_canvasRect = tRect<int>();
    } else {
        const tRect<float> canvas(m_meshBounds.left + t.tx, m_meshBounds.top + t.ty,
                                  m_meshBounds.right + t.tx, m_meshBounds.bottom + t.ty);
        m_canvasRect = CanvasPixels(canvas, false);
        // Rectangles that fail isBounds are left out, so they cannot stretch the bounds gathered
        // from other nodes.
        if (boundsrects::isBounds(canvas))
            boundsrects::widen(ctx.m_worldBounds, canvas, boundsrects::isBounds(ctx.m_worldBounds));
        if (boundsrects::isBounds(m_canvasRect))
            boundsrects::widen(ctx.m_canvasBounds, m_canvasRect, boundsrects::isBounds(ctx.m_canvasBounds));
    }

    // m_meshBounds is relative to the node and can stay equal when the node moves. Comparing the
    // transform catches that case and asks for the redraw, even though the function may then
    // return false.
    if (t != m_lastWorldTransform) {
        markForRedraw();
        m_lastWorldTransform = t;
    }
    return !(m_meshBounds.left == before.left && m_meshBounds.top == before.top &&
             m_meshBounds.right == before.right && m_meshBounds.bottom == before.bottom);
}

void IShape3d::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    resolveDirtyRect(m_canvasRect, ctx);
}

bool IShape3d::DrawTraversal(IDrawContext& ctx) {
    if (!hasUsableMesh() || ctx.m_camera == nullptr || ctx.m_commune == nullptr)
        return false;
    float hw = 0.0f, hh = 0.0f;
    CameraMesh::HalfDesktop(hw, hh);
    // The kept triangles already include the node's position, so only half the desktop and the
    // draw origin are added; adding the node's translation would count it twice. With hw 400 and
    // an origin of -50, tx is 350.
    ITransform2d place;
    place.tx = hw + float(ctx.m_originX);
    place.ty = hh + float(ctx.m_originY);
    place.m_bAxisAligned = true;
    // The transform is filled in by hand, so its flag word has to be set to agree with the offset.
    place.m_flags = (place.tx != 0.0f || place.ty != 0.0f) ? ITransform2d::kTranslate : 0;
    ctx.m_camera->DrawMesh(ctx.m_commune->GetPrimitiveDrawer(), place, m_renderState, m_triangles);
    return true;
}

bool IShape3d::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    const tRect<int>& r = m_canvasRect;
    // Left and top edges belong to the rectangle, right and bottom do not: for 10 to 20, x = 10
    // passes and x = 20 misses.
    if (!(r.left <= ctx.m_x && ctx.m_x < r.right && r.top <= ctx.m_y && ctx.m_y < r.bottom))
        return false;
    // Either the caller, through the context, or the node, through its own flag, can settle for
    // the rectangle and skip the triangle test.
    const bool boxOnly = (ctx.m_flags & IHitDetectContext::kBoxTest) != 0 || (m_subclassWord & kBoxPick) != 0;
    if (!boxOnly && !ICamera::HitDetectMesh(tPoint<int>(ctx.m_x, ctx.m_y), m_triangles))
        return false;
    out.m_hit = this;
    out.m_value = ctx.m_value;
    return true;
}

void IShape3d::Visit(IVisitor& visitor) {
    visitor.Visit_IShape3d(*this);
}

ISceneGNode* IShape3d::Clone() const {
    return new IShape3d(*this);
}

// Records.

void IShape3d::Write(Storage& out) {
    AVisual::Write(out);
    MJoint::Write(out);
    out.WriteColor(m_material.diffuse);
    out << m_renderState.inheritFromCamera;
    out << static_cast<int32_t>(m_renderState.faceCulling);
    out << m_renderState.wireframeEnabled << m_renderState.lightingEnabled;
    out << m_meshRef;
}

void IShape3d::Read(FileBase* file, Storage& in) {
    // Also forgets the resolved mesh, so the name read at the end is looked up afresh on a later
    // pass.
    setDefaults();
    AVisual::Read(file, in);
    MJoint::Read(file, in);
    m_material.diffuse = in.ReadColor();
    // Written as a signed number but read as unsigned, so a stored -1 becomes 4294967295, falls
    // outside 0 to 2 and is read as 0.
    uint32_t culling = 0;
    in >> m_renderState.inheritFromCamera >> culling;
    // The pipeline knows the culling modes 0 to 2: any other stored value means none.
    m_renderState.faceCulling = culling <= 2 ? static_cast<int32_t>(culling) : 0;
    in >> m_renderState.wireframeEnabled >> m_renderState.lightingEnabled;
    in >> m_meshRef;
}

// Properties.

unsigned int IShape3d::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (const unsigned int n = MJoint::Get(info, out))
        return n;
    auto add = [&](const _data_member_info* entry, IVariant value) {
        out.emplace_back(nullptr, entry, std::move(value));
    };
    // The group takes four entries: the first under its own descriptor, the others under the
    // continuation descriptor. Set expects the same four in the same order.
    if (info == &g_PropDef_RenderState) {
        add(info, IVariant(m_renderState.inheritFromCamera));
        add(&g_PropDef_Cont, IVariant(m_renderState.faceCulling));
        add(&g_PropDef_Cont, IVariant(m_renderState.wireframeEnabled));
        add(&g_PropDef_Cont, IVariant(m_renderState.lightingEnabled));
        return 4;
    }
    IVariant value;
    if (info == &g_PropDef_InheritFromCamera)
        value = IVariant(m_renderState.inheritFromCamera);
    else if (info == &g_PropDef_FaceCulling)
        value = IVariant(m_renderState.faceCulling);
    else if (info == &g_PropDef_WireframeEnabled)
        value = IVariant(m_renderState.wireframeEnabled);
    else if (info == &g_PropDef_LightingEnabled)
        value = IVariant(m_renderState.lightingEnabled);
    else if (info == &g_PropDef_Material || info == &g_PropDef_MaterialDiffuseClr)
        value = IVariant(IRGB::RGBAtoString(IRGB(m_material.diffuse)));
    else if (info == &g_PropDef_MaterialAlpha)
        value = IVariant(static_cast<int>(m_material.diffuse >> 24));
    else if (info == &g_PropDef_MeshReference)
        value = IVariant(m_meshRef);
    else
        return AVisual::Get(info, out, as);
    add(info, std::move(value));
    return 1;
}

unsigned int IShape3d::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (const unsigned int n = AVisual::Set(it, end))
        return n;
    if (const unsigned int n = MJoint::Set(it, end))
        return n;
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_RenderState) {
        // An incomplete group is refused as a whole, with the iterator left in place.
        if (end - it < 4)
            return 0;
        const ICamera::RenderState state{it[0].value.toBool(), it[1].value.toInt32(), it[2].value.toBool(),
                                         it[3].value.toBool()};
        // The state is built before the iterator moves, because it[0] to it[3] count from the old
        // position. The four entries are used up even if SetRenderState ignores the culling value.
        it += 4;
        SetRenderState(state);
        return 4;
    }
    const IVariant& value = it->value;
    if (info == &g_PropDef_InheritFromCamera || info == &g_PropDef_FaceCulling ||
        info == &g_PropDef_WireframeEnabled || info == &g_PropDef_LightingEnabled) {
        // One field is changed in a copy of the current state, so single properties pass the same
        // range check and change report as the whole group.
        ICamera::RenderState state = m_renderState;
        if (info == &g_PropDef_InheritFromCamera)
            state.inheritFromCamera = value.toBool();
        else if (info == &g_PropDef_FaceCulling)
            state.faceCulling = value.toInt32();
        else if (info == &g_PropDef_WireframeEnabled)
            state.wireframeEnabled = value.toBool();
        else
            state.lightingEnabled = value.toBool();
        SetRenderState(state);
    } else if (info == &g_PropDef_Material) {
        SetMaterial(MaterialAsset{colorFromVariant(&value)});
    } else if (info == &g_PropDef_MaterialDiffuseClr) {
        const uint32_t colour = colorFromVariant(&value);
        // The incoming alpha is ignored: 0xFF445566 set over 0x80112233 gives 0x80445566. The full
        // material property above replaces alpha too.
        SetMaterial(MaterialAsset{(colour & 0x00FFFFFFu) | (m_material.diffuse & 0xFF000000u)});
    } else if (info == &g_PropDef_MaterialAlpha) {
        // Only the low eight bits survive: 300 becomes 44 and -1 becomes 255.
        const uint8_t alpha = static_cast<uint8_t>(static_cast<int16_t>(value.toInt32()));
        SetMaterial(MaterialAsset{(m_material.diffuse & 0x00FFFFFFu) | (uint32_t(alpha) << 24)});
    } else if (info == &g_PropDef_MeshReference) {
        SetMeshRef(value.toString());
    } else {
        return 0;
    }
    // `value` refers into the current entry, so the iterator moves on only after the setters have
    // used it.
    ++it;
    return 1;
}

bool IShape3d::Get(VDictionary& out, bool all) {
    // With `all` false, a hit in the own table ends the search. With `all` true the base adds its
    // entries too; its call stands first in the expression so that `found` cannot short-circuit
    // it.
    const bool found = GetProp(GetClassInfoS().m_props, out, all);
    if (!found || all)
        return AVisual::Get(out, all) || found;
    return found;
}

bool IShape3d::Set(const VDictionary& in) {
    if (SetProp(GetClassInfoS().m_props, in))
        return true;
    return AVisual::Set(in);
}
