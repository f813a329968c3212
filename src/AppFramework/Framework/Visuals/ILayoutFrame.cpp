/*
 * Keeps a rectangle and an owned layout algorithm that arranges the frame's children inside it.
 * Changes to children, insets, padding or algorithm settings mark the layout dirty, and the next
 * bounds traversal runs RecalcLayout before it visits the children. That traversal also computes
 * m_canvasRect, which merging, dirty-rectangle handling, clipped drawing and clipped hit tests
 * then use, so bounds have to be computed before those. Rectangle changes go through
 * reportRectChange, which compares the new state with copies taken beforehand. The setters keep
 * m_rect and m_finalizedRect equal.
 */
#include "AppFramework/Framework/Visuals/ILayoutFrame.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/AVisual.h"
#include "AppFramework/Framework/Visuals/BoundsRects.h"
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/UI/Api/ALayout.h"

namespace {

// Records up to this format carry four more floats after the lock and sizing fields. Formats
// 0x80006 and 0x80007 hold both these floats and an algorithm byte.
constexpr uint32_t kOldRectUpTo = 0x80007;
constexpr uint32_t kAlgorithmFrom = 0x80006;
// Older records have no duration field, and Read sets the duration to 0 for them.
constexpr uint32_t kDurationFrom = 0x90027;

// A zero width or height counts as empty, and so does an inverted rectangle.
bool emptyF(const tRect<float>& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

ILayoutFrame::ILayoutFrame(const char* name) : MGroup(name, 0) {}

ILayoutFrame::~ILayoutFrame() {
    // The frame owns its algorithm, which is why Clone makes a second one instead of sharing the
    // pointer.
    delete m_layout;
}

const ISceneGNodeClassDescription& ILayoutFrame::GetClassInfoS() {
    return NodeClasses::ILayoutFrame;
}

void* ILayoutFrame::CreateObject() {
    auto* frame = new ILayoutFrame();
    // A frame made here starts with algorithm 2, while one that reaches activation without any
    // gets algorithm 5. The frame has no algorithm yet, so UseLayoutAlgo has no settings to carry
    // over.
    frame->UseLayoutAlgo(ALayout::Create(2, frame));
    return static_cast<ISceneGNode*>(frame);
}

ISceneGNode* ILayoutFrame::Clone() const {
    auto* copy = new ILayoutFrame();
    static_cast<MGroup&>(*copy) = static_cast<const MGroup&>(*this);
    copy->m_canvasRect = m_canvasRect;
    copy->m_rect = m_rect;
    copy->m_finalizedRect = m_finalizedRect;
    copy->m_layout = m_layout != nullptr ? m_layout->Clone() : nullptr;
    // The cloned algorithm has to be pointed at the new frame, or it could go on working for the
    // source frame.
    if (copy->m_layout != nullptr)
        copy->m_layout->SetTopShape(copy);
    copy->m_animationDuration = m_animationDuration;
    copy->m_posLocked = m_posLocked;
    copy->m_dimsLocked = m_dimsLocked;
    copy->m_sizeToActor = m_sizeToActor;
    copy->m_layoutDirty = m_layoutDirty;
    copy->m_autoRecalculate = true;
    // Children are copied last, when the new frame already has its rectangles, locks and
    // algorithm.
    cloneChildren(copy);
    return copy;
}

// Takes ownership of `layout` and deletes the algorithm it replaces. Null leaves the frame without
// one. The caller must not delete or reuse the pointer elsewhere.
void ILayoutFrame::UseLayoutAlgo(ALayout* layout) {
    if (m_layout != nullptr && layout != nullptr) {
        // Insets, area, top shape, padding and alignment pass from the old algorithm to the new
        // one, so this has to happen before the old one is deleted. Row and column counts are not
        // carried over.
        layout->SetInserts(m_layout->GetInsets());
        layout->SetLayoutArea(m_layout->GetLayoutArea());
        layout->SetTopShape(m_layout->GetTopShape());
        layout->SetPadding(m_layout->GetRowPad(), m_layout->GetColPad());
        layout->SetAlignmentFlags(m_layout->GetAlignmentFlags());
        OnBoundsChanged();
        m_layoutDirty = true;
    }
    // Passing the algorithm already in use must not delete it, since the same pointer is stored
    // again below.
    if (layout != m_layout)
        delete m_layout;
    m_layout = layout;
    // The row and column counts are reported too, because they are answered by the algorithm and
    // may differ with the new one.
    onPropertiesChanged({&g_PropDef_LayoutAlgo, &g_PropDef_LayoutNumRows, &g_PropDef_LayoutNumColumns});
}

void ILayoutFrame::RecalcLayout() {
    if (m_layout != nullptr) {
        // The algorithm is told about the children and given the current rectangle before it
        // computes, so its result fits the present state. The content extent is read only after
        // that.
        m_layout->OnChildrenChanged();
        m_layout->SetLayoutArea(m_rect);
        m_layout->RecalcLayout(m_animationDuration);
        const uint16_t grow = m_subclassWord & (kFrameAutoGrowWidth | kFrameAutoGrowHeight);
        const tRect<float>& extent = m_layout->GetContentExtent();
        const float cw = extent.right - extent.left, ch = extent.bottom - extent.top;
        // The frame fits itself to its content only if it is not sized to an actor, does not clip
        // its children and the extent is not zero in both directions.
        if (!m_sizeToActor && grow != 0 && !(m_subclassWord & kFrameClipChildren) &&
            (cw != 0.0f || ch != 0.0f)) {
            // Left and top stay put, and an unlocked side with its flag set takes the content's
            // size, which can also shrink it. A 100 by 50 frame at the origin with 80 by 120
            // content and both flags becomes 80 by 120.
            tRect<float> r = m_rect;
            if ((m_subclassWord & kFrameAutoGrowHeight) && m_dimsLocked != kDimsLockHeight &&
                m_dimsLocked != kDimsLockBoth)
                r.bottom = r.top + ch;
            if ((m_subclassWord & kFrameAutoGrowWidth) && m_dimsLocked != kDimsLockWidth &&
                m_dimsLocked != kDimsLockBoth)
                r.right = r.left + cw;
            SetWorldRect(r, false);
        }
    }
    // Cleared last, so a dirty mark raised by the work above does not cause another run by itself.
    m_layoutDirty = false;
}

// Size and move

void ILayoutFrame::GetLocation(tPoint<float>& out) const {
    // The location is the centre of the finalized rectangle, not its top left corner.
    out = tPoint<float>((m_finalizedRect.left + m_finalizedRect.right) * 0.5f,
                        (m_finalizedRect.top + m_finalizedRect.bottom) * 0.5f);
}

// Call this after both rectangles have been stored; the arguments are their former values. The
// finalized rectangle is compared here, the other one by MSizeMove.
void ILayoutFrame::reportRectChange(const tRect<float>& old, const tRect<float>& oldFinal) {
    OnBoundsChanged();
    std::vector<const _data_member_info*> changes;
    if (!(oldFinal == m_finalizedRect))
        changes.push_back(&g_PropDef_FinalizedWorldRect);
    MSizeMove::CalcRectPropChanges(old, m_rect, changes);
    onPropertiesChanged(changes);
}

// Refuses the present rectangle and inverted ones, but accepts a width or height of zero. True
// means that the rectangle was stored and reported, even if the locks brought it back to its old
// values.
bool ILayoutFrame::SetWorldRect(const tRect<float>& rect, bool ignoreLocks) {
    if (rect == m_rect || rect.right < rect.left || rect.bottom < rect.top)
        return false;
    tRect<float> r = rect;
    if (!ignoreLocks) {
        // A locked side keeps its current length and is centred on the requested rectangle. With
        // the width locked at 100, a request from 0 to 300 has its centre at 150 and gives 100 to
        // 200.
        const float cx = (rect.left + rect.right) * 0.5f, cy = (rect.top + rect.bottom) * 0.5f;
        if (m_dimsLocked == kDimsLockWidth || m_dimsLocked == kDimsLockBoth) {
            const float w = GetWidth();
            r.left = cx - w * 0.5f;
            r.right = r.left + w;
        }
        if (m_dimsLocked == kDimsLockHeight || m_dimsLocked == kDimsLockBoth) {
            const float h = GetHeight();
            r.top = cy - h * 0.5f;
            r.bottom = r.top + h;
        }
    }
    const tRect<float> old = m_rect, oldFinal = m_finalizedRect;
    m_rect = m_finalizedRect = r;
    reportRectChange(old, oldFinal);
    return true;
}

void ILayoutFrame::SetLocationRel(float dx, float dy, bool) {
    if (dx == 0.0f && dy == 0.0f)
        return;
    const tRect<float> old = m_rect, oldFinal = m_finalizedRect;
    // Moves all four edges by the same offset, so neither the size locks nor the checks of
    // SetWorldRect come into play.
    m_rect = tRect<float>(m_rect.left + dx, m_rect.top + dy, m_rect.right + dx, m_rect.bottom + dy);
    m_finalizedRect = m_rect;
    reportRectChange(old, oldFinal);
}

// Turns an absolute centre into an offset: a frame centred at (50, 50) and sent to (80, 50) moves
// by (30, 0).
void ILayoutFrame::SetLocation(const tPoint<float>& p, bool flag) {
    tPoint<float> now;
    GetLocation(now);
    SetLocationRel(p.x - now.x, p.y - now.y, flag);
}

// Resizes around the centre: a frame centred at (50, 50) and set to 40 by 20 becomes (30, 40, 70,
// 60). `flag` is passed on as ignoreLocks, so with false a locked side keeps its length. A
// negative size is refused by SetWorldRect.
void ILayoutFrame::SetSize(float w, float h, bool flag) {
    if (w == GetWidth() && h == GetHeight())
        return;
    tPoint<float> c;
    GetLocation(c);
    SetWorldRect(tRect<float>(c.x - w * 0.5f, c.y - h * 0.5f, c.x - w * 0.5f + w, c.y - h * 0.5f + h), flag);
}

void ILayoutFrame::SetPositionLocked(PosLocked_t locked) {
    m_posLocked = locked;
    onPropertyChanged(&g_PropDef_LockPosition);
}

void ILayoutFrame::SetDimensionLocked(DimsLocked_t locked) {
    m_dimsLocked = locked;
    onPropertyChanged(&g_PropDef_LockDimensions);
}

tRect<float> ILayoutFrame::GetInsets() const {
    return m_layout != nullptr ? m_layout->GetInsets() : tRect<float>();
}

// Insets live in the algorithm, so without one the call has no effect and GetInsets answers a
// default rectangle.
void ILayoutFrame::SetInsets(const tRect<float>& insets) {
    if (m_layout == nullptr || insets == m_layout->GetInsets())
        return;
    m_layout->SetInserts(insets);
    m_layoutDirty = true;
    OnBoundsChanged();
    onPropertyChanged(&g_PropDef_Insets);
}

void ILayoutFrame::SetSizeTo(SizingOption option) {
    if (GetSizeTo() == option)
        return;
    // Only these two options change the flag; another value leaves it as it was.
    if (option == kSizeToActor)
        m_sizeToActor = true;
    else if (option == kSizeToOwnRect)
        m_sizeToActor = false;
    OnBoundsChanged();
    MSizeMove::RegisterDynamicBounds(this);
    onPropertyChanged(&g_PropDef_SizeTo);
}

// Fits this frame to the actor's rectangle, and answers false if the actor is null or offers no
// size interface. Like SetWorldRect, it also answers false when the resulting rectangle equals the
// present one.
bool ILayoutFrame::SizeRectToActor(ISceneGNode* actor) {
    if (actor == nullptr)
        return false;
    void* part = nullptr;
    if (actor->GetInterface(kSizeMoveInterface, &part) != 0 || part == nullptr)
        return false;
    tRect<float> a;
    static_cast<MSizeMove*>(part)->GetRect(a);
    ITransform2d x;
    GetXForm(actor, x);
    tRect<float> r;
    ITransform2d inverse;
    if (inverse.InverseOf(x)) {
        // The actor's centre is taken back through the inverse transform, and the size is worked
        // out separately on a rectangle centred on the origin. The final rectangle puts the two
        // together.
        tPoint<float> c((a.left + a.right) * 0.5f, (a.top + a.bottom) * 0.5f);
        inverse.Transform(c);
        const float w = a.right - a.left, h = a.bottom - a.top;
        r = tRect<float>(-w * 0.5f, -h * 0.5f, w * 0.5f, h * 0.5f);
        // Only the width and height of the transformed bounds are used, so the translation in `x`
        // does not affect the size.
        const tRect<float> b = iTexturedQuad::GetXformedRectBounds(r, x);
        MSizeMove::ScaleNodeBounds(r, b.right - b.left, b.bottom - b.top, true);
        const float rw = r.right - r.left, rh = r.bottom - r.top;
        r = tRect<float>(c.x - rw * 0.5f, c.y - rh * 0.5f, c.x - rw * 0.5f + rw, c.y - rh * 0.5f + rh);
    }
    // Passing false keeps the dimension locks in force, so a locked side does not follow the
    // actor.
    return SetWorldRect(r, false);
}

// Children

bool ILayoutFrame::InsertChild(ISceneGNode* child, int index) {
    // The mark is set before the group acts, and stays set even if the group refuses the child.
    m_layoutDirty = true;
    return MGroup::InsertChild(child, index);
}

bool ILayoutFrame::Reorder(ISceneGNode* child, int index) {
    m_layoutDirty = true;
    OnBoundsChanged();
    return MGroup::Reorder(child, index);
}

bool ILayoutFrame::RemoveChild(int index, bool releaseResourceId) {
    m_layoutDirty = true;
    return MGroup::RemoveChild(index, releaseResourceId);
}

void ILayoutFrame::OnChildNotification(ChildNotification& n) {
    if (n.m_code == ChildNotification::kPropertiesChanged) {
        for (const _data_member_info* info : n.m_props) {
            // A null entry is treated as id 0, which matches none of the ids tested. The
            // notification goes on to the group whether or not the layout was marked.
            const uint32_t id = info != nullptr ? info->id : 0;
            if (id == 15 || id == 32 || id == 61 || id == 65 || id == 66 || (id >= 131 && id <= 134))
                m_layoutDirty = true;
        }
    }
    MGroup::OnChildNotification(n);
}

void ILayoutFrame::onActiveTraversal(bool active) {
    // The group's part runs first; the layout is then marked dirty, so the first bounds traversal
    // after activation recomputes it.
    MGroup::onActiveTraversal(active);
    if (active) {
        m_layoutDirty = true;
        if (m_layout == nullptr)
            UseLayoutAlgo(ALayout::Create(5, this));
        if (m_layout != nullptr) {
            // The top shape is set again on each activation, which also covers an algorithm that
            // was attached earlier.
            m_layout->SetTopShape(this);
            m_layout->OnChildrenChanged();
        }
    }
    if (BoundsSizesToParent())
        MSizeMove::RegisterDynamicBounds(this);
}

void ILayoutFrame::Visit(IVisitor& visitor) {
    visitor.Visit_ILayoutFrame(*this);
}

int ILayoutFrame::GetInterface(tSGInterfaceID id, void** out) {
    if (id == kSizeMoveInterface) {
        *out = static_cast<MSizeMove*>(this);
        return 0;
    }
    return MGroup::GetInterface(id, out);
}

// Traversals

bool ILayoutFrame::WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) {
    // With nothing changed the traversal ends here, and m_canvasRect keeps its value from the last
    // full pass.
    if (handleUnchangedBounds(ctx))
        return false;
    // Cleared before the work starts, so a change raised while the children are visited can set it
    // again.
    m_bBoundsChanged = false;
    if (m_autoRecalculate || m_layoutDirty) {
        // Fitting the frame to its content calls SetWorldRect, which reports a bounds change in
        // the middle of this traversal. The flag is up during that time, and its former value is
        // restored rather than false, in case it was already set.
        const bool saved = m_bIgnoreBoundsChanges;
        m_bIgnoreBoundsChanges = true;
        RecalcLayout();
        m_bIgnoreBoundsChanges = saved;
    }
    tRect<float> childUnionF;
    tRect<int> childUnion;
    // Children are visited after the layout has run, so their bounds reflect the new arrangement.
    // Their union is needed below for the canvas rectangle.
    const bool childChanged =
        callChildrenWorldBoundsTraversal(ctx, false, nullptr, &childUnionF, &childUnion);
    const ITransform2d& xf = ctx.m_transform;
    tRect<float> b = iTexturedQuad::GetXformedRectBounds(GetFinalizedWorldRect(), xf);
    // Takes the translation back out, and is computed before the children widen `b`, so the
    // frame's own bounds cover only its rectangle. For (0, 0, 100, 50) moved by (20, 10), `b` is
    // (20, 10, 120, 60) and `local` is (0, 0, 100, 50) again.
    const tRect<float> local(b.left - xf.tx, b.top - xf.ty, b.right - xf.tx, b.bottom - xf.ty);
    // Without clipping, children may draw outside the frame, so the canvas area has to include
    // them. In the same example, a child union of (100, 40, 150, 80) widens `b` to (20, 10, 150,
    // 80). A clipping frame keeps just its own area.
    if (!(m_subclassWord & kFrameClipChildren)) {
        const tRect<float> u(float(childUnion.left), float(childUnion.top), float(childUnion.right),
                             float(childUnion.bottom));
        if (!emptyF(u))
            boundsrects::widen(b, u, !emptyF(b));
    }
    // Saved before the override so that the return value can tell whether the frame's own bounds
    // changed.
    const tRect<float> before = m_worldBounds;
    overrideBoundsW(local);
    const tRect<int> canvas = CanvasPixels(b, true);
    // When a clipping frame's area changes, other parts of its children come into view even if the
    // children themselves did not change, so a redraw is requested.
    if ((m_subclassWord & kFrameClipChildren) && !(canvas == m_canvasRect))
        markRedraw();
    m_canvasRect = m_bUseBoundingVolume ? canvas : tRect<int>();
    m_lastBoundsXform = xf;
    mergeToBoundsContext(ctx);
    return childChanged || !(before == m_worldBounds);
}

void ILayoutFrame::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    // A hidden frame that still accepts input goes on contributing; only one that is both hidden
    // and closed to input is left out.
    if (!IsVisible() && !IsInputEnabled())
        return;
    // This test covers the world bounds alone. The canvas rectangle below is merged even for a
    // frame that does not contribute to them.
    if (IsBoundsContributor()) {
        const tRect<float> scene = calcSceneBounds(ctx.m_transform);
        if (boundsrects::isBounds(scene))
            boundsrects::widen(ctx.m_worldBounds, scene, boundsrects::isBounds(ctx.m_worldBounds));
    }
    if (boundsrects::isBounds(m_canvasRect))
        boundsrects::widen(ctx.m_canvasBounds, m_canvasRect, boundsrects::isBounds(ctx.m_canvasBounds));
}

