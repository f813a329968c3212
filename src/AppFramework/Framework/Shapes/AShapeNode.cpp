/*
 * Holds the pen and brush of a shape and turns each change to them into property reports, redraws
 * and, for the pen, a bounds change. Both the direct setters and the property-list Set store the
 * new value first, then pass the old and new values to onPropPenChanged or onPropBrushChanged,
 * which work out what differs. The pen also decides how far padCanvasRectForPen grows the canvas
 * rectangle. DrawScope brackets the drawing done by derived shapes. Properties not handled here go
 * on to AVisualRect.
 */
#include "AppFramework/Framework/Shapes/AShapeNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "AppFramework/Framework/Properties/CompoundProps.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"

namespace {

// The colour part of a change report: the channels and HSL values that differ, then the aggregates.
void shapeColourChanges(const IRGB& a, const IRGB& b, std::vector<const _data_member_info*>& changed) {
    if (a.alpha != b.alpha)
        changed.push_back(&g_PropDef_ColorAlpha);
    if (a.red != b.red)
        changed.push_back(&g_PropDef_ColorRed);
    if (a.green != b.green)
        changed.push_back(&g_PropDef_ColorGreen);
    if (a.blue != b.blue)
        changed.push_back(&g_PropDef_ColorBlue);
    // The HSL values are compared apart from the channels because one can change without the
    // other: a grey made lighter changes red, green, blue and lightness, but not saturation.
    if (a.GetHue() != b.GetHue())
        changed.push_back(&g_PropDef_ColorHue);
    if (a.GetSaturation() != b.GetSaturation())
        changed.push_back(&g_PropDef_ColorSaturation);
    if (a.GetLightness() != b.GetLightness())
        changed.push_back(&g_PropDef_ColorLightness);
    // The aggregates are added without a test, so the caller must have checked that the colours
    // differ.
    changed.push_back(&g_PropDef_ColorRgb);
    changed.push_back(&g_PropDef_ColorHSL);
    changed.push_back(&g_PropDef_ColorRgbHsl);
}

} // namespace

AShapeNode::AShapeNode(const char* name) : AVisualRect(name) {}

AShapeNode::DrawScope::DrawScope(APrimitiveRenderer2d& drawer, const IDrawContext& ctx) : m_drawer(drawer) {
    m_drawer.BeginDraw();
    // A reference into the drawer's render context, so the assignment below changes the drawer's
    // own flag. The old value is saved first for the destructor.
    bool& key = m_drawer.GetRenderContext().m_colorKey;
    m_savedColorKey = key;
    key = ctx.m_alphaWrite;
}

AShapeNode::DrawScope::~DrawScope() {
    // Undone in reverse order: the flag goes back before EndDraw closes the drawing that BeginDraw
    // opened.
    m_drawer.GetRenderContext().m_colorKey = m_savedColorKey;
    m_drawer.EndDraw();
}

const ISceneGNodeClassDescription& AShapeNode::GetClassInfoS() {
    return NodeClasses::AShapeNode;
}

void AShapeNode::ConvertToPath(IGeoPath2d& path) {
    path.Reset();
}

void AShapeNode::SetFrameAttributes(const IPenAttributes& pen) {
    if (pen == m_frame)
        return;
    // The old pen is copied before the assignment because the report compares both. m_frame
    // already holds the new pen when listeners are called.
    const IPenAttributes old = m_frame;
    m_frame = pen;
    onPropPenChanged(old, m_frame);
}

void AShapeNode::SetFillAttributes(const IBrushAttributes& brush) {
    if (brush == m_fill)
        return;
    const IBrushAttributes old = m_fill;
    m_fill = brush;
    onPropBrushChanged(old, m_fill);
}

