// The group's traversals, activation, task counting, action requests, properties and record.
#include <algorithm>

#include "AppFramework/Framework/Properties/NodeNames.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/SGCommands.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

namespace {

// Bits of the flag byte that Write puts right after the base node's record. kRecordLocation tells
// Read whether two floats follow, so a group at (0, 0) stores no location.
constexpr uint8_t kRecordUseBoundingVolume = 0x01;
constexpr uint8_t kRecordLocation = 0x02;

// Empty means inverted on either axis, or zero in both width and height. A rectangle with only one
// zero side, such as (5, 0, 5, 10), still counts and takes part in a union.
bool emptyRect(float l, float t, float r, float b) {
    return r < l || b < t || (r == l && b == t);
}

template <class T> void unite(tRect<T>& into, const tRect<T>& r) {
    // Empty rectangles are kept out of the union because their corner would stretch it: (0, 0, 0,
    // 0) united with (10, 10, 20, 20) has to give (10, 10, 20, 20), not (0, 0, 20, 20).
    if (emptyRect(float(r.left), float(r.top), float(r.right), float(r.bottom)))
        return;
    if (emptyRect(float(into.left), float(into.top), float(into.right), float(into.bottom))) {
        into = r;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

bool edgesDiffer(const tRect<float>& a, const tRect<float>& b) {
    // Written with negated equality, so a NaN edge counts as a difference.
    return !(a.left == b.left) || !(a.top == b.top) || !(a.right == b.right) || !(a.bottom == b.bottom);
}

} // namespace

// Traversals

void MGroup::UpdateTraversal(const IUpdateContext& ctx) {
    // The script runs before any child is updated, so the children see what it changed in this
    // same pass.
    if (!m_onUpdateTraversal.empty())
        InvokeNodeMethodWithParams(m_onUpdateTraversal, {NodeProps::NodeValue(this)});
    // The list is re-read at every step: a child may insert or remove siblings while it is updated.
    for (size_t i = 0; i < m_children.size(); ++i) {
        ISceneGNode* child = m_children[i];
        // A child that is hidden but takes input is still updated; one that is neither gets no
        // call, and so its subtree gets none from here.
        if (child->IsVisible() || child->IsInputEnabled())
            child->UpdateTraversal(ctx);
    }
}

bool MGroup::DrawTraversal(IDrawContext& ctx) {
    if (!IsVisible())
        return false;
    if (m_bUseBoundingVolume) {
        // The canvas rectangle is shifted by the context's origin before it is compared with the
        // clip. Touching edges do not overlap: with a clip ending at 100, a group starting at 100
        // is skipped with its whole subtree.
        const tRect<int> clip = ctx.GetClipRect();
        const tRect<int> r(m_canvasRect.left + ctx.m_originX, m_canvasRect.top + ctx.m_originY,
                           m_canvasRect.right + ctx.m_originX, m_canvasRect.bottom + ctx.m_originY);
        if (clip.left >= r.right || r.left >= clip.right || clip.top >= r.bottom || r.top >= clip.bottom)
            return false;
    }
    // The visible children share this one copy, so what one of them writes to the context's own
    // fields reaches later siblings but not the caller.
    IDrawContext childCtx(ctx);
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->IsVisible())
            m_children[i]->DrawTraversal(childCtx);
    return true;
}

bool MGroup::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    if (!IsInputEnabled())
        return false;
    // A canvas rectangle of zero width and height rejects nothing, and the children are asked
    // directly. Otherwise the left and top edges belong to the group and the right and bottom ones
    // do not: for 10 to 20, x = 10 is inside and x = 20 is outside.
    if (m_bUseBoundingVolume &&
        (m_canvasRect.left != m_canvasRect.right || m_canvasRect.top != m_canvasRect.bottom)) {
        if (!(m_canvasRect.left <= ctx.m_x && ctx.m_x < m_canvasRect.right && m_canvasRect.top <= ctx.m_y &&
              ctx.m_y < m_canvasRect.bottom))
            return false;
    }
    // Last child first, the reverse of the drawing order, so the child drawn on top gets the hit.
    // The test comes before the decrement, which lets the unsigned index reach 0 without wrapping.
    for (size_t i = m_children.size(); i-- > 0;) {
        // The list may have become shorter while a child was asked; indexes past its new end are
        // stepped over.
        if (i >= m_children.size())
            continue;
        ISceneGNode* child = m_children[i];
        if (child->IsInputEnabled() && child != ctx.m_excluded && child->HitDetectTraversal(ctx, out))
            return true;
    }
    return false;
}

