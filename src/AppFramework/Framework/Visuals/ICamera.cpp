/*
 * Shows another node through a camera and holds the settings for drawing it: position, frustum,
 * light and render state. The viewed node is held by reference and not as a child, so draw,
 * bounds, canvas and hit traversals are forwarded to it by hand. The setters share one pattern:
 * refuse or normalise the input, compare it with the stored value, list the properties that
 * differ, store, then notify through settingsChanged. Property writes end in these setters, and so
 * does most of the loading, which first resets the settings so that a refused value leaves a
 * default behind.
 */
#include "AppFramework/Framework/Visuals/ICamera.h"

#include <cmath>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "Utils/Storage/Storage.h"

namespace {

// Files up to this format version store the common node record and the viewed node only.
constexpr uint32_t kCameraSettingsAfter = 0x90035;
// Prototype nodes are never pre-read as viewed nodes.
constexpr uint8_t kPrototypeNodeType = 76;
// ORed into both light colours before they are compared, so colours that differ in the top byte
// alone count as equal.
constexpr uint32_t kOpaque = 0xFF000000u;

// One NaN or infinite component is enough to fail the whole triple.
bool allFinite(float a, float b, float c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// The unit vector of (x, y, z); (0, 0, 1) for a vector too short (or not finite) to have a direction. The
// length is taken in double precision so that large components do not overflow.
ICamera::Vec3 cameraUnitDirection(const ICamera::Vec3& v) {
    if (!allFinite(v.x, v.y, v.z))
        return ICamera::Vec3{0.0f, 0.0f, 1.0f};
    const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    // Negated so that a NaN length would also take the default direction.
    if (!(float(len) >= 1e-7f))
        return ICamera::Vec3{0.0f, 0.0f, 1.0f};
    // The length of finite components may still exceed the float range: (3e38, 3e38, 3e38) has
    // length about 5.2e38, which is infinite as a float. The division then stays in double and
    // gives about 0.577 for each component.
    if (std::isfinite(float(len))) {
        const float inv = 1.0f / float(len);
        return ICamera::Vec3{v.x * inv, v.y * inv, v.z * inv};
    }
    return ICamera::Vec3{float(v.x / len), float(v.y / len), float(v.z / len)};
}

} // namespace

ICamera::~ICamera() = default;

const ISceneGNodeClassDescription& ICamera::GetClassInfoS() {
    return NodeClasses::ICamera;
}

// Traversals ask here and not the reference itself, and the ancestor test runs at each call
// because the tree may change after the node was set. Write and the node property read the raw
// reference, so a node refused here is still saved and reported.
ISceneGNode* ICamera::GetViewNode() const {
    ISceneGNode* node = m_viewNode.GetNode();
    // A node holding the camera (or the camera itself) would bring every traversal back here.
    if (node == nullptr || node->IsAncestorOf(this))
        return nullptr;
    return node;
}

// Copies the canvas rectangle of a viewed group; a viewed node without a group interface, or no
// node, gives the default rectangle.
void ICamera::refreshViewRect() {
    ISceneGNode* node = GetViewNode();
    MGroup* group = node != nullptr ? node->GetGroupInterface() : nullptr;
    m_viewRect = group != nullptr ? group->GetCanvasRect() : tRect<int>();
}

bool ICamera::Init(ISceneGNode* node) {
    // Asking the camera to view itself clears the view.
    if (node == this)
        node = nullptr;
    // Setting the same node again returns before the view rectangle is refreshed; a null node goes
    // on and clears the reference.
    if (node != nullptr && node == m_viewNode.GetNode())
        return true;
    m_viewNode.SetNode(node, nullptr);
    refreshViewRect();
    return true;
}

// An empty path, a path that finds nothing and a path to the camera itself all clear the view
// instead of keeping the old node.
void ICamera::setViewNodeByPath(const QXString<char>& path) {
    ISceneGNode* node = path.empty() ? nullptr : GetNodeFromPath(path);
    if (node != nullptr && node != this) {
        Init(node);
        return;
    }
    m_viewNode.SetNode(nullptr, nullptr);
    m_viewRect = tRect<int>();
}

// Called after the new values are stored, since listeners and the mesh assets may read them back.
// The cast gives null for a camera that is in no file or in a file that is not a scene graph, and
// the mesh step is then skipped.
void ICamera::settingsChanged(const std::vector<const _data_member_info*>& changed) {
    onPropertiesChanged(changed);
    if (auto* scene = dynamic_cast<ISceneGraph*>(GetFileBase()))
        scene->DirtyMeshAssets();
}

void ICamera::SetFrustumNearFar(float nearDist, float farDist) {
    // The pair is accepted or refused as a whole, which keeps near below far at all times after a
    // call that stores.
    if (!std::isfinite(nearDist) || !std::isfinite(farDist) || nearDist >= farDist)
        return;
    if (nearDist == m_frustumNear && farDist == m_frustumFar)
        return;
    // The pair property heads the list whenever either end changes; the single properties follow
    // for the ends that differ.
    std::vector<const _data_member_info*> changed{&g_PropDef_FrustumNearFar};
    if (nearDist != m_frustumNear)
        changed.push_back(&g_PropDef_FrustumNear);
    if (farDist != m_frustumFar)
        changed.push_back(&g_PropDef_FrustumFar);
    m_frustumNear = nearDist;
    m_frustumFar = farDist;
    settingsChanged(changed);
}

void ICamera::SetCameraPos(float x, float y, float z) {
    // One bad component refuses all three, so the position is not partly updated.
    if (!allFinite(x, y, z))
        return;
    const Vec3 pos{x, y, z};
    if (pos == m_cameraPos)
        return;
    std::vector<const _data_member_info*> changed{&g_PropDef_CameraPos};
    if (x != m_cameraPos.x)
        changed.push_back(&g_PropDef_CameraPosX);
    if (y != m_cameraPos.y)
        changed.push_back(&g_PropDef_CameraPosY);
    if (z != m_cameraPos.z)
        changed.push_back(&g_PropDef_CameraPosZ);
    // Stored after the comparisons above, which need the old components.
    m_cameraPos = pos;
    settingsChanged(changed);
}

// The light is taken by value because it is normalised before the comparison. A direction of (0,
// 0, 2) becomes (0, 0, 1), so against a stored (0, 0, 1) it is no change and nothing is reported.
void ICamera::SetGlobalLight(LightProps light) {
    light.diffuseClr |= kOpaque;
    light.ambientClr |= kOpaque;
    light.dir = cameraUnitDirection(light.dir);
    // This is a reference to the live field, not a copy, so the comparisons must be finished
    // before m_globalLight is assigned below.
    const LightProps& old = m_globalLight;
    if (light.diffuseClr == old.diffuseClr && light.ambientClr == old.ambientClr && light.dir == old.dir)
        return;
    std::vector<const _data_member_info*> changed;
    if (light.diffuseClr != old.diffuseClr)
        changed.push_back(&g_PropDef_GlobalLightDiffuseClr);
    if (light.ambientClr != old.ambientClr)
        changed.push_back(&g_PropDef_GlobalLightAmbientClr);
    if (!(light.dir == old.dir)) {
        changed.push_back(&g_PropDef_GlobalLightDir);
        // Normalising can alter components the caller did not touch, so each one is compared on
        // its own.
        if (light.dir.x != old.dir.x)
            changed.push_back(&g_PropDef_GlobalLightDirX);
        if (light.dir.y != old.dir.y)
            changed.push_back(&g_PropDef_GlobalLightDirY);
        if (light.dir.z != old.dir.z)
            changed.push_back(&g_PropDef_GlobalLightDirZ);
    }
    m_globalLight = light;
    settingsChanged(changed);
}

void ICamera::SetRenderState(const RenderState& state) {
    // Values above 2 are refused; a negative one is kept and culls nothing (only 1 and 2 cull).
    if (state.faceCulling > 2)
        return;
    // Also a reference to the live field: the list must be complete before the new state is
    // stored.
    const RenderState& old = m_renderState;
    std::vector<const _data_member_info*> changed;
    if (state.faceCulling != old.faceCulling)
        changed.push_back(&g_PropDef_FaceCulling);
    if (state.wireframeEnabled != old.wireframeEnabled)
        changed.push_back(&g_PropDef_WireframeEnabled);
    if (state.lightingEnabled != old.lightingEnabled)
        changed.push_back(&g_PropDef_LightingEnabled);
    if (changed.empty())
        return;
    m_renderState = state;
    settingsChanged(changed);
}

// Text with a comma or semicolon is parsed as a colour; anything else is taken as a packed number.
// The integer 16711680 (0x00FF0000) is returned as it is, and SetGlobalLight then makes it
// 0xFFFF0000.
uint32_t ICamera::colorFromVariant(const IVariant* value) {
    if (value == nullptr)
        return 0;
    const QXString<char> text = value->toString();
    if (text.find(',') == QXString<char>::npos && text.find(';') == QXString<char>::npos)
        return static_cast<uint32_t>(value->toInt32());
    return IRGB(text).GetPacked();
}

// Assigns the fields directly, without change reports. Read relies on this to start from known
// values. The view axis is not part of the record, so after a load it has the value set here.
void ICamera::resetSettings() {
    m_cameraPos = Vec3{0.0f, 0.0f, -500.0f};
    m_viewAxis = Vec3{0.0f, 0.0f, 1.0f};
    m_frustumNear = 0.1f;
    m_frustumFar = 1000.0f;
    m_globalLight = LightProps();
    m_renderState = RenderState();
}

// Traversals: each goes to the viewed node.

bool ICamera::DrawTraversal(IDrawContext& ctx) {
    ISceneGNode* node = GetViewNode();
    // With nothing to view, drawing counts as done.
    if (node == nullptr)
        return true;
    // The context names this camera for the duration of the viewed node's drawing. Restoring the
    // earlier one lets cameras nest: nodes drawn after this one get the outer camera again.
    ICamera* saved = ctx.m_camera;
    ctx.m_camera = this;
    const bool result = node->DrawTraversal(ctx);
    ctx.m_camera = saved;
    return result;
}

bool ICamera::WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) {
    ISceneGNode* node = GetViewNode();
    // With no viewed node the answer is false: no bounds changed.
    return node != nullptr && node->WorldBoundsTraversal(ctx);
}

