/*
 * Keeps a number and the place of a thumb part in step, in both directions. A new value goes
 * through setValue, which clamps it, sends the request and has adjustThumbLocation move the thumb;
 * a drag moves the thumb first, and dragCommand reads the value back from its place. Both
 * directions share the track that updateThumbPosParams computes, along with a snapshot of range,
 * value and guide rectangle that lets UpdateTraversal notice when the thumb must be placed again.
 * The thumb and guide are found at activation and are not owned, so setValue, the commands and the
 * update pass drop stale links before using them.
 */
#include "AppFramework/UI/Scrolling/UIScrollbar.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "AppFramework/UI/Behaviours/IDragCommandRequest.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Format versions at which the record changed.
constexpr uint32_t kIntegerValuesUpTo = 0x8000E;
// Records from this version on also carry the constraint, the receiver path and optional insets.
constexpr uint32_t kScrollbarSettingsFrom = 0x90019;
// Used both to find the parts and to check that they are still there. A check shallower than the
// search would drop a deep part as soon as it was found.
constexpr int kPartSearchDepth = 5;
constexpr tSceneNodeType kDragBehaviourType = 61;
constexpr tSceneNodeType kDropBehaviourType = 62;
constexpr tKey kBarButton = 1;
// A drag within this fraction of a track end lands exactly on it.
constexpr float kTrackEndSnap = 0.0001f;

// A cheap filter on the class category before the dynamic_cast, which has the last word.
bool isBarPartCategory(const ISceneGNode* node) {
    const uint32_t category = node->GetClassInfoV().m_category;
    return category == 0 || category == 6 || category == 9;
}

// Null for a failed search, a wrong category or a failed cast alike, so callers test only the
// result.
UIScreenComponent* asBarPart(ISceneGNode* node) {
    return node != nullptr && isBarPartCategory(node) ? dynamic_cast<UIScreenComponent*>(node) : nullptr;
}

// Looks at direct children only. The null for "none" passes through the callers' dynamic_cast as
// null.
ISceneGNode* firstBarChildOfType(const MGroup& group, tSceneNodeType type) {
    for (ISceneGNode* child : group.GetChildren())
        if (child->GetType() == type)
            return child;
    return nullptr;
}

// Command names match without regard to case, so "pageinc" steps like "PageInc".
bool isBarCommand(const QXString<char>& name, const char* text) {
    return strcasecmp(name.c_str(), text) == 0;
}

// Shortens [lo, hi] by the two insets, each at most `limit`; a crossed result collapses to its midpoint.
void barInsetSpan(float& lo, float& hi, float insetLo, float insetHi, float limit) {
    // Both new ends are computed before either is stored, so the midpoint can use them. For [0,
    // 100] with insets 80 and 60: a = 80, b = 40, they cross, and both ends become 60.
    const float a = lo + std::min(insetLo, limit);
    const float b = hi - std::min(insetHi, limit);
    lo = a;
    hi = b;
    if (lo > hi)
        lo = hi = (a + b) * 0.5f;
}

// The limit on each axis is the rectangle's full size, so an oversized inset moves an edge no
// further than the opposite edge. A negative inset passes the limit and widens the rectangle.
void barInsetRect(tRect<float>& r, const tRect<float>& insets) {
    const float w = r.right - r.left, h = r.bottom - r.top;
    barInsetSpan(r.left, r.right, insets.left, insets.right, w);
    barInsetSpan(r.top, r.bottom, insets.top, insets.bottom, h);
}

// Whether `node` is still in `group`'s subtree down to `depth` levels; compares pointers only, so a node
// that was deleted is never touched.
bool barSubtreeHolds(const MGroup& group, const ISceneGNode* node, int depth) {
    // A depth of 1 tests the direct children only; the recursion passes depth - 1, which bounds
    // the walk.
    if (depth <= 0)
        return false;
    for (ISceneGNode* child : group.GetChildren()) {
        if (child == node)
            return true;
        if (const MGroup* sub = child->GetGroupInterface(); sub != nullptr && barSubtreeHolds(*sub, node, depth - 1))
            return true;
    }
    return false;
}

bool barAllFinite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

const ISceneGNodeClassDescription& UIScrollbar::GetClassInfoS() {
    return NodeClasses::UIScrollbar;
}

UIScrollbar::UIScrollbar(const char* name) : UIScreenComponent(name) {}