void ILayoutFrame::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    // A separate context gathers the dirty rectangles of this subtree, so resolveDirtyRect does
    // not work on those that earlier nodes already put in `ctx`. The result is then appended to
    // the parent's list.
    IWorldToCanvasTraversalContext child;
    // Visibility is combined on the way down, so a hidden frame hides its whole subtree.
    child.m_visible = ctx.m_visible && IsVisible();
    child.m_alpha = ctx.m_alpha;
    callChildrenWorldToCanvasTraversal(child);
    resolveDirtyRect(m_canvasRect, child);
    ctx.m_dirtyRects.insert(ctx.m_dirtyRects.end(), child.m_dirtyRects.begin(), child.m_dirtyRects.end());
}

bool ILayoutFrame::DrawTraversal(IDrawContext& ctx) {
    if (!(m_subclassWord & kFrameClipChildren)) {
        MGroup::DrawTraversal(ctx);
        return true;
    }
    const tRect<int> saved = ctx.GetClipRect();
    // The canvas rectangle is shifted by the drawing origin so that it can be compared with the
    // current clip rectangle.
    const tRect<int> c(m_canvasRect.left + ctx.m_originX, m_canvasRect.top + ctx.m_originY,
                       m_canvasRect.right + ctx.m_originX, m_canvasRect.bottom + ctx.m_originY);
    // The intersection keeps children inside the outer clip as well: an outer clip of (0, 0, 100,
    // 100) and a frame at (80, 20, 140, 60) give (80, 20, 100, 60).
    tRect<int> r(std::max(saved.left, c.left), std::max(saved.top, c.top), std::min(saved.right, c.right),
                 std::min(saved.bottom, c.bottom));
    if (r.right <= r.left || r.bottom <= r.top)
        r = tRect<int>();
    // Children are skipped if nothing of the frame is inside the outer clip, or if the context
    // does not accept the new one.
    if (!(r.right <= r.left || r.bottom <= r.top) && ctx.SetClipRect(r))
        MGroup::DrawTraversal(ctx);
    // The former clip is put back on both paths, so that nodes drawn later are not cut to this
    // frame.
    ctx.SetClipRect(saved);
    return true;
}

