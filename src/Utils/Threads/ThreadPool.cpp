#include "Utils/Threads/ThreadPool.h"

#include <algorithm>
#include <iterator>

#include <cxxabi.h>

#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

// A worker thread of a pool: takes items until the pool has none for it or is stopping, then tells the pool
// it has exited and releases its reference to it; the pool joins the thread.
class ThreadPoolWorker : public ThreadWorker, public QX::Thread {
public:
    ThreadPoolWorker(CountedPointer<ThreadPolicy> pool, Priority priority)
        : ThreadWorker(std::move(pool)), QX::Thread(nullptr, priority) {}

protected:
    void* run_undetached(void*) override {
        auto* pool = static_cast<ThreadPool*>(m_policy.get());
        bool counted = true;
        try {
            for (;;) {
                CountedPointer<Work> item = pool->getWork();
                if (!item) {
                    counted = false; // getWork has taken this worker off the count
                    break;
                }
                pool->doWork(item);
                item = nullptr;
                if (pool->stopping())
                    break;
                pool->m_seeking.fetch_add(1, std::memory_order_acq_rel);
            }
        } catch (abi::__forced_unwind&) {
            if (counted)
                pool->workerEnded();
            leavePolicy(this);
            throw;
        } catch (...) {
            // Ends the worker quietly.
        }
        if (counted)
            pool->workerEnded();
        leavePolicy(this);
        return nullptr;
    }
};

namespace {

// Refuses bounds that leave no valid number of threads, before the policy registers itself.
const QXString<char>& checkedName(const QXString<char>& name, uint32_t minimum, uint32_t maximum) {
    if (minimum > maximum) {
        StringStream ss;
        ss << "thread pool " << name << ": minimum " << minimum << " above maximum " << maximum;
        throw IException(IException::kInvalidArgument, ss.str());
    }
    return name;
}

} // namespace

ThreadPool::ThreadPool(uint32_t count, QX::Thread::Priority priority, const QXString<char>& name)
    : ThreadPool(count, count, priority, name, "pool") {}

ThreadPool::ThreadPool(uint32_t minimum, uint32_t maximum, QX::Thread::Priority priority,
                       const QXString<char>& name)
    : ThreadPool(minimum, maximum, priority, name, "pool") {}

ThreadPool::ThreadPool(uint32_t minimum, uint32_t maximum, QX::Thread::Priority priority,
                       const QXString<char>& name, const char* type)
    : ThreadPolicy(checkedName(name, minimum, maximum), type), m_minimum(minimum), m_maximum(maximum),
      m_threadPriority(priority) {
    try {
        start();
    } catch (const IException& e) {
        // The pool is registered and its first workers hold references to it, so it must come into being;
        // it runs with the workers it has, and submit starts more when it can.
        QX_LOG(AppLog::kError, "Thread", "ThreadPool", "ThreadPool",
               m_name << ": cannot start its workers: " << e.toString());
    }
}

ThreadPool::~ThreadPool() = default;

void ThreadPool::start() {
    reapWorkersIfAny();
    QX::MutexLock hold(m_poolMutex);
    m_stop.store(false, std::memory_order_release);
    // The minimum, and enough workers for the items that waited while the pool was stopped.
    const uint32_t waiting = static_cast<uint32_t>(std::min<size_t>(m_queue.size(), m_maximum));
    const uint32_t wanted = std::max(m_minimum, waiting);
    while (m_current < wanted)
        startWorker();
    if (!m_queue.empty())
        m_poolCondition.broadcast();
}

void ThreadPool::startWorker() {
    CountedPointer<ThreadPolicy> self;
    self = this;
    auto* worker = new ThreadPoolWorker(std::move(self), m_threadPriority);
    workerStarting();
    try {
        worker->start_undetached();
    } catch (...) {
        // A joinable thread fails to start only when it was never created.
        delete worker;
        workerNotStarted();
        throw;
    }
    // The worker cannot look at the counts before the caller releases the pool mutex.
    ++m_current;
    m_seeking.fetch_add(1, std::memory_order_acq_rel);
}

