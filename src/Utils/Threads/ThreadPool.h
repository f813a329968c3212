// ThreadPool keeps between a minimum and a maximum of worker threads that take items from a priority queue,
// the most important first and, among equal priorities, in order of arrival. ThreadPoolFair is the pool in
// which running items of equal priority take turns slice by slice.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "Utils/Threads/ThreadPolicy.h"

class ThreadPoolWorker;

class ThreadPool : public ThreadPolicy {
public:
    // The waiting items in ascending priority; workers take from the back.
    using Queue = std::list<CountedPointer<Work>>;

    // Both constructors start the minimum number of workers before they return.
    ThreadPool(uint32_t count, QX::Thread::Priority priority, const QXString<char>& name);
    ThreadPool(uint32_t minimum, uint32_t maximum, QX::Thread::Priority priority, const QXString<char>& name);
    ~ThreadPool() override;

    // Clears the stop flag and starts workers up to the minimum, and, while items wait, up to their number
    // within the maximum.
    void start();
    // Queues the item behind the waiting items of higher or equal priority, then starts a worker or wakes
    // an idle one; a running item less important than the new one is interrupted when no worker can be
    // added. While the pool is stopped the item only waits in the queue.
    void submit(Work* item) override;
    // stop(true) ends idle workers at once and busy ones after their current item; waiting items stay
    // queued. stop(false) makes the running items yield.
    void stop(bool final) override;
    uint32_t numberWaiting() const override;
    // False when stopping or when the item is finished; otherwise true unless a more important item waits.
    bool continueWorking(CountedPointer<Work>& item) override;
    // Queues an item that yielded with its keep-working flag set again (unless the pool is stopping).
    void done(CountedPointer<Work>& item) override;
    void reprioritize(CountedPointer<Work>& item, int32_t priority) override;

    // True when an item waits whose priority is above `priority` (fair pools: at least `priority`).
    virtual bool isWaiting(int32_t priority) const;
    // Queues an item that yielded: ahead of the waiting items of its own priority (fair pools: behind them).
    virtual void resubmit(Work* item);
    // Sets both bounds and starts workers up to the new minimum; with a maximum below the current number of
    // workers the running items yield and the surplus workers end.
    void resize(uint32_t minimum, uint32_t maximum);

    uint32_t minimumThreads() const;
    uint32_t maximumThreads() const;
    QX::Thread::Priority threadPriority() const noexcept { return m_threadPriority; }

protected:
    ThreadPool(uint32_t minimum, uint32_t maximum, QX::Thread::Priority priority, const QXString<char>& name,
               const char* type);

    // Inserts the item at `position` and lets a worker know; the caller holds the pool mutex.
    virtual void submit_(Queue::iterator position, CountedPointer<Work>& item);
    // Where submit() and resubmit() insert an item of the given priority; the caller holds the pool mutex.
    Queue::iterator submitPosition(int32_t priority);
    Queue::iterator resubmitPosition(int32_t priority);

    // Guards the fields below.
    alignas(64) mutable QX::Mutex m_poolMutex;
    Queue m_queue;
    uint32_t m_current = 0;
    // Workers waiting on the pool condition, those of them signalled and not yet back, and the workers on
    // their way to look at the queue (started, or done with an item, and not yet under the pool mutex).
    uint32_t m_idle = 0;
    uint32_t m_woken = 0;
    alignas(64) std::atomic<uint32_t> m_seeking{0};
    // Queue entries the workers gave back, reused by submit (at most kSpareEntries), and their number, read
    // without the mutex to decide whether to make an entry beforehand.
    static constexpr size_t kSpareEntries = 64;
    Queue m_spareEntries;
    std::atomic<size_t> m_spareCount{0};
    uint32_t m_minimum;
    uint32_t m_maximum;
    QX::Thread::Priority m_threadPriority;
    QX::Condition m_poolCondition{m_poolMutex};

private:
    friend class ThreadPoolWorker;

    // After an item was queued: starts a worker or interrupts a less important running item, then wakes an
    // idle worker; the caller holds the pool mutex.
    void afterInsert(int32_t priority);
    // Signals an idle worker when the waiting items outnumber the workers about to take them; the caller
    // holds the pool mutex.
    void wakeIdleWorker();
    // Starts one worker and counts it; the caller holds the pool mutex.
    void startWorker();
    // The next item for a worker, already in the running set; null when the worker is to end, in which case
    // it has been taken off the count of workers.
    CountedPointer<Work> getWork();
    // Takes an ending worker off the count.
    void workerEnded();
};

class ThreadPoolFair : public ThreadPool {
public:
    ThreadPoolFair(uint32_t count, QX::Thread::Priority priority, const QXString<char>& name);
    ThreadPoolFair(uint32_t minimum, uint32_t maximum, QX::Thread::Priority priority,
                   const QXString<char>& name);

    bool isWaiting(int32_t priority) const override;
    void resubmit(Work* item) override;
};
