/*
 * Keeps a straight line as two end points together with the node's rectangle, and draws, hit-tests
 * and stores it. Changes run both ways: SetLine derives the rectangle from the points, while
 * updateFinalizedWorldRect moves the points to the corners of a new rectangle and keeps the line's
 * direction. The bounds traversal caches the end points in canvas coordinates; hit testing depends
 * on them, as does drawing with a pen that does not scale. The code that moves the points compares
 * old and new values, so only the properties that differ are reported.
 */
#include "AppFramework/Framework/Shapes/IVisualLine2d.h"

#include <cmath>

#include "AppFramework/Framework/Files/PaintRecords.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"

// Extra reach around the line for hit tests, in canvas units, added to half the pen width.
int32_t IVisualLine2d::ms_iGravityWidth = 3;

namespace {
bool linePointsDiffer(const tPoint<float>& a, const tPoint<float>& b) {
    // Written as a negated equality, so a NaN coordinate counts as different even from itself.
    // SetLine therefore never takes its early exit while a NaN is involved.
    return !(a.x == b.x && a.y == b.y);
}
} // namespace

IVisualLine2d::IVisualLine2d(const char* name) : AShapeNode(name) {
    setClassFlag(kBoxPick, false);
    setClassFlag(kAllowPenScaling, true);
    // Going through SetLine gives the new node a rectangle that matches its end points from the
    // start.
    SetLine(tPoint<float>(-50, -50), tPoint<float>(50, 50));
}

// The canvas points are not carried over; mergeToBoundsContext works them out for the copy from
// its own transform.
IVisualLine2d::IVisualLine2d(const IVisualLine2d& other)
    : AShapeNode(other), m_point1(other.m_point1), m_point2(other.m_point2) {}

const ISceneGNodeClassDescription& IVisualLine2d::GetClassInfoS() {
    return NodeClasses::IVisualLine2d;
}

void IVisualLine2d::Visit(IVisitor& visitor) {
    visitor.Visit_IVisualLine2d(*this);
}

void IVisualLine2d::calcLinePropChanges(const tPoint<float>& o1, const tPoint<float>& o2,
                                        const tPoint<float>& n1, const tPoint<float>& n2,
                                        std::vector<const _data_member_info*>& changed) {
    const bool first = linePointsDiffer(o1, n1), second = linePointsDiffer(o2, n2);
    if (!first && !second)
        return;
    // Goes from the whole to the parts: the line, then the point, then the coordinate. If only the
    // second point's x changes, the list gets Line, LinePt2 and LinePt2X.
    changed.push_back(&g_PropDef_Line);
    if (first) {
        changed.push_back(&g_PropDef_LinePt1);
        if (!(o1.x == n1.x))
            changed.push_back(&g_PropDef_LinePt1X);
        if (!(o1.y == n1.y))
            changed.push_back(&g_PropDef_LinePt1Y);
    }
    if (second) {
        changed.push_back(&g_PropDef_LinePt2);
        if (!(o2.x == n2.x))
            changed.push_back(&g_PropDef_LinePt2X);
        if (!(o2.y == n2.y))
            changed.push_back(&g_PropDef_LinePt2Y);
    }
}

void IVisualLine2d::SetLine(const tPoint<float>& p1, const tPoint<float>& p2) {
    if (!linePointsDiffer(p1, m_point1) && !linePointsDiffer(p2, m_point2))
        return;
    // The old points are kept so that the change list can be worked out after the new ones are
    // stored.
    const tPoint<float> o1 = m_point1, o2 = m_point2;
    m_point1 = p1;
    m_point2 = p2;
    // The bounding box; a first point with a NaN coordinate contributes nothing.
    tRect<float> box(p2.x, p2.y, p2.x, p2.y);
    // Sorting the coordinates gives a proper box for any direction: (10, 40) and (30, 20) give 10,
    // 20, 30, 40. A NaN in the second point alone is passed over, since fmin and fmax return the
    // other operand.
    if (!std::isnan(p1.x) && !std::isnan(p1.y))
        box = tRect<float>(std::fmin(p1.x, p2.x), std::fmin(p1.y, p2.y), std::fmax(p1.x, p2.x),
                           std::fmax(p1.y, p2.y));
    // The insets are added outside the box, so the area within them is exactly what the line
    // spans.
    const tRect<float> in = GetInsets();
    AVisualRect::SetWorldRect(
        tRect<float>(box.left - in.left, box.top - in.top, box.right + in.right, box.bottom + in.bottom),
        false);
    onBoundsChanged();
    markForRedraw();
    std::vector<const _data_member_info*> changed;
    calcLinePropChanges(o1, o2, m_point1, m_point2, changed);
    if (!changed.empty())
        onPropertiesChanged(changed);
}

void IVisualLine2d::ConvertToPath(IGeoPath2d& path) {
    path.Reset();
    path.AddMoveTo(m_point1.x, m_point1.y);
    path.AddLineTo(m_point2.x, m_point2.y);
}

