/*
 * Shows a movable window onto the form's children: m_viewing is the visible part in content units,
 * m_content the children's bounds plus borders, and m_viewTransform carries the scroll position to
 * the children. Scripts, the wheel, scroll bars and the initial placement scroll through ScrollTo,
 * which keeps the target within the content and passes it to setViewingArea; that rebuilds the
 * transform and updates the linked bars. Bounds changes only set m_contentDirty, and
 * updateContentArea measures at the next query or update. Scroll bars link themselves by
 * activation requests and then follow the form as it follows them. ScrollTo has no effect before
 * activation.
 */
#include "AppFramework/UI/Scrolling/UIScrollingForm.h"

#include <strings.h>

#include <cmath>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/CompoundProps.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace NodeProps {
extern unsigned int arBordersPropIDs[8];
}

namespace {

// Format versions at which the record changed.
constexpr uint32_t kLegacyFormUpTo = 0x90014;
// Up to this version two rectangles stand before the content rectangle; Read skips them.
constexpr uint32_t kSkippedRectsUpTo = 0x90018;
// From this version the borders are stored after the rotation.
constexpr uint32_t kBordersFrom = 0x90019;
// From this version the inertial switch, the constraint, the initial position and the scroller's
// own data follow.
constexpr uint32_t kInertialFrom = 0x90030;
// Up to this version Fixup derives the script method name from the method prefix.
constexpr uint32_t kLegacyScrolledNameUpTo = 0x9003F;
constexpr tSceneNodeType kScrollbarType = 27;
constexpr tSceneNodeType kCameraType = 24;
// While a field of one of these two types is being edited, the inertial scroller gets no events.
constexpr tSceneNodeType kSingleLineEditType = 31;
constexpr tSceneNodeType kMultiLineEditType = 32;
// The joint's "Rect" (201) and its four sides, in the order of the rectangle id arrays. The sides are the
// records of every rectangle's sides, the form's own "Rect" among them: one table serves all.
constexpr unsigned int kJointRectIDs[8] = {201, 128, 127, 130, 129, 0, 0, 0};

// Exact comparison: it recognises an unchanged rectangle and so ends the update chains early.
bool formRectsEqual(const tRect<float>& a, const tRect<float>& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

tRect<float> formRectMoved(const tRect<float>& r, float dx, float dy) {
    return tRect<float>(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
}

bool isFormCommand(const QXString<char>& name, const char* text) {
    return strcasecmp(name.c_str(), text) == 0;
}

// The shift along one axis that keeps [lo, hi] (the viewer) inside [clo, chi] (the content).
float formKeepInside(float lo, float hi, float clo, float chi) {
    // With content 0..500 a viewer at 450..550 gets -50 and one at -30..70 gets 30. The near edge
    // is tested after the far one and so wins. Content no longer than the viewer is pinned to the
    // start: content 0..80 and a viewer from 20 give -20.
    if (chi - clo > hi - lo) {
        float s = chi < hi ? chi - hi : 0.0f;
        if (clo > lo + s)
            s = clo - lo;
        return s;
    }
    return clo - lo;
}

// Stops the load on a NaN or infinity, which would otherwise enter the view transform.
float formReadFinite(Storage& in, const char* what) {
    float v = 0.0f;
    in >> v;
    if (!std::isfinite(v))
        throw IException(IException::kInvalidArgument, QXString<char>("scrolling form: ") + what);
    return v;
}

void formReadFiniteRect(Storage& in, tRect<float>& r, const char* what) {
    readGeoRect(r, in);
    if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) ||
        !std::isfinite(r.bottom))
        throw IException(IException::kInvalidArgument, QXString<char>("scrolling form: ") + what);
}

} // namespace

// The OnScrolled entry is index 0; the code that uses m_names[0] depends on that.
const std::array<DelegateNameInfo, 1>& UIScrollingForm::MethodTable() {
    static const std::array<DelegateNameInfo, 1> table{{
        {&g_PropDef_OnScrolledDelegate, "onScrolledDelegate", "OnScrolled"},
    }};
    return table;
}

const ISceneGNodeClassDescription& UIScrollingForm::GetClassInfoS() {
    return NodeClasses::UIScrollingForm;
}

UIScrollingForm::UIScrollingForm(const char* name) : UIScreenComponent(name) {
    m_sizeTo = kSizeToOwnRect;
    // Both flags are on by default. They are set directly in the word, so the change is announced
    // by hand below.
    m_subclassWord |= kAutoScrollToContent | kKeepViewerWithinContent;
    onPropertiesChanged(
        {&g_PropDef_ScrollerConstraint, &g_PropDef_AutoScrollToContent, &g_PropDef_KeepViewerWithinContent});
    // Scrolled content reaches beyond the form's rectangle and must not be drawn there.
    SetClipChildren(true);
}

