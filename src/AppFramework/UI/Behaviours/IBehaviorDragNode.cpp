// The drag behaviour's node side: settings, properties, the stored record, script flags, activation and the
// animators' end request.
#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/CompoundProps.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Storage/Storage.h"

namespace {

// Format versions at which the record or its defaults changed.
constexpr uint32_t kDragFloatAreaAfter = 0x90002;
// Names ending in From are compared with >= and those ending in UpTo with <=, so both bounds are
// inclusive. A record of version 0x90025 therefore holds the parent path and still gets sticky
// drag switched on, because 0x90025 <= 0x90026.
constexpr uint32_t kDragParentPathFrom = 0x90025;
constexpr uint32_t kDragStickyUpTo = 0x90026;
constexpr uint32_t kDragLegacySnapUpTo = 0x90040;
// One below the snap limit: a file at 0x90040 still sets m_legacySnap in Read, but Fixup leaves
// its names alone.
constexpr uint32_t kDragLegacyNamesUpTo = 0x9003F;

} // namespace

// Settings

void IBehaviorDrag::SetDisableOnDrop(bool on) {
    // Several switches share m_subclassWord, so only this bit may change. The bit operators
    // promote to int, hence the casts back to 16 bits.
    m_subclassWord = on ? static_cast<uint16_t>(m_subclassWord | kDisableOnDrop)
                        : static_cast<uint16_t>(m_subclassWord & ~kDisableOnDrop);
    // Announced after the store, so that code reached from here reads the new value. The other
    // setters keep the same order.
    onPropertyChanged(&g_PropDef_DisableOnDrop);
}

void IBehaviorDrag::SetAllowStickyDrag(bool on) {
    m_subclassWord = on ? static_cast<uint16_t>(m_subclassWord | kAllowStickyDrag)
                        : static_cast<uint16_t>(m_subclassWord & ~kAllowStickyDrag);
    onPropertyChanged(&g_PropDef_AllowStickyDrag);
}

void IBehaviorDrag::SetSnapToMouse(bool on) {
    m_subclassWord = on ? static_cast<uint16_t>(m_subclassWord | kSnapToMouse)
                        : static_cast<uint16_t>(m_subclassWord & ~kSnapToMouse);
    onPropertyChanged(&g_PropDef_DragSnapToMouse);
}

void IBehaviorDrag::SetNodeToClone(const QXString<char>& path) {
    m_nodeToClone = path;
    onPropertyChanged(&g_PropDef_NodeToClone);
}

void IBehaviorDrag::SetParentWhenDragging(const QXString<char>& path) {
    m_dragParentPath = path;
    onPropertyChanged(&g_PropDef_ParentWhenDragging);
}

void IBehaviorDrag::SetDropCmdName(const QXString<char>& name) {
    m_dropCmdName = name;
    onPropertyChanged(&g_PropDef_DropCmdName);
}

// Changing the mode also zeroes the rectangle, which serves both as area and as insets. Set the
// mode first: an area of (0, 0, 100, 50) followed by SetConstrainTo is lost, even when the mode
// stays the same.
void IBehaviorDrag::SetConstrainTo(int32_t mode) {
    m_constraint = mode;
    m_constraintRect = tRect<float>(0, 0, 0, 0);
    onPropertyChanged(&g_PropDef_Constraints);
}

void IBehaviorDrag::SetConstrainToArea(const tRect<float>& area) {
    m_constraintRect = area;
    onPropertyChanged(&g_PropDef_ConstrainToArea);
}

// Overwrites the same rectangle as SetConstrainToArea, so whichever of the two is called last
// wins.
void IBehaviorDrag::SetInsets(const tRect<float>& insets) {
    m_constraintRect = insets;
    onPropertyChanged(&g_PropDef_Insets);
}

// Node operations

void IBehaviorDrag::SetInputEnabled(bool enabled) {
    ISceneGNode::SetInputEnabled(enabled);
    WidgetRuntime& rt = WidgetRuntime::installed();
    // Without the null test, a missing actor and an empty focus would compare equal and the focus
    // would be cleared for nothing.
    if (!enabled && actor() != nullptr && rt.GetActorWithKeyboardFocus() == actor())
        rt.SetKeyboardFocus(nullptr);
}