bool MGroup::HandleEvent(IEvent* event) {
    if (!IsInputEnabled())
        return false;
    return ISceneGNode::HandleEvent(event);
}

// The node's own step comes first, then the children from last to first. Their results are
// dropped, and the result here is false in every case.
bool MGroup::onPostLoadTraversal(const IInitContext& context) {
    ISceneGNode::onPostLoadTraversal(context);
    for (size_t i = m_children.size(); i-- > 0;)
        if (i < m_children.size())
            m_children[i]->onPostLoadTraversal(context);
    return false;
}

// These conditions mirror the tests in handleUnchangedBounds and must change together with them,
// or a caller would skip a group whose traversal still has work to do.
bool MGroup::KeepsBoundsUnder(const ITransform2d& xf) const {
    // handleUnchangedBounds without force, where it only merges the kept bounds into the caller's context.
    // The node's own fields first: the virtual questions come last, so the common answer needs no call.
    return BoundsKeptSinceLastPassUnder(xf) && NeedsBoundsTraversal() &&
           (IsVisible() || IsInputEnabled() || !IsStillDirtying());
}

// True means that the group's pass is over and the children need no visit; false means that the
// caller must run the full pass.
bool MGroup::handleUnchangedBounds(IWorldBoundsTraversalContext& ctx) {
    if (!NeedsBoundsTraversal()) {
        m_worldBounds = tRect<float>();
        m_bBoundsChanged = false;
        return true;
    }
    // A group that is neither visible nor taking input but is still dirtying gets the full pass
    // every time, even under an unchanged transform. The transform is not recorded on this path.
    if (!IsVisible() && !IsInputEnabled() && IsStillDirtying())
        return false;
    if (BoundsKeptSinceLastPassUnder(ctx.m_transform) && !ctx.m_force) {
        // The kept bounds still have to be merged: the parent collects its union anew in each full
        // pass and would otherwise lose this group's share.
        mergeToBoundsContext(ctx);
        return true;
    }
    // Recorded only when a full pass follows, so that the next pass can compare its transform with
    // the one these bounds were made under.
    m_lastBoundsXform = ctx.m_transform;
    return false;
}

bool MGroup::callChildrenWorldBoundsTraversal(IWorldBoundsTraversalContext& ctx, bool force,
                                              const std::set<MSizeMove*>* exclusions, tRect<float>* floatOut,
                                              tRect<int>* intOut) {
    if (m_children.empty()) {
        // Without children only the float result is reset; intOut is left as the caller set it, so
        // the caller must initialise it.
        if (floatOut != nullptr)
            *floatOut = tRect<float>();
        return false;
    }
    // The copy takes over the caller's settings, such as force, while the transform and both
    // unions are set anew. The children therefore merge into this context and not into the
    // caller's.
    IWorldBoundsTraversalContext child(ctx);
    child.m_transform.Multiply(ctx.m_transform, GetTransformMatrix());
    child.m_worldBounds = tRect<float>();
    child.m_canvasBounds = tRect<int>();
    if (exclusions != nullptr)
        child.AddExcludedNodes(*exclusions);
    if (force)
        child.m_force = true;
    bool changed = false;
    for (size_t i = 0; i < m_children.size(); ++i) {
        ISceneGNode* c = m_children[i];
        // The call stands on the right of |=, which does not short-circuit, so the remaining
        // children are traversed even after one has reported a change.
        if (c->NeedsBoundsTraversal() && !child.IsNodeExcluded(c))
            changed |= c->WorldBoundsTraversal(child);
    }
    if (floatOut != nullptr) {
        // The children's union is in scene coordinates. Taking off the incoming translation gives
        // bounds that calcSceneBounds can place again: with tx = 100, a union from 110 to 150 is
        // stored as 10 to 50, and adding 100 restores it. Scale stays in the stored values, and
        // the canvas rectangle below is not shifted at all.
        const float tx = ctx.m_transform.tx, ty = ctx.m_transform.ty;
        *floatOut = tRect<float>(child.m_worldBounds.left - tx, child.m_worldBounds.top - ty,
                                 child.m_worldBounds.right - tx, child.m_worldBounds.bottom - ty);
    }
    if (intOut != nullptr)
        *intOut = child.m_canvasBounds;
    return changed;
}

