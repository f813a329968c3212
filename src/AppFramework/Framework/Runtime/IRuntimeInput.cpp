// Input dispatch: the frame's drain of the event queue, the key, button, pointer and character handlers, the
// runtime's own keys and the snapshot.
#include <fcntl.h>
#include <unistd.h>

#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IProfiler.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/ProfilerCanvasUpdater.h"
#include "AppFramework/Framework/Runtime/RuntimeInputServices.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/GRAPHICS/Render/FrameGraphics.h"
#include "AppFramework/GRAPHICS/Video/AWindow.h"
#include "Interp/Api/ScriptObjects.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"

namespace {

// The left button shares the key number space with the keyboard, so its pressed state sits in slot
// 1 of m_keyDown and IsKeyPressed(kLeftButton) works like a query for a key.
constexpr tKey kLeftButton = 1;
constexpr tKey kKeyP = 80;
constexpr tKey kKeyPause = 19;
constexpr tKey kKeyEscape = 27;
// How deep below the dragged actor its drag behaviour is looked for.
constexpr int kDragBehaviourSearchDepth = 6;
constexpr tKey kKeyF9 = 120;
constexpr tKey kKeyF10 = 121;
constexpr uint64_t kShiftAndControl = IEvent::kModShift | IEvent::kModCtrl;
constexpr tKey kKeyF11 = 122;
// Keypad digits 1 to 9 are the consecutive codes 97 to 105, so a range check finds them and
// subtracting 96 gives the digit.
constexpr tKey kKeypad1 = 97;
constexpr tKey kKeypad9 = 105;
constexpr tSceneNodeType kSceneType = 22;
constexpr tSceneNodeType kAssetBagType = 3;

bool isPress(tEventType type) {
    return type == IEvent::kButtonPressed || type == IEvent::kMultiClickPressed;
}

bool isRelease(tEventType type) {
    return type == IEvent::kButtonReleased || type == IEvent::kMultiClickReleased;
}

// Compares pointers, not text: this relies on GetName() returning the interned string that
// UniqueString::Get yields for the same name.
bool isClientArea(const ISceneGNode* node) {
    static const QXString<char>* const clientArea = UniqueString::Get("ClientArea");
    return node->GetName() == clientArea;
}

} // namespace

// A node is reachable when its scene exists and is not paused.
static bool reachable(ISceneGNode* node) {
    // Null counts as unreachable, so callers can pass the capture, focus and keyboard focus
    // members without a check of their own.
    if (node == nullptr)
        return false;
    FileBase* file = node->GetFileBase();
    if (file == nullptr)
        return false;
    auto* graph = dynamic_cast<ISceneGraph*>(file);
    // A file that is not a scene graph has no pause state here, so its nodes count as reachable.
    return graph == nullptr || !graph->IsPaused();
}

