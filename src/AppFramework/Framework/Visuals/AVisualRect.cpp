/*
 * Keeps a float rectangle with its insets and carries it through the frame's passes. A change to
 * either recomputes the finalized rectangle, gathers the descriptors of the changed properties in
 * one list and reports them together at the end. The bounds pass turns the finalized rectangle
 * into local bounds without the translation, then into the canvas rectangle, which it merges into
 * the context. The canvas pass and the hit test read that stored canvas rectangle, so they work
 * from the result of the last bounds pass.
 */
#include "AppFramework/Framework/Visuals/AVisualRect.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Values/ScratchList.h"

namespace {

// The limit is exclusive: a file of exactly this version has no inset flag word in its record.
constexpr uint32_t kInsetsRecordedAfter = 0x90028;

// The negated equalities make a NaN side count as different, even from another NaN.
bool visualRectsDiffer(const tRect<float>& a, const tRect<float>& b) {
    return !(a.left == b.left) || !(a.top == b.top) || !(a.right == b.right) || !(a.bottom == b.bottom);
}

} // namespace

tRect<float> InsetRect(const tRect<float>& rect, const tRect<float>& insets) {
    const float w = rect.right - rect.left, h = rect.bottom - rect.top;
    // The clamp has an upper end only, so a negative inset moves its side outwards.
    tRect<float> f(rect.left + std::min(insets.left, w), rect.top + std::min(insets.top, h),
                   rect.right - std::min(insets.right, w), rect.bottom - std::min(insets.bottom, h));
    // A rectangle from 0 to 10 with insets of 8 left and 6 right gives left 8 and right 4; the
    // sides have crossed, so both become 6 and the width is zero.
    if (f.left > f.right)
        f.left = f.right = (f.left + f.right) * 0.5f;
    if (f.top > f.bottom)
        f.top = f.bottom = (f.top + f.bottom) * 0.5f;
    return f;
}

AVisualRect::AVisualRect(const char* name) : AVisual(name) {}

// The fields are copied by name here while the copy constructor is defaulted, so a new field must
// be added to this list or assignment will miss it.
AVisualRect& AVisualRect::operator=(const AVisualRect& other) {
    if (this == &other)
        return *this;
    AVisual::operator=(other);
    m_rect = other.m_rect;
    m_finalizedRect = other.m_finalizedRect;
    m_localBounds = other.m_localBounds;
    m_insets = other.m_insets;
    m_boundsXform = other.m_boundsXform;
    return *this;
}

const ISceneGNodeClassDescription& AVisualRect::GetClassInfoS() {
    return NodeClasses::AVisualRect;
}

void AVisualRect::GetLocation(tPoint<float>& out) const {
    out = tPoint<float>((m_rect.left + m_rect.right) * 0.5f, (m_rect.top + m_rect.bottom) * 0.5f);
}

// The location is the centre: the size is kept and the rectangle rebuilt around `p`. Locks are
// left to SetWorldRect.
void AVisualRect::SetLocation(const tPoint<float>& p, bool ignoreLocks) {
    tPoint<float> now;
    GetLocation(now);
    if (p.x == now.x && p.y == now.y)
        return;
    const float w = GetWidth(), h = GetHeight();
    const float left = p.x - w * 0.5f, top = p.y - h * 0.5f;
    SetWorldRect(tRect<float>(left, top, left + w, top + h), ignoreLocks);
}

// Resizes about the centre. A NaN size passes the sign test here but is refused by SetWorldRect,
// whose order test fails for it.
void AVisualRect::SetSize(float w, float h, bool ignoreLocks) {
    if (w < 0.0f || h < 0.0f)
        return;
    // Adding and subtracting the near side gives the size that floats can hold at that position;
    // with left at 16777216 a width of 1 rounds to 0.
    const float nw = (m_rect.left + w) - m_rect.left, nh = (m_rect.top + h) - m_rect.top;
    const float cx = (m_rect.left + m_rect.right) * 0.5f, cy = (m_rect.top + m_rect.bottom) * 0.5f;
    const float left = cx - nw * 0.5f, top = cy - nh * 0.5f;
    SetWorldRect(tRect<float>(left, top, left + nw, top + nh), ignoreLocks);
}