bool MGroup::WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) {
    if (handleUnchangedBounds(ctx))
        return false;
    // Cleared before the children run, so that a bounds change marked during their traversal stays
    // set and brings a full pass next time.
    m_bBoundsChanged = false;
    tRect<float> world;
    tRect<int> canvas;
    // With the bounding volume off, the children are still traversed but both results are
    // declined, so the group's own rectangles become empty.
    const bool childChanged =
        callChildrenWorldBoundsTraversal(ctx, false, nullptr, m_bUseBoundingVolume ? &world : nullptr,
                                         m_bUseBoundingVolume ? &canvas : nullptr);
    // The old bounds are kept for the comparison at the end: a group reports a change when a child
    // did or when its own edges moved.
    const tRect<float> before = m_worldBounds;
    m_worldBounds = world;
    m_canvasRect = canvas;
    // This is the only way the children's union reaches the caller, since they merged into a
    // context of their own.
    mergeToBoundsContext(ctx);
    return childChanged || edgesDiffer(before, m_worldBounds);
}

void MGroup::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    if (!m_bUseBoundingVolume || (!IsVisible() && !IsInputEnabled()))
        return;
    // A group that is no bounds contributor stays out of the parent's world bounds but still adds
    // its canvas rectangle, so the two unions can cover different areas.
    if (IsBoundsContributor())
        unite(ctx.m_worldBounds, calcSceneBounds(ctx.m_transform));
    unite(ctx.m_canvasBounds, m_canvasRect);
}

void MGroup::callChildrenWorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    for (size_t i = 0; i < m_children.size(); ++i)
        if (NeedsCanvasTraversal())
            m_children[i]->WorldToCanvasTraversal(ctx);
}

void MGroup::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    // A fresh context collects the dirty rectangles of this subtree alone, so resolveDirtyRect
    // does not get those that earlier siblings left in the caller's list. What remains is appended
    // to that list at the end.
    IWorldToCanvasTraversalContext child;
    // Visibility is combined on the way down: below a hidden group the descendants get false
    // whatever their own state.
    child.m_visible = ctx.m_visible && IsVisible();
    child.m_alpha = ctx.m_alpha;
    callChildrenWorldToCanvasTraversal(child);
    resolveDirtyRect(m_canvasRect, child);
    ctx.m_dirtyRects.insert(ctx.m_dirtyRects.end(), child.m_dirtyRects.begin(), child.m_dirtyRects.end());
}

// Activation and tasks

