/*
 * Keeps timed events in play order, stores and loads them, and carries the links between events
 * through copying and storage. Add gives an event a sequence number, which the orders use to
 * settle equal start times. Links are written as 1-based list positions instead of pointers. On
 * loading, the factory makes each event from its kind code, the event reads its own fields and the
 * list inserts it; onPostLoadTraversal then turns the positions back into pointers.
 */
#include "AppFramework/Framework/Timelines/TimelineEvent.h"

#include <algorithm>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Values/IException.h"

// Links as positions.

EventLinkStreamer::EventLinkStreamer(const TLEventList& list)
    : m_events(list.events().begin(), list.events().end()) {}

int32_t EventLinkStreamer::PositionOf(const timelineEvent* event) const {
    if (event == nullptr)
        return -1;
    // The result is shifted by one, which leaves 0 free as the index of an event that never had a
    // link: the first event gives 1, the third 3.
    auto it = std::find(m_events.begin(), m_events.end(), event);
    return it == m_events.end() ? -1 : static_cast<int32_t>(it - m_events.begin()) + 1;
}

// The base event.

timelineEvent::timelineEvent(const timelineEvent& other)
    : m_type(other.m_type), m_startTime(other.m_startTime), m_duration(other.m_duration),
      m_node(other.m_node) {}

void timelineEvent::Write(FileBase*, Storage& out, EventLinkStreamer&) {
    out << m_startTime << m_duration;
}

void timelineEvent::Read(FileBase*, Storage& in, unsigned int) {
    in >> m_startTime >> m_duration;
}

void timelineEvent::writeLink(Storage& out, EventLinkStreamer& links) const {
    out << links.PositionOf(m_link);
}

// Keeps the bare number only; m_link stays unset until onPostLoadTraversal can look at the full
// list.
void timelineEvent::readLink(Storage& in) {
    in >> m_linkIndex;
}

void timelineEvent::LinkTo(timelineEvent* other) {
    m_link = other;
    if (other != nullptr)
        other->m_link = this;
}

void timelineEvent::setNode(const INodeRef& node, ITimeline2*) {
    m_node = node;
}

bool timelineEvent::IsIndexer() {
    if (!m_indexerDirty)
        return m_indexerFlag;
    // Cleared before the tests, so a negative answer is cached too, even one due to a missing node
    // or an empty property list. Only marking the event dirty makes it test again.
    m_indexerDirty = false;
    m_indexerFlag = false;
    const std::vector<IProperty>* props = indexerProps();
    ISceneGNode* node = GetNode();
    if (props == nullptr || props->empty() || node == nullptr)
        return false;
    const IProperty& first = props->front();
    if (!TimelineEvents::isValidIndexer(node, first.info))
        return false;
    const QXString<char>* pinName = first.name != nullptr ? first.name : first.info->name;
    IPin* pin = node->GetPinPackage()->GetPin(pinName);
    m_indexerFlag = pin != nullptr && (pin->m_flags & IPin::kDynamic) != 0;
    return m_indexerFlag;
}

bool TimelineEvents::isValidIndexer(ISceneGNode* node, const _data_member_info* info) {
    // The property first: interpolations ask every frame, and most target no indexer; the node's pin package
    // is touched (and made) only for an indexing property.
    return (info == &g_PropDef_ActiveIndex || info == &g_PropDef_ActiveAudioIndex) && node != nullptr &&
           node->GetPinPackage() != nullptr;
}

// Orders.

bool compareLite(timelineEvent* a, timelineEvent* b) {
    if (a == nullptr || b == nullptr)
        return false;
    if (a->GetStartTime() != b->GetStartTime())
        return a->GetStartTime() < b->GetStartTime();
    return a->GetSequence() < b->GetSequence();
}

bool compareDetailed(timelineEvent* a, timelineEvent* b) {
    if (a == nullptr || b == nullptr)
        return false;
    if (a->GetStartTime() != b->GetStartTime())
        return a->GetStartTime() < b->GetStartTime();
    const bool ia = a->IsIndexer();
    const bool ib = b->IsIndexer();
    // The event that is not an indexer goes first: with a an indexer and b not, ib is false, so a
    // does not precede b whatever their sequence numbers are.
    if (ia != ib)
        return ib;
    return a->GetSequence() < b->GetSequence();
}

// Lists.

TLEventList::TLEventList(const TLEventList& other) : m_owns(true) {
    *this = other;
}

TLEventList& TLEventList::operator=(const TLEventList& other) {
    if (this == &other)
        return *this;
    // Must run while m_owns still has its old value: a borrowing list only forgets its events, but
    // with the flag already true it would delete objects it does not own.
    RemoveAll();
    m_owns = true;
    EventLinkStreamer positions(other);
    // Kept in source order, because the link positions index the source list while Add may place a
    // clone elsewhere in m_events.
    std::vector<timelineEvent*> clones;
    clones.reserve(other.size());
    m_events.reserve(other.size());
    for (timelineEvent* source : other.m_events) {
        timelineEvent* clone = source->Clone();
        clones.push_back(clone);
        Add(clone);
    }
    // Links wait until every clone exists, as a partner may stand later in the list. If sources 0
    // and 2 are linked, source 0 yields position 3 and clones[0] is linked to clones[2]. A partner
    // outside the list gives -1 and adds no link.
    for (size_t i = 0; i < other.size(); ++i) {
        const int32_t at = positions.PositionOf(other.m_events[i]->GetLink());
        if (at > 0)
            clones[i]->LinkTo(clones[static_cast<size_t>(at - 1)]);
    }
    return *this;
}

