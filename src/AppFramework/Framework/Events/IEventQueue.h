// IEventQueue: the events waiting to be processed, oldest first. The queue owns what it holds; whoever
// removes an event owns it from then on. Main thread only, no lock.
#pragma once

#include <deque>

#include "AppFramework/Framework/Events/IEvent.h"

class IEventQueue {
public:
    // An empty queue with room for `capacity` events; more are accepted.
    explicit IEventQueue(int capacity);
    virtual ~IEventQueue();

    IEventQueue(const IEventQueue&) = delete;
    IEventQueue& operator=(const IEventQueue&) = delete;

    // Appends the event and takes it over; true. A null event is not queued.
    virtual bool HandleEvent(IEvent* event);

    int GetNumber() const { return static_cast<int>(m_events.size()); }
    // The oldest event, still queued; null when the queue is empty.
    IEvent* Get() const;
    // Takes the oldest event out; the caller owns it. Null when the queue is empty.
    IEvent* Remove();
    // Destroys every queued event.
    void FlushEvents();

private:
    std::deque<IEvent*> m_events;
};
