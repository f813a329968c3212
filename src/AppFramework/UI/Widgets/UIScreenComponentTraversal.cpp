// The screen component's traversals (bounds, world to canvas, drawing, the snapshot's blit, hit tests) and
// its routing of events, focus, cursor, visibility, action requests and routed commands.
#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/AVisual.h"
#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Values/ScratchList.h"

namespace {

constexpr uint32_t kBehaviourCategory = 5;
constexpr uint32_t kFileBaseCategory = 7;

// A rect inverted on either axis is empty, and so is one with no extent on both. A rect with no
// extent on just one axis, such as (0, 0, 0, 5), does not count as empty.
bool emptyIntRect(const tRect<int>& r) {
    return r.right < r.left || r.bottom < r.top || (r.right == r.left && r.bottom == r.top);
}

// A cheap test that forwardOnCommand makes before it tries the dynamic_cast.
bool isUIComponentCategory(uint32_t category) {
    return category == 0 || category == 6 || category == 9;
}

// Saves the texture options of a renderer for the snapshot's draw and puts them back afterwards: the
// snapshot holds premultiplied pixels, sampled with end-span addressing.
class SnapshotRenderOptions {
public:
    explicit SnapshotRenderOptions(APrimitiveRenderer* renderer) : m_renderer(renderer) {
        // A null renderer is accepted, and the destructor makes the same test, so the object then
        // does nothing at all.
        if (m_renderer == nullptr)
            return;
        iRenderContext& rc = m_renderer->GetRenderContext();
        m_premultiplied = rc.m_premultiplied;
        m_wrapU = rc.m_textureWrapU;
        m_wrapV = rc.m_textureWrapV;
        rc.m_premultiplied = true;
        rc.m_textureWrapU = iRenderContext::kWrapNone;
        rc.m_textureWrapV = iRenderContext::kWrapNone;
    }
    ~SnapshotRenderOptions() {
        if (m_renderer == nullptr)
            return;
        iRenderContext& rc = m_renderer->GetRenderContext();
        rc.m_premultiplied = m_premultiplied;
        rc.m_textureWrapU = m_wrapU;
        rc.m_textureWrapV = m_wrapV;
    }
    // A copy would put the saved options back a second time, possibly over values set since.
    SnapshotRenderOptions(const SnapshotRenderOptions&) = delete;
    SnapshotRenderOptions& operator=(const SnapshotRenderOptions&) = delete;

private:
    APrimitiveRenderer* m_renderer;
    bool m_premultiplied = false;
    int32_t m_wrapU = 0;
    int32_t m_wrapV = 0;
};

} // namespace

void UIScreenComponent::Visit(IVisitor& visitor) {
    visitor.Visit_UIScreenComponent(*this);
}

void UIScreenComponent::UpdateTraversal(const IUpdateContext& ctx) {
    // The component's own matrix is refreshed before MGroup carries the update on.
    UpdateTransformMatrix();
    MGroup::UpdateTraversal(ctx);
}

// Bounds

tRect<float> UIScreenComponent::XformRectWorldToCanvas(const tRect<float>& rect, const ITransform2d& xf) {
    return iTexturedQuad::GetXformedRectBounds(rect, xf);
}

// Fits m_rect to the children's bounds and collects the rect properties that changed, leaving the
// notification to the caller. outLocal and outWorld are written only when the component uses its
// bounding volume; otherwise they keep the caller's values.
void UIScreenComponent::sizeRectToContent(const tRect<float>& childBounds, const tRect<int>& childCanvas,
                                          const ITransform2d& ctx, tRect<float>& outLocal,
                                          tRect<float>& outWorld,
                                          std::vector<const _data_member_info*>& changed) {
    tRect<float> c = childBounds;
    // Bounds with no extent collapse to a point at the component's translation, so a component
    // without sizable content keeps its place.
    if (c.right - c.left == 0.0f && c.bottom - c.top == 0.0f)
        c = tRect<float>(m_translation.x, m_translation.y, m_translation.x, m_translation.y);
    // The children's bounds (canvas orientation, the context's translation taken off) back in the parent's
    // space: through the inverse of the context's linear part.
    ITransform2d linear = ctx;
    linear.RevertTranslation();
    ITransform2d inverse;
    // A linear part that cannot be inverted, such as a scale of zero, leaves the bounds as they
    // are.
    const tRect<float> local =
        inverse.InverseOf(linear) ? iTexturedQuad::GetXformedRectBounds(c, inverse) : c;
    if (RectsDiffer(local, m_rect)) {
        const tRect<float> old = m_rect;
        m_rect = local;
        MSizeMove::CalcRectPropChanges(old, m_rect, changed);
    }
    updateActorFinalizedWorldRect(changed);
    if (!m_bUseBoundingVolume)
        return;
    // Empty bounds skip the insets, which would otherwise give them an area. With insets of 5 on
    // each side, (0, 0, 100, 50) becomes (-5, -5, 105, 55).
    const bool empty = c.right < c.left || c.bottom < c.top || (c.right == c.left && c.bottom == c.top);
    outLocal = empty ? c
                     : tRect<float>(c.left - m_insets.left, c.top - m_insets.top, c.right + m_insets.right,
                                    c.bottom + m_insets.bottom);
    outWorld = GetClipChildren() ? XformRectWorldToCanvas(m_finalizedRect, ctx)
                                 : tRect<float>(float(childCanvas.left), float(childCanvas.top),
                                                float(childCanvas.right), float(childCanvas.bottom));
}