// Caches which drag methods the script offers. Once a bit is set the probe is not repeated; a node
// with no bits set is probed again at its next activation.
void IBehaviorDrag::setHasScriptFlags() {
    if (m_scriptFlags != 0)
        return;
    const auto* scene = dynamic_cast<const ISceneGraph*>(GetFileBase());
    // The cast gives null when the node's file is not a scene graph, and a script object of 0
    // leaves nothing to probe.
    if (scene == nullptr || scene->GetScriptObject() == 0)
        return;
    // Pairs each flag bit with the index of its configured name, so a renamed method is looked up
    // under its current name.
    const std::pair<uint32_t, Method> methods[] = {{kHasDragging, kOnDragging},
                                                   {kHasDragStart, kOnDragStart},
                                                   {kHasDragFinished, kOnDragFinished},
                                                   {kHasDragCompleted, kOnDragCompleted}};
    for (const auto& [bit, method] : methods)
        if (NodeHasMethod(m_names[method]))
            m_scriptFlags |= bit;
}

void IBehaviorDrag::onActiveTraversal(bool active) {
    ISceneGNode::onActiveTraversal(active);
    const bool automation = NodeRuntimeHost::installed().IsAutomationAllowed();
    if (active) {
        // Both marks restart at 0, so nothing left from an earlier activation carries over into
        // this one.
        m_animating = 0;
        m_removeDragged = 0;
        constrainMovement(0, 0);
        setHasScriptFlags();
        if (automation)
            IAutomationMgr::installed().RegisterControl(this);
    } else {
        WidgetRuntime& rt = WidgetRuntime::installed();
        // A deactivated actor gives up the keyboard focus, but focus held by another actor stays
        // where it is.
        if (actor() != nullptr && rt.GetActorWithKeyboardFocus() == actor())
            rt.SetKeyboardFocus(nullptr);
        if (automation)
            IAutomationMgr::installed().UnregisterControl(this);
    }
}

void IBehaviorDrag::Visit(IVisitor& visitor) {
    visitor.Visit_IBehaviorDrag(*this);
}

// Returns 0 when the interface is found and 1 otherwise, with *out set to null in that case. The
// caller may pass a null out just to ask. The cast to MBehavior* comes before the conversion to
// void*, because that base can lie at a different address than the node.
int IBehaviorDrag::GetInterface(tSGInterfaceID id, void** out) {
    void* part = id == MBehavior::kInterfaceId ? static_cast<MBehavior*>(this) : nullptr;
    if (out != nullptr)
        *out = part;
    return part != nullptr ? 0 : 1;
}

// Animator end requests stop here whatever their id, but only the one carrying kAnimatorIdY
// finishes the drag, so an end request with another id does not trigger it.
void IBehaviorDrag::OnActionRequest(IActionRequest& request) {
    const QXString<char>* finished = Animator::GetActionRequestName();
    if (finished != nullptr && request.m_name == *finished) {
        if (request.m_value1 == kAnimatorIdY)
            finishDragHandling();
        return;
    }
    // Other requests reach the base only while input is enabled and when they do not currently
    // stand at this node's own actor.
    if (IsInputEnabled() && request.m_current != actor())
        ISceneGNode::OnActionRequest(request);
}

void IBehaviorDrag::OnReadMapBasedMembers(const VDictionary& members) {
    ISceneGNode::OnReadMapBasedMembers(members);
    m_names.readMap(members);
}

// The method names travel in this map; Write does not put them into the record.
void IBehaviorDrag::OnWriteMapBasedMembers(VDictionary& members) {
    ISceneGNode::OnWriteMapBasedMembers(members);
    m_names.writeMap(members);
}

// Replaces the names by ones built from the method prefix for files up to and including 0x9003F.
// It belongs here, after the base fixup, and not in Read, which does not touch the names.
void IBehaviorDrag::Fixup(FileBase* file) {
    ISceneGNode::Fixup(file);
    if (NodeProps::formatVersionOf(file) <= kDragLegacyNamesUpTo)
        m_names.applyLegacyNames(GetMethodPrefix());
}

// Properties

bool IBehaviorDrag::Get(VDictionary& out, bool all) {
    return GetProp(g_arPropSubTypes_IBehaviorDragNode, out, all);
}

bool IBehaviorDrag::Set(const VDictionary& in) {
    return SetProp(g_arPropSubTypes_IBehaviorDragNode, in);
}

// Returns the number of entries added to the list, 0 for a null descriptor. Script names are tried
// first, then this class's descriptors by address, then the rectangle ids, and whatever is left
// goes to the base.
unsigned int IBehaviorDrag::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == nullptr)
        return 0;
    if (m_names.get(info, out))
        return 1;
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_NodeToClone)
        return add(IVariant(m_nodeToClone));
    if (info == &g_PropDef_ParentWhenDragging)
        return add(IVariant(m_dragParentPath));
    if (info == &g_PropDef_DropCmdName)
        return add(IVariant(m_dropCmdName));
    if (info == &g_PropDef_DisableOnDrop)
        return add(IVariant(GetDisableOnDrop()));
    if (info == &g_PropDef_AllowStickyDrag)
        return add(IVariant(GetAllowStickyDrag()));
    if (info == &g_PropDef_DragSnapToMouse)
        return add(IVariant(GetSnapToMouse()));
    if (info == &g_PropDef_Constraints)
        return add(IVariant(int(m_constraint)));
    // "Insets" only writes the constraint rectangle; reading it yields nothing.
    if (NodeProps::IsPropertyOneOf(info->id, NodeProps::arInsetsPropIDs, 5))
        return 0;
    if (NodeProps::IsPropertyOneOf(info->id, NodeProps::arConstrainPropIDs, 5))
        return NodeProps::GetPropRect(NodeProps::arConstrainPropIDs, info, out, m_constraintRect);
    return ISceneGNode::Get(info, out, as);
}

