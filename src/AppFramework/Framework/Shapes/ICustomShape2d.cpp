#include "AppFramework/Framework/Shapes/ICustomShape2d.h"

#include <algorithm>

#include "AppFramework/Framework/Files/PaintRecords.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Shapes/ShapePoints.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

ICustomShape2d::ICustomShape2d(const char* name) : AShapeNode(name) {
    setClassFlag(kShapeClosed, true);
    setClassFlag(kAllowPenScaling, true);
    setClassFlag(kBoxPick, false);
    setPath2dInternal(IGeoPath2d());
}

const ISceneGNodeClassDescription& ICustomShape2d::GetClassInfoS() {
    return NodeClasses::ICustomShape2d;
}

void ICustomShape2d::Visit(IVisitor& visitor) {
    visitor.Visit_ICustomShape2d(*this);
}

bool ICustomShape2d::Validate() {
    AShapeNode::Validate();
    return true;
}

void ICustomShape2d::SetPath2d(const IGeoPath2d& path) {
    if (!m_path.Equals(path))
        setPath2dInternal(path);
}

void ICustomShape2d::setPath2dInternal(const IGeoPath2d& path) {
    const IGeoPath2d given = path; // `path` may be one of this node's own paths
    m_unitPath = given;
    m_unitPath.ScaleToRect(tRect<float>(-0.5f, -0.5f, 0.5f, 0.5f));
    m_path = given;
    std::vector<const _data_member_info*> changed{&g_PropDef_PathData};
    tRect<float> bounds;
    if (!m_path.m_ops.empty()) {
        m_path.updateBounds();
        bounds = m_path.m_bounds;
    }
    onUpdateRect(shapepoints::placed(bounds, m_location, GetInsets()), changed);
    // A moved rectangle re-derives the path from the unit copy over the same bounds: keep the exact path
    // rather than its rounded image.
    m_path = given;
    m_path.updateBounds();
    onBoundsChanged();
    markForRedraw();
    onPropertiesChanged(changed);
}

void ICustomShape2d::SetLocation(const tPoint<float>& p, bool) {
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

bool ICustomShape2d::updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) {
    if (!AShapeNode::updateFinalizedWorldRect(changed))
        return false;
    if (!m_path.m_ops.empty()) {
        const tRect<float>& f = m_finalizedRect;
        m_path = m_unitPath;
        m_path.ScaleToRect(
            tRect<float>(f.left - m_location.x, f.top - m_location.y, f.right - m_location.x, f.bottom - m_location.y));
        changed.push_back(&g_PropDef_PathData);
    }
    return true;
}

void ICustomShape2d::calcLocalBounds(const ITransform2d& xform) {
    if (m_path.m_ops.empty())
        m_localBounds = tRect<float>();
    else
        AShapeNode::calcLocalBounds(xform);
}

void ICustomShape2d::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    const tRect<float>& lb = m_localBounds;
    if (m_path.m_ops.empty() || (lb.right - lb.left == 0.0f && lb.bottom - lb.top == 0.0f)) {
        m_canvasRect = tRect<int>();
        m_canvasPath.Reset();
        return;
    }
    const ITransform2d& t = ctx.m_transform;
    const tRect<float> world(lb.left + t.tx, lb.top + t.ty, lb.right + t.tx, lb.bottom + t.ty);
    padCanvasRectForPen(CanvasPixels(world, true), t, true, true, m_canvasRect);
    m_canvasPath = m_path;
    m_canvasPath.XformPositions(shapepoints::located(t, m_location));
    mergeRects(ctx, world, m_canvasRect);
}

bool ICustomShape2d::DrawTraversal(IDrawContext& ctx) {
    if (m_path.m_ops.empty())
        return false;
    const bool penDraws = m_frame.m_color.alpha != 0 && m_frame.m_width != 0;
    const bool brushDraws = m_fill.m_color.alpha != 0 && IsClosed();
    if (!penDraws && !brushDraws)
        return false;
    APrimitiveRenderer2d* drawer = ctx.m_commune != nullptr ? ctx.m_commune->GetPrimitiveDrawer() : nullptr;
    if (drawer == nullptr)
        return false;
    const DrawScope scope(*drawer, ctx);
    const float ox = float(ctx.m_originX), oy = float(ctx.m_originY);
    ITransform2d t = AllowsPenScaling() ? shapepoints::located(m_boundsXform, m_location) : ITransform2d();
    if (ox != 0.0f || oy != 0.0f) {
        t.tx += ox;
        t.ty += oy;
        if (t.tx != 0.0f || t.ty != 0.0f)
            t.m_flags |= ITransform2d::kTranslate;
        else
            t.m_flags &= uint16_t(~ITransform2d::kTranslate);
    }
    IBrushAttributes brush = m_fill;
    if (brushDraws && brush.m_useGradient) {
        const float cx = (m_rect.left + m_rect.right) / 2 - m_location.x;
        const float cy = (m_rect.top + m_rect.bottom) / 2 - m_location.y;
        brush.m_drawPoint1X = brush.m_gradientLoc1X + cx;
        brush.m_drawPoint1Y = brush.m_gradientLoc1Y + cy;
        brush.m_drawPoint2X = brush.m_gradientLoc2X + cx;
        brush.m_drawPoint2Y = brush.m_gradientLoc2Y + cy;
    }
    drawer->DrawPath(AllowsPenScaling() ? m_path : m_canvasPath, IsClosed(), t, penDraws ? &m_frame : nullptr,
                     brushDraws ? &brush : nullptr);
    return true;
}