// Measures the children first, then the component's own bounds, then the members whose size
// depends on this component. W0 is the component's own area on the canvas, W is that area widened
// by the children, and L is the local form with the context's translation taken off. Returns
// whether the children or these bounds changed.
bool UIScreenComponent::WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) {
    if (handleUnchangedBounds(ctx))
        return false;
    m_bBoundsChanged = false;
    const bool dynamic = !m_dynamicBounds.empty();
    tRect<float> childFloat;
    tRect<int> childInt;
    bool changed = callChildrenWorldBoundsTraversal(ctx, false, dynamic ? &m_dynamicBounds : nullptr,
                                                    &childFloat, &childInt);
    // Borrowed: a traversal runs for every component every frame.
    ScratchList<std::vector<const _data_member_info*>> borrowedProps;
    std::vector<const _data_member_info*>& props = *borrowedProps;
    const float tx = ctx.m_transform.tx, ty = ctx.m_transform.ty;
    tRect<float> W0, L;
    // A frozen component is measured from its snapshot: the frozen rect goes through the freeze
    // transform, then the component's matrix, then the context's. Reset and SetPts start from the
    // untransformed rect each time, so transforms do not pile up from one traversal to the next.
    if (m_frozen) {
        m_frozenQuad.Reset();
        m_frozenQuad.SetPts(m_frozenCanvasRect);
        ITransform2d m, full;
        m.Multiply(ctx.m_transform, GetTransformMatrix());
        full.Multiply(m, m_freezeTransform);
        m_frozenQuad.TransformPts(full);
        W0 = m_frozenQuad.UpdateBounds();
        L = tRect<float>(W0.left - tx, W0.top - ty, W0.right - tx, W0.bottom - ty);
    } else if (m_sizeTo == kSizeToContent) {
        sizeRectToContent(childFloat, childInt, ctx.m_transform, L, W0, props);
    } else {
        W0 = XformRectWorldToCanvas(m_finalizedRect, ctx.m_transform);
        L = tRect<float>(W0.left - tx, W0.top - ty, W0.right - tx, W0.bottom - ty);
        // Children that stick out enlarge the local bounds only in own-rect mode without clipping;
        // a component sized to its actor keeps the rect it was given.
        if (m_sizeTo == kSizeToOwnRect && !GetClipChildren())
            UniteBounds(L, childFloat);
    }
    tRect<float> W = W0;
    // With clipping on, or with the snapshot standing in for the children, they cannot draw
    // outside the component's own area.
    const bool widen = !GetClipChildren() && !m_frozen;
    if (dynamic) {
        // Sizing the members can report bounds changes back to this component. They are ignored
        // meanwhile, and the earlier value is restored instead of false so that an enclosing pass
        // keeps its setting.
        const bool ignoring = m_bIgnoreBoundsChanges;
        m_bIgnoreBoundsChanges = true;
        // The loop runs over a copy because resizing a member may alter the registered set and
        // invalidate the iterator.
        const std::set<MSizeMove*> members = m_dynamicBounds;
        for (MSizeMove* member : members)
            member->SizeRectToActor(this);
        m_bIgnoreBoundsChanges = ignoring;
        tRect<int> again;
        // The second pass measures the children again now that the dynamic members have taken
        // their new size. The rect from the first pass is out of date by then, so only this one
        // widens W.
        changed |= callChildrenWorldBoundsTraversal(ctx, true, nullptr, nullptr, &again);
        if (widen)
            UniteBounds(W, tRect<float>(float(again.left), float(again.top), float(again.right),
                                        float(again.bottom)));
    } else if (widen) {
        UniteBounds(W, tRect<float>(float(childInt.left), float(childInt.top), float(childInt.right),
                                    float(childInt.bottom)));
    }
    const tRect<float> before = m_worldBounds;
    overrideBoundsW(L);
    // Two canvas rects are kept: the own rect, which hit tests use, and m_canvasRect, which may
    // include children reaching outside and which drawing is culled against.
    m_ownCanvasRect = CanvasPixels(W0, true);
    const tRect<int> canvas = RectsDiffer(W, W0) ? CanvasPixels(W, true) : m_ownCanvasRect;
    // The comparison needs the old m_canvasRect, so it has to come before the assignment below.
    if (GetClipChildren() && IsVisible() && !(canvas == m_canvasRect))
        markRedraw();
    m_canvasRect = canvas;
    mergeToBoundsContext(ctx);
    m_lastWorldTransform = ctx.m_transform;
    // Sent last, so that a listener reading the bounds or canvas rects finds the new values.
    if (!props.empty())
        onPropertiesChanged(props);
    return changed || RectsDiffer(before, m_worldBounds);
}