// Drains the queue for one frame. Each event is removed, passed to handleSystemEvents, offered to
// the scene's filter, and only then dispatched by type. m_pCurrentScene is settled once before the
// loop and serves the handlers as the scene whose script gets events that no node took.
void IRuntime::processEvents() {
    // The scene the events go to: the capture node's, else the browse actor's.
    ISceneGNode* target = m_pMouseCaptureNode != nullptr && reachable(m_pMouseCaptureNode)
                              ? m_pMouseCaptureNode
                              : m_pBrowseActor;
    bool demoMode = false;
    if (target != nullptr && m_pEventQueue->GetNumber() != 0) {
        FileBase* file = target->GetFileBase();
        auto* graph = dynamic_cast<ISceneGraph*>(file);
        if (graph != nullptr && !graph->IsPaused()) {
            if (graph->GetType() == kSceneType) {
                // Only a scene of type 22 becomes the current scene; an asset bag contributes just
                // its demo flag, so its events have no script fallback from here.
                m_pCurrentScene = graph;
                demoMode = graph->IsDemoMode();
            } else if (graph->GetType() == kAssetBagType) {
                demoMode = graph->IsDemoMode();
            }
        }
    }

    // Get() only looks at the head of the queue, so breaking before Remove() leaves the release,
    // and all events behind it, for the next drain. With press, move, release queued, this frame
    // handles the first two and the next begins with the release. Other keys are not held back.
    bool pressSeen = false;
    while (IEvent* next = m_pEventQueue->Get()) {
        // A press and its release are never handled in the same frame.
        if (next->m_key == kLeftButton) {
            if (isPress(next->m_type))
                pressSeen = true;
            else if (isRelease(next->m_type) && pressSeen)
                break;
        }
        // The loop owns the event from here on, so every continue below also frees it.
        std::unique_ptr<IEvent> event(m_pEventQueue->Remove());
        // In demo mode real input is dropped before any state changes, so m_keyDown and the cursor
        // follow the generated events alone.
        if (demoMode && event->m_hardwareEvent)
            continue;
        // A finger has no hover: a simulated touch move counts only while the left button is down,
        // as recorded by onKeyPress. The changed subtype also keeps handleSystemEvents from moving
        // the custom mouse.
        if (m_bSimulateTouch && event->m_subtype == IEvent::kSubtypeMouse) {
            event->m_subtype = IEvent::kSubtypeTouch;
            if (event->m_type == IEvent::kPointerMoved && !IsKeyPressed(kLeftButton))
                continue;
        }
        // Runs ahead of the scene's filter, so cursor changes take effect even for an event the
        // scene then rejects.
        handleSystemEvents(event.get());
        // The current scene may filter the event (its activity bookkeeping sees every event it lets through).
        auto* scene = dynamic_cast<IScene*>(m_pCurrentScene);
        if (scene != nullptr && !scene->onEventFilter(event.get()))
            continue;
        // The node under the pointer is looked up lazily. Presses and releases first take over
        // their own coordinates, so that the right node is found even if no move preceded them;
        // other events use the last position. Moves skip the lookup, which spares the search
        // during a run of them.
        if (m_browseDirty) {
            const tEventType type = event->m_type;
            if (isPress(type) || isRelease(type)) {
                m_mousePosition = tPoint<int>(event->m_x, event->m_y);
                DetermineBrowsingActor();
            } else if (type != IEvent::kPointerMoved) {
                DetermineBrowsingActor();
            }
        }
        switch (event->m_type) {
        case IEvent::kButtonPressed:
        case IEvent::kMultiClickPressed:
            onKeyPress(event.get());
            break;
        case IEvent::kButtonReleased:
        case IEvent::kMultiClickReleased:
            onKeyRelease(event.get());
            break;
        case IEvent::kPointerMoved:
            // Hardware moves were dropped above, so the system pointer has to be placed by hand to
            // follow the generated ones.
            if (demoMode)
                OS_SetMouseLocation(event->m_x, event->m_y);
            onMouseMove(event.get());
            break;
        case IEvent::kKeyboardChar:
            onKeyboardChar(event.get());
            break;
        case IEvent::kIme:
            if (reachable(m_pKeyboardFocusActor))
                m_pKeyboardFocusActor->HandleEvent(event.get());
            break;
        case IEvent::kScrollWheel:
            // The client area never takes the wheel.
            if (m_pBrowseActor != nullptr) {
                // With the pointer over the client area the wheel event is dropped; it does not
                // fall through to the focus actor, which is asked only when there is no browse
                // actor.
                if (!isClientArea(m_pBrowseActor))
                    m_pBrowseActor->HandleEvent(event.get());
            } else if (reachable(m_pFocusActor) && !isClientArea(m_pFocusActor)) {
                m_pFocusActor->HandleEvent(event.get());
            }
            break;
        default:
            break;
        }
    }
    // The scene is valid for this drain only; clearing it keeps a pointer to a scene that may
    // later go away from outliving the frame.
    m_pCurrentScene = nullptr;
}