bool ICamera::IsStillDirtying() const {
    ISceneGNode* node = GetViewNode();
    return node != nullptr && node->IsStillDirtying();
}

// The answer comes from the viewed node alone. It is not a child of the camera, so this is how the
// camera's parent learns that the node has work pending.
bool ICamera::NeedsBoundsTraversal() const {
    ISceneGNode* node = GetViewNode();
    return node != nullptr && node->NeedsBoundsTraversal();
}

bool ICamera::NeedsCanvasTraversal() const {
    ISceneGNode* node = GetViewNode();
    return node != nullptr && node->NeedsCanvasTraversal();
}

void ICamera::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    ISceneGNode* node = GetViewNode();
    if (node == nullptr)
        return;
    // An unmarked node is skipped, but the view rectangle below is refreshed in either case.
    if (node->NeedsCanvasTraversal()) {
        // The viewed node runs on a copy of the context's state; its list starts empty so that the
        // rectangles already listed are not appended a second time.
        IWorldToCanvasTraversalContext copy;
        // The camera's own visibility is folded in, so hiding the camera hides what it views; the
        // alpha passes through unchanged.
        copy.m_visible = ctx.m_visible && IsVisible();
        copy.m_alpha = ctx.m_alpha;
        node->WorldToCanvasTraversal(copy);
        ctx.m_dirtyRects.insert(ctx.m_dirtyRects.end(), copy.m_dirtyRects.begin(), copy.m_dirtyRects.end());
    }
    refreshViewRect();
}

