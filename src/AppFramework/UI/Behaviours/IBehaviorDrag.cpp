/*
 * Runs a drag as a small state machine: HandleEvent goes from kIdle through kPressed to kDragging,
 * startDrag prepares the item, pointer events move it, and endDrag or AbortDrag pass it to
 * handleDrop. When a node is to be cloned, cloneStart hands the drag to the clone's own drag
 * behaviour and this one goes back to idle. handleDrop picks a target, offers it the item and
 * turns the answer into a parent, an index and a destination, which finishDragHandling settles
 * either at once or after the return animation. Until then m_dragged, m_homeParent and
 * m_homeLocation must stay valid, because the last step still reads them.
 */
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"

#include <cmath>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/IEvent.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Interp/Api/ScriptHandles.h"
#include "Utils/Text/UniqueString.h"

int32_t IBehaviorDrag::m_iDragInitiateRadius = 6;
// Static, so one value serves every drag behaviour; setState and the movement part of HandleEvent
// overwrite it.
int32_t IBehaviorDrag::ms_eCursorType = 6;

namespace {

constexpr tSceneNodeType kDragBehaviorType = 61;
// Child nodes are compared with these type numbers first and cast only on a match.
constexpr tSceneNodeType kDropBehaviorType = 62;

// The event travels to the script as a bare pointer, so it is meaningful only while the event
// lives; HandleEvent therefore wraps the script call in a lent handle.
IVariant dragEventValue(const IEvent* event) {
    return IVariant(static_cast<IPtr>(const_cast<IEvent*>(event)));
}

tPoint<float> dragLocationOf(const UIScreenComponent& item) {
    tPoint<float> p;
    item.GetLocation(p);
    return p;
}

// Maps a canvas point through a node's canvas-to-world transform (of its parent when `ofParent`).
tPoint<float> dragCanvasToWorld(const ISceneGNode& node, bool ofParent, int x, int y) {
    ITransform2d xf;
    node.GetCanvasToWorldTransform(xf, ofParent);
    tPoint<float> p(static_cast<float>(x), static_cast<float>(y));
    xf.Transform(p);
    return p;
}

// Shrinks `r` by `insets`, each limited to the width or height; a side pair that crosses meets in the middle.
void dragShrinkByInsets(tRect<float>& r, const tRect<float>& insets) {
    // The size is taken before an edge moves, so both insets of a pair are limited by the original
    // width. With left 0, right 100 and insets 80 and 60, the edges become 80 and 40, have
    // crossed, and both end at 60.
    const float w = r.right - r.left, h = r.bottom - r.top;
    r.left += std::fmin(insets.left, w);
    r.right -= std::fmin(insets.right, w);
    r.top += std::fmin(insets.top, h);
    r.bottom -= std::fmin(insets.bottom, h);
    if (r.right < r.left)
        r.left = r.right = (r.left + r.right) * 0.5f;
    if (r.bottom < r.top)
        r.top = r.bottom = (r.top + r.bottom) * 0.5f;
}

// The move along one axis that keeps [lo, hi] moved by d inside [zlo, zhi]; the low side wins.
float dragAllowedMove(float lo, float hi, float d, float zlo, float zhi) {
    // For an item at 90 to 110, a move of 30 and a zone of 0 to 120, the high side overshoots by
    // 20 and the result is 10. An item wider than the zone, 0 to 200 in 0 to 100, is lined up with
    // the low edge, so a move of 5 gives 0.
    const float movedLo = lo + d, movedHi = hi + d;
    float a = zhi < movedHi ? zhi - movedHi : 0.0f;
    if (movedLo + a < zlo)
        a = zlo - movedLo;
    return movedLo + a - lo;
}

UIScreenComponent* asDragComponent(ISceneGNode* node) {
    return dynamic_cast<UIScreenComponent*>(node);
}

} // namespace

// The order of the rows must match the Method enum, since m_names is built from this table and
// indexed with kOnDragging and the rest. Being a local static, the table exists as soon as the
// first behaviour is constructed.
const std::array<DelegateNameInfo, IBehaviorDrag::kMethodCount>& IBehaviorDrag::MethodTable() {
    static const std::array<DelegateNameInfo, kMethodCount> table{{
        {&g_PropDef_OnDraggingDelegate, "onDraggingDelegate", "OnDragging"},
        {&g_PropDef_OnDragStartDelegate, "onDragStartDelegate", "OnDragStart"},
        {&g_PropDef_OnDragFinishedDelegate, "onDragFinishedDelegate", nullptr},
        {&g_PropDef_OnDragCompletedDelegate, "onDragCompletedDelegate", "OnDragCompleted"},
    }};
    return table;
}

const ISceneGNodeClassDescription& IBehaviorDrag::GetClassInfoS() {
    return NodeClasses::IBehaviorDrag;
}

IBehaviorDrag::IBehaviorDrag(const char* name) : ISceneGNode(name) {
    m_subclassWord =
        static_cast<uint16_t>((m_subclassWord & ~(kSnapToMouse | kAllowStickyDrag)) | kDisableOnDrop);
    onPropertiesChanged({&g_PropDef_DragSnapToMouse, &g_PropDef_DisableOnDrop});
}

