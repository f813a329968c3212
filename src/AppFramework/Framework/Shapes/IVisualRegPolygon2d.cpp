#include "AppFramework/Framework/Shapes/IVisualRegPolygon2d.h"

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
constexpr double kRadiansPerDegree = 0.017453292519943295;
} // namespace

IVisualRegPolygon2d::IVisualRegPolygon2d(const char* name) : AShapeNode(name) {
    m_polygon.reserve(10);
    m_unitPolygon.reserve(10);
    m_canvasPolygon.reserve(10);
    setClassFlag(kShapeClosed, true);
    setClassFlag(kAllowPenScaling, true);
    setClassFlag(kBoxPick, false);
    SetPolygonInternal(IGeoPolygon2d());
}

const ISceneGNodeClassDescription& IVisualRegPolygon2d::GetClassInfoS() {
    return NodeClasses::IVisualRegPolygon2d;
}

void IVisualRegPolygon2d::Visit(IVisitor& visitor) {
    visitor.Visit_IVisualRegPolygon2d(*this);
}

bool IVisualRegPolygon2d::Validate() {
    AShapeNode::Validate();
    return true;
}

double IVisualRegPolygon2d::apothemFor(double radius) const {
    // No sides gives an infinite angle and a NaN apothem, which the fitting below leaves alone.
    return std::cos((360.0 / (2.0 * double(m_numSides))) * kRadiansPerDegree) * radius;
}

void IVisualRegPolygon2d::fitInnerRadius() {
    if (m_bStar) {
        const double v = std::min(m_innerRadius, m_apothem);
        if (v > 0.0)
            m_innerRadius = v;
    } else if (m_apothem > 0.0) {
        m_innerRadius = m_apothem;
    }
}

void IVisualRegPolygon2d::setSides(int32_t value) {
    if (value != m_numSides) {
        m_numSides = std::clamp(value, kMinSides, kMaxSides);
        m_apothem = apothemFor(m_outerRadius);
        fitInnerRadius();
    }
    updatePath();
    onPropertiesChanged({&g_PropDef_NumSides, &g_PropDef_InnerRadius});
}

void IVisualRegPolygon2d::setAngle(int32_t value) {
    int32_t a = value % 360;
    if (a < 0)
        a += 360;
    if (double(a) != m_polyAngle)
        m_polyAngle = a;
    updatePath();
    onPropertyChanged(&g_PropDef_PolyAngle);
}

void IVisualRegPolygon2d::setOuterRadius(double value) {
    if (value > 0.0 && value != m_outerRadius) {
        m_outerRadius = value;
        m_apothem = apothemFor(value);
        fitInnerRadius();
    }
    updatePath();
    onPropertiesChanged({&g_PropDef_OuterRadius, &g_PropDef_InnerRadius});
}

void IVisualRegPolygon2d::setInnerRadius(double value) {
    if (!m_bStar)
        return;
    if (value > 0.0 && value != m_innerRadius && !(value > m_apothem))
        m_innerRadius = value;
    updatePath();
    onPropertiesChanged({&g_PropDef_OuterRadius, &g_PropDef_InnerRadius});
}

void IVisualRegPolygon2d::setStar(bool value) {
    if (value != m_bStar) {
        m_bStar = value;
        m_apothem = apothemFor(m_outerRadius);
        const double inner = value ? 0.75 * m_apothem : m_apothem;
        if (inner > 0.0)
            m_innerRadius = inner;
    }
    updatePath();
    onPropertiesChanged({&g_PropDef_IsStar, &g_PropDef_InnerRadius});
}

