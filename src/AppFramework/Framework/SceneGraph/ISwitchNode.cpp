/*
 * Shows one child of a group at a time: m_activeIndex names it, and updates, drawing, hit tests,
 * bounds and canvas passes go to that child. Triggers (activation, deactivation, a finished child,
 * input events, a property write) lead to DoTriggerResult, which picks an index and hands it to
 * SetActiveChildIndex, where activation moves from the old child to the new one. Inserting and
 * removing children shifts the index so that it keeps naming the same child. After a switch,
 * m_prevCanvasIndex still names the child of the last canvas pass; the bounds pass must run before
 * the canvas pass, which reads m_canvasRect and then brings that index up to date.
 */
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IEvent.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Utils/IMath.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

// Copies the switch's own state only; Clone adds the children afterwards and then sets the active
// index anew.
ISwitchNode::ISwitchNode(const ISwitchNode& other)
    : MGroup(other), AProxyProtocol(), m_initialIndex(other.m_initialIndex),
      m_activeIndex(other.m_activeIndex), m_prevCanvasIndex(other.m_prevCanvasIndex),
      m_deactivating(other.m_deactivating), m_triggerOn(other.m_triggerOn),
      m_triggerResult(other.m_triggerResult) {}

ISceneGNode* ISwitchNode::Clone() const {
    auto* copy = new ISwitchNode(*this);
    cloneChildren(copy);
    // A clone starts at its initial child, not at the one the source shows now. An initial index
    // of 3 with 3 children gives -1, no child. Nothing is activated or notified here.
    copy->m_activeIndex = m_initialIndex < copy->GetNumChildren() ? m_initialIndex : -1;
    return copy;
}

ISceneGNode* ISwitchNode::GetActiveChild() const {
    return m_activeIndex >= 0 ? GetNthChild(m_activeIndex) : nullptr;
}

ISceneGNode* ISwitchNode::GetProxyNode() {
    return GetActiveChild();
}

// Accepts -1 (no child) up to the last child: -1 to 2 for three children. Returns false only for
// an index outside that range; choosing the current child again is a success that does nothing
// unless `force` is set.
bool ISwitchNode::SetActiveChildIndex(int index, bool force) {
    if (index < -1 || index >= GetNumChildren())
        return false;
    // Looked up before the index changes, because GetActiveChild reads m_activeIndex.
    ISceneGNode* old = GetActiveChild();
    m_activeIndex = index;
    ISceneGNode* now = GetActiveChild();
    if (old == now && !force)
        return true;
    OnBoundsChanged();
    if (old != nullptr && old->IsActive()) {
        // A child may report its task finished while it is being deactivated. The flag makes
        // OnChildNotification ignore that, which would otherwise trigger a second switch inside
        // this one.
        m_deactivating = true;
        old->onActiveTraversal(false);
        m_deactivating = false;
    }
    if (now != nullptr) {
        SetSyncFinishedCnt(0);
        // The new child takes over the switch's own state, so a switch that is inactive only
        // selects the child and does not start it.
        if (now->IsActive() != IsActive())
            now->onActiveTraversal(IsActive());
    }
    onPropertyChanged(&g_PropDef_ActiveIndex);
    onPropertyChanged(&g_PropDef_ActiveNode);
    return true;
}

// False when `child` is not found among the children; otherwise true, also when it was already the
// active one.
bool ISwitchNode::SetActiveChildByNode(ISceneGNode* child, bool force) {
    const int index = GetChildsIndex(child);
    if (index < 0)
        return false;
    SetActiveChildIndex(index, force);
    return true;
}

// Turns a trigger into a new index by m_triggerResult. With fewer than two children there is
// nothing to switch to, so every trigger is ignored, kInitial included.
void ISwitchNode::DoTriggerResult() {
    const int count = GetNumChildren();
    if (count <= 1)
        return;
    int index = -1;
    switch (m_triggerResult) {
    case kNext:
        // Past the last child (or from an index a damaged file left out of range): the first.
        index = m_activeIndex >= count - 1 || m_activeIndex < -1 ? 0 : m_activeIndex + 1;
        break;
    case kRandom:
        // Draws again while the result is the current child. If all 21 draws repeat it, the call
        // at the end finds the same child and changes nothing.
        for (int draw = 0; draw < 21; ++draw) {
            index = IMath::GenRandomInt32(0, count);
            if (index != m_activeIndex)
                break;
        }
        break;
    case kPrevious:
        // Wraps to the last child: with three children, both 0 and -1 lead to 2.
        index = m_activeIndex <= 0 ? count - 1 : m_activeIndex - 1;
        break;
    case kInitial:
        index = m_initialIndex;
        break;
    default:
        return;
    }
    // An initial index of -1 ends here, so a trigger does not clear the active child.
    if (index != -1)
        SetActiveChildIndex(index, false);
}