void MGroup::onActiveTraversal(bool active) {
    // A repeated call with the same state must stop here; a second activation would reset the
    // count while children are still running.
    if (active == IsActive())
        return;
    // Read once, so that the hold taken below and its release at the end agree even if a child's
    // activation changes the flag in between.
    const bool sends = DoesSendOnFinished();
    if (active) {
        ISceneGNode::onActiveTraversal(true);
        SetSyncFinishedCnt(0);
        if (sends) {
            // The group holds one count of its own while it starts the children. If the first of
            // two timed children finishes at once, the count goes 1, 2, 1 and not to 0, so the
            // group does not finish before the second has started.
            SuspendTaskFinished();
            ChildNotification n(this, ChildNotification::kTaskUnderWay);
            SendChildNotification(n);
        }
    }
    // A copy, because activating a child may change the list and because the order may be
    // reversed. Without kActivateTopDown the last child goes first.
    std::vector<ISceneGNode*> children = m_children;
    if (!(m_subclassWord & kActivateTopDown))
        std::reverse(children.begin(), children.end());
    for (ISceneGNode* child : children)
        child->onActiveTraversal(active);
    if (!active) {
        // Deactivation runs the other way round from activation: the children first, then the node
        // itself.
        ISceneGNode::onActiveTraversal(false);
        return;
    }
    // Releases the group's own hold. When no child is running the count is 0 at once, and the
    // group finishes within its own activation.
    if (sends && UnsuspendTaskFinished()) {
        onPropertyChanged(&g_PropDef_Finished);
        initiateTaskFinishedNotification(kTaskFinishedReason_Completed, m_onFinishedDelegate);
    }
}

void MGroup::OnChildNotification(ChildNotification& n) {
    switch (n.m_code) {
    case ChildNotification::kPropertiesChanged:
        // A child's change of this property is dropped, because the group raises its own when its
        // count reaches zero. Only the first property of the notification is looked at.
        if (!n.m_props.empty() && n.m_props.front() == &g_PropDef_Finished)
            return;
        ISceneGNode::OnChildNotification(n);
        return;
    case ChildNotification::kTaskUnderWay:
        // The counterpart of the decrement in receivedTaskFinishedNotification: a child that
        // reports itself under way must later report finished or aborted, or the group's count
        // stays above zero.
        IncrementSync();
        return;
    case ChildNotification::kTaskAborted:
    case ChildNotification::kTaskFinished:
        receivedTaskFinishedNotification(n);
        return;
    default:
        ISceneGNode::OnChildNotification(n);
    }
}

bool MGroup::receivedTaskFinishedNotification(ChildNotification& n) {
    // An aborted child gives back its count like a finished one, but the script is not called for
    // it.
    if (n.m_code == ChildNotification::kTaskFinished)
        onChildFinished(n);
    // The test for zero keeps the unsigned count from wrapping when a notification arrives with
    // nothing counted. Only the step from 1 to 0 finishes the group.
    if (m_syncFinishedCnt != 0 && DecrementSync() == 0) {
        onPropertyChanged(&g_PropDef_Finished);
        initiateTaskFinishedNotification(kTaskFinishedReason_Completed, m_onFinishedDelegate);
    }
    return false;
}

// The same delegate serves two events: here it is called for a single child, with the group, the
// number 2 and the child, and it is also handed to initiateTaskFinishedNotification when the whole
// count runs out.
void MGroup::onChildFinished(ChildNotification& n) {
    if (!m_onFinishedDelegate.empty())
        InvokeNodeMethodWithParams(m_onFinishedDelegate,
                                   {NodeProps::NodeValue(this), IVariant(2), NodeProps::NodeValue(n.m_node)});
}

void MGroup::OnActionRequest(IActionRequest& request) {
    const QXString<char>* animator = IActionRequest::AnimatorRequestName();
    // Such animator requests end here, before the script or the parent gets to know of them.
    if (animator != nullptr && request.m_name == *animator && request.m_value1 <= 0)
        return;
    bool pass = request.m_passUp;
    if (!m_onMessageDelegate.empty()) {
        const IVariant result = InvokeNodeMethodWithParams(
            m_onMessageDelegate,
            {NodeProps::NodeValue(this), IVariant(request.m_name), NodeProps::NodeValue(request.m_node),
             IVariant(request.m_value1), IVariant(request.m_value2)});
        // A script that returns true stops the request, and a null result leaves the decision
        // alone. False cannot send up a request whose m_passUp was already false.
        if (!result.isNull())
            pass = pass && !result.toBool();
    }
    if (pass && GetParent() != nullptr && GetParent() != request.m_stopNode) {
        ISceneGNode* current = request.m_current;
        // The request names this group as its current node only during the climb. The old value is
        // put back so that the caller finds the request as it was.
        request.m_current = this;
        static_cast<ISceneGNode*>(GetParent())->OnActionRequest(request);
        request.m_current = current;
    }
}