void IVisualRegPolygon2d::updatePath() {
    m_polygon.clear();
    // A count read from a file may exceed what the setters allow: at most kMaxSides are generated.
    const int32_t n = std::clamp(m_numSides, 0, kMaxSides);
    const int32_t count = m_bStar ? 2 * n : n;
    if (count > 0) {
        const float s = float((360.0 / double(n)) * kRadiansPerDegree);
        const float step = m_bStar ? float(double(s) * 0.5) : s;
        float theta = float((double(float(m_polyAngle)) + 90.0) * kRadiansPerDegree + double(s) * 0.5);
        const float outer = float(m_outerRadius), inner = float(m_bStar ? m_innerRadius : m_outerRadius);
        m_polygon.reserve(size_t(count));
        for (int32_t k = 0; k < count; ++k) {
            const float r = (k % 2 == 0) ? outer : inner;
            m_polygon.emplace_back(std::cos(theta) * r, std::sin(theta) * r);
            theta += step;
        }
    }
    if (!m_canvasPolygon.empty()) {
        // Re-centre on where the shape was last drawn: the vertices are canvas-sized offsets mapped into the
        // parent's space, placed about the drawn centroid mapped the same way.
        ITransform2d toParent;
        GetCanvasToWorldTransform(toParent, true);
        const tPoint<float> centre = toParent(m_canvasPolygon.CalcCentroid());
        for (tPoint<float>& v : m_polygon) {
            const float x = toParent.a * v.x + toParent.b * v.y, y = toParent.c * v.x + toParent.d * v.y;
            v = tPoint<float>(x + centre.x - m_location.x, y + centre.y - m_location.y);
        }
    }
    SetPolygonInternal(IGeoPolygon2d(m_polygon));
}

void IVisualRegPolygon2d::SetPolygonInternal(const IGeoPolygon2d& vertices) {
    m_unitPolygon = shapepoints::normalised(vertices);
    m_polygon = vertices;
    std::vector<const _data_member_info*> changed{&g_PropDef_PolyPoints};
    onUpdateRect(shapepoints::placed(m_polygon.CalcBoundingBox(), m_location, GetInsets()), changed);
    // The refit of a moved rectangle maps the unit copy over the same box: keep the exact vertices.
    m_polygon = vertices;
    onBoundsChanged();
    markForRedraw();
    onBoundsChanged();
    onPropertiesChanged(changed);
}

void IVisualRegPolygon2d::SetPolygon(const IGeoPolygon2d& vertices) {
    if (vertices == m_polygon)
        return;
    const tPoint<float> centre = vertices.CalcBBoxCenter();
    double d = 0.0;
    if (!vertices.empty()) {
        const double dx = double(vertices.front().x) - centre.x, dy = double(vertices.front().y) - centre.y;
        d = std::sqrt(dx * dx + dy * dy);
    }
    if (d > 0.0 && d != m_outerRadius) {
        m_outerRadius = d;
        m_apothem = apothemFor(d);
        fitInnerRadius();
    } else {
        d = m_outerRadius;
    }
    const int32_t count = int32_t(std::min<size_t>(vertices.size(), size_t(INT32_MAX)));
    if (count != m_numSides) {
        m_numSides = std::max(count, kMinSides);
        m_apothem = apothemFor(d);
        if (m_bStar) {
            fitInnerRadius();
            m_bStar = false;
            m_apothem = apothemFor(d);
            if (m_apothem > 0.0)
                m_innerRadius = m_apothem;
        } else if (m_apothem > 0.0 && m_apothem != m_innerRadius) {
            m_innerRadius = m_apothem;
        }
    } else if (m_bStar) {
        m_bStar = false;
        m_apothem = apothemFor(d);
        if (m_apothem > 0.0)
            m_innerRadius = m_apothem;
    }
    if (m_polyAngle != 0.0)
        m_polyAngle = 0.0;
    SetPolygonInternal(vertices);
}

bool IVisualRegPolygon2d::HitTestEdges(const tPoint<float>& p, float tolerance) const {
    return shapepoints::nearEdges(m_canvasPolygon, p, tolerance, IsClosed());
}

void IVisualRegPolygon2d::ConvertToPath(IGeoPath2d& path) {
    shapepoints::toPolylinePath(m_polygon, path);
}

void IVisualRegPolygon2d::SetLocation(const tPoint<float>& p, bool) {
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

bool IVisualRegPolygon2d::updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) {
    if (!AShapeNode::updateFinalizedWorldRect(changed))
        return false;
    if (!m_polygon.empty()) {
        const tRect<float>& f = m_finalizedRect;
        const tPoint<float>& l = m_location;
        m_polygon = shapepoints::fitted(m_unitPolygon,
                                        tRect<float>(f.left - l.x, f.top - l.y, f.right - l.x, f.bottom - l.y));
        changed.push_back(&g_PropDef_PolyPoints);
    }
    return true;
}

