// The runtime's global states and reports: nested pausing, lengthy operations and the waiting graphic,
// system dialogs over everything, the delivery of audio-processor data and audio notifications to the scene
// scripts, the three error reports, the internal-user test and the routing path on the clipboard.
#include <cstdarg>
#include <cstdio>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/SystemOverlayScene.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AudioEngineMix/Source/core/IAudioChannel.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "AudioEngineMix/Source/core/IAudioProcessor.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "Interp/Api/ScriptObjects.h"
#include "NetClient/IAdmin.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/ScratchList.h"

namespace {

void notifyPauseListeners(IRuntime& runtime, const INotificationReason& reason) {
    INotificationMsg message(reason, runtime);
    runtime.NotifyListeners(message);
}

// Pause uses this to leave the control panel running. The name is interned once, and the
// comparison is by address.
bool isControlPanel(const ISceneGraph* scene) {
    static const QXString<char>* const controlPanel = UniqueString::Get("ControlPanel");
    return scene->GetName() == controlPanel;
}

// printf-style formatting into a buffer of `size` bytes (longer texts are cut, as the boxes expect).
QXString<char> formatReport(size_t size, const char* format, va_list args) {
    // One byte goes to the terminator, so a size of 1024 holds up to 1023 characters. The size
    // must not be zero, or the buffer would hold no terminated text.
    std::vector<char> buffer(size);
    std::vsnprintf(buffer.data(), size, format, args);
    return QXString<char>(buffer.data());
}

} // namespace

// Like the two tokens after it, this one is built on the first call and then shared, so its use
// does not depend on the order in which static objects of different files are initialized.
const INotificationReason& IRuntime::GetRTPausedNotificationToken() {
    static const INotificationReason token("IAERTPaused");
    return token;
}

const INotificationReason& IRuntime::GetRTResumedNotificationToken() {
    static const INotificationReason token("IAERTResumed");
    return token;
}

const INotificationReason& IRuntime::GetRTSceneVersionMismatchToken() {
    static const INotificationReason token("RTSceneVersionMismatch");
    return token;
}

// Gives null until createSystemOverlay has run, which is why the callers test the result before
// using it.
SystemOverlayScene* IRuntime::GetSystemOverlay() const {
    return dynamic_cast<SystemOverlayScene*>(m_pSystemOverlay);
}

// Pause.

void IRuntime::Pause(bool showPauseDialog) {
    // Pausing is disabled while a pausing system dialog is up. Both Pause and Resume then leave
    // the count alone, so nothing can resume the runtime behind the dialog.
    if (!m_bPausingEnabled)
        return;
    // Only the step from 0 to 1 stops the audio, shows the pause graphic and tells the listeners.
    // Deeper levels just raise the count, so showPauseDialog matters only for the outermost call:
    // Pause(false) followed by Pause(true) shows no graphic.
    if (m_nPauseCount++ == 0) {
        QX_LOG(AppLog::kInfo, "RT", "IRuntime", "Pause",
               "v====== Pausing Runtime:  showPauseDialog=" << (showPauseDialog ? "true" : "false")
                                                            << " pauseCount=" << m_nPauseCount << " ======");
        if (m_pAudioEngine != nullptr)
            m_pAudioEngine->Pause();
        if (showPauseDialog) {
            if (SystemOverlayScene* overlay = GetSystemOverlay()) {
                // The focus is noted before the graphic goes up, since showing it may move the
                // focus; Resume gives it back.
                m_pRefocusActor = GetFocusActorForRefocus();
                overlay->ShowPause(true);
            }
        }
        notifyPauseListeners(*this, GetRTPausedNotificationToken());
        sendSystemNotification(kSysPauseChanged, nullptr);
    }
    // Runs at every level, so scenes that became active after the first pause are paused as well.
    // The overlay is spared because it has to show the pause graphic.
    for (ISceneGraph* scene : std::vector<ISceneGraph*>(m_activeScenes))
        if (scene != m_pSystemOverlay && !isControlPanel(scene))
            scene->Pause(false);
}

