// The natives of com.orrindal.VisualRect, VisualLine, VisualPoly, CustomShape2d, Shape3d and Geometry. The
// node classes take the node's handle in slot 0 and fail the call for a handle of anything else; polygon and
// path edits hand the node a changed copy, never change its own in place. Geometry has no receiver.
#include <cmath>

#include "AppFramework/Framework/Shapes/ICustomShape2d.h"
#include "AppFramework/Framework/Shapes/IVisualLine2d.h"
#include "AppFramework/Framework/Shapes/IVisualPolygon2d.h"
#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/Framework/Visuals/IShape3d.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/Utils/IGeo.h"
#include "Interp/Native/DrawNatives.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Text/UniqueString.h"

namespace drawnatives {

namespace {

using scenenatives::pushPoint2d;
using scenenatives::updateWorldBounds;

// Resolves the receiver as any kind of AVisualRect, so these natives also serve derived nodes such
// as images. A handle of another kind ends the call here, which is why callers use the result
// without a null test.
AVisualRect* visualRect(const NativeCall& call) {
    return call.resolve<AVisualRect>(0);
}

// The Point2d argument in `slot`.
tPoint<float> readPoint(const NativeCall& call, uint32_t slot) {
    // The bridge keeps the class and field names ready in m_names, so a point is read without
    // looking the names up again.
    const NativeInterface::BindingNames& names = call.bridge().m_names;
    // The object in the slot is checked against the Point2d class before its fields are read as
    // floats.
    const uint32_t point = call.object(slot, names.point2d);
    return tPoint<float>(call.floatFieldOf(point, names.x), call.floatFieldOf(point, names.y));
}

// Shared by getLocation, getX and getY, so the three answer from the same refreshed state.
tPoint<float> rectLocation(NativeInterface& bridge, const NativeCall& call) {
    AVisualRect* node = visualRect(call);
    // The bounds are brought up to date before the location is read; without this a script could
    // get the position from before its latest change.
    updateWorldBounds(bridge, node);
    tPoint<float> location;
    node->GetLocation(location);
    return location;
}

// Moves one end of the line and keeps the other. The node takes both ends at once, so the current
// pair is read, one is replaced and the pair is written back: for a line from (0,0) to (10,0),
// setting the second point to (5,5) gives (0,0) to (5,5).
void setLinePoint(const NativeCall& call, bool second) {
    IVisualLine2d* line = call.resolve<IVisualLine2d>(0);
    // Read before the line is touched, so a bad point argument fails the call with the node
    // unchanged.
    const tPoint<float> point = readPoint(call, 1);
    tPoint<float> p1, p2;
    line->GetLine(p1, p2);
    (second ? p2 : p1) = point;
    line->SetLine(p1, p2);
}

// The reading side of setLinePoint. It returns a new Point2d object, so a script that changes the
// returned point does not move the line; it has to call setPt1 or setPt2.
uint32_t linePoint(NativeInterface& bridge, const NativeCall& call, bool second) {
    IVisualLine2d* line = call.resolve<IVisualLine2d>(0);
    updateWorldBounds(bridge, line);
    tPoint<float> p1, p2;
    line->GetLine(p1, p2);
    const tPoint<float>& p = second ? p2 : p1;
    return pushPoint2d(call, tPoint<float>(p.x, p.y));
}

IVisualPolygon2d* polygon(const NativeCall& call) {
    return call.resolve<IVisualPolygon2d>(0);
}

// The vertex `slot` names: 0 to count - 1, else the call fails.
size_t vertexIndex(const NativeCall& call, const IVisualPolygon2d& poly, uint32_t slot) {
    // The index is signed, so the negative test must come first: converted to size_t, -1 would
    // turn into a huge number. For a polygon of 3 vertices 0, 1 and 2 pass, while -1 and 3 fail;
    // an empty polygon accepts no index.
    const int32_t index = call.i(slot);
    if (index < 0 || size_t(index) >= poly.GetPolygon().size())
        call.fail("a vertex index outside the polygon");
    return size_t(index);
}

// The bounds update runs before the index is checked, so the check and the read both see the
// polygon as it stands after the update.
tPoint<float> vertex(NativeInterface& bridge, const NativeCall& call) {
    IVisualPolygon2d* poly = polygon(call);
    updateWorldBounds(bridge, poly);
    return poly->GetPolygon()[vertexIndex(call, *poly, 1)];
}

ICustomShape2d* customShape(const NativeCall& call) {
    return call.resolve<ICustomShape2d>(0);
}

// The shape's path as scripts edit it: a copy, and its number of drawn segments.
IGeoPath2d pathCopy(const ICustomShape2d& shape, int32_t& segments) {
    // The copy lets callers edit freely; the node sees the change only when they pass the copy to
    // SetPath2d. A path holding just its opening move has no drawn segments, so segments is 0
    // although m_ops is not empty.
    IGeoPath2d copy;
    copy = shape.GetPath2d();
    segments = int32_t(copy.GetNumSegments());
    return copy;
}

} // namespace

// com.orrindal.VisualRect

uint32_t VisualRect_setLocation(NativeInterface& bridge, uint32_t sp,
                                std::unique_ptr<JReference[]>& handles) {
    // Building the NativeCall comes first in each native, as the arguments, the failures and the
    // result all go through it.
    NativeCall call(bridge, sp, handles);
    visualRect(call)->SetLocation(tPoint<float>(call.f(1), call.f(2)), false);
    return call.none();
}

uint32_t VisualRect_getLocation(NativeInterface& bridge, uint32_t sp,
                                std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const tPoint<float> location = rectLocation(bridge, call);
    return pushPoint2d(call, tPoint<float>(location.x, location.y));
}

uint32_t VisualRect_getX(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(rectLocation(bridge, call).x);
}

uint32_t VisualRect_getY(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(rectLocation(bridge, call).y);
}

// Replaces the node's rectangle in world terms from a script Rect. The object's class is checked
// and all four edges are read before the node is changed, so a failing argument leaves it as it
// was.
uint32_t VisualRect_setRect(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    AVisualRect* node = visualRect(call);
    const uint32_t rect = call.object(1, UniqueString::Get("com.orrindal.Rect"));
    const tRect<float> r(call.floatFieldOf(rect, UniqueString::Get("left")),
                         call.floatFieldOf(rect, UniqueString::Get("top")),
                         call.floatFieldOf(rect, UniqueString::Get("right")),
                         call.floatFieldOf(rect, UniqueString::Get("bottom")));
    // Only a node whose type id equals that of IVisualImage gets its size ops reset, and this
    // happens before SetWorldRect so that the rectangle is applied with the new ops in place. Ops
    // set earlier through setSizeOps are lost for such a node.
    if (uint32_t(node->GetType()) == IVisualImage::GetClassInfoS().m_typeID)
        node->SetSizeOps(1, 1);
    node->SetWorldRect(r, true);
    return call.none();
}

uint32_t VisualRect_getRect(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    AVisualRect* node = visualRect(call);
    updateWorldBounds(bridge, node);
    tRect<float> r;
    node->GetRect(r);
    return scenenatives::pushRect(call, r);
}

uint32_t VisualRect_setSize(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    visualRect(call)->SetSize(call.f(1), call.f(2), false);
    return call.none();
}

uint32_t VisualRect_setSizeOps(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The two ops go to the node as the script gave them, with no range check here.
    visualRect(call)->SetSizeOps(call.i(1), call.i(2));
    return call.none();
}

// com.orrindal.VisualLine

uint32_t VisualLine_setPt1(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    setLinePoint(call, false);
    return call.none();
}

uint32_t VisualLine_setPt2(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    setLinePoint(call, true);
    return call.none();
}

uint32_t VisualLine_getPt1(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return linePoint(bridge, call, false);
}

uint32_t VisualLine_getPt2(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return linePoint(bridge, call, true);
}

// com.orrindal.VisualPoly

uint32_t VisualPoly_getX(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(vertex(bridge, call).x);
}

uint32_t VisualPoly_getY(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(vertex(bridge, call).y);
}

uint32_t VisualPoly_getNumSegments(NativeInterface& bridge, uint32_t sp,
                                   std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The count is that of the vertices, which for a closed outline equals its edges: a triangle
    // gives 3. Valid indices for getX, getY, setXY and remove run from 0 to this number less 1.
    return call.pushInt(int32_t(polygon(call)->GetPolygon().size()));
}

// Replaces one vertex. The index is checked against the node's polygon, which has the same size as
// the copy, so it is valid for the copy as well.
uint32_t VisualPoly_setXY(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IVisualPolygon2d* poly = polygon(call);
    IGeoPolygon2d copy = poly->GetPolygon();
    copy[vertexIndex(call, *poly, 1)] = tPoint<float>(call.f(2), call.f(3));
    poly->SetPolygon(copy);
    return call.none();
}

uint32_t VisualPoly_remove(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IVisualPolygon2d* poly = polygon(call);
    IGeoPolygon2d copy = poly->GetPolygon();
    // Later vertices move down by one, so a script that removes several should go from the highest
    // index to the lowest. Removing the only vertex leaves an empty polygon.
    copy.erase(copy.begin() + std::ptrdiff_t(vertexIndex(call, *poly, 1)));
    poly->SetPolygon(copy);
    return call.none();
}

uint32_t VisualPoly_removeAll(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    polygon(call)->SetPolygon(IGeoPolygon2d());
    return call.none();
}

uint32_t VisualPoly_insert(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IVisualPolygon2d* poly = polygon(call);
    const int32_t index = call.i(1);
    const tPoint<float> point(call.f(2), call.f(3));
    IGeoPolygon2d copy = poly->GetPolygon();
    // Tested before the insertion, so a polygon can reach kMaxShapePoints vertices but never pass
    // it through this native.
    if (copy.size() >= kMaxShapePoints)
        call.fail("a polygon of a million points");
    // -1 and any index past the last vertex append; other negative indices name no place.
    if (index < -1)
        call.fail("a vertex index below -1");
    // With 4 vertices, -1, 4 and 9 all append, while 2 puts the point before the old vertex 2 and
    // shifts the rest up. The -1 test stands first because the conversion to size_t is meaningful
    // only for the non-negative values.
    if (index == -1 || size_t(index) >= copy.size())
        copy.push_back(point);
    else
        copy.insert(copy.begin() + index, point);
    poly->SetPolygon(copy);
    return call.none();
}

// com.orrindal.CustomShape2d

uint32_t CustomShape2d__setCurveStart(NativeInterface& bridge, uint32_t sp,
                                      std::unique_ptr<JReference[]>& handles) {
    // Curve i starts at path point i, which is also the end of curve i - 1, so moving the start of
    // curve 1 moves the end of curve 0 too. On an empty path, index 0 creates the opening move
    // instead. An index outside the path changes nothing and does not fail, unlike the vertex
    // natives of VisualPoly.
    NativeCall call(bridge, sp, handles);
    ICustomShape2d* shape = customShape(call);
    const int32_t i = call.i(1);
    const tPoint<float> point(call.f(2), call.f(3));
    int32_t n = 0;
    IGeoPath2d copy = pathCopy(*shape, n);
    if (i == 0 && copy.m_ops.empty())
        copy.AddMoveTo(point.x, point.y);
    else if (i >= 0 && (i == 0 || i < n))
        copy.SetPointPos(uint32_t(i), point);
    shape->SetPath2d(copy);
    return call.none();
}

uint32_t CustomShape2d__setCurveEnd(NativeInterface& bridge, uint32_t sp,
                                    std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ICustomShape2d* shape = customShape(call);
    const int32_t i = call.i(1);
    const tPoint<float> point(call.f(2), call.f(3));
    int32_t n = 0;
    IGeoPath2d copy = pathCopy(*shape, n);
    // A path of n curves has n + 1 points, and curve i ends at point i + 1. With 3 curves, index 2
    // moves point 3, the last one; index 3 is ignored.
    if (i >= 0 && i < n)
        copy.SetPointPos(uint32_t(i) + 1, point);
    shape->SetPath2d(copy);
    return call.none();
}

uint32_t CustomShape2d__addCurve(NativeInterface& bridge, uint32_t sp,
                                 std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ICustomShape2d* shape = customShape(call);
    const float c1x = call.f(1), c1y = call.f(2), c2x = call.f(3), c2y = call.f(4), x = call.f(5),
                y = call.f(6);
    int32_t n = 0;
    IGeoPath2d copy = pathCopy(*shape, n);
    // The limit counts path operations, the opening move included, not curves.
    if (copy.m_ops.size() >= kMaxShapePoints)
        call.fail("a path of a million points");
    // A curve needs a point to start from. To start elsewhere than the origin, a script calls
    // _setCurveStart with index 0 before its first _addCurve.
    if (copy.m_ops.empty())
        copy.AddMoveTo(0.0f, 0.0f);
    // The argument order differs: the script passes both control points and then the end point,
    // whereas AddCCurveTo takes the end point first.
    copy.AddCCurveTo(x, y, c1x, c1y, c2x, c2y);
    shape->SetPath2d(copy);
    return call.none();
}

uint32_t CustomShape2d__setCurveControl(NativeInterface& bridge, uint32_t sp,
                                        std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ICustomShape2d* shape = customShape(call);
    const int32_t i = call.i(1);
    const tPoint<float> c1(call.f(2), call.f(3)), c2(call.f(4), call.f(5));
    int32_t n = 0;
    IGeoPath2d copy = pathCopy(*shape, n);
    // Only the two control points change; the ends stay where _setCurveStart and _setCurveEnd put
    // them. An index with no curve is ignored.
    if (i >= 0 && i < n)
        copy.SetCurveControlPoints(uint32_t(i), c1, c2);
    shape->SetPath2d(copy);
    return call.none();
}

uint32_t CustomShape2d__getNumCurves(NativeInterface& bridge, uint32_t sp,
                                     std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    int32_t n = 0;
    // Called for the count alone; the copied path is dropped.
    pathCopy(*customShape(call), n);
    return call.pushInt(n);
}

uint32_t CustomShape2d__reset(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The empty path also loses its opening move, so the next _addCurve starts from the origin
    // again.
    customShape(call)->SetPath2d(IGeoPath2d());
    return call.none();
}

// com.orrindal.Shape3d

uint32_t Shape3d__setMeshRef(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IShape3d* shape = call.resolve<IShape3d>(0);
    shape->SetMeshRef(call.string(1));
    return call.none();
}

// com.orrindal.Geometry

uint32_t Geometry_interCircCirc(NativeInterface& bridge, uint32_t sp,
                                std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Each centre is followed by its radius: slots 0 and 1 for the first circle, 2 and 3 for the
    // second. Circles of radius 5 around (0,0) and (8,0), for example, meet at (4,3) and (4,-3).
    const tPoint<float> c1 = readPoint(call, 0), c2 = readPoint(call, 2);
    const float r1 = call.f(1), r2 = call.f(3);
    tPoint<float> points[2];
    // Circles that do not meet, and equal circles, leave both points at the origin.
    IGeo::intersectCircleCircle(c1, r1, c2, r2, points);
    const NativeCall::FieldValue fields[] = {NativeCall::floatField(UniqueString::Get("pt1x"), points[0].x),
                                             NativeCall::floatField(UniqueString::Get("pt1y"), points[0].y),
                                             NativeCall::floatField(UniqueString::Get("pt2x"), points[1].x),
                                             NativeCall::floatField(UniqueString::Get("pt2y"), points[1].y)};
    // The two points travel as one Line2d object, and the last argument must equal the number of
    // entries in fields.
    return call.pushReference(call.newValueObject(UniqueString::Get("com.orrindal.Line2d"), fields, 4));
}

uint32_t Geometry_distanceFrom(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The second point is the last argument the declaration gives: slot 2 when a one-slot parameter stands
    // between the points (as the radius does for interCircCirc), else slot 1.
    const uint32_t declared = bridge.m_call.argSlots;
    // A declaration of 2 slots puts the second point in slot 1, one of 3 or more in slot 2. With
    // kUnchecked there is no count to go by, and slot 2 is taken.
    const uint32_t second = declared == NativeInterface::kUnchecked ? 2 : (declared >= 3 ? 2 : 1);
    const tPoint<float> a = readPoint(call, 0), b = readPoint(call, second);
    const float dx = a.x - b.x, dy = a.y - b.y;
    // Plain straight-line distance: (0,0) and (3,4) give 5.
    return call.pushFloat(std::sqrt(dx * dx + dy * dy));
}

} // namespace drawnatives
