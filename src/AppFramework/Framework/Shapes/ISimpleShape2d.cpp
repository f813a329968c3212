/*
 * Turns a rectangle and a geometry type into a vector outline, then draws, hit-tests and stores
 * it. Setters only mark the outline dirty; the bounds traversal rebuilds it and derives a second,
 * pen-adjusted path, so that traversal has to run before drawing or hit testing can see a change.
 * That second path is in local coordinates when the pen scales with the node and in canvas
 * coordinates when it does not, and the draw and hit-test code must make the same distinction.
 * Plain rectangles mostly skip the path and go to the renderer's rectangle calls.
 */
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"

#include <algorithm>

#include "AppFramework/Framework/Files/PaintRecords.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Utils/Storage/MemStorage.h"

namespace {
// Up to and including this format version, Read takes the visibility of brush and pen from class
// flag bits and turns it into an alpha of 0 or 255.
constexpr uint32_t kShapeAlphasInClassFlagsUpTo = 0x8000E;
// From this version on, the record of a rounded rectangle ends with a byte of corner bits. Write
// and Read must use the same bound, or whatever follows in the stream is read from the wrong
// place.
constexpr uint32_t kCornerBitsFrom = 0x90017;
constexpr uint16_t kBrushOpaqueFlag = 0x8000;
constexpr uint16_t kPenOpaqueFlag = 0x4000;

// Drawing, edge hit tests and the pen adjustment share this test, so an outline is not shrunk for
// a stroke that will not appear.
bool simpleShapePenDraws(const IPenAttributes& pen) {
    return pen.m_color.alpha != 0 && pen.m_width != 0;
}
} // namespace

ISimpleShape2d::ISimpleShape2d(const char* name) : AShapeNode(name) {
    setClassFlag(kAllowPenScaling, true);
}

const ISceneGNodeClassDescription& ISimpleShape2d::GetClassInfoS() {
    return NodeClasses::ISimpleShape2d;
}

void ISimpleShape2d::Visit(IVisitor& visitor) {
    visitor.Visit_ISimpleShape2d(*this);
}

void ISimpleShape2d::SetGeometryType(GeometryType_t type) {
    if (type == m_geoType)
        return;
    m_geoType = type;
    // Changing the type resets the corner choice: 15 is 1 + 2 + 4 + 8, all four corners, and the
    // other types get none. A caller that wants particular corners must set them after the type.
    m_roundedCorners = type == kGeoRoundedRect ? 15u : 0u;
    m_pathDirty = true;
    markForRedraw();
    onBoundsChanged();
    onPropertiesChanged({&g_PropDef_GeoType, &g_PropDef_RoundedCorners, &g_PropDef_CornerRadius});
}

void ISimpleShape2d::cornersChanged() {
    m_pathDirty = true;
    markForRedraw();
    onBoundsChanged();
}

void ISimpleShape2d::SetCornerRadius(float radius) {
    if (radius == m_cornerRadius)
        return;
    // The radius is stored as given; generatePath caps it to what the rectangle can hold, so a
    // large value takes effect again when the shape grows.
    m_cornerRadius = radius;
    onPropertyChanged(&g_PropDef_CornerRadius);
    cornersChanged();
}

void ISimpleShape2d::SetRoundedCorners(uint32_t corners) {
    if (corners == m_roundedCorners)
        return;
    m_roundedCorners = corners;
    onPropertyChanged(&g_PropDef_RoundedCorners);
    cornersChanged();
}

bool ISimpleShape2d::SetWorldRect(const tRect<float>& rect, bool ignoreLocks) {
    const bool changed = AShapeNode::SetWorldRect(rect, ignoreLocks);
    if (changed)
        m_pathDirty = true;
    return changed;
}

bool ISimpleShape2d::updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) {
    const bool moved = AShapeNode::updateFinalizedWorldRect(changed);
    // generatePath works from the finalized rectangle, so the outline is out of date as soon as
    // that rectangle moves.
    if (moved)
        m_pathDirty = true;
    return moved;
}