void UIScreenComponent::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    // A hidden component still counts while it takes input; it is left out only when it is neither
    // visible nor enabled.
    if (!IsVisible() && !IsInputEnabled())
        return;
    if (IsBoundsContributor())
        UniteBounds(ctx.m_worldBounds, calcSceneBounds(ctx.m_transform));
    if (!emptyIntRect(m_canvasRect))
        UniteBounds(ctx.m_canvasBounds, m_canvasRect);
}

// World to canvas and drawing

void UIScreenComponent::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    // The children get a context of their own, so this component's visibility and alpha do not
    // leak to its siblings. Only the dirty rects are handed back to the caller's context at the
    // end.
    IWorldToCanvasTraversalContext copy;
    copy.m_visible = ctx.m_visible && IsVisible();
    copy.m_alpha = ctx.m_alpha;
    // Alpha multiplies down the tree: 0.5 from above with m_alpha at 51 gives 0.5 x 51 / 255 =
    // 0.1.
    if (m_alpha < 255)
        copy.m_alpha *= float(m_alpha) / 255.0f;
    // The snapshot already holds the children's pixels, so they are not traversed while frozen.
    if (!m_frozen)
        callChildrenWorldToCanvasTraversal(copy);
    resolveDirtyRect(m_canvasRect, copy);
    ctx.m_dirtyRects.insert(ctx.m_dirtyRects.end(), copy.m_dirtyRects.begin(), copy.m_dirtyRects.end());
}

// Draws the snapshot or the visible children. Returns false when the component is fully
// transparent or lies outside the clip, and true otherwise, even if no child drew.
bool UIScreenComponent::DrawTraversal(IDrawContext& ctx) {
    const int effectiveAlpha = m_frameAlpha;
    if (effectiveAlpha <= 0)
        return false;
    const tRect<int> r(m_canvasRect.left + ctx.m_originX, m_canvasRect.top + ctx.m_originY,
                       m_canvasRect.right + ctx.m_originX, m_canvasRect.bottom + ctx.m_originY);
    const tRect<int> clip = ctx.GetClipRect();
    // Rects that merely touch the clip count as outside, since right and bottom are exclusive.
    if (r.right <= clip.left || r.left >= clip.right || r.bottom <= clip.top || r.top >= clip.bottom)
        return false;
    IDrawContext copy(ctx);
    // Exclusive or lets nested flips cancel: a flag set here and already set from above comes out
    // clear.
    copy.m_flipFlags ^= GetFlippingFlags();
    if (m_frozen) {
        blitOffscreenCanvas(copy);
        return true;
    }
    IArtistCommune* commune = copy.m_commune;
    // The commune is shared with whatever draws next, so its alpha is saved here and put back
    // after the children.
    const int savedAlpha = commune->GetAlphaTrans();
    if (m_alpha < 255)
        commune->SetAlphaTrans(effectiveAlpha);
    bool drawChildren = true;
    if (GetClipChildren()) {
        const tRect<int> both(std::max(clip.left, r.left), std::max(clip.top, r.top),
                              std::min(clip.right, r.right), std::min(clip.bottom, r.bottom));
        // SetClipRect returning false skips the children, but control still runs on to the
        // restoring steps below.
        drawChildren = copy.SetClipRect(both);
    }
    if (drawChildren) {
        IDrawContext childCtx(copy);
        // Children draw in list order, so later ones end up on top; HitDetectTraversal walks the
        // list backwards to match.
        for (size_t i = 0; i < m_children.size(); ++i)
            if (m_children[i]->IsVisible())
                m_children[i]->DrawTraversal(childCtx);
    }
    copy.SetClipRect(clip);
    if (m_alpha < 255)
        commune->SetAlphaTrans(savedAlpha);
    return true;
}

