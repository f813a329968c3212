// Focus, keyboard focus and the text cursor, mouse capture and dragging, what lies under the pointer, and
// the cursors: the system cursor, an application-wide cursor component shown by the system overlay, and a
// scene's own cursor component.
#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/RuntimeInputServices.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/GRAPHICS/Video/AWindow.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Node type numbers: 12 is compared with GetType of a cursor component, 64 is what the node
// factory is asked for to make the text cursor, and 22 marks a file as a scene graph when the
// pointer moves between files.
constexpr tSceneNodeType kComponentType = 12;
constexpr tSceneNodeType kTextCursorType = 64;
constexpr tSceneNodeType kSceneGraphType = 22;

// True when `inner` is `node` itself or lies anywhere below it. A null on either side gives false,
// so callers pass the tracked pointers unchecked.
bool liesInside(const ISceneGNode* node, const ISceneGNode* inner) {
    return node != nullptr && inner != nullptr && (node == inner || node->IsAncestorOf(inner));
}

void setCursorPin(ISceneGNode* component, int32_t type) {
    // The interned pin name is looked up on the first call and reused after that.
    static const QXString<char>* const pin = UniqueString::Get("Type");
    component->SetPinValue(pin, IVariant(type));
}

// Moves a cursor component to a window position through its canvas-to-world transform.
void moveCursorComponent(ISceneGNode* component, int x, int y) {
    tPoint<float> at{float(x), float(y)};
    ITransform2d toWorld;
    // Without a transform the window position is used as it is.
    if (component->GetCanvasToWorldTransform(toWorld, true))
        toWorld.Transform(at);
    void* joint = nullptr;
    // A node that offers no joint interface stays where it is.
    if (component->GetInterface(4, &joint) == 0 && joint != nullptr)
        static_cast<MJoint*>(joint)->SetJointTranslation(at.x, at.y, 0.0f);
}

// The custom mouse of a scene (none without a scene). A screen component's node part is its primary base
// (IClassNode, MGroup, ISceneGNode), so the pointer is the node's own; this layer sees the class declared
// only.
ISceneGNode* customMouseOf(FileBase* file) {
    // A null file, or one that is no IScene, gives a null scene and so no custom mouse.
    auto* scene = dynamic_cast<IScene*>(file);
    return scene != nullptr ? reinterpret_cast<ISceneGNode*>(scene->GetCustomMouse()) : nullptr;
}

} // namespace

// The answer is false only when a focus target refuses. A null component, or one without an
// MFocusTarget part, counts as having agreed.
bool IRuntime::tellFocus(ISceneGNode* component, bool gained) {
    auto* target = dynamic_cast<MFocusTarget*>(component);
    return target == nullptr || target->OnFocusChange(gained);
}

// Ends the text cursor's stay with its holder and asks for the on-screen keyboard to be hidden
// (1). It also clears the keyboard focus, so a caller that wants to set a new holder or keyboard
// focus must do so after this call.
void IRuntime::removeTextCursor() {
    // The node is detached only while the holder is really its parent; a holder without a group
    // part never received it as a child.
    if (m_pTextCursor != nullptr && m_pTextCursorHolder != nullptr &&
        static_cast<ISceneGNode*>(m_pTextCursor->GetParent()) == m_pTextCursorHolder)
        m_pTextCursor->GetParent()->RemoveChild(m_pTextCursor.get(), true);
    m_pTextCursorHolder = nullptr;
    m_pKeyboardFocusActor = nullptr;
    m_nKeyboardRequest = 1;
}

// Sends a mouse event of the given browse type at the last known pointer position. A null target
// is ignored, so callers can pass "visual, else actor" without testing whether there is either.
void IRuntime::sendBrowseEvent(ISceneGNode* target, tEventType type) {
    if (target == nullptr)
        return;
    IEvent event(IEvent::kSubtypeMouse, m_mousePosition.x, m_mousePosition.y, 0);
    event.m_type = type;
    target->HandleEvent(&event);
}

// Focus and the text cursor.

