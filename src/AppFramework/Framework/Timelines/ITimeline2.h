// ITimeline2: the event timeline, a group node that plays a script of timed events on its own clock. The
// events are grouped per target node and property in event controllers (TLEventController); the sync-point
// markers sit in one marker controller. On activation the timeline merges every controller's events into one
// sorted master list; each frame it fires the events whose start time has come, lets the running
// interpolations set their values, updates its children and, past its ending time, finishes (completion
// handler, task-finished report). Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/MTimebasedNode.h"
#include "AppFramework/Framework/Timelines/TimelineEvent.h"

class IPin;
class ITimeline2;
class TLEvent_PropInterp;

class TLEventController {
public:
    // Bit of m_flags: resolve the target node from m_nodePath when dependencies load.
    static constexpr uint32_t kResolveFromPath = 0x4;

    explicit TLEventController(ITimeline2* timeline) : m_timeline(timeline) {}
    TLEventController(const TLEventController& other);
    TLEventController& operator=(const TLEventController&) = delete;
    virtual ~TLEventController() = default;

    virtual void onActivate(ITimeline2* timeline, bool active);

    bool AddEvent(timelineEvent* e);
    bool ChangeEventTiming(timelineEvent* e, const TLTiming& timing);
    void GetEvents(TLEventList& out) { out.InsertEvents(m_events, true); }
    ITimeline2* GetTL() const { return m_timeline; }
    // Keeps the target as a path from the current timeline, then moves the controller to `timeline`.
    void SetTL(ITimeline2* timeline);
    bool LoadDependency();
    void onPostLoadTraversal() { m_events.onPostLoadTraversal(); }
    void RegisterSharedResources(FileBase& file);
    void Write(FileBase* file, Storage& out);
    // The controller record of timeline-record version `version`; a property id beyond the table is an
    // IException.
    void Read(FileBase* file, Storage& in, unsigned int version);
    void onBeingRemoved(ITimeline2*) {}

    ISceneGNode* GetNode() const { return m_node.GetNode(); }
    INodeRef& NodeRef() { return m_node; }
    void SetNode(ISceneGNode* node);
    const QXString<char>* GetPropName() const { return m_propName; }
    const _data_member_info* GetPropInfo() const { return m_propInfo; }
    void SetProperty(const QXString<char>* name, const _data_member_info* info) {
        m_propName = name;
        m_propInfo = info;
    }
    TLEventList& Events() { return m_events; }
    const QXString<char>& GetNodePath() const { return m_nodePath; }
    void SetNodePath(const QXString<char>& path) { m_nodePath = path; }
    const QXString<char>& GetFullPath() const { return m_fullPath; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

protected:
    INodeRef m_node;
    const QXString<char>* m_propName = nullptr;
    const _data_member_info* m_propInfo = nullptr;
    TLEventList m_events;
    ITimeline2* m_timeline;
    QXString<char> m_nodePath;
    QXString<char> m_fullPath;
    uint32_t m_flags = 0;
};

// The timeline's controller of marker events; its node and property stay empty.
class TLMarkerController : public TLEventController {
public:
    using TLEventController::TLEventController;
    void onActivate(ITimeline2* timeline, bool active) override;
};

class TLEventControllers : public std::vector<TLEventController*> {
public:
    TLEventControllers() = default;
    TLEventControllers(const TLEventControllers& other);
    TLEventControllers& operator=(const TLEventControllers&) = delete;
    ~TLEventControllers();
    // Reads a count, then that many controllers for `timeline`; a negative count is an IException.
    void Read(ITimeline2* timeline, FileBase* file, Storage& in, unsigned int version);
    bool m_owns = true;
};

class ITimeline2 : public MGroup, public MTimebasedNode {
public:
    // Bit of the node's flag word: a timeline deactivated before it finished first runs to its end.
    static constexpr uint16_t kOnAbortRunToEnd = 0x0800;
    static constexpr int32_t kDefaultEndingTime = 3000;
    static constexpr tSceneNodeType kTimelineType = 83;

