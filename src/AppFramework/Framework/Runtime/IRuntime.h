// IRuntime: the one runtime object of the process (reached through `theRuntime`). It owns the list of running
// scenes, the desktop scene, the scenes waiting on the ready list and those waiting to be deleted, and turns
// one timer tick into one frame (RunGameLoop): ready scenes, input events, thread messages, the update of
// every running scene, drawing through the graphics system's update strategy, and the removal of terminated
// scenes. It is the node runtime host that scene nodes call. Everything runs on the main thread except the
// ready list (any thread, under g_DownloadMutex) and the count of scene loads that halts script collection.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "AppFramework/Framework/Events/IEventQueue.h"
#include "AppFramework/Framework/Events/IKeyShortcutMgr.h"
#include "AppFramework/Framework/Runtime/OnscreenKeyboard.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Timelines/ISimulationTime.h"
#include "AppFramework/Utils/Dimensions.h"
#include "AppFramework/Utils/tPoint.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"

class APrintManager;
class AWindow;
class IAppFramework;
class ISceneGraph;
class ISGMgr;
struct AppInit_t;
class IVisitor;
class ISceneGNode;
class MGroup;
class ICommandSGRoutedRequest;
class IExtensionMgr;
class ITool;
class SystemOverlayScene;
class ProfilerCanvasUpdater;
class UIScreenComponent;
namespace QXAudio {
class IAudioEngine;
}

class IRuntime : public NodeRuntimeHost, public MNotificationSender {
public:
    // Request flags.
    static constexpr uint32_t kRequestPlain = 0x01;
    // The current desktop is paused and kept on the preempted stack instead of being finished.
    static constexpr uint32_t kRequestPreempt = 0x04;
    // After the scene became the desktop it is told it is no longer preempted.
    static constexpr uint32_t kRequestResumePreempted = 0x08;
    // The loaded scene is only announced ("SceneLoaded"), or started without autostart.
    static constexpr uint32_t kRequestDoNotStart = 0x10;

    struct SubmitSceneRequest {
        ISceneGraph* m_scene = nullptr;
        uint32_t m_flags = kRequestPlain;
    };

    // The notification of the scene tokens; it carries the scene.
    class SceneNotification : public INotificationMsg {
    public:
        SceneNotification(const INotificationReason& reason, ANotificationSender& sender, ISceneGraph* scene)
            : INotificationMsg(reason, sender), m_scene(scene) {}
        ISceneGraph* m_scene;
    };

    // Frame phases.
    enum FramePhase : int32_t {
        kPhaseNone = 0,
        kPhaseReadyList = 1,
        kPhaseEvents = 2,
        kPhaseRemoveScenes = 3,
        kPhaseThreadMessages = 5,
        kPhaseUpdate = 6,
        kPhasePreRender = 7,
        kPhaseWorldToCanvas = 8,
        kPhaseDraw = 9,
        kPhaseEndOfFrame = 10,
    };

    // Becomes `theRuntime` and the installed node runtime host.
    IRuntime();
    // Purges every scene, then stops being `theRuntime` and the host.
    ~IRuntime() override;
    IRuntime(const IRuntime&) = delete;
    IRuntime& operator=(const IRuntime&) = delete;

    // Start-up: the asset search paths, the content checks, the script machine, the profiler timers and the
    // default desktop. False means the process is ending (a box was shown and OS_ExitApp called).
    virtual bool Init(const AppInit_t* init, IAppFramework* framework);
    // The runtime's window (not owned); null forgets it.
    void UseWindow(AWindow* window);
    AWindow* GetMainWindow() const { return m_pWindow; }
    IAppFramework* GetApp() const { return m_pApp; }
    // Whether the destructor has begun (set before the shutdown groups run, so the log-off of the
    // application's shutdown sees it).
    bool IsBeingDestroyed() const { return m_bDestroying.load(); }
    // Stops the installed script machine (every script object goes) and starts it bound to this runtime; the
    // start is false when the machine's native-resource class did not load (or no machine is installed).
    void KillInterpreter();
    bool StartInterpreter();
    // Focus changes of the main window; pauses or resumes the runtime when the configuration says so.
    virtual void onChangeOfFocus(bool hasFocus);
    // The desktop scene's preferred update strategy, 0 when it has none.
    int GetPreferredUpdateStrategy() const;
    // Shutdown: the groups of the destructor's order, each in its own guard; an exception skips the rest.
    // Called by the destructor; idempotent.
    void Shutdown();
    // The groups Shutdown runs, in order (tests replace them to check the order and the guards).
    virtual void shutdownGroup(int group);

