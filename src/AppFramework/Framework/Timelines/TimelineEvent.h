// Timeline events: the timed actions an event timeline plays (property changes and interpolations, pin
// connections, path tracking, end events and markers). timelineEvent is their common base: a kind code, a
// start time and a duration in milliseconds of timeline time, a target node and an optional mutual link to
// one other event. TLEventList keeps events ordered by start time (owning or borrowing them); the two orders
// compareLite and compareDetailed sort them; TimelineEventFactory makes an event from its stored kind code.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "Utils/Values/IVariant.h"

class FileBase;
class ISceneGNode;
class ITimeline2;
class Storage;
class TLEventList;
struct IProperty;
struct _data_member_info;

// The stored form of a list's links: a copy of the list's event pointers, in list order, through which an
// event's link becomes its 1-based position (-1 for none or for an event outside the list).
class EventLinkStreamer {
public:
    explicit EventLinkStreamer(const TLEventList& list);
    int32_t PositionOf(const class timelineEvent* event) const;

private:
    std::vector<const timelineEvent*> m_events;
};

class timelineEvent {
public:
    enum EventType_t : int32_t {
        TLEvent_PropChange = 0,
        TLEvent_PinConnection = 4,
        TLEvent_SyncPt_Marker = 5,
        TLEvent_Marker = 7,
        TLEvent_End = 8,
        TLEvent_PropInterp = 9,
        TLEvent_Demo_Marker = 10,
        TLEvent_TrackPath = 11,
    };

    explicit timelineEvent(EventType_t type, int32_t startTime = -1) : m_type(type), m_startTime(startTime) {}
    virtual ~timelineEvent() = default;
    timelineEvent& operator=(const timelineEvent&) = delete;

    virtual timelineEvent* Clone() const = 0;
    // Fires the event; false stops the timeline's firing for the current frame.
    virtual bool Execute(ITimeline2* timeline) = 0;
    virtual void AtEnd(bool) {}
    virtual int32_t GetDuration() const { return m_duration; }
    virtual void Write(FileBase* file, Storage& out, EventLinkStreamer& links);
    virtual void Read(FileBase* file, Storage& in, unsigned int version);
    virtual void RegisterSharedResources(FileBase&) {}
    virtual QXString<char> GetLabel() const { return "Event"; }
    // Links are mutual: `other` links back to this event.
    virtual void LinkTo(timelineEvent* other);
    virtual void setNode(const INodeRef& node, ITimeline2* timeline);
    virtual IVariant GetIntegral(int) { return IVariant(0); }
    virtual bool IsActiveInterpolation() const { return false; }
    virtual void EnabledInterpolation(bool) {}
    virtual void ExecuteAtTime(int) {}

    EventType_t GetType() const { return m_type; }
    int32_t GetStartTime() const { return m_startTime; }
    void SetStartTime(int32_t t) { m_startTime = t; }
    int32_t GetStoredDuration() const { return m_duration; }
    void SetDuration(int32_t d) { m_duration = d; }
    ISceneGNode* GetNode() const { return m_node.GetNode(); }
    // GetNode for per-frame use: the node found last time, while no reference changed its target.
    ISceneGNode* GetFrameNode() { return m_nodeCache.Get(m_node); }
    // The node a frame found last (possibly gone since; only a hint for prefetching).
    ISceneGNode* PeekFrameNode() const { return m_nodeCache.Peek(); }
    const INodeRef& GetNodeRef() const { return m_node; }
    timelineEvent* GetLink() const { return m_link; }
    int32_t GetLinkIndex() const { return m_linkIndex; }
    void SetLinkIndex(int32_t index) { m_linkIndex = index; }
    int32_t GetSequence() const { return m_sequence; }
    void SetSequence(int32_t s) { m_sequence = s; }
    int32_t GetNextKeyTime() const { return m_nextKeyTime; }
    void SetNextKeyTime(int32_t t) { m_nextKeyTime = t; }
    // Whether the event sets the property that chooses a switch's active child (cached until marked dirty).
    bool IsIndexer();
    void MarkIndexerDirty() { m_indexerDirty = true; }

protected:
    friend class TLEventList;
    // Copies kind, start time, duration and node; no link, link index 0, sequence -1, indexer test dirty.
    timelineEvent(const timelineEvent& other);
    // The link position of a record (end, pin-connection and track-path records carry one).
    void writeLink(Storage& out, EventLinkStreamer& links) const;
    void readLink(Storage& in);
    // The property list that decides the indexer test; null for kinds without one.
    virtual const std::vector<IProperty>* indexerProps() const { return nullptr; }