void AShapeNode::onPropPenChanged(const IPenAttributes& o, const IPenAttributes& n) {
    if (o == n)
        return;
    std::vector<const _data_member_info*> changed;
    // Individual parts are listed before the whole pen. A change of width alone reports PenWidth
    // and then Pen, with no colour entries.
    if (!(o.m_color == n.m_color)) {
        shapeColourChanges(o.m_color, n.m_color, changed);
        changed.push_back(&g_PropDef_PenColor);
    }
    if (o.m_width != n.m_width)
        changed.push_back(&g_PropDef_PenWidth);
    if (o.m_style != n.m_style)
        changed.push_back(&g_PropDef_PenStyle);
    if (o.m_alignment != n.m_alignment)
        changed.push_back(&g_PropDef_PenAlignment);
    if (o.m_capStyle != n.m_capStyle)
        changed.push_back(&g_PropDef_PenCapStyle);
    if (o.m_startArrowHead != n.m_startArrowHead)
        changed.push_back(&g_PropDef_PenStartArrowHead);
    if (o.m_endArrowHead != n.m_endArrowHead)
        changed.push_back(&g_PropDef_PenEndArrowHead);
    if (o.m_joinStyle != n.m_joinStyle)
        changed.push_back(&g_PropDef_PenJoinStyle);
    if (o.m_dashCapStyle != n.m_dashCapStyle)
        changed.push_back(&g_PropDef_PenDashCapStyle);
    if (o.m_dashOffset != n.m_dashOffset)
        changed.push_back(&g_PropDef_PenDashOffset);
    if (o.m_customDashPattern != n.m_customDashPattern)
        changed.push_back(&g_PropDef_CustomDashPattern);
    changed.push_back(&g_PropDef_Pen);
    // Width and arrowheads feed the canvas padding, so a pen change can alter the bounds. The
    // brush report has no such call because the fill plays no part in the padding.
    onBoundsChanged();
    markForRedraw();
    onPropertiesChanged(changed);
}

void AShapeNode::onPropBrushChanged(const IBrushAttributes& o, const IBrushAttributes& n) {
    if (o == n)
        return;
    std::vector<const _data_member_info*> changed;
    const bool colour = !(o.m_color == n.m_color);
    if (o.m_color.alpha != n.m_color.alpha)
        changed.push_back(&g_PropDef_PaintAlpha);
    if (colour)
        changed.push_back(&g_PropDef_PaintColor);
    bool gradient = false;
    // Records a differing gradient part and remembers that there was one, so the aggregate is
    // added once at the end. Moving just the first gradient point reports GradientColor1Loc and
    // then GradientAttr.
    auto note = [&](bool differs, const _data_member_info* info) {
        if (differs) {
            changed.push_back(info);
            gradient = true;
        }
    };
    note(o.m_useGradient != n.m_useGradient, &g_PropDef_UseGradient);
    note(o.m_gradientType != n.m_gradientType, &g_PropDef_GradientType);
    note(!(o.m_gradientColor1 == n.m_gradientColor1), &g_PropDef_GradientColor1);
    note(o.m_gradientLoc1X != n.m_gradientLoc1X || o.m_gradientLoc1Y != n.m_gradientLoc1Y,
         &g_PropDef_GradientColor1Loc);
    note(!(o.m_gradientColor2 == n.m_gradientColor2), &g_PropDef_GradientColor2);
    note(o.m_gradientLoc2X != n.m_gradientLoc2X || o.m_gradientLoc2Y != n.m_gradientLoc2Y,
         &g_PropDef_GradientColor2Loc);
    if (colour)
        changed.push_back(&g_PropDef_Paint);
    if (gradient)
        changed.push_back(&g_PropDef_GradientAttr);
    markForRedraw();
    // The list stays empty if the brushes differ in a field not compared above; the shape is then
    // redrawn without a property report.
    if (!changed.empty())
        onPropertiesChanged(changed);
}