void IVisualLine2d::SetLocation(const tPoint<float>& p, bool ignoreLocks) {
    // The old location has to be read before the base class changes it, because both end points
    // move by the difference. From (10, 10) to (15, 8) they shift by (5, -2).
    tPoint<float> now;
    GetLocation(now);
    if (p.x == now.x && p.y == now.y)
        return;
    const tPoint<float> o1 = m_point1, o2 = m_point2;
    const float dx = p.x - now.x, dy = p.y - now.y;
    m_point1 = tPoint<float>(m_point1.x + dx, m_point1.y + dy);
    m_point2 = tPoint<float>(m_point2.x + dx, m_point2.y + dy);
    AVisualRect::SetLocation(p, ignoreLocks);
    std::vector<const _data_member_info*> changed;
    calcLinePropChanges(o1, o2, m_point1, m_point2, changed);
    if (!changed.empty())
        onPropertiesChanged(changed);
}

bool IVisualLine2d::updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) {
    if (!AShapeNode::updateFinalizedWorldRect(changed))
        return false;
    const tPoint<float> o1 = m_point1, o2 = m_point2;
    const tRect<float> f = m_finalizedRect;
    // Records which way the line runs before the points are overwritten. With points (30, 20) and
    // (10, 40), flipX is true and flipY false, so in a rectangle of 0, 0, 100, 50 they become
    // (100, 0) and (0, 50). Equal coordinates count as not flipped, and a NaN counts as flipped,
    // so the point gets a real value again.
    const bool flipX = m_point1.x > m_point2.x || std::isnan(m_point1.x) || std::isnan(m_point2.x);
    const bool flipY = m_point1.y > m_point2.y || std::isnan(m_point1.y) || std::isnan(m_point2.y);
    m_point1.x = flipX ? f.right : f.left;
    m_point2.x = flipX ? f.left : f.right;
    m_point1.y = flipY ? f.bottom : f.top;
    m_point2.y = flipY ? f.top : f.bottom;
    // Adds to the caller's list and sends no notification from here.
    calcLinePropChanges(o1, o2, m_point1, m_point2, changed);
    return true;
}

void IVisualLine2d::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    const tRect<float>& lb = m_localBounds;
    // A horizontal or vertical line has one zero side and must still be processed, so only a box
    // with both sides zero is dropped.
    if (lb.right - lb.left == 0.0f && lb.bottom - lb.top == 0.0f) {
        m_canvasRect = tRect<int>();
        return;
    }
    const ITransform2d& t = ctx.m_transform;
    const tRect<float> world(lb.left + t.tx, lb.top + t.ty, lb.right + t.tx, lb.bottom + t.ty);
    padCanvasRectForPen(CanvasPixels(world, true), t, true, false, m_canvasRect);
    // Cached before the contribution test below, so a line that adds nothing to the bounds still
    // has up-to-date canvas points.
    m_canvasPoint1 = t(m_point1);
    m_canvasPoint2 = t(m_point2);
    // Either flag is enough to go on: an invisible line that accepts input still counts towards
    // the bounds.
    if ((m_flags & (kVisible | kInputEnabled)) == 0 || !IsBoundsContributor())
        return;
    mergeRects(ctx, world, m_canvasRect);
}

// Returns true in every case, whether or not anything was drawn.
bool IVisualLine2d::DrawTraversal(IDrawContext& ctx) {
    const tRect<int>& c = m_canvasRect;
    if (m_frame.m_width == 0 || m_frame.m_color.alpha == 0 || (c.right == c.left && c.bottom == c.top))
        return true;
    APrimitiveRenderer2d* drawer = ctx.m_commune != nullptr ? ctx.m_commune->GetPrimitiveDrawer() : nullptr;
    if (drawer == nullptr)
        return true;
    const DrawScope scope(*drawer, ctx);
    drawer->SetPenAttributes(m_frame);
    const float ox = float(ctx.m_originX), oy = float(ctx.m_originY);
    // With a scaling pen the renderer receives local points and the node transform, so the stroke
    // scales too. Otherwise it receives canvas points shifted by the origin and no transform, and
    // the pen keeps its width.
    if (AllowsPenScaling()) {
        ITransform2d t = m_boundsXform;
        t.tx += ox;
        t.ty += oy;
        t.m_flags |= ITransform2d::kTranslate;
        drawer->DrawLine(m_point1.x, m_point1.y, m_point2.x, m_point2.y, &t);
    } else {
        drawer->DrawLine(m_canvasPoint1.x + ox, m_canvasPoint1.y + oy, m_canvasPoint2.x + ox,
                         m_canvasPoint2.y + oy, nullptr);
    }
    return true;
}