// The linked bars and the inertial scroller are left out, since both are tied to the source: bars
// link themselves to the copy by their own activation requests. The initial-scroll flag is copied,
// so a copy of a placed form keeps its position.
UIScrollingForm::UIScrollingForm(const UIScrollingForm& other)
    : UIScreenComponent(other), m_content(other.m_content), m_viewing(other.m_viewing),
      m_viewport(other.m_viewport), m_viewTransform(other.m_viewTransform), m_rotation(other.m_rotation),
      m_zoom(other.m_zoom), m_storedPair(other.m_storedPair), m_borders(other.m_borders),
      m_constraint(other.m_constraint), m_initialScroll(other.m_initialScroll),
      m_initialScrollDone(other.m_initialScrollDone), m_contentDirty(other.m_contentDirty),
      m_inertialOn(other.m_inertialOn), m_names(other.m_names) {}

// Detached while the form still exists, so that a drag in progress gives up its capture.
UIScrollingForm::~UIScrollingForm() {
    m_inertial.AttachTo(nullptr);
}

ISceneGNode* UIScrollingForm::Clone() const {
    auto* copy = new UIScrollingForm(*this);
    cloneChildren(copy);
    return copy;
}

void UIScrollingForm::Visit(IVisitor& visitor) {
    visitor.Visit_UIScrollingForm(*this);
}

// Goes to MGroup directly, past the screen component's own check.
bool UIScrollingForm::Validate() {
    return MGroup::Validate();
}

// The view transform

void UIScrollingForm::rebuildViewTransform() {
    // With a viewport starting at 0 and a scroll x of 120 the offset is -120, which brings the
    // content at 120 to the viewport's left edge. The group's OnBoundsChanged is called instead of
    // the form's own, because scrolling does not change the content area and must not mark it
    // stale.
    const tPoint<float> s = scrollPoint();
    m_viewTransform.SetViaParametersTradition(tPoint<float>(m_viewport.left - s.x, m_viewport.top - s.y), s,
                                              m_rotation, m_zoom, m_zoom);
    // The children are placed anew: their bounds are due whatever the form's own place.
    MGroup::OnBoundsChanged();
    markRedraw();
}

// The matrix for the children: the form's own placement combined with the scroll. Code that needs
// the placement alone calls the base class's version, as OnSizeChanged does.
ITransform2d UIScrollingForm::GetTransformMatrix() const {
    ITransform2d full;
    full.Multiply(UIScreenComponent::GetTransformMatrix(), m_viewTransform);
    return full;
}

// Only marks the area stale, so many child changes before the next query cost one measurement.
void UIScrollingForm::OnBoundsChanged() {
    m_contentDirty = true;
    MGroup::OnBoundsChanged();
}

// Content and viewing areas

void UIScrollingForm::updateContentArea() {
    if (!m_contentDirty)
        return;
    // Cleared before the work: ScrollTo and updateScrollbarsRange below call this method again and
    // must return at once.
    m_contentDirty = false;
    // The children's bounds under the transform of the last frame, so that their cached bounds stay valid
    // for it, then back into content units by the form's own translation.
    IWorldBoundsTraversalContext ctx;
    ctx.m_transform = m_lastWorldTransform;
    tRect<float> b;
    // The former value is put back afterwards rather than false, so a caller that had already set
    // the flag keeps it.
    const bool ignoring = m_bIgnoreBoundsChanges;
    m_bIgnoreBoundsChanges = true;
    callChildrenWorldBoundsTraversal(ctx, false, nullptr, &b, nullptr);
    m_bIgnoreBoundsChanges = ignoring;
    const ITransform2d full = GetTransformMatrix();
    b = formRectMoved(b, -full.tx, -full.ty);
    tRect<float> candidate;
    // No extent at all means nothing to scroll: the content is taken to be what the viewer shows.
    if (b.right - b.left == 0.0f && b.bottom - b.top == 0.0f) {
        candidate = m_viewing;
    } else {
        // Borders widen the measured bounds, which lets the viewer scroll that far past the
        // children.
        candidate = tRect<float>(b.left - m_borders.left, b.top - m_borders.top, b.right + m_borders.right,
                                 b.bottom + m_borders.bottom);
        // Negative borders can turn the rectangle inside out: bounds 0..10 with -8 on both sides
        // give 8..2, and the area becomes empty.
        if (candidate.left > candidate.right || candidate.top > candidate.bottom)
            candidate = tRect<float>();
    }
    if (formRectsEqual(candidate, m_content))
        return;
    m_content = candidate;
    // Pulls the viewer back after the content shrank. With a viewer at 250..350 and content now
    // 0..300, dx is -50. Content smaller than the viewer aligns at its left and top: content 0..60
    // under 0..100 first gives -40, then 0.
    if (IsActive() && GetAutoScrollToKeepContentInView()) {
        const tRect<float>& c = m_content;
        const tRect<float>& v = m_viewing;
        float dx = c.right < v.right ? c.right - v.right : 0.0f;
        if (v.left + dx < c.left)
            dx = c.left - v.left;
        float dy = c.bottom < v.bottom ? c.bottom - v.bottom : 0.0f;
        if (v.top + dy < c.top)
            dy = c.top - v.top;
        // When the viewer has to move, the bars are updated on the way through ScrollTo and
        // setViewingArea.
        if (dx == 0.0f && dy == 0.0f)
            updateScrollbarsRange();
        else
            ScrollTo(tPoint<float>(v.left + dx, v.top + dy));
        return;
    }
    updateScrollbarsRange();
}