// Appends to the path without clearing it, so callers reset it first if they want only this
// outline. An unknown geometry type adds nothing, and DrawTraversal then skips the shape because
// its path is empty.
void ISimpleShape2d::generatePath(IGeoPath2d& path) {
    const tRect<float> f = GetFinalizedWorldRect();
    const float L = f.left, T = f.top, R = f.right, B = f.bottom;
    const float w = R - L, h = B - T;
    switch (m_geoType) {
    case kGeoRect:
        path.AddMoveTo(L, T);
        path.AddLineTo(R, T);
        path.AddLineTo(R, B);
        path.AddLineTo(L, B);
        break;
    case kGeoLine:
        path.AddMoveTo(L, T);
        path.AddLineTo(R, B);
        break;
    case kGeoEllipse: {
        // Each quarter of the ellipse is one cubic curve, passed as end point, first control
        // point, second control point. The control distance is 0.55 of the radius, the usual
        // approximation of a circular arc: a width of 100 gives kx = 27.5 for a radius of 50.
        const float cx = L + w / 2, cy = T + h / 2, kx = 0.275f * w, ky = 0.275f * h;
        const float cxb = R - w / 2;
        path.AddMoveTo(L, cy);
        path.AddCCurveTo(cx, T, L, cy - ky, cx - kx, T);
        path.AddCCurveTo(R, cy, cx + kx, T, R, cy - ky);
        path.AddCCurveTo(cxb, B, R, cy + ky, cxb + kx, B);
        path.AddCCurveTo(L, cy, cxb - kx, B, L, cy + ky);
        break;
    }
    case kGeoRoundedRect: {
        const uint32_t c = m_roundedCorners;
        const bool tl = c & kTopLeft, tr = c & kTopRight, br = c & kBottomRight, bl = c & kBottomLeft;
        // Two rounded corners on the same edge must share it, so each may take half; a corner
        // alone on its edges may take the full length.
        const float hx = ((tl && tr) || (br && bl)) ? w / 2 : w;
        const float hy = ((tl && bl) || (tr && br)) ? h / 2 : h;
        const float r = m_cornerRadius;
        // One size serves all corners, limited by the tighter axis. For 40 by 100 with four
        // corners and a radius of 30, hx = 20, hy = 50 and e = 20, so k = 11. With only the top
        // left corner rounded, hx = 40, hy = 100 and e stays 30.
        const float e = std::min(r, std::min(hx, hy));
        const float k = 0.275f * (2 * e);
        if (tl) {
            path.AddMoveTo(L, T + e);
            path.AddCCurveTo(L + e, T, L, T + e - k, L + e - k, T);
        } else {
            path.AddMoveTo(L, T);
        }
        if (tr) {
            path.AddLineTo(R - e, T);
            path.AddCCurveTo(R, T + e, R - e + k, T, R, T + e - k);
        } else {
            path.AddLineTo(R, T);
        }
        if (br) {
            path.AddLineTo(R, B - e);
            path.AddCCurveTo(R - e, B, R, B - e + k, R - e + k, B);
        } else {
            path.AddLineTo(R, B);
        }
        if (bl) {
            path.AddLineTo(L + e, B);
            path.AddCCurveTo(L, B - e, L + e - k, B, L, B - e + k);
        } else {
            path.AddLineTo(L, B);
        }
        // Ends at the point where the outline began, which lies below the corner when the top left
        // is rounded.
        path.AddLineTo(L, tl ? T + e : T);
        break;
    }
    default:
        break;
    }
}

// With a pen of 10 and an untransformed rectangle of 0..100 by 0..50, sx = 0.9 and sy = 0.8 about
// the centre (50, 25), so tx = ty = 5 and the edges land on 5..95 and 5..45. Without a drawing
// pen, or when either transformed side is zero, the result stays the default transform, which also
// keeps the divisions below from dividing by zero.
void ISimpleShape2d::calcPenAdjustXform(const ITransform2d& xform, ITransform2d& out) const {
    out = ITransform2d();
    if (!simpleShapePenDraws(m_frame))
        return;
    const tRect<float> f = m_finalizedRect;
    const tPoint<float> size = iTexturedQuad::GetXformedRectSize(f, xform);
    const float W = size.x, H = size.y;
    if (W == 0.0f || H == 0.0f)
        return;
    const float w = float(m_frame.m_width);
    float px = w, py = w;
    // A scaling pen grows with the rectangle. At twice the size, a width of 100 becomes 200 and a
    // pen of 10 becomes 20, so sx is still 0.9; a pen that does not scale gives (200 - 10) / 200 =
    // 0.95.
    if (AllowsPenScaling()) {
        const float rw = f.right - f.left, rh = f.bottom - f.top;
        px = w * (rw != 0.0f ? W / rw : 1.0f);
        py = w * (rh != 0.0f ? H / rh : 1.0f);
    }
    const float sx = (W - px) / W, sy = (H - py) / H;
    const float cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
    out.a = sx;
    out.d = sy;
    out.tx = cx - sx * cx;
    out.ty = cy - sy * cy;
    // The flags have to agree with the matrix, so each is set only if its part differs from
    // identity.
    out.m_flags = uint16_t((out.tx != 0.0f || out.ty != 0.0f ? ITransform2d::kTranslate : 0) |
                           (sx != 1.0f || sy != 1.0f ? ITransform2d::kScale : 0));
}