bool AVisualRect::SetWorldRect(const tRect<float>& requested, bool ignoreLocks) {
    if (!visualRectsDiffer(requested, m_rect))
        return false;
    if (!(requested.right >= requested.left) || !(requested.bottom >= requested.top))
        return false; // also refuses NaN sides
    tRect<float> rect = requested;
    tPoint<float> before;
    GetLocation(before);
    const uint16_t locks = kLockWidth | kLockHeight | kLockX | kLockY;
    // Each axis is rebuilt from a centre and a size, and a lock takes its part from the current
    // rectangle. With 0 to 100 locked in width, a request for 50 to 250 keeps width 100 around
    // centre 150 and gives 100 to 200.
    if (!ignoreLocks && (m_subclassWord & locks) != 0) {
        const float w = (m_subclassWord & kLockWidth) ? GetWidth() : rect.right - rect.left;
        const float h = (m_subclassWord & kLockHeight) ? GetHeight() : rect.bottom - rect.top;
        const float x = (m_subclassWord & kLockX) ? before.x : (rect.left + rect.right) * 0.5f;
        const float y = (m_subclassWord & kLockY) ? before.y : (rect.top + rect.bottom) * 0.5f;
        const float left = x - w * 0.5f, top = y - h * 0.5f;
        rect = tRect<float>(left, top, left + w, top + h);
    }
    // The listeners told of the change may move other nodes, each on a list of its own.
    ScratchList<std::vector<const _data_member_info*>> list;
    std::vector<const _data_member_info*>& changed = list.get();
    bool result = false;
    // Compared again because the locks may have turned the request back into the current
    // rectangle.
    if (visualRectsDiffer(rect, m_rect)) {
        const tRect<float> old = m_rect;
        m_rect = rect;
        onBoundsChanged();
        MSizeMove::CalcRectPropChanges(old, m_rect, changed);
        // Must follow the store of m_rect, from which the finalized rectangle is computed.
        updateFinalizedWorldRect(changed);
        result = true;
    }
    tPoint<float> after;
    GetLocation(after);
    MSizeMove::CalcLocationPropChanges(before, after, changed);
    // Reported last, when the rectangle and the finalized rectangle already agree, so that a
    // listener reading the node sees the new state.
    if (!changed.empty())
        onPropertiesChanged(changed);
    return result;
}

void AVisualRect::SetInsets(const tRect<float>& insets) {
    if (!visualRectsDiffer(insets, m_insets))
        return;
    m_insets = insets;
    onBoundsChanged();
    // The list starts with the insets because they are reported even when the finalized rectangle
    // stays put, as when a left inset already as large as the width grows further.
    std::vector<const _data_member_info*> changed{&g_PropDef_Insets};
    updateFinalizedWorldRect(changed);
    onPropertiesChanged(changed);
}

// Neither the order of the sides nor the locks are checked, so the caller must pass a rectangle
// that is fit to store.
bool AVisualRect::onUpdateRect(const tRect<float>& rect, std::vector<const _data_member_info*>& changed) {
    if (!visualRectsDiffer(rect, m_rect))
        return false;
    const tRect<float> old = m_rect;
    m_rect = rect;
    onBoundsChanged();
    MSizeMove::CalcRectPropChanges(old, m_rect, changed);
    updateFinalizedWorldRect(changed);
    return true;
}

bool AVisualRect::updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) {
    const tRect<float> f = InsetRect(m_rect, m_insets);
    const bool moved = visualRectsDiffer(f, m_finalizedRect);
    m_finalizedRect = f;
    if (!moved)
        return false;
    changed.push_back(&g_PropDef_FinalizedWorldRect);
    // A node that snaps to pixels gets no redraw mark from this step.
    if (!DoesSnapToPixel())
        markForRedraw();
    return true;
}

void AVisualRect::calcLocalBounds(const ITransform2d& xform) {
    const tRect<float>& f = m_finalizedRect;
    // Both extents must be zero to count as empty; a line with one zero extent still gets bounds.
    if (f.right - f.left == 0.0f && f.bottom - f.top == 0.0f) {
        m_localBounds = tRect<float>();
        return;
    }
    const tRect<float> b = iTexturedQuad::GetXformedRectBounds(f, xform);
    // The translation is taken out here and added back in mergeToBoundsContext. With scale 2 and
    // tx 300, -50 to 50 becomes 200 to 400 in the world and is stored as -100 to 100.
    m_localBounds =
        tRect<float>(b.left - xform.tx, b.top - xform.ty, b.right - xform.tx, b.bottom - xform.ty);
}

bool AVisualRect::WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) {
    const tRect<float> before = m_localBounds;
    // The merge reads the local bounds, so they are computed first.
    calcLocalBounds(ctx.m_transform);
    mergeToBoundsContext(ctx);
    // A pure move leaves the local bounds alone apart from rounding, so the transform is compared
    // separately to get the redraw mark.
    if (ctx.m_transform != m_boundsXform) {
        markForRedraw();
        m_boundsXform = ctx.m_transform;
    }
    return visualRectsDiffer(before, m_localBounds);
}

void AVisualRect::mergeRects(IWorldBoundsTraversalContext& ctx, const tRect<float>& world,
                             const tRect<int>& canvas) {
    // Either flag is enough: a hidden node that still takes input stays in the bounds.
    if ((m_flags & (kVisible | kInputEnabled)) == 0)
        return;
    if (IsBoundsContributor())
        UniteBounds(ctx.m_worldBounds, world);
    UniteBounds(ctx.m_canvasBounds, canvas);
}