IBehaviorDrag::IBehaviorDrag(const IBehaviorDrag& other)
    : ISceneGNode(other), MBehavior(other), m_nodeToClone(other.m_nodeToClone),
      m_dragParentPath(other.m_dragParentPath), m_dropCmdName(other.m_dropCmdName),
      m_homeParent(other.m_homeParent), m_homeIndex(other.m_homeIndex), m_constraint(other.m_constraint),
      m_constraintRect(other.m_constraintRect), m_pointerClamp(other.m_pointerClamp), m_names(other.m_names),
      m_scriptFlags(other.m_scriptFlags), m_clonesBehavior(other.m_clonesBehavior),
      m_animating(other.m_animating), m_removeDragged(other.m_removeDragged), m_aborted(other.m_aborted),
      m_legacySnap(other.m_legacySnap) {}

IBehaviorDrag& IBehaviorDrag::operator=(const IBehaviorDrag& other) {
    // Assigning an object to itself must stop here, or the resets at the end would drop a drag in
    // progress.
    if (this == &other)
        return *this;
    ISceneGNode::operator=(other);
    m_nodeToClone = other.m_nodeToClone;
    m_dragParentPath = other.m_dragParentPath;
    m_dropCmdName = other.m_dropCmdName;
    m_homeParent = other.m_homeParent;
    m_homeIndex = other.m_homeIndex;
    m_constraint = other.m_constraint;
    m_constraintRect = other.m_constraintRect;
    m_pointerClamp = other.m_pointerClamp;
    m_names = other.m_names;
    m_scriptFlags = other.m_scriptFlags;
    m_clonesBehavior = other.m_clonesBehavior;
    m_animating = other.m_animating;
    m_removeDragged = other.m_removeDragged;
    m_aborted = other.m_aborted;
    m_legacySnap = other.m_legacySnap;
    // Unlike a newly copied object, this one may have been in use, so its live drag state is reset
    // by hand; otherwise it would keep pointing at the item and target of its former drag.
    m_dragState = kIdle;
    m_dragged = nullptr;
    m_dropTarget = nullptr;
    m_homeLocation = tPoint<float>();
    m_lastPointer = m_pressPosition = tPoint<int>();
    return *this;
}

// Null when there is no enclosing actor or it is not a screen component; callers that dereference
// the result have to test it.
UIScreenComponent* IBehaviorDrag::actor() const {
    return asDragComponent(GetEnclosingActor(false));
}

bool IBehaviorDrag::recordingDrags() const {
    return NodeRuntimeHost::installed().IsAutomationAllowed() &&
           IAutomationMgr::installed().IsRecordingMacro();
}

// Sets the state and the shared cursor together. Idle and pressed go with cursor 6, the start of a
// drag with 8 until a drop behaviour supplies another.
bool IBehaviorDrag::setState(DragState state, int cursor) {
    m_dragState = state;
    ms_eCursorType = cursor;
    return true;
}

// Queries

bool IBehaviorDrag::hasMouseMovedFromStartingPt(const IEvent& e) const {
    // Unsigned arithmetic keeps far apart coordinates from causing signed overflow, and a negative
    // difference still squares correctly: -5 wraps, but its square is 25 again. With radius 6 a
    // travel of (5, 3) gives 34 against 36 and is no drag yet, (5, 4) gives 41 and is one.
    const uint32_t dx = static_cast<uint32_t>(e.m_x) - static_cast<uint32_t>(m_pressPosition.x);
    const uint32_t dy = static_cast<uint32_t>(e.m_y) - static_cast<uint32_t>(m_pressPosition.y);
    const uint32_t r = static_cast<uint32_t>(m_iDragInitiateRadius);
    return dx * dx + dy * dy > r * r;
}

int IBehaviorDrag::OnBehaviorSetCursor() {
    return m_animating != 0 ? 1 : ms_eCursorType;
}

// 960 pixels take 0.4 s. Up to 240 pixels the lower limit of 0.1 s applies, from 1680 pixels on
// the upper limit of 0.7 s.
float IBehaviorDrag::AnimationDuration(float distance) {
    const float duration = distance * 0.25f / 600.0f;
    if (duration < 0.1f)
        return 0.1f;
    return duration > 0.7f ? 0.7f : duration;
}

// Events