// Leaves the copying of the members to the assignment operator, so a new member has to be added in
// one place only.
UIScrollbar::UIScrollbar(const UIScrollbar& other) : UIScreenComponent(other) {
    *this = other;
}

UIScrollbar& UIScrollbar::operator=(const UIScrollbar& other) {
    if (this == &other)
        return *this;
    UIScreenComponent::operator=(other);
    m_min = other.m_min;
    m_max = other.m_max;
    m_value = other.m_value;
    m_thumbLength = other.m_thumbLength;
    m_unitInc = other.m_unitInc;
    m_pageInc = other.m_pageInc;
    m_lastPointer = other.m_lastPointer;
    m_guideInsets = other.m_guideInsets;
    m_constraint = other.m_constraint;
    m_mouseCaptured = other.m_mouseCaptured;
    m_snapMin = other.m_snapMin;
    m_snapMax = other.m_snapMax;
    m_snapValue = other.m_snapValue;
    m_snapOrientation = other.m_snapOrientation;
    m_snapGuide = other.m_snapGuide;
    m_trackStart = other.m_trackStart;
    m_trackEnd = other.m_trackEnd;
    m_sendCommandsTo = other.m_sendCommandsTo;
    // The source's parts belong to the source's tree. Until this bar is activated it counts as
    // having no thumb, and the track code leaves it alone.
    m_thumb = nullptr;
    m_guide = nullptr;
    return *this;
}

ISceneGNode* UIScrollbar::Clone() const {
    auto* copy = new UIScrollbar(*this);
    cloneChildren(copy);
    return copy;
}

void UIScrollbar::Visit(IVisitor& visitor) {
    visitor.Visit_UIScrollbar(*this);
}

// Prints nothing for the bar itself; the children continue two columns deeper.
void UIScrollbar::Dump(int indent) {
    for (ISceneGNode* child : m_children)
        child->Dump(indent + 2);
}

// Range and value

void UIScrollbar::dropStaleLinks() {
    // The thumb and guide are not owned: a part taken out of the bar's tree (or deleted with it) is let go.
    if (m_thumb != nullptr && !barSubtreeHolds(*this, m_thumb, kPartSearchDepth))
        m_thumb = nullptr;
    if (m_guide != nullptr && !barSubtreeHolds(*this, m_guide, kPartSearchDepth))
        m_guide = nullptr;
}

// An explicit constraint wins. Otherwise the guide's longer side decides: 200 by 20 is horizontal,
// 20 by 200 vertical, and a square counts as horizontal.
int32_t UIScrollbar::effectiveOrientation() const {
    if (m_constraint == kVertical || m_constraint == kHorizontal)
        return m_constraint;
    if (m_guide != nullptr) {
        tRect<float> r;
        m_guide->GetRect(r);
        return r.right - r.left >= r.bottom - r.top ? kHorizontal : kVertical;
    }
    return kVertical;
}

// Clamps the value without sending a request, unlike setValue. An upper end below the lower one
// gives an empty range at the lower end: (10, 5) becomes 10..10 with the value 10.
void UIScrollbar::SetMinMax(float lo, float hi) {
    if (!barAllFinite({lo, hi}))
        return;
    // Only a change of length places the thumb at once. A shift such as 0..100 to 50..150 is
    // picked up by the next UpdateTraversal, because the minimum then differs from the snapshot.
    const float oldLength = m_max - m_min;
    const float oldValue = m_value;
    m_min = lo;
    m_max = lo > hi ? lo : hi;
    if (lo > m_value)
        m_value = lo;
    else if (m_value > m_max)
        m_value = m_max;
    if (m_max - m_min != oldLength)
        adjustThumbLocation();
    else if (m_value != oldValue)
        onPropertyChanged(&g_PropDef_ThumbPosition);
}

void UIScrollbar::setValue(float value, bool adjustThumb) {
    dropStaleLinks();
    if (!std::isfinite(value))
        return;
    // Clamping comes before the comparison, so pushing past an end that is already reached counts
    // as no change and sends nothing.
    const float c = m_min > value ? m_min : (value > m_max ? m_max : value);
    // This also ends the echo between bar and form: the form answers a request by setting the same
    // value again, which stops here.
    if (c == m_value)
        return;
    // Built before the value is stored, because it carries the old value as well as the new one.
    IScrollerValueCmdRequest request(effectiveOrientation() == kHorizontal, this, m_value, c);
    // Stored before sending, so that a receiver which calls back into setValue meets the new
    // value. Such a call may change the value again, and the thumb is then placed by the latest
    // one.
    m_value = c;
    sendScrollCommand(request);
    // A drag passes false, as the thumb already stands where the pointer put it; the change is
    // then only announced.
    if (adjustThumb)
        adjustThumbLocation();
    else
        onPropertyChanged(&g_PropDef_ThumbPosition);
}

