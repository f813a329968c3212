#include "AppFramework/Framework/Events/IEventQueue.h"

IEventQueue::IEventQueue(int /*capacity*/) {
    // A deque grows in blocks without moving what it holds, so no room needs reserving.
}

IEventQueue::~IEventQueue() {
    FlushEvents();
}

bool IEventQueue::HandleEvent(IEvent* event) {
    if (event != nullptr)
        m_events.push_back(event);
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
    return event;
}

void IEventQueue::FlushEvents() {
    while (!m_events.empty()) {
        IEvent* event = m_events.front();
        m_events.pop_front();
        delete event;
    }
}