void AVisualRect::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    const tRect<float>& lb = m_localBounds;
    if (lb.right - lb.left == 0.0f && lb.bottom - lb.top == 0.0f) {
        // The all-zero rectangle contains no point under the half-open hit test, so an empty node
        // cannot be hit.
        m_canvasRect = tRect<int>();
        return;
    }
    const float tx = ctx.m_transform.tx, ty = ctx.m_transform.ty;
    const tRect<float> world(lb.left + tx, lb.top + ty, lb.right + tx, lb.bottom + ty);
    // All sides round down: 10.2 to 20.7 becomes 10 to 20.
    m_canvasRect = CanvasPixels(world, false);
    mergeRects(ctx, world, m_canvasRect);
}

void AVisualRect::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    resolveDirtyRect(m_canvasRect, ctx);
}

bool AVisualRect::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    if (!IsInputEnabled())
        return false;
    // The right and bottom sides are outside, so two rectangles sharing an edge do not both claim
    // a pixel on it.
    if (!(m_canvasRect.left <= ctx.m_x && ctx.m_x < m_canvasRect.right && m_canvasRect.top <= ctx.m_y &&
          ctx.m_y < m_canvasRect.bottom))
        return false;
    // `out` is written on a hit alone; a miss leaves what it held.
    out.m_hit = this;
    out.m_value = ctx.m_value;
    return true;
}

bool AVisualRect::SizeRectToActor(ISceneGNode* actor) {
    if (!NeedsBoundsTraversal() || actor == nullptr)
        return false;
    void* part = nullptr;
    // Zero from GetInterface means the interface was found.
    if (actor->GetInterface(kSizeMoveInterface, &part) != 0 || part == nullptr)
        return false;
    tRect<float> a;
    static_cast<MSizeMove*>(part)->GetRect(kContentRect, a);
    ITransform2d x;
    GetXForm(actor, x);
    tRect<float> r;
    ITransform2d inverse;
    // The inverse brings the actor's centre into this node's coordinates. Without an inverse, `r`
    // keeps its default value.
    if (inverse.InverseOf(x)) {
        tPoint<float> c((a.left + a.right) * 0.5f, (a.top + a.bottom) * 0.5f);
        inverse.Transform(c);
        const float w = a.right - a.left, h = a.bottom - a.top;
        r = tRect<float>(-w * 0.5f, -h * 0.5f, w * 0.5f, h * 0.5f);
        // A box of the actor's size, centred on the origin, is sent through the transform to learn
        // its extent there; ScaleNodeBounds adjusts `r` from that extent, and the result is then
        // centred on `c`.
        const tRect<float> b = iTexturedQuad::GetXformedRectBounds(r, x);
        MSizeMove::ScaleNodeBounds(r, b.right - b.left, b.bottom - b.top, true);
        const float rw = r.right - r.left, rh = r.bottom - r.top;
        r = tRect<float>(c.x - rw * 0.5f, c.y - rh * 0.5f, c.x - rw * 0.5f + rw, c.y - rh * 0.5f + rh);
    }
    return SetWorldRect(r, false);
}

void AVisualRect::Write(Storage& out) {
    AVisual::Write(out);
    writeGeoRect(m_rect, out);
    const bool insets =
        m_insets.left != 0.0f || m_insets.top != 0.0f || m_insets.right != 0.0f || m_insets.bottom != 0.0f;
    // Bit 0 tells Read whether an inset rectangle follows; the two must stay in step.
    out << static_cast<uint16_t>(insets ? 1 : 0);
    if (insets)
        writeGeoRect(m_insets, out);
}

void AVisualRect::Read(FileBase* file, Storage& in) {
    AVisual::Read(file, in);
    readGeoRect(m_rect, in);
    if (NodeProps::formatVersionOf(file) > kInsetsRecordedAfter) {
        uint16_t flags = 0;
        in >> flags;
        if (flags & 1)
            readGeoRect(m_insets, in);
    }
    // The finalized rectangle is not in the record, so it is derived once the rectangle and insets
    // are known.
    std::vector<const _data_member_info*> changed;
    updateFinalizedWorldRect(changed);
    if (!changed.empty())
        onPropertiesChanged(changed);
}

unsigned int AVisualRect::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    // These ids are offered to the size-and-move interface first; a count of zero lets the base
    // answer instead.
    if (info != nullptr && (info->id == 61 || info->id == 62 || (info->id >= 127 && info->id <= 134)))
        if (const unsigned int n = MSizeMove::Get(info, out, as))
            return n;
    return AVisual::Get(info, out, as);
}

unsigned int AVisualRect::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    return AVisual::Set(it, end);
}

bool AVisualRect::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return AVisual::Get(out, all);
}

bool AVisualRect::Set(const VDictionary& in) {
    // The base gets the dictionary whatever this step found, so one call can set properties from
    // both tables.
    SetProp(GetClassInfoS().m_props, in);
    return AVisual::Set(in);
}