void IRuntime::handleSystemEvents(IEvent* event) {
    RuntimeInputServices& services = RuntimeInputServices::installed();
    switch (event->m_type) {
    // Types 21 and 20 are a pair: the first hides the scene cursor and the custom mouse, the
    // second shows both and applies m_cursorType again.
    case 21:
        if (m_pSceneCursor != nullptr)
            m_pSceneCursor->SetVisible(false);
        services.ShowCustomMouse(*this, false);
        break;
    case 20:
        if (m_pSceneCursor != nullptr)
            m_pSceneCursor->SetVisible(true);
        services.ShowCustomMouse(*this, true);
        setMouseCursor(m_cursorType, true);
        break;
    case IEvent::kPointerMoved:
        if (event->m_subtype == IEvent::kSubtypeMouse)
            updateCustomMouseLocation(event->m_x, event->m_y);
        break;
    default:
        break;
    }
}

// The range check guards the 256 entries of m_keyDown; a key outside them reads as not pressed,
// just as onKeyPress and onKeyRelease don't record it.
bool IRuntime::IsKeyPressed(int32_t key) {
    return key >= 0 && key < 256 && m_keyDown[size_t(key)];
}

// Works in stages: record the key, time scaling, shortcuts, the runtime's own keys, then dispatch.
// Apart from a tool command that ran, which returns at once, the early stages do not consume the
// event, so a node can still receive a key that also triggered something here.
bool IRuntime::onKeyPress(IEvent* event) {
    // Kept because Alt+P rewrites event->m_key below; the dispatch decides by the key that
    // arrived, while the receiving node sees the rewritten one.
    const tKey arrivedKey = event->m_key;
    if (arrivedKey >= 0 && arrivedKey < 256)
        m_keyDown[size_t(arrivedKey)] = true;
    RuntimeInputServices& services = RuntimeInputServices::installed();

    // Time scaling for users with the right.
    if ((event->m_modifiers & IEvent::kModCtrl) != 0 && arrivedKey >= kKeypad1 && arrivedKey <= kKeypad9 &&
        services.HasRight(QXString<char>("rtThrottle"))) {
        // Ctrl with keypad 5 arrives as 101, giving a factor of 5.
        const int factor = arrivedKey - 96;
        LOG_REL(6, "=====> User changed Time Scaling to %d", factor);
        if (m_pDesktopScene != nullptr)
            m_pDesktopScene->SetTimeScaleFactor(float(factor));
    }

    // Key shortcuts.
    KeyPress_t press;
    press.m_key = arrivedKey;
    // Only the low three modifier bits take part in the lookup, so other bits set in the event
    // cannot stop a shortcut from matching.
    press.m_modifiers = uint16_t(event->m_modifiers & 7);
    if (const IKeyShortcut* shortcut = m_keyShortcuts.Lookup(&press)) {
        ICommandSGRoutedRequest request(shortcut->m_command.c_str(), nullptr);
        if (services.ifToolCommandThenRun(*this, request))
            return true;
        const QXString<char> command = request.GetCommandName();
        if (command == "DbgToggleProfileWindow") {
            onToggleProfilingWindow();
        } else if (command == "RoutingPathToClipboard") {
            services.CopyRoutingPathToClipboard(*this);
        } else if (command == "DbgToggleUpdateAreas") {
            FrameGraphics& graphics = FrameGraphics::installed();
            if (!graphics.ToggleShowUpdateAreas())
                graphics.MarkWholeFrameDirty();
        } else if (command == "ToggleSimulateTouchDevice") {
            m_bSimulateTouch = !m_bSimulateTouch;
        }
    }

    // The runtime's own keys.
    switch (event->m_key) {
    case kKeyP:
        // Alt must be the sole modifier among the low three bits. The event then continues as the
        // Pause key, so nodes further down see 19 instead of 80.
        if ((event->m_modifiers & 7) == IEvent::kModAlt) {
            event->m_key = kKeyPause;
            services.OnPauseKey(*this);
        }
        break;
    case kKeyPause:
        services.OnPauseKey(*this);
        break;
    case kKeyEscape:
        // Escape aborts the running drag: the dragged actor's drag behaviour ends it.
        if (m_pDraggedActor != nullptr)
            if (MGroup* group = m_pDraggedActor->GetGroupInterface()) {
                static const QXString<char>* const dragClass = UniqueString::Get("IBehaviorDrag");
                // The search may find nothing, or a node without the abort interface; the cast
                // gives null in both cases and the drag goes on.
                ISceneGNode* found =
                    group->SearchForDescendant(kDragBehaviourSearchDepth, nullptr, dragClass, false, false);
                if (auto* drag = dynamic_cast<MAbortableDrag*>(found))
                    drag->AbortDrag(nullptr);
            }
        break;
    case kKeyF9:
        if (services.IsMacroRecordingAllowed(*this))
            services.ToggleMacroRecording(*this);
        break;
    case kKeyF10:
        // Both bits must be set, but further modifiers are tolerated, unlike the exact match for
        // Alt+P.
        if ((event->m_modifiers & kShiftAndControl) == kShiftAndControl)
            m_bToggleStretchToDesktop = true;
        break;
    case kKeyF11:
        if ((event->m_modifiers & IEvent::kModShift) != 0)
            TakeSnapshot();
        break;
    default:
        break;
    }

    // Dispatch.
    bool handled = false;
    // Becomes true only for a press on the actor that already had the focus and holds the text
    // cursor. The press that first moves the focus there does not count.
    bool focusedTextCursorHolder = false;
    if (arrivedKey == kLeftButton) {
        // The capture node has first claim on a left press. If it handles the press, the focus
        // stays where it was; otherwise the focus moves to the browse actor, which may be null
        // when nothing lies under the pointer.
        if (m_pMouseCaptureNode != nullptr && reachable(m_pMouseCaptureNode) &&
            m_pMouseCaptureNode->HandleEvent(event)) {
            handled = true;
        } else {
            if (m_pBrowseActor != m_pFocusActor)
                SetFocus(m_pBrowseActor, false);
            else
                focusedTextCursorHolder = m_pFocusActor != nullptr && m_pFocusActor == m_pTextCursorHolder;
            handled = m_pFocusActor != nullptr;
        }
    } else if (reachable(m_pKeyboardFocusActor)) {
        // A reachable keyboard focus actor gets the key exclusively: its answer is final, and
        // neither the focus actor nor the script is tried after a refusal.
        return m_pKeyboardFocusActor->HandleEvent(event);
    }

    bool result = false;
    if (reachable(m_pFocusActor)) {
        // A left press is delivered to the focus actor only if that is also the actor under the
        // pointer. Otherwise the press belongs elsewhere, and the result just reports what the
        // step above decided.
        if (arrivedKey == kLeftButton && m_pFocusActor != m_pBrowseActor)
            result = handled;
        else
            result = m_pFocusActor->HandleEvent(event);
    } else if (handled) {
        result = true;
    } else {
        // The last resort without a focus actor: the visual under the pointer, else its actor,
        // then the scene's script. The script's answer is not passed on, so the result stays
        // false.
        ISceneGNode* browse = m_pBrowseVisual != nullptr ? m_pBrowseVisual : m_pBrowseActor;
        if (browse != nullptr && browse->HandleEvent(event))
            result = true;
        else if (m_pCurrentScene != nullptr)
            EventInterpreter(*m_pCurrentScene, *event);
    }
    if (focusedTextCursorHolder)
        m_nKeyboardRequest = 2;
    return result;
}