    // The frame.
    virtual bool RunGameLoop();
    // Drains the input event queue into the input dispatch (IRuntimeInput.cpp).
    virtual void processEvents();
    bool processReadyList();
    void WorldToCanvasTraversal();
    int32_t GetFramePhase() const { return m_nFramePhase; }
    // An observer of the frame's phases for profiling tools: called on the frame's thread with each phase
    // as it begins, and with kPhaseNone once the frame's last step is done. None by default: the frame then
    // only tests for it.
    using FramePhaseObserver = void (*)(int32_t phase);
    static void SetFramePhaseObserver(FramePhaseObserver observer) { s_phaseObserver = observer; }
    static const INotificationReason& GetStartOfFrameNotificationToken();
    static const INotificationReason& GetPreRenderNotificationToken();
    static const INotificationReason& GetEndOfFrameNotificationToken();

    // The ready list (any thread).
    static std::vector<SubmitSceneRequest> g_arScenesReadyToRun;
    static QX::Mutex g_DownloadMutex;
    static void AddSceneToReadyToRunList(const SubmitSceneRequest& request);
    void AddSceneToReadyToRunList(FileBase* scene) override;
    // Flags 0x01 for a scene whose manager asks to run it once loaded, 0x10 otherwise.
    void ScheduleSceneToRun(FileBase* scene) override;
    bool ScheduleSceneToRun(const SubmitSceneRequest& request);
    // Takes every request of `scene` off the ready list.
    static void RemoveSceneFromReadyList(const ISceneGraph* scene);

    // Running scenes.
    bool onRunScene(SubmitSceneRequest& request);
    void SubmitDesktopScene(const SubmitSceneRequest& request);
    void SubmitDesktopScene(ISceneGraph* scene, bool autoStart);
    bool SubmitScene(ISceneGraph* scene, bool autoStart);
    bool IsRunning(const ISceneGraph* scene) const;
    // "Main" and "OrrindalMain" mean the default shell; "project.name" overrides the project. A scene found
    // is no longer waiting for deletion.
    ISceneGraph* FindScene(const QXString<char>* project, const QXString<char>* name);
    ISceneGraph* FindAssetBag(const QXString<char>* project, const QXString<char>* name);
    ISGMgr* LoadScene(const QXString<char>* project, const QXString<char>* name, IVisitor* visitor);
    // Downloads the scene graph through the installed download factory and waits for it; the flag goes to the
    // factory's standalone download, which takes it as the asset-bag flag ("Utils.comorrindal", which
    // start-up downloads with it set, is an asset bag; the log-in scene and the scripts' scenes are scenes).
    bool DownloadSceneGraph(const QXString<char>& project, const QXString<char>& name, bool wait);
    static const INotificationReason& GetSceneDownloadedNotificationToken();
    static const INotificationReason& GetSceneLoadedNotificationToken();
    static const INotificationReason& GetSceneStartNotificationToken();
    static const INotificationReason& GetSceneFinishedNotificationToken();
    static const INotificationReason& GetSceneUnloadedNotificationToken();