bool IBehaviorDrag::HandleEvent(IEvent* e) {
    if (e == nullptr || !IsActive() || !IsInputEnabled())
        return false;
    WidgetRuntime& rt = WidgetRuntime::installed();
    const bool touch = e->m_subtype == IEvent::kSubtypeTouch;
    switch (e->m_type) {
    case IEvent::kButtonPressed: {
        // A press is refused while the return animation runs, because m_dragged and the home data
        // still belong to the drag that is ending.
        if (e->m_key != 1 || m_animating != 0)
            return false;
        if (m_dragState == kDragging) {
            // In a sticky drag the button is up while the item moves, so the next press is the
            // drop. Touch has no such mode and drops on release.
            if (GetAllowStickyDrag() && !touch) {
                // handleDrop looks for the target at m_lastPointer, not at the event's position,
                // so this must be set before endDrag.
                m_lastPointer = tPoint<int>(e->m_x, e->m_y);
                endDrag(e);
            }
            return true;
        }
        if (m_dragState == kPressed)
            return true;
        UIScreenComponent* a = actor();
        // Without the capture no drag is armed and the state stays idle.
        if (!rt.CaptureMouse(true, a))
            return true;
        // Origin of the radius test, and later the first m_lastPointer, so it has to be set before
        // startDrag.
        m_pressPosition = tPoint<int>(e->m_x, e->m_y);
        if (GetAllowStickyDrag() && !touch) {
            // A sticky drag that cannot start gives back the capture it took.
            if (!startDrag(e)) {
                rt.CaptureMouse(false, a);
                setState(kIdle, 6);
            }
        } else {
            setState(kPressed, 6);
        }
        return true;
    }
    case IEvent::kButtonReleased: {
        if (e->m_key != 1)
            return false;
        if (m_dragState == kDragging) {
            // The release that belongs to the starting click of a sticky drag leaves the drag
            // running. If the pointer has gone beyond the radius by then, the user dragged with
            // the button held and the release drops the item.
            if (!GetAllowStickyDrag() || hasMouseMovedFromStartingPt(*e)) {
                m_lastPointer = tPoint<int>(e->m_x, e->m_y);
                endDrag(e);
            }
            return true;
        }
        if (m_dragState == kPressed) {
            if (GetAllowStickyDrag() && !hasMouseMovedFromStartingPt(*e))
                return false;
            setState(kIdle, 6);
            rt.CaptureMouse(false, actor());
        }
        return false;
    }
    case IEvent::kBrowseOver:
    case IEvent::kBrowseEnter:
    case IEvent::kBrowseLeave:
    case IEvent::kBrowseEnterSameActor:
    case IEvent::kBrowseLeaveSameActor:
        break;
    default:
        return false;
    }

    // Movement.
    if (m_dragState == kPressed) {
        if (e->m_type != IEvent::kBrowseOver)
            return false;
        // On success the code below moves the item with this same event. As startDrag sets
        // m_lastPointer to the press position, a press at x 100 and an event at x 107 make up the
        // 7 pixels travelled so far.
        if (hasMouseMovedFromStartingPt(*e))
            startDrag(e);
    }
    // After a clone was started this behaviour is idle again and stops here; the clone's own
    // behaviour handles the following moves.
    if (m_dragState != kDragging)
        return false;
    UIScreenComponent* under = nullptr;
    ISceneGNode* visual = nullptr;
    bool hit = false;
    // An item confined to its parent is not hit-tested: the search for a drop behaviour begins at
    // the actor itself and climbs from there.
    if (m_constraint == kInsideParent) {
        under = actor();
        hit = under != nullptr;
    } else {
        ISceneGNode* component = nullptr;
        rt.FindObjectUnderPt(tPoint<int>(e->m_x, e->m_y), &visual, &component);
        under = asDragComponent(component);
        hit = component != nullptr;
    }
    IBehaviorDrop* drop = nullptr;
    if (hit) {
        if ((m_scriptFlags & kHasDragging) != 0 && e->m_type == IEvent::kBrowseOver) {
            const ScriptHandles::Lent lent(e, ScriptHandles::kEvent);
            InvokeNodeMethodWithParams(m_names[kOnDragging],
                                       {NodeProps::NodeValue(this), dragEventValue(e),
                                        NodeProps::NodeValue(under), NodeProps::NodeValue(visual)});
        }
        if (under != nullptr && m_dragged != nullptr) {
            // Cursor 8 stands unless the search below finds a drop behaviour, which then chooses
            // its own.
            ms_eCursorType = 8;
            // Climbs from the component under the pointer to its enclosing actors and stops at the
            // first one with a drop behaviour that has input enabled, so an inner drop zone wins
            // over the one around it. A disabled one is passed over and the climb goes on.
            for (ISceneGNode* c = under; c != nullptr && drop == nullptr; c = c->GetEnclosingActor(false)) {
                MGroup* group = c->GetGroupInterface();
                if (group == nullptr)
                    continue;
                for (ISceneGNode* child : group->GetChildren()) {
                    if (child->GetType() == kDropBehaviorType && child->IsInputEnabled()) {
                        drop = dynamic_cast<IBehaviorDrop*>(child);
                        if (drop != nullptr)
                            break;
                    }
                }
            }
            if (drop != nullptr)
                ms_eCursorType = drop->setDropCursor();
        }
    }
    if (m_dragged == nullptr)
        return true;
    // Both pointer positions are mapped into the space of the item's parent, so their difference
    // is in the units of the item's location. If that transform halves lengths, 10 canvas pixels
    // move the item by 5.
    tPoint<float> current = dragCanvasToWorld(*m_dragged, true, e->m_x, e->m_y);
    tPoint<float> last = dragCanvasToWorld(*m_dragged, true, m_lastPointer.x, m_lastPointer.y);
    if (m_constraint == kInsideParent) {
        // Both points are clamped, not just the current one, so travel outside the range counts as
        // zero. With a right limit of 200, going from 190 to 260 moves the item by 10, coming back
        // to 230 moves it by 0, and it follows again only below 200.
        for (tPoint<float>* p : {&current, &last}) {
            if (p->x < m_pointerClamp.left)
                p->x = m_pointerClamp.left;
            else if (p->x > m_pointerClamp.right)
                p->x = m_pointerClamp.right;
            if (p->y < m_pointerClamp.top)
                p->y = m_pointerClamp.top;
            else if (p->y > m_pointerClamp.bottom)
                p->y = m_pointerClamp.bottom;
        }
    }
    const float dx = current.x - last.x, dy = current.y - last.y;
    // When the item could not move, m_lastPointer is left alone and no drag-over command goes out.
    // An item stopped at an area's edge with the pointer at 300 ignores a trip to 340 and moves by
    // -10 once the pointer is at 290.
    if (!constrainMovement(dx, dy))
        return true;
    if (dx != 0.0f || dy != 0.0f)
        m_lastPointer = tPoint<int>(e->m_x, e->m_y);
    // The command goes to the component that owns the drop behaviour, which is its parent node,
    // not to the behaviour itself.
    if (drop != nullptr)
        sendCommand(IDragCommandRequest::kDragOver, asDragComponent(drop->GetParent()), e);
    return true;
}