// Clears the key state, then offers the release to one target and, if that refuses, to the current
// scene's script. Unlike a press, it reaches the script even when the refusing target was the
// focus actor.
bool IRuntime::onKeyRelease(IEvent* event) {
    if (event->m_key >= 0 && event->m_key < 256)
        m_keyDown[size_t(event->m_key)] = false;
    if (event->m_key == kLeftButton) {
        bool captured = false;
        if (reachable(m_pMouseCaptureNode))
            captured = m_pMouseCaptureNode->HandleEvent(event);
        // Moves during a capture do not mark the browse actor as outdated, so it may be stale once
        // the button is up. This must come before the early return, or a handled release would
        // leave it so.
        m_browseDirty = true;
        if (captured)
            return true;
    }
    ISceneGNode* target = nullptr;
    if (event->m_key != kLeftButton && reachable(m_pKeyboardFocusActor))
        target = m_pKeyboardFocusActor;
    else if (reachable(m_pFocusActor))
        target = m_pFocusActor;
    else
        target = m_pBrowseVisual != nullptr ? m_pBrowseVisual : m_pBrowseActor;
    if (target != nullptr && target->HandleEvent(event))
        return true;
    if (m_pCurrentScene != nullptr)
        EventInterpreter(*m_pCurrentScene, *event);
    return false;
}

