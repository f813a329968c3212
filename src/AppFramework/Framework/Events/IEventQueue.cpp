#include "AppFramework/Framework/Events/IEventQueue.h"

IEventQueue::IEventQueue(int /*capacity*/) {
    // A deque grows in blocks without moving what it holds, so no room needs reserving.
}

IEventQueue::~IEventQueue() {
    FlushEvents();
}

namespace {

// How many flushes are remembered for FateOf: more than happen while input waits for a frame.
constexpr size_t kKeptFlushes = 16;

} // namespace

bool IEventQueue::HandleEvent(IEvent* event) {
    if (event != nullptr) {
        m_events.push_back(event);
        ++m_next;
    }
    return true;
}

IEvent* IEventQueue::Get() const {
    return m_events.empty() ? nullptr : m_events.front();
}

IEvent* IEventQueue::Remove() {
    if (m_events.empty())
        return nullptr;
    IEvent* event = m_events.front();
    m_events.pop_front();
    ++m_head;
    return event;
}

void IEventQueue::FlushEvents() {
    if (!m_events.empty()) {
        m_dropped.emplace_back(m_head, m_next);
        if (m_dropped.size() > kKeptFlushes)
            m_dropped.pop_front();
    }
    while (!m_events.empty()) {
        IEvent* event = m_events.front();
        m_events.pop_front();
        delete event;
    }
    m_head = m_next;
}

IEventQueue::Fate IEventQueue::FateOf(uint64_t from, uint64_t to) const {
    if (to > m_head)
        return Fate::kQueued;
    for (const auto& [first, end] : m_dropped)
        if (first < to && from < end)
            return Fate::kDropped;
    return Fate::kTaken;
}