void IRuntime::SetFocus(ISceneGNode* component, bool restoreOnRefusal) {
    // Setting the same focus again sends no notifications.
    if (component == m_pFocusActor)
        return;
    ISceneGNode* old = m_pFocusActor;
    // Clearing the focus cannot be refused: the answer of the old actor is ignored. `old` is not
    // null here, because equal pointers returned above.
    if (component == nullptr) {
        tellFocus(old, false);
        if (old == m_pTextCursorHolder)
            removeTextCursor();
        m_pFocusActor = nullptr;
        return;
    }
    // A component whose parentage is disabled is turned away before the old actor is told
    // anything, so the focus stays where it was.
    if (!component->IsParentageEnabled())
        return;
    if (old != nullptr) {
        tellFocus(old, false);
        // Without a hardware keyboard the text cursor stays with its holder when the focus moves
        // to another component; only clearing the focus takes it away.
        if (OS::HasKeyboard() && old == m_pTextCursorHolder)
            removeTextCursor();
    }
    // Set before the component is told, so that code run by its focus handler already sees it as
    // the focus actor.
    m_pFocusActor = component;
    bool refused = false;
    if (!tellFocus(component, true)) {
        refused = true;
        m_pFocusActor = nullptr;
        // The old actor gets the focus back only within the same file, and it may refuse as well.
        // Example: focus goes from A to B and B refuses; A is told false, B true, A true again,
        // and if A now refuses nobody has the focus.
        if (old != nullptr && restoreOnRefusal && old->GetFileBase() == component->GetFileBase()) {
            m_pFocusActor = old;
            if (!tellFocus(old, true))
                m_pFocusActor = nullptr;
        }
    }
    // A text cursor holder that gains the focus asks for the on-screen keyboard (2). After a
    // refusal no request is made, even if the focus went back to the holder.
    if (m_pTextCursorHolder != nullptr && m_pTextCursorHolder == m_pFocusActor && !refused)
        m_nKeyboardRequest = 2;
}

void IRuntime::SetKeyboardFocus(ISceneGNode* component) {
    if (component == m_pKeyboardFocusActor)
        return;
    // This must come before the assignment below, since removing the text cursor sets the keyboard
    // focus to null. The new component gets the keyboard focus without the text cursor.
    if (m_pTextCursorHolder != nullptr)
        removeTextCursor();
    m_pKeyboardFocusActor = component;
}

ISceneGNode* IRuntime::GetTextCursor() {
    if (m_pTextCursor == nullptr) {
        // When the factory cannot make the node, a plain one stands in, so callers need not test
        // for null. The runtime owns the node, whichever parent it is placed under.
        ISceneGNode* node = GetNodeFactory().CreateNode(kTextCursorType, "UITextCursor");
        m_pTextCursor.reset(node != nullptr ? node : new ISceneGNode("UITextCursor"));
    }
    return m_pTextCursor.get();
}

ISceneGNode* IRuntime::GrabTextCursor(ISceneGNode* component) {
    ISceneGNode* cursor = GetTextCursor();
    // Asking with null, or again by the current holder, only returns the cursor and changes
    // nothing.
    if (component == nullptr || component == m_pTextCursorHolder)
        return cursor;
    // The former holder is cleared first; done after the two assignments below, it would wipe them
    // out.
    if (m_pTextCursorHolder != nullptr)
        removeTextCursor();
    m_pKeyboardFocusActor = component;
    m_pTextCursorHolder = component;
    // A component without a group part still becomes the holder, but the cursor node is not placed
    // under it.
    if (MGroup* group = component->GetGroupInterface())
        group->InsertChild(cursor, -1);
    return cursor;
}

ISceneGNode* IRuntime::ReturnTextCursor(ISceneGNode* component) {
    ISceneGNode* cursor = GetTextCursor();
    // Only the detaching depends on `component` being the cursor's parent; the holder and the
    // keyboard focus below are cleared in either case.
    if (component != nullptr && static_cast<ISceneGNode*>(cursor->GetParent()) == component)
        cursor->GetParent()->RemoveChild(cursor, true);
    m_pTextCursorHolder = nullptr;
    m_pKeyboardFocusActor = nullptr;
    m_nKeyboardRequest = 1;
    return cursor;
}

