// IScene: a runnable scene, the scene-graph file of one lesson screen. Beyond the scene graph it carries its
// inactivity timeout, its preferred update strategy, its scene mode and cursor, the nodes deleted while it
// runs (destroyed at the next "PreRender" notification) and the names of the script methods it calls at
// fixed moments (enter, start, restart, exit, notifications, user-interface events, ...).
#pragma once

#include <mutex>

#include <array>
#include <atomic>
#include <cstdint>
#include <set>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Events/IEventQueue.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "AppFramework/Framework/Timelines/ISimulationTime.h"
#include "Utils/Threads/MNotificationSender.h"

class IRuntime;
class UIScreenComponent;
namespace QXAudio {
class WordTrack;
}

class IScene : public ISceneGraph, public ANotifyMethod {
public:
    // The script handler names a scene keeps, in the order of its property list.
    enum Delegate : int {
        kOnSceneRestart,
        kOnSceneEnter,
        kOnSceneStart,
        kOnSceneExit,
        kOnParamChange,
        kOnSystemNotification,
        kOnPreempted,
        kOnInactivity,
        kOnEnableInput,
        kOnUIButtonPressed,
        kOnUIButtonReleased,
        kOnUIPointerMoved,
        kOnUIKeyboardChar,
        kOnUIBrowseOver,
        kOnUIBrowseEnter,
        kOnUIBrowseLeave,
        kOnUIIme,
        kOnAudioTrackPlayed,
        kDelegateCount
    };
    // One handler name: its property name and id, the key under which newer files store it, and the name
    // files of format 0x9003F and older imply (null: such files keep the current value).
    struct DelegateInfo {
        const char* property;
        int32_t propertyId;
        const char* mapKey;
        const char* legacyName;
    };
    static const std::array<DelegateInfo, kDelegateCount>& DelegateTable();

    // Files from this format version on carry the update-strategy byte.
    static constexpr uint32_t kStrategyByteVersion = 0x90020;
    // Files up to this format version imply the historical handler names.
    static constexpr uint32_t kLastLegacyNamesVersion = 0x9003F;

    explicit IScene(const char* name = "Scene");
    // Copies the scene graph and the scene's fields; the manager, script object and custom mouse become null,
    // the scene mode 0; deleted nodes are not copied.
    IScene(const IScene& other);
    IScene& operator=(const IScene& other);
    // Destroys the nodes waiting in the deleted-nodes set.
    ~IScene() override;

