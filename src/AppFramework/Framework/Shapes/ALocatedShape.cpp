/*
 * Keeps a shape's rectangle, location and outline in step, and draws and hit-tests the result. New
 * outlines and moves are sent on as a new rectangle through onUpdateRect, while
 * updateFinalizedWorldRect fits the outline into the finalized rectangle by way of the virtual
 * refitOutline. The bounds pass then builds the canvas rectangle and canvas points in
 * mergeToBoundsContext. Hit testing and polygon drawing read that canvas state, so both depend on
 * a bounds pass having run since the shape gained an outline.
 */
#include "AppFramework/Framework/Shapes/ALocatedShape.h"

#include <algorithm>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Shapes/ShapePoints.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"

ALocatedShape::ALocatedShape(const char* name) : AShapeNode(name) {}

bool ALocatedShape::Validate() {
    AShapeNode::Validate();
    return true;
}

void ALocatedShape::installOutline(const tRect<float>& box, const _data_member_info* property,
                                   const std::function<void()>& keepExact) {
    std::vector<const _data_member_info*> changed{property};
    onUpdateRect(shapepoints::placed(box, m_location, GetInsets()), changed);
    // This has to follow onUpdateRect, whose refit may overwrite the outline, and precede the
    // reports, so that listeners read the exact outline.
    keepExact();
    onBoundsChanged();
    markForRedraw();
    onPropertiesChanged(changed);
}

void ALocatedShape::setClosed(bool closed) {
    if (closed == IsClosed())
        return;
    markForRedraw();
    setClassFlag(kShapeClosed, closed);
    onPropertyChanged(&g_PropDef_ShapeIsClosed);
}

void ALocatedShape::SetLocation(const tPoint<float>& p, bool) {
    if (p.x == m_location.x && p.y == m_location.y)
        return;
    const tPoint<float> old = m_location;
    // The location is stored before the rectangle is updated because the refit subtracts
    // m_location. With the location going from 10 to 15 and a rectangle of 0 to 20, the new
    // rectangle is 5 to 25 and the relative box stays -10 to 10, so the outline keeps its shape.
    m_location = p;
    const float dx = p.x - old.x, dy = p.y - old.y;
    std::vector<const _data_member_info*> changed;
    MSizeMove::CalcLocationPropChanges(old, p, changed);
    onUpdateRect(tRect<float>(m_rect.left + dx, m_rect.top + dy, m_rect.right + dx, m_rect.bottom + dy),
                 changed);
    onPropertiesChanged(changed);
}

bool ALocatedShape::updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) {
    // A false result from the base leaves the outline and the change list as they are here.
    if (!AShapeNode::updateFinalizedWorldRect(changed))
        return false;
    if (hasOutline()) {
        const tRect<float>& f = m_finalizedRect;
        const tPoint<float>& l = m_location;
        // The finalized rectangle is turned into location-relative coordinates, the space the
        // outline is kept in. The property refitOutline returns joins the caller's list, so the
        // outline is reported along with the rectangle.
        changed.push_back(
            refitOutline(tRect<float>(f.left - l.x, f.top - l.y, f.right - l.x, f.bottom - l.y)));
    }
    return true;
}

void ALocatedShape::calcLocalBounds(const ITransform2d& xform) {
    if (!hasOutline())
        m_localBounds = tRect<float>();
    else
        AShapeNode::calcLocalBounds(xform);
}

void ALocatedShape::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    const tRect<float>& lb = m_localBounds;
    // Both sides must be zero to count as no extent, so a horizontal or vertical line still gets a
    // canvas rectangle. The early return merges nothing into the context, and the emptied canvas
    // state stops later hits and drawing.
    if (!hasOutline() || (lb.right - lb.left == 0.0f && lb.bottom - lb.top == 0.0f)) {
        m_canvasRect = tRect<int>();
        placeOnCanvas(nullptr);
        return;
    }
    const ITransform2d& t = ctx.m_transform;
    const tRect<float> world(lb.left + t.tx, lb.top + t.ty, lb.right + t.tx, lb.bottom + t.ty);
    // The stored rectangle includes the pen. An unscaled closed shape with a pen 4 wide gets a pad
    // of 1.5 * 4 = 6, which becomes 7 pixels on each side.
    padCanvasRectForPen(CanvasPixels(world, true), t, true, true, m_canvasRect);
    const ITransform2d toCanvas = shapepoints::located(t, m_location);
    placeOnCanvas(&toCanvas);
    mergeRects(ctx, world, m_canvasRect);
}