bool ICamera::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    if (!IsInputEnabled())
        return false;
    ISceneGNode* node = GetViewNode();
    if (node == nullptr)
        return false;
    // Cheap rejection for a group with a bounding volume: a point outside its canvas rectangle
    // need not be tested against the contents.
    if (MGroup* group = node->GetGroupInterface(); group != nullptr && group->UsesBoundingVolume()) {
        const tRect<int>& r = group->GetCanvasRect();
        // A rectangle shrunk to a point, such as the all-zero one, is treated as no bounds, and
        // the node is then asked directly.
        const bool point = r.left == r.right && r.top == r.bottom;
        if (!point && !(r.left <= ctx.m_x && ctx.m_x < r.right && r.top <= ctx.m_y && ctx.m_y < r.bottom))
            return false;
    }
    return node->HitDetectTraversal(ctx, out);
}

void ICamera::Visit(IVisitor& visitor) {
    visitor.Visit_ICamera(*this);
}

ISceneGNode* ICamera::Clone() const {
    return new ICamera(*this);
}

void ICamera::GetNodeRefsUsed(std::set<iNodeReferenceTracker*>& out) {
    // Uses the raw reference, so a node that GetViewNode refuses is still listed as used.
    if (m_viewNode.GetNode() != nullptr)
        out.insert(m_viewNode.GetTracker());
}