void IVisualRegPolygon2d::calcLocalBounds(const ITransform2d& xform) {
    if (m_polygon.empty())
        m_localBounds = tRect<float>();
    else
        AShapeNode::calcLocalBounds(xform);
}

void IVisualRegPolygon2d::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    const tRect<float>& lb = m_localBounds;
    if (m_polygon.empty() || (lb.right - lb.left == 0.0f && lb.bottom - lb.top == 0.0f)) {
        m_canvasRect = tRect<int>();
        m_canvasPolygon.clear();
        return;
    }
    const ITransform2d& t = ctx.m_transform;
    const tRect<float> world(lb.left + t.tx, lb.top + t.ty, lb.right + t.tx, lb.bottom + t.ty);
    padCanvasRectForPen(CanvasPixels(world, true), t, true, true, m_canvasRect);
    const ITransform2d toCanvas = shapepoints::located(t, m_location);
    m_canvasPolygon = m_polygon;
    for (tPoint<float>& p : m_canvasPolygon)
        toCanvas.Transform(p);
    mergeRects(ctx, world, m_canvasRect);
}

bool IVisualRegPolygon2d::DrawTraversal(IDrawContext& ctx) {
    if (m_canvasPolygon.size() < 2)
        return false;
    APrimitiveRenderer2d* drawer = ctx.m_commune != nullptr ? ctx.m_commune->GetPrimitiveDrawer() : nullptr;
    if (drawer == nullptr)
        return false;
    const DrawScope scope(*drawer, ctx);
    const float ox = float(ctx.m_originX), oy = float(ctx.m_originY);
    const IGeoPolygon2d& points = AllowsPenScaling() ? m_polygon : m_canvasPolygon;
    ITransform2d t = AllowsPenScaling() ? shapepoints::located(m_boundsXform, m_location) : ITransform2d();
    if (ox != 0.0f || oy != 0.0f) {
        t.tx += ox;
        t.ty += oy;
        if (t.tx != 0.0f || t.ty != 0.0f)
            t.m_flags |= ITransform2d::kTranslate;
        else
            t.m_flags &= uint16_t(~ITransform2d::kTranslate);
    }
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
    // The count of the list drawn: the vertices may have changed since the bounds pass made the canvas list.
    drawer->RenderPolygon(points.data(), int(points.size()), IsClosed(), t, penDraws ? &m_frame : nullptr,
                          brushDraws ? &brush : nullptr);
    return true;
}

bool IVisualRegPolygon2d::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    const tRect<int>& c = m_canvasRect;
    if (!IsInputEnabled() ||
        !(c.left <= ctx.m_x && ctx.m_x < c.right && c.top <= ctx.m_y && ctx.m_y < c.bottom))
        return false;
    const tPoint<float> p(float(ctx.m_x), float(ctx.m_y));
    bool hit = (GetClassFlags() & kBoxPick) != 0;
    if (!hit && m_fill.m_color.alpha != 0 && IsClosed())
        hit = IsPointInPolygon(p, m_canvasPolygon.data(), uint32_t(m_canvasPolygon.size()));
    if (!hit && m_frame.m_color.alpha != 0)
        hit = HitTestEdges(p, std::max(float(m_frame.m_width) * 0.5f, 3.0f));
    if (!hit)
        return false;
    out.m_hit = this;
    out.m_value = ctx.m_value;
    return true;
}

void IVisualRegPolygon2d::UpdateRegistrationPoint(const tPoint<float>& offset) {
    if (m_polygon.empty())
        return;
    const tPoint<float> c = m_polygon.CalcBBoxCenter();
    IGeoPolygon2d q(m_polygon);
    for (tPoint<float>& p : q)
        p = tPoint<float>(p.x - c.x, p.y - c.y);
    MemStorage stream(true);
    writeGeoPoly(q, stream);
    shapepoints::requestGeometryAndLocation(this, &g_PropDef_PolyPoints, stream.m_buffer,
                                            tPoint<float>(c.x + m_location.x - offset.x, c.y + m_location.y - offset.y));
}

