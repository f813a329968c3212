// The node base's share of the traversals: dirty rectangles, bounds of one node, and the transforms between a
// node's coordinates, its scene and the canvas of the application window.
#include <algorithm>
#include <iterator>
#include <type_traits>
#include <typeinfo>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeParts.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "Utils/Values/ScratchList.h"

namespace {

bool isSinglePoint(const tRect<int>& r) {
    return r.left == r.right && r.top == r.bottom;
}

void appendDirty(std::vector<tRect<int>>& out, const tRect<int>& r) {
    if (r.right >= r.left && r.bottom >= r.top && !isSinglePoint(r))
        out.push_back(r);
}

// xf = xf after the group's own transform, for an element that is a group.
void applyGroup(ITransform2d& xf, ISceneGNode* node) {
    if (node == nullptr)
        return;
    if (MGroup* group = node->GetGroupInterface()) {
        const ITransform2d before = xf;
        xf.Multiply(before, group->GetTransformMatrix());
    }
}

} // namespace

void ISceneGNode::resolveDirtyRect(const tRect<int>& rect, IWorldToCanvasTraversalContext& ctx) {
    const bool draws = hasVisualToDraw();
    if (ctx.m_visible && (m_flags & kVisible)) {
        m_frameAlpha = static_cast<int32_t>(ctx.m_alpha * 255.0f);
        const bool changed = !(rect == m_lastCanvasRect);
        const bool redraw = (m_flags & kRedrawRequested) != 0;
        const bool needed = draws ? (redraw || m_frameAlpha != m_drawnAlpha || changed) : redraw;
        if (needed) {
            if (changed)
                appendDirty(ctx.m_dirtyRects, m_lastCanvasRect);
            appendDirty(ctx.m_dirtyRects, rect);
        }
        m_lastCanvasRect = rect;
        m_drawnAlpha = m_frameAlpha;
        m_flags &= static_cast<uint16_t>(~kRedrawRequested);
        return;
    }
    if (isSinglePoint(m_lastCanvasRect))
        return;
    if (m_lastCanvasRect.right >= m_lastCanvasRect.left && (draws || (m_flags & kRedrawRequested)))
        appendDirty(ctx.m_dirtyRects, m_lastCanvasRect);
    m_lastCanvasRect = tRect<int>();
}

void ISceneGNode::RunWorldBoundsTraversal() {
    IWorldBoundsTraversalContext first;
    calcBoundsContext(first);
    runBoundsPasses(first);
}

void ISceneGNode::RunWorldBoundsTraversal(SiblingBoundsContext& shared) {
    // A file base is its own file base, and the ends of the ancestry have shorter ones: none shares. The
    // checks run cheapest first (a context is only valid for a parent when the node sharing it had one).
    const bool shares = shared.SharedBy(this, m_parent, SceneChangeCount()) &&
                        (&typeid(*this) == shared.m_notFileBaseClass || !isFileBaseAsked(shared));
    if (shares && KeepsBoundsUnder(shared.m_transform)) {
        // What runBoundsPasses would do, without a context made for nothing (a node that keeps its bounds
        // needs the pass).
        CheckChildrenBoundsUpdated();
        return;
    }
    runSiblingBoundsPasses(shared, shares);
}

bool ISceneGNode::isFileBaseAsked(SiblingBoundsContext& shared) const {
    const std::type_info* const cls = &typeid(*this);
    if (cls == shared.m_notFileBaseClass)
        return false;
    if (IsFileBase())
        return true;
    shared.m_notFileBaseClass = cls;
    return false;
}

void ISceneGNode::runSiblingBoundsPasses(SiblingBoundsContext& shared, bool shares) {
    IWorldBoundsTraversalContext first;
    if (shares) {
        first.m_transform = shared.m_transform;
        first.m_camera = shared.m_camera;
    } else {
        const bool sharing = m_parent != nullptr && !IsFileBase();
        const ISceneGNode* ends[4] = {};
        calcBoundsContext(GetFileBase(), first, ends);
        shared.m_valid = sharing && this != ends[0] && this != ends[1] && this != ends[2] && this != ends[3];
        if (shared.m_valid) {
            shared.m_changes = SceneChangeCount();
            shared.m_parent = m_parent;
            std::copy(std::begin(ends), std::end(ends), std::begin(shared.m_ownAncestry));
            shared.m_transform = first.m_transform;
            shared.m_camera = first.m_camera;
        }
    }
    runBoundsPasses(first);
}

