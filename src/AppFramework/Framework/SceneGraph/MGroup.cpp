/*
 * Keeps an ordered list of child nodes that the group owns: children left in the list are deleted
 * with it. Insertion and removal keep the list, the child's parent link, its active state and the
 * parent's notifications in step, so changes to membership should go through them and not through
 * m_children directly. Queries, dependency loading and audio control recurse through
 * GetGroupInterface, which tells nested groups from leaves. Any change that can alter the extent
 * calls OnBoundsChanged, which flags this group and climbs towards the root; nothing is measured
 * at that point.
 */
#include "AppFramework/Framework/SceneGraph/MGroup.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

namespace {

// Entries of the file's reference table that point into the subtree of `node` keep their paths and forget the
// nodes, which are about to be deleted.
void forgetReferencesInto(FileBase* fb, ISceneGNode* node) {
    // Visits the whole subtree, so it has to run while the children are still attached. Nodes with
    // a zero m_refCount skip the table call, but their children are still visited.
    if (fb == nullptr || node == nullptr)
        return;
    if (node->m_refCount != 0)
        fb->GetNodeRefTable().OnNodeDeleted(node);
    if (MGroup* group = node->GetGroupInterface())
        for (ISceneGNode* child : group->GetChildren())
            forgetReferencesInto(fb, child);
}

} // namespace

// A positive reserve only allocates room in advance; it does not limit the number of children,
// which is the job of m_maxChildren.
MGroup::MGroup(const char* name, int reserve) : ISceneGNode(name) {
    if (reserve > 0)
        m_children.reserve(static_cast<size_t>(reserve));
    m_subclassWord |= kSendsOnFinished | kActivateTopDown;
}

// Leaves m_children empty. Copied pointers would make two groups own the same nodes and delete
// them twice; Clone fills the copy through cloneChildren instead.
MGroup::MGroup(const MGroup& other)
    : ISceneGNode(other), m_bIgnoreBoundsChanges(other.m_bIgnoreBoundsChanges),
      m_groupLocation(other.m_groupLocation), m_worldBounds(other.m_worldBounds),
      m_canvasRect(other.m_canvasRect), m_maxChildren(other.m_maxChildren),
      m_syncFinishedCnt(other.m_syncFinishedCnt), m_onMessageDelegate(other.m_onMessageDelegate),
      m_onCommandDelegate(other.m_onCommandDelegate), m_onUpdateTraversal(other.m_onUpdateTraversal) {}

// Copies settings and delegates only: the target keeps its own children, and those of the source
// are not cloned.
MGroup& MGroup::operator=(const MGroup& other) {
    if (this == &other)
        return *this;
    ISceneGNode::operator=(other);
    m_worldBounds = other.m_worldBounds;
    m_canvasRect = other.m_canvasRect;
    m_bBoundsChanged = other.m_bBoundsChanged;
    m_bUseBoundingVolume = other.m_bUseBoundingVolume;
    m_bIgnoreBoundsChanges = other.m_bIgnoreBoundsChanges;
    m_groupLocation = other.m_groupLocation;
    m_maxChildren = other.m_maxChildren;
    m_syncFinishedCnt = other.m_syncFinishedCnt;
    m_onMessageDelegate = other.m_onMessageDelegate;
    m_onCommandDelegate = other.m_onCommandDelegate;
    m_onUpdateTraversal = other.m_onUpdateTraversal;
    return *this;
}

// Virtual calls made from here reach the MGroup versions, since the derived part is already gone.
// A subclass that needs its own RemoveChild to run must empty itself in its own destructor.
MGroup::~MGroup() {
    RemoveChildren();
}

// Creates exactly an MGroup, so a subclass needs its own Clone, as IClassNode has below, or its
// copies lose their type.
ISceneGNode* MGroup::Clone() const {
    auto* copy = new MGroup(*this);
    cloneChildren(copy);
    return copy;
}

ISceneGNode* IClassNode::Clone() const {
    auto* copy = new IClassNode(*this);
    cloneChildren(copy);
    return copy;
}

// Returns 0 when the interface is found; out may be null to ask only whether it exists. The stored
// pointer is an MGroup pointer and must be cast back from void to that type.
int MGroup::GetInterface(tSGInterfaceID id, void** out) {
    if (id == 5) {
        if (out != nullptr)
            *out = this;
        return 0;
    }
    return ISceneGNode::GetInterface(id, out);
}