bool ICustomShape2d::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    const tRect<int>& c = m_canvasRect;
    if (!IsInputEnabled() ||
        !(c.left <= ctx.m_x && ctx.m_x < c.right && c.top <= ctx.m_y && ctx.m_y < c.bottom))
        return false;
    const tPoint<float> p(float(ctx.m_x), float(ctx.m_y));
    bool hit = (GetClassFlags() & kBoxPick) != 0;
    if (!hit && m_fill.m_color.alpha != 0 && IsClosed())
        hit = m_canvasPath.ContainsPoint(p, IsClosed(), 4.0f);
    if (!hit && m_frame.m_color.alpha != 0 && m_frame.m_width != 0)
        hit = m_canvasPath.HitTestEdges(p, IsClosed(), std::max(float(m_frame.m_width) * 0.5f, 3.0f));
    if (!hit)
        return false;
    out.m_hit = this;
    out.m_value = ctx.m_value;
    return true;
}

void ICustomShape2d::UpdateRegistrationPoint(const tPoint<float>& offset) {
    if (m_path.m_ops.empty())
        return;
    m_path.updateBounds();
    const tRect<float>& b = m_path.m_bounds;
    const tPoint<float> c((b.left + b.right) * 0.5f, (b.top + b.bottom) * 0.5f);
    IGeoPath2d q = m_path;
    ITransform2d shift;
    shift.tx = -c.x;
    shift.ty = -c.y;
    if (c.x != 0.0f || c.y != 0.0f)
        shift.m_flags = ITransform2d::kTranslate;
    q.XformPositions(shift);
    MemStorage stream(true);
    q.Write(stream);
    shapepoints::requestGeometryAndLocation(this, &g_PropDef_PathData, stream.m_buffer,
                                            tPoint<float>(c.x + m_location.x - offset.x, c.y + m_location.y - offset.y));
}

void ICustomShape2d::Write(Storage& out) {
    AShapeNode::Write(out);
    writeFrameAttributes(&m_frame, out);
    writeFillAttributes(&m_fill, out);
    m_path.Write(out);
    writeGeoPoint(m_location, out);
}

void ICustomShape2d::Read(FileBase* file, Storage& in) {
    AShapeNode::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    readFrameAttributes(&m_frame, in, int(version));
    readFillAttributes(&m_fill, in, int(version));
    IGeoPath2d path;
    // A malformed record leaves the stream short of the path's bounds: the location read after it would
    // come from the wrong place, so the read fails instead.
    if (!path.Read(version, in))
        throw IException(IException::kGeneral, "ICustomShape2d: malformed path record");
    readGeoPoint(m_location, in);
    setPath2dInternal(path);
}

bool ICustomShape2d::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return AShapeNode::Get(out, all);
}

bool ICustomShape2d::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return AShapeNode::Set(in);
}

unsigned int ICustomShape2d::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_PathData) {
        MemStorage stream(true);
        m_path.Write(stream);
        out.emplace_back(nullptr, info, IVariant(stream.m_buffer));
        return 1;
    }
    if (info == &g_PropDef_ShapeIsClosed) {
        out.emplace_back(nullptr, info, IVariant(IsClosed()));
        return 1;
    }
    return AShapeNode::Get(info, out, as);
}

unsigned int ICustomShape2d::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    if (it->info == &g_PropDef_PathData) {
        const ByteString bytes = it->value.toBlob();
        ++it;
        IGeoPath2d path;
        try {
            MemStorage stream(bytes, false);
            if (!path.Read(std::nullopt, stream))
                return 1; // a malformed record changes nothing
        } catch (const IException&) {
            return 1;
        }
        if (!m_path.Equals(path))
            setPath2dInternal(path);
        return 1;
    }
    if (it->info == &g_PropDef_ShapeIsClosed) {
        const bool closed = it->value.toBool();
        ++it;
        if (closed != IsClosed()) {
            markForRedraw();
            setClassFlag(kShapeClosed, closed);
            onPropertyChanged(&g_PropDef_ShapeIsClosed);
        }
        return 1;
    }
    return AShapeNode::Set(it, end);
}