// The pointer.

bool IRuntime::CaptureMouse(bool capture, ISceneGNode* node) {
    if (node == nullptr)
        node = m_pBrowseActor;
    if (capture) {
        // One capture at a time: a second request fails, even from the node that already has it.
        if (m_pMouseCaptureNode != nullptr || node == nullptr)
            return false;
        m_pMouseCaptureNode = node;
    } else {
        // Only the capturing node can release. With a null `node` the browse actor stands in, so
        // the release fails once the pointer has moved on to another component.
        if (node == nullptr || m_pMouseCaptureNode != node)
            return false;
        m_pMouseCaptureNode = nullptr;
    }
    // The window is told only after the bookkeeping succeeded. Without a window the capture is
    // still recorded and the answer is true.
    if (m_pWindow != nullptr)
        OS_CaptureMouse(m_pWindow->GetHWND(), capture);
    return true;
}

// Starts a drag, or ends it with null. The dragged component also becomes the browse actor, so
// ending a drag leaves no browse actor until the next search under the pointer.
void IRuntime::SetActorBeingDragged(ISceneGNode* component) {
    m_pDraggedActor = component;
    // The leave event has to go out before the browse pointers are overwritten below, or the old
    // target would never get it.
    sendBrowseEvent(m_pBrowseVisual != nullptr ? m_pBrowseVisual : m_pBrowseActor, IEvent::kBrowseLeave);
    m_browseDirty = true;
    m_pBrowseActor = component;
    m_pBrowseVisual = nullptr;
}

void IRuntime::GetCurrentBrowseObject(ISceneGNode** component, ISceneGNode** visual) const {
    if (component != nullptr)
        *component = m_pBrowseActor;
    if (visual != nullptr)
        *visual = m_pBrowseVisual;
}

int IRuntime::FindObjectUnderPt(const tPoint<int>& point, ISceneGNode** visual, ISceneGNode** component) {
    // The results are cleared first, so a caller reads null and not an old value when there is no
    // full-screen window.
    if (visual != nullptr)
        *visual = nullptr;
    if (component != nullptr)
        *component = nullptr;
    if (m_pFullscreenWindow == nullptr)
        return 0;
    IHitDetectContext context;
    context.m_x = point.x;
    context.m_y = point.y;
    // The dragged component is handed over as excluded, so that the search can find what lies
    // beneath it.
    context.m_excluded = m_pDraggedActor;
    IHitDetectReturnData found;
    const bool hit = m_pFullscreenWindow->HitDetectTraversal(context, found);
    if (component != nullptr)
        *component = found.m_actor;
    // The visual is reported only when it differs from the component. Hence the target of a browse
    // event is the visual if there is one, else the component.
    if (visual != nullptr)
        *visual = found.m_hit != found.m_actor ? found.m_hit : nullptr;
    return hit ? 1 : 0;
}