void ISwitchNode::Write(Storage& out) {
    MGroup::Write(out);
    // Read takes these fields in the same order. The active index is not stored; a loaded switch
    // starts from the initial one.
    out << m_initialIndex << m_triggerOn << m_triggerResult;
}

void ISwitchNode::Read(FileBase* file, Storage& in) {
    MGroup::Read(file, in);
    in >> m_initialIndex >> m_triggerOn >> m_triggerResult;
    // Data up to this format holds one more 32-bit value here. It is read and dropped so that the
    // stream stands at the data that follows.
    if (NodeProps::formatVersionOf(file) <= 0x90014) {
        uint32_t obsolete;
        in >> obsolete;
    }
    // An index that names no child stays until the next update repairs it; lookups treat it as no child.
    m_activeIndex = m_initialIndex;
}

bool ISwitchNode::InsertChild(ISceneGNode* node, int index) {
    const bool inserted = MGroup::InsertChild(node, index);
    // Keeps the same child active when the new one lands at or before it: with index 1 active, an
    // insertion at 0 moves it to 2. The count is already the new one, so the last test asks
    // whether the index named a child before the insertion.
    if (inserted && index != -1 && m_activeIndex >= index && m_activeIndex < GetNumChildren() - 1)
        ++m_activeIndex;
    return inserted;
}

bool ISwitchNode::RemoveChild(int index, bool releaseResourceId) {
    const int count = GetNumChildren();
    // Worked out before the removal changes the count; an index out of range stands for the last
    // child.
    const int removed = index < 0 || index >= count ? count - 1 : index;
    if (!MGroup::RemoveChild(index, releaseResourceId))
        return false;
    if (removed == m_activeIndex && GetNumChildren() > 0) {
        // The list has already closed up, so the old index may now name the successor. With -1,
        // SetActiveChildIndex sees no old child and does not take the successor for it. Of three
        // children, removing active 1 keeps 1 (the former third); removing active 2 gives 1.
        m_activeIndex = -1;
        SetActiveChildIndex(removed < GetNumChildren() ? removed : removed - 1, true);
    } else if (removed >= 0 && m_activeIndex >= removed) {
        // A child before the active one went: 2 becomes 1. Removing the only child also comes here
        // and turns 0 into -1.
        --m_activeIndex;
    }
    return true;
}

// An only child becomes the active one and follows the switch's state. Among several, the answer
// is no, since SetActiveChildIndex decides which one runs.
bool ISwitchNode::shouldChildBeActivated(ISceneGNode*, int) {
    if (GetNumChildren() != 1)
        return false;
    m_activeIndex = 0;
    return IsActive();
}

void ISwitchNode::UpdateTraversal(const IUpdateContext& ctx) {
    if (m_activeIndex == -1 || GetNumChildren() == 0)
        return;
    // Repairs an index past the end, such as one just loaded: 5 with three children becomes 2.
    if (m_activeIndex >= GetNumChildren())
        SetActiveChildIndex(GetNumChildren() - 1, false);
    const int before = m_activeIndex;
    if (ISceneGNode* child = GetActiveChild())
        child->UpdateTraversal(ctx);
    // The child's update may itself cause a switch. The new child is then updated in this same
    // traversal, but just once, so a further switch waits for the next one.
    if (m_activeIndex != before && IsActive())
        if (ISceneGNode* child = GetActiveChild())
            child->UpdateTraversal(ctx);
}

bool ISwitchNode::DrawTraversal(IDrawContext& ctx) {
    ISceneGNode* child = GetActiveChild();
    if (child == nullptr || !child->IsVisible())
        return false;
    IDrawContext scope(ctx);
    return child->DrawTraversal(scope);
}