void UIScrollbar::SetUnitIncrement(float step) {
    if (std::isfinite(step))
        m_unitInc = step;
}

void UIScrollbar::SetPageIncrement(float step) {
    if (std::isfinite(step))
        m_pageInc = step;
}

// Only the text is kept. It is resolved at each send, so it may name a node that does not exist
// yet.
void UIScrollbar::SetSendCommandsTo(const QXString<char>& path) {
    if (path == m_sendCommandsTo)
        return;
    m_sendCommandsTo = path;
    onPropertyChanged(&g_PropDef_SendCommandsTo);
}

void UIScrollbar::sendScrollCommand(ICommandSGRoutedRequest& request) {
    // Calls the base class's handler directly, so the bar does not try to interpret its own
    // request.
    if (m_sendCommandsTo.empty()) {
        UIScreenComponent::OnCommand(request);
        return;
    }
    ISceneGNode* receiver = nullptr;
    // "G Panel" looks up the global reference "Panel" in the scene; without a scene the receiver
    // stays null.
    if (m_sendCommandsTo.size() >= 2 && m_sendCommandsTo[0] == 'G' && m_sendCommandsTo[1] == ' ') {
        if (FileBase* scene = GetFileBase())
            receiver = scene->GetGlobalReference(UniqueString::Get(m_sendCommandsTo.substr(2)));
    } else {
        receiver = GetNodeFromPath(m_sendCommandsTo);
    }
    // A name that leads nowhere drops the request; it does not fall back to the route for an empty
    // path.
    if (receiver == nullptr)
        return;
    if (isBarPartCategory(receiver)) {
        if (auto* component = dynamic_cast<UIScreenComponent*>(receiver))
            component->OnCommand(request);
    } else if (receiver->GetClassInfoV().m_category == 7) {
        if (auto* scene = dynamic_cast<ISceneGraph*>(receiver))
            scene->OnCommand(request);
    }
    // Any other receiver (a timeline, a visual) swallows the request.
}

// The thumb track

void UIScrollbar::updateThumbPosParams() {
    dropStaleLinks();
    // Without both parts there is no track. The orientation -1 matches neither 1 nor 2, so
    // hasThumbPosChanged reports a change once the parts are there.
    if (m_thumb == nullptr || m_guide == nullptr) {
        m_snapMin = m_snapMax = m_snapValue = 0.0f;
        m_snapOrientation = -1;
        m_snapGuide = tRect<float>();
        m_trackStart = m_trackEnd = tPoint<float>();
        return;
    }
    // The snapshot that hasThumbPosChanged compares against; it must be taken together with the
    // track that is computed from it.
    m_snapMin = m_min;
    m_snapMax = m_max;
    m_snapValue = m_value;
    m_snapOrientation = effectiveOrientation();
    m_snapGuide = m_guide->GetFinalizedWorldRect();
    tRect<float> thumbRect;
    m_thumb->GetRect(thumbRect);
    tPoint<float> t;
    m_thumb->GetLocation(t);
    // The guide's insets and the drag behaviour's area are both taken off in world units, before
    // the result is converted to the guide's own coordinates.
    tRect<float> inner = m_snapGuide;
    barInsetRect(inner, m_guideInsets);
    if (auto* drag = dynamic_cast<IBehaviorDrag*>(firstBarChildOfType(*m_thumb, kDragBehaviourType)))
        barInsetRect(inner, drag->GetConstrainToArea());
    // A guide whose matrix cannot be inverted, for instance one scaled to zero, is treated as
    // untransformed.
    ITransform2d inverse;
    if (!inverse.InverseOf(m_guide->GetTransformMatrix()))
        inverse = ITransform2d();
    const tPoint<float> lt = inverse(tPoint<float>(inner.left, inner.top));
    const tPoint<float> rb = inverse(tPoint<float>(inner.right, inner.bottom));
    // The track holds places for the thumb's location, not for its edges. With an inner span of
    // 0..200 and a thumb reaching from 40 to 60 around location 50, the track runs from 10 to 190,
    // where the thumb's edges just touch the ends.
    m_trackStart = tPoint<float>(lt.x + (t.x - thumbRect.left), lt.y + (t.y - thumbRect.top));
    m_trackEnd = tPoint<float>(rb.x - (thumbRect.right - t.x), rb.y - (thumbRect.bottom - t.y));
}