void UIScrollingForm::setViewingArea(const tRect<float>& area) {
    if (formRectsEqual(area, m_viewing))
        return;
    // Done before the old scroll point is read, since it may itself scroll the form.
    updateContentArea();
    const tPoint<float> old = scrollPoint();
    m_viewing = area;
    markRedraw();
    // The transform comes first, so that the bars' handlers find the form already in its new
    // position.
    rebuildViewTransform();
    updateScrollbarsRange();
    OnBoundsChanged();
    // OnBoundsChanged has just marked the content stale, but moving the viewer leaves the content
    // as it was, so another measurement would be wasted.
    m_contentDirty = false;
    const tPoint<float> now = scrollPoint();
    // A change of size alone moves no scroll point and announces none of the location properties.
    if (now.x == old.x && now.y == old.y)
        return;
    // Only the coordinate that moved is announced on its own; the two-value properties change in
    // either case.
    std::vector<const _data_member_info*> changed;
    if (now.x != old.x) {
        changed.push_back(&g_PropDef_ViewportLocationX);
        changed.push_back(&g_PropDef_ViewportScrollPointX);
    }
    if (now.y != old.y) {
        changed.push_back(&g_PropDef_ViewportLocationY);
        changed.push_back(&g_PropDef_ViewportScrollPointY);
    }
    changed.push_back(&g_PropDef_ViewportLocation);
    changed.push_back(&g_PropDef_ViewportScrollPoint);
    onPropertiesChanged(changed);
}

// Unlike the plain scrollPoint, this first brings the content up to date, which can move the
// viewer.
tPoint<float> UIScrollingForm::GetScrollPoint() {
    updateContentArea();
    return scrollPoint();
}

tRect<float> UIScrollingForm::GetContentArea() {
    updateContentArea();
    return m_content;
}

// Scrolling

void UIScrollingForm::ScrollTo(const tPoint<float>& p) {
    // A NaN would pass the comparisons below and end up in the viewing area.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    updateContentArea();
    const tPoint<float> old = scrollPoint();
    // The viewer is moved as a whole and keeps its size.
    tRect<float> n = formRectMoved(m_viewing, p.x - old.x, p.y - old.y);
    const tRect<float>& c = m_content;
    // Limits the target to the content: with content 0..1000 and a viewer 200 high, a y of 950
    // becomes 800. Empty content sets no limit.
    if (GetKeepViewerWithinContent() && !(c.right - c.left == 0.0f && c.bottom - c.top == 0.0f)) {
        const float sx = formKeepInside(n.left, n.right, c.left, c.right);
        const float sy = formKeepInside(n.top, n.bottom, c.top, c.bottom);
        n = formRectMoved(n, sx, sy);
    }
    // Asking for the current place does nothing, so the script method is not called for it.
    if (formRectsEqual(n, m_viewing))
        return;
    // A request made before activation is dropped, not remembered; the initial position decides
    // where the form starts.
    if (!IsActive() || !m_initialScrollDone)
        return;
    setViewingArea(n);
    onPropertyChanged(&g_PropDef_ViewportScrollPoint);
    const tPoint<float> now = scrollPoint();
    auto* scene = dynamic_cast<ISceneGraph*>(GetFileBase());
    // The script gets the distance really moved, after the limit, not the distance asked for.
    if (!m_names[0].empty() && scene != nullptr && scene->GetScriptObject() != 0)
        InvokeNodeMethodWithParams(
            m_names[0], {NodeProps::NodeValue(this), IVariant(now.x - old.x), IVariant(now.y - old.y)});
}

// The same limits apply as for ScrollTo, which also drops a non-finite sum.
void UIScrollingForm::ScrollBy(const tPoint<float>& offset) {
    const tPoint<float> s = GetScrollPoint();
    ScrollTo(tPoint<float>(s.x + offset.x, s.y + offset.y));
}

// Returns a target for the viewer's top left corner and leaves the limiting to ScrollTo.
tPoint<float> UIScrollingForm::namedPosition(ScrollTo_t position) {
    const tRect<float> c = GetContentArea();
    const float w = GetWidth(), h = GetHeight();
    switch (position) {
    case TopLeft:
        return tPoint<float>(c.left, c.top);
    case TopRight:
        return tPoint<float>(c.right, c.top);
    // The content's far edge is given as it is; ScrollTo's limit brings the viewer back inside.
    // With content 0..1000 and a viewer 200 high, y 1000 ends at 800.
    case BottomLeft:
        return tPoint<float>(c.left, c.bottom);
    case BottomRight:
        return tPoint<float>(c.right, c.bottom);
    case TopCenter:
        // Half of the space left over: content 1000 wide in a form 200 wide starts at c.left +
        // 400.
        return tPoint<float>(c.left + ((c.right - c.left) - w) * 0.5f, c.top);
    case Center:
        return tPoint<float>(c.left + ((c.right - c.left) - w) * 0.5f,
                             c.top + ((c.bottom - c.top) - h) * 0.5f);
    // Half the stage up and left of the origin: a stage of 800 by 600 gives (-400, -300).
    case StageOrigin: {
        auto* scene = dynamic_cast<ISceneGraph*>(GetFileBase());
        if (scene == nullptr)
            return tPoint<float>();
        const Dimensions<int>& stage = scene->GetStageSize();
        return tPoint<float>(-float(stage.width) * 0.5f, -float(stage.height) * 0.5f);
    }
    // The position may be any number read from a record or set by a script; unknown ones mean the
    // origin.
    default:
        return tPoint<float>();
    }
}