// Records the position and defers the search for the node below it to the next event that needs
// it. The result is false on every path.
bool IRuntime::onMouseMove(IEvent* event) {
    // The far edges count as inside: on an 800x600 desktop, 800,600 is accepted and 801,600 is
    // not.
    const bool inside = event->m_x >= 0 && event->m_x <= m_desktopSize.width && event->m_y >= 0 &&
                        event->m_y <= m_desktopSize.height;
    if (!inside) {
        // The marker position replaces the last real one, so the next lookup does not find the
        // node the pointer left. The capture node and the script are not told of such a move.
        m_mousePosition = tPoint<int>(IEvent::kOutsideWindow, IEvent::kOutsideWindow);
        m_browseDirty = true;
        return false;
    }
    m_mousePosition = tPoint<int>(event->m_x, event->m_y);
    if (reachable(m_pMouseCaptureNode)) {
        // The type is changed in the event itself, so the script call below also looks up the
        // delegate for kBrowseOver when a node has the capture.
        event->m_type = IEvent::kBrowseOver;
        m_pMouseCaptureNode->HandleEvent(event);
    } else {
        m_browseDirty = true;
    }
    m_bMouseMoved = true;
    if (m_pCurrentScene != nullptr) {
        static const QXString<char>* const onPointerMoved = UniqueString::Get("OnPointerMoved");
        // Moves are frequent; asking for the method first avoids a script call for scenes that
        // don't define it.
        if (HasMethod(onPointerMoved, m_pCurrentScene))
            EventInterpreter(*m_pCurrentScene, *event);
    }
    return false;
}

// Characters go to the keyboard focus actor, else to the focus actor, and are otherwise dropped;
// the node under the pointer is not considered.
bool IRuntime::onKeyboardChar(IEvent* event) {
    if (reachable(m_pKeyboardFocusActor))
        return m_pKeyboardFocusActor->HandleEvent(event);
    if (reachable(m_pFocusActor))
        return m_pFocusActor->HandleEvent(event);
    return false;
}

// Hands the event to the delegate that the node's scene names for this event type and returns the
// script's answer as a bool. False can therefore also mean that no script ran: no scene, input
// disabled, another scene type or no delegate.
bool IRuntime::EventInterpreter(ISceneGNode& node, IEvent& event) {
    auto* scene = dynamic_cast<IScene*>(node.GetFileBase());
    if (scene == nullptr || !scene->IsInputEnabled() || scene->GetType() != kSceneType)
        return false;
    const QXString<char>& delegate = scene->GetUIEventDelegateName(event.m_type);
    if (delegate.empty())
        return false;
    return ScriptObjects::installed()
        .OnEvent(UniqueString::Get(delegate), &event, scene, node.GetName())
        .toBool();
}

// Snapshots.

QXString<char> IRuntime::SnapshotBaseName(const QXString<char>& sceneName) {
    // Turns a scene name into a single file name part that cannot step into another directory. For
    // example "a/b" becomes "a_b", "../x" becomes "___x", and an empty name becomes "_"; single
    // dots stay.
    QXString<char> name;
    for (size_t i = 0; i < sceneName.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for negative
        // values below 0x20 and replaced.
        const unsigned char c = static_cast<unsigned char>(sceneName[i]);
        if (c == '.' && i + 1 < sceneName.size() && sceneName[i + 1] == '.') {
            name += "__";
            ++i;
        } else if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
            name += '_';
        } else {
            name += char(c);
        }
    }
    return name.empty() ? QXString<char>("_") : name;
}

void IRuntime::DbgShowBlitRects(bool show) {
    FrameGraphics::installed().SetShowUpdateAreas(show);
}

bool IRuntime::DbgIsShowingBlitRects() const {
    return FrameGraphics::installed().IsShowingUpdateAreas();
}