void IBehaviorDrag::sendCommand(IDragCommandRequest::tDropCommandType type, UIScreenComponent* to,
                                const IEvent* e) {
    // Callers pass results of casts and lookups unchecked, so a missing receiver simply means that
    // no command is sent.
    if (to == nullptr)
        return;
    IDragCommandRequest request(type, m_dragged, m_dropCmdName, e, m_constraint == kInsideParent,
                                QXString<char>());
    to->OnCommand(request);
}

// Starting

bool IBehaviorDrag::startDrag(IEvent* e) {
    m_homeParent = nullptr;
    MGroup* dragParent = nullptr;
    // A clone's behaviour has m_clonesBehavior set and skips this block. It copied m_nodeToClone
    // too, so without the flag it would start cloning again instead of moving.
    if (m_clonesBehavior == 0) {
        if (!m_dragParentPath.empty()) {
            ISceneGNode* node = GetNodeFromPath(m_dragParentPath);
            dragParent = node != nullptr ? node->GetGroupInterface() : nullptr;
        }
        UIScreenComponent* a = actor();
        // The actor's parent and index are kept because a drag parent may take the actor over;
        // finishDragHandling uses them to put it back.
        m_homeParent = a != nullptr ? a->GetParent() : nullptr;
        m_homeIndex = m_homeParent != nullptr ? m_homeParent->GetChildsIndex(a) : 0;
        if (!m_nodeToClone.empty()) {
            // The name "self" stands for the actor; other values are looked up as a node path. A
            // source that is not found or does not offer the screen component interface makes the
            // start fail.
            ISceneGNode* source = m_nodeToClone == "self" ? a : GetNodeFromPath(m_nodeToClone);
            void* part = nullptr;
            if (source == nullptr || source->GetInterface(UIScreenComponent::kActorInterface, &part) != 0 ||
                a == nullptr || e == nullptr)
                return false;
            return cloneStart(e, source, dragParent);
        }
    }
    // Already set when cloneStart has handed over a clone, which is in place by then; this block
    // prepares the actor itself.
    if (m_dragged == nullptr) {
        UIScreenComponent* a = actor();
        if (a == nullptr)
            return false;
        m_dragged = a;
        m_homeLocation = dragLocationOf(*a);
        // Recorded before the location is converted for a drag parent, so the macro holds the
        // position within the original parent, cut to whole numbers.
        if (recordingDrags())
            IAutomationMgr::installed().RecordDragStart(
                this, tPoint<int>(static_cast<int>(m_homeLocation.x), static_cast<int>(m_homeLocation.y)));
        tPoint<float> p = m_homeLocation;
        // From here on the home location is expressed in the drag parent's space, where the item
        // moves and animates; finishDragHandling converts back when it restores the home parent.
        if (dragParent != nullptr) {
            a->GetLocationPropertyTransformed(UniqueString::Get("Joint.Location"), p, dragParent, true);
            m_homeLocation = p;
        }
        ISceneGNode* group = dragParent != nullptr ? static_cast<ISceneGNode*>(dragParent) : a->GetParent();
        if (GetSnapToMouse() && m_legacySnap == 0 && group != nullptr && e != nullptr)
            p = dragCanvasToWorld(*group, false, e->m_x, e->m_y);
        m_dragged->SetJointTranslation(p.x, p.y, 0.0f);
        // The translation set above is already in the drag parent's space, so the item keeps its
        // place when moved. The capture is then taken for the item in its new position in the
        // tree.
        if (dragParent != nullptr) {
            m_dragged->MoveNode(dragParent, -1);
            WidgetRuntime::installed().CaptureMouse(true, m_dragged);
        }
    }
    m_lastPointer = m_pressPosition;
    if ((m_scriptFlags & kHasDragStart) != 0)
        InvokeNodeMethod(m_names[kOnDragStart], nullptr, NodeProps::NodeValue(this));
    WidgetRuntime::installed().SetActorBeingDragged(m_dragged);
    // Turns the zone for the item into a range for the pointer, using where the item was grabbed.
    // An item at 50 to 150 held at 80 in a zone of 0 to 400 allows the pointer 30 to 330. If the
    // item is too large the limits cross and collapse to the zone's centre, which blocks movement
    // along that axis.
    if (m_constraint == kInsideParent && e != nullptr) {
        tRect<float> r;
        m_dragged->GetRect(r);
        const tPoint<float> p = dragCanvasToWorld(*m_dragged, true, e->m_x, e->m_y);
        tRect<float> z;
        getParentConstrainedRect(z);
        tRect<float> c(z.left + (p.x - r.left), z.top + (p.y - r.top), z.right - (r.right - p.x),
                       z.bottom - (r.bottom - p.y));
        if (c.left > c.right)
            c.left = c.right = (z.left + z.right) * 0.5f;
        if (c.top > c.bottom)
            c.top = c.bottom = (z.top + z.bottom) * 0.5f;
        m_pointerClamp = c;
    }
    if (m_dragState != kDragging)
        setState(kDragging, 8);
    UIScreenComponent* to = nullptr;
    // The start is announced to the nearest component at or above the home parent. A clone has no
    // home parent, so its own actor receives it.
    if (m_homeParent != nullptr) {
        auto* home = static_cast<ISceneGNode*>(m_homeParent);
        to = asDragComponent(home);
        if (to == nullptr)
            to = asDragComponent(home->GetEnclosingActor(false));
    } else {
        to = actor();
    }
    sendCommand(IDragCommandRequest::kDragStart, to, e);
    return true;
}