    // Stopping and deleting scenes.
    void TerminateScene(ISceneGraph* scene);
    void RemoveAllNonDesktopScenes();
    void DeleteSceneGraph(FileBase* graph) override;
    void removeDeletedSceneGraphs();
    void removeFromDeletedScenes(ISceneGraph* scene) { m_scenesToDelete.erase(scene); }
    void PurgeAllScenes();
    bool IsOkToShutdown();
    bool IsPurgingScenes() override { return m_purging; }
    // The audio engine that audio tracks play on (the framework's, not owned); null without one.
    // The engine audio tracks play on: the one the runtime uses (UseAudioEngine, AdoptAudioWavePlayer).
    QXAudio::QXAudioEngine* GetAudioEngine() override;
    bool IsAutomationAllowed() override { return m_bAllowAutomation || m_bAllowRecordMacro; }
    // The key-recording switch: typed keys are handed to the automation manager.
    bool IsRecordMacroAllowed() const { return m_bAllowRecordMacro; }
    // Whether the configuration allowed automation ("AllowAutomation" of "AppConfig") when the runtime
    // started.
    bool AllowsAutomation() const { return m_bAllowAutomation; }

    // ---- Pause, lengthy operations, system dialogs, audio data, errors and thread messages ----
    // (IRuntimePause.cpp, IRuntimeMessages.cpp)
    // System notification reasons passed to the scenes (other values come from the audio engine).
    enum SysNotificationReason : int {
        kSysDesktopSizeChanged = 0,
        kSysPauseChanged = 2,
        kSysWaitingGraphicChanged = 7,
        kSysDesktopSceneChanged = 8,
    };
    enum RecordState : int { kNotRecording = 0, kRecording = 1 };
    // Pausing nests: the first Pause pauses the audio, sends "IAERTPaused" and reason 2, the matching last
    // Resume undoes it. Every call pauses (or resumes once) the running scenes but the overlay and
    // "ControlPanel". Nothing happens while pausing is disabled (a system dialog holds its pause).
    void Pause(bool showPauseDialog);
    void Resume();
    void OnPauseKey();
    bool IsPaused() const { return m_nPauseCount != 0; }
    int32_t GetPauseCount() const { return m_nPauseCount; }
    bool IsPausingEnabled() const { return m_bPausingEnabled; }
    void EnablePausing(bool enable) { m_bPausingEnabled = enable; }
    static const INotificationReason& GetRTPausedNotificationToken();
    static const INotificationReason& GetRTResumedNotificationToken();
    static const INotificationReason& GetRTSceneVersionMismatchToken();
    // Whether the scene-version mismatch was handled (and its notification sent) already: it is sent once per
    // process, possibly before a listener registered.
    bool VersionMismatchHandled() const { return m_bVersionMismatchHandled; }
    // Lengthy operations: the first level pauses and shows the waiting graphic, the last resumes and hides
    // it.
    void BeginLengthyOperation();
    void EndLengthyOperation();
    int32_t GetLengthyOpCount() const { return m_nLengthyOpCount; }
    // The overlay's waiting and pause graphics; without an overlay these do nothing and answer false/null.
    bool IsWaitingGraphicShown() const;
    void ShowWaitingGraphic(bool show);
    bool InstallWaitingGraphic(const ISceneGNode* graphic);
    ISceneGNode* GetWaitingGraphic() const;
    bool InstallSystemPauseGraphic(const ISceneGNode* graphic);
    // System dialogs over everything; `owner` receives the commands the dialog raises.
    ISceneGNode* ShowSystemDialog(const ISceneGNode* dialog, ISceneGNode* owner, bool pause);
    void DestroySystemDialog();
    void CloseAllDialogs();
    // The overlay scene (null before createSystemOverlay or after it was deleted).
    SystemOverlayScene* GetSystemOverlay() const;
    // Makes the overlay scene once and runs it above every other scene.
    SystemOverlayScene* createSystemOverlay();
    // The node the pause and system dialogs give the focus back to when they end: the focus actor, else the
    // keyboard focus actor; and giving it back (SetFocus with restore on refusal).
    virtual ISceneGNode* GetFocusActorForRefocus() const;
    virtual void RestoreFocus(ISceneGNode* actor);
    // Audio: the engine the runtime drives (not owned unless adopted), its data delivered once per frame.
    bool AdoptAudioWavePlayer(QXAudio::IAudioEngine* engine);
    void UseAudioEngine(QXAudio::IAudioEngine* engine) { m_pAudioEngine = engine; }
    QXAudio::IAudioEngine* GetAudioWavePlayer() const { return m_pAudioEngine; }
    void dispatchAudioNotifications();
    // Error reports: recoverable (box, go on), script (box or automation event, go on), fatal (box, exit).
    void RecoverableError(const QXString<char>& text) override;
    void RecoverableError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void FatalError(const QXString<char>& text);
    void FatalError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ScriptError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Whether the logged-in user is one of the maker's internal users: only the server rights "qa" and "dev"
    // count. The answer is cached until the next login message.
    bool isUserUs() const;
    void SetUserIsUs(bool us) { m_nUserIsUs.store(us ? 1 : 0, std::memory_order_release); }
    void ForgetUserIsUs() { m_nUserIsUs.store(-1, std::memory_order_release); }
    // The Supervisor's activity path and the desktop's asset bags, put on the clipboard.
    void CopyRoutingPathToClipboard();
    QXString<char> BuildRoutingPath() const;
    // Thread messages (every class): offered to the running scenes' scripts, then acted on; true when a
    // script answered.
    bool handleThreadMessage(const CountedPointer<IThreadMessage>& message);
    // Routed commands: tools by name and "Sys" ("Pause", "Resume"); true when consumed.
    bool OnCommand(ISceneGraph* scene, ICommandSGRoutedRequest& request);
    bool ifToolCommandThenRun(ICommandSGRoutedRequest& request);
    bool RunTool(const QXString<char>& name, ICommandSGRoutedRequest* request);
    ITool* isToolRunning(const QXString<char>& name) const;
    // The extension manager tools are made by (not owned; the application object holds it).
    void SetExtensionMgr(IExtensionMgr* manager) { m_pExtensionMgr = manager; }
    // Closes and deletes the tools (shutdown).
    void CloseTools();
    void notifyRecordMacro(RecordState state);
    void ToggleRecord();
    // ---- end of pause, dialogs, audio data, errors and thread messages ----