void ISimpleShape2d::ConvertToPath(IGeoPath2d& path) {
    ITransform2d world;
    GetWorldToCanvasTransform(world, false);
    ITransform2d adjust;
    calcPenAdjustXform(world, adjust);
    // Builds the outline afresh instead of copying m_localPath, so the result does not depend on a
    // bounds traversal having run since the last change.
    generatePath(path);
    path.XformPositions(adjust);
}

void ISimpleShape2d::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    if (m_pathDirty) {
        // Cleared before the notification goes out: if a listener changes the shape again, the
        // flag it sets survives for the next traversal.
        m_pathDirty = false;
        m_localPath.Reset();
        m_drawPath.Reset();
        generatePath(m_localPath);
        onPropertyChanged(&g_PropDef_PathData);
    }
    const tRect<float>& lb = m_localBounds;
    // Only a box that is empty in both directions is dropped, so a horizontal or vertical line
    // still gets through. The empty canvas rectangle makes HitDetectTraversal reject every point.
    if (lb.right - lb.left == 0.0f && lb.bottom - lb.top == 0.0f) {
        m_canvasRect = tRect<int>();
        return;
    }
    const ITransform2d& t = ctx.m_transform;
    const tRect<float> world(lb.left + t.tx, lb.top + t.ty, lb.right + t.tx, lb.bottom + t.ty);
    const tRect<int> floored = CanvasPixels(world, false);
    padCanvasRectForPen(floored, t, m_geoType == kGeoLine || !t.m_bAxisAligned, false, m_canvasRect);
    ITransform2d adjust;
    calcPenAdjustXform(t, adjust);
    ITransform2d drawing;
    // With pen scaling the path stays in local coordinates and DrawTraversal supplies the node
    // transform. Otherwise the node transform is applied here, after the adjustment, which is
    // expressed about the centre of the local rectangle.
    if (AllowsPenScaling())
        drawing = adjust;
    else
        drawing.Multiply(t, adjust);
    m_drawPath = m_localPath;
    m_drawPath.XformPositions(drawing);
    mergeRects(ctx, world, m_canvasRect);
}