void ISceneGNode::runBoundsPasses(IWorldBoundsTraversalContext& first) {
    // A node that would keep its bounds under the context: its pass would only merge them into the context,
    // which is dropped, and the next pass would be left out.
    if (!KeepsBoundsUnder(first.m_transform)) {
        IWorldBoundsTraversalContext later;
        IWorldBoundsTraversalContext* ctx = &first;
        for (int pass = 0; pass < 3; ++pass) {
            if (pass > 0) {
                later = IWorldBoundsTraversalContext();
                calcBoundsContext(later);
                ctx = &later;
            }
            const ITransform2d xf = ctx->m_transform;
            const uint64_t changesBefore = SceneChangeCount();
            if (!WorldBoundsTraversal(*ctx))
                break;
            // With no node changed while the pass ran, the next pass would find the same ancestry; if the
            // node would keep its bounds under it, that pass would change nothing and is left out.
            if (SceneChangeCount() == changesBefore && KeepsBoundsUnder(xf))
                break;
        }
    }
    if (NeedsBoundsTraversal())
        CheckChildrenBoundsUpdated();
}

void ISceneGNode::calcBoundsContext(IWorldBoundsTraversalContext& ctx) {
    calcBoundsContext(GetFileBase(), ctx, nullptr);
}

void ISceneGNode::calcBoundsContext(FileBase* fb, IWorldBoundsTraversalContext& ctx,
                                    const ISceneGNode** ends) {
    // Run for a node at a time by the layouts: the file base is looked up once and the list is borrowed.
    ScratchList<std::vector<ISceneGNode*>> ancestry;
    ancestryNodes(fb, *ancestry, ends);
    for (auto it = ancestry->rbegin(); it != ancestry->rend(); ++it)
        applyGroup(ctx.m_transform, *it);
    if (fb != nullptr)
        ctx.m_camera = fb->GetSceneCamera();
}

bool ISceneGNode::GetAncestryNodes(std::vector<ISceneGNode*>& out) {
    return ancestryNodes(GetFileBase(), out);
}

bool ISceneGNode::ancestryNodes(FileBase* fb, std::vector<ISceneGNode*>& out, const ISceneGNode** ends) {
    NodeRuntimeHost& host = NodeRuntimeHost::installed();
    MGroup* window = host.GetWindow();
    MGroup* client = window != nullptr ? host.GetWindowClientNode(window) : nullptr;
    ISceneGNode* root = fb != nullptr ? fb->GetContentNode() : nullptr;
    if (window == nullptr || client == nullptr || root == nullptr)
        return false;
    ISceneGNode* windowParent = window->GetParent();
    if (ends != nullptr) {
        ends[0] = windowParent;
        ends[1] = window;
        ends[2] = client;
        ends[3] = root;
    }
    auto push = [&out](ISceneGNode* n) {
        if (n != nullptr)
            out.push_back(n);
    };
    if (this == windowParent)
        return true;
    if (this == window) {
        push(windowParent);
        return true;
    }
    if (this == client) {
        push(window);
        push(windowParent);
        return true;
    }
    if (this != root)
        for (ISceneGNode* a = m_parent; a != nullptr && a != root; a = a->m_parent)
            push(a);
    if (this != root)
        push(root);
    push(client);
    push(window);
    push(windowParent);
    return true;
}

bool ISceneGNode::GetXForm(ISceneGNode* stop, ITransform2d& xf) {
    std::vector<ISceneGNode*> chain;
    for (ISceneGNode* a = m_parent; a != nullptr && a != stop; a = a->m_parent)
        chain.push_back(a);
    chain.push_back(stop);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        applyGroup(xf, *it);
    return true;
}

bool ISceneGNode::GetXFormTo(ITransform2d& xf) const {
    NodeRuntimeHost& host = NodeRuntimeHost::installed();
    MGroup* window = host.GetWindow();
    if (GetFileBase() == nullptr || window == nullptr)
        return false;
    MGroup* client = host.GetWindowClientNode(window);
    if (client == nullptr || client->GetNumChildren() == 0)
        return false;
    // The camera that views the node's own scene (a scene drawn inside the desktop has its camera there),
    // else the client's own camera (the first saveable one).
    ISceneGNode* const own = const_cast<FileBase*>(GetFileBase())->GetContentNode();
    ISceneGNode* target = nullptr;
    bool ownCameraSeen = false;
    for (ISceneGNode* child : client->GetChildren()) {
        if (child->GetType() != 24)
            continue;
        ISceneGNode* viewed = host.GetCameraTarget(child);
        if (own != nullptr && viewed == own) {
            target = own;
            break;
        }
        if (!ownCameraSeen && child->IsSaveable()) {
            ownCameraSeen = true;
            target = viewed;
        }
    }
    if (target == nullptr)
        return false;
    std::vector<ISceneGNode*> chain;
    for (const ISceneGNode* n = this; n != nullptr && n != target; n = n->m_parent)
        chain.push_back(const_cast<ISceneGNode*>(n));
    chain.push_back(target);
    chain.push_back(client);
    chain.push_back(window);
    // The walk starts from the identity, so the window's own transform enters once.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        applyGroup(xf, *it);
    return true;
}

void ISceneGNode::GetWorldToCanvasTransform(ITransform2d& xf, bool ofParent) const {
    if (!ofParent) {
        GetXFormTo(xf);
        return;
    }
    if (m_parent == nullptr) {
        xf = ITransform2d();
        return;
    }
    static_cast<const ISceneGNode*>(m_parent)->GetXFormTo(xf);
}