    // Script collection is halted while any scene load is in progress (a count, so overlapping loads keep
    // it halted until the last one ends).
    void HaltCollection() { m_loadsInProgress.fetch_add(1, std::memory_order_acq_rel); }
    void ResumeCollection() { m_loadsInProgress.fetch_sub(1, std::memory_order_acq_rel); }
    bool IsCollectionHalted() const { return m_loadsInProgress.load(std::memory_order_acquire) > 0; }

    // Node runtime host.
    bool HasMethod(const QXString<char>* name, const FileBase* scene) override;
    IVariant InvokeMethod(const QXString<char>* name, const FileBase* scene, const char* signature,
                          IVariant argument, bool report) override;
    IVariant InvokeMethod(const QXString<char>* name, const FileBase* scene,
                          const std::vector<IVariant>& arguments, bool report) override;
    void VisualDestroyed(ISceneGNode* node) override;
    // The scene code runs for now. It belongs to the main thread; a worker (a scene loading there runs
    // editing commands) sees and sets a current scene of its own.
    FileBase* GetCurrentScene() override;
    void SetCurrentScene(FileBase* scene) override;
    bool IsDesktopScene(const FileBase* scene) override;
    void SetDesktopSize(int32_t width, int32_t height, bool) override;
    const Dimensions<int>& GetDesktopSize() const { return m_desktopSize; }
    Dimensions<int> GetDesktopDimensions() override { return m_desktopSize; }
    // The full-screen window (the desktop's), its client node where the scenes' cameras are drawn, and the
    // node a camera views: nodes place themselves on the canvas through them.
    MGroup* GetWindow() override;
    MGroup* GetWindowClientNode(MGroup* window) override;
    ISceneGNode* GetCameraTarget(ISceneGNode* camera) override;