bool ICamera::RemoveFromResourceList(FileBase* fb) {
    // A null file has no list to remove the camera from, and the call still succeeds.
    if (fb != nullptr)
        fb->RemovePart(GetResID());
    return true;
}

void ICamera::onPreDelete() {
    m_viewNode.SetNode(nullptr, nullptr);
}

// Records.

void ICamera::Write(Storage& out) {
    // The order and widths of the fields from here on are the record's layout; Read must take them
    // in the same order.
    ISceneGNode::Write(out);
    ISceneGNode* node = m_viewNode.GetNode();
    // Type 0 with id 0 stands for no viewed node, and Read then skips the pre-read.
    out << static_cast<uint8_t>(node != nullptr ? node->GetType() : 0);
    out << static_cast<uint32_t>(node != nullptr ? node->GetResID() : 0);
    out << m_frustumNear << m_frustumFar;
    out << m_cameraPos.x << m_cameraPos.y << m_cameraPos.z;
    // A negative mode is written as it stands; Read takes the value as unsigned, so -1 arrives as
    // 4294967295 and becomes 0.
    out << static_cast<int32_t>(m_renderState.faceCulling);
    out << m_renderState.wireframeEnabled << m_renderState.lightingEnabled;
    out.WriteColor(m_globalLight.diffuseClr);
    out.WriteColor(m_globalLight.ambientClr);
    out << m_globalLight.dir.x << m_globalLight.dir.y << m_globalLight.dir.z;
}

void ICamera::Read(FileBase* file, Storage& in) {
    // Must come before any early return or refused value: an older file then ends with the
    // defaults, and a recorded near at or beyond far leaves 0.1 and 1000.
    resetSettings();
    ISceneGNode::Read(file, in);
    uint8_t type = 0;
    uint32_t id = 0;
    in >> type >> id;
    // Id 0 names no part of the file: a node pre-read for it would be held by nothing (the camera only refers
    // to its viewed node) and never freed.
    if (type != 0 && type != kPrototypeNodeType && id != 0 && file != nullptr)
        m_viewNode.SetNode(file->PreReadResource(type, id), &file->GetNodeRefTable());
    if (NodeProps::formatVersionOf(file) <= kCameraSettingsAfter) {
        // Older files name every camera alike; no change is reported while reading.
        m_name = UniqueString::Get("Camera");
        return;
    }
    float nearDist = 0.0f, farDist = 0.0f;
    in >> nearDist >> farDist;
    // Recorded values pass through the setters, so the same range checks apply as for property
    // writes.
    SetFrustumNearFar(nearDist, farDist);
    Vec3 pos;
    in >> pos.x >> pos.y >> pos.z;
    SetCameraPos(pos.x, pos.y, pos.z);
    uint32_t culling = 0;
    in >> culling;
    // Shapes index their culling modes by this value: one outside 0 to 2 becomes 0 (none).
    m_renderState.faceCulling = culling <= 2 ? static_cast<int32_t>(culling) : 0;
    in >> m_renderState.wireframeEnabled >> m_renderState.lightingEnabled;
    LightProps light;
    light.diffuseClr = in.ReadColor();
    light.ambientClr = in.ReadColor();
    in >> light.dir.x >> light.dir.y >> light.dir.z;
    // Normalises the recorded direction and makes both colours opaque before storing them.
    SetGlobalLight(light);
}