void UIScrollbar::adjustThumbLocation() {
    updateThumbPosParams();
    if (m_thumb == nullptr || m_guide == nullptr)
        return;
    // An empty range would divide by zero, so the thumb goes to the start. With range 0..200,
    // value 50 and track 10..190, f is 0.25 and the thumb lands at 55.
    const float f = m_snapMin == m_snapMax ? 0.0f : (m_snapValue - m_snapMin) / (m_snapMax - m_snapMin);
    // The current location supplies the other axis, so the thumb moves along the guide only.
    tPoint<float> at;
    m_thumb->GetLocation(at);
    if (m_snapOrientation == kHorizontal)
        at.x = m_trackStart.x + f * (m_trackEnd.x - m_trackStart.x);
    else
        at.y = m_trackStart.y + f * (m_trackEnd.y - m_trackStart.y);
    m_thumb->SetJointTranslation(at.x, at.y, 0.0f);
    onPropertyChanged(&g_PropDef_ThumbPosition);
}

// Exact comparison is right here because the snapshot holds plain copies. The thumb's own location
// is not compared, so moving just the thumb does not trigger a new placement.
bool UIScrollbar::hasThumbPosChanged() const {
    if (m_guide == nullptr)
        return false;
    const tRect<float> g = m_guide->GetFinalizedWorldRect();
    return m_min != m_snapMin || m_max != m_snapMax || m_value != m_snapValue ||
           effectiveOrientation() != m_snapOrientation || g.left != m_snapGuide.left ||
           g.top != m_snapGuide.top || g.right != m_snapGuide.right || g.bottom != m_snapGuide.bottom;
}

// Catches changes that placed nothing at once: a guide that moved or was resized, a shifted range,
// a new constraint.
void UIScrollbar::UpdateTraversal(const IUpdateContext& ctx) {
    dropStaleLinks();
    if (m_thumb != nullptr && m_guide != nullptr && hasThumbPosChanged())
        adjustThumbLocation();
    UIScreenComponent::UpdateTraversal(ctx);
}

// Activation, events and commands

void UIScrollbar::onActiveTraversal(bool active) {
    // Read before the base class takes over the new state; a traversal that changes nothing stops
    // below.
    const bool was = IsActive();
    UIScreenComponent::onActiveTraversal(active);
    if (was == active)
        return;
    dropStaleLinks();
    if (active) {
        m_thumb = asBarPart(SearchForDescendant(kPartSearchDepth, UniqueString::Get("Thumb")));
        m_guide = asBarPart(SearchForDescendant(kPartSearchDepth, UniqueString::Get("Guide")));
        // A bar without a thumb sends no activation request, so no form links it.
        if (m_thumb == nullptr)
            return;
        if (m_guide != nullptr) {
            // Cleared first, so that a guide without a drop behaviour does not keep the insets of
            // an earlier one.
            m_guideInsets = tRect<float>();
            if (auto* drop = dynamic_cast<IBehaviorDrop*>(firstBarChildOfType(*m_guide, kDropBehaviourType)))
                m_guideInsets = drop->GetInsets();
        }
        const float length = effectiveOrientation() == kHorizontal ? m_thumb->GetWidth() : m_thumb->GetHeight();
        m_thumbLength = std::max(0.0f, length);
        adjustThumbLocation();
    }
    // Goes out before the value, so that a form has linked the bar and given it range and position
    // by the time the value arrives.
    IScrollerActivationCmdRequest activation(this, active, effectiveOrientation());
    sendScrollCommand(activation);
    // The value goes out again, so that the receiver takes it over (receivers ignore a previous value of -1).
    const float value = m_value;
    // setValue ignores an unchanged value, so the stored one is moved off by 1 first: for 30 the
    // request says 29 to 30. The value is read after the activation request, as the receiver may
    // have changed it.
    m_value = value - 1.0f;
    setValue(value, true);
}