bool ISceneGNode::GetCanvasToWorldTransform(ITransform2d& xf, bool ofParent) const {
    GetWorldToCanvasTransform(xf, ofParent);
    return xf.Invert();
}

namespace {

// (The plain group classes answer GetInterface and GetGroupInterface with MGroup's own, no joint and itself
// as its group: an override of either in one of them breaks the build here.)
static_assert(std::is_same_v<decltype(&FileBase::GetInterface), int (MGroup::*)(tSGInterfaceID, void**)>);
static_assert(std::is_same_v<decltype(&IClassNode::GetInterface), int (MGroup::*)(tSGInterfaceID, void**)>);
static_assert(std::is_same_v<decltype(&FileBase::GetGroupInterface), MGroup* (MGroup::*)()>);
static_assert(std::is_same_v<decltype(&IClassNode::GetGroupInterface), MGroup* (MGroup::*)()>);

// GetWorldCoordOffset's climb from `a` on, each group's location added to `x` and `y`, up to the first group
// with a joint.
[[gnu::noinline]] void addGroupOffsetsFrom(MGroup* a, float& x, float& y) {
    for (; a != nullptr; a = a->GetParent()) {
        MGroup* group = a;
        if (!IsPlainGroupClass(*a)) {
            void* joint = nullptr;
            if (a->GetInterface(4, &joint) == 0)
                return;
            group = a->GetGroupInterface();
            if (group == nullptr)
                continue;
        }
        x += group->GetGLocation().x;
        y += group->GetGLocation().y;
    }
}

} // namespace

void ISceneGNode::GetWorldCoordOffset(tPoint<float>& offset) const {
    // Path nodes ask for it every frame: the groups of the plain classes are read without the two calls, and
    // the climb past the first group of another class is kept apart (this part needs no registers saved).
    float x = 0.0f, y = 0.0f;
    MGroup* a = m_parent;
    for (; a != nullptr && IsPlainGroupClass(*a); a = a->GetParent()) {
        x += a->GetGLocation().x;
        y += a->GetGLocation().y;
    }
    if (a != nullptr)
        addGroupOffsetsFrom(a, x, y);
    offset = tPoint<float>(x, y);
}

bool ISceneGNode::ConvertToSceneCoords(tPoint<float>& pt) {
    FileBase* fb = GetFileBase();
    ISceneGNode* content = fb != nullptr ? fb->GetContentNode() : nullptr;
    if (content == nullptr)
        return false;
    void* part = nullptr;
    if (GetInterface(4, &part) == 0 && part != nullptr)
        pt = static_cast<MJoint*>(part)->GetTranslation();
    else if (MGroup* group = GetGroupInterface())
        pt = group->GetGLocation();
    else if (GetInterface(17, &part) == 0 && part != nullptr)
        static_cast<MSizeMove*>(part)->GetLocation(pt);
    ITransform2d xf;
    GetXForm(content, xf);
    pt = xf(pt);
    return true;
}

namespace {

// The transform to the canvas of `node` (or of its parent); the identity for a missing parent.
ITransform2d toCanvas(ISceneGNode* node, bool itself) {
    ITransform2d xf;
    ISceneGNode* n =
        itself ? node : (node != nullptr ? static_cast<ISceneGNode*>(node->GetParent()) : nullptr);
    if (n != nullptr)
        n->GetXFormTo(xf);
    return xf;
}

} // namespace

bool ISceneGNode::GetLocationPropertyTransformed(const QXString<char>* name, tPoint<float>& pt,
                                                 ISceneGNode* target, bool toTargetItself) {
    IVariant value;
    if (!GetPinValue(name, value, kValueAsHeld))
        return false;
    pt = tPoint<float>();
    if (value.type() == IVariant::kArray) {
        const IVariant::VArray& elements = value.toVArray();
        if (elements.size() < 2)
            return false;
        pt = tPoint<float>(elements[0].toFloat32(), elements[1].toFloat32());
    } else if (value.type() == IVariant::kFloat32) {
        if (!name->empty() && name->back() == 'X')
            pt.x = value.toFloat32();
        else
            pt.y = value.toFloat32();
    } else {
        return false;
    }
    ISceneGNode* source = this;
    if (m_pinPackage != nullptr)
        if (IPin* pin = m_pinPackage->GetPin(name))
            if (ISceneGNode* owner = pin->GetNode())
                source = owner;
    const ITransform2d a = toCanvas(source, false);
    ITransform2d b = toCanvas(target, toTargetItself);
    b.Invert();
    pt = b(a(pt));
    return true;
}

tPoint<float> TransformPoint(ISceneGNode* from, bool fromItself, const tPoint<float>& pt, ISceneGNode* to,
                             bool toItself) {
    const ITransform2d a = toCanvas(from, fromItself);
    ITransform2d b = toCanvas(to, toItself);
    b.Invert();
    return b(a(pt));
}