bool ISimpleShape2d::DrawTraversal(IDrawContext& ctx) {
    const bool penDraws = simpleShapePenDraws(m_frame);
    const bool brushDraws = m_fill.m_color.alpha != 0 && IsClosed();
    tPoint<float> scaling;
    m_boundsXform.GetAxisScaling(scaling);
    // m_localPath is filled by mergeToBoundsContext, so nothing is drawn before the first bounds
    // traversal. A node scaled to zero on either axis is skipped as well.
    if (m_localPath.m_ops.empty() || (!penDraws && !brushDraws) || scaling.x == 0.0f || scaling.y == 0.0f)
        return false;
    APrimitiveRenderer2d* drawer = ctx.m_commune != nullptr ? ctx.m_commune->GetPrimitiveDrawer() : nullptr;
    if (drawer == nullptr)
        return false;
    const IPenAttributes* pen = penDraws ? &m_frame : nullptr;
    // A copy, because the gradient's draw points are filled in below for this call and must not
    // change the node's own fill.
    IBrushAttributes brush = m_fill;
    const DrawScope scope(*drawer, ctx);
    const ITransform2d& node = m_boundsXform;
    const float ox = float(ctx.m_originX), oy = float(ctx.m_originY);
    // Four edge values can describe the rectangle only while it is axis-aligned, or while the
    // renderer applies the node transform itself. A rotated rectangle with an unscaled pen
    // therefore takes the path branch.
    if (m_geoType == kGeoRect && ((node.b == 0.0f && node.c == 0.0f) || AllowsPenScaling())) {
        ITransform2d adjust;
        calcPenAdjustXform(node, adjust);
        ITransform2d x;
        tRect<float> drawn;
        if (!AllowsPenScaling()) {
            // The whole transform, origin included, goes into the rectangle and x stays at its
            // default, so the pen width is not scaled.
            ITransform2d t;
            t.Multiply(node, adjust);
            t.tx += ox;
            t.ty += oy;
            drawn = iTexturedQuad::GetXformedRectBounds(m_finalizedRect, t);
        } else {
            // Only the pen adjustment goes into the rectangle; the node transform is handed to the
            // renderer, where it scales the stroke as well.
            x = node;
            x.tx += ox;
            x.ty += oy;
            x.m_flags |= ITransform2d::kTranslate;
            drawn = iTexturedQuad::GetXformedRectBounds(m_finalizedRect, adjust);
        }
        if (brushDraws) {
            if (brush.m_useGradient) {
                const float cx = (drawn.left + drawn.right) / 2, cy = (drawn.top + drawn.bottom) / 2;
                // Gradient points are stored relative to the centre. For a rectangle drawn from 0
                // to 100, a stored x of -50 becomes 0.
                brush.m_drawPoint1X = brush.m_gradientLoc1X + cx;
                brush.m_drawPoint1Y = brush.m_gradientLoc1Y + cy;
                brush.m_drawPoint2X = brush.m_gradientLoc2X + cx;
                brush.m_drawPoint2Y = brush.m_gradientLoc2Y + cy;
            }
            drawer->SetBrushAttributes(brush);
            drawer->DrawRectFill(drawn.left, drawn.top, drawn.right, drawn.bottom, &x);
        }
        if (pen != nullptr) {
            drawer->SetPenAttributes(*pen);
            drawer->DrawRect(drawn.left, drawn.top, drawn.right, drawn.bottom, &x);
        }
    } else {
        // Without pen scaling m_drawPath already includes the node transform, so only the drawing
        // origin is left to add.
        ITransform2d m = AllowsPenScaling() ? node : ITransform2d();
        m.tx += ox;
        m.ty += oy;
        if (m.tx != 0.0f || m.ty != 0.0f)
            m.m_flags |= ITransform2d::kTranslate;
        else
            m.m_flags &= uint16_t(~ITransform2d::kTranslate);
        if (brushDraws && brush.m_useGradient) {
            const float cx = (m_rect.left + m_rect.right) / 2, cy = (m_rect.top + m_rect.bottom) / 2;
            brush.m_drawPoint1X = brush.m_gradientLoc1X + cx;
            brush.m_drawPoint1Y = brush.m_gradientLoc1Y + cy;
            brush.m_drawPoint2X = brush.m_gradientLoc2X + cx;
            brush.m_drawPoint2Y = brush.m_gradientLoc2Y + cy;
        }
        drawer->DrawPath(m_drawPath, IsClosed(), m, pen, brushDraws ? &brush : nullptr);
    }
    return true;
}

bool ISimpleShape2d::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    const tRect<int>& c = m_canvasRect;
    // The right and bottom edges are exclusive, so neighbouring shapes do not both claim a shared
    // pixel column or row.
    if (!(c.left <= ctx.m_x && ctx.m_x < c.right && c.top <= ctx.m_y && ctx.m_y < c.bottom))
        return false;
    bool hit = (ctx.m_flags & 1) != 0 || (GetClassFlags() & kBoxPick) != 0;
    tPoint<float> q(float(ctx.m_x), float(ctx.m_y));
    // With pen scaling m_drawPath is in local coordinates, so the canvas point is taken back
    // through the node transform before it is compared.
    if (!hit && AllowsPenScaling()) {
        ITransform2d inverse;
        if (inverse.InverseOf(m_boundsXform))
            inverse.Transform(q);
    }
    if (!hit && m_fill.m_color.alpha != 0 && IsClosed())
        hit = m_drawPath.ContainsPoint(q, IsClosed(), 4.0f);
    if (!hit && simpleShapePenDraws(m_frame))
        hit = m_drawPath.HitTestEdges(q, IsClosed(), std::max(float(m_frame.m_width) / 2, 3.0f));
    if (!hit)
        return false;
    out.m_hit = this;
    out.m_value = ctx.m_value;
    return true;
}