bool ILayoutFrame::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    if (!IsVisible() || !IsInputEnabled())
        return false;
    // Children cut off by the clip cannot be hit there either. Right and bottom edges are
    // excluded: with left 10 and right 20, x = 10 is inside and x = 20 is not.
    if ((m_subclassWord & kFrameClipChildren) &&
        !(m_canvasRect.left <= ctx.m_x && ctx.m_x < m_canvasRect.right && m_canvasRect.top <= ctx.m_y &&
          ctx.m_y < m_canvasRect.bottom))
        return false;
    return MGroup::HitDetectTraversal(ctx, out);
}

// Record

void ILayoutFrame::Write(Storage& out) {
    // Read takes the fields in this same order, so a change here needs a new format number and a
    // matching branch there.
    MGroup::Write(out);
    out << m_rect.left << m_rect.top << m_rect.right << m_rect.bottom << uint8_t(m_posLocked)
        << uint8_t(m_dimsLocked) << m_sizeToActor;
    // Type 0 stands for no algorithm, and no algorithm data follows it.
    const uint8_t type = m_layout != nullptr ? uint8_t(m_layout->GetTypeId()) : 0;
    out << type;
    if (type != 0)
        m_layout->Write(out);
    out << m_animationDuration;
}

void ILayoutFrame::Read(FileBase* file, Storage& in) {
    MGroup::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    uint8_t pos = 0, dims = 0;
    bool toActor = false;
    in >> m_rect.left >> m_rect.top >> m_rect.right >> m_rect.bottom >> pos >> dims >> toActor;
    m_posLocked = PosLocked_t(pos);
    m_dimsLocked = DimsLocked_t(dims);
    m_sizeToActor = toActor;
    // The four floats have to be consumed even though their values are dropped, or the fields
    // after them would be read from the wrong place.
    if (version <= kOldRectUpTo) {
        float unused[4];
        in >> unused[0] >> unused[1] >> unused[2] >> unused[3];
    }
    ALayout* layout = nullptr;
    if (version >= kAlgorithmFrom) {
        uint8_t type = 0;
        in >> type;
        if (type != 0) {
            layout = ALayout::Create(type, this);
            if (layout != nullptr) {
                // Until the end of the read the new algorithm belongs only to this local pointer,
                // so it is deleted if reading throws. The frame still holds its old one then.
                try {
                    layout->Read(file, in);
                } catch (...) {
                    delete layout;
                    throw;
                }
            }
        }
    }
    // Replaced directly and not through UseLayoutAlgo, which would overwrite the settings just
    // read with those of the old algorithm.
    delete m_layout;
    m_layout = layout;
    if (version >= kDurationFrom)
        in >> m_animationDuration;
    else
        m_animationDuration = 0.0f;
    m_layoutDirty = true;
    // The finalized rectangle is not part of the record; it follows the one just read and is
    // reported only if it differs.
    if (!(m_finalizedRect == m_rect)) {
        m_finalizedRect = m_rect;
        onPropertyChanged(&g_PropDef_FinalizedWorldRect);
    }
}