void IRuntime::Resume() {
    // A Resume without a matching Pause is ignored, which keeps the count from falling below zero.
    if (!m_bPausingEnabled || m_nPauseCount == 0)
        return;
    // Each Resume takes back one level: from 2 to 1 the audio stays stopped and the graphic stays
    // up, and only the step from 1 to 0 undoes them.
    if (--m_nPauseCount == 0) {
        QX_LOG(AppLog::kInfo, "RT", "IRuntime", "Resume", "^====== Resuming Runtime ======");
        if (SystemOverlayScene* overlay = GetSystemOverlay()) {
            // The graphic is taken down before the focus goes back. The saved actor is then
            // cleared, so that a later Resume does not restore an outdated focus.
            overlay->ShowPause(false);
            if (m_pRefocusActor != nullptr) {
                RestoreFocus(m_pRefocusActor);
                m_pRefocusActor = nullptr;
            }
        }
        if (m_pAudioEngine != nullptr)
            m_pAudioEngine->Resume();
        notifyPauseListeners(*this, GetRTResumedNotificationToken());
        sendSystemNotification(kSysPauseChanged, nullptr);
    }
    for (ISceneGraph* scene : std::vector<ISceneGraph*>(m_activeScenes))
        scene->Play(0);
}

void IRuntime::OnPauseKey() {
    QX_LOG(AppLog::kInfo, "RT", "IRuntime", "OnPauseKey",
           "=> Pause key pressed: isPaused=" << (m_nPauseCount != 0 ? "true" : "false"));
    // The key undoes a single level: with a count of 2, one press leaves the runtime paused at 1.
    if (m_nPauseCount != 0)
        Resume();
    else
        Pause(true);
}

// Lengthy operations and the waiting graphic.

void IRuntime::BeginLengthyOperation() {
    // Operations nest by their own count, and the whole nest holds one pause level. For begin,
    // begin, end, end, only the first begin pauses and only the last end resumes.
    if (m_nLengthyOpCount++ != 0)
        return;
    Pause(false);
    SystemOverlayScene* overlay = GetSystemOverlay();
    // The graphic may already be up through ShowWaitingGraphic; then nothing changes and no
    // notification is sent.
    if (overlay != nullptr && !overlay->IsWaitingGraphicShown()) {
        overlay->ShowWaitingGraphic(true);
        sendSystemNotification(kSysWaitingGraphicChanged, nullptr);
    }
}

void IRuntime::EndLengthyOperation() {
    // The zero test comes first, so an end without a begin is ignored and cannot take the count
    // below zero. Messages such as "ActivityReady" may therefore arrive when no operation is
    // running.
    if (m_nLengthyOpCount == 0 || --m_nLengthyOpCount != 0)
        return;
    Resume();
    SystemOverlayScene* overlay = GetSystemOverlay();
    if (overlay != nullptr && overlay->IsWaitingGraphicShown()) {
        overlay->ShowWaitingGraphic(false);
        sendSystemNotification(kSysWaitingGraphicChanged, nullptr);
    }
}

bool IRuntime::IsWaitingGraphicShown() const {
    const SystemOverlayScene* overlay = GetSystemOverlay();
    return overlay != nullptr && overlay->IsWaitingGraphicShown();
}

void IRuntime::ShowWaitingGraphic(bool show) {
    SystemOverlayScene* overlay = GetSystemOverlay();
    // Scripts are notified only of a real change, so asking for the state already shown does
    // nothing.
    if (overlay == nullptr || overlay->IsWaitingGraphicShown() == show)
        return;
    overlay->ShowWaitingGraphic(show);
    sendSystemNotification(kSysWaitingGraphicChanged, nullptr);
}

bool IRuntime::InstallWaitingGraphic(const ISceneGNode* graphic) {
    SystemOverlayScene* overlay = GetSystemOverlay();
    // False also when there is no overlay yet; the graphic is not kept for later, so the caller
    // has to install it again.
    return overlay != nullptr && overlay->InstallWaitingGraphic(graphic);
}

ISceneGNode* IRuntime::GetWaitingGraphic() const {
    const SystemOverlayScene* overlay = GetSystemOverlay();
    return overlay != nullptr ? overlay->GetWaitingGraphic() : nullptr;
}

bool IRuntime::InstallSystemPauseGraphic(const ISceneGNode* graphic) {
    if (SystemOverlayScene* overlay = GetSystemOverlay())
        overlay->InstallPauseGraphic(graphic, !m_bShuttingDown);
    return true;
}

// System dialogs.

ISceneGNode* IRuntime::ShowSystemDialog(const ISceneGNode* dialog, ISceneGNode* owner, bool pause) {
    if (pause) {
        // Must come before pausing is disabled below, since Pause does nothing once the flag is
        // false.
        Pause(false);
        m_nKeyboardRequest = 1;
        m_bPausingEnabled = false;
    }
    // Noted before the overlay shows the dialog, which may take the focus; DestroySystemDialog
    // restores it.
    m_pRefocusActor = GetFocusActorForRefocus();
    SystemOverlayScene* overlay = GetSystemOverlay();
    return overlay != nullptr ? overlay->ShowSystemDialog(dialog, owner) : nullptr;
}