// Needs an actor and an event, which startDrag has checked, as both are dereferenced here. It adds
// the clone to the tree, finds the drag behaviour inside it and starts the drag there.
bool IBehaviorDrag::cloneStart(IEvent* e, ISceneGNode* source, MGroup* dragParent) {
    WidgetRuntime& rt = WidgetRuntime::installed();
    UIScreenComponent* a = actor();
    rt.CaptureMouse(false, a);
    auto* clone = asDragComponent(source->Clone());
    if (clone == nullptr)
        return false;
    clone->SetSaveable(false, true, QXString<char>());
    const QXString<char>* jointLocation = UniqueString::Get("Joint.Location");
    // Home is where the clone flies back to when the drop is refused: the actor's place seen from
    // the drag parent, or without one the clone's own copied location.
    if (dragParent != nullptr) {
        tPoint<float> home = dragLocationOf(*a);
        a->GetLocationPropertyTransformed(jointLocation, home, dragParent, true);
        m_homeLocation = home;
    } else {
        dragParent = a->GetParent();
        m_homeLocation = dragLocationOf(*clone);
    }
    if (dragParent == nullptr) {
        delete clone;
        return false;
    }
    auto* parentNode = static_cast<ISceneGNode*>(dragParent);
    tPoint<float> p;
    if (GetSnapToMouse()) {
        p = dragCanvasToWorld(*parentNode, false, e->m_x, e->m_y);
    } else {
        p = dragLocationOf(*a);
        a->GetLocationPropertyTransformed(jointLocation, p, parentNode, true);
        const tPoint<float> m = dragCanvasToWorld(*a, true, e->m_x, e->m_y);
        const tPoint<float> at = dragLocationOf(*a);
        // Keeps the pointer at the same proportion of a clone of another size. Grabbed 40 into an
        // actor 100 wide, a clone 50 wide has a factor of 0.5 and shifts by 40 - 20 = 20, so the
        // pointer is 20 into its 50.
        const float dX = m.x - at.x, dY = m.y - at.y;
        tRect<float> cr, ar;
        clone->GetRect(cr);
        a->GetRect(ar);
        const float aw = ar.right - ar.left, ah = ar.bottom - ar.top;
        // An actor without width or height gives no usable proportion: the grab point keeps its offset.
        const float sx = aw != 0.0f ? (cr.right - cr.left) / aw : 1.0f;
        const float sy = ah != 0.0f ? (cr.bottom - cr.top) / ah : 1.0f;
        p.x += dX - sx * dX;
        p.y += dY - sy * dY;
    }
    clone->SetJointTranslation(p.x, p.y, 0.0f);
    ISGSelection selection;
    selection.Add(clone);
    auto* scene = dynamic_cast<ISceneGraph*>(GetFileBase());
    ISGMgr* manager = scene != nullptr ? scene->GetSGMgr() : nullptr;
    // With a manager the insertion runs as a command; the removal further down takes the same
    // route as the insertion did.
    if (manager != nullptr)
        manager->Execute(manager->CreateAddCommand(selection, dragParent, -1, false));
    else
        dragParent->InsertChild(clone, -1);
    IBehaviorDrag* takeOver = nullptr;
    for (ISceneGNode* child : clone->GetChildren()) {
        if (child->GetType() == kDragBehaviorType) {
            takeOver = dynamic_cast<IBehaviorDrag*>(child);
            break;
        }
    }
    if (takeOver == nullptr) {
        // A clone that cannot drag itself would be left behind: take it away again.
        if (manager != nullptr)
            manager->Execute(manager->CreateRemoveCommand(ISGSelection(clone, false)));
        else
            dragParent->RemoveAndDeleteChild(clone);
        setState(kIdle, 6);
        return false;
    }
    // These fields must be set before startDrag is called on the clone's behaviour: the flag stops
    // it from cloning, m_dragged makes it skip the actor setup, and the press position becomes its
    // first m_lastPointer.
    takeOver->m_clonesBehavior = 1;
    takeOver->m_dragged = clone;
    takeOver->m_homeLocation = m_homeLocation;
    takeOver->m_pressPosition = m_pressPosition;
    rt.CaptureMouse(true, clone);
    // Recorded for this behaviour, not the clone's, and with the pointer position instead of the
    // item's location.
    if (recordingDrags())
        IAutomationMgr::installed().RecordDragStart(this, tPoint<int>(e->m_x, e->m_y));
    takeOver->startDrag(e);
    // Only this behaviour returns to idle; passing the current cursor back keeps the one the
    // clone's drag has just set.
    setState(kIdle, ms_eCursorType);
    m_dragged = nullptr;
    m_homeParent = nullptr;
    return true;
}

