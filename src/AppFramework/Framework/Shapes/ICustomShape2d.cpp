/*
 * Draws, hit-tests, stores and edits a shape whose outline is an arbitrary vector path. A new path
 * passes through setPath2dInternal, which keeps the path itself and a copy scaled into a unit
 * square; refitOutline later rebuilds the path from that copy. placeOnCanvas derives a third copy
 * in canvas coordinates, which the hit tests read and which drawing uses when the pen does not
 * scale with the node. Both the file reader and the property setter parse a whole path record
 * before installing it, so a path that fails to parse never replaces the current one.
 */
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

ICustomShape2d::ICustomShape2d(const char* name) : ALocatedShape(name) {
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

void ICustomShape2d::SetPath2d(const IGeoPath2d& path) {
    if (!m_path.Equals(path))
        setPath2dInternal(path);
}

void ICustomShape2d::setPath2dInternal(const IGeoPath2d& path) {
    const IGeoPath2d given = path; // `path` may be one of this node's own paths
    m_unitPath = given;
    // The unit square is centred on the origin, from -0.5 to 0.5 on both axes, so refitOutline can
    // scale this copy to any box.
    m_unitPath.ScaleToRect(tRect<float>(-0.5f, -0.5f, 0.5f, 0.5f));
    m_path = given;
    tRect<float> bounds;
    // An empty path has no extent to measure, so installOutline then gets the default rectangle.
    if (!m_path.m_ops.empty()) {
        m_path.updateBounds();
        bounds = m_path.m_bounds;
    }
    // Assigning the given path again in the callback leaves m_path with the exact coordinates
    // passed in, even if refitOutline has rescaled it from the unit copy by then.
    installOutline(bounds, &g_PropDef_PathData, [this, &given] {
        m_path = given;
        m_path.updateBounds();
    });
}

const _data_member_info* ICustomShape2d::refitOutline(const tRect<float>& box) {
    m_path = m_unitPath;
    m_path.ScaleToRect(box);
    return &g_PropDef_PathData;
}

void ICustomShape2d::placeOnCanvas(const ITransform2d* toCanvas) {
    // A null transform empties the canvas copy, so hit tests cannot run against an outline from an
    // earlier placement.
    if (toCanvas == nullptr) {
        m_canvasPath.Reset();
        return;
    }
    m_canvasPath = m_path;
    m_canvasPath.XformPositions(*toCanvas);
}

bool ICustomShape2d::canvasFillHits(const tPoint<float>& p) const {
    return m_canvasPath.ContainsPoint(p, IsClosed(), 4.0f);
}

bool ICustomShape2d::canvasEdgesHit(const tPoint<float>& p, float tolerance) const {
    return m_frame.m_width != 0 && m_canvasPath.HitTestEdges(p, IsClosed(), tolerance);
}

bool ICustomShape2d::DrawTraversal(IDrawContext& ctx) {
    if (m_path.m_ops.empty())
        return false;
    const bool penDraws = m_frame.m_color.alpha != 0 && m_frame.m_width != 0;
    // An open path is stroked but not filled, whatever the fill colour.
    const bool brushDraws = m_fill.m_color.alpha != 0 && IsClosed();
    if (!penDraws && !brushDraws)
        return false;
    APrimitiveRenderer2d* drawer = ctx.m_commune != nullptr ? ctx.m_commune->GetPrimitiveDrawer() : nullptr;
    if (drawer == nullptr)
        return false;
    const DrawScope scope(*drawer, ctx);
    const IBrushAttributes brush = drawBrush();
    // With pen scaling the renderer gets the local path, so its transform acts on the stroke too.
    // Otherwise the points are already in canvas coordinates and the pen keeps its own width.
    drawer->DrawPath(AllowsPenScaling() ? m_path : m_canvasPath, IsClosed(), drawTransform(ctx),
                     penDraws ? &m_frame : nullptr, brushDraws ? &brush : nullptr);
    return true;
}

void ICustomShape2d::UpdateRegistrationPoint(const tPoint<float>& offset) {
    if (m_path.m_ops.empty())
        return;
    m_path.updateBounds();
    const tRect<float>& b = m_path.m_bounds;
    // Bounds of 10..30 by 0..20 give the centre (20, 10). The copy's points move by (-20, -10),
    // and a location of (5, 5) with a zero offset becomes (25, 15), so the shape stays where it
    // was.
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
    // Path and location travel in one request; the node's own points and location are not edited
    // here.
    shapepoints::requestGeometryAndLocation(
        this, &g_PropDef_PathData, stream.m_buffer,
        tPoint<float>(c.x + m_location.x - offset.x, c.y + m_location.y - offset.y));
}

void ICustomShape2d::Write(Storage& out) {
    ALocatedShape::Write(out);
    writeFrameAttributes(&m_frame, out);
    writeFillAttributes(&m_fill, out);
    m_path.Write(out);
    writeGeoPoint(m_location, out);
}

void ICustomShape2d::Read(FileBase* file, Storage& in) {
    ALocatedShape::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    readFrameAttributes(&m_frame, in, int(version));
    readFillAttributes(&m_fill, in, int(version));
    IGeoPath2d path;
    // A malformed record leaves the stream short of the path's bounds: the location read after it would
    // come from the wrong place, so the read fails instead.
    if (!path.Read(version, in))
        throw IException(IException::kGeneral, "ICustomShape2d: malformed path record");
    readGeoPoint(m_location, in);
    // Installed last, when the pen, fill and location already hold the values from the file.
    setPath2dInternal(path);
}

unsigned int ICustomShape2d::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_PathData) {
        MemStorage stream(true);
        m_path.Write(stream);
        out.emplace_back(nullptr, info, IVariant(stream.m_buffer));
        return 1;
    }
    return ALocatedShape::Get(info, out, as);
}

unsigned int ICustomShape2d::Set(std::vector<IProperty>::iterator& it,
                                 std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    if (it->info == &g_PropDef_PathData) {
        const ByteString bytes = it->value.toBlob();
        // The iterator moves on before parsing, so a malformed record still counts as one consumed
        // entry and the caller does not meet it again.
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
    return ALocatedShape::Set(it, end);
}