void UIScrollingForm::ScrollTo(ScrollTo_t position) {
    ScrollTo(namedPosition(position));
}

void UIScrollingForm::OnSizeChanged() {
    UIScreenComponent::OnSizeChanged();
    ITransform2d inverse;
    // A placement that cannot be inverted is treated as no placement at all.
    if (!inverse.InverseOf(UIScreenComponent::GetTransformMatrix()))
        inverse = ITransform2d();
    // The form's world rectangle in its own coordinates. The base class's matrix is used because
    // the form's own override would mix the scroll in.
    m_viewport = iTexturedQuad::GetXformedRectBounds(GetFinalizedWorldRect(), inverse);
    const tPoint<float> s = scrollPoint();
    // The scroll point stays and the visible size follows: a viewport 400 wide at zoom 2 shows 200
    // content units.
    setViewingArea(tRect<float>(s.x, s.y, s.x + (m_viewport.right - m_viewport.left) / m_zoom,
                                s.y + (m_viewport.bottom - m_viewport.top) / m_zoom));
    // setViewingArea returns early when the area is unchanged, yet the viewport may have moved,
    // and the transform depends on that too.
    rebuildViewTransform();
}

void UIScrollingForm::SetZoom(float zoom) {
    // The zoom is a divisor of the visible size, so zero, negative and non-finite values are
    // refused.
    if (!std::isfinite(zoom) || zoom <= 0.0f || zoom == m_zoom)
        return;
    // Measures the content while the old zoom is still in force.
    updateContentArea();
    m_zoom = zoom;
    const tPoint<float> s = scrollPoint();
    // The scroll point is kept, so the content at the top left corner stays while the visible area
    // grows or shrinks.
    setViewingArea(tRect<float>(s.x, s.y, s.x + (m_viewport.right - m_viewport.left) / zoom,
                                s.y + (m_viewport.bottom - m_viewport.top) / zoom));
    rebuildViewTransform();
    onPropertyChanged(&g_PropDef_ViewportZoom);
}

// Changes the transform only; the viewing area and the bars' ranges stay as they are.
void UIScrollingForm::RotateViewport(float degrees) {
    if (!std::isfinite(degrees))
        return;
    m_rotation = degrees;
    rebuildViewTransform();
    onPropertyChanged(&g_PropDef_ViewportRotation);
}

// A bar's range is the range of the scroll point, not of the content: content 0..1000 and a viewer
// 200 high give 0..800. Content that fits gives an empty range at its start.
void UIScrollingForm::updateScrollbarsRange() {
    const float vw = m_viewing.right - m_viewing.left, vh = m_viewing.bottom - m_viewing.top;
    const tRect<float> c = m_content;
    if (m_vbar != nullptr) {
        const float hi = c.bottom - vh < c.top ? c.top : c.bottom - vh;
        m_vbar->SetMinMax(c.top, hi);
        // A page is one unit less than the visible height rounded up, so a line of context
        // remains: 200 gives a page of 199 and a step of 19.9.
        const float page = float(int64_t(std::ceil(vh))) - 1.0f;
        m_vbar->SetPageIncrement(page);
        m_vbar->SetUnitIncrement(page / 10.0f);
    }
    if (m_hbar != nullptr) {
        const float hi = c.right - vw < c.left ? c.left : c.right - vw;
        m_hbar->SetMinMax(c.left, hi);
        const float page = float(int64_t(std::ceil(vw))) - 1.0f;
        m_hbar->SetPageIncrement(page);
        m_hbar->SetUnitIncrement(page / 10.0f);
    }
    // The values follow the ranges because setValue clamps to the range. The bar's request then
    // comes back with the form's current scroll point, and scrollCommand ignores it.
    updateContentArea();
    const tPoint<float> s = scrollPoint();
    if (m_vbar != nullptr)
        m_vbar->setValue(s.y, true);
    if (m_hbar != nullptr)
        m_hbar->setValue(s.x, true);
}

// Settings

void UIScrollingForm::setFlag(uint16_t bit, bool on, const _data_member_info* info) {
    // The casts are needed because the bit operations yield an int.
    m_subclassWord =
        on ? static_cast<uint16_t>(m_subclassWord | bit) : static_cast<uint16_t>(m_subclassWord & ~bit);
    // Makes the next update measure the content again under the new setting.
    m_contentDirty = true;
    onPropertyChanged(info);
}