void IRuntime::DestroySystemDialog() {
    SystemOverlayScene* overlay = GetSystemOverlay();
    if (overlay == nullptr)
        return;
    overlay->DestroySystemDialog();
    if (m_pRefocusActor != nullptr) {
        RestoreFocus(m_pRefocusActor);
        m_pRefocusActor = nullptr;
    }
    if (m_nPauseCount != 0) {
        // Resume returns at once while pausing is disabled, so the flag has to be set first or the
        // level taken for the dialog would remain.
        m_bPausingEnabled = true;
        Resume();
    }
}

void IRuntime::CloseAllDialogs() {
    LOG_REL(0, "v-- Runtime: closing all dialogs...");
    // The overlay is fetched anew on each turn, and the loop ends when it is gone or shows no
    // dialog. It relies on each DestroySystemDialog call taking one dialog down.
    while (SystemOverlayScene* overlay = GetSystemOverlay()) {
        if (!overlay->IsSystemDialogShown())
            break;
        DestroySystemDialog();
    }
    // Closing a dialog takes back just one pause level. With a count of 3 and a single dialog, 2
    // levels are left, and this loop removes them.
    while (m_nPauseCount != 0) {
        // Set on every turn, because code called during Resume may disable pausing again. Resume
        // would then leave the count unchanged and the loop would not end.
        m_bPausingEnabled = true;
        LOG_REL(0, "Forcing RUNTIME TO UNPAUSE");
        Resume();
    }
    LOG_REL(0, "^-- Runtime: finshed closing all dialogs");
}

// Audio.

bool IRuntime::AdoptAudioWavePlayer(QXAudio::IAudioEngine* engine) {
    bool wasPaused = false;
    if (m_pAudioEngine != nullptr) {
        wasPaused = m_pAudioEngine->IsPaused();
        // Cleared before the shutdown, so that the outgoing engine no longer reports to the
        // scripts through this runtime.
        m_pAudioEngine->m_notificationHandler = nullptr;
        if (!m_pAudioEngine->Shutdown())
            QX_LOG(AppLog::kError, "RT", "IRuntime", "AdoptAudioWavePlayer",
                   "Error shutting down Audio Wave Player...");
        // The old engine is deleted only if the runtime owns it and it is not the one being
        // adopted. An engine adopted a second time survives its shutdown here and is started again
        // below.
        if (m_pAudioEngine != engine && m_pOwnedAudioEngine.get() == m_pAudioEngine)
            m_pOwnedAudioEngine.reset();
    }
    if (m_pOwnedAudioEngine.get() != engine) {
        (void)m_pOwnedAudioEngine.release();
        // From here on the runtime owns the engine, so the caller must not delete it.
        m_pOwnedAudioEngine.reset(engine);
    }
    m_pAudioEngine = engine;
    // Adopting null just lets go of the old engine; its pause state is not remembered for the next
    // one.
    if (engine == nullptr)
        return true;
    if (!engine->IsRunning())
        engine->Start();
    // The pause state of the old engine carries over, so swapping engines while paused does not
    // start the sound.
    if (wasPaused)
        engine->Pause();
    else
        engine->Resume();
    // Installed last, so what Start, Pause or Resume report above does not pass through this
    // handler. It captures this runtime and must not be called after the runtime is gone.
    engine->m_notificationHandler = [this](QXAudio::AudioSystemNotification notification, int) {
        sendSystemNotification(static_cast<int>(notification), nullptr);
    };
    return true;
}