// Works on the entry at the iterator and returns how many entries were used. The iterator is a
// reference because the caller continues from where it ends up; a rectangle can use more than one
// entry.
unsigned int IBehaviorDrag::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end || it->info == nullptr)
        return 0;
    // A script name uses exactly one entry, so the step forward is made here by hand.
    if (m_names.set(*this, it->info, it->value)) {
        ++it;
        return 1;
    }
    const _data_member_info* info = it->info;
    // Refers into the list entry itself, so the value must be read before the iterator's entry is
    // changed.
    const IVariant& v = it->value;
    const PropertyTaker take(it);
    if (info == &g_PropDef_NodeToClone)
        return take([&] { SetNodeToClone(v.toString()); });
    if (info == &g_PropDef_ParentWhenDragging)
        return take([&] { SetParentWhenDragging(v.toString()); });
    if (info == &g_PropDef_DropCmdName)
        return take([&] { SetDropCmdName(v.toString()); });
    if (info == &g_PropDef_DisableOnDrop)
        return take([&] { SetDisableOnDrop(v.toBool()); });
    if (info == &g_PropDef_AllowStickyDrag)
        return take([&] { SetAllowStickyDrag(v.toBool()); });
    if (info == &g_PropDef_DragSnapToMouse)
        return take([&] { SetSnapToMouse(v.toBool()); });
    if (info == &g_PropDef_Constraints)
        return take([&] { SetConstrainTo(v.toInt32()); });
    if (NodeProps::IsPropertyOneOf(info->id, NodeProps::arInsetsPropIDs, 5)) {
        // Starts from the current rectangle, so a side that SetPropRect does not write keeps its
        // value. The setter runs only when something was taken, which avoids an empty
        // announcement.
        tRect<float> insets = m_constraintRect;
        const unsigned int n = NodeProps::SetPropRect(NodeProps::arInsetsPropIDs, it, end, insets);
        if (n != 0)
            SetInsets(insets);
        return n;
    }
    if (NodeProps::IsPropertyOneOf(info->id, NodeProps::arConstrainPropIDs, 5)) {
        tRect<float> area = m_constraintRect;
        const unsigned int n = NodeProps::SetPropRect(NodeProps::arConstrainPropIDs, it, end, area);
        if (n != 0)
            SetConstrainToArea(area);
        return n;
    }
    return ISceneGNode::Set(it, end);
}

// Record

void IBehaviorDrag::Write(Storage& out) {
    // Writes the newest layout without any version test. Read takes the fields in this same order,
    // so a change here needs a matching change and a new version bound there.
    ISceneGNode::Write(out);
    out << m_nodeToClone << m_dropCmdName;
    // One byte holds the mode, so only 0 to 255 survive a round trip.
    out << static_cast<uint8_t>(m_constraint);
    writeGeoRect(m_constraintRect, out);
    out << m_dragParentPath;
}

// Fields are assigned directly, without announcements, except for sticky drag, which goes through
// its setter.
void IBehaviorDrag::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    in >> m_nodeToClone >> m_dropCmdName;
    uint8_t mode = 0;
    in >> mode;
    m_constraint = mode;
    // Up to 0x90002 the sides are four whole numbers in the order left, top, right, bottom: 10,
    // 20, 110, 70 becomes 10.0, 20.0, 110.0, 70.0. Reading them as floats would give wrong values.
    if (version <= kDragFloatAreaAfter) {
        int32_t l = 0, t = 0, r = 0, b = 0;
        in >> l >> t >> r >> b;
        m_constraintRect = tRect<float>(float(l), float(t), float(r), float(b));
    } else {
        readGeoRect(m_constraintRect, in);
    }
    // Older records have no such field, and reading one would eat the bytes that follow. The path
    // is cleared so that no earlier value remains.
    if (version >= kDragParentPathFrom)
        in >> m_dragParentPath;
    else
        m_dragParentPath.clear();
    if (version <= kDragStickyUpTo)
        SetAllowStickyDrag(true);
    if (version <= kDragLegacySnapUpTo)
        m_legacySnap = 1;
}