ITransform2d ALocatedShape::drawTransform(const IDrawContext& ctx) const {
    // With pen scaling the outline is drawn from local points and needs the full transform.
    // Without it the points are already on the canvas, so the identity is the start and the
    // context's origin is all that is added.
    ITransform2d t = AllowsPenScaling() ? shapepoints::located(m_boundsXform, m_location) : ITransform2d();
    const float ox = float(ctx.m_originX), oy = float(ctx.m_originY);
    if (ox != 0.0f || oy != 0.0f) {
        t.tx += ox;
        t.ty += oy;
        // The flag must agree with the final offsets, since adding the origin can also cancel
        // them: a tx of -5 with an origin of 5 gives 0, and if ty is 0 too the flag is cleared.
        if (t.tx != 0.0f || t.ty != 0.0f)
            t.m_flags |= ITransform2d::kTranslate;
        else
            t.m_flags &= uint16_t(~ITransform2d::kTranslate);
    }
    return t;
}

IBrushAttributes ALocatedShape::drawBrush() const {
    // Works on a copy, so the stored fill keeps its gradient locations as offsets from the centre.
    // For a rectangle from 10 to 30 and a location of 15, cx is 20 - 15 = 5, and a stored x of -10
    // is drawn at -5.
    IBrushAttributes brush = m_fill;
    if (brush.m_useGradient) {
        const float cx = (m_rect.left + m_rect.right) / 2 - m_location.x;
        const float cy = (m_rect.top + m_rect.bottom) / 2 - m_location.y;
        brush.m_drawPoint1X = brush.m_gradientLoc1X + cx;
        brush.m_drawPoint1Y = brush.m_gradientLoc1Y + cy;
        brush.m_drawPoint2X = brush.m_gradientLoc2X + cx;
        brush.m_drawPoint2Y = brush.m_gradientLoc2Y + cy;
    }
    return brush;
}

bool ALocatedShape::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    const tRect<int>& c = m_canvasRect;
    // The rectangle is half-open: its left and top edges count, its right and bottom edges do not.
    // As it is padded for the pen, points just outside the outline still reach the edge test.
    if (!IsInputEnabled() ||
        !(c.left <= ctx.m_x && ctx.m_x < c.right && c.top <= ctx.m_y && ctx.m_y < c.bottom))
        return false;
    const tPoint<float> p(float(ctx.m_x), float(ctx.m_y));
    bool hit = (GetClassFlags() & kBoxPick) != 0;
    // The tests run from the cheapest to the dearest and stop at the first hit. An open or fully
    // transparent fill does not catch points in the interior, which can then hit through the edges
    // alone.
    if (!hit && m_fill.m_color.alpha != 0 && IsClosed())
        hit = canvasFillHits(p);
    if (!hit && m_frame.m_color.alpha != 0)
        hit = canvasEdgesHit(p, std::max(float(m_frame.m_width) * 0.5f, 3.0f));
    if (!hit)
        return false;
    out.m_hit = this;
    out.m_value = ctx.m_value;
    return true;
}

bool ALocatedShape::Get(VDictionary& out, bool all) {
    // The virtual class info picks the concrete shape's own table, while AShapeNode::Get uses its
    // static one, so a derived class gets its table handled without overriding this method.
    GetProp(GetClassInfoV().m_props, out, all);
    return AShapeNode::Get(out, all);
}

bool ALocatedShape::Set(const VDictionary& in) {
    SetProp(GetClassInfoV().m_props, in);
    return AShapeNode::Set(in);
}

