// IEventQueue: the events waiting to be processed, oldest first. The queue owns what it holds; whoever
// removes an event owns it from then on. Main thread only, no lock.
//
// Every event queued takes the next position (from 0 up), so that whoever queues input (the automation
// server's clicks and keys) can later tell what became of it: still queued, taken out by the frame's drain,
// or dropped by a flush (a new desktop scene drops the input meant for the old one).
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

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

    // The position the next queued event takes.
    uint64_t NextPosition() const { return m_next; }
    enum class Fate { kQueued, kTaken, kDropped };
    // What became of the events queued at the positions from `from` up to, not including, `to`: kQueued while
    // any of them is queued, then kDropped when a flush destroyed any of them (among the last flushes kept),
    // else kTaken.
    Fate FateOf(uint64_t from, uint64_t to) const;

private:
    std::deque<IEvent*> m_events;
    // The position of the oldest queued event (of the next one when none is queued), and the next position.
    uint64_t m_head = 0;
    uint64_t m_next = 0;
    // The positions the last flushes destroyed, oldest first: [first, end).
    std::deque<std::pair<uint64_t, uint64_t>> m_dropped;
};