// Draws the snapshot by one of two routes: a direct block copy when it lands upright at its own
// size, or a textured quad when it is scaled, rotated or otherwise transformed. The commune's
// alpha is changed for the draw and restored on both routes.
void UIScreenComponent::blitOffscreenCanvas(IDrawContext& ctx) {
    if (m_offscreen == nullptr || m_offscreen->GetCanvas() == nullptr)
        return;
    ACanvas* canvas = m_offscreen->GetCanvas();
    IArtistCommune* commune = ctx.m_commune;
    const int savedAlpha = commune->GetAlphaTrans();
    if (m_alpha < 255)
        commune->SetAlphaTrans(m_frameAlpha);
    const int w = canvas->GetWidth(), h = canvas->GetHeight();
    const tRect<float> b = m_frozenQuad.UpdateBounds();
    // The sizes are rounded before comparing, so a quad 99.6 wide still matches a snapshot of 100
    // pixels.
    const bool oneToOne = m_frozenQuad.IsUprightRect() && w == int(b.right - b.left + 0.5f) &&
                          h == int(b.bottom - b.top + 0.5f);
    if (oneToOne) {
        APrimitiveRenderer* blitter = commune->GetPrimitiveBlitter();
        if (auto* block = dynamic_cast<APrimitiveRendererBlitter*>(blitter)) {
            // Lives until the end of the block, so the renderer's options are restored right after
            // the blit.
            SnapshotRenderOptions options(block);
            const tRect<int> dest(m_canvasRect.left + ctx.m_originX, m_canvasRect.top + ctx.m_originY,
                                  m_canvasRect.left + ctx.m_originX + w,
                                  m_canvasRect.top + ctx.m_originY + h);
            if (canvas->IsRLE())
                block->blitRLE(dest, canvas, tRect<int>(0, 0, w, h));
            else
                block->blitBlock(dest, canvas, tRect<int>(0, 0, w, h));
        }
    } else if (APrimitiveRenderer2d* drawer = commune->GetPrimitiveDrawer()) {
        SnapshotRenderOptions options(drawer);
        // The origin is added to a copy; adding it to m_frozenQuad would shift the snapshot
        // further with each draw.
        iTexturedQuad quad = m_frozenQuad;
        quad.TransformPts(float(ctx.m_originX), float(ctx.m_originY));
        // The drawer maps u and v to texels as u x (w - 1): the quad's edges are the snapshot's outer pixel
        // edges, half a texel beyond the first and last texel centres.
        const float u0 = w > 1 ? -0.5f / float(w - 1) : 0.0f,
                    u1 = w > 1 ? (float(w) - 0.5f) / float(w - 1) : 1.0f;
        const float v0 = h > 1 ? -0.5f / float(h - 1) : 0.0f,
                    v1 = h > 1 ? (float(h) - 0.5f) / float(h - 1) : 1.0f;
        quad.SetUVs(u0, v0, u1, v0, u1, v1, u0, v1);
        const bool affine = quad.IsAffine();
        // This has to happen before the corners are copied, because the points take their u, v and
        // w from the quad as it is then.
        if (!affine)
            quad.ApplyProjectiveTexturing();
        Point3d_T pts[4];
        for (int i = 0; i < 4; ++i) {
            const iTexturedQuad::Corner& c = quad.GetCorner(i);
            pts[i] = Point3d_T{c.x, c.y, c.z, c.u, c.v, c.w};
        }
        drawer->BeginDraw();
        drawer->DrawTextureQuad(pts[0], pts[1], pts[2], pts[3], canvas, !affine);
        drawer->EndDraw();
    }
    if (m_alpha < 255)
        commune->SetAlphaTrans(savedAlpha);
}

