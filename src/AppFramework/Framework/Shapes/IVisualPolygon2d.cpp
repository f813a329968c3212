#include "AppFramework/Framework/Shapes/IVisualPolygon2d.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Files/PaintRecords.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Shapes/ShapePoints.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {
// Up to this version points were stored in the parent's coordinates, without a location.
constexpr uint32_t kPointsInParentUpTo = 0x90018;
// Up to this version a closed polygon could be stored open with its first point repeated at the end.
constexpr uint32_t kClosedByRepeatUpTo = 0x90028;
} // namespace

IVisualPolygon2d::IVisualPolygon2d(const char* name) : AShapeNode(name) {
    setClassFlag(kBoxPick, false);
    setClassFlag(kAllowPenScaling, true);
    setClassFlag(kShapeClosed, true);
    setPolygonInternal(IGeoPolygon2d());
}

const ISceneGNodeClassDescription& IVisualPolygon2d::GetClassInfoS() {
    return NodeClasses::IVisualPolygon2d;
}

void IVisualPolygon2d::Visit(IVisitor& visitor) {
    visitor.Visit_IVisualPolygon2d(*this);
}

bool IVisualPolygon2d::Validate() {
    AShapeNode::Validate();
    return true;
}

void IVisualPolygon2d::SetPolygon(const IGeoPolygon2d& points) {
    if (points != m_points)
        setPolygonInternal(points);
}

void IVisualPolygon2d::setPolygonInternal(const IGeoPolygon2d& points) {
    m_normPoints = shapepoints::normalised(points);
    m_points = points;
    std::vector<const _data_member_info*> changed{&g_PropDef_PolyPoints};
    onUpdateRect(shapepoints::placed(m_points.CalcBoundingBox(), m_location, GetInsets()), changed);
    // The refit that a moved rectangle runs maps the unit copy back over the same box: keep the exact points
    // rather than their rounded image.
    m_points = points;
    onBoundsChanged();
    markForRedraw();
    onPropertiesChanged(changed);
}

void IVisualPolygon2d::clearPoints() {
    m_points.clear();
    m_normPoints.clear();
    m_canvasPoints.clear();
}

void IVisualPolygon2d::SetIsClosed(bool closed) {
    if (closed == IsClosed())
        return;
    markForRedraw();
    setClassFlag(kShapeClosed, closed);
    onPropertyChanged(&g_PropDef_ShapeIsClosed);
}

bool IVisualPolygon2d::HitTestEdges(const tPoint<float>& p, float tolerance) const {
    return shapepoints::nearEdges(m_canvasPoints, p, tolerance, IsClosed());
}

void IVisualPolygon2d::ConvertToPath(IGeoPath2d& path) {
    shapepoints::toPolylinePath(m_points, path);
}

void IVisualPolygon2d::SetLocation(const tPoint<float>& p, bool) {
    if (p.x == m_location.x && p.y == m_location.y)
        return;
    const tPoint<float> old = m_location;
    m_location = p;
    const float dx = p.x - old.x, dy = p.y - old.y;
    std::vector<const _data_member_info*> changed;
    MSizeMove::CalcLocationPropChanges(old, p, changed);
    onUpdateRect(tRect<float>(m_rect.left + dx, m_rect.top + dy, m_rect.right + dx, m_rect.bottom + dy), changed);
    onPropertiesChanged(changed);
}

bool IVisualPolygon2d::updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) {
    if (!AShapeNode::updateFinalizedWorldRect(changed))
        return false;
    if (!m_points.empty()) {
        const tRect<float>& f = m_finalizedRect;
        const tPoint<float>& l = m_location;
        m_points = shapepoints::fitted(m_normPoints,
                                       tRect<float>(f.left - l.x, f.top - l.y, f.right - l.x, f.bottom - l.y));
        changed.push_back(&g_PropDef_PolyPoints);
    }
    return true;
}

void IVisualPolygon2d::calcLocalBounds(const ITransform2d& xform) {
    if (m_points.empty())
        m_localBounds = tRect<float>();
    else
        AShapeNode::calcLocalBounds(xform);
}

void IVisualPolygon2d::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    const tRect<float>& lb = m_localBounds;
    if (m_points.empty() || (lb.right - lb.left == 0.0f && lb.bottom - lb.top == 0.0f)) {
        m_canvasRect = tRect<int>();
        m_canvasPoints.clear();
        return;
    }
    const ITransform2d& t = ctx.m_transform;
    const tRect<float> world(lb.left + t.tx, lb.top + t.ty, lb.right + t.tx, lb.bottom + t.ty);
    padCanvasRectForPen(CanvasPixels(world, true), t, true, true, m_canvasRect);
    const ITransform2d toCanvas = shapepoints::located(t, m_location);
    m_canvasPoints = m_points;
    for (tPoint<float>& p : m_canvasPoints)
        toCanvas.Transform(p);
    mergeRects(ctx, world, m_canvasRect);
}

