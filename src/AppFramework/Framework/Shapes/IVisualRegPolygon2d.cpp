/*
 * Holds a shape in two forms, five numbers and a vertex list, and keeps them in step. A setter
 * corrects its number, brings the apothem and inner radius in line where they depend on it,
 * regenerates the vertices with updatePath and announces the properties. SetPolygon goes the other
 * way and derives the numbers from the vertices. Both ways end in installPoints. Files hold both
 * forms, and loading installs the stored vertices without regenerating them.
 */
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

IVisualRegPolygon2d::IVisualRegPolygon2d(const char* name) : ALocatedPolygon(name) {
    m_points.reserve(10);
    m_unitPoints.reserve(10);
    m_canvasPoints.reserve(10);
    setClassFlag(kShapeClosed, true);
    setClassFlag(kAllowPenScaling, true);
    setClassFlag(kBoxPick, false);
    installPoints(IGeoPolygon2d());
}

const ISceneGNodeClassDescription& IVisualRegPolygon2d::GetClassInfoS() {
    return NodeClasses::IVisualRegPolygon2d;
}

void IVisualRegPolygon2d::Visit(IVisitor& visitor) {
    visitor.Visit_IVisualRegPolygon2d(*this);
}

// Distance from the centre to the middle of a side, cos(180 / sides) times the radius: radius 10
// gives 5 for three sides and 8.09 for five.
double IVisualRegPolygon2d::apothemFor(double radius) const {
    // No sides gives an infinite angle and a NaN apothem, which the fitting below leaves alone.
    return std::cos((360.0 / (2.0 * double(m_numSides))) * kRadiansPerDegree) * radius;
}

// Needs m_apothem to be current, so callers set it first. A star's radius is only ever lowered:
// with outer radius 10 and inner radius 6, going from five sides to three cuts it to 5, and going
// back leaves it at 5. A NaN apothem changes nothing, as std::min then returns its first argument
// and the polygon's test is false.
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
    // Runs for an unchanged count too, which replaces vertices that were set directly or
    // stretched.
    updatePath();
    onPropertiesChanged({&g_PropDef_NumSides, &g_PropDef_InnerRadius});
}

void IVisualRegPolygon2d::setAngle(int32_t value) {
    // The remainder keeps the sign, so -30 stays -30 and is raised to 330, while 750 gives 30; the
    // stored angle is 0 to 359 whole degrees.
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
    // A radius beyond the apothem is refused, not cut down: five sides with outer radius 10 accept
    // 8 but not 9. The negated test lets a positive radius through while the apothem is NaN.
    if (value > 0.0 && value != m_innerRadius && !(value > m_apothem))
        m_innerRadius = value;
    updatePath();
    onPropertiesChanged({&g_PropDef_OuterRadius, &g_PropDef_InnerRadius});
}

void IVisualRegPolygon2d::setStar(bool value) {
    if (value != m_bStar) {
        m_bStar = value;
        m_apothem = apothemFor(m_outerRadius);
        // Five sides with outer radius 10 start a star at 6.07, and turning the star off returns
        // to 8.09.
        const double inner = value ? 0.75 * m_apothem : m_apothem;
        if (inner > 0.0)
            m_innerRadius = inner;
    }
    updatePath();
    onPropertiesChanged({&g_PropDef_IsStar, &g_PropDef_InnerRadius});
}

