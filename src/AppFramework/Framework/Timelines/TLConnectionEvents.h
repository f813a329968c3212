// End, pin-connection, path-tracking and marker events of an event timeline, with their records. An end event
// undoes what its linked event started; markers mark a time (a sync-point marker names its sync-point group,
// a demo marker carries stored demonstration data). Main thread only.
#pragma once

#include <vector>

#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/Timelines/TimelineEvent.h"

class TLEvent_End : public timelineEvent {
public:
    explicit TLEvent_End(const INodeRef& node, int32_t startTime = -1)
        : timelineEvent(timelineEvent::TLEvent_End, startTime) {
        m_node = node;
    }
    TLEvent_End(const TLEvent_End& other) : timelineEvent(other) {
        m_link = other.m_link;
        m_linkIndex = other.m_linkIndex;
    }
    timelineEvent* Clone() const override { return new TLEvent_End(*this); }
    // Ends the linked event (its AtEnd(false)); true.
    bool Execute(ITimeline2* timeline) override;
    int32_t GetDuration() const override { return 0; }
    void Write(FileBase* file, Storage& out, EventLinkStreamer& links) override;
    void Read(FileBase* file, Storage& in, unsigned int version) override;
    QXString<char> GetLabel() const override { return "End"; }
};

class IPinConnection;

// Connects pins between nodes when it fires (its target must be in a scene; the links' wildcards are
// expanded from the firing timeline); the linked end event, a second firing or destruction removes them.
class TLEvent_PinConnection : public timelineEvent {
public:
    TLEvent_PinConnection(const INodeRef& node, int32_t startTime);
    // Same start time, target, context and links; duration -1, no link, no live connections.
    TLEvent_PinConnection(const TLEvent_PinConnection& other);
    ~TLEvent_PinConnection() override;
    timelineEvent* Clone() const override { return new TLEvent_PinConnection(*this); }
    bool Execute(ITimeline2* timeline) override;
    void AtEnd(bool start) override;
    int32_t GetDuration() const override { return 0; }
    void Write(FileBase* file, Storage& out, EventLinkStreamer& links) override;
    void Read(FileBase* file, Storage& in, unsigned int version) override;
    void RegisterSharedResources(FileBase& file) override { m_specs.RegisterSharedResources(file); }
    QXString<char> GetLabel() const override;
    // Appends a link (the list takes it); a connected event is connected again with the longer list.
    void AddConnection(IPinConnectionLink* link);
    virtual void connect();
    virtual void disconnect();
    const IPinConnectionLinkList& GetSpecs() const { return m_specs; }
    IPinConnectionLinkList& EditSpecs() { return m_specs; }
    ITimeline2* GetContext() const { return m_context; }
    size_t GetLiveConnectionCount() const { return m_connections.size(); }
    IPinConnection* GetLiveConnection(size_t i) const { return m_connections[i]; }

protected:
    TLEvent_PinConnection(EventType_t type, const INodeRef& node, int32_t startTime);
    void removeConnections();

    ITimeline2* m_context = nullptr;
    IPinConnectionLinkList m_specs;
    std::vector<IPinConnection*> m_connections;
};

class TLEvent_TrackPath : public TLEvent_PinConnection {
public:
    explicit TLEvent_TrackPath(const INodeRef& node)
        : TLEvent_PinConnection(timelineEvent::TLEvent_TrackPath, node, -1) {}
    TLEvent_TrackPath(const TLEvent_TrackPath& other);
    timelineEvent* Clone() const override { return new TLEvent_TrackPath(*this); }
    bool Execute(ITimeline2* timeline) override;
    void AtEnd(bool start) override;
    int32_t GetDuration() const override;
    void Write(FileBase* file, Storage& out, EventLinkStreamer& links) override;
    void Read(FileBase* file, Storage& in, unsigned int version) override;
    void setNode(const INodeRef& node, ITimeline2* timeline) override;
    void ExecuteAtTime(int time) override;
    void connect() override;
    void disconnect() override;