    explicit ITimeline2(const char* name = nullptr);
    ITimeline2(const ITimeline2& other);
    ITimeline2& operator=(const ITimeline2&) = delete;
    ~ITimeline2() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new ITimeline2()); }
    ISceneGNode* Clone() const override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    // Resolves the controllers that name their target by path; nothing further to load.
    Resource* LoadDependency() override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    bool onPostLoadTraversal(const IInitContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    void GetNodeRefsUsed(std::set<iNodeReferenceTracker*>& out) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    void RegisterSharedResources(FileBase& file) override;
    void Fixup(FileBase* fb) override;
    uint32_t GetTotalTime() const override { return static_cast<uint32_t>(m_endingTime); }
    uint32_t GetTotalTimeBestGuess() const override {
        return static_cast<uint32_t>(m_endingTime - m_startingTime);
    }
    void Dump(int indent) override { MGroup::Dump(indent + 1); }
    bool Validate() override {
        MGroup::Validate();
        return true;
    }
    void onBeingRemoved() override {}
    void onPreDelete() override;
    bool initiateTaskFinishedNotification(TaskFinishedReason reason, const QXString<char>& name) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    void RemoveChildren() override;
    bool UnsuspendTaskFinished() override;
    void Pause() override { MTimebasedNode::Pause(); }
    void Resume() override { MTimebasedNode::Resume(); }

    // Holds the timeline at a sync point (its clock runs on) or lets it go on.
    void SetHaltSync(bool halt);
    bool IsHaltSync() const { return m_haltSync; }
    void BuildMasterEvtList();
    void runToEnd();
    void finishedPlaying(const QXString<char>& handlerName);
    void onAbort();
    void invokeOnStart();
    void invokeOnCompleted(bool aborted);

    // Controllers.
    TLEventController* GetController(const QXString<char>& path);
    ISceneGNode* SearchControllerNode(const QXString<char>& path);
    TLEventController* GetControllerFromFullPath(const QXString<char>& path);
    static bool filterProp(const _data_member_info* info);
    ISceneGNode* GetAudioRootNode();
    static IPin* GetTruePin(ISceneGNode* node, const QXString<char>* name);
    static bool isValidIndexer(ISceneGNode* node, const IProperty& prop);
    // Appends a controller (the timeline takes it and becomes its timeline).
    void AddController(TLEventController* controller);
    TLEventControllers& Controllers() { return m_controllers; }
    TLMarkerController& Markers() { return m_markers; }
    const TLEventList& MasterEvents() const { return m_masterEvents; }
    int32_t GetNextEvent() const { return m_nextEvent; }

    int32_t GetStartingTime() const { return m_startingTime; }
    int32_t GetEndingTime() const { return m_endingTime; }
    bool IsFinished() const { return m_finished; }
    bool IsAborting() const { return m_aborted; }
    bool GetOnAbortRunToEnd() const { return (m_flags & kOnAbortRunToEnd) != 0; }
    void SetOnAbortRunToEnd(bool on) { changeFlag(kOnAbortRunToEnd, on); }
    const QXString<char>& GetOnStartDelegate() const { return m_onStartDelegate; }
    const QXString<char>& GetOnCompletedDelegate() const { return m_onCompletedDelegate; }
    void SetOnStartDelegate(const QXString<char>& name) { m_onStartDelegate = name; }
    void SetOnCompletedDelegate(const QXString<char>& name) { m_onCompletedDelegate = name; }

private:
    // The master list changed: the interpolations are found in it again.
    void masterListChanged();
    void setStartingTime(int32_t v);
    void setEndingTime(int32_t v);
    // ExecuteAtTime(time) of every event that is interpolating, in master-list order.
    void runInterpolations(int32_t time);
    void runEndEventsFromNext();
    void clearHaltSync();
    QXString<char> nameText() const { return GetName() != nullptr ? *GetName() : QXString<char>(); }

    // What every frame reads comes first, next to the clock's fields: a frame touches fewer cache lines.
    int32_t m_startingTime = 0;
    int32_t m_endingTime = kDefaultEndingTime;
    int32_t m_nextEvent = 0;
    bool m_finished = false;
    bool m_haltSync = false;
    bool m_aborted = false;
    TLEventList m_masterEvents{false};
    // The master list's interpolations, in its order: the only events a frame's interpolation pass asks.
    // Each comes with where its last frame read apart from the event (TLEvent_PropInterp::NoteFrameLines),
    // so that the pass prefetches the events ahead from this list alone. The first kInlineInterps entries
    // lie inside the timeline, the rest in m_moreInterps: a frame finds its first events without waiting
    // for a list of its own to load.
    struct InterpEntry {
        TLEvent_PropInterp* event;
        const void* lines[4];
    };
    static constexpr size_t kInlineInterps = 4;
    // How many entries ahead of the running one the interpolation pass starts loading.
    static constexpr size_t kInterpsAhead = 2;
    size_t interpCount() const { return m_interpCount; }
    InterpEntry& interpAt(size_t i) {
        return i < kInlineInterps ? m_firstInterps[i] : m_moreInterps[i - kInlineInterps];
    }
    void clearInterps() {
        m_interpCount = 0;
        m_moreInterps.clear();
    }
    InterpEntry& addInterp() {
        ++m_interpCount;
        return m_interpCount <= kInlineInterps ? m_firstInterps[m_interpCount - 1]
                                               : m_moreInterps.emplace_back();
    }
    size_t m_interpCount = 0;
    InterpEntry m_firstInterps[kInlineInterps]{};
    std::vector<InterpEntry> m_moreInterps;
    TLEventControllers m_controllers;
    TLMarkerController m_markers{this};
    ISceneGNode* m_audioRoot = nullptr;
    QXString<char> m_onStartDelegate;
    QXString<char> m_onCompletedDelegate;
};