void UIScrollingForm::SetAutoScrollToKeepContentInView(bool on) {
    setFlag(kAutoScrollToContent, on, &g_PropDef_AutoScrollToContent);
}

void UIScrollingForm::SetKeepViewerWithinContent(bool on) {
    setFlag(kKeepViewerWithinContent, on, &g_PropDef_KeepViewerWithinContent);
}

// Only stored: it takes effect at the first activation after construction or Read and does not
// move a form that is already placed.
void UIScrollingForm::SetInitialScrollLocation(ScrollTo_t position) {
    m_initialScroll = position;
    onPropertyChanged(&g_PropDef_InitialScrollTo);
}

void UIScrollingForm::UseInertialScrolling(bool on) {
    m_inertialOn = on;
    // An inactive form only remembers the switch; activation attaches the scroller.
    if (IsActive())
        m_inertial.AttachTo(on ? this : nullptr);
    onPropertyChanged(&g_PropDef_InertialScroll);
}

// 0 allows both axes, 1 only vertical, 2 only horizontal. The wheel and the bars' requests are
// held to it; ScrollTo does not look at it.
void UIScrollingForm::SetScrollerConstraint(int32_t constraint) {
    m_constraint = constraint;
    onPropertyChanged(&g_PropDef_ScrollerConstraint);
}

void UIScrollingForm::SetBorders(const tRect<float>& borders) {
    if (formRectsEqual(borders, m_borders) || !std::isfinite(borders.left) || !std::isfinite(borders.top) ||
        !std::isfinite(borders.right) || !std::isfinite(borders.bottom))
        return;
    m_borders = borders;
    // Marks the content stale, so the new borders enter at the next measurement.
    OnBoundsChanged();
    markRedraw();
}

// An empty name switches the script call off.
void UIScrollingForm::SetScrolledMethod(const QXString<char>& name) {
    m_names[0] = name;
    onPropertyChanged(&g_PropDef_OnScrolledDelegate);
}

// Traversals, activation, events and commands

void UIScrollingForm::UpdateTraversal(const IUpdateContext& ctx) {
    UIScreenComponent::UpdateTraversal(ctx);
    // Runs after the base class's update, so that changes made there are measured in the same
    // pass.
    updateContentArea();
}

void UIScrollingForm::onActiveTraversal(bool active) {
    const bool was = IsActive();
    UIScreenComponent::onActiveTraversal(active);
    if (was == active)
        return;
    if (!active) {
        // Ends a drag in progress, since an inactive form must not hold the mouse.
        m_inertial.AttachTo(nullptr);
        return;
    }
    // The viewport and the viewing area have to be known before the initial position can be
    // computed and limited.
    OnSizeChanged();
    if (!m_initialScrollDone) {
        // Set before the call, because ScrollTo refuses to move while it is false. Later
        // activations keep the position the user left.
        m_initialScrollDone = true;
        ScrollTo(m_initialScroll);
    }
    m_inertial.AttachTo(m_inertialOn ? this : nullptr);
}

bool UIScrollingForm::HandleEvent(IEvent* event) {
    if (!IsInputEnabled())
        return false;
    // The base class goes first, and the wheel scrolls only when it left the event alone.
    const bool taken = UIScreenComponent::HandleEvent(event);
    if (event == nullptr)
        return taken;
    // The wheel moves the form vertically only, so a purely horizontal constraint switches it off;
    // held modifiers leave the event to others.
    if (!taken && event->m_type == IEvent::kScrollWheel && (m_constraint == 0 || m_constraint == 1) &&
        event->m_modifiers == 0) {
        const tPoint<float> s = GetScrollPoint();
        // For a wheel event m_key carries the amount, which is added to the vertical scroll point.
        ScrollTo(tPoint<float>(s.x, s.y + static_cast<float>(event->m_key)));
    }
    // The scroller is also offered events that were already taken, so a press on a child can still
    // begin a drag.
    if (m_inertialOn) {
        WidgetRuntime& runtime = WidgetRuntime::installed();
        ISceneGNode* focus = runtime.GetActorWithKeyboardFocus();
        // The edit field must have the keyboard focus and also be the browse object; dragging then
        // belongs to the field.
        const bool editing =
            focus != nullptr &&
            (focus->GetType() == kSingleLineEditType || focus->GetType() == kMultiLineEditType) &&
            focus == runtime.GetBrowseObject();
        if (!editing && m_inertial.HandleEvent(event))
            return true;
    }
    return taken;
}

bool UIScrollingForm::OnCommand(ICommandSGRoutedRequest& request) {
    const QXString<char> name = request.GetCommandName();
    // These two names are matched without regard to case; everything else goes on to the base
    // class.
    if (isFormCommand(name, IScrollerActivationCmdRequest::CommandName))
        return activationCommand(request);
    if (isFormCommand(name, "Scroll"))
        return scrollCommand(request);
    return UIScreenComponent::OnCommand(request);
}