bool ISwitchNode::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    ISceneGNode* child = GetActiveChild();
    if (child == nullptr || !child->IsInputEnabled() || child == ctx.m_excluded)
        return false;
    return child->HitDetectTraversal(ctx, out);
}

void ISwitchNode::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    auto traverse = [&](ISceneGNode* child) {
        // The child collects its dirty rectangles in a context of its own; they are appended to
        // the caller's afterwards.
        IWorldToCanvasTraversalContext childCtx;
        childCtx.m_visible = ctx.m_visible && IsVisible();
        childCtx.m_alpha = ctx.m_alpha;
        child->WorldToCanvasTraversal(childCtx);
        ctx.m_dirtyRects.insert(ctx.m_dirtyRects.end(), childCtx.m_dirtyRects.begin(),
                                childCtx.m_dirtyRects.end());
    };
    if (ISceneGNode* child = GetActiveChild())
        traverse(child);
    // After a switch, the child of the last canvas pass is traversed once more, so that its dirty
    // rectangles are collected too.
    if (m_prevCanvasIndex >= 0 && m_prevCanvasIndex != m_activeIndex)
        if (ISceneGNode* previous = GetNthChild(m_prevCanvasIndex))
            traverse(previous);
    // Set only after the previous child was visited; from here on both passes treat the switch as
    // done.
    m_prevCanvasIndex = m_activeIndex;
    resolveDirtyRect(m_canvasRect, ctx);
}

bool ISwitchNode::WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) {
    ISceneGNode* child = GetActiveChild();
    if (child == nullptr) {
        // Without an active child the bounds are empty and nothing is merged into the caller's
        // context.
        overrideBoundsW(tRect<float>());
        m_bBoundsChanged = false;
        return false;
    }
    if (handleUnchangedBounds(ctx))
        return false;
    // Cleared before the children run, so that a change marked during their passes is not lost.
    m_bBoundsChanged = false;
    IWorldBoundsTraversalContext childCtx(ctx);
    childCtx.m_transform.Multiply(ctx.m_transform, GetTransformMatrix());
    // Emptied so that the result holds the child's bounds alone, without what siblings of the
    // switch have already merged into `ctx`.
    childCtx.m_worldBounds = tRect<float>();
    childCtx.m_canvasBounds = tRect<int>();
    if (m_prevCanvasIndex >= 0 && m_prevCanvasIndex != m_activeIndex)
        if (ISceneGNode* previous = GetNthChild(m_prevCanvasIndex)) {
            // The previous child works on a copy, which keeps its bounds out of those of the
            // switch.
            IWorldBoundsTraversalContext copy(childCtx);
            previous->WorldBoundsTraversal(copy);
        }
    const bool result = child->WorldBoundsTraversal(childCtx);
    const float tx = ctx.m_transform.tx, ty = ctx.m_transform.ty;
    // Stored without the translation of the incoming transform: a child's left edge at 130 under a
    // tx of 100 is kept as 30. Scale and rotation stay in.
    m_worldBounds = tRect<float>(childCtx.m_worldBounds.left - tx, childCtx.m_worldBounds.top - ty,
                                 childCtx.m_worldBounds.right - tx, childCtx.m_worldBounds.bottom - ty);
    m_canvasRect = m_bUseBoundingVolume ? childCtx.m_canvasBounds : tRect<int>();
    mergeToBoundsContext(ctx);
    return result;
}