void IRuntime::dispatchAudioNotifications() {
    if (m_pAudioEngine == nullptr)
        return;
    // The frame's list of active channels is borrowed from the thread's scratch lists (a frame allocates
    // nothing for it); the channels are let go when it is given back.
    ScratchList<std::vector<QXAudio::RefCountedPtr<QXAudio::IAudioChannel>>> active;
    m_pAudioEngine->CollectActiveAudioChannels(*active);
    for (const QXAudio::RefCountedPtr<QXAudio::IAudioChannel>& channel : *active) {
        if (!channel)
            continue;
        const int channels = channel->GetOutputAudioFormat().numChannels;
        for (auto& [processor, queue] : channel->GetAudioProcessorsReturnData()) {
            QXAudio::AudioProcessorDataOut record;
            // At most one record is taken per processor and call, so a backlog of three needs
            // three calls. The record leaves the queue before the listeners are looked up; if
            // there are none, it is dropped.
            if (!processor || queue == nullptr || !queue->try_dequeue(record))
                continue;
            const std::vector<QXAudio::regNotificationObj>* listeners = processor->GetRegisteredListeners();
            if (listeners == nullptr)
                continue;
            for (const QXAudio::regNotificationObj& listener : *listeners) {
                // Only a loaded scene graph is called: a registration that outlived its scene graph names
                // freed memory and is never followed.
                ISceneGraph* scene = nullptr;
                // The registered pointer is only compared, not dereferenced. The cast brings both
                // sides to the same base type, as a base may lie at another address within the
                // object. `active` here hides the scratch list of that name. The search is
                // repeated for each listener, because the script called before may have changed
                // the active scenes.
                for (ISceneGraph* active : m_activeScenes)
                    if (static_cast<ISceneGNode*>(active) == listener.listener)
                        scene = active;
                if (scene == nullptr || m_bShuttingDown)
                    continue;
                const int data = ScriptObjects::installed().createAPNotificationData(
                    channels, record.data, static_cast<void*>(processor.get()));
                // Without a data object the record's remaining listeners are skipped; the break
                // leaves only the listener loop, and the next processor is still served.
                if (data == 0)
                    break;
                const QXString<char>* method = UniqueString::Get(listener.name.c_str());
                try {
                    InvokeMethod(method, scene,
                                 std::vector<IVariant>{IVariant(IPtr(channel.get())),
                                                       IVariant(IPtr(processor.get())), IVariant(data),
                                                       IVariant(true)},
                                 true);
                } catch (...) {
                    QX_LOG(AppLog::kError, "RT", "IRuntime", "dispatchAudioNotifications",
                           "Caught unknown exception while invoking method.");
                    // An exception that gets out of a script call is treated as fatal, not passed
                    // over: FatalError reports the method's name and exits the application.
                    FatalError("Crash invoking method %s", method->c_str());
                }
            }
        }
    }
}

// Error reports.

void IRuntime::RecoverableError(const QXString<char>& text) {
    // Logged before the box is shown, so the record does not depend on the box.
    QX_LOG(AppLog::kCritical, "Runtime", "IRuntime", "RecoverableError", text);
    OS_Beep();
    OS_MessageBox(QXString<char>("Orrindal - Error"), text, 0, true);
}

// A plain string literal selects this overload and not the QXString one, so its text is read as a
// format: a literal percent sign has to be doubled, and variable text belongs in a "%s" argument.
void IRuntime::RecoverableError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QXString<char> text = formatReport(1024, format, args);
    va_end(args);
    RecoverableError(text);
}

void IRuntime::FatalError(const QXString<char>& text) {
    QXString<char> shown = text;
    shown += "\n\nOrrindal will now exit.";
    QX_LOG(AppLog::kAlert, "Runtime", "IRuntime", "FatalError", shown);
    // Counted and logged before the box and the exit, since nothing can be relied on to run after
    // OS_ExitApp.
    ++AppLog::sm_errorCount;
    OS_Beep();
    OS_MessageBox(QXString<char>("Orrindal - Critical Error"), shown, 1, true);
    OS_ExitApp();
}

void IRuntime::FatalError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QXString<char> text = formatReport(1024, format, args);
    va_end(args);
    FatalError(text);
}

void IRuntime::ScriptError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The larger buffer leaves room for 10239 characters, about ten times what the other two
    // reports allow.
    const QXString<char> text = formatReport(10240, format, args);
    va_end(args);
    IAutomationMgr& automation = IAutomationMgr::installed();
    // An event 0 that is already recorded is kept, so under automation the first error's text is
    // not replaced by those that follow from it.
    if (m_bAllowAutomation && !automation.FindRuntimeEvent(0))
        automation.AddRuntimeEvent(0, text);
    QX_LOG(AppLog::kCritical, "Runtime", "IRuntime", "ScriptError", text);
    OS_Beep();
    // Under automation the error is recorded and logged but no box appears, so the run does not
    // wait for somebody to close it.
    if (!m_bAllowAutomation)
        ShowScriptError(text);
}

void IRuntime::ShowScriptError(const QXString<char>& text) {
    OS_MessageBox(QXString<char>("Orrindal - Error"), text, 2, true);
}

// Internal users: only the rights the server grants count (the user record's domain is editable by the
// user and so proves nothing).
bool IRuntime::isUserUs() const {
    // The cache holds 1 for yes, 0 for no and -1 for not yet known; only the first two spare the
    // queries below.
    const int cached = m_nUserIsUs.load(std::memory_order_acquire);
    if (cached != -1)
        return cached == 1;
    IAdmin* admin = IAdmin::instance();
    if (admin != nullptr &&
        (admin->checkAuth(QXString<char>("qa"), false) || admin->checkAuth(QXString<char>("dev"), false))) {
        m_nUserIsUs.store(1, std::memory_order_release);
        return true;
    }
    // Before login a "no" is not final, so the cache stays at -1. A call made then returns false,
    // and a call after a login that grants "qa" asks again and stores 1. A "no" is cached only for
    // a logged-in user.
    if (admin == nullptr || !admin->isLoggedIn()) {
        m_nUserIsUs.store(-1, std::memory_order_release);
        return false;
    }
    m_nUserIsUs.store(0, std::memory_order_release);
    return false;
}