    // The path node's path from its enclosing timeline (recomputed when the node resolves).
    QXString<char> GetPathToPathNode();
    const QXString<char>& GetPathToPathNodeStored() const { return m_pathToPathNode; }
    void SetPathToPathNode(const QXString<char>& path) { m_pathToPathNode = path; }
    const INodeRef& GetPathNodeRef() const { return m_pathNode; }
    void updateSrcNode(ISceneGNode* pathNode);
    void updateDstNode(ISceneGNode* target);
    // Finds the path node when needed and sets its switch parent's active child (1 on, 0 off).
    bool activatePathNode(bool on);
    void SetGlobalTarget(bool global) { m_globalTarget = global; }

private:
    ISceneGNode* resolvePathNode() const;
    void runPathNode(int simulationMs, int stepMs);

    INodeRef m_pathNode;
    QXString<char> m_pathToPathNode;
    bool m_globalTarget = false;
};

class TLEvent_Marker : public timelineEvent {
public:
    TLEvent_Marker() : timelineEvent(timelineEvent::TLEvent_Marker) {}
    TLEvent_Marker(const TLEvent_Marker& other) = default;
    timelineEvent* Clone() const override { return new TLEvent_Marker(*this); }
    bool Execute(ITimeline2*) override { return true; }
    virtual bool UnExecute() { return true; }

protected:
    explicit TLEvent_Marker(EventType_t type) : timelineEvent(type) {}
};

class TLEvent_SyncPt_Marker : public TLEvent_Marker {
public:
    TLEvent_SyncPt_Marker() : TLEvent_Marker(timelineEvent::TLEvent_SyncPt_Marker) {}
    // A marker for `group`: its start time, its marker, and the path to it.
    explicit TLEvent_SyncPt_Marker(const INodeRef& group);
    ~TLEvent_SyncPt_Marker() override;
    // Same start time and path, duration -1, no node (found again from the path).
    TLEvent_SyncPt_Marker(const TLEvent_SyncPt_Marker& other)
        : TLEvent_Marker(timelineEvent::TLEvent_SyncPt_Marker), m_syncGroupPath(other.m_syncGroupPath) {
        m_startTime = other.m_startTime;
    }
    timelineEvent* Clone() const override { return new TLEvent_SyncPt_Marker(*this); }
    // Hands the sync point to its group; ends the timeline's firing for the frame.
    bool Execute(ITimeline2* timeline) override;
    bool UnExecute() override { return true; }
    void Write(FileBase* file, Storage& out, EventLinkStreamer& links) override;
    void Read(FileBase* file, Storage& in, unsigned int version) override;
    // A group that resolves to a sync-point group gets this event as its marker.
    void setNode(const INodeRef& node, ITimeline2* timeline) override;
    void fetchRelativePath(const INodeRef& group);
    QXString<char> GetSyncGrpPath() const { return m_syncGroupPath; }
    void SetSyncGrpPath(const QXString<char>& path) { m_syncGroupPath = path; }

private:
    QXString<char> m_syncGroupPath;
};

// Stored demonstration data: written back as read, never interpreted.
struct TLDemo {
    static constexpr int32_t kVersion = 100;
    int32_t m_version = kVersion;
    int32_t m_values[3] = {0, 0, 0};
    QXString<char> m_strings[2];
    void Write(Storage& out) const;
    void Read(FileBase* file, Storage& in);
};

class TLEvent_Demo_Marker : public TLEvent_Marker {
public:
    TLEvent_Demo_Marker() : TLEvent_Marker(timelineEvent::TLEvent_Demo_Marker) {}
    TLEvent_Demo_Marker(const TLEvent_Demo_Marker& other) = default;
    timelineEvent* Clone() const override { return new TLEvent_Demo_Marker(*this); }
    // Ends the timeline's firing for the frame.
    bool Execute(ITimeline2*) override { return false; }
    void Write(FileBase* file, Storage& out, EventLinkStreamer& links) override;
    void Read(FileBase* file, Storage& in, unsigned int version) override;
    const TLDemo& GetDemo() const { return m_demo; }

private:
    TLDemo m_demo;
};