// Names the file after the focus actor's file, else the desktop scene, else "_", and appends the
// lowest free number from 0 to 9999.
void IRuntime::TakeSnapshot() {
    LOG_REL(7, "=> SNAPSHOT key pressed");
    OS_Beep();
    const QXString<char>* sceneName = nullptr;
    if (m_pFocusActor != nullptr && m_pFocusActor->GetFileBase() != nullptr)
        sceneName = m_pFocusActor->GetFileBase()->GetName();
    else if (m_pDesktopScene != nullptr)
        sceneName = m_pDesktopScene->GetName();
    const QXString<char> base = SnapshotBaseName(sceneName != nullptr ? *sceneName : QXString<char>());
    // Snapshots go to the data directory, never the install folder; each candidate is taken with O_EXCL,
    // so an existing file is never written over, even one made between the check and the write.
    QXString<char> dataDir;
    OS_GetSystemAppDataDir(dataDir);
    for (int i = 0; i < 10000; ++i) {
        const QXString<char> path =
            IPath::combine(dataDir, base + QXString<char>(std::to_string(i)) + ".bmp");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only a name already in use is worth another number; an error such as a missing
            // directory or no permission would recur for each one.
            if (errno == EEXIST)
                continue;
            LOG_REL(AppLog::kError, "Screen Capture failed for '%s'", path.c_str());
            return;
        }
        ::close(fd);
        if (FrameGraphics::installed().SaveSnapshot(path)) {
            LOG_REL(AppLog::kNote, "Screen Capture saved to file: '%s'", path.c_str());
        } else {
            // The name was reserved by creating an empty file, which has to go again when nothing
            // could be saved into it.
            IFile::remove(path);
            LOG_REL(AppLog::kError, "Screen Capture failed for '%s'", path.c_str());
        }
        return;
    }
    // Every numbered name is taken: nothing is written over.
    LOG_REL(AppLog::kError, "Screen Capture: no free file name for '%s'", base.c_str());
}

// The profiler window.

void IRuntime::onToggleProfilingWindow() {
    // The canvas is built on the first toggle and kept afterwards; later toggles only show or hide
    // it.
    if (!m_pProfilerCanvas) {
        m_pProfilerCanvas = std::make_unique<ProfilerCanvasUpdater>(&Profiler);
        m_pProfilerCanvas->SetMaxCharactersInFirstColumn(Profiler.GetNumCharactersInFirstColumn() + 2);
        tRect<int> area = m_pProfilerCanvas->GetDisplayArea();
        // The width is fixed from the left edge: with left at 10, right becomes 210 - 10 = 200.
        area.right = area.left + 190;
        m_pProfilerCanvas->SetDisplayArea(area);
    }
    if (m_pProfilerCanvas->IsShown()) {
        // The covered area is marked before hiding, so that the next frame paints over what the
        // window leaves behind.
        FrameGraphics::installed().MarkAsDirty({m_pProfilerCanvas->GetDisplayArea()});
        m_pProfilerCanvas->HideWindow();
    } else {
        m_pProfilerCanvas->ShowWindow();
    }
}

// True means that the window's own refresh interval has run out. False does not mean that nothing
// was marked, since the area may still have joined an update already pending.
bool IRuntime::profilerWindowRefresh() {
    if (!m_pProfilerCanvas || !m_pProfilerCanvas->IsShown())
        return false;
    FrameGraphics& graphics = FrameGraphics::installed();
    const int64_t now = OS_GetCurrentTime();
    // The comparison is strict: after exactly 100 ms nothing happens yet, after 101 ms the window
    // refreshes and the interval starts anew.
    if (now - m_lastProfileRefresh > 100) {
        m_lastProfileRefresh = now;
        graphics.MarkAsDirty({m_pProfilerCanvas->GetDisplayArea()});
        return true;
    }
    FrameUpdateStrategy* strategy = graphics.GetUpdateStrategy();
    // Between its own refreshes the window is redrawn along with a frame that needs updating
    // anyway, without restarting the interval.
    if (strategy != nullptr && strategy->NeedsUpdate())
        graphics.MarkAsDirty({m_pProfilerCanvas->GetDisplayArea()});
    return false;
}