bool IVisualPolygon2d::DrawTraversal(IDrawContext& ctx) {
    if (m_canvasPoints.size() < 2)
        return false;
    APrimitiveRenderer2d* drawer = ctx.m_commune != nullptr ? ctx.m_commune->GetPrimitiveDrawer() : nullptr;
    if (drawer == nullptr)
        return false;
    const DrawScope scope(*drawer, ctx);
    const float ox = float(ctx.m_originX), oy = float(ctx.m_originY);
    const IGeoPolygon2d& points = AllowsPenScaling() ? m_points : m_canvasPoints;
    ITransform2d t = AllowsPenScaling() ? shapepoints::located(m_boundsXform, m_location) : ITransform2d();
    t.tx += ox;
    t.ty += oy;
    if (t.tx != 0.0f || t.ty != 0.0f)
        t.m_flags |= ITransform2d::kTranslate;
    const bool brushDraws = m_fill.m_color.alpha != 0 && IsClosed();
    IBrushAttributes brush = m_fill;
    if (brushDraws && brush.m_useGradient) {
        const float cx = (m_rect.left + m_rect.right) / 2 - m_location.x;
        const float cy = (m_rect.top + m_rect.bottom) / 2 - m_location.y;
        brush.m_drawPoint1X = brush.m_gradientLoc1X + cx;
        brush.m_drawPoint1Y = brush.m_gradientLoc1Y + cy;
        brush.m_drawPoint2X = brush.m_gradientLoc2X + cx;
        brush.m_drawPoint2Y = brush.m_gradientLoc2Y + cy;
    }
    const bool penDraws = m_frame.m_color.alpha != 0 && m_frame.m_width != 0;
    // The count is that of the list drawn: the two lists differ when the points changed since the bounds pass.
    drawer->RenderPolygon(points.data(), int(points.size()), IsClosed(), t, penDraws ? &m_frame : nullptr,
                          brushDraws ? &brush : nullptr);
    return true;
}

bool IVisualPolygon2d::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    const tRect<int>& c = m_canvasRect;
    if (!IsInputEnabled() ||
        !(c.left <= ctx.m_x && ctx.m_x < c.right && c.top <= ctx.m_y && ctx.m_y < c.bottom))
        return false;
    const tPoint<float> q(float(ctx.m_x), float(ctx.m_y));
    bool hit = (GetClassFlags() & kBoxPick) != 0;
    if (!hit && m_fill.m_color.alpha != 0 && IsClosed())
        hit = IsPointInPolygon(q, m_canvasPoints.data(), uint32_t(m_canvasPoints.size()));
    if (!hit && m_frame.m_color.alpha != 0)
        hit = HitTestEdges(q, std::max(float(m_frame.m_width) * 0.5f, 3.0f));
    if (!hit)
        return false;
    out.m_hit = this;
    out.m_value = ctx.m_value;
    return true;
}

void IVisualPolygon2d::UpdateRegistrationPoint(const tPoint<float>& offset) {
    if (m_points.empty())
        return;
    const tPoint<float> c = m_points.CalcBBoxCenter();
    IGeoPolygon2d q(m_points);
    for (tPoint<float>& p : q)
        p = tPoint<float>(p.x - c.x, p.y - c.y);
    MemStorage stream(true);
    writeGeoPoly(q, stream);
    shapepoints::requestGeometryAndLocation(this, &g_PropDef_PolyPoints, stream.m_buffer,
                                            tPoint<float>(c.x + m_location.x - offset.x, c.y + m_location.y - offset.y));
}

void IVisualPolygon2d::Write(Storage& out) {
    const tRect<float> rect = m_rect;
    m_rect = tRect<float>(m_location.x, m_location.y, m_location.x, m_location.y);
    AShapeNode::Write(out);
    m_rect = rect;
    writeGeoPoly(m_points, out);
    writeFrameAttributes(&m_frame, out);
    writeFillAttributes(&m_fill, out);
}

void IVisualPolygon2d::Read(FileBase* file, Storage& in) {
    AShapeNode::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    IGeoPolygon2d points;
    readGeoPoly(points, in);
    readFrameAttributes(&m_frame, in, int(version));
    readFillAttributes(&m_fill, in, int(version));
    if (version > kPointsInParentUpTo) {
        m_location = tPoint<float>((m_rect.left + m_rect.right) * 0.5f, (m_rect.top + m_rect.bottom) * 0.5f);
    } else {
        m_location = points.CalcBBoxCenter();
        for (tPoint<float>& p : points)
            p = tPoint<float>(p.x - m_location.x, p.y - m_location.y);
    }
    if (version <= kClosedByRepeatUpTo && points.size() >= 3 && points.front().x == points.back().x &&
        points.front().y == points.back().y && !IsClosed()) {
        markForRedraw();
        setClassFlag(kShapeClosed, true);
        onPropertyChanged(&g_PropDef_ShapeIsClosed);
    }
    setPolygonInternal(points);
}

bool IVisualPolygon2d::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoV().m_props, out, all);
    return AShapeNode::Get(out, all);
}

bool IVisualPolygon2d::Set(const VDictionary& in) {
    SetProp(GetClassInfoV().m_props, in);
    return AShapeNode::Set(in);
}

unsigned int IVisualPolygon2d::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_PolyPoints) {
        MemStorage stream(true);
        writeGeoPoly(m_points, stream);
        out.emplace_back(nullptr, info, IVariant(stream.m_buffer));
        return 1;
    }
    if (info == &g_PropDef_ShapeIsClosed) {
        out.emplace_back(nullptr, info, IVariant(IsClosed()));
        return 1;
    }
    return AShapeNode::Get(info, out, as);
}

unsigned int IVisualPolygon2d::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    if (it->info == &g_PropDef_PolyPoints) {
        const ByteString bytes = it->value.toBlob();
        ++it;
        IGeoPolygon2d points;
        try {
            MemStorage stream(bytes, false);
            readGeoPoly(points, stream);
        } catch (const IException&) {
            return 1; // a cut record changes nothing
        }
        SetPolygon(points);
        return 1;
    }
    if (it->info == &g_PropDef_ShapeIsClosed) {
        const bool closed = it->value.toBool();
        ++it;
        SetIsClosed(closed);
        return 1;
    }
    return AShapeNode::Set(it, end);
}