void IVisualRegPolygon2d::updatePath() {
    m_points.clear();
    // A count read from a file may exceed what the setters allow: at most kMaxSides are generated.
    const int32_t n = std::clamp(m_numSides, 0, kMaxSides);
    const int32_t count = m_bStar ? 2 * n : n;
    if (count > 0) {
        const float s = float((360.0 / double(n)) * kRadiansPerDegree);
        const float step = m_bStar ? float(double(s) * 0.5) : s;
        // Half a sector past 90 degrees puts the middle of a side, or a star's inner vertex, in
        // the 90 degree direction when the angle is 0. Four sides start at 135 degrees; a
        // five-pointed star starts at 126 and steps by 36.
        float theta = float((double(float(m_polyAngle)) + 90.0) * kRadiansPerDegree + double(s) * 0.5);
        const float outer = float(m_outerRadius), inner = float(m_bStar ? m_innerRadius : m_outerRadius);
        m_points.reserve(size_t(count));
        for (int32_t k = 0; k < count; ++k) {
            const float r = (k % 2 == 0) ? outer : inner;
            m_points.emplace_back(std::cos(theta) * r, std::sin(theta) * r);
            theta += step;
        }
    }
    if (!m_canvasPoints.empty()) {
        // Re-centre on where the shape was last drawn: the vertices are canvas-sized offsets mapped into the
        // parent's space, placed about the drawn centroid mapped the same way.
        ITransform2d toParent;
        GetCanvasToWorldTransform(toParent, true);
        const tPoint<float> centre = toParent(m_canvasPoints.CalcCentroid());
        for (tPoint<float>& v : m_points) {
            // Only the linear part applies to a vertex, as the offset is already in the centre.
            // With a and d at 0.5, b and c at 0, a centre of (50, 30) and a location of (40, 30),
            // the vertex (10, 0) becomes (15, 0).
            const float x = toParent.a * v.x + toParent.b * v.y, y = toParent.c * v.x + toParent.d * v.y;
            v = tPoint<float>(x + centre.x - m_location.x, y + centre.y - m_location.y);
        }
    }
    installPoints(IGeoPolygon2d(m_points));
}

// The corners (0, 0), (6, 0), (6, 8), (0, 8) have their centre at (3, 4) with the first corner 5
// away, giving outer radius 5, four sides and apothem 3.54. An irregular list lasts only until
// updatePath builds a regular shape from these numbers.
void IVisualRegPolygon2d::SetPolygon(const IGeoPolygon2d& vertices) {
    if (vertices == m_points)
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
        // Fewer than three vertices count as three sides here, though the list itself is installed
        // as given.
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
    installPoints(vertices);
}

void IVisualRegPolygon2d::Write(Storage& out) {
    ALocatedPolygon::Write(out);
    // The vertices are stored beside the numbers because a stretched or directly set shape cannot
    // be rebuilt from them.
    writeGeoPoly(m_points, out);
    writeFrameAttributes(&m_frame, out);
    writeFillAttributes(&m_fill, out);
    out << m_numSides << m_polyAngle << m_innerRadius << m_outerRadius << m_apothem << m_bStar;
}

void IVisualRegPolygon2d::Read(FileBase* file, Storage& in) {
    ALocatedPolygon::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    IGeoPolygon2d vertices;
    readGeoPoly(vertices, in);
    readFrameAttributes(&m_frame, in, int(version));
    readFillAttributes(&m_fill, in, int(version));
    in >> m_numSides >> m_polyAngle >> m_innerRadius >> m_outerRadius >> m_apothem >> m_bStar;
    installPoints(vertices);
}

unsigned int IVisualRegPolygon2d::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_PolyPoints) {
        MemStorage stream(true);
        writeGeoPoly(m_points, stream);
        out.emplace_back(nullptr, info, IVariant(stream.m_buffer));
        return 1;
    }
    if (info == &g_PropDef_NumSides) {
        out.emplace_back(nullptr, info, IVariant(int(m_numSides)));
        return 1;
    }
    if (info == &g_PropDef_PolyAngle || info == &g_PropDef_OuterRadius || info == &g_PropDef_InnerRadius) {
        const double v = info == &g_PropDef_PolyAngle     ? m_polyAngle
                         : info == &g_PropDef_OuterRadius ? m_outerRadius
                                                          : m_innerRadius;
        out.emplace_back(nullptr, info, IVariant(v));
        return 1;
    }
    if (info == &g_PropDef_IsStar) {
        out.emplace_back(nullptr, info, IVariant(m_bStar));
        return 1;
    }
    return ALocatedPolygon::Get(info, out, as);
}

unsigned int IVisualRegPolygon2d::Set(std::vector<IProperty>::iterator& it,
                                      std::vector<IProperty>::iterator& end) {
    // The base gets the first try and must leave the iterator in place when it returns 0, since
    // the tests below read the same entry.
    if (const unsigned int n = ALocatedPolygon::Set(it, end))
        return n;
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& value = it->value;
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
        // Radii are taken as whole numbers though Get reports doubles, so an inner radius of 6.07
        // cannot be set back exactly.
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