// Moving

bool IBehaviorDrag::constrainMovement(float dx, float dy) {
    if (m_dragged == nullptr)
        return false;
    tRect<float> r;
    m_dragged->GetRect(r);
    float ax = dx, ay = dy;
    bool constrained = false;
    tRect<float> z;
    // m_constraintRect has two meanings: here it is the permitted area itself, in kInsideParent
    // mode it holds insets that getParentConstrainedRect takes off the parent.
    if (m_constraint == kInsideArea) {
        z = m_constraintRect;
        constrained = true;
    } else if (m_constraint == kInsideParent && m_dragged->GetEnclosingActor(false) != nullptr) {
        getParentConstrainedRect(z);
        constrained = true;
    }
    if (constrained) {
        ax = dragAllowedMove(r.left, r.right, dx, z.left, z.right);
        ay = dragAllowedMove(r.top, r.bottom, dy, z.top, z.bottom);
    }
    m_dragged->SetLocationRel(ax, ay, false);
    // Tells whether the item really moved, which may differ from the request: a blocked move gives
    // false, and a constraint can push the item even for a request of zero.
    return ax != 0.0f || ay != 0.0f;
}

void IBehaviorDrag::getParentConstrainedRect(tRect<float>& out) {
    auto* a = m_dragged != nullptr ? asDragComponent(m_dragged->GetEnclosingActor(false)) : nullptr;
    if (a == nullptr) {
        out = tRect<float>(0, 0, 0, 0);
        return;
    }
    tRect<float> r;
    a->GetRect(r);
    // This behaviour's insets come off first, then those of the first drop behaviour child, so the
    // two add up until the rectangle is used up.
    dragShrinkByInsets(r, m_constraintRect);
    for (ISceneGNode* child : a->GetChildren()) {
        if (child->GetType() == kDropBehaviorType) {
            if (auto* drop = dynamic_cast<IBehaviorDrop*>(child))
                dragShrinkByInsets(r, drop->GetInsets());
            break;
        }
    }
    // Shifts the rectangle by the parent's location and pivot, to make it relative to the parent
    // as the children's coordinates are. A parent spanning 100 to 500 at location 100 with pivot 0
    // gives 0 to 400.
    const tPoint<float> at = dragLocationOf(*a);
    const float ox = at.x + a->GetJointPivot().x, oy = at.y + a->GetJointPivot().y;
    out = tRect<float>(r.left - ox, r.top - oy, r.right - ox, r.bottom - oy);
}

// Dropping

void IBehaviorDrag::endDrag(const IEvent* e) {
    // The capture is released and the state set to idle before the drop, so drop targets and
    // scripts called from handleDrop already see this behaviour as idle.
    WidgetRuntime::installed().CaptureMouse(false, actor());
    if (m_dragState != kIdle)
        setState(kIdle, 6);
    handleDrop(false, e);
}

void IBehaviorDrag::AbortDrag(const IEvent* e) {
    // Does nothing without a press or a drag. An armed press can be aborted as well; m_dragged is
    // null then, which handleDrop allows for.
    if (m_dragState == kIdle)
        return;
    WidgetRuntime::installed().CaptureMouse(false, actor());
    handleDrop(true, e);
    if (m_dragState != kIdle)
        setState(kIdle, 6);
}