// Properties

unsigned int MGroup::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    // The result of Get is the number of entries appended to the list: 1 through this helper, 2
    // for the location point.
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    // Goes by the count: the value is true while a sending group still has tasks counted, and
    // false once they have run out.
    if (info == &g_PropDef_Finished)
        return add(IVariant(DoesSendOnFinished() && m_syncFinishedCnt != 0));
    if (info == &g_PropDef_GroupLocation) {
        // A point takes two consecutive entries, the x under the location's own info and the y
        // under the continuation info. Set consumes the same pair.
        out.emplace_back(nullptr, info, IVariant(m_groupLocation.x));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(m_groupLocation.y));
        return 2;
    }
    if (info == &g_PropDef_GroupLocationX)
        return add(IVariant(m_groupLocation.x));
    if (info == &g_PropDef_GroupLocationY)
        return add(IVariant(m_groupLocation.y));
    if (info == &g_PropDef_ChildrenNodes) {
        IVariant::VArray nodes;
        for (ISceneGNode* child : m_children)
            nodes.push_back(NodeProps::NodeValue(child));
        return add(IVariant(nodes));
    }
    if (info == &g_PropDef_GroupActivateTopDown)
        return add(IVariant((m_subclassWord & kActivateTopDown) != 0));
    if (info == &g_PropDef_MaxChildren)
        return add(IVariant(m_maxChildren));
    if (info == &g_PropDef_SendOnFinished)
        return add(IVariant(DoesSendOnFinished()));
    if (info == &g_PropDef_NumChildren)
        return add(IVariant(GetNumChildren()));
    if (info == &g_PropDef_OnMessageDelegate)
        return add(IVariant(m_onMessageDelegate));
    if (info == &g_PropDef_OnCommandDelegate)
        return add(IVariant(m_onCommandDelegate));
    if (info == &g_PropDef_OnUpdateTraversalDelegate)
        return add(IVariant(m_onUpdateTraversal));
    return ISceneGNode::Get(info, out, as);
}

namespace {

// The children become the listed nodes, in the listed order, through the editing commands. Apart from Set,
// so that the frequent property writes there do without this one's setup.
[[gnu::noinline]] void setChildrenNodes(MGroup& group, const IVariant& v) {
    // The nodes are collected before the group is emptied, since the list may name present
    // children. A value that is not an array leaves the selection empty and so only clears the
    // group.
    ISGSelection selection;
    bool hadParent = false;
    if (v.type() == IVariant::kArray)
        for (const IVariant& element : v.toVArray())
            if (ISceneGNode* node = NodeProps::NodeFromValue(element)) {
                // Must be asked before RemoveChildren, which may take the parent from some of
                // these nodes. One node with a parent is enough to choose the move command for the
                // whole selection.
                hadParent = hadParent || node->GetParent() != nullptr;
                selection.Add(node);
            }
    group.RemoveChildren();
    if (!selection.GetNodes().empty()) {
        FileBase* scene = group.GetFileBase();
        if (hadParent)
            ISGMoveNodeCmd(selection, &group, -1, scene).Execute();
        else
            ISGAddNodeCmd(selection, &group, -1, scene, true).Execute();
    }
}

} // namespace