void TLEventList::insertOrdered(timelineEvent* e) {
    // The first event that starts later, or at the same time with a larger sequence number.
    auto it = std::upper_bound(m_events.begin(), m_events.end(), e, [](timelineEvent* x, timelineEvent* y) {
        if (x->GetStartTime() != y->GetStartTime())
            return x->GetStartTime() < y->GetStartTime();
        return x->GetSequence() < y->GetSequence();
    });
    m_events.insert(it, e);
}

void TLEventList::Add(timelineEvent* e) {
    if (e == nullptr)
        return;
    // Numbered before the insertion: with starts 100 and 200 present, a new event at 100 gets
    // sequence 2 and lands between them.
    e->SetSequence(static_cast<int32_t>(m_events.size()));
    insertOrdered(e);
}

// The source keeps its pointers as well, so at most one of the two lists may own the events. With
// noSort the appended order stays, and the list must be sorted before insertOrdered can search it
// again.
void TLEventList::InsertEvents(TLEventList& source, bool noSort) {
    for (timelineEvent* e : source.m_events) {
        e->SetSequence(static_cast<int32_t>(m_events.size()));
        m_events.push_back(e);
    }
    if (!noSort)
        std::sort(m_events.begin(), m_events.end(), compareLite);
}

bool TLEventList::Remove(timelineEvent* e) {
    auto it = std::find(m_events.begin(), m_events.end(), e);
    if (it == m_events.end())
        return false;
    m_events.erase(it);
    return true;
}

void TLEventList::ChangeTiming(timelineEvent* e, const TLTiming& timing) {
    if (e == nullptr)
        return;
    Remove(e);
    const int32_t sequence = e->GetSequence();
    e->SetStartTime(timing.startTime);
    e->SetDuration(timing.duration);
    // The temporary number puts the event behind others with the same new start. Moving number 0
    // of three to the start of number 2 compares 2 with 2 and inserts after it. The old number
    // returns below, so a later sort ranks the event by that one.
    e->SetSequence(static_cast<int32_t>(m_events.size()));
    insertOrdered(e);
    e->SetSequence(sequence);
}

void TLEventList::RemoveAll() {
    if (m_owns) {
        for (timelineEvent* e : m_events)
            delete e;
    }
    m_events.clear();
}

void TLEventList::sortDetailed() {
    std::sort(m_events.begin(), m_events.end(), compareDetailed);
}

// Call this after the whole list is read and before a sort can move events, since the numbers
// count stored positions. Index 1 means m_events[0]; 0, -1 or a number past the end leaves no
// link.
void TLEventList::onPostLoadTraversal() {
    const int32_t n = static_cast<int32_t>(m_events.size());
    for (timelineEvent* e : m_events) {
        const int32_t at = e->m_linkIndex;
        e->m_link = at >= 1 && at <= n ? m_events[static_cast<size_t>(at - 1)] : nullptr;
    }
}

void TLEventList::RegisterSharedResources(FileBase& file) {
    for (timelineEvent* e : m_events)
        e->RegisterSharedResources(file);
}

void TLEventList::Write(FileBase* file, Storage& out) {
    EventLinkStreamer links(*this);
    out << static_cast<int32_t>(m_events.size());
    for (timelineEvent* e : m_events) {
        out << static_cast<int32_t>(e->GetType());
        e->Write(file, out, links);
    }
}

void TLEventList::Read(const INodeRef& owner, FileBase* file, Storage& in, unsigned int version) {
    int32_t count = 0;
    in >> count;
    if (count <= 0)
        return;
    // Every event takes at least its kind, start time and duration: one byte each at the least.
    if (static_cast<uint64_t>(count) * 3 > in.Remaining())
        throw IException(IException::kOutOfRange, "Timeline event count larger than its data");
    m_events.reserve(m_events.size() + Storage::reserveFor(static_cast<uint64_t>(count), sizeof(void*)));
    for (int32_t i = 0; i < count; ++i) {
        int32_t kind = 0;
        in >> kind;
        timelineEvent* e =
            TimelineEventFactory::CreateEvent(static_cast<timelineEvent::EventType_t>(kind), owner, version);
        if (e == nullptr)
            throw IException(IException::kOutOfRange, "Timeline event of an unknown kind");
        // The list does not hold the event until Add, so a failed read has to delete it here.
        // Events added earlier stay in the list.
        try {
            e->Read(file, in, version);
        } catch (...) {
            delete e;
            throw;
        }
        Add(e);
    }
}

// The factory.

timelineEvent* TimelineEventFactory::CreateEvent(timelineEvent::EventType_t kind, const INodeRef& owner,
                                                 unsigned int version) {
    // A stored code can be any int32 value, so unknown ones must reach the default; Read turns
    // that null into an exception.
    switch (static_cast<int32_t>(kind)) {
    case timelineEvent::TLEvent_PropChange:
        if (version <= 6)
            return new TLEvent_PropInterp(owner);
        return new TLEvent_PropChange(owner);
    case timelineEvent::TLEvent_PinConnection:
        return new TLEvent_PinConnection(owner, -1);
    case timelineEvent::TLEvent_SyncPt_Marker:
        return new TLEvent_SyncPt_Marker();
    case timelineEvent::TLEvent_Marker:
        return new TLEvent_Marker();
    case timelineEvent::TLEvent_End:
        return new TLEvent_End(owner);
    case timelineEvent::TLEvent_PropInterp:
        return new TLEvent_PropInterp(owner);
    case timelineEvent::TLEvent_Demo_Marker:
        return new TLEvent_Demo_Marker();
    case timelineEvent::TLEvent_TrackPath:
        return new TLEvent_TrackPath(owner);
    default:
        return nullptr;
    }
}