void MGroup::Visit(IVisitor& visitor) {
    visitor.Visit_MGroup(*this);
}

void MGroup::SetToDefault() {
    ISceneGNode::SetToDefault();
    // Set again after the base reset, so that the flag given by the constructor holds whatever the
    // base does to the word.
    m_subclassWord |= kActivateTopDown;
}

// Does nothing while the group is hidden; SetVisible raises the request itself when the group is
// shown again.
void MGroup::markRedraw() {
    if (IsVisible())
        m_flags |= kRedrawRequested;
}

void MGroup::SetVisible(bool visible) {
    if (visible == IsVisible())
        return;
    // Set directly because markRedraw tests the visibility, which still has its old value here: a
    // group being shown would get no redraw.
    m_flags |= kRedrawRequested;
    if (visible)
        m_lastBoundsXform = ITransform2d();
    changeFlag(kVisible, visible);
    OnBoundsChanged();
    onPropertyChanged(&g_PropDef_Visible);
}

// Children

ISceneGNode* MGroup::GetNthChild(int index) const {
    // -1 stands for the last child; other indices outside the list give null.
    if (index == -1)
        return m_children.empty() ? nullptr : m_children.back();
    if (index < 0 || index >= GetNumChildren())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

int MGroup::GetChildsIndex(const ISceneGNode* child) const {
    if (child == nullptr)
        return -1;
    auto it = std::find(m_children.begin(), m_children.end(), child);
    return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin());
}

// Compares addresses, not text, so the name must come from UniqueString; an equal string stored
// elsewhere finds nothing. A child without a name counts as having the empty one. A null name
// returns before index is written, so callers should preset it.
ISceneGNode* MGroup::GetChildNamed(const QXString<char>* name, int* index) const {
    if (name == nullptr)
        return nullptr;
    for (size_t i = 0; i < m_children.size(); ++i) {
        const QXString<char>* childName = m_children[i]->GetName();
        if ((childName != nullptr ? childName : UniqueString::GetEmpty()) == name) {
            if (index != nullptr)
                *index = static_cast<int>(i);
            return m_children[i];
        }
    }
    if (index != nullptr)
        *index = -1;
    return nullptr;
}

bool MGroup::InsertChild(ISceneGNode* child, int index) {
    return insertChild(child, index, true);
}

// Takes ownership only when it returns true; after false the caller still owns the child. An index
// beyond the end means append.
bool MGroup::insertChild(ISceneGNode* child, int index, bool enforceCap) {
    // A node that is this group or one of its ancestors would make the tree a cycle.
    if (child == nullptr || IsNodeADirectChild(child) || child->IsAncestorOf(this))
        return false;
    int count = GetNumChildren();
    if (index > count)
        index = -1;
    // Makes room by deleting from the front. With a maximum of 3 and 3 children, excess is 1, the
    // first child goes and two remain; a requested index of 3 is then beyond the end and becomes
    // -1. With a maximum of 0 the list is emptied, and the new child is still added.
    if (enforceCap && count >= m_maxChildren) {
        const int excess = count - m_maxChildren + 1;
        for (int i = 0; i < excess && !m_children.empty(); ++i)
            RemoveAndDeleteChild(m_children.front());
        count = GetNumChildren();
        if (index > count)
            index = -1;
    }
    child->setParent(this);
    if (!child->IsAuthoringOnlyNode() && IsAuthoringOnlyNode())
        child->SetIsAuthoringOnlyNode(true);
    // The index itself is not rewritten on an append, so shouldChildBeActivated below may receive
    // -1 and not the real position.
    if (index < 0 || index >= count)
        m_children.push_back(child);
    else
        m_children.insert(m_children.begin() + index, child);
    OnBoundsChanged();
    // The notification goes out when the child is in the list and has its parent, but before it is
    // activated.
    if (GetParent() != nullptr && IsActive()) {
        ChildNotification n(child, ChildNotification::kChildInserted);
        OnChildNotification(n);
    }
    markRedraw();
    // Asked only of an active group: an inactive switch shows no child until something selects one.
    if (IsActive() && shouldChildBeActivated(child, index))
        child->onActiveTraversal(true);
    return true;
}