// Compares what lies under the pointer with the remembered pair and, on a change, sends leave,
// swaps the scene cursor if needed, stores the new pair and sends enter. An over event follows if
// the mouse has moved.
void IRuntime::DetermineBrowsingActor() {
    try {
        ISceneGNode* visual = nullptr;
        ISceneGNode* component = nullptr;
        // The far edges count as inside: on a 1024 by 768 desktop x = 1024 is still searched.
        // Outside, both results stay null, so the old target is left and nothing is entered.
        const bool inside = m_mousePosition.x >= 0 && m_mousePosition.x <= m_desktopSize.width &&
                            m_mousePosition.y >= 0 && m_mousePosition.y <= m_desktopSize.height;
        if (inside)
            FindObjectUnderPt(m_mousePosition, &visual, &component);
        // The text cursor under the pointer changes nothing.
        if (component != nullptr && component == m_pTextCursor.get())
            return;
        if (visual != m_pBrowseVisual || component != m_pBrowseActor) {
            // Moving between two visuals of one component sends the "SameActor" events, while a
            // change of component sends the plain ones. From visual V of A to A itself, for
            // example, A gets kBrowseEnterSameActor.
            const bool componentChanged = component != m_pBrowseActor;
            ISceneGNode* oldTarget = m_pBrowseVisual != nullptr ? m_pBrowseVisual : m_pBrowseActor;
            sendBrowseEvent(oldTarget,
                            componentChanged ? IEvent::kBrowseLeave : IEvent::kBrowseLeaveSameActor);
            FileBase* oldScene = oldTarget != nullptr ? oldTarget->GetFileBase() : nullptr;
            ISceneGNode* newTarget = visual != nullptr ? visual : component;
            FileBase* newScene = newTarget != nullptr ? newTarget->GetFileBase() : nullptr;
            const auto sceneOrOther = [](FileBase* file) {
                return file == nullptr || file->GetType() == kSceneGraphType;
            };
            // The cursor changes only when the pointer crosses to another file and both sides are
            // scene graphs or no file at all. Moving to no file passes null on, which takes the
            // scene cursor away.
            if (oldScene != newScene && sceneOrOther(oldScene) && sceneOrOther(newScene)) {
                m_pCursorScene = newScene;
                installSceneMouseCursor(customMouseOf(newScene));
            }
            // Stored before the enter event, so that its handler reads the new pair.
            m_pBrowseActor = component;
            m_pBrowseVisual = visual;
            sendBrowseEvent(newTarget,
                            componentChanged ? IEvent::kBrowseEnter : IEvent::kBrowseEnterSameActor);
        }
        // The members are read again instead of `newTarget`, because the enter handler may have
        // changed or cleared them.
        if (m_bMouseMoved)
            sendBrowseEvent(m_pBrowseVisual != nullptr ? m_pBrowseVisual : m_pBrowseActor,
                            IEvent::kBrowseOver);
        m_bMouseMoved = false;
    } catch (const IException&) {
        QX_LOG(4, "Runtime", "IRuntime", "DetermineBrowsingActor", "Error - crash in detbractr");
        // Forget the pair and mark browsing dirty, so that no half-finished change is kept.
        m_browseDirty = true;
        m_pBrowseActor = nullptr;
        m_pBrowseVisual = nullptr;
    }
}

void IRuntime::clearBrowseIf(ISceneGNode* node) {
    // Also applies when the browse actor lies below `node`, not just when it is `node`.
    if (!liesInside(node, m_pBrowseActor))
        return;
    sendBrowseEvent(m_pBrowseVisual != nullptr ? m_pBrowseVisual : m_pBrowseActor, IEvent::kBrowseLeave);
    m_browseDirty = true;
    m_pBrowseActor = nullptr;
    m_pBrowseVisual = nullptr;
}

// Only drops the pointers: unlike clearBrowseIf, it sends the node no leave event. The comparison
// is exact, so nodes below it are not covered.
void IRuntime::VisualDestroyed(ISceneGNode* node) {
    if (m_pBrowseVisual == node)
        m_pBrowseVisual = nullptr;
    if (m_pBrowseActor == node) {
        m_pBrowseActor = nullptr;
        m_browseDirty = true;
    }
}

// Takes the component out of every input role it holds, one after the other. Only the component
// itself is compared, not its descendants.
void IRuntime::OnActorDeactivated(ISceneGNode* component) {
    if (component == nullptr)
        return;
    if (component == m_pBrowseActor)
        clearBrowseIf(component);
    if (component == m_pKeyboardFocusActor) {
        removeTextCursor();
        m_pKeyboardFocusActor = nullptr;
    }
    // If the component also had the keyboard focus, the text cursor is already gone and the holder
    // null, so it is not removed twice.
    if (component == m_pFocusActor) {
        tellFocus(component, false);
        if (component == m_pTextCursorHolder)
            removeTextCursor();
        m_pFocusActor = nullptr;
    }
    if (component == m_pDraggedActor)
        SetActorBeingDragged(nullptr);
    if (component == m_pMouseCaptureNode) {
        if (m_pWindow != nullptr)
            OS_CaptureMouse(m_pWindow->GetHWND(), false);
        m_pMouseCaptureNode = nullptr;
    }
    // Null brings back the application-wide cursor, or the window's own when there is none.
    if (component == m_pSceneCursor)
        installSceneMouseCursor(nullptr);
}