bool UIScrollbar::HandleEvent(IEvent* event) {
    if (event == nullptr || !IsInputEnabled())
        return false;
    // Kept for every event the bar is offered, since "Page" later compares it with the thumb.
    m_lastPointer = tPoint<int>(event->m_x, event->m_y);
    if (event->m_type == IEvent::kButtonPressed && event->m_key == kBarButton) {
        // The flag is set only when the runtime grants the capture, so a release gives back only
        // what was taken. The press is consumed either way.
        if (m_mouseCaptured == 0 && WidgetRuntime::installed().CaptureMouse(true, this))
            m_mouseCaptured = 1;
        return true;
    }
    // The release of any button ends the capture.
    if (event->m_type == IEvent::kButtonReleased) {
        if (m_mouseCaptured != 0) {
            WidgetRuntime::installed().CaptureMouse(false, this);
            m_mouseCaptured = 0;
        }
        return true;
    }
    return false;
}

// A zero increment lets the command travel on through the base class. Any other amount consumes
// it, even at an end of the range where the value cannot move.
bool UIScrollbar::step(float amount, ICommandSGRoutedRequest& request) {
    if (amount == 0.0f)
        return UIScreenComponent::OnCommand(request);
    setValue(m_value + amount, true);
    return true;
}

bool UIScrollbar::OnCommand(ICommandSGRoutedRequest& request) {
    dropStaleLinks();
    const QXString<char> name = request.GetCommandName();
    if (isBarCommand(name, "Inc"))
        return step(m_unitInc, request);
    if (isBarCommand(name, "Dec"))
        return step(-m_unitInc, request);
    if (isBarCommand(name, "PageInc"))
        return step(m_pageInc, request);
    if (isBarCommand(name, "PageDec"))
        return step(-m_pageInc, request);
    // Pages toward the last pointer position: with the thumb's top at 120 and the pointer at y 80
    // it goes back one page. A pointer on the thumb or beyond it pages forward.
    if (isBarCommand(name, "Page")) {
        if (m_thumb == nullptr)
            return UIScreenComponent::OnCommand(request);
        tRect<int> thumb;
        m_thumb->GetCanvasRect(thumb);
        const bool before = effectiveOrientation() == kHorizontal ? m_lastPointer.x < thumb.left
                                                                  : m_lastPointer.y < thumb.top;
        return step(before ? -m_pageInc : m_pageInc, request);
    }
    if (isBarCommand(name, IDragCommandRequest::kCommandText))
        return dragCommand(request);
    return UIScreenComponent::OnCommand(request);
}

bool UIScrollbar::dragCommand(ICommandSGRoutedRequest& request) {
    // Only a real drag command carries a type and a dragged item; a plain request of that name (a button's
    // command) goes on like any other.
    auto* drag = dynamic_cast<IDragCommandRequest*>(&request);
    if (drag == nullptr)
        return UIScreenComponent::OnCommand(request);
    // Other drag phases and foreign items are consumed without effect.
    if (drag->m_type != IDragCommandRequest::kDragOver || m_thumb == nullptr || drag->m_source != m_thumb)
        return true;
    const float before = m_value;
    if (m_guide != nullptr) {
        // The guide may have moved since the last placement, so the track is computed afresh
        // before the thumb's place is measured on it.
        updateThumbPosParams();
        tPoint<float> at;
        m_thumb->GetLocation(at);
        // The inverse of adjustThumbLocation: on the track 10..190 a thumb at 55 gives 45 / 180 =
        // 0.25, which is 50 in the range 0..200. A track of no length gives an infinity, which
        // snaps to an end, or a NaN, which setValue ignores.
        float f = m_snapOrientation == kHorizontal ? (at.x - m_trackStart.x) / (m_trackEnd.x - m_trackStart.x)
                                                   : (at.y - m_trackStart.y) / (m_trackEnd.y - m_trackStart.y);
        if (f < kTrackEndSnap)
            f = 0.0f;
        else if (f > 1.0f - kTrackEndSnap)
            f = 1.0f;
        setValue(m_snapMin + f * (m_snapMax - m_snapMin), false);
    }
    // A thumb pulled past an end that was already reached leaves the value as it was, so it is put
    // back on the track here.
    if (m_value == before)
        adjustThumbLocation();
    return true;
}

// Properties