// The index is the final position: moving A to 2 in A, B, C, D gives B, C, A, D. An index out of
// range means last. The child is never detached, so there is no deactivation and no notification.
bool MGroup::Reorder(ISceneGNode* child, int index) {
    const int from = GetChildsIndex(child);
    if (from < 0)
        return false;
    const int count = GetNumChildren();
    const int to = index != -1 && index >= 0 && index < count ? index : count - 1;
    if (to == from)
        return true;
    m_children.erase(m_children.begin() + from);
    m_children.insert(m_children.begin() + to, child);
    markRedraw();
    return true;
}

// Detaches the child without deleting it; ownership passes to the caller. An index out of range
// removes the last child and does not fail.
bool MGroup::RemoveChild(int index, bool releaseResourceId) {
    if (m_children.empty())
        return false;
    if (index < 0 || index >= GetNumChildren())
        index = GetNumChildren() - 1;
    ISceneGNode* child = m_children[static_cast<size_t>(index)];
    child->onBeingRemoved();
    // Remembered now, because the deactivation below would hide whether a notification is due.
    const bool wasActive = child->IsActive();
    if (releaseResourceId) {
        if (GetFileBase() == nullptr && child->GetResID() != 0)
            child->SetResID(0, reinterpret_cast<FileBase*>(~uintptr_t(0)));
        if (child->GetResID() != 0)
            if (FileBase* fb = child->GetFileBase())
                fb->RemovePart(child->GetResID());
    }
    if (wasActive)
        child->onActiveTraversal(false);
    // Looked up again, since the callbacks above may have changed the list and made the index
    // stale.
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end())
        m_children.erase(it);
    // At this point the child has left the list but still has its parent link, which is cleared
    // only after the notification.
    if (wasActive && GetParent() != nullptr) {
        ChildNotification n(child, ChildNotification::kChildRemoved);
        OnChildNotification(n);
    }
    child->setParent(nullptr);
    OnBoundsChanged();
    markRedraw();
    return true;
}

bool MGroup::RemoveChild(ISceneGNode* child, bool releaseResourceId) {
    const int index = GetChildsIndex(child);
    // The test for -1 matters: the index version would take it as the last child and remove the
    // wrong node.
    return index >= 0 && RemoveChild(index, releaseResourceId);
}

// Deletes the node even when it is not a child of this group; it is detached only if it is one.
// The references are forgotten first, while the subtree is intact.
void MGroup::RemoveAndDeleteChild(ISceneGNode* child) {
    if (child == nullptr)
        return;
    FileBase* fb = GetFileBase();
    forgetReferencesInto(fb, child);
    if (IsNodeADirectChild(child))
        RemoveChild(child, true);
    if (fb == nullptr && child->GetResID() != 0)
        child->SetResID(0, nullptr);
    // Scenes delete their nodes later, at a safe point of the frame; the scene class takes this over.
    delete child;
}

void MGroup::RemoveChildren() {
    if (m_children.empty())
        return;
    while (!m_children.empty()) {
        ISceneGNode* child = m_children.back();
        forgetReferencesInto(GetFileBase(), child);
        // Nested groups are emptied before they are detached, so nodes go from the leaves up, each
        // while its ancestors are still linked.
        if (MGroup* group = child->GetGroupInterface())
            group->RemoveChildren();
        RemoveChild(GetNumChildren() - 1, true);
        delete child;
    }
    OnBoundsChanged();
}

// A depth of 1 looks at direct children only, 2 also at theirs, and a negative depth never reaches
// 0 and so has no limit. The flag is only handed down here; overrides such as the one in
// ISwitchNode can act on it.
bool MGroup::IsNodeAChildOf(ISceneGNode* node, int depth, bool flag) {
    if (node == nullptr || depth == 0)
        return false;
    for (ISceneGNode* child : m_children) {
        if (child == node)
            return true;
        if (MGroup* group = child->GetGroupInterface())
            if (group->IsNodeAChildOf(node, depth - 1, flag))
                return true;
    }
    return false;
}