// The routing path.

QXString<char> IRuntime::BuildRoutingPath() const {
    QXString<char> text("---------------- Routing Path ----------------\r\n  ");
    text += supapi::SupervisorServices::installed().BuildCurrentActivityString();
    text += "\r\n\r\n";
    if (m_pDesktopScene != nullptr) {
        text += "Scene: \r\n  ";
        // Project and name may each be missing, but the dot is written regardless: a scene "Lobby"
        // without a project appears as ".Lobby".
        if (m_pDesktopScene->GetProject() != nullptr)
            text += *m_pDesktopScene->GetProject();
        text += ".";
        if (m_pDesktopScene->GetName() != nullptr)
            text += *m_pDesktopScene->GetName();
        text += "\r\n\r\nAssetBags:\r\n";
        if (MGroup* shortcuts = m_pDesktopScene->GetShortcutGroup()) {
            for (ISceneGNode* child : shortcuts->GetChildren()) {
                auto* reference = dynamic_cast<INodeReference*>(child);
                // Only children that are references flagged as exported are listed; other
                // shortcuts are left out.
                if (reference == nullptr || (reference->GetReferenceFlags() & INodeReference::kExported) == 0)
                    continue;
                text += "  ";
                if (child->GetName() != nullptr)
                    text += *child->GetName();
                text += ": ";
                // Only the first referenced node that belongs to a file is reported, hence the
                // break at the end. A reference "Icons" to the bag "IconBag" of project "Shared"
                // gives "  Icons:   Shared.IconBag"; if no node has a file, the line ends after
                // the colon and space.
                for (ISceneGNode* node : reference->GetReferencedNodes()) {
                    const FileBase* bag = node != nullptr ? node->GetFileBase() : nullptr;
                    if (bag == nullptr)
                        continue;
                    text += "  ";
                    if (bag->GetProject() != nullptr)
                        text += *bag->GetProject();
                    text += ".";
                    if (bag->GetName() != nullptr)
                        text += *bag->GetName();
                    break;
                }
                text += "\r\n";
            }
        }
        text += "----------------------------------------------\r\n";
    }
    return text;
}

void IRuntime::CopyRoutingPathToClipboard() {
    // An IException from building the text or from the clipboard is logged and goes no further, so
    // a failed copy does not disturb the caller. Other exception types still pass through.
    try {
        OS_SetClipboardText(BuildRoutingPath());
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "RT", "IRuntime", "CopyRoutingPathToClipboard", e.toString());
    }
}

// The overlay.

SystemOverlayScene* IRuntime::createSystemOverlay() {
    // Calling this again is harmless: the existing overlay is returned and no second one is made.
    if (SystemOverlayScene* existing = GetSystemOverlay())
        return existing;
    QX_LOG(AppLog::kDebug, "RT", "IRuntime", "createSystemOverlay", "Creating System Overlay.");
    auto* overlay = new SystemOverlayScene();
    overlay->SetStageSize(m_desktopSize);
    // Set before the scene is added and activated, so that code run by those steps already finds
    // the overlay through GetSystemOverlay and does not create another.
    m_pSystemOverlay = overlay;
    addToActiveScenes(overlay);
    {
        FileBase* const saved = m_pCurrentScene;
        // The overlay is the current scene only while it is being activated; afterwards the
        // previous one is put back, so creating the overlay does not change which scene is
        // current.
        m_pCurrentScene = overlay;
        overlay->ActivateScene(true);
        m_pCurrentScene = saved;
    }
    QX_LOG(AppLog::kDebug, "RT", "IRuntime", "createSystemOverlay", "Overlay successfully added.");
    // Made while paused: the pause graphic shows at once.
    if (m_nPauseCount != 0) {
        // Pause could not note the focus while there was no overlay, so it is done here, again
        // before the graphic is shown, for Resume to restore.
        m_pRefocusActor = GetFocusActorForRefocus();
        overlay->ShowPause(true);
    }
    return overlay;
}

// Null both without an engine and when the adopted engine is of another type, so callers have to
// test the result.
QXAudio::QXAudioEngine* IRuntime::GetAudioEngine() {
    return dynamic_cast<QXAudio::QXAudioEngine*>(m_pAudioEngine);
}
