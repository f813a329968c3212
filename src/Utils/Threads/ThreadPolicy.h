// Thread policies decide on which thread and when a Work item runs. ThreadPolicy is the base: the set of
// items now running, the stop flag, pause and resume, priority changes and the loop that runs one item.
// ThreadFree starts a detached thread for every item; ThreadNone runs the item on the submitting thread. The
// pools are in ThreadPool.h. Policies are named and normally obtained from ThreadManager, with which every
// policy registers itself when it is constructed.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/SmartBody.h"

class ThreadPolicy : public CountedBody {
public:
    // The running items, the least important first (equal priorities in the order they started).
    using RunningSet = std::multiset<CountedPointer<Work>, derefLess>;

    // Registers the new policy with ThreadManager under `name`, replacing any policy registered there.
    explicit ThreadPolicy(const QXString<char>& name);
    ~ThreadPolicy() override;

    // Takes over one reference of the item (a new item is passed with its initial reference) and runs or
    // queues it.
    virtual void submit(Work* item) = 0;
    // Sets the stop flag to `final` and interrupts every running item: stop(true) shuts the policy down,
    // stop(false) only makes the running items yield.
    virtual void stop(bool final);
    virtual uint32_t numberWorking() const;
    virtual uint32_t numberWaiting() const;
    // False once stopped; otherwise the item's continueWorking().
    virtual bool continueWorking(CountedPointer<Work>& item);
    // Runs the item's slices on the calling thread, then finishes it with done(). Exceptions from the item
    // are logged and go no further.
    virtual void doWork(CountedPointer<Work>& item);
    // Calls the item's done() and takes it off the running set.
    virtual void done(CountedPointer<Work>& item);
    // The priority of the most important running item; 0 when nothing runs.
    virtual int32_t getHighestRunningPriority();
    virtual void reprioritize(CountedPointer<Work>& item, int32_t priority);
    // Raises the item above every running item (never lowers it).
    virtual void makeHighestPriority(CountedPointer<Work>& item);
    // A paused policy still takes items but holds each one before its next slice.
    virtual void pause() const;
    virtual void resume() const;
    virtual bool isPaused() const;
    virtual void waitForResume() const;
    // "free", "pool", "fair" or "none".
    virtual QXString<char> policyType() const;
    // Waits, in steps of 100 ms, up to `seconds` for the running items to finish; true when none runs.
    virtual bool waitForWorkingToExit(int32_t seconds);
    // The policy's own threads that have not yet ended (started and not yet done with the policy).
    uint32_t numberOfWorkers() const;

    const QXString<char>& name() const noexcept { return m_name; }
    bool stopping() const noexcept { return m_stop.load(std::memory_order_acquire); }

protected:
    friend class ThreadWorker;

    ThreadPolicy(const QXString<char>& name, const char* type);

    // A running-set entry for the item, made without any lock held, so that no allocation happens under one.
    static RunningSet::node_type makeRunningNode(CountedPointer<Work> item);
    // Keeps an entry taken off the running set for the calling thread's next makeRunningNode.
    static void recycleRunningNode(RunningSet::node_type&& node);
    // Adds the entry to the running set; the caller holds the policy mutex.
    void addRunning(RunningSet::node_type&& node);
    // Takes the item, found by identity, off the running set and gives its entry, to be destroyed after the
    // caller released the policy mutex.
    RunningSet::node_type takeRunning(const Work* item);
    // The policy's threads are joinable and joined by the policy itself, so that a stopped policy leaves no
    // thread behind, not even one on its way out. A worker is counted before its thread starts
    // (workerStarting; workerNotStarted when the start failed) and calls workerExited when it will touch the
    // policy no more, then releases its reference. reapWorkers joins the exited threads that have ended,
    // never waiting (its caller may hold locks); waitForWorkers waits for every counted worker to exit, then
    // joins them all, and is never called under a policy lock (ending workers take them). The calling
    // thread, when it is one of them, detaches itself instead.
    void workerStarting();
    void workerNotStarted();
    void workerExited(QX::Thread* worker);
    void reapWorkers();
    bool waitForWorkers(int32_t seconds);
    // Joins (or detaches) the ended workers when there are any; cheap otherwise.
    void reapWorkersIfAny() {
        if (m_exitedCount.load(std::memory_order_acquire) != 0)
            reapWorkers();
    }

    // Updates m_lowestRunning after the running set changed; the caller holds the policy mutex.
    void noteLowestRunning();
    // Moves a running item to the place of its new priority, or only sets the priority when it does not run
    // here; the caller holds the policy mutex.
    void setPriorityLocked(CountedPointer<Work>& item, int32_t priority);

    std::atomic<bool> m_stop{false};
    QXString<char> m_name;
    QXString<char> m_type;
    // Guards the running set and the pause condition.
    alignas(64) mutable QX::Mutex m_mutex;
    RunningSet m_running;
    // The priority of the least important running item (the largest value when none runs), kept with the
    // running set, so that a submit can tell without the policy mutex that no running item is less
    // important than the new one.
    std::atomic<int32_t> m_lowestRunning{INT32_MAX};
    // Items a pool worker has taken from its queue and not yet put into the running set (changed under the
    // pool mutex going up, under the policy mutex coming down); they count as working. On a cache line of its
    // own, like the two mutexes, so that the counters the threads change do not make them share lines.
    alignas(64) std::atomic<uint32_t> m_starting{0};
    mutable QX::Condition m_condition{m_mutex};
    mutable std::atomic<bool> m_paused{false};

private:
    // Guards the worker count and the exited workers; no other lock is taken while it is held.
    mutable QX::Mutex m_workersMutex;
    QX::Condition m_workersCondition{m_workersMutex};
    uint32_t m_workers = 0;
    std::vector<QX::Thread*> m_exited;
    std::atomic<uint32_t> m_exitedCount{0};
};

// Base of the threads that run a policy's items; holds a reference to the policy until the thread exits.
class ThreadWorker {
public:
    explicit ThreadWorker(CountedPointer<ThreadPolicy> policy) noexcept : m_policy(std::move(policy)) {}
    virtual ~ThreadWorker() = default;

    ThreadWorker(const ThreadWorker&) = delete;
    ThreadWorker& operator=(const ThreadWorker&) = delete;

protected:
    // Tells the policy that this thread, `thread`, is done with it, then releases the reference.
    void leavePolicy(QX::Thread* thread);

    CountedPointer<ThreadPolicy> m_policy;
};

// A new detached thread for every item, at the policy's priority. Named "free".
class ThreadFree : public ThreadPolicy {
public:
    explicit ThreadFree(QX::Thread::Priority priority = QX::Thread::kPriorityNormal);
    // The same, registered under `name` instead of "free".
    ThreadFree(const QXString<char>& name, QX::Thread::Priority priority);

    // Throws the IException of QX::Thread::start when the thread cannot be created.
    void submit(Work* item) override;
    // stop(true) also waits up to 10 seconds for the running items, and as long again for their threads to
    // end, and joins them.
    void stop(bool final) override;

    QX::Thread::Priority threadPriority() const noexcept { return m_priority; }

private:
    QX::Thread::Priority m_priority;
};

// Runs every item at once on the submitting thread; submit returns when the item is done.
class ThreadNone : public ThreadPolicy {
public:
    explicit ThreadNone(const QXString<char>& name = QXString<char>("none"));

    void submit(Work* item) override;
};