void ThreadPool::submit(Work* work) {
    CountedPointer<Work> item(work);
    if (!item)
        return;
    // Workers beyond the minimum whose threads have ended since are joined first, outside the pool's locks.
    reapWorkersIfAny();
    const int32_t priority = item->priority();
    // The queue entry is one the workers gave back, or one made before the pool mutex is taken.
    Queue entry;
    if (m_spareCount.load(std::memory_order_relaxed) == 0)
        entry.emplace_back();
    QX::MutexLock hold(m_poolMutex);
    Queue& from = m_spareEntries.empty() ? entry : m_spareEntries;
    if (from.empty())
        from.emplace_back();
    from.front() = std::move(item);
    m_queue.splice(submitPosition(priority), from, from.begin());
    m_spareCount.store(m_spareEntries.size(), std::memory_order_relaxed);
    afterInsert(priority);
}

void ThreadPool::resubmit(Work* work) {
    CountedPointer<Work> item(work);
    if (!item)
        return;
    QX::MutexLock hold(m_poolMutex);
    submit_(resubmitPosition(item->priority()), item);
}

ThreadPool::Queue::iterator ThreadPool::submitPosition(int32_t priority) {
    // Just before the first item whose priority is not below the new one's.
    return std::find_if(m_queue.begin(), m_queue.end(),
                        [priority](const CountedPointer<Work>& w) { return w->priority() >= priority; });
}

ThreadPool::Queue::iterator ThreadPool::resubmitPosition(int32_t priority) {
    // Just before the first item of strictly higher priority; searched from the back, where yielding items
    // of the most important priorities usually go.
    auto it = m_queue.end();
    while (it != m_queue.begin()) {
        auto previous = std::prev(it);
        if ((*previous)->priority() <= priority)
            break;
        it = previous;
    }
    return it;
}

void ThreadPool::submit_(Queue::iterator position, CountedPointer<Work>& item) {
    m_queue.insert(position, item);
    afterInsert(item->priority());
}

void ThreadPool::afterInsert(int32_t priority) {
    if (stopping())
        return;
    if (m_queue.size() >= m_current && m_current < m_maximum) {
        startWorker();
    } else if (m_lowestRunning.load(std::memory_order_acquire) < priority) {
        // No worker can be added: a running item less important than the new one yields at its next check.
        CountedPointer<Work> leastImportant;
        {
            QX::MutexLock hold(m_mutex);
            if (!m_running.empty() && (*m_running.begin())->priority() < priority)
                leastImportant = *m_running.begin();
        }
        if (leastImportant) {
            QX::MutexUnlock release(m_poolMutex);
            leastImportant->interrupt();
        }
    }
    wakeIdleWorker();
}

void ThreadPool::wakeIdleWorker() {
    // Not needed while the workers already on their way to the queue outnumber the waiting items: each of
    // them takes one before it would wait.
    if (m_idle > m_woken && m_queue.size() > m_seeking.load(std::memory_order_acquire) + m_woken) {
        ++m_woken;
        m_poolCondition.signal();
    }
}

CountedPointer<Work> ThreadPool::getWork() {
    // Entries are made and freed outside the locks: the running-set entry before them, the queue entry
    // (spliced out of the queue) after them.
    RunningSet::node_type running = makeRunningNode(nullptr);
    Queue taken;
    CountedPointer<Work> item;
    {
        QX::MutexLock hold(m_poolMutex);
        m_seeking.fetch_sub(1, std::memory_order_acq_rel); // this worker now looks at the queue itself
        while (!stopping() && m_current <= m_maximum) {
            if (!m_queue.empty()) {
                taken.splice(taken.end(), m_queue, std::prev(m_queue.end()));
                item = std::move(taken.back());
                if (m_spareEntries.size() < kSpareEntries) {
                    m_spareEntries.splice(m_spareEntries.end(), taken);
                    m_spareCount.store(m_spareEntries.size(), std::memory_order_relaxed);
                }
                // Counted as working from here on, until it is in the running set.
                m_starting.fetch_add(1, std::memory_order_acq_rel);
                break;
            }
            // Workers beyond the minimum end as soon as they find nothing to do.
            if (m_current > m_minimum)
                break;
            ++m_idle;
            m_poolCondition.wait();
            --m_idle;
            if (m_woken > 0)
                --m_woken;
        }
        if (!item) {
            // Taken off the count under the same hold as the decision, so that a submit arriving now sees
            // that this worker will not take its item and starts another; an item it was expected to take
            // goes to an idle one.
            --m_current;
            if (!stopping())
                wakeIdleWorker();
            return nullptr;
        }
    }
    // Into the running set after the pool mutex is released, so that submits do not wait for the policy
    // mutex; m_starting covers the gap for those waiting until nothing runs.
    running.value() = item;
    QX::MutexLock policyHold(m_mutex);
    addRunning(std::move(running));
    m_starting.fetch_sub(1, std::memory_order_acq_rel);
    return item;
}