    EventType_t m_type;
    int32_t m_startTime = -1;
    int32_t m_duration = -1;
    INodeRef m_node;
    INodeRefCache m_nodeCache;
    timelineEvent* m_link = nullptr;
    int32_t m_linkIndex = 0;
    int32_t m_sequence = -1;
    int32_t m_nextKeyTime = -1;
    bool m_indexerDirty = true;
    bool m_indexerFlag = false;
};

// What ChangeTiming assigns.
struct TLTiming {
    int32_t startTime = -1;
    int32_t duration = -1;
};

// a before b: by start time, then by sequence number. False when either is null.
bool compareLite(timelineEvent* a, timelineEvent* b);
// As compareLite, but at equal start times indexer events come after the others.
bool compareDetailed(timelineEvent* a, timelineEvent* b);

class TLEventList {
public:
    explicit TLEventList(bool owns = true) : m_owns(owns) {}
    // A deep copy: the events are cloned and the clones linked as the source events were. The copy owns.
    TLEventList(const TLEventList& other);
    TLEventList& operator=(const TLEventList& other);
    ~TLEventList() { RemoveAll(); }

    bool Owns() const { return m_owns; }
    void SetOwns(bool owns) { m_owns = owns; }
    size_t size() const { return m_events.size(); }
    bool empty() const { return m_events.empty(); }
    timelineEvent* operator[](size_t i) const { return m_events[i]; }
    const std::vector<timelineEvent*>& events() const { return m_events; }
    void reserve(size_t n) { m_events.reserve(n); }

    // Ordered insertion: after every event that starts at or before `e`; `e`'s sequence is the size before.
    void Add(timelineEvent* e);
    // Appends the source's events (each sequence = the size before it), then sorts lightly unless noSort.
    void InsertEvents(TLEventList& source, bool noSort);
    void ChangeTiming(timelineEvent* e, const TLTiming& timing);
    // Takes `e` out of the list without deleting it; false when it is not listed.
    bool Remove(timelineEvent* e);
    void RemoveAll();
    void sortDetailed();
    // Resolves every event's link from its 1-based link index in the current order.
    void onPostLoadTraversal();
    void RegisterSharedResources(FileBase& file);

    void Write(FileBase* file, Storage& out);
    // Reads the list record; a kind code without a class, or a count the bytes left cannot hold, is an
    // IException (the rest of the stream could not be interpreted).
    void Read(const INodeRef& owner, FileBase* file, Storage& in, unsigned int version);

private:
    void insertOrdered(timelineEvent* e);

    std::vector<timelineEvent*> m_events;
    bool m_owns;
};

namespace TimelineEventFactory {
// A new event of `kind` (in records of version 6 or less, kind 0 is an interpolation); events that act on a
// node take the owner's. Null for a code without a class.
timelineEvent* CreateEvent(timelineEvent::EventType_t kind, const INodeRef& owner, unsigned int version);
} // namespace TimelineEventFactory

namespace TimelineEvents {
// The newest event-record version; every record is written in this form.
constexpr unsigned int kCurrentVersion = 24;
// Whether `info` on `node` chooses a switch's active child (ActiveIndex or ActiveAudioIndex on a node with
// pins).
bool isValidIndexer(ISceneGNode* node, const _data_member_info* info);
// The node type ids that own children chosen by an indexing property.
constexpr int kSwitchType = 7;
constexpr int kAudioTrackGroupType = 84;
} // namespace TimelineEvents