// Properties.

unsigned int ICamera::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (const unsigned int n = ISceneGNode::Get(info, out, as))
        return n;
    auto add = [&](const _data_member_info* entry, IVariant value) {
        out.emplace_back(nullptr, entry, std::move(value));
    };
    if (info == &g_PropDef_Node) {
        ISceneGNode* node = m_viewNode.GetNode();
        add(info, IVariant(node != nullptr ? m_viewNode.GetTracker()->GetPath() : QXString<char>()));
        return 1;
    }
    if (info == &g_PropDef_FrustumNearFar) {
        add(info, IVariant(m_frustumNear));
        // The further values of a multi-part property carry the continuation descriptor; Set
        // expects them in the same order.
        add(&g_PropDef_Cont, IVariant(m_frustumFar));
        return 2;
    }
    if (info == &g_PropDef_CameraPos || info == &g_PropDef_GlobalLightDir) {
        const Vec3& v = info == &g_PropDef_CameraPos ? m_cameraPos : m_globalLight.dir;
        add(info, IVariant(v.x));
        add(&g_PropDef_Cont, IVariant(v.y));
        add(&g_PropDef_Cont, IVariant(v.z));
        return 3;
    }
    if (info == &g_PropDef_GlobalLightDiffuseClr || info == &g_PropDef_GlobalLightAmbientClr) {
        const uint32_t c =
            info == &g_PropDef_GlobalLightDiffuseClr ? m_globalLight.diffuseClr : m_globalLight.ambientClr;
        // Colours go out as text, whereas Set accepts text or a packed number.
        add(info, IVariant(IRGB::RGBAtoString(IRGB(c))));
        return 1;
    }
    IVariant value;
    if (info == &g_PropDef_FrustumNear)
        value = IVariant(m_frustumNear);
    else if (info == &g_PropDef_FrustumFar)
        value = IVariant(m_frustumFar);
    else if (info == &g_PropDef_CameraPosX)
        value = IVariant(m_cameraPos.x);
    else if (info == &g_PropDef_CameraPosY)
        value = IVariant(m_cameraPos.y);
    else if (info == &g_PropDef_CameraPosZ)
        value = IVariant(m_cameraPos.z);
    else if (info == &g_PropDef_FaceCulling)
        value = IVariant(m_renderState.faceCulling);
    else if (info == &g_PropDef_WireframeEnabled)
        value = IVariant(m_renderState.wireframeEnabled);
    else if (info == &g_PropDef_LightingEnabled)
        value = IVariant(m_renderState.lightingEnabled);
    else if (info == &g_PropDef_GlobalLightDirX)
        value = IVariant(m_globalLight.dir.x);
    else if (info == &g_PropDef_GlobalLightDirY)
        value = IVariant(m_globalLight.dir.y);
    else if (info == &g_PropDef_GlobalLightDirZ)
        value = IVariant(m_globalLight.dir.z);
    else
        return 0;
    add(info, std::move(value));
    return 1;
}