unsigned int UIScrollbar::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_MinimumValue)
        return add(IVariant(m_min));
    if (info == &g_PropDef_MaximumValue)
        return add(IVariant(m_max));
    if (info == &g_PropDef_UnitIncrement)
        return add(IVariant(m_unitInc));
    if (info == &g_PropDef_PageIncrement)
        return add(IVariant(m_pageInc));
    if (info == &g_PropDef_ThumbPosition)
        return add(IVariant(m_value));
    if (info == &g_PropDef_SendCommandsTo)
        return add(IVariant(m_sendCommandsTo));
    // Reads back the orientation in effect, 1 or 2, never the stored 0.
    if (info == &g_PropDef_ScrollConstraint)
        return add(IVariant(int32_t(effectiveOrientation())));
    if (info == &g_PropDef_ThumbLength)
        return add(IVariant(m_thumbLength));
    return UIScreenComponent::Get(info, out, as);
}

unsigned int UIScrollbar::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end || it->info == nullptr)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& v = it->value;
    const PropertyTaker take(it);
    // Each end is set against the current other end, and a maximum below the minimum is raised to
    // it. To move a range down, set the minimum first: from 0..100, minimum -100 and then maximum
    // -50 give -100..-50.
    if (info == &g_PropDef_MinimumValue)
        return take([&] { SetMinMax(v.toFloat32(), m_max); });
    if (info == &g_PropDef_MaximumValue)
        return take([&] { SetMinMax(m_min, v.toFloat32()); });
    if (info == &g_PropDef_UnitIncrement)
        return take([&] { SetUnitIncrement(v.toFloat32()); });
    if (info == &g_PropDef_PageIncrement)
        return take([&] { SetPageIncrement(v.toFloat32()); });
    // Takes the full route, so a script's change reaches the receiver and moves the thumb.
    if (info == &g_PropDef_ThumbPosition)
        return take([&] { setValue(v.toFloat32(), true); });
    if (info == &g_PropDef_SendCommandsTo)
        return take([&] { SetSendCommandsTo(v.toString()); });
    // Stored as given; the next update sees the orientation differ from the snapshot and places
    // the thumb.
    if (info == &g_PropDef_ScrollConstraint)
        return take([&] { m_constraint = v.toInt32(); });
    if (info == &g_PropDef_ThumbLength)
        return take([&] {
            const float length = v.toFloat32();
            if (std::isfinite(length))
                m_thumbLength = std::max(0.0f, length);
        });
    return UIScreenComponent::Set(it, end);
}

bool UIScrollbar::Get(VDictionary& out, bool all) {
    return UIScreenComponent::Get(out, all);
}

bool UIScrollbar::Set(const VDictionary& in) {
    return UIScreenComponent::Set(in);
}

// Record

void UIScrollbar::Write(Storage& out) {
    // The order of the fields is the format; Read takes them back in the same order.
    UIScreenComponent::Write(out);
    out << m_min << m_max << m_value << m_thumbLength << m_unitInc << m_pageInc;
    out << static_cast<uint8_t>(m_constraint) << m_sendCommandsTo;
    // Insets go out whenever a side is not 0, symmetric ones included.
    const bool insets = m_insets.left != 0 || m_insets.top != 0 || m_insets.right != 0 || m_insets.bottom != 0;
    // The byte tells Read whether a rectangle follows.
    out << static_cast<uint8_t>(insets ? 1 : 0);
    if (insets)
        writeGeoRect(m_insets, out);
}

void UIScrollbar::Read(FileBase* file, Storage& in) {
    UIScreenComponent::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    float values[6];
    // Older records hold the same six values as 32-bit integers.
    if (version <= kIntegerValuesUpTo) {
        for (float& v : values) {
            int32_t n = 0;
            in >> n;
            v = static_cast<float>(n);
        }
    } else {
        for (float& v : values)
            in >> v;
    }
    // All six are checked before the first is stored, so a bad record leaves the bar's own numbers
    // as they were.
    for (float v : values)
        if (!std::isfinite(v))
            throw IException(IException::kInvalidArgument, "scroll bar: a value is not a finite number");
    m_min = values[0];
    m_max = values[1];
    m_value = values[2];
    m_thumbLength = values[3];
    m_unitInc = values[4];
    m_pageInc = values[5];
    // For an older record the constraint, receiver and insets keep the values they had.
    if (version >= kScrollbarSettingsFrom) {
        uint8_t constraint = 0, insets = 0;
        in >> constraint >> m_sendCommandsTo >> insets;
        m_constraint = constraint;
        if (insets != 0)
            readGeoRect(m_insets, in);
    }
    // The children may have been replaced, so the links wait for the next activation.
    m_thumb = nullptr;
    m_guide = nullptr;
}