    // State the frame and the scene code read.
    ISceneGraph* GetDesktopScene() const { return m_pDesktopScene; }
    const std::vector<ISceneGraph*>& GetActiveScenes() const { return m_activeScenes; }
    const std::vector<ISceneGraph*>& GetPreemptedScenes() const { return m_preemptedScenes; }
    const std::set<ISceneGraph*>& GetScenesToDelete() const { return m_scenesToDelete; }
    ISceneGNode* GetFullscreenWindow() const { return m_pFullscreenWindow; }
    IEventQueue& GetEventQueue() { return *m_pEventQueue; }
    IWorldTime& GetWorldTime() { return m_worldTime; }
    // Automation and macro recording (from the configuration at start-up).
    void SetAllowAutomation(bool allowAutomation, bool allowRecordMacro) {
        m_bAllowAutomation = allowAutomation;
        m_bAllowRecordMacro = allowRecordMacro;
    }
    // The print manager, made on first use with the installed factory (APrintManager::install) and kept
    // until the runtime ends.
    APrintManager* GetPrintMgr();
    // The shell scene "Main" stands for (from the configuration at start-up).
    void SetDefaultShell(const QXString<char>& name) { m_defaultShell = name; }
    // The scene a request without a scene makes the desktop; by default an empty scene "DefaultDesktop".
    virtual ISceneGraph* CreateDefaultDesktopScene();
    // Shows a desktop window full screen (only the desktop's own, not yet full screen).
    void showFullscreen(ISceneGNode* window);

    // ---- Input dispatch, focus, browsing and mouse cursors (IRuntimeInput.cpp, IRuntimeFocus.cpp,
    // IRuntimeCursors.cpp). Components are screen components (node type 12); the runtime tells them of focus
    // through their MFocusTarget part. ----
    // Custom-mouse bookkeeping every event goes through.
    void handleSystemEvents(IEvent* event);
    // The four handlers of the drain (true: handled).
    virtual bool onKeyPress(IEvent* event);
    virtual bool onKeyRelease(IEvent* event);
    virtual bool onMouseMove(IEvent* event);
    virtual bool onKeyboardChar(IEvent* event);
    // Offers an event to the script handler its scene names for the event's type; true when it was taken.
    bool EventInterpreter(ISceneGNode& node, IEvent& event);
    // The key-down table; false for key codes of 256 and above.
    bool IsKeyPressed(int32_t key) override;
    // Saves the render surface as "<scene>N.bmp" in the data directory (never over an existing file).
    void TakeSnapshot();
    // The profiler window: made on first use over the process's profiler, then shown or hidden.
    void onToggleProfilingWindow();
    // The outline of every area the update strategy redraws ("DbgToggleUpdateAreas"): set, and read (false
    // without a strategy).
    void DbgShowBlitRects(bool show);
    bool DbgIsShowingBlitRects() const;
    ProfilerCanvasUpdater* GetProfilerCanvas() const { return m_pProfilerCanvas.get(); }
    // Control+Shift+F10 asks the next frame to flip stretching the desktop to the window.
    bool IsStretchToggleRequested() const { return m_bToggleStretchToDesktop; }
    // The file name TakeSnapshot gives a scene name: "/", "\", ".." and control characters become "_".
    static QXString<char> SnapshotBaseName(const QXString<char>& sceneName);
    IKeyShortcutMgr& GetKeyShortcuts() { return m_keyShortcuts; }
    bool IsSimulatingTouch() const { return m_bSimulateTouch; }
    void SetSimulateTouch(bool on) { m_bSimulateTouch = on; }
    tPoint<int> GetMousePosition() const { return m_mousePosition; }

    // Focus, keyboard focus and the one text cursor.
    void SetFocus(ISceneGNode* component, bool restoreOnRefusal);
    ISceneGNode* GetFocusActor() const { return m_pFocusActor; }
    void SetKeyboardFocus(ISceneGNode* component);
    ISceneGNode* GetActorWithKeyboardFocus() const { return m_pKeyboardFocusActor; }
    ISceneGNode* GetActorWithTextCursor() const { return m_pTextCursorHolder; }
    ISceneGNode* GrabTextCursor(ISceneGNode* component);
    ISceneGNode* ReturnTextCursor(ISceneGNode* component);
    // The text cursor node (made on first use: the widgets' "UITextCursor" when the factory knows it).
    ISceneGNode* GetTextCursor();
    // The on-screen keyboard request of this frame: 0 none, 1 hide, 2 show.
    int GetKeyboardRequest() const { return m_nKeyboardRequest; }
    void ClearKeyboardRequest() { m_nKeyboardRequest = 0; }
    OnscreenKeyboard& GetOnscreenKeyboard() { return *m_pOnscreenKeyboard; }
    ISceneGNode* GetRefocusActor() const { return m_pRefocusActor; }
    void SetRefocusActor(ISceneGNode* component) { m_pRefocusActor = component; }