bool IBehaviorDrag::handleDrop(bool aborted, const IEvent* e) {
    WidgetRuntime& rt = WidgetRuntime::installed();
    m_aborted = aborted ? 1 : 0;
    m_removeDragged = 0;
    // Going home is the default result; applyDropAction changes these three only where the
    // target's action asks for it.
    MGroup* dropParent = m_homeParent;
    int32_t dropIndex = m_homeIndex;
    tPoint<float> destination = m_homeLocation;
    UIScreenComponent* target = nullptr;
    if (!aborted) {
        ISceneGNode* component = nullptr;
        rt.FindObjectUnderPt(m_lastPointer, nullptr, &component);
        target = asDragComponent(component);
    }
    rt.SetActorBeingDragged(nullptr);
    bool animate = true;
    bool sent = false;
    if (m_constraint == kInsideParent) {
        auto* enclosing =
            m_dragged != nullptr ? asDragComponent(m_dragged->GetEnclosingActor(false)) : nullptr;
        if (enclosing == nullptr)
            target = nullptr;
        else if (target == nullptr || !enclosing->IsNodeAChildOf(target, -1, false))
            target = enclosing;
        sent = target != nullptr;
    } else if (target == nullptr || target == actor()) {
        m_aborted = 1;
        target = nullptr;
    } else {
        sent = true;
    }
    if (sent) {
        if (!aborted && recordingDrags())
            IAutomationMgr::installed().RecordDragEnd(target, m_lastPointer);
        IDragCommandRequest request(IDragCommandRequest::kDrop, m_dragged, m_dropCmdName, e,
                                    m_constraint == kInsideParent, QXString<char>());
        target->OnCommand(request);
        // A target that does not handle the command is treated like an abort, so the item goes
        // home.
        if (!request.m_handled) {
            target = nullptr;
            m_aborted = 1;
        } else {
            target = asDragComponent(request.m_handler);
            // Kept as a member because the completion script and command may run only after the
            // animation has ended.
            m_dropTarget = target;
            applyDropAction(request, dropParent, dropIndex, destination, animate);
            if (GetDisableOnDrop())
                SetInputEnabled(false);
        }
    }
    bool answer = false;
    if ((m_scriptFlags & kHasDragFinished) != 0) {
        const IVariant result = InvokeNodeMethodWithParams(
            m_names[kOnDragFinished],
            {NodeProps::NodeValue(this), IVariant(m_aborted != 0), NodeProps::NodeValue(target)});
        answer = !result.isNull() && result.toBool();
    }
    if (m_aborted != 0) {
        // After an aborted drop, a script answer of true cancels the flight home. A missing or
        // null answer counts as false, and after an accepted drop the answer has no effect.
        animate = !answer;
        if (m_clonesBehavior != 0)
            m_removeDragged = 1;
    } else if (m_removeDragged != 0) {
        m_homeParent = dropParent;
        m_homeIndex = dropIndex;
        finishDragHandling();
        return true;
    } else {
        // An accepted clone becomes an ordinary item: with the flag and the clone path cleared,
        // its next drag moves it instead of making another copy.
        m_clonesBehavior = 0;
        m_nodeToClone.clear();
    }
    m_homeParent = dropParent;
    m_homeIndex = dropIndex;
    if (animate && m_dragged != nullptr)
        animateLocation(dragLocationOf(*m_dragged), destination);
    else
        finishDragHandling();
    return true;
}

// Results go back through the references: destination is where the animation ends, and a null
// dropParent tells finishDragHandling to leave the item under its present parent.
void IBehaviorDrag::applyDropAction(const IDragCommandRequest& request, MGroup*& dropParent,
                                    int32_t& dropIndex, tPoint<float>& destination, bool& animate) {
    ISceneGNode* handler = request.m_handler;
    switch (request.m_dropAction) {
    case IBehaviorDrop::kStayWhereDropped:
        if (request.m_snap && handler != nullptr && m_dragged != nullptr) {
            tPoint<float> at;
            if (auto* c = asDragComponent(handler))
                at = dragLocationOf(*c);
            destination = TransformPoint(handler, false, at, m_dragged, false);
        } else {
            // The item keeps its spot, but dropParent is still the home parent, so an item taken
            // into a drag parent is moved back under its home at the same place.
            animate = false;
        }
        break;
    case IBehaviorDrop::kRemove:
        m_removeDragged = 1;
        animate = false;
        break;
    case IBehaviorDrop::kHideAtHome:
        if (m_dragged != nullptr) {
            m_dragged->SetJointTranslation(m_homeLocation.x, m_homeLocation.y, 0.0f);
            m_dragged->Show(false);
        }
        animate = false;
        break;
    case IBehaviorDrop::kPutBackAtHome:
        if (m_dragged != nullptr)
            m_dragged->SetJointTranslation(m_homeLocation.x, m_homeLocation.y, 0.0f);
        animate = false;
        break;
    case IBehaviorDrop::kJoinParent: {
        ISceneGNode* node = handler != nullptr ? handler->GetNodeFromPath(request.m_parentPath) : nullptr;
        MGroup* group = node != nullptr ? node->GetGroupInterface() : nullptr;
        // A parent path naming nothing, or a node that takes no children, is no parent: the item goes home.
        if (group == nullptr)
            break;
        // Set only after the group is known to exist, so that a failed lookup leaves the home
        // index intact.
        dropIndex = -1;
        // When snapping, the item first animates under its current parent and joins the group at
        // the end. Otherwise it is converted and moved right away, and dropParent is nulled so
        // that it is not moved a second time.
        if (request.m_snap) {
            destination = TransformPoint(handler, true, tPoint<float>(0, 0), m_dragged, false);
            dropParent = group;
        } else {
            if (m_dragged != nullptr && m_dragged->GetParent() != group) {
                const tPoint<float> at = TransformPoint(m_dragged, false, dragLocationOf(*m_dragged),
                                                        static_cast<ISceneGNode*>(group), true);
                m_dragged->SetJointTranslation(at.x, at.y, 0.0f);
                m_dragged->MoveNode(group, -1);
            }
            dropParent = nullptr;
            animate = false;
        }
        break;
    }
    case IBehaviorDrop::kStayInGroup:
        dropParent = nullptr;
        animate = false;
        break;
    default:
        break; // 1, 2, 3 and above 8: animated home
    }
}