void ThreadPool::workerEnded() {
    QX::MutexLock hold(m_poolMutex);
    --m_current;
}

void ThreadPool::stop(bool final) {
    ThreadPolicy::stop(final);
    m_poolCondition.broadcast();
    if (final) {
        waitForWorkingToExit(10);
        m_poolCondition.broadcast();
        // Every worker ends now (idle ones at once, busy ones after their item) and is joined here, so that
        // no thread of the pool outlives the stop.
        waitForWorkers(10);
    }
}

uint32_t ThreadPool::numberWaiting() const {
    QX::MutexLock hold(m_poolMutex);
    return static_cast<uint32_t>(m_queue.size());
}

bool ThreadPool::isWaiting(int32_t priority) const {
    QX::MutexLock hold(m_poolMutex);
    return !m_queue.empty() && m_queue.back()->priority() > priority;
}

bool ThreadPool::continueWorking(CountedPointer<Work>& item) {
    if (stopping() || !item->continueWorking())
        return false;
    return !isWaiting(item->priority());
}

void ThreadPool::done(CountedPointer<Work>& item) {
    ThreadPolicy::done(item);
    if (item->keepWorking() && !stopping())
        resubmit(static_cast<Work*>(SmartBody::dupl(item.get())));
}

void ThreadPool::reprioritize(CountedPointer<Work>& item, int32_t priority) {
    QX::MutexLock hold(m_poolMutex);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->get() == item.get()) {
            CountedPointer<Work> queued = std::move(*it);
            m_queue.erase(it);
            queued->priority(priority);
            submit_(submitPosition(priority), queued);
            return;
        }
    }
    {
        QX::MutexLock policyHold(m_mutex);
        setPriorityLocked(item, priority);
    }
    if (!m_queue.empty()) {
        if (priority < m_queue.back()->priority()) {
            QX::MutexUnlock release(m_poolMutex);
            item->interrupt();
        }
        m_poolCondition.signal();
    }
}

void ThreadPool::resize(uint32_t minimum, uint32_t maximum) {
    checkedName(m_name, minimum, maximum);
    bool surplus;
    {
        QX::MutexLock hold(m_poolMutex);
        m_minimum = minimum;
        m_maximum = maximum;
        start();
        surplus = m_maximum < m_current;
    }
    if (surplus) {
        stop(false); // also wakes the idle workers, so that the surplus ones end
        m_poolCondition.broadcast();
    }
}

uint32_t ThreadPool::minimumThreads() const {
    QX::MutexLock hold(m_poolMutex);
    return m_minimum;
}

uint32_t ThreadPool::maximumThreads() const {
    QX::MutexLock hold(m_poolMutex);
    return m_maximum;
}

ThreadPoolFair::ThreadPoolFair(uint32_t count, QX::Thread::Priority priority, const QXString<char>& name)
    : ThreadPool(count, count, priority, name, "fair") {}

ThreadPoolFair::ThreadPoolFair(uint32_t minimum, uint32_t maximum, QX::Thread::Priority priority,
                               const QXString<char>& name)
    : ThreadPool(minimum, maximum, priority, name, "fair") {}

bool ThreadPoolFair::isWaiting(int32_t priority) const {
    QX::MutexLock hold(m_poolMutex);
    return !m_queue.empty() && m_queue.back()->priority() >= priority;
}

void ThreadPoolFair::resubmit(Work* work) {
    submit(work);
}
