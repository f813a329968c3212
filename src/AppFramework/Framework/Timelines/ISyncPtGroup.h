// ISyncPtGroup: the work of one sync point of an event timeline. Its own property-change events set the
// active child of actors' switches; when the timeline reaches the sync-point marker that names the group, the
// group fires those events, wires the "Completed" pin of every child they select to its own
// "SyncFinishedTrigger" pin and holds the timeline until every completion has arrived. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"

class TLEvent_SyncPt_Marker;

class ISyncPtGroup : public MGroup {
public:
    explicit ISyncPtGroup(const char* name = nullptr);
    // Copies the starting time, the events and the remaining count; no links, no live connections.
    ISyncPtGroup(const ISyncPtGroup& other);
    ISyncPtGroup& operator=(const ISyncPtGroup&) = delete;
    ~ISyncPtGroup() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new ISyncPtGroup()); }
    ISceneGNode* Clone() const override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    bool onPostLoadTraversal(const IInitContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void RegisterSharedResources(FileBase& file) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;

    int32_t GetStart() const { return m_startingTime; }
    // The sync point is reached: fire the events, wire the completions, hold the timeline. True while
    // completions are awaited.
    bool Execute(ITimeline2* timeline);
    void FetchRelativePath(const ITimeline2* timeline);
    void RefreshNodeRefs();
    void releaseNodeRefs();
    void initConnectionSpecs();
    IPinConnectionLink* createPinLink(ISceneGNode* child);

    TLEventController& Events() { return m_events; }
    const IPinConnectionLinkList& GetConnectionSpecs() const { return m_connectionLinks; }
    size_t GetLiveConnectionCount() const { return m_liveConnections.size(); }
    int32_t GetSyncCountRemaining() const { return m_syncCountRemaining; }
    void SetMarker(TLEvent_SyncPt_Marker* marker) { m_marker = marker; }
    TLEvent_SyncPt_Marker* GetMarker() const { return m_marker; }
    ITimeline2* GetTimeline() const { return m_timeline; }

private:
    ITimeline2* findTimeline() const;
    void releaseLiveConnections();
    void completionArrived();

    int32_t m_startingTime = 0;
    TLEventController m_events{nullptr};
    IPinConnectionLinkList m_connectionLinks;
    std::vector<IPinConnection*> m_liveConnections;
    int32_t m_syncCountRemaining = 0;
    TLEvent_SyncPt_Marker* m_marker = nullptr;
    ITimeline2* m_timeline = nullptr;
};