void IBehaviorDrag::animateLocation(const tPoint<float>& from, const tPoint<float>& to) {
    // Blocks new presses and changes the cursor until finishDragHandling clears it. Both axes
    // share one duration taken from the straight distance: 300 by 400 gives 500 pixels and about
    // 0.21 s, so X and Y arrive together.
    m_animating = 1;
    const float distance = std::hypot(to.x - from.x, to.y - from.y);
    const float duration = AnimationDuration(distance);
    auto* scene = dynamic_cast<IScene*>(GetFileBase());
    if (scene == nullptr || m_dragged == nullptr) {
        // Nothing can run the animation: the item goes to its destination at once.
        if (m_dragged != nullptr)
            m_dragged->SetJointTranslation(to.x, to.y, 0.0f);
        finishDragHandling();
        return;
    }
    scene->AddAnimator(new NumericAnimator(kAnimatorIdX, m_dragged, UniqueString::Get("Joint.Location.X"),
                                           from.x, to.x, duration, 0.0f, this,
                                           Animation::AnimationEquations(2)));
    scene->AddAnimator(new NumericAnimator(kAnimatorIdY, m_dragged, UniqueString::Get("Joint.Location.Y"),
                                           from.y, to.y, duration, 0.0f, this,
                                           Animation::AnimationEquations(2)));
}

void IBehaviorDrag::removeDraggedItem() {
    UIScreenComponent* item = m_dragged;
    // Cleared before the item goes, so nothing later reads a deleted item; it also makes
    // finishDragHandling skip the completion script for removed items.
    m_dragged = nullptr;
    if (item == nullptr)
        return;
    if (item->IsAncestorOf(this)) {
        // The item carries this behaviour (the actor, or a clone with its own behaviour), and the component
        // may still be handing it the event: it leaves the tree now and the scene deletes it at its next safe
        // point.
        auto* scene = dynamic_cast<IScene*>(GetFileBase());
        if (MGroup* parent = item->GetParent())
            parent->RemoveChild(item, false);
        if (scene != nullptr)
            scene->DeleteNode(item);
        else
            item->Show(false); // nothing can delete it safely: it stays out of the tree, unseen
        return;
    }
    auto* scene = dynamic_cast<ISceneGraph*>(GetFileBase());
    ISGMgr* manager = scene != nullptr ? scene->GetSGMgr() : nullptr;
    if (manager != nullptr)
        manager->Execute(manager->CreateRemoveCommand(ISGSelection(item, false)));
    else if (MGroup* parent = item->GetParent())
        parent->RemoveAndDeleteChild(item);
}

// The last step of every drop, reached directly or after the animation. It removes the item or
// returns it to its parent, then reports completion, then clears the drag's fields.
void IBehaviorDrag::finishDragHandling() {
    m_animating = 0;
    if (m_removeDragged != 0) {
        m_removeDragged = 0;
        removeDraggedItem();
    } else if (m_homeParent != nullptr && m_dragged != nullptr && m_dragged->GetParent() != m_homeParent) {
        // The location is converted to the new parent's space before the move, so the item does
        // not jump when its parent changes.
        const tPoint<float> at = TransformPoint(m_dragged, false, dragLocationOf(*m_dragged),
                                                static_cast<ISceneGNode*>(m_homeParent), true);
        m_dragged->SetJointTranslation(at.x, at.y, 0.0f);
        m_dragged->MoveNode(m_homeParent, m_homeIndex);
        m_homeParent = nullptr;
    }
    if (m_dragged != nullptr && (m_scriptFlags & kHasDragCompleted) != 0)
        InvokeNodeMethodWithParams(
            m_names[kOnDragCompleted],
            {NodeProps::NodeValue(this), IVariant(m_aborted != 0), NodeProps::NodeValue(m_dropTarget)});
    // Sent even if the item was removed, in which case the request carries a null item. There is
    // no event either, as the animation may have run since the release.
    if (m_dropTarget != nullptr)
        sendCommand(IDragCommandRequest::kDropCompleted, m_dropTarget, nullptr);
    // Cleared last, because the script call and the command above still read these fields.
    m_aborted = 0;
    m_dragged = nullptr;
    m_dropTarget = nullptr;
}