void AShapeNode::padCanvasRectForPen(const tRect<int>& rect, const ITransform2d& xform, bool forceDiagonal,
                                     bool corners, tRect<int>& out) const {
    const float w = float(m_frame.m_width);
    // The scale stays at 1 when pens keep their nominal canvas width, so the padding then ignores
    // the node's scaling.
    tPoint<float> scale(1.0f, 1.0f);
    if (AllowsPenScaling())
        xform.GetAxisScaling(scale);
    // Sides in 64 bits: canvas edges reach +-2^30, so a side reaches 2^31.
    const bool diagonalNeeded = forceDiagonal ||
                                double(scale.x) * w > double(int64_t(rect.right) - rect.left) ||
                                double(scale.y) * w > double(int64_t(rect.bottom) - rect.top);
    // The factor is half the square root of 2, the distance from the centre of a square one pen
    // width wide to its corner. Unless forced, it matters only where the scaled pen is wider than
    // a side of the rectangle.
    const float diagonal = diagonalNeeded ? 0.70711f * w : 0.0f;
    const float arrow =
        (!IsClosed() && (m_frame.m_startArrowHead || m_frame.m_endArrowHead)) ? 3.0f * w : 0.0f;
    const float corner = corners ? 1.5f * w : 0.0f;
    // The largest reach is taken, not the sum. An open shape with an arrowhead, a pen 4 wide and
    // corners on has reaches of 6, 12 and at most 2.83, so the pad is 12; at a scale of 2 that is
    // 24, or 25 pixels after rounding.
    const float pad = std::max({corner, arrow, diagonal});
    // Saturated so that a huge scale cannot overflow the integer edges.
    auto toPixels = [](float v) {
        const double c = std::ceil(double(v));
        // Written as a negated test so that NaN gives 0 as well, along with zero and negative
        // values. Positive values round up and gain one spare pixel: 6.2 becomes 8.
        if (!(c > 0.0))
            return 0;
        return c >= 1073741824.0 ? 1073741824 : int(c) + 1;
    };
    const int px = toPixels(scale.x * pad), py = toPixels(scale.y * pad);
    // The padded edges stay within the canvas pixel range (+-2^30) that CanvasPixels gives.
    auto edge = [](int64_t v) { return int(std::clamp<int64_t>(v, -1073741824, 1073741824)); };
    // The sums are made in 64 bits before clamping: a right edge of 2^30 with a pad of 2^30 gives
    // 2^31, which an int cannot hold, and comes back as 2^30.
    out = tRect<int>(edge(int64_t(rect.left) - px), edge(int64_t(rect.top) - py),
                     edge(int64_t(rect.right) + px), edge(int64_t(rect.bottom) + py));
}

bool AShapeNode::Get(VDictionary& out, bool all) {
    // Uses the static class info, so this level handles the shape node's own table even when the
    // object is of a derived class.
    GetProp(GetClassInfoS().m_props, out, all);
    return AVisualRect::Get(out, all);
}

bool AShapeNode::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return AVisualRect::Set(in);
}

unsigned int AShapeNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_AllowPenScaling) {
        out.emplace_back(nullptr, info, IVariant(AllowsPenScaling()));
        return 1;
    }
    // A count of zero means the property is not one of the pen's, so the brush and then the base
    // class are tried in turn.
    if (const unsigned int n = NodeProps::GetPropPen(info, out, m_frame))
        return n;
    if (const unsigned int n = NodeProps::GetPropBrush(info, out, m_fill))
        return n;
    return AVisualRect::Get(info, out, as);
}

unsigned int AShapeNode::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    {
        // SetPropPen writes straight into m_frame, so the old pen has to be copied beforehand for
        // the comparison. If the write leaves the pen equal, onPropPenChanged returns without a
        // report.
        const IPenAttributes old = m_frame;
        if (const unsigned int n = NodeProps::SetPropPen(it, end, m_frame)) {
            onPropPenChanged(old, m_frame);
            return n;
        }
    }
    {
        const IBrushAttributes old = m_fill;
        if (const unsigned int n = NodeProps::SetPropBrush(it, end, m_fill)) {
            onPropBrushChanged(old, m_fill);
            return n;
        }
    }
    // Reached when neither the pen nor the brush took the property; reading `it` here relies on a
    // zero result having left the iterator in place.
    if (it->info == &g_PropDef_AllowPenScaling) {
        const bool on = it->value.toBool();
        ++it;
        if (on != AllowsPenScaling()) {
            // The switch affects the bounds because it decides whether the pen padding is scaled:
            // at a scale of 2, a pad of 6 becomes 12 with scaling on and stays 6 with it off.
            onBoundsChanged();
            markForRedraw();
            setClassFlag(kAllowPenScaling, on);
            onPropertyChanged(&g_PropDef_AllowPenScaling);
        }
        // The property counts as consumed even when the switch already had this value, matching
        // the iterator that has moved past it.
        return 1;
    }
    return AVisualRect::Set(it, end);
}