    const ISceneGNodeClassDescription& GetClassInfoV() const override;
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IScene()); }
    ISceneGNode* Clone() const override;
    KeyAssetFile::supportedType GetSigType() const override { return KeyAssetFile::kSceneRuntime; }

    // The file record: the scene graph's, then the scene's own (see ReadSceneRecord); both release the file
    // layer at the end.
    void Read(FileBase* file, Storage& in) override;
    void Write(Storage& out) override;
    // The scene's own record: the inactivity timeout (unsigned 32-bit), then, from format 0x90020, the
    // preferred update strategy (one byte; older files read 0). Files of format 0x9003F or older then take
    // the historical handler names.
    void ReadSceneRecord(Storage& in, uint32_t formatVersion);
    void WriteSceneRecord(Storage& out) const;
    // Properties: the scene's own (inactivity timeout, file version, update strategy, stage size and its two
    // dimensions, the handler names) first, then the group's.
    using ISceneGraph::Get;
    using ISceneGraph::Set;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;

    // A track of this scene starts playing: when the "OnAudioTrackPlayed" handler is named and the script
    // side made a subtitle object of the words between `start` and `end` ms, the handler gets the track's
    // path and that object.
    void OnAudioTrackPlayed(const QXString<char>& path, QXAudio::WordTrack& words, int start, int end);
    // Makes the subtitle object (a script object handle, 0 for none); installed by the script machine.
    using SubtitleMaker = int (*)(QXAudio::WordTrack& words, int start, int end);
    static void SetSubtitleMaker(SubtitleMaker maker);

    // Handler names.
    const QXString<char>& GetDelegateName(Delegate which) const { return m_delegates[which]; }
    void SetDelegateName(Delegate which, const QXString<char>& name) { m_delegates[which] = name; }
    // The handler for a user-interface event type (0-4, 6-8); empty for every other type.
    const QXString<char>& GetUIEventDelegateName(tEventType type) const;

    // Settings.
    uint32_t GetInactivityTimeout() const { return m_inactivityTimeout; }
    void SetInactivityTimeout(uint32_t ms) { m_inactivityTimeout = ms; }
    uint8_t GetPreferredUpdateStrategy() const { return m_preferredUpdateStrategy; }
    void SetPreferredUpdateStrategy(uint8_t kind) { m_preferredUpdateStrategy = kind; }
    int32_t GetSceneMode() const { return m_sceneMode; }
    // Stores the mode; the cursor to show becomes 4 in mode 1, else 1.
    void SetSceneMode(int32_t mode);
    // The cursor to show: the scene's when it takes input, else 4.
    int OnSetCursor() override;
    UIScreenComponent* GetCustomMouse() const { return m_customMouse; }
    // Stores the component and tells the runtime that the scene's cursors changed.
    void SetCustomMouse(UIScreenComponent* mouse);
    bool IsLoadingCompleted() const { return m_loadingCompleted; }

    // Running state, on the scene's own clock.
    bool Play(int n) override { return Resume(false, n); }
    // Pauses the clock (and, when `audioToo`, the content group's audio).
    bool Pause(bool audioToo) override;
    // Undoes one pause; `n` is the clock's restore time in milliseconds (0: the time recorded at the pause).
    bool Resume(bool audioToo, int n) override;
    // Logs and pauses the clock.
    bool Stop() override;
    // Restarts the clock at 0 (again at the next update) and deactivates and reactivates the scene.
    bool Rewind() override;
    bool IsPlaying() const override { return m_clock.IsPlaying(); }
    bool IsPaused() const override { return m_clock.IsPaused(); }
    ISimulationTime& GetSimulationTimeObj() { return m_clock; }
    void GetSimulationTime(int& ms) override { ms = m_clock.GetCurrentMS(); }
    int32_t GetSceneTime() const override { return m_clock.GetCurrentMS(); }
    uint32_t GetSceneElapsed() const override { return m_clock.GetElapsedMS(); }
    void* GetAnimators() override { return &m_animators; }
    // The time-scale setting is the clock's rate.
    void SetTimeScaleFactor(float factor) override {
        ISceneGraph::SetTimeScaleFactor(factor);
        m_clock.SetRate(factor);
    }
    Animators& GetAnimatorList() { return m_animators; }
    void AddAnimator(Animator* animator) { m_animators.Add(animator); }

    // Finding and loading. FindScene gives the registered scene of (project, name), made (type 22) and given
    // a manager when new; it never reads the file.
    static IScene* FindScene(const QXString<char>* project, const QXString<char>* name, IRuntime* runtime);
    // The run-time file name of the scene of that project and name.
    static QXString<char> FileNameOf(const QXString<char>& project, const QXString<char>& name);
    // Makes an unloaded scene an empty loaded one; false for a scene already loaded.
    bool InitNewScene();
    // Reads the scene file unless loaded, completes loading, loads the dependencies and hands the scene to
    // the runtime when asked. False (logged "Corrupt Scene") when the file is missing or damaged.
    bool LoadScene(IVisitor* visitor, bool scheduleToRun, bool loadDependencies) override;
    // Why the last LoadScene failed (the scene's file and the reason); empty after one that succeeded.
    QXString<char> LoadFailure() const;
    // Whether the last LoadScene failed because the file is of a newer runtime format than this program reads
    // (IException 5122): no fault of the file, but a sign that the program needs its update.
    bool NeedsNewerRuntime() const;
    // The runtime's current scene only reloads its dependencies and restarts; any other scene is loaded (on
    // a worker when `onWorker`) and scheduled with `flags`.
    void RunScene(bool onWorker, unsigned int flags);
    void runSceneOnBGThread(unsigned int flags);
    // Loads in progress on workers: each work item holds the scene (the runtime defers deleting a scene
    // while one holds it).
    void beginLoadHold() { m_loadHolds.fetch_add(1, std::memory_order_acq_rel); }
    void endLoadHold() { m_loadHolds.fetch_sub(1, std::memory_order_acq_rel); }
    bool IsLoadHeld() const { return m_loadHolds.load(std::memory_order_acquire) > 0; }
    bool PrepareScene();
    bool reload(IVisitor* visitor, bool scheduleToRun) override;
    bool onLoadingCompleted() override;
    void onPostCreate(bool clearResources) override;
    void addCategoryNodes();
    // Activation (enter, activate, start) and deactivation (exit) by the runtime.
    void onActiveTraversal(bool active) override;

    // Frame work: the clock (reset first when a rewind is pending) advances to the reference time, the
    // animators follow, then the group's traversal runs with this scene in the context.
    void UpdateTraversal(const IUpdateContext& ctx) override;
    void UpdateSimulation(int referenceMS);
    void updateTimers();
    void processEventsInQ() {}

    // Script handlers, called through the runtime on the scene's script object; nothing without a script
    // object or with an empty name. Enter, start, exit and restart take the integer 0.
    void CallSceneHandler(Delegate which);
    void OnSystemNotification(int reason);
    void OnParamChange(const QXString<char>& name);
    void OnPreempted(bool preempted);
    void OnEnableInput(bool enabled);
    // The group's command handler on the scene's script, with the command name, the source node and the
    // parameters; true when the script handled it. Without a script object or handler the runtime's own
    // command handling answers (false until the runtime takes it).
    bool OnCommand(ICommandSGRoutedRequest& request) override;

    // Script data: the script object's external variables (an error is logged without a script object), and
    // setting one of them.
    void GetExterns(std::vector<const QXString<char>*>& names);
    void InitExtern(const QXString<char>* name, const IVariant& value);
    IEventQueue& GetEventQueue() { return m_eventQueue; }

    // Parts of the scene: the child "ViewGroup" and its first child.
    ISceneGNode* GetViewGroup() override;
    ISceneGNode* GetMainViewer() override;

    // Node deletion: outside the runtime's purge phase a node is pre-deleted and waits in the deleted-nodes
    // set (once) until the next "PreRender" notification; inside it, it is destroyed at once.
    void DeleteNode(ISceneGNode* node) override;
    // Removes the animators of the node first.
    void recursivelyPreDelete(ISceneGNode* node) override;
    void ProcessDeletedNodes() override { processDeletedNodes(); }
    void processDeletedNodes();
    size_t DeletedNodeCount() const { return m_deletedNodes.size(); }
    void OnNotify(INotificationMsg& message) override;
    // The reason of the runtime's notification sent before each frame is drawn.
    static const INotificationReason& PreRenderToken();

    // ---- Inactivity (ISceneInactivity.cpp) ----
    // The per-scene timer: no press, release, character or scroll event for the timeout (scene clock, ms)
    // calls the script's OnInactivity handler once, with 2 (nothing happened) or 1 (input or continuous
    // pointer movement during the period); the next input re-arms it. The process-wide idle time (wall
    // clock, seconds) is reported to the Supervisor.
    // Bookkeeping for every input event before it is distributed; true.
    virtual bool onEventFilter(IEvent* event);
    void SetInactivityTimeoutMS(int ms) { m_inactivityTimeout = uint32_t(ms); }
    // Restarts the timeout from now.
    void RecordActivity() { m_inactivityBase = m_clock.GetCurrentMS(); }
    // The milliseconds left before the timer fires; 0 while it is off or has fired.
    int32_t GetTimeSinceLastActivity() const;
    // Turns the scene's input on or off; turning it on restarts the timer and, after an absence shorter than
    // 20 minutes, the idle time.
    void EnableInput(bool enable);
    bool HasInactivityFired() const { return m_inactivityFired; }
    // The per-frame idle check (wall clock).
    static void UpdateInactiveTime();
    // Scene activation: the idle time starts again.
    static void ResetIdleTime();
    // The wall clock in seconds (tests replace it; null restores the system clock).
    using WallClock = int64_t (*)();
    static void SetWallClock(WallClock clock);
    static int64_t WallNow();
    static int64_t m_actualTimeInactive;
    static int32_t m_secondsOut;
    static bool m_bIgnoreIdleTime;
    static int64_t sm_lastIdleUpdate;
    // ---- end of inactivity ----

    bool onOkToShutdown() { return true; }
    // Validates the group, then every node of the resource map; always true.
    bool Validate() override;
    void Dump(int) override {}