bool UIScrollingForm::activationCommand(ICommandSGRoutedRequest& request) {
    // Only a scroll bar's own activation request links it; a plain request of that name (a button's
    // command) has no flag or orientation to read and goes on like any other.
    auto* activation = dynamic_cast<IScrollerActivationCmdRequest*>(&request);
    auto* bar = activation != nullptr && activation->m_source != nullptr &&
                        activation->m_source->GetType() == kScrollbarType
                    ? dynamic_cast<UIScrollbar*>(activation->m_source)
                    : nullptr;
    if (bar == nullptr)
        return UIScreenComponent::OnCommand(request);
    // The bar's orientation picks its slot; activation fills it and deactivation empties it.
    if (activation->m_orientation == IScrollerActivationCmdRequest::kVertical)
        m_vbar = activation->m_active ? bar : nullptr;
    else if (activation->m_orientation == IScrollerActivationCmdRequest::kHorizontal)
        m_hbar = activation->m_active ? bar : nullptr;
    // A newly linked bar gets its range, steps and position at once.
    updateScrollbarsRange();
    return true;
}

bool UIScrollingForm::scrollCommand(ICommandSGRoutedRequest& request) {
    auto* value = dynamic_cast<IScrollerValueCmdRequest*>(&request);
    if (value == nullptr)
        return UIScreenComponent::OnCommand(request);
    // Consumed without scrolling: the ignored previous value is what a bar at 0 sends when it
    // announces its value again.
    if (request.m_parameters == "ToLocation" ||
        value->m_previousValue == IScrollerValueCmdRequest::kIgnoredPreviousValue)
        return true;
    const tPoint<float> s = GetScrollPoint();
    // Starts from the current point, so a blocked axis leaves the target unchanged and ScrollTo
    // does nothing.
    tPoint<float> target = s;
    if (request.m_parameters == "Vertical") {
        // Stops the echo: after the form moved a bar, the bar reports the position the form
        // already has.
        if (value->m_newValue == s.y)
            return true;
        if (m_constraint == 0 || m_constraint == 1)
            target.y = value->m_newValue;
    } else {
        // Any parameter other than "Vertical" is read as horizontal.
        if (value->m_newValue == s.x)
            return true;
        if (m_constraint == 0 || m_constraint == 2)
            target.x = value->m_newValue;
    }
    ScrollTo(target);
    return true;
}

void UIScrollingForm::OnChildNotification(ChildNotification& n) {
    // A linked scroll bar that leaves the form's tree is unlinked, so that no pointer to it outlives it.
    if (n.m_code == ChildNotification::kChildRemoved && n.m_node != nullptr) {
        // A bar may leave by itself or inside a removed group, so the removed node's subtree is
        // checked too.
        auto leaving = [&](UIScrollbar* bar) {
            if (bar == nullptr)
                return false;
            if (n.m_node == bar)
                return true;
            MGroup* group = n.m_node->GetGroupInterface();
            return group != nullptr && group->IsAncestorOf(bar);
        };
        if (leaving(m_vbar))
            m_vbar = nullptr;
        if (leaving(m_hbar))
            m_hbar = nullptr;
    }
    // Passed on in every case, as unlinking is only the form's own share.
    UIScreenComponent::OnChildNotification(n);
}

// Map-based members and fix-up

void UIScrollingForm::OnReadMapBasedMembers(const VDictionary& members) {
    UIScreenComponent::OnReadMapBasedMembers(members);
    m_names.readMap(members);
}

void UIScrollingForm::OnWriteMapBasedMembers(VDictionary& members) {
    UIScreenComponent::OnWriteMapBasedMembers(members);
    m_names.writeMap(members);
}

void UIScrollingForm::Fixup(FileBase* file) {
    UIScreenComponent::Fixup(file);
    // Those older scenes get the name from the form's method prefix; newer ones keep what the map
    // gave.
    if (NodeProps::formatVersionOf(file) <= kLegacyScrolledNameUpTo)
        m_names.applyLegacyNames(GetMethodPrefix());
}

// Properties