// Properties

unsigned int ILayoutFrame::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    // Properties held by the algorithm fall through to MSizeMove and then to the group when there
    // is no algorithm, or when it has no row or column count to give. The two alignments share one
    // word, bits 0x7 and 0x38, and are returned unshifted.
    IVariant value;
    int count = 0;
    if (info == &g_PropDef_LayoutAlgo)
        value = IVariant(int32_t(m_layout != nullptr ? m_layout->GetTypeId() : 0));
    else if (info == &g_PropDef_RowPad && m_layout != nullptr)
        value = IVariant(m_layout->GetRowPad());
    else if (info == &g_PropDef_ColPad && m_layout != nullptr)
        value = IVariant(m_layout->GetColPad());
    else if (info == &g_PropDef_HorzAlignment && m_layout != nullptr)
        value = IVariant(uint32_t(m_layout->GetAlignmentFlags() & 0x7));
    else if (info == &g_PropDef_VertAlignment && m_layout != nullptr)
        value = IVariant(uint32_t(m_layout->GetAlignmentFlags() & 0x38));
    else if (info == &g_PropDef_ClipChildren)
        value = IVariant((m_subclassWord & kFrameClipChildren) != 0);
    else if (info == &g_PropDef_LayoutNumRows && m_layout != nullptr && m_layout->GetNumRows(count))
        value = IVariant(int32_t(count));
    else if (info == &g_PropDef_LayoutNumColumns && m_layout != nullptr && m_layout->GetNumColumns(count))
        value = IVariant(int32_t(count));
    else if (info == &g_PropDef_AutoRecalculate)
        value = IVariant(m_autoRecalculate);
    else if (info == &g_PropDef_SizeTo)
        value = IVariant(int32_t(GetSizeTo()));
    else if (info == &g_PropDef_AnimationDuration)
        value = IVariant(m_animationDuration);
    else if (info == &g_PropDef_AutoGrowWidth)
        value = IVariant((m_subclassWord & kFrameAutoGrowWidth) != 0);
    else if (info == &g_PropDef_AutoGrowHeight)
        value = IVariant((m_subclassWord & kFrameAutoGrowHeight) != 0);
    else if (const unsigned int n = MSizeMove::Get(info, out, int(as)))
        return n;
    else
        return MGroup::Get(info, out, as);
    out.emplace_back(nullptr, info, value);
    return 1;
}