void ISwitchNode::onActiveTraversal(bool active) {
    if (active == IsActive())
        return;
    if (!active) {
        // The switch goes inactive before the trigger runs, so the child chosen by DoTriggerResult
        // is only selected and starts with the next activation.
        ISceneGNode::onActiveTraversal(false);
        if (ISceneGNode* child = GetActiveChild())
            child->onActiveTraversal(false);
        if (m_triggerOn == kTriggerOnDeactivate)
            DoTriggerResult();
        return;
    }
    ISceneGNode::onActiveTraversal(true);
    SetSyncFinishedCnt(0);
    const bool sends = DoesSendOnFinished();
    // Finish reports are held back while the trigger and the child's activation run, and released
    // below; the suspend and unsuspend calls must stay paired.
    if (sends)
        SuspendTaskFinished();
    const int remembered = m_activeIndex;
    if (m_triggerOn == kTriggerOnActivate)
        DoTriggerResult();
    // If the trigger moved the index, say from 0 to 1, SetActiveChildIndex has already activated
    // child 1 and child 0 must not start. If it left the index alone, the remembered child is
    // activated here.
    if (m_triggerOn != kTriggerOnActivate || m_activeIndex == remembered)
        if (ISceneGNode* child = remembered >= 0 ? GetNthChild(remembered) : nullptr)
            child->onActiveTraversal(true);
    if (sends && !UnsuspendTaskFinished()) {
        ChildNotification n(this, ChildNotification::kTaskUnderWay);
        SendChildNotification(n);
    }
}

void ISwitchNode::OnChildNotification(ChildNotification& n) {
    // With this trigger the notification is used up here and does not reach MGroup, even when
    // m_deactivating suppresses the switch.
    if (n.m_code == ChildNotification::kTaskFinished && m_triggerOn == kTriggerOnChildFinished) {
        if (!m_deactivating)
            DoTriggerResult();
        return;
    }
    if (n.m_code == ChildNotification::kChildRemoved && GetNumChildren() > 0 &&
        m_activeIndex >= GetNumChildren())
        SetActiveChildIndex(GetNumChildren() - 1, false);
    MGroup::OnChildNotification(n);
}

bool ISwitchNode::HandleEvent(IEvent* event) {
    if (!IsInputEnabled())
        return false;
    // A trigger does not consume the event: MGroup handles it afterwards and gives the result. A
    // null event only skips the triggers.
    if (event != nullptr) {
        if (m_triggerOn == kTriggerOnLeftPress && event->m_key == 1 && event->m_type == 0)
            DoTriggerResult();
        else if (m_triggerOn == kTriggerOnEvents && event->m_key != 1 &&
                 (event->m_type == 7 || event->m_type == 8 || event->m_type == 11 || event->m_type == 12))
            DoTriggerResult();
    }
    return MGroup::HandleEvent(event);
}

uint32_t ISwitchNode::GetTotalTime() const {
    const ISceneGNode* child = GetActiveChild();
    return child != nullptr ? child->GetTotalTime() : 0;
}

void ISwitchNode::Visit(IVisitor& visitor) {
    visitor.Visit_ISwitchNode(*this);
}

int ISwitchNode::GetInterface(tSGInterfaceID id, void** out) {
    if (id == 10) {
        // The cast matters: AProxyProtocol is a second base, so its address can differ from
        // `this`, and a void pointer cannot be adjusted later. Callers must cast back to
        // AProxyProtocol.
        if (out != nullptr)
            *out = static_cast<AProxyProtocol*>(this);
        return 0;
    }
    return MGroup::GetInterface(id, out);
}

// `depth` counts levels: 1 reaches the active child only, 2 its children as well. With activeOnly,
// nodes under the other children are not found.
bool ISwitchNode::IsNodeAChildOf(ISceneGNode* node, int depth, bool activeOnly) {
    if (node == nullptr || depth == 0)
        return false;
    if (!activeOnly)
        return MGroup::IsNodeAChildOf(node, depth, activeOnly);
    ISceneGNode* child = GetActiveChild();
    if (child == nullptr)
        return false;
    if (child == node)
        return true;
    MGroup* group = child->GetGroupInterface();
    return group != nullptr && group->IsNodeAChildOf(node, depth - 1, true);
}

ISceneGNode* ISwitchNode::SearchForDescendant(int depth, const QXString<char>* name,
                                              const QXString<char>* className, bool activeOnly,
                                              bool enabledOnly) {
    if (depth == 0)
        return nullptr;
    if (!activeOnly)
        return MGroup::SearchForDescendant(depth, name, className, activeOnly, enabledOnly);
    ISceneGNode* child = GetActiveChild();
    if (child == nullptr)
        return nullptr;
    const QXString<char>* childName =
        child->GetName() != nullptr ? child->GetName() : UniqueString::GetEmpty();
    // The name is compared by pointer, so `name` must be a unique string, and a child without a
    // name matches the empty one. The class name is compared by content.
    if ((name == nullptr || childName == name) &&
        (className == nullptr || *className == child->GetClassInfoV().m_name) &&
        (!enabledOnly || child->IsInputEnabled()))
        return child;
    // With enabledOnly, a child with input disabled hides everything below it.
    if (MGroup* group = child->GetGroupInterface())
        if (!enabledOnly || child->IsInputEnabled())
            return group->SearchForDescendant(depth - 1, name, className, activeOnly, enabledOnly);
    return nullptr;
}