// Hit tests

bool UIScreenComponent::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    // Being visible is not tested here: input and bounds contribution decide whether the component
    // and its children can be hit.
    if (!IsInputEnabled() || !IsBoundsContributor())
        return false;
    const tRect<int>& own = m_ownCanvasRect;
    // The right and bottom edges are exclusive, so a rect from 0 to 10 takes the positions 0 to 9.
    const bool inside =
        own.left <= ctx.m_x && ctx.m_x < own.right && own.top <= ctx.m_y && ctx.m_y < own.bottom;
    // Without clipping the children are still asked when the point is outside, because they may
    // reach beyond this rect.
    if (GetClipChildren() && !inside)
        return false;
    IHitDetectContext childCtx = ctx;
    childCtx.m_actor = this;
    // Goes from the topmost child down and stops at the first hit. The index is tested again each
    // time because a child's hit test may shorten the list.
    for (size_t i = m_children.size(); i-- > 0;) {
        if (i >= m_children.size())
            continue;
        ISceneGNode* child = m_children[i];
        if (child->IsInputEnabled() && child != ctx.m_excluded && child->HitDetectTraversal(childCtx, out)) {
            // The nearest component above the hit fills in the actor; those further up find it set
            // and leave it alone.
            if (out.m_actor == nullptr)
                out.m_actor = this;
            return true;
        }
    }
    // The component itself is a target only after its children have declined, and only when the
    // caller asks for box tests or its own box pick is on.
    if (m_bUseBoundingVolume && inside &&
        ((ctx.m_flags & IHitDetectContext::kBoxTest) != 0 || GetBoxPick())) {
        out.m_hit = this;
        out.m_actor = this;
        out.m_value = ctx.m_value;
        return true;
    }
    return false;
}

// Events, focus, cursor, visibility

std::vector<ISceneGNode*> UIScreenComponent::behaviourChildren() const {
    std::vector<ISceneGNode*> out;
    for (ISceneGNode* child : m_children)
        if (child->GetClassInfoV().m_category == kBehaviourCategory)
            out.push_back(child);
    return out;
}

// Every enabled behaviour is offered the event, even after one has taken it; the result says
// whether at least one did.
bool UIScreenComponent::sendEventToBehaviors(IEvent* event) {
    bool taken = false;
    for (ISceneGNode* child : behaviourChildren())
        if (child->IsInputEnabled() && child->HandleEvent(event))
            taken = true;
    return taken;
}

bool UIScreenComponent::HandleEvent(IEvent* event) {
    if (!IsInputEnabled())
        return false;
    const bool behaviours = sendEventToBehaviors(event);
    // At the root the behaviours' answer is final, and the event interpreter is not consulted.
    if (m_parent == nullptr)
        return behaviours;
    bool script = false;
    if (event != nullptr)
        script = WidgetRuntime::installed().EventInterpreter(*this, *event);
    // The interpreter runs even if a behaviour took the event; either one taking it stops the
    // climb to the parent.
    if (behaviours || script)
        return true;
    return static_cast<ISceneGNode*>(m_parent)->HandleEvent(event);
}

int UIScreenComponent::OnSetCursor() {
    if (IsInputEnabled()) {
        for (ISceneGNode* child : behaviourChildren()) {
            void* part = nullptr;
            // GetInterface reports success with 0, and the pointer is tested as well before the
            // cast.
            if (!child->IsInputEnabled() || child->GetInterface(MBehavior::kInterfaceId, &part) != 0 ||
                part == nullptr)
                continue;
            // The first behaviour with a nonzero cursor wins, so the order of the children
            // matters. If none has one, the base class decides.
            if (const int kind = static_cast<MBehavior*>(part)->OnBehaviorSetCursor(); kind != 0)
                return kind;
        }
    }
    return ISceneGNode::OnSetCursor();
}

bool UIScreenComponent::OnFocusChange(bool gained) {
    if (!IsInputEnabled())
        return false;
    bool result = true;
    for (ISceneGNode* child : behaviourChildren()) {
        void* part = nullptr;
        // The call stands to the left of && result so that each behaviour hears of the change even
        // after an earlier one has refused.
        if (child->IsInputEnabled() && child->GetInterface(MBehavior::kInterfaceId, &part) == 0 &&
            part != nullptr)
            result = static_cast<MBehavior*>(part)->OnBehaviorFocusChange(gained) && result;
    }
    return result;
}