unsigned int UIScrollingForm::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == nullptr)
        return 0;
    // A property with several values becomes several entries: the first carries its own info, the
    // others the continuation marker. The scroll point {x, y} gives two entries, and 2 is
    // returned.
    auto add = [&](std::initializer_list<IVariant> values) {
        unsigned int n = 0;
        for (const IVariant& v : values)
            out.emplace_back(nullptr, n++ == 0 ? info : &g_PropDef_Cont, v);
        return n;
    };
    // Done before any value is taken, since bringing the content up to date may scroll.
    updateContentArea();
    const tPoint<float> s = scrollPoint();
    const float vw = m_viewing.right - m_viewing.left, vh = m_viewing.bottom - m_viewing.top;
    if (info == &g_PropDef_Viewport)
        return add({s.x, s.y, m_scaling.x, m_rotation, 0.0f, 0.0f, 0.0f, 0.0f, s.x, s.y, vw, vh});
    if (info == &g_PropDef_ViewportScrollPoint || info == &g_PropDef_ViewportLocation)
        return add({s.x, s.y});
    if (info == &g_PropDef_ViewportScrollPointX || info == &g_PropDef_ViewportLocationX)
        return add({s.x});
    if (info == &g_PropDef_ViewportScrollPointY || info == &g_PropDef_ViewportLocationY)
        return add({s.y});
    // The size of the visible part in content units, so it shrinks as the zoom grows.
    if (info == &g_PropDef_ViewportDimension)
        return add({vw, vh});
    if (info == &g_PropDef_ViewportDimensionW)
        return add({vw});
    if (info == &g_PropDef_ViewportDimensionH)
        return add({vh});
    if (info == &g_PropDef_ViewportZoom)
        return add({m_zoom});
    if (info == &g_PropDef_ViewportRotation)
        return add({0.0f});
    // The joint's rectangle means nothing for the viewer: it and each of its four sides read as zero.
    if (const unsigned int n = NodeProps::GetPropRect(kJointRectIDs, info, out, tRect<float>()))
        return n;
    if (info == &g_PropDef_AutoScrollToContent)
        return add({GetAutoScrollToKeepContentInView()});
    if (info == &g_PropDef_KeepViewerWithinContent)
        return add({GetKeepViewerWithinContent()});
    if (info == &g_PropDef_ScrollerConstraint)
        return add({int(m_constraint)});
    if (info == &g_PropDef_InertialScroll)
        return add({m_inertialOn});
    if (info == &g_PropDef_InitialScrollTo)
        return add({int(m_initialScroll)});
    // Script names and borders report whether they recognised the property; what remains goes to
    // the base class.
    if (m_names.get(info, out))
        return 1;
    if (const unsigned int n = NodeProps::GetPropRect(NodeProps::arBordersPropIDs, info, out, m_borders))
        return n;
    return UIScreenComponent::Get(info, out, as);
}

unsigned int UIScrollingForm::Set(std::vector<IProperty>::iterator& it,
                                  std::vector<IProperty>::iterator& end) {
    if (it == end || it->info == nullptr)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& v = it->value;
    const PropertyTaker take(it);
    // Both coordinates go into one ScrollTo, so the form moves once and the script is called once.
    if (info == &g_PropDef_ViewportScrollPoint || info == &g_PropDef_ViewportLocation) {
        float x = 0, y = 0;
        const unsigned int n = NodeProps::SetPropFloat32(it, end, x, y);
        if (n != 0)
            ScrollTo(tPoint<float>(x, y));
        return n;
    }
    // The other coordinate is taken from the current position.
    if (info == &g_PropDef_ViewportScrollPointX || info == &g_PropDef_ViewportLocationX)
        return take([&] { ScrollTo(tPoint<float>(v.toFloat32(), GetScrollPoint().y)); });
    if (info == &g_PropDef_ViewportScrollPointY || info == &g_PropDef_ViewportLocationY)
        return take([&] { ScrollTo(tPoint<float>(GetScrollPoint().x, v.toFloat32())); });
    const float vpw = m_viewport.right - m_viewport.left, vph = m_viewport.bottom - m_viewport.top;
    // The visible size is set through the zoom: a viewport 400 wide asked to show 200 units gets
    // zoom 2. The width decides; the height counts only when the width is not a positive finite
    // number.
    if (info == &g_PropDef_ViewportDimension) {
        float w = 0, h = 0;
        const unsigned int n = NodeProps::SetPropFloat32(it, end, w, h);
        if (n != 0)
            SetZoom(std::isfinite(w) && w > 0.0f ? vpw / w : vph / h);
        return n;
    }
    // A zero or negative size gives a zoom that SetZoom refuses.
    if (info == &g_PropDef_ViewportDimensionW)
        return take([&] { SetZoom(vpw / v.toFloat32()); });
    if (info == &g_PropDef_ViewportDimensionH)
        return take([&] { SetZoom(vph / v.toFloat32()); });
    if (info == &g_PropDef_ViewportZoom)
        return take([&] { SetZoom(v.toFloat32()); });
    if (info == &g_PropDef_ViewportRotation)
        return take([&] { RotateViewport(v.toFloat32()); });
    if (NodeProps::IsPropertyOneOf(info->id, kJointRectIDs, 5)) {
        // Taken (the whole rectangle, or the one side), without effect.
        tRect<float> ignored;
        return NodeProps::SetPropRect(kJointRectIDs, it, end, ignored);
    }
    if (info == &g_PropDef_AutoScrollToContent)
        return take([&] { SetAutoScrollToKeepContentInView(v.toBool()); });
    if (info == &g_PropDef_KeepViewerWithinContent)
        return take([&] { SetKeepViewerWithinContent(v.toBool()); });
    if (info == &g_PropDef_ScrollerConstraint)
        return take([&] { SetScrollerConstraint(v.toInt32()); });
    if (info == &g_PropDef_InertialScroll)
        return take([&] { UseInertialScrolling(v.toBool()); });
    if (info == &g_PropDef_InitialScrollTo)
        return take([&] { SetInitialScrollLocation(ScrollTo_t(v.toInt32())); });
    if (m_names.indexOf(info) == 0)
        return take([&] { m_names.set(*this, info, v); });
    if (NodeProps::IsPropertyOneOf(info->id, NodeProps::arBordersPropIDs, 5)) {
        // Starts from the current borders, so setting one side keeps the other three.
        tRect<float> borders = m_borders;
        const unsigned int n = NodeProps::SetPropRect(NodeProps::arBordersPropIDs, it, end, borders);
        if (n != 0)
            SetBorders(borders);
        return n;
    }
    return UIScreenComponent::Set(it, end);
}