unsigned int ALocatedShape::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_ShapeIsClosed) {
        out.emplace_back(nullptr, info, IVariant(IsClosed()));
        return 1;
    }
    return AShapeNode::Get(info, out, as);
}

unsigned int ALocatedShape::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    if (it->info == &g_PropDef_ShapeIsClosed) {
        // The value is read before the iterator moves past the property. The result counts
        // properties consumed, so it is 1 even when the flag already had this value.
        const bool closed = it->value.toBool();
        ++it;
        setClosed(closed);
        return 1;
    }
    return AShapeNode::Set(it, end);
}

// ALocatedPolygon.

ALocatedPolygon::ALocatedPolygon(const char* name) : ALocatedShape(name) {}

void ALocatedPolygon::installPoints(const IGeoPolygon2d& points) {
    // The unit copy must be in place before installOutline, whose rectangle update may refit
    // m_points from it. The lambda holds `points` by reference, which is sound because it runs
    // before installOutline returns; `points` must be a list other than m_points, which the refit
    // can overwrite.
    m_unitPoints = shapepoints::normalised(points);
    m_points = points;
    installOutline(m_points.CalcBoundingBox(), &g_PropDef_PolyPoints, [this, &points] { m_points = points; });
}

const _data_member_info* ALocatedPolygon::refitOutline(const tRect<float>& box) {
    m_points = shapepoints::fitted(m_unitPoints, box);
    return &g_PropDef_PolyPoints;
}

void ALocatedPolygon::placeOnCanvas(const ITransform2d* toCanvas) {
    if (toCanvas != nullptr)
        m_canvasPoints = shapepoints::transformed(m_points, *toCanvas);
    else
        m_canvasPoints.clear();
}

bool ALocatedPolygon::canvasFillHits(const tPoint<float>& p) const {
    return IsPointInPolygon(p, m_canvasPoints.data(), uint32_t(m_canvasPoints.size()));
}

bool ALocatedPolygon::canvasEdgesHit(const tPoint<float>& p, float tolerance) const {
    return HitTestEdges(p, tolerance);
}

bool ALocatedPolygon::HitTestEdges(const tPoint<float>& p, float tolerance) const {
    return shapepoints::nearEdges(m_canvasPoints, p, tolerance, IsClosed());
}

void ALocatedPolygon::UpdateRegistrationPoint(const tPoint<float>& offset) {
    shapepoints::requestRecentred(this, m_points, m_location, offset);
}

void ALocatedPolygon::ConvertToPath(IGeoPath2d& path) {
    shapepoints::toPolylinePath(m_points, path);
}

bool ALocatedPolygon::DrawTraversal(IDrawContext& ctx) {
    // Fewer than two canvas points means there is no segment to draw, which includes the list
    // emptied by the bounds pass for a shape without extent.
    if (m_canvasPoints.size() < 2)
        return false;
    APrimitiveRenderer2d* drawer = ctx.m_commune != nullptr ? ctx.m_commune->GetPrimitiveDrawer() : nullptr;
    if (drawer == nullptr)
        return false;
    // Opened after the early returns, so BeginDraw is reached only when drawing follows, and
    // EndDraw runs when the scope ends.
    const DrawScope scope(*drawer, ctx);
    // This choice must match drawTransform: local points go with the full transform, canvas points
    // with the origin offset alone. Mixing them would apply the transform twice or not at all.
    const IGeoPolygon2d& points = AllowsPenScaling() ? m_points : m_canvasPoints;
    const bool brushDraws = m_fill.m_color.alpha != 0 && IsClosed();
    const IBrushAttributes brush = drawBrush();
    const bool penDraws = m_frame.m_color.alpha != 0 && m_frame.m_width != 0;
    // The count is that of the list drawn: the points may have changed since the bounds pass made the canvas
    // list.
    drawer->RenderPolygon(points.data(), int(points.size()), IsClosed(), drawTransform(ctx),
                          penDraws ? &m_frame : nullptr, brushDraws ? &brush : nullptr);
    return true;
}