void IRuntime::NodeInputDisabled(ISceneGNode* node) {
    if (node == nullptr)
        return;
    // The browse actor is kept and only marked dirty; no leave event is sent here.
    if (liesInside(node, m_pBrowseActor))
        m_browseDirty = true;
    // The capture cannot stay with a node that takes no input.
    if (liesInside(node, m_pMouseCaptureNode))
        m_pMouseCaptureNode = nullptr;
    // Remembered in advance because removeTextCursor clears the pointer it is computed from.
    const bool keyboardInside = liesInside(node, m_pKeyboardFocusActor);
    if (keyboardInside || liesInside(node, m_pFocusActor)) {
        if (keyboardInside)
            removeTextCursor();
        // When the keyboard focus lay inside the node, the focus actor loses the focus too, even
        // if it lies elsewhere.
        if (m_pFocusActor != nullptr) {
            tellFocus(m_pFocusActor, false);
            if (m_pFocusActor == m_pTextCursorHolder)
                removeTextCursor();
            m_pFocusActor = nullptr;
        }
    }
}

void IRuntime::invalidateBrowsingVaraiblesForScene(ISceneGraph* scene) {
    if (scene == nullptr)
        return;
    if (m_pBrowseActor != nullptr && m_pBrowseActor->GetFileBase() == scene) {
        sendBrowseEvent(m_pBrowseVisual != nullptr ? m_pBrowseVisual : m_pBrowseActor, IEvent::kBrowseLeave);
        m_browseDirty = true;
        m_pBrowseActor = nullptr;
        m_pBrowseVisual = nullptr;
    }
    // Forgotten whichever scene it belongs to.
    m_pRefocusActor = nullptr;
    if (m_pFocusActor != nullptr && m_pFocusActor->GetFileBase() == scene) {
        tellFocus(m_pFocusActor, false);
        if (m_pFocusActor == m_pTextCursorHolder)
            removeTextCursor();
        m_pFocusActor = nullptr;
        // Still set only if the focus actor was not the text cursor holder; otherwise the removal
        // above has cleared it.
        if (m_pKeyboardFocusActor != nullptr) {
            removeTextCursor();
            m_pKeyboardFocusActor = nullptr;
        }
    }
}

// Cursors.

void IRuntime::setMouseCursor(int32_t type, bool force) {
    // Callers use `force` after changing which cursor is shown, when the type is the same but the
    // new cursor has not received it yet.
    if (type == m_cursorType && !force)
        return;
    // Type 0 is stored as 1. A request for 0 while the type is 1 therefore passes the test above
    // and applies 1 again.
    m_cursorType = type == 0 ? 1 : type;
    RuntimeInputServices& services = RuntimeInputServices::installed();
    // One cursor gets the type, in this order: the scene's, the application's in the overlay, the
    // window's. The window's is left alone while it is hidden.
    if (m_pSceneCursor != nullptr)
        setCursorPin(m_pSceneCursor, m_cursorType);
    else if (m_pSystemCursor != nullptr && services.HasOverlay(*this))
        services.SetMouseCursor(*this, m_cursorType);
    else if (m_pWindow != nullptr && m_bSystemCursorVisible)
        m_pWindow->ChangeCursor(m_cursorType);
}

bool IRuntime::InstallSystemMouseCursor(const ISceneGNode* component) {
    RuntimeInputServices& services = RuntimeInputServices::installed();
    // While a scene cursor is shown, the new one is only kept as a clone;
    // installSceneMouseCursor(nullptr) puts it up later.
    if (m_pSceneCursor != nullptr) {
        m_pSystemCursor.reset(component != nullptr ? component->Clone() : nullptr);
        return true;
    }
    if (component != nullptr && component->GetType() != kComponentType)
        return false;
    if (component != nullptr) {
        // The runtime keeps its own clone, so the caller's component stays the caller's. Passing
        // the clone already held uses it again.
        if (component != m_pSystemCursor.get())
            m_pSystemCursor.reset(component->Clone());
        if (m_pSystemCursor == nullptr)
            return false;
        setCursorPin(m_pSystemCursor.get(), 0);
        if (m_pWindow != nullptr)
            m_pWindow->ChangeCursor(-1);
        m_bSystemCursorVisible = false;
        const tPoint<float> at(float(m_mousePosition.x), float(m_mousePosition.y));
        services.InstallCursor(*this, m_pSystemCursor.get(), m_cursorType, &at);
        return true;
    }
    // The overlay is given null before the reset below deletes the node it was handed earlier.
    services.InstallCursor(*this, nullptr, m_cursorType, nullptr);
    if (m_pWindow != nullptr)
        m_pWindow->ChangeCursor(m_cursorType);
    m_bSystemCursorVisible = true;
    m_pSystemCursor.reset();
    // With the visible flag set and both cursor components gone, this reaches the window branch.
    setMouseCursor(m_cursorType, true);
    return true;
}

