/*
 * Builds a stroke by appending points as they arrive, and lets property writes to the location
 * drive it: setting a location adds a point, and reading it gives the last one. AddPoint edits a
 * copy of the polygon's list and hands it to SetPolygon, while the anchor, slope and directions
 * carry the current straight run from call to call. Reset empties the list, which makes the next
 * point start a new stroke.
 */
#include "AppFramework/Framework/Shapes/IVisualPen.h"

#include <cmath>

#include "AppFramework/Framework/Files/PaintRecords.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"

IVisualPen::IVisualPen(const char* name) : IVisualPolygon2d(name) {
    setClassFlag(kAllowPenScaling, true);
    m_fill.m_color.alpha = 0;
    SetIsClosed(false);
}

IVisualPen::IVisualPen(const IVisualPen& other)
    : IVisualPolygon2d(other), m_anchor(other.m_anchor), m_runSlope(other.m_runSlope),
      m_runDirX(other.m_runDirX), m_runDirY(other.m_runDirY) {}

const ISceneGNodeClassDescription& IVisualPen::GetClassInfoS() {
    return NodeClasses::IVisualPen;
}

void IVisualPen::Reset() {
    markForRedraw();
    clearPoints();
    m_rect = tRect<float>();
    m_canvasRect = tRect<int>();
    SetLastCanvasRect(tRect<int>());
    onBoundsChanged();
}

void IVisualPen::onActiveTraversal(bool active) {
    AVisual::onActiveTraversal(active);
    Reset();
}

// A point that continues the run replaces the last one. With run slope 0.5, run directions 1 and
// 1, anchor (0, 0) and last point (2, 1), the point (4, 2) takes the place of (2, 1). The point
// (1, 0.5) has the same slope but goes back, so it becomes a new vertex and (2, 1) the new anchor.
void IVisualPen::AddPoint(const tPoint<float>& p, bool) {
    const size_t n = m_points.size();
    // Once the stroke is full, even a point that would only extend the run is dropped.
    if (n >= kMaxPoints)
        return;
    if (n == 0) {
        SetPolygon(IGeoPolygon2d{p});
        m_runSlope = 0.0f;
        m_anchor = p;
        m_newStroke = true;
        return;
    }
    const tPoint<float> last = m_points.back();
    if (p.x == last.x && p.y == last.y)
        return;
    const float slope =
        std::fabs(m_anchor.x - p.x) < 1e-7f ? kVertical : (m_anchor.y - p.y) / (m_anchor.x - p.x);
    // A copy is needed: SetPolygon compares with m_points and would install nothing if that list
    // had been edited in place.
    IGeoPolygon2d points(m_points);
    if (m_newStroke) {
        m_runSlope = slope;
        points.push_back(p);
    } else {
        const float dx = p.x - last.x < 0.0f ? -1.0f : 1.0f;
        const float dy = p.y - last.y < 0.0f ? -1.0f : 1.0f;
        const bool sameSlope =
            (slope == kVertical && m_runSlope == kVertical) || std::fabs(slope - m_runSlope) < 0.001f;
        if (sameSlope && dx == m_runDirX && dy == m_runDirY) {
            points.back() = p;
        } else {
            m_anchor = last;
            points.push_back(p);
            m_runDirX = dx;
            m_runDirY = dy;
        }
        m_runSlope = slope;
    }
    SetPolygon(points);
    m_newStroke = false;
}

void IVisualPen::Write(Storage& out) {
    // Calls AVisual directly, past the polygon's own record, so neither points nor fill are
    // written; Read has to take the same path.
    AVisual::Write(out);
    writeFrameAttributes(&m_frame, out);
}

void IVisualPen::Read(FileBase* file, Storage& in) {
    clearPoints();
    AVisual::Read(file, in);
    m_fill.m_color.alpha = 0;
    SetIsClosed(false);
    readFrameAttributes(&m_frame, in, int(NodeProps::formatVersionOf(file)));
    m_rect = tRect<float>();
    m_canvasRect = tRect<int>();
}

unsigned int IVisualPen::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    const tPoint<float> last = m_points.empty() ? tPoint<float>() : m_points.back();
    if (info == &g_PropDef_Location) {
        out.emplace_back(nullptr, info, IVariant(last.x));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(last.y));
        return 2;
    }
    if (info == &g_PropDef_LocationX || info == &g_PropDef_LocationY) {
        out.emplace_back(nullptr, info, IVariant(info == &g_PropDef_LocationX ? last.x : last.y));
        return 1;
    }
    return IVisualPolygon2d::Get(info, out, as);
}

unsigned int IVisualPen::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_Location) {
        if (end - it < 2)
            return 0;
        const tPoint<float> p(it[0].value.toFloat32(), it[1].value.toFloat32());
        it += 2;
        AddPoint(p);
        return 2;
    }
    // X followed by Y makes one point: after (1, 1), X = 5 adds (5, 1) and Y = 7 turns it into (5,
    // 7).
    if (info == &g_PropDef_LocationX) {
        const float x = it->value.toFloat32();
        ++it;
        AddPoint(tPoint<float>(x, m_points.empty() ? 0.0f : m_points.back().y));
        return 1;
    }
    if (info == &g_PropDef_LocationY) {
        const float y = it->value.toFloat32();
        ++it;
        if (m_points.empty())
            AddPoint(tPoint<float>(0.0f, y));
        else
            m_points.back().y = y; // corrected in place: the next point re-installs the list
        return 1;
    }
    return IVisualPolygon2d::Set(it, end);
}