// Searches depth first: a child's whole subtree comes before its next sibling. The name is matched
// by address, the class name by text, and a null for either matches everything.
ISceneGNode* MGroup::SearchForDescendant(int depth, const QXString<char>* name,
                                         const QXString<char>* className, bool flag, bool onlyInputEnabled) {
    if (depth == 0)
        return nullptr;
    for (ISceneGNode* child : m_children) {
        const QXString<char>* childName =
            child->GetName() != nullptr ? child->GetName() : UniqueString::GetEmpty();
        const bool matches = (name == nullptr || name == childName) &&
                             (className == nullptr || *className == child->GetClassInfoV().m_name);
        if (matches && (!onlyInputEnabled || child->IsInputEnabled()))
            return child;
        // A child with input disabled hides its whole subtree. The nested call gets false, so the
        // input test covers this group's own children and not deeper levels.
        if (MGroup* group = child->GetGroupInterface())
            if (!onlyInputEnabled || child->IsInputEnabled())
                if (ISceneGNode* found = group->SearchForDescendant(depth - 1, name, className, flag, false))
                    return found;
    }
    return nullptr;
}

ISceneGNode* MGroup::SearchForDescendant(int depth, const QXString<char>* name) {
    return SearchForDescendant(depth, name, nullptr, false, false);
}

void MGroup::cloneChildren(MGroup* target) const {
    target->m_children.reserve(target->m_children.size() + m_children.size());
    for (ISceneGNode* child : m_children) {
        if (child->GetType() == 64) // text cursors are not copied
            continue;
        // The target may refuse the copy, which then has no owner and must be deleted here.
        if (ISceneGNode* copy = child->Clone())
            if (!target->InsertChild(copy, -1))
                delete copy;
    }
}

// Text is turned into its unique string first, as GetChildNamed compares addresses. For numbers
// only the upper bound is checked: with 3 children, 2 gives 2, 3 gives -1 and -2 stays -2, so the
// caller must handle negatives.
int MGroup::getChildIndex(const IProperty& property) const {
    const IVariant& v = property.value;
    if (v.type() == IVariant::kString || v.type() == IVariant::kUnstr) {
        int index = -1;
        GetChildNamed(UniqueString::Get(v.toString()), &index);
        return index;
    }
    const int index = v.toInt32();
    return index < GetNumChildren() ? index : -1;
}

// A nested group gets LoadDependencies, which covers its children; its own LoadDependency is not
// called from here. Results are ignored and the return is always true.
bool MGroup::LoadDependencies() {
    for (ISceneGNode* child : m_children) {
        if (MGroup* group = child->GetGroupInterface())
            group->LoadDependencies();
        else
            child->LoadDependency();
    }
    return true;
}

bool MGroup::DeserializeDependencies() {
    for (ISceneGNode* child : m_children) {
        if (MGroup* group = child->GetGroupInterface())
            group->DeserializeDependencies();
        else
            child->DeserializeDependency();
    }
    return true;
}

void MGroup::RunAudio(bool run) {
    // Walks a copy of the list, so a track that changes the children while being paused or resumed
    // does not upset the loop. The nodes themselves must stay alive until it ends.
    for (ISceneGNode* child : std::vector<ISceneGNode*>(m_children)) {
        if (MGroup* group = child->GetGroupInterface()) {
            group->RunAudio(run);
        } else if (child->GetType() == IAudioTrack2::kTrackType) {
            if (auto* track = dynamic_cast<IAudioTrackBase*>(child)) {
                if (run)
                    track->Resume();
                else
                    track->Pause();
            }
        }
    }
}

void MGroup::BuildDependencyList(FileVerRegistry& registry, const std::vector<IVariant>* args) {
    for (ISceneGNode* child : m_children)
        child->BuildDependencyList(registry, args);
}

void MGroup::GetNodeRefsUsed(std::set<iNodeReferenceTracker*>& out) {
    for (ISceneGNode* child : m_children)
        child->GetNodeRefsUsed(out);
}

// The longest child decides, not the sum: 400, 1200 and 900 give 1200. An empty group gives 0.
uint32_t MGroup::GetTotalTime() const {
    uint32_t total = 0;
    for (ISceneGNode* child : m_children)
        total = std::max(total, child->GetTotalTime());
    return total;
}

uint32_t MGroup::GetTotalTimeBestGuess() const {
    uint32_t total = 0;
    for (ISceneGNode* child : m_children)
        total = std::max(total, child->GetTotalTimeBestGuess());
    return total;
}

bool MGroup::Validate() {
    ISceneGNode::Validate();
    return true;
}

// Validate is virtual, so an override that returns false keeps the children from being visited.
// The children's results do not affect the return value.
bool MGroup::ValidateChildren() {
    if (Validate())
        for (ISceneGNode* child : m_children)
            child->ValidateChildren();
    return true;
}