bool IVisualLine2d::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    const tRect<int>& c = m_canvasRect;
    if (!IsInputEnabled() ||
        !(c.left <= ctx.m_x && ctx.m_x < c.right && c.top <= ctx.m_y && ctx.m_y < c.bottom))
        return false;
    // Bit 1 of the context flags, or the box pick class flag, accepts any point inside the canvas
    // rectangle without measuring the distance to the line.
    bool hit = (ctx.m_flags & 1) != 0 || (GetClassFlags() & kBoxPick) != 0;
    if (!hit) {
        // A pen width of 4 gives a reach of 3 + 2 = 5.
        const double r = double(ms_iGravityWidth) + double(m_frame.m_width) / 2.0;
        const double px = ctx.m_x, py = ctx.m_y;
        const double ax = m_canvasPoint1.x, ay = m_canvasPoint1.y, bx = m_canvasPoint2.x,
                     by = m_canvasPoint2.y;
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        // The nearest point starts out as the first end point. That stays right when the point
        // projects before the start, and also when the line has no length and the division has to
        // be skipped.
        double nx = ax, ny = ay;
        if (len2 > 0.0) {
            // Position of the projection along the line, 0 at the first end and 1 at the second.
            // For a line from (0, 0) to (10, 0) and the point (4, 3), len2 = 100 and t = 0.4, so
            // the nearest point is (4, 0).
            const double t = ((px - ax) * dx + (py - ay) * dy) / len2;
            if (t >= 1.0) {
                nx = bx;
                ny = by;
            } else if (t > 0.0) {
                nx = ax + t * dx;
                ny = ay + t * dy;
            }
        }
        // Comparing squares avoids a square root: in that example 9 is within 25, a hit for a
        // reach of 5.
        hit = (px - nx) * (px - nx) + (py - ny) * (py - ny) <= r * r;
    }
    if (!hit)
        return false;
    out.m_hit = this;
    out.m_value = ctx.m_value;
    return true;
}

void IVisualLine2d::Write(Storage& out) {
    AShapeNode::Write(out);
    out << m_point1.x << m_point1.y << m_point2.x << m_point2.y;
    writeFrameAttributes(&m_frame, out);
}

void IVisualLine2d::Read(FileBase* file, Storage& in) {
    AShapeNode::Read(file, in);
    tPoint<float> p1, p2;
    in >> p1.x >> p1.y >> p2.x >> p2.y;
    readFrameAttributes(&m_frame, in, int(NodeProps::formatVersionOf(file)));
    // Called after the pen has been read, so listeners notified by SetLine see the node with its
    // new pen attributes.
    SetLine(p1, p2);
}

unsigned int IVisualLine2d::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    const tPoint<float>& a = m_point1;
    const tPoint<float>& b = m_point2;
    if (info == &g_PropDef_Line) {
        // A property of several values takes several entries: the first carries the requested
        // descriptor and the rest carry g_PropDef_Cont. Set expects the same order, x before y and
        // the first point before the second.
        out.emplace_back(nullptr, info, IVariant(a.x));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(a.y));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(b.x));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(b.y));
        return 4;
    }
    if (info == &g_PropDef_LinePt1 || info == &g_PropDef_LinePt2) {
        const tPoint<float>& p = info == &g_PropDef_LinePt1 ? a : b;
        out.emplace_back(nullptr, info, IVariant(p.x));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(p.y));
        return 2;
    }
    if (info == &g_PropDef_LinePt1X || info == &g_PropDef_LinePt1Y || info == &g_PropDef_LinePt2X ||
        info == &g_PropDef_LinePt2Y) {
        const tPoint<float>& p = (info == &g_PropDef_LinePt1X || info == &g_PropDef_LinePt1Y) ? a : b;
        const bool x = info == &g_PropDef_LinePt1X || info == &g_PropDef_LinePt2X;
        out.emplace_back(nullptr, info, IVariant(x ? p.x : p.y));
        return 1;
    }
    return AShapeNode::Get(info, out, as);
}

unsigned int IVisualLine2d::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    // Starts from the current points, so setting one point or one coordinate leaves the others as
    // they are.
    tPoint<float> a = m_point1, b = m_point2;
    if (info == &g_PropDef_Line) {
        // Too few entries left for the whole line: nothing is consumed and the iterator stays
        // where it was.
        if (end - it < 4)
            return 0;
        a = tPoint<float>(it[0].value.toFloat32(), it[1].value.toFloat32());
        b = tPoint<float>(it[2].value.toFloat32(), it[3].value.toFloat32());
        it += 4;
        SetLine(a, b);
        return 4;
    }
    if (info == &g_PropDef_LinePt1 || info == &g_PropDef_LinePt2) {
        if (end - it < 2)
            return 0;
        tPoint<float>& p = info == &g_PropDef_LinePt1 ? a : b;
        p = tPoint<float>(it[0].value.toFloat32(), it[1].value.toFloat32());
        it += 2;
        SetLine(a, b);
        return 2;
    }
    if (info == &g_PropDef_LinePt1X || info == &g_PropDef_LinePt1Y || info == &g_PropDef_LinePt2X ||
        info == &g_PropDef_LinePt2Y) {
        tPoint<float>& p = (info == &g_PropDef_LinePt1X || info == &g_PropDef_LinePt1Y) ? a : b;
        const float v = it->value.toFloat32();
        ++it;
        if (info == &g_PropDef_LinePt1X || info == &g_PropDef_LinePt2X)
            p.x = v;
        else
            p.y = v;
        // Single coordinates go through SetLine as well, so the rectangle and the change
        // notifications follow as they do for a whole line.
        SetLine(a, b);
        return 1;
    }
    return AShapeNode::Set(it, end);
}
