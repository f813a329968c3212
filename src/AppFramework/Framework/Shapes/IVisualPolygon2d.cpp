/*
 * Keeps a point list and a location apart: points enter through SetPolygon, a property blob or a
 * file and end in installPoints, while files carry the location as the node's rectangle. Read must
 * follow the order Write uses: base record, points, frame, fill. It then brings older records to
 * the current form before installing them.
 */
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

IVisualPolygon2d::IVisualPolygon2d(const char* name) : ALocatedPolygon(name) {
    setClassFlag(kBoxPick, false);
    setClassFlag(kAllowPenScaling, true);
    setClassFlag(kShapeClosed, true);
    installPoints(IGeoPolygon2d());
}

const ISceneGNodeClassDescription& IVisualPolygon2d::GetClassInfoS() {
    return NodeClasses::IVisualPolygon2d;
}

void IVisualPolygon2d::Visit(IVisitor& visitor) {
    visitor.Visit_IVisualPolygon2d(*this);
}

void IVisualPolygon2d::SetPolygon(const IGeoPolygon2d& points) {
    // An equal list is skipped, so a caller that changes points must pass a separate list, not an
    // edited m_points.
    if (points != m_points)
        installPoints(points);
}

// Touches neither the rectangles nor the bounds; the caller has to bring those in line, as the
// pen's Reset does.
void IVisualPolygon2d::clearPoints() {
    m_points.clear();
    m_unitPoints.clear();
    m_canvasPoints.clear();
}

void IVisualPolygon2d::SetIsClosed(bool closed) {
    setClosed(closed);
}

void IVisualPolygon2d::Write(Storage& out) {
    const tRect<float> rect = m_rect;
    // The base record carries the rectangle, so it is shrunk to the location for the call and put
    // back afterwards. A location of (40, 30) is written as a rectangle with all corners there,
    // and the midpoint taken in Read gives (40, 30) again.
    m_rect = tRect<float>(m_location.x, m_location.y, m_location.x, m_location.y);
    ALocatedPolygon::Write(out);
    m_rect = rect;
    writeGeoPoly(m_points, out);
    writeFrameAttributes(&m_frame, out);
    writeFillAttributes(&m_fill, out);
}

void IVisualPolygon2d::Read(FileBase* file, Storage& in) {
    ALocatedPolygon::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    IGeoPolygon2d points;
    readGeoPoly(points, in);
    readFrameAttributes(&m_frame, in, int(version));
    readFillAttributes(&m_fill, in, int(version));
    if (version > kPointsInParentUpTo) {
        m_location = tPoint<float>((m_rect.left + m_rect.right) * 0.5f, (m_rect.top + m_rect.bottom) * 0.5f);
    } else {
        // Points (10, 10) and (30, 50) give the location (20, 30) and become (-10, -20) and (10,
        // 20).
        m_location = points.CalcBBoxCenter();
        for (tPoint<float>& p : points)
            p = tPoint<float>(p.x - m_location.x, p.y - m_location.y);
    }
    // The shift above keeps equal points equal, so the test works for both layouts. The repeated
    // point stays in the list.
    if (version <= kClosedByRepeatUpTo && points.size() >= 3 && points.front().x == points.back().x &&
        points.front().y == points.back().y)
        setClosed(true);
    installPoints(points);
}

unsigned int IVisualPolygon2d::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_PolyPoints) {
        MemStorage stream(true);
        writeGeoPoly(m_points, stream);
        out.emplace_back(nullptr, info, IVariant(stream.m_buffer));
        return 1;
    }
    return ALocatedPolygon::Get(info, out, as);
}

unsigned int IVisualPolygon2d::Set(std::vector<IProperty>::iterator& it,
                                   std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    if (it->info == &g_PropDef_PolyPoints) {
        const ByteString bytes = it->value.toBlob();
        ++it;
        // Filled apart from m_points, so a failed read leaves the shape as it was; the entry is
        // already consumed and counts as handled.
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
    return ALocatedPolygon::Set(it, end);
}
