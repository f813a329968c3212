// QXAudio::SpscQueue<T>: a bounded lock-free queue between exactly one producer thread and one consumer
// thread. Every slot is made at construction, so neither side ever allocates: an enqueue that finds the queue
// full fails, a dequeue that finds it empty fails. The audio engine passes commands to the mixer and results
// back to the application through it.
//
// A dequeue hands the slot's value out through SpscTakeOut(slot, out), found by argument-dependent lookup:
// by default it moves (a reference leaves the queue with its value, so it is released on the consumer's
// side); a type whose slots keep storage for the producer declares an overload that copies instead.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

namespace QXAudio {

template <class T> void SpscTakeOut(T& slot, T& out) {
    out = std::move(slot);
}

template <class T> class SpscQueue {
public:
    // Holds exactly `capacity` entries (at least 1).
    explicit SpscQueue(size_t capacity)
        : m_capacity(capacity > 0 ? capacity : 1), m_slots(roundUpToPowerOfTwo(m_capacity)),
          m_mask(m_slots.size() - 1) {}

    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    // Producer only. False (and the value untouched) when the queue is full.
    bool try_enqueue(const T& value) {
        return push([&](T& slot) { slot = value; });
    }
    bool try_enqueue(T&& value) {
        return push([&](T& slot) { slot = std::move(value); });
    }

    // Consumer only. False when the queue is empty.
    bool try_dequeue(T& out) {
        T* slot = front();
        if (!slot)
            return false;
        SpscTakeOut(*slot, out);
        m_head.value.store(m_headCache + 1, std::memory_order_release);
        ++m_headCache;
        return true;
    }

    // Consumer only: the oldest entry, left in place, or null when the queue is empty.
    T* front() {
        const size_t head = m_headCache;
        if (head == m_tailSeen) {
            m_tailSeen = m_tail.value.load(std::memory_order_acquire);
            if (head == m_tailSeen)
                return nullptr;
        }
        return &m_slots[head & m_mask];
    }

    // Entries waiting; exact on either side for that side's own changes, a snapshot otherwise.
    size_t size_approx() const {
        const size_t tail = m_tail.value.load(std::memory_order_acquire);
        const size_t head = m_head.value.load(std::memory_order_acquire);
        return tail - head;
    }
    bool empty() const { return size_approx() == 0; }
    size_t capacity() const noexcept { return m_capacity; }

    // Calls `prepare` on every slot; only while neither side uses the queue (to reserve storage in them).
    template <class F> void ForEachSlot(F prepare) {
        for (T& slot : m_slots)
            prepare(slot);
    }

private:
    static size_t roundUpToPowerOfTwo(size_t n) {
        size_t p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    template <class Store> bool push(Store store) {
        const size_t tail = m_tailCache;
        if (tail - m_headSeen >= m_capacity) {
            m_headSeen = m_head.value.load(std::memory_order_acquire);
            if (tail - m_headSeen >= m_capacity)
                return false;
        }
        store(m_slots[tail & m_mask]);
        m_tail.value.store(tail + 1, std::memory_order_release);
        m_tailCache = tail + 1;
        return true;
    }

    // Each side's index on a cache line of its own, with that side's private copies next to it.
    struct alignas(64) Index {
        std::atomic<size_t> value{0};
    };

    const size_t m_capacity;
    std::vector<T> m_slots;
    const size_t m_mask;
    Index m_head;                       // next entry to dequeue, written by the consumer
    alignas(64) size_t m_headCache = 0; // the consumer's own head
    size_t m_tailSeen = 0;              // the producer's tail as the consumer last read it
    Index m_tail;                       // next slot to fill, written by the producer
    alignas(64) size_t m_tailCache = 0; // the producer's own tail
    size_t m_headSeen = 0;              // the consumer's head as the producer last read it
};

} // namespace QXAudio