void ISimpleShape2d::Write(Storage& out) {
    AShapeNode::Write(out);
    out << static_cast<uint8_t>(m_geoType);
    writeFrameAttributes(&m_frame, out);
    writeFillAttributes(&m_fill, out);
    if (m_geoType == kGeoRoundedRect) {
        // The record holds twice the radius, so 10 is written as 20 and Read halves it again.
        out << 2.0f * m_cornerRadius;
        if (KeyAssetFile::GetRuntimeFormatVersion() >= kCornerBitsFrom)
            out << static_cast<uint8_t>(m_roundedCorners);
    }
}

void ISimpleShape2d::Read(FileBase* file, Storage& in) {
    AShapeNode::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    uint8_t type = 0;
    in >> type;
    m_geoType = GeometryType_t(type);
    readFrameAttributes(&m_frame, in, int(version));
    readFillAttributes(&m_fill, in, int(version));
    // Must follow both attribute reads, since it replaces the alphas they have just loaded.
    if (version <= kShapeAlphasInClassFlagsUpTo) {
        m_fill.m_color.alpha = (GetClassFlags() & kBrushOpaqueFlag) ? 255 : 0;
        m_frame.m_color.alpha = (GetClassFlags() & kPenOpaqueFlag) ? 255 : 0;
    }
    if (m_geoType == kGeoRoundedRect) {
        float twice = 0.0f;
        in >> twice;
        m_cornerRadius = twice / 2.0f;
        if (version >= kCornerBitsFrom) {
            uint8_t corners = 0;
            in >> corners;
            m_roundedCorners = corners;
        } else {
            // Older records carry no corner byte, so all four corners are rounded.
            m_roundedCorners = 15;
        }
    }
    // The fields above were assigned directly, without the setters, so the outline, redraw and
    // bounds are invalidated once here.
    m_pathDirty = true;
    markForRedraw();
    onBoundsChanged();
}

bool ISimpleShape2d::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return AShapeNode::Get(out, all);
}

bool ISimpleShape2d::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return AShapeNode::Set(in);
}

unsigned int ISimpleShape2d::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_GeoType) {
        out.emplace_back(nullptr, info, IVariant(int(m_geoType)));
        return 1;
    }
    if (info == &g_PropDef_CornerRadius) {
        out.emplace_back(nullptr, info, IVariant(m_cornerRadius));
        return 1;
    }
    if (info == &g_PropDef_RoundedCorners) {
        out.emplace_back(nullptr, info, IVariant(int(m_roundedCorners)));
        return 1;
    }
    if (info == &g_PropDef_PathData) {
        // Gives the outline as last built by the bounds traversal, without the pen adjustment.
        MemStorage stream(true);
        m_localPath.Write(stream);
        out.emplace_back(nullptr, info, IVariant(stream.m_buffer));
        return 1;
    }
    return AShapeNode::Get(info, out, as);
}

unsigned int ISimpleShape2d::Set(std::vector<IProperty>::iterator& it,
                                 std::vector<IProperty>::iterator& end) {
    // The base class gets the first chance at the entry; only those it does not consume are
    // matched below.
    if (const unsigned int n = AShapeNode::Set(it, end))
        return n;
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_GeoType) {
        const int32_t v = it->value.toInt32();
        ++it;
        SetGeometryType(GeometryType_t(v));
        return 1;
    }
    if (info == &g_PropDef_CornerRadius) {
        const float v = it->value.toFloat32();
        ++it;
        SetCornerRadius(v);
        return 1;
    }
    if (info == &g_PropDef_RoundedCorners) {
        const int32_t v = it->value.toInt32();
        ++it;
        SetRoundedCorners(uint32_t(v));
        return 1;
    }
    // The outline is derived from the other properties, so an incoming path is consumed and
    // ignored; returning 1 lets the caller go on to the next entry.
    if (info == &g_PropDef_PathData) {
        ++it;
        return 1;
    }
    return 0;
}