    // The pointer: capture (a null node means the browse actor), dragging and what is under it.
    bool CaptureMouse(bool capture, ISceneGNode* node);
    ISceneGNode* GetMouseCaptureNode() const { return m_pMouseCaptureNode; }
    void SetActorBeingDragged(ISceneGNode* component);
    ISceneGNode* GetActorBeingDragged() const { return m_pDraggedActor; }
    ISceneGNode* GetBrowseObject() const { return m_pBrowseActor; }
    void SetBrowseObject(ISceneGNode* node) { m_pBrowseActor = node; }
    void GetCurrentBrowseObject(ISceneGNode** component, ISceneGNode** visual) const;
    int FindObjectUnderPt(const tPoint<int>& point, ISceneGNode** visual, ISceneGNode** component);
    void DetermineBrowsingActor();
    bool IsBrowseDirty() const { return m_browseDirty; }
    void clearBrowseIf(ISceneGNode* node);
    void OnActorDeactivated(ISceneGNode* component);
    void NodeInputDisabled(ISceneGNode* node) override;

    // Cursors.
    bool InstallSystemMouseCursor(const ISceneGNode* component);
    bool installSceneMouseCursor(ISceneGNode* component);
    void SceneChangedMouseCursors(FileBase* scene) override;
    void setMouseCursor(int32_t type, bool force);
    int32_t GetMouseCursorType() const { return m_cursorType; }
    void updateCustomMouseLocation(int x, int y);
    void ShowSystemMouse(bool show);
    bool IsSystemCursorVisible() const { return m_bSystemCursorVisible; }
    ISceneGNode* GetSystemCursorComponent() const { return m_pSystemCursor.get(); }
    ISceneGNode* GetSceneCursorComponent() const { return m_pSceneCursor; }
    // ---- end of input dispatch, focus, browsing and mouse cursors ----

protected:
    void addToActiveScenes(ISceneGraph* scene);
    void addSceneToDesktop(ISceneGraph* desktop, ISceneGraph* scene);
    void detachSceneFromDesktop(ISceneGraph* desktop, ISceneGraph* scene);
    // Takes every other scene's camera out of the desktop's client area (each keeps its own parent).
    void detachForeignCameras(ISceneGraph* desktop);
    void transferScenesToNewDesktop(ISceneGraph* oldDesktop, ISceneGraph* newDesktop);
    void invalidateBrowsingVaraiblesForScene(ISceneGraph* scene);
    void terminateScene(ISceneGraph* scene);
    void deleteScene(ISceneGraph* scene);
    void markTerminated(ISceneGraph* scene);
    // Pops every preempted scene (log-off and the purge): an activated one is deactivated and its audio
    // tracks stopped, then it is deleted. The count is logged at `logLevel`.
    void deletePreemptedScenes(int logLevel);
    void sendSceneNotification(const INotificationReason& reason, ISceneGraph* scene);
    void sendSystemNotification(int reason, const ISceneGraph* except);
    void onThreadMessage(const CountedPointer<IThreadMessage>& message) { handleThreadMessage(message); }
    // The box of ScriptError, with the formatted text.
    virtual void ShowScriptError(const QXString<char>& text);

