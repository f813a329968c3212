/*
 * Moves point lists between local, unit-box and canvas frames, and tests how close a point lies to
 * their edges. Functions that change points work on a copy, so the caller's list stays as it was.
 * A resize takes the unit copy from normalised and passes it to fitted, which may stretch each
 * axis on its own. Re-centring splits one position between the points and the node's location,
 * then requests both together.
 */
#include "AppFramework/Framework/Shapes/ShapePoints.h"

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/SGCommands.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "Utils/Storage/MemStorage.h"

namespace shapepoints {

IGeoPolygon2d normalised(const IGeoPolygon2d& points) {
    const tRect<float> b = points.CalcBoundingBox();
    const float w = b.right - b.left, h = b.bottom - b.top;
    // A factor of 1 for an axis of no extent avoids dividing by zero. For a box from 10 to 30, kx
    // is 0.05 and cx is 20, so x = 30 becomes 0.5.
    const float kx = w > 0.0f ? 1.0f / w : 1.0f, ky = h > 0.0f ? 1.0f / h : 1.0f;
    const float cx = (b.left + b.right) * 0.5f, cy = (b.top + b.bottom) * 0.5f;
    IGeoPolygon2d out(points);
    for (tPoint<float>& p : out)
        p = tPoint<float>((p.x - cx) * kx, (p.y - cy) * ky);
    return out;
}

IGeoPolygon2d fitted(const IGeoPolygon2d& unit, const tRect<float>& target) {
    const tRect<float> u = unit.CalcBoundingBox();
    const float uw = u.right - u.left, uh = u.bottom - u.top;
    const float sx = uw > 0.0f ? (target.right - target.left) / uw : 1.0f;
    const float sy = uh > 0.0f ? (target.bottom - target.top) / uh : 1.0f;
    const float ucx = (u.left + u.right) * 0.5f, ucy = (u.top + u.bottom) * 0.5f;
    const float tcx = (target.left + target.right) * 0.5f, tcy = (target.top + target.bottom) * 0.5f;
    IGeoPolygon2d out(unit);
    for (tPoint<float>& p : out)
        p = tPoint<float>((p.x - ucx) * sx + tcx, (p.y - ucy) * sy + tcy);
    return out;
}

ITransform2d located(const ITransform2d& xform, const tPoint<float>& location) {
    ITransform2d t = xform;
    if (location.x != 0.0f || location.y != 0.0f) {
        // The location passes through the linear part: under a scale of 2, a location of 5 shifts
        // the result by 10.
        t.tx += t.a * location.x + t.b * location.y;
        t.ty += t.c * location.x + t.d * location.y;
        // The flag has to follow the new sums, because a location can cancel an existing
        // translation exactly.
        if (t.tx != 0.0f || t.ty != 0.0f)
            t.m_flags |= ITransform2d::kTranslate;
        else
            t.m_flags &= uint16_t(~ITransform2d::kTranslate);
    }
    return t;
}

namespace {
bool nearSegment(const tPoint<float>& a, const tPoint<float>& b, const tPoint<float>& p, float tolerance) {
    float nx = a.x, ny = a.y;
    const float dx = b.x - a.x, dy = b.y - a.y;
    // A segment of no length keeps a as its nearest point, which avoids a division by zero.
    if (dx != 0.0f || dy != 0.0f) {
        // u is the projection of p as a fraction of the segment. From (0, 0) to (10, 0), p = (4,
        // 3) gives u = 0.4, nearest point (4, 0) and squared distance 9, so a tolerance of 3 just
        // hits.
        const float u = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
        if (u >= 1.0f) {
            nx = b.x;
            ny = b.y;
        } else if (u > 0.0f) {
            nx = a.x + u * dx;
            ny = a.y + u * dy;
        }
    }
    const float ex = p.x - nx, ey = p.y - ny;
    return tolerance * tolerance >= ex * ex + ey * ey;
}
} // namespace

bool nearEdges(const IGeoPolygon2d& points, const tPoint<float>& p, float tolerance, bool closed) {
    if (points.empty())
        return false;
    for (size_t i = 1; i < points.size(); ++i)
        if (nearSegment(points[i - 1], points[i], p, tolerance))
            return true;
    // A single point gets past the loop untested; when closed, it is tested here as a segment of
    // no length.
    return closed && nearSegment(points.front(), points.back(), p, tolerance);
}

IGeoPolygon2d transformed(const IGeoPolygon2d& points, const ITransform2d& xform) {
    IGeoPolygon2d out = points;
    for (tPoint<float>& p : out)
        xform.Transform(p);
    return out;
}

tRect<float> placed(const tRect<float>& r, const tPoint<float>& l, const tRect<float>& in) {
    return tRect<float>(r.left + l.x - in.left, r.top + l.y - in.top, r.right + l.x + in.right,
                        r.bottom + l.y + in.bottom);
}

void requestGeometryAndLocation(ISceneGNode* node, const _data_member_info* geometry,
                                const ByteString& record, const tPoint<float>& location) {
    const ISGSelection selection(node, false);
    auto* scene = dynamic_cast<ISceneGraph*>(node->GetSceneOrAssetBag());
    ISGMgr* manager = scene != nullptr ? scene->GetSGMgr() : nullptr;
    if (manager != nullptr) {
        ISGPropertyChangeRequestCmd* cmd = manager->CreateSGPropertyChangeRequestCommand(selection);
        // Points and location share one command because each is meaningless without the other:
        // applied alone, either would shift the shape.
        cmd->AddProp(geometry, IVariant(record));
        cmd->AddPropFloat32(&g_PropDef_Location, location.x, location.y);
        manager->Execute(cmd);
        return;
    }
    ISGPropertyChangeRequestCmd cmd(selection, node->GetSceneOrAssetBag());
    cmd.AddProp(geometry, IVariant(record));
    cmd.AddPropFloat32(&g_PropDef_Location, location.x, location.y);
    cmd.Execute();
}

void requestRecentred(ISceneGNode* node, const IGeoPolygon2d& points, const tPoint<float>& location,
                      const tPoint<float>& offset) {
    if (points.empty())
        return;
    const tPoint<float> c = points.CalcBBoxCenter();
    IGeoPolygon2d q(points);
    for (tPoint<float>& p : q)
        p = tPoint<float>(p.x - c.x, p.y - c.y);
    MemStorage stream(true);
    writeGeoPoly(q, stream);
    // The location takes up what the points lose. With a box centre of 20, location 5 and no
    // offset, a point at 30 becomes 10 and the location 25, so it still lands on 35.
    requestGeometryAndLocation(node, &g_PropDef_PolyPoints, stream.m_buffer,
                               tPoint<float>(c.x + location.x - offset.x, c.y + location.y - offset.y));
}

void toPolylinePath(const IGeoPolygon2d& points, IGeoPath2d& path) {
    path.Reset();
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            path.AddMoveTo(points[i].x, points[i].y);
        else
            path.AddLineTo(points[i].x, points[i].y);
    }
}

} // namespace shapepoints