void UIScreenComponent::SetVisible(bool visible) {
    if (visible == IsVisible())
        return;
    MGroup::SetVisible(visible);
    // The state is changed before the behaviours are told, so they see the new value. The loop
    // uses a copy of the list because a callback may add or remove children.
    for (ISceneGNode* child : std::vector<ISceneGNode*>(m_children)) {
        void* part = nullptr;
        if (child->GetInterface(MBehavior::kInterfaceId, &part) == 0 && part != nullptr)
            static_cast<MBehavior*>(part)->OnVisibilityChanged(visible);
    }
}

void UIScreenComponent::SetInputEnabled(bool enabled) {
    if (enabled == IsInputEnabled())
        return;
    MGroup::SetInputEnabled(enabled);
    for (ISceneGNode* child : std::vector<ISceneGNode*>(m_children)) {
        void* part = nullptr;
        if (child->GetInterface(MBehavior::kInterfaceId, &part) == 0 && part != nullptr)
            static_cast<MBehavior*>(part)->OnInputEnabledChanged(enabled);
    }
}

// Sets visibility and input together but returns the previous visibility alone, so the result
// cannot restore a component whose two states differed.
bool UIScreenComponent::Show(bool show) {
    const bool was = IsVisible();
    SetVisible(show);
    SetInputEnabled(show);
    return was;
}

void UIScreenComponent::OnActionRequest(IActionRequest& request) {
    // This component is the stop node while its behaviours handle the request. The caller's node
    // is put back before the base class continues with the same request.
    ISceneGNode* stop = request.m_stopNode;
    request.m_stopNode = this;
    for (ISceneGNode* child : behaviourChildren())
        child->OnActionRequest(request);
    request.m_stopNode = stop;
    MGroup::OnActionRequest(request);
}

void UIScreenComponent::OnChildNotification(ChildNotification& n) {
    // A child coming or going can change the content's extent, so the bounds are marked before the
    // base class handles the notification.
    if (n.m_code == ChildNotification::kChildInserted || n.m_code == ChildNotification::kChildRemoved)
        OnBoundsChanged();
    MGroup::OnChildNotification(n);
}

void UIScreenComponent::onActiveTraversal(bool active) {
    markRedraw();
    MGroup::onActiveTraversal(active);
    if (!active)
        WidgetRuntime::installed().OnActorDeactivated(this);
    // Runs for activation and deactivation alike, whenever the bounds follow the parent.
    if (BoundsSizesToParent())
        MSizeMove::RegisterDynamicBounds(this);
}

// Routed commands

bool UIScreenComponent::OnCommand(ICommandSGRoutedRequest& request) {
    for (ISceneGNode* child : behaviourChildren()) {
        void* part = nullptr;
        if (child->GetInterface(ACommandProcessor::kInterfaceId, &part) == 0 && part != nullptr &&
            static_cast<ACommandProcessor*>(part)->OnCommand(request))
            return true;
    }
    if (!m_onCommandDelegate.empty()) {
        const IVariant result = InvokeNodeMethodWithParams(
            m_onCommandDelegate, {NodeProps::NodeValue(this), IVariant(request.GetCommandName()),
                                  NodeProps::NodeValue(request.m_source), IVariant(request.m_parameters)});
        // A true result from the delegate ends the routing here and returns false; a null or false
        // result lets the command climb on.
        if (!result.isNull() && result.toBool())
            return false;
    }
    return forwardOnCommand(this, request);
}

bool UIScreenComponent::forwardOnCommand(ISceneGNode* from, ICommandSGRoutedRequest& request) {
    if (from == nullptr)
        return false;
    // Starts at the parent, so the sender is not asked again. Ancestors that are neither UI
    // components nor a file base are passed over.
    for (MGroup* a = from->GetParent(); a != nullptr; a = a->GetParent()) {
        const uint32_t category = a->GetClassInfoV().m_category;
        if (isUIComponentCategory(category)) {
            if (auto* component = dynamic_cast<UIScreenComponent*>(static_cast<ISceneGNode*>(a)))
                return component->OnCommand(request);
        }
        // A file base ends the climb whether or not it is a scene graph, so a command does not
        // pass beyond the file that holds its sender.
        if (category == kFileBaseCategory) {
            if (auto* scene = dynamic_cast<ISceneGraph*>(static_cast<ISceneGNode*>(a)))
                return scene->OnCommand(request);
            return false;
        }
    }
    return false;
}