protected:
    void setLoadFailure(const QXString<char>& why);
    IVariant invokeHandler(Delegate which, const std::vector<IVariant>& params);

    ISimulationTime m_clock;
    IEventQueue m_eventQueue{20};
    Animators m_animators;
    uint32_t m_inactivityTimeout = 0;
    // Inactivity: scene-clock times in ms.
    int32_t m_lastActivity = 0;
    int32_t m_lastPointerMove = 0;
    int32_t m_prevPointerMove = 0;
    int32_t m_inactivityBase = 0;
    bool m_inactivityFired = false;
    void checkInactivity();
    uint8_t m_preferredUpdateStrategy = 0;
    int32_t m_sceneMode = 0;
    int32_t m_cursor = 1;
    bool m_loadingCompleted = false;
    // Written by the loading thread, read by the one that asked for the load once it is done.
    mutable std::mutex m_loadFailureLock;
    QXString<char> m_loadFailure;
    bool m_needsNewerRuntime = false; // under m_loadFailureLock
    bool m_rewindPending = false;
    UIScreenComponent* m_customMouse = nullptr;
    std::set<ISceneGNode*> m_deletedNodes;
    std::atomic<int> m_loadHolds{0};
    std::array<QXString<char>, kDelegateCount> m_delegates;
};