// Returns the number of entries consumed and moves `it` past them. When the camera returns 0 it
// leaves `it` in place, so the caller can still see the entry that was not taken.
unsigned int ICamera::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (const unsigned int n = ISceneGNode::Set(it, end))
        return n;
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_FrustumNearFar) {
        // Both ends must be present; a list cut short is refused before the iterator moves.
        if (end - it < 2)
            return 0;
        const float n = it[0].value.toFloat32(), f = it[1].value.toFloat32();
        // The values are already copied out, so the iterator can advance first. The entries count
        // as consumed even if the setter refuses the values.
        it += 2;
        SetFrustumNearFar(n, f);
        return 2;
    }
    if (info == &g_PropDef_CameraPos || info == &g_PropDef_GlobalLightDir) {
        if (end - it < 3)
            return 0;
        const Vec3 v{it[0].value.toFloat32(), it[1].value.toFloat32(), it[2].value.toFloat32()};
        it += 3;
        if (info == &g_PropDef_CameraPos) {
            SetCameraPos(v.x, v.y, v.z);
        } else {
            // The setter takes the whole light, so a copy carries the parts that do not change.
            LightProps light = m_globalLight;
            light.dir = v;
            SetGlobalLight(light);
        }
        return 3;
    }
    const IVariant& value = it->value;
    if (info == &g_PropDef_Node) {
        setViewNodeByPath(value.toString());
    } else if (info == &g_PropDef_FrustumNear || info == &g_PropDef_FrustumFar) {
        // A single end is checked against the other end's current value, so order matters: from
        // 0.1 and 1000, a near of 2000 is refused until far has been raised above it. The pair
        // property avoids this by setting both at once.
        const float v = value.toFloat32();
        if (info == &g_PropDef_FrustumNear)
            SetFrustumNearFar(v, m_frustumFar);
        else
            SetFrustumNearFar(m_frustumNear, v);
    } else if (info == &g_PropDef_CameraPosX || info == &g_PropDef_CameraPosY ||
               info == &g_PropDef_CameraPosZ) {
        // Changes one component of a copy, so SetCameraPos checks and reports it like a full
        // position.
        Vec3 p = m_cameraPos;
        (info == &g_PropDef_CameraPosX ? p.x : info == &g_PropDef_CameraPosY ? p.y : p.z) = value.toFloat32();
        SetCameraPos(p.x, p.y, p.z);
    } else if (info == &g_PropDef_FaceCulling || info == &g_PropDef_WireframeEnabled ||
               info == &g_PropDef_LightingEnabled) {
        RenderState state = m_renderState;
        if (info == &g_PropDef_FaceCulling)
            state.faceCulling = value.toInt32();
        else if (info == &g_PropDef_WireframeEnabled)
            state.wireframeEnabled = value.toBool();
        else
            state.lightingEnabled = value.toBool();
        // A culling mode above 2 leaves the state unchanged, yet the entry still counts as
        // consumed.
        SetRenderState(state);
    } else if (info == &g_PropDef_GlobalLightDiffuseClr || info == &g_PropDef_GlobalLightAmbientClr) {
        LightProps light = m_globalLight;
        (info == &g_PropDef_GlobalLightDiffuseClr ? light.diffuseClr : light.ambientClr) =
            colorFromVariant(&value);
        SetGlobalLight(light);
    } else if (info == &g_PropDef_GlobalLightDirX || info == &g_PropDef_GlobalLightDirY ||
               info == &g_PropDef_GlobalLightDirZ) {
        // The direction is normalised after each single component. Setting x to 1 on (0, 0, 1)
        // gives (1, 0, 1) and stores about (0.707, 0, 0.707), so writing the components one by one
        // can end in a different direction than writing all three together.
        LightProps light = m_globalLight;
        (info == &g_PropDef_GlobalLightDirX   ? light.dir.x
         : info == &g_PropDef_GlobalLightDirY ? light.dir.y
                                              : light.dir.z) = value.toFloat32();
        SetGlobalLight(light);
    } else {
        // Leaves before the increment below, so an unknown entry is not skipped.
        return 0;
    }
    ++it;
    return 1;
}

bool ICamera::Get(VDictionary& out, bool all) {
    const bool found = GetProp(GetClassInfoS().m_props, out, all);
    // The base is asked when the camera's own table found nothing or when all properties are
    // wanted; with `all`, a find in either table makes the result true.
    if (!found || all)
        return ISceneGNode::Get(out, all) || found;
    return found;
}

bool ICamera::Set(const VDictionary& in) {
    // Unlike Get with `all`, this stops at the first table that takes something: the base sees the
    // dictionary only if the camera's own table took nothing.
    if (SetProp(GetClassInfoS().m_props, in))
        return true;
    return ISceneGNode::Set(in);
}