unsigned int ILayoutFrame::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    // Info and value are taken out first, because the base setters called below receive the
    // iterator itself.
    const _data_member_info* info = it->info;
    const IVariant value = it->value;
    // Changes one bit of the subclass word. Setting a flag to the state it already has raises
    // neither a bounds change nor a property change.
    auto flagProp = [&](uint16_t bit, const _data_member_info* prop) {
        const bool on = value.toBool();
        if (on != ((m_subclassWord & bit) != 0)) {
            OnBoundsChanged();
            if (on)
                m_subclassWord |= bit;
            else
                m_subclassWord &= uint16_t(~bit);
            onPropertyChanged(prop);
        }
    };
    if (info == &g_PropDef_LayoutAlgo) {
        // If no algorithm can be made for the number, the present one stays; the property still
        // counts as handled.
        if (ALayout* layout = ALayout::Create(value.toInt32(), this))
            UseLayoutAlgo(layout);
    } else if ((info == &g_PropDef_RowPad || info == &g_PropDef_ColPad) && m_layout != nullptr) {
        // SetPadding takes both values at once, so the one not being set is read back and passed
        // along unchanged.
        const float v = value.toFloat32();
        const bool row = info == &g_PropDef_RowPad;
        const float old = row ? m_layout->GetRowPad() : m_layout->GetColPad();
        if (row)
            m_layout->SetPadding(v, m_layout->GetColPad());
        else
            m_layout->SetPadding(m_layout->GetRowPad(), v);
        if (v != old) {
            onPropertyChanged(info);
            OnBoundsChanged();
            m_layoutDirty = true;
        }
    } else if ((info == &g_PropDef_HorzAlignment || info == &g_PropDef_VertAlignment) &&
               m_layout != nullptr) {
        const unsigned mask = info == &g_PropDef_HorzAlignment ? 0x7u : 0x38u;
        // Clears the bits of one alignment and puts the new value in unshifted, leaving the other
        // alignment's bits. With flags 0x11, a horizontal value of 0x2 gives 0x10 | 0x2 = 0x12.
        m_layout->SetAlignmentFlags((m_layout->GetAlignmentFlags() & ~mask) | unsigned(value.toInt32()));
        onPropertiesChanged({&g_PropDef_VertAlignment, &g_PropDef_HorzAlignment});
    } else if (info == &g_PropDef_ClipChildren) {
        flagProp(kFrameClipChildren, info);
    } else if (info == &g_PropDef_LayoutNumRows || info == &g_PropDef_LayoutNumColumns) {
        const bool rows = info == &g_PropDef_LayoutNumRows;
        int before = 0, after = 0;
        // The count is read back after setting, since the algorithm decides what it accepts; only
        // a real difference is reported and marks the layout. An algorithm without such a count
        // ignores the value.
        if (m_layout != nullptr && (rows ? m_layout->GetNumRows(before) : m_layout->GetNumColumns(before))) {
            if (rows)
                m_layout->SetNumRows(value.toInt32());
            else
                m_layout->SetNumColumns(value.toInt32());
            (rows ? m_layout->GetNumRows(after) : m_layout->GetNumColumns(after));
            if (after != before) {
                onPropertyChanged(info);
                m_layoutDirty = true;
                OnBoundsChanged();
            }
        }
    } else if (info == &g_PropDef_AutoRecalculate) {
        m_autoRecalculate = value.toBool();
    } else if (info == &g_PropDef_SizeTo) {
        int32_t option = 0;
        // Text is accepted as well: "Actor" in any letter case gives 2, and other text gives 0.
        if (value.type() == IVariant::kString || value.type() == IVariant::kUnstr)
            option = value.toString().equalsNoCase("Actor") ? 2 : 0;
        else
            option = value.toInt32();
        SetSizeTo(SizingOption(option));
    } else if (info == &g_PropDef_AnimationDuration) {
        m_animationDuration = value.toFloat32();
        onPropertyChanged(info);
    } else if (info == &g_PropDef_AutoGrowWidth) {
        flagProp(kFrameAutoGrowWidth, info);
    } else if (info == &g_PropDef_AutoGrowHeight) {
        flagProp(kFrameAutoGrowHeight, info);
    } else if (const unsigned int n = MSizeMove::Set(it, end)) {
        // A base setter that handled the property was given the iterator, so it is not advanced
        // again here.
        return n;
    } else {
        return MGroup::Set(it, end);
    }
    ++it;
    return 1;
}

bool ILayoutFrame::Get(VDictionary& out, bool all) {
    // The frame's own properties are written first, then the group adds those of its level.
    GetProp(GetClassInfoS().m_props, out, all);
    return MGroup::Get(out, all);
}

bool ILayoutFrame::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return MGroup::Set(in);
}