// A child that is not saved is skipped together with everything below it.
void MGroup::RegisterWithFileBase(FileBase* fb) {
    ISceneGNode::RegisterWithFileBase(fb);
    for (ISceneGNode* child : m_children)
        if (FileBase::DoesNodeGetSaved(child))
            child->RegisterWithFileBase(fb);
}

// Location and bounds

bool MGroup::SetGLocation(float x, float y) {
    // An unchanged location returns early, which spares the climb through the parents and the
    // property notification.
    if (x == m_groupLocation.x && y == m_groupLocation.y)
        return false;
    m_groupLocation = tPoint<float>(x, y);
    OnBoundsChanged();
    onPropertyChanged(&g_PropDef_GroupLocation);
    return true;
}

ITransform2d MGroup::GetTransformMatrix() const {
    ITransform2d xf;
    xf.SetViaParameters(m_groupLocation.x, m_groupLocation.y, 0.0f, 1.0f, 1.0f);
    return xf;
}

void MGroup::OnBoundsChanged() {
    countSceneChange();
    // The scene change is counted even when this group ignores bounds changes; ignoring stops both
    // the flag and the climb to the parent.
    if (m_bIgnoreBoundsChanges)
        return;
    m_bBoundsChanged = true;
    // (The parent first: the top of the tree, which every change climbs to, has none and asks no question.)
    if (GetParent() != nullptr && NeedsBoundsTraversal())
        GetParent()->OnBoundsChanged();
}

void MGroup::SetUseBoundingVolume(bool use) {
    if (use == m_bUseBoundingVolume)
        return;
    OnBoundsChanged();
    m_bUseBoundingVolume = use;
    // Clears the rectangle so that no stale bounds remain once the volume is no longer used.
    if (!use)
        m_worldBounds = tRect<float>();
}

// Deletes from the front until the limit holds: 5 children with a maximum of 3 lose the first two.
// A negative maximum counts as 0 here and empties the group.
void MGroup::SetMaxChildren(int32_t max) {
    m_maxChildren = max;
    while (GetNumChildren() > 0 && GetNumChildren() > std::max(max, 0))
        RemoveAndDeleteChild(m_children.front());
    onPropertyChanged(&g_PropDef_MaxChildren);
}

tRect<float> MGroup::GetLocalBoundingVolume() const {
    ITransform2d xf;
    GetWorldToCanvasTransform(xf, true);
    return calcLocalBoundingRect(m_worldBounds, xf);
}

tRect<float> MGroup::calcLocalBoundingRect(const tRect<float>& rect, const ITransform2d& xf) {
    // An identity or a pure translation leaves the rectangle as it is; the offset is not
    // subtracted.
    if ((xf.m_flags & ~uint16_t(ITransform2d::kTranslate)) == 0)
        return rect;
    ITransform2d inverse;
    // A singular transform has no way back: the rectangle stays as it is.
    if (!inverse.InverseOf(xf))
        return rect;
    // Adding the translation cancels the one that the inverse takes off, so only scale and
    // rotation are undone. With scale 2, offset 5 and a span of 0 to 10, moved is 5 to 15 and back
    // 0 to 5; turned is 5 to 25 and roundTrip 0 to 10, so the result is 0 to 5. Under rotation
    // roundTrip outgrows the rectangle, and that growth is subtracted.
    const tRect<float> moved(rect.left + xf.tx, rect.top + xf.ty, rect.right + xf.tx, rect.bottom + xf.ty);
    const tRect<float> turned = iTexturedQuad::GetXformedRectBounds(rect, xf);
    const tRect<float> back = iTexturedQuad::GetXformedRectBounds(moved, inverse);
    const tRect<float> roundTrip = iTexturedQuad::GetXformedRectBounds(turned, inverse);
    tRect<float> out(back.left - roundTrip.left + rect.left, back.top - roundTrip.top + rect.top,
                     back.right - roundTrip.right + rect.right, back.bottom - roundTrip.bottom + rect.bottom);
    // The subtraction can cross the edges of a narrow rectangle: half width 1 and half height 10,
    // centred on the origin and turned 45 degrees, give a left of about 2.2 and a right of about
    // -2.2.
    if (out.left > out.right)
        std::swap(out.left, out.right);
    if (out.top > out.bottom)
        std::swap(out.top, out.bottom);
    return out;
}