    IAppFramework* m_pApp = nullptr;
    AWindow* m_pWindow = nullptr;
    bool m_shutDown = false;
    ISceneGraph* m_pDesktopScene = nullptr;
    ISceneGNode* m_pFullscreenWindow = nullptr;
    FileBase* m_pFullscreenScene = nullptr;
    FileBase* m_pCurrentScene = nullptr;
    const std::thread::id m_mainThread = std::this_thread::get_id();
    ISceneGraph* m_pSystemOverlay = nullptr;
    Dimensions<int> m_desktopSize{1024, 768};
    int32_t m_nPauseCount = 0;
    int32_t m_nLengthyOpCount = 0;
    bool m_bPausingEnabled = true;
    bool m_bAllowAutomation = false;
    bool m_bAllowRecordMacro = false;
    std::vector<ISceneGraph*> m_activeScenes;
    // The storage of the frame's copy of the running scenes, kept from frame to frame.
    std::vector<ISceneGraph*> m_frameScenes;
    std::vector<ISceneGraph*> m_preemptedScenes;
    std::set<ISceneGraph*> m_scenesToDelete;
    std::unique_ptr<IEventQueue> m_pEventQueue;
    std::unique_ptr<APrintManager> m_pPrintMgr;
    IWorldTime m_worldTime;
    int32_t m_nFramePhase = kPhaseNone;
    bool m_bShuttingDown = false;
    std::atomic<bool> m_bDestroying{false};
    bool m_purging = false;
    bool m_browseDirty = true;
    ISceneGNode* m_pBrowseActor = nullptr;
    ISceneGNode* m_pMouseCaptureNode = nullptr;
    // ---- Input dispatch, focus, browsing and mouse cursors ----
    void sendBrowseEvent(ISceneGNode* target, tEventType type);
    void removeTextCursor();
    bool tellFocus(ISceneGNode* component, bool gained);
    ISceneGNode* m_pBrowseVisual = nullptr;
    bool m_bMouseMoved = false;
    tPoint<int> m_mousePosition{0, 0};
    ISceneGNode* m_pDraggedActor = nullptr;
    ISceneGNode* m_pFocusActor = nullptr;
    ISceneGNode* m_pKeyboardFocusActor = nullptr;
    ISceneGNode* m_pTextCursorHolder = nullptr;
    std::unique_ptr<ISceneGNode> m_pTextCursor;
    int m_nKeyboardRequest = 0;
    ISceneGNode* m_pRefocusActor = nullptr;
    int32_t m_cursorType = 1;
    bool m_bSystemCursorVisible = true;
    std::unique_ptr<ISceneGNode> m_pSystemCursor;
    ISceneGNode* m_pSceneCursor = nullptr;
    FileBase* m_pCursorScene = nullptr;
    std::array<bool, 256> m_keyDown{};
    IKeyShortcutMgr m_keyShortcuts;
    bool m_bSimulateTouch = false;
    std::unique_ptr<OnscreenKeyboard> m_pOnscreenKeyboard;
    bool m_bToggleStretchToDesktop = false;
    std::unique_ptr<ProfilerCanvasUpdater> m_pProfilerCanvas;
    int64_t m_lastProfileRefresh = 0;
    // The profiler window's part of a frame: whether its figures are redrawn (marks its area dirty then).
    bool profilerWindowRefresh();
    // ---- end of input dispatch, focus, browsing and mouse cursors ----
    std::atomic<int> m_loadsInProgress{0};
    // Pause, dialogs, audio data, errors and thread messages.
    mutable std::atomic<int> m_nUserIsUs{-1};
    QXAudio::IAudioEngine* m_pAudioEngine = nullptr;
    std::unique_ptr<QXAudio::IAudioEngine> m_pOwnedAudioEngine;
    IExtensionMgr* m_pExtensionMgr = nullptr;
    std::vector<std::unique_ptr<ITool>> m_tools;
    bool m_bVersionMismatchHandled = false;
    QXString<char> m_defaultShell;
    IThreadMessageHandler<IRuntime> m_threadMessageHandler{&IRuntime::onThreadMessage, this};

private:
    // The frame's phase changes (RunGameLoop), told to the observer when there is one.
    void enterPhase(int32_t phase) {
        m_nFramePhase = phase;
        if (s_phaseObserver != nullptr)
            s_phaseObserver(phase);
    }
    static inline FramePhaseObserver s_phaseObserver = nullptr;
};