bool IRuntime::installSceneMouseCursor(ISceneGNode* component) {
    RuntimeInputServices& services = RuntimeInputServices::installed();
    if (component != nullptr) {
        if (component->GetType() != kComponentType)
            return false;
        // Not owned: the pointer must be dropped when the component goes, which OnActorDeactivated
        // does.
        m_pSceneCursor = component;
        if (m_pWindow != nullptr)
            m_pWindow->ChangeCursor(-1);
        m_bSystemCursorVisible = false;
        setCursorPin(component, m_cursorType);
        component->SetInputEnabled(false);
        component->SetVisible(true);
        // Placed at once, since otherwise it would stay at its old position until the next mouse
        // move.
        moveCursorComponent(component, m_mousePosition.x, m_mousePosition.y);
        // Takes the application's cursor off the overlay, but m_pSystemCursor is kept for when the
        // scene cursor ends.
        services.InstallCursor(*this, nullptr, m_cursorType, nullptr);
        return true;
    }
    if (m_pSceneCursor != nullptr) {
        setCursorPin(m_pSceneCursor, 0);
        // Must be null before InstallSystemMouseCursor is called below, which would otherwise just
        // store a clone and show nothing.
        m_pSceneCursor = nullptr;
    }
    if (m_pSystemCursor != nullptr) {
        // Released first, because InstallSystemMouseCursor does not clone a component that
        // m_pSystemCursor already holds.
        std::unique_ptr<ISceneGNode> kept(m_pSystemCursor.release());
        InstallSystemMouseCursor(kept.get());
        // Installing made a clone of the kept one; keep that clone, drop the copy we held.
    } else {
        if (m_pWindow != nullptr)
            m_pWindow->ChangeCursor(m_cursorType);
        m_bSystemCursorVisible = true;
    }
    setMouseCursor(m_cursorType, true);
    return true;
}

void IRuntime::SceneChangedMouseCursors(FileBase* scene) {
    // Only the scene whose cursor is in use matters; others get theirs when the pointer enters
    // them.
    if (scene == nullptr || scene != m_pCursorScene)
        return;
    installSceneMouseCursor(customMouseOf(scene));
}

void IRuntime::updateCustomMouseLocation(int x, int y) {
    // Stored even without a custom cursor, as browse events and the search under the pointer use
    // this position.
    m_mousePosition = tPoint<int>(x, y);
    if (m_pSceneCursor != nullptr)
        moveCursorComponent(m_pSceneCursor, x, y);
    else
        RuntimeInputServices::installed().SetMouseLocation(*this, x, y);
}

void IRuntime::ShowSystemMouse(bool show) {
    // Hiding passes -1 and leaves m_cursorType alone, so showing the cursor again brings back the
    // same type.
    if (m_pWindow != nullptr)
        m_pWindow->ChangeCursor(show ? m_cursorType : -1);
    m_bSystemCursorVisible = show;
}

// Focus after a pause or a system dialog.

ISceneGNode* IRuntime::GetFocusActorForRefocus() const {
    return m_pFocusActor != nullptr ? m_pFocusActor : m_pKeyboardFocusActor;
}

void IRuntime::RestoreFocus(ISceneGNode* actor) {
    // Null leaves the present focus alone, whereas SetFocus would clear it.
    if (actor != nullptr)
        SetFocus(actor, true);
}