bool UIScrollingForm::Get(VDictionary& out, bool all) {
    return UIScreenComponent::Get(out, all);
}

bool UIScrollingForm::Set(const VDictionary& in) {
    return UIScreenComponent::Set(in);
}

// Record

void UIScrollingForm::markForeignCamerasUnsaveable() {
    // A camera of the scene's viewer that shows anything but the scene's content is the runtime's own
    // (made for a desktop or overlay) and is not saved with the scene.
    FileBase* scene = GetFileBase();
    // Applies only to a form that has a "ViewGroup" among its near ancestors; other forms save
    // their cameras.
    if (scene == nullptr || SearchForAncestor(4, UniqueString::Get("ViewGroup"), nullptr) == nullptr)
        return;
    ISceneGNode* content = scene->GetContentNode();
    // Direct children only; a camera deeper in the tree is not looked at.
    for (ISceneGNode* child : m_children) {
        auto* camera = child->GetType() == kCameraType ? dynamic_cast<ICamera*>(child) : nullptr;
        if (camera != nullptr && camera->GetViewNode() != content)
            child->SetSaveable(false, false, QXString<char>());
    }
}

void UIScrollingForm::Write(Storage& out) {
    // Comes before the base class writes, so that the marks are in place by then.
    markForeignCamerasUnsaveable();
    UIScreenComponent::Write(out);
    // Written for the layout's sake: Read takes it in and then has the content measured anew.
    writeGeoRect(m_content, out);
    out << m_storedPair[0] << m_storedPair[1] << m_rotation;
    writeGeoRect(m_borders, out);
    // One byte each, in the order in which Read expects them.
    out << static_cast<uint8_t>(m_inertialOn ? 1 : 0) << static_cast<uint8_t>(m_constraint)
        << static_cast<uint8_t>(m_initialScroll);
    m_inertial.Write(out);
}

void UIScrollingForm::Read(FileBase* file, Storage& in) {
    UIScreenComponent::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    tRect<float> skippedRect;
    // The oldest layout. Most of its fields are read only to move the stream along; of them just
    // the stored pair survives.
    if (version <= kLegacyFormUpTo) {
        readGeoRect(m_content, in);
        readGeoRect(skippedRect, in);
        readGeoRect(skippedRect, in);
        int32_t skippedInt = 0;
        in >> skippedInt >> skippedInt;
        in >> m_storedPair[0] >> m_storedPair[1];
        float skippedFloat = 0;
        in >> skippedFloat >> skippedFloat >> skippedFloat >> skippedFloat;
        uint8_t skippedByte = 0;
        in >> skippedByte >> skippedByte;
        // These records do not supply a usable placement, so the form gets a zero pivot and
        // translation and a fixed rectangle of 800 by 600.
        MJoint::SetJointPivotXY(0, 0);
        MJoint::SetJointTranslation(0, 0, 0);
        OnBoundsChanged();
        SetWorldRect(tRect<float>(0, 0, 800, 600), false);
    } else {
        // Both are read and dropped, so that the content rectangle is found at its place.
        if (version <= kSkippedRectsUpTo) {
            readGeoRect(skippedRect, in);
            readGeoRect(skippedRect, in);
        }
        readGeoRect(m_content, in);
        in >> m_storedPair[0] >> m_storedPair[1];
        m_rotation = formReadFinite(in, "the rotation is not a finite number");
        if (version >= kBordersFrom)
            formReadFiniteRect(in, m_borders, "a border is not a finite number");
    }
    // Tested apart from the layouts above, as these settings come last in the record.
    if (version >= kInertialFrom) {
        uint8_t inertial = 0, constraint = 0, initial = 0;
        in >> inertial >> constraint >> initial;
        m_inertialOn = inertial != 0;
        m_constraint = constraint;
        m_initialScroll = ScrollTo_t(initial);
        m_inertial.Read(file, in);
    } else {
        // Older forms get vertical scrolling, a start at the top left and inertial scrolling
        // switched on.
        m_constraint = 1;
        m_initialScroll = TopLeft;
        m_inertialOn = true;
    }
    // The stored area is discarded: the children's real bounds decide, and they are measured on
    // the next query.
    m_content = tRect<float>();
    m_contentDirty = true;
    // A loaded form takes its initial position again at the next activation, and the bars link
    // themselves anew.
    m_initialScrollDone = false;
    m_hbar = m_vbar = nullptr;
}