void IVisualRegPolygon2d::Write(Storage& out) {
    AShapeNode::Write(out);
    writeGeoPoly(m_polygon, out);
    writeFrameAttributes(&m_frame, out);
    writeFillAttributes(&m_fill, out);
    out << m_numSides << m_polyAngle << m_innerRadius << m_outerRadius << m_apothem << m_bStar;
}

void IVisualRegPolygon2d::Read(FileBase* file, Storage& in) {
    AShapeNode::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    IGeoPolygon2d vertices;
    readGeoPoly(vertices, in);
    readFrameAttributes(&m_frame, in, int(version));
    readFillAttributes(&m_fill, in, int(version));
    in >> m_numSides >> m_polyAngle >> m_innerRadius >> m_outerRadius >> m_apothem >> m_bStar;
    SetPolygonInternal(vertices);
}

bool IVisualRegPolygon2d::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return AShapeNode::Get(out, all);
}

bool IVisualRegPolygon2d::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return AShapeNode::Set(in);
}

unsigned int IVisualRegPolygon2d::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_ShapeIsClosed) {
        out.emplace_back(nullptr, info, IVariant(IsClosed()));
        return 1;
    }
    if (info == &g_PropDef_PolyPoints) {
        MemStorage stream(true);
        writeGeoPoly(m_polygon, stream);
        out.emplace_back(nullptr, info, IVariant(stream.m_buffer));
        return 1;
    }
    if (info == &g_PropDef_NumSides) {
        out.emplace_back(nullptr, info, IVariant(int(m_numSides)));
        return 1;
    }
    if (info == &g_PropDef_PolyAngle || info == &g_PropDef_OuterRadius || info == &g_PropDef_InnerRadius) {
        const double v = info == &g_PropDef_PolyAngle ? m_polyAngle
                         : info == &g_PropDef_OuterRadius ? m_outerRadius
                                                          : m_innerRadius;
        out.emplace_back(nullptr, info, IVariant(v));
        return 1;
    }
    if (info == &g_PropDef_IsStar) {
        out.emplace_back(nullptr, info, IVariant(m_bStar));
        return 1;
    }
    return AShapeNode::Get(info, out, as);
}

unsigned int IVisualRegPolygon2d::Set(std::vector<IProperty>::iterator& it,
                                      std::vector<IProperty>::iterator& end) {
    if (const unsigned int n = AShapeNode::Set(it, end))
        return n;
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& value = it->value;
    if (info == &g_PropDef_ShapeIsClosed) {
        const bool closed = value.toBool();
        ++it;
        if (closed != IsClosed()) {
            markForRedraw();
            setClassFlag(kShapeClosed, closed);
            onPropertyChanged(&g_PropDef_ShapeIsClosed);
        }
        return 1;
    }
    if (info == &g_PropDef_PolyPoints) {
        const ByteString bytes = value.toBlob();
        ++it;
        IGeoPolygon2d vertices;
        try {
            MemStorage stream(bytes, false);
            readGeoPoly(vertices, stream);
        } catch (const IException&) {
            return 1; // a cut record changes nothing
        }
        SetPolygon(vertices);
        return 1;
    }
    if (info == &g_PropDef_NumSides) {
        const int32_t v = value.toInt32();
        ++it;
        setSides(v);
        return 1;
    }
    if (info == &g_PropDef_PolyAngle) {
        const int32_t v = value.toInt32();
        ++it;
        setAngle(v);
        return 1;
    }
    if (info == &g_PropDef_OuterRadius || info == &g_PropDef_InnerRadius) {
        const double v = double(value.toInt32());
        ++it;
        if (info == &g_PropDef_OuterRadius)
            setOuterRadius(v);
        else
            setInnerRadius(v);
        return 1;
    }
    if (info == &g_PropDef_IsStar) {
        const bool v = value.toBool();
        ++it;
        setStar(v);
        return 1;
    }
    return 0;
}