// Consumes one property from the front of the run, moves the iterator past it and returns the
// number of entries used; 0 means that nothing was taken.
unsigned int MGroup::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& v = it->value;
    const bool isX = info == &g_PropDef_GroupLocationX;
    // (A float for an axis first: what animations set every frame.)
    if ((isX || info == &g_PropDef_GroupLocationY) && v.type() == IVariant::kFloat32) {
        // The value is read and the iterator moved on before the setter runs. Only one axis
        // changes: at (3, 4), an x of 10 gives (10, 4). The setter is virtual, so a subclass's
        // rules for the location apply.
        const float value = v.toFloat32();
        ++it;
        SetGLocation(isX ? value : m_groupLocation.x, isX ? m_groupLocation.y : value);
        return 1;
    }
    // (And the point that a connection from a point output sets every frame.)
    if (info == &g_PropDef_GroupLocation && end - it >= 2) {
        const float x = it[0].value.toFloat32(), y = it[1].value.toFloat32();
        it += 2;
        SetGLocation(x, y);
        return 2;
    }
    // The other cases apart: the axis write above runs without their setup (saved registers, frame).
    auto others = [ this, &it, &end, info, &v, isX ]() __attribute__((noinline))->unsigned int {
        // Reached when the axis value has another type than float32; it is converted and then
        // takes the same path as above.
        if (isX || info == &g_PropDef_GroupLocationY) {
            const float value = v.toFloat32();
            ++it;
            SetGLocation(isX ? value : m_groupLocation.x, isX ? m_groupLocation.y : value);
            return 1;
        }
        if (info == &g_PropDef_GroupLocation)
            return 0; // a run too short for the point (a whole one was taken above) is not read past its end
        if (info == &g_PropDef_ChildrenNodes) {
            ++it;
            setChildrenNodes(*this, v);
            return 1;
        }
        if (info == &g_PropDef_GroupActivateTopDown || info == &g_PropDef_SendOnFinished) {
            const uint16_t bit =
                info == &g_PropDef_GroupActivateTopDown ? kActivateTopDown : kSendsOnFinished;
            // Only the chosen bit changes. The casts are needed because the operators widen the
            // 16-bit word to int.
            m_subclassWord = v.toBool() ? uint16_t(m_subclassWord | bit) : uint16_t(m_subclassWord & ~bit);
            ++it;
            return 1;
        }
        if (info == &g_PropDef_MaxChildren) {
            const int32_t max = v.toInt32();
            ++it;
            SetMaxChildren(max);
            return 1;
        }
        QXString<char>* delegate = info == &g_PropDef_OnMessageDelegate           ? &m_onMessageDelegate
                                   : info == &g_PropDef_OnCommandDelegate         ? &m_onCommandDelegate
                                   : info == &g_PropDef_OnUpdateTraversalDelegate ? &m_onUpdateTraversal
                                                                                  : nullptr;
        if (delegate != nullptr) {
            *delegate = v.toString();
            ++it;
            onPropertyChanged(info);
            return 1;
        }
        // Properties that the group does not know go to the base class, which moves the iterator
        // itself.
        return ISceneGNode::Set(it, end);
    };
    return others();
}

bool MGroup::SetPointValue(const _data_member_info* info, const tPoint<float>& value) {
    // What Set does with a run of two floats for the location; a subclass overriding Set may differ.
    if (info != &g_PropDef_GroupLocation || !IsOfGroupClassItself(*this))
        return false;
    MGroup::SetGLocation(value.x, value.y); // (the group class itself: its own setter, without dispatch)
    return true;
}

bool MGroup::Get(VDictionary& out, bool all) {
    // The virtual class info is asked, so a derived class's property table is used here without
    // overriding this method.
    GetProp(GetClassInfoV().m_props, out, all);
    return false;
}

bool MGroup::Set(const VDictionary& in) {
    return SetProp(GetClassInfoV().m_props, in);
}

// Record