unsigned int ISwitchNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (const unsigned int n = MGroup::Get(info, out, as))
        return n;
    // A switch without children reports none of its own properties, the trigger settings included.
    if (GetNumChildren() == 0)
        return 0;
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    // For relative paths an index is given as the child's name, which is empty when the index
    // names no child.
    auto nameOf = [&](int index) {
        ISceneGNode* child = GetNthChild(index);
        return IVariant(child != nullptr && child->GetName() != nullptr ? child->GetName()
                                                                        : UniqueString::GetEmpty());
    };
    if (info == &g_PropDef_ActiveIndex)
        return add(as == kValueAsRelativePath ? nameOf(m_activeIndex) : IVariant(m_activeIndex));
    // Holds no state: reading gives this constant, and writing any value runs DoTriggerResult.
    if (info == &g_PropDef_TriggerIn)
        return add(IVariant(99));
    if (info == &g_PropDef_InitialActive)
        return add(as == kValueAsRelativePath ? nameOf(m_initialIndex) : IVariant(m_initialIndex));
    if (info == &g_PropDef_TriggerOn)
        return add(IVariant(m_triggerOn));
    if (info == &g_PropDef_TriggerResult)
        return add(IVariant(m_triggerResult));
    if (info == &g_PropDef_ActiveNode)
        return add(NodeProps::NodeValue(GetActiveChild()));
    return 0;
}

// Takes one property per call: moves `it` past it and returns 1, even when the value had no
// effect. Properties not known here go to MGroup with `it` unmoved.
unsigned int ISwitchNode::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_ActiveIndex || info == &g_PropDef_InitialActive) {
        const int index = getChildIndex(*it);
        ++it;
        // -1 leaves the index as it was, so the active child cannot be cleared through this
        // property.
        if (index != -1) {
            if (info == &g_PropDef_ActiveIndex)
                SetActiveChildIndex(index, false);
            else
                m_initialIndex = index;
        }
        return 1;
    }
    if (info == &g_PropDef_TriggerIn) {
        ++it;
        DoTriggerResult();
        return 1;
    }
    if (info == &g_PropDef_TriggerOn || info == &g_PropDef_TriggerResult) {
        const int32_t value = it->value.toInt32();
        ++it;
        (info == &g_PropDef_TriggerOn ? m_triggerOn : m_triggerResult) = value;
        onPropertyChanged(info);
        return 1;
    }
    if (info == &g_PropDef_ActiveNode) {
        ISceneGNode* node = NodeProps::NodeFromValue(it->value);
        ++it;
        SetActiveChildByNode(node, false);
        return 1;
    }
    return MGroup::Set(it, end);
}

bool ISwitchNode::Get(VDictionary& out, bool all) {
    GetProp(ClassInfo.m_props, out, all);
    return MGroup::Get(out, all);
}

bool ISwitchNode::Set(const VDictionary& in) {
    SetProp(ClassInfo.m_props, in);
    return MGroup::Set(in);
}

// Puts each switch in the subtree back to its initial child, parents before children, inactive
// branches included. An initial index out of range is refused and leaves that switch as it is.
void RecursiveInitSwitches(ISceneGNode* node) {
    if (node == nullptr)
        return;
    if (node->GetType() == 7)
        if (auto* sw = dynamic_cast<ISwitchNode*>(node))
            sw->SetActiveChildIndex(sw->GetInitialIndex(), false);
    if (MGroup* group = node->GetGroupInterface()) {
        // A copy of the list, since switching inside the loop can activate nodes, and a change to
        // the group's children would invalidate the iteration.
        const std::vector<ISceneGNode*> children = group->GetChildren();
        for (ISceneGNode* child : children)
            RecursiveInitSwitches(child);
    }
}