void MGroup::Write(Storage& out) {
    ISceneGNode::Write(out);
    // One axis off zero is enough to store both: (0, 5) writes the flag and two floats.
    const bool location = m_groupLocation.x != 0.0f || m_groupLocation.y != 0.0f;
    uint8_t flags = m_bUseBoundingVolume ? kRecordUseBoundingVolume : 0;
    if (location)
        flags |= kRecordLocation;
    out << flags;
    if (location)
        out << m_groupLocation.x << m_groupLocation.y;
    // The count comes before the entries and must equal their number, because Read takes exactly
    // that many. Both loops therefore have to use the same test: with three children, one of them
    // unsaved, 2 is written and two entries follow.
    int32_t saved = 0;
    for (ISceneGNode* child : m_children)
        saved += FileBase::DoesNodeGetSaved(child) ? 1 : 0;
    out << saved;
    // Only a reference to the child goes into the record, its type and resource id; Read turns the
    // pair back into a node through the file.
    for (ISceneGNode* child : m_children)
        if (FileBase::DoesNodeGetSaved(child))
            out << static_cast<uint8_t>(child->GetType()) << static_cast<uint32_t>(child->GetResID());
    out << m_maxChildren;
}

void MGroup::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    // For these versions the bit is cleared whatever the record holds, which makes Fixup drop the
    // message and finished delegates.
    if (version <= 0x9000C)
        m_subclassWord &= static_cast<uint16_t>(~kLegacyHandlers);
    m_canvasRect = tRect<int>();
    m_worldBounds = tRect<float>();
    uint8_t flags;
    in >> flags;
    m_bUseBoundingVolume = (flags & kRecordUseBoundingVolume) != 0;
    m_groupLocation = tPoint<float>();
    if (flags & kRecordLocation)
        in >> m_groupLocation.x >> m_groupLocation.y;
    int32_t count;
    in >> count;
    // A zero or negative count reads no entries.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t type;
        uint32_t resID;
        in >> type >> resID; // throws at the end of the data, whatever the count said
        // The entry has been read by now even when there is no file, which keeps the stream in
        // step for the fields after the list. A node that already has a parent, or that is this
        // group, is left out.
        ISceneGNode* node = file != nullptr ? file->PreReadResource(type, resID) : nullptr;
        // Every saved child is kept: the cap applies to later insertions, not to the record.
        if (node != nullptr && node->GetParent() == nullptr && node != this)
            insertChild(node, -1, false);
    }
    // Older records end before this field, so reading it there would take bytes that belong to
    // something else.
    if (version > 0x90012)
        in >> m_maxChildren;
    else
        m_maxChildren = kDefaultMaxChildren;
    // The members above were written directly, without the setters, so the bounds are marked once
    // here, when the location and children are in place.
    OnBoundsChanged();
}

void MGroup::Fixup(FileBase* fb) {
    ISceneGNode::Fixup(fb);
    // Newer records keep the delegate names they were read with; for older ones the names are
    // built from the node's method prefix.
    if (NodeProps::formatVersionOf(fb) > 0x9003F)
        return;
    m_onMessageDelegate = GetMethodPrefix() + *NodeProps::sPropOnMessage;
    m_onCommandDelegate = GetMethodPrefix() + *NodeProps::sPropOnCommand;
    // Without the bit the message name just built is dropped again, together with the finished
    // delegate; the command name stays.
    if (!(m_subclassWord & kLegacyHandlers)) {
        m_onMessageDelegate.clear();
        m_onFinishedDelegate.clear();
    }
}

void MGroup::OnReadMapBasedMembers(const VDictionary& members) {
    ISceneGNode::OnReadMapBasedMembers(members);
    // These keys must match the ones in OnWriteMapBasedMembers; a key renamed on one side only
    // would lose the stored delegate name.
    tryFetchMapBasedString(members, "onMessageDelegate", m_onMessageDelegate);
    tryFetchMapBasedString(members, "onCommandDelegate", m_onCommandDelegate);
    tryFetchMapBasedString(members, "onUpdateTraversal", m_onUpdateTraversal);
}

void MGroup::OnWriteMapBasedMembers(VDictionary& members) {
    ISceneGNode::OnWriteMapBasedMembers(members);
    putMapBasedString("onMessageDelegate", m_onMessageDelegate, members);
    putMapBasedString("onCommandDelegate", m_onCommandDelegate, members);
    putMapBasedString("onUpdateTraversal", m_onUpdateTraversal, members);
}
