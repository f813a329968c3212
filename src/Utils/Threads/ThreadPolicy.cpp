/*
 * Runs Work items slice by slice and keeps account of the items in progress and the threads that
 * carry them. A submit enters the item in the running set, then doWork alternates start() and
 * continueWorking() until the item is to end, and done() takes it out again. ThreadFree does this
 * on a new thread, ThreadNone on the caller's. A free worker lists itself as exited before it
 * drops its policy reference, so that a later submit, a final stop or the destructor can join it.
 * The running set and the worker list have separate mutexes, so a thread can sign off without the
 * policy mutex.
 */
#include "Utils/Threads/ThreadPolicy.h"

#include <algorithm>

#include <cxxabi.h>

#include "Utils/Log/AppLog.h"
#include "Utils/Threads/ThreadJoin.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

namespace {

// The thread of one item of a ThreadFree policy; deletes itself (releasing the item and the policy) when the
// item is done.
class ThreadFreeWorker : public ThreadWorker, public QX::Thread {
public:
    ThreadFreeWorker(CountedPointer<ThreadPolicy> policy, CountedPointer<Work> item, Priority priority)
        : ThreadWorker(std::move(policy)), QX::Thread(nullptr, priority), m_item(std::move(item)) {}

protected:
    void* run_undetached(void*) override {
        try {
            m_policy->doWork(m_item);
        } catch (abi::__forced_unwind&) {
            // A forced unwind is thread cancellation: the cleanup is repeated here because the
            // exception must be rethrown, or the runtime aborts the process.
            m_item = nullptr;
            leavePolicy(this);
            throw;
        } catch (...) {
            // doWork lets nothing out; anything else ends the thread quietly.
        }
        // The item is released before the worker signs off, so once the worker count is 0 no
        // worker still holds an item.
        m_item = nullptr;
        leavePolicy(this);
        return nullptr;
    }

private:
    CountedPointer<Work> m_item;
};

} // namespace

ThreadPolicy::ThreadPolicy(const QXString<char>& name) : ThreadPolicy(name, "") {}

ThreadPolicy::ThreadPolicy(const QXString<char>& name, const char* type) : m_name(name), m_type(type) {
    // The registry adopts the reference it is given, so it gets one of its own. The name is
    // already set at this point, as the registry files the policy under it.
    ThreadManager::registerPolicy(static_cast<ThreadPolicy*>(SmartBody::dupl(this)));
}

namespace {

// Joins the workers, or only those whose thread has ended when `wait` is false; gives those still running.
// The calling thread, when it is one of them, detaches itself: it ends on its own and deletes its object.
std::vector<QX::Thread*> joinWorkers(const std::vector<QX::Thread*>& workers, bool wait,
                                     const QXString<char>& name) {
    QX::Thread* const me = QX::Thread::self();
    std::vector<QX::Thread*> running;
    for (QX::Thread* worker : workers) {
        try {
            // A thread cannot join itself, which happens when a worker drops the last reference
            // and so runs the policy's destructor.
            if (worker == me)
                worker->detach();
            else if (wait)
                worker->join(nullptr);
            else if (!QX::tryJoin(worker, nullptr))
                running.push_back(worker);
        } catch (const IException& e) {
            // A failed join is logged and the loop goes on, so one bad thread does not keep the
            // others from being joined. That worker is not reported as running and is not tried
            // again.
            QX_LOG(AppLog::kError, "Thread", "ThreadPolicy", "joinWorkers", name << ": " << e.toString());
        }
    }
    return running;
}

} // namespace

void ThreadWorker::leavePolicy(QX::Thread* thread) {
    if (!m_policy)
        return;
    m_policy->workerExited(thread);
    // Released last: when this was the policy's last reference, its destructor detaches this thread.
    m_policy = nullptr;
}

// Reads m_exited without its mutex: with no reference left, no worker can add to the list any
// more.
ThreadPolicy::~ThreadPolicy() {
    // Every worker has exited (each held a reference); some may still be on their way out.
    joinWorkers(m_exited, true, m_name);
}

void ThreadPolicy::workerStarting() {
    QX::MutexLock hold(m_workersMutex);
    // Counted ahead of the start, because a thread that ended at once would otherwise take the
    // unsigned count below 0.
    ++m_workers;
}

void ThreadPolicy::workerNotStarted() {
    {
        QX::MutexLock hold(m_workersMutex);
        --m_workers;
    }
    // This may have been the last worker waitForWorkers was waiting for, so it is woken as for a
    // normal exit.
    m_workersCondition.broadcast();
}

void ThreadPolicy::workerExited(QX::Thread* worker) {
    {
        QX::MutexLock hold(m_workersMutex);
        // Listed and taken off the count under one hold: whoever sees the count reach 0 also finds
        // every exited worker in the list.
        m_exited.push_back(worker);
        m_exitedCount.store(static_cast<uint32_t>(m_exited.size()), std::memory_order_release);
        --m_workers;
    }
    m_workersCondition.broadcast();
}

void ThreadPolicy::reapWorkers() {
    std::vector<QX::Thread*> exited;
    {
        QX::MutexLock hold(m_workersMutex);
        // The list is swapped out so that the joins run without the mutex; workers exiting
        // meanwhile go into the emptied list.
        exited.swap(m_exited);
        m_exitedCount.store(0, std::memory_order_release);
    }
    const std::vector<QX::Thread*> running = joinWorkers(exited, false, m_name);
    if (running.empty())
        return;
    QX::MutexLock hold(m_workersMutex);
    m_exited.insert(m_exited.end(), running.begin(), running.end());
    // Uses the size of the whole list, not of `running`: if 1 of 3 threads is still ending and 2
    // more exited meanwhile, the count is 3.
    m_exitedCount.store(static_cast<uint32_t>(m_exited.size()), std::memory_order_release);
}

bool ThreadPolicy::waitForWorkers(int32_t seconds) {
    unsigned long deadlineSeconds = 0;
    unsigned long deadlineNanoseconds = 0;
    // One deadline is fixed before the loop, so wakeups for single workers do not lengthen the
    // wait. Negative seconds count as 0.
    QX::Thread::get_time(&deadlineSeconds, &deadlineNanoseconds,
                         static_cast<unsigned long>(std::max(seconds, 0)));
    std::vector<QX::Thread*> exited;
    bool all = true;
    {
        QX::MutexLock hold(m_workersMutex);
        while (m_workers != 0) {
            // The count is tested again after a timeout, since the last worker may have exited
            // just as the time ran out.
            if (!m_workersCondition.timedwait(deadlineSeconds, deadlineNanoseconds) && m_workers != 0) {
                all = false;
                break;
            }
        }
        exited.swap(m_exited);
        m_exitedCount.store(0, std::memory_order_release);
    }
    // Reached after a timeout too: the workers that did exit are joined, the others stay counted
    // and can be reaped later.
    joinWorkers(exited, true, m_name);
    return all;
}

uint32_t ThreadPolicy::numberOfWorkers() const {
    QX::MutexLock hold(m_workersMutex);
    return m_workers;
}

void ThreadPolicy::stop(bool final) {
    // The flag is set before the interrupts, so an item that yields because of one finds
    // stopping() already true and is not continued.
    m_stop.store(final, std::memory_order_release);
    QX::MutexLock hold(m_mutex);
    for (const CountedPointer<Work>& item : m_running)
        item->interrupt();
}

uint32_t ThreadPolicy::numberWorking() const {
    QX::MutexLock hold(m_mutex);
    // A pool adds an item to the set and lowers m_starting under one hold of this mutex, so the
    // item is counted neither twice nor not at all during the move. With 2 running and 1 starting
    // the result is 3.
    return static_cast<uint32_t>(m_running.size()) + m_starting.load(std::memory_order_acquire);
}

uint32_t ThreadPolicy::numberWaiting() const {
    return 0;
}

bool ThreadPolicy::continueWorking(CountedPointer<Work>& item) {
    if (stopping())
        return false;
    return item->continueWorking();
}

void ThreadPolicy::doWork(CountedPointer<Work>& item) {
    bool more = true;
    // The first slice runs before anything asks whether to go on, so an item handed to a stopped
    // policy still gets one slice. A slice that throws does not end the item by itself;
    // continueWorking decides.
    while (more) {
        try {
            waitForResume();
            item->start();
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const IException& e) {
            QX_LOG(AppLog::kDebug, "Thread", "ThreadPolicy", "doWork",
                   m_name << " (start): Caught " << e.toString());
        } catch (...) {
            QX_LOG(AppLog::kError, "Thread", "ThreadPolicy", "doWork",
                   m_name << " (start): Caught Unknown Exception");
        }
        try {
            more = continueWorking(item);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            // An item that cannot say whether to go on is finished.
            more = false;
        }
    }
    try {
        // Runs also when the last slice threw, as the item must leave the running set either way.
        done(item);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Thread", "ThreadPolicy", "doWork",
               m_name << " (done): Caught " << e.toString());
    } catch (...) {
        QX_LOG(AppLog::kError, "Thread", "ThreadPolicy", "doWork",
               m_name << " (done): Caught Unknown Exception");
    }
}

void ThreadPolicy::done(CountedPointer<Work>& item) {
    RunningSet::node_type entry; // released after the policy mutex
    try {
        // The hook runs without the policy mutex and while the item is still in the running set,
        // so waitForWorkingToExit waits for the hook as well.
        item->done();
    } catch (...) {
        // The item leaves the running set even when its hook fails.
        QX::MutexLock hold(m_mutex);
        entry = takeRunning(item.get());
        throw;
    }
    {
        QX::MutexLock hold(m_mutex);
        entry = takeRunning(item.get());
    }
    recycleRunningNode(std::move(entry));
}

int32_t ThreadPolicy::getHighestRunningPriority() {
    QX::MutexLock hold(m_mutex);
    return m_running.empty() ? 0 : (*m_running.rbegin())->priority();
}

void ThreadPolicy::reprioritize(CountedPointer<Work>& item, int32_t priority) {
    QX::MutexLock hold(m_mutex);
    setPriorityLocked(item, priority);
}

void ThreadPolicy::makeHighestPriority(CountedPointer<Work>& item) {
    const int32_t highest = getHighestRunningPriority();
    // With 5 as the highest, an item at 3 goes to 6 and one at 8 stays at 8. The item itself
    // counts when it runs: alone at the top with 5, it goes to 6.
    reprioritize(item, std::max(item->priority(), highest + 1));
}

void ThreadPolicy::pause() const {
    m_paused.store(true, std::memory_order_release);
}

void ThreadPolicy::resume() const {
    {
        QX::MutexLock hold(m_mutex);
        // Cleared under the mutex, so that a thread in waitForResume cannot test the flag, miss
        // the broadcast and then wait.
        m_paused.store(false, std::memory_order_release);
    }
    m_condition.broadcast();
}

bool ThreadPolicy::isPaused() const {
    return m_paused.load(std::memory_order_acquire);
}

void ThreadPolicy::waitForResume() const {
    // The usual unpaused case costs one atomic read and no lock, which matters because this runs
    // before every slice.
    if (!isPaused())
        return;
    QX::MutexLock hold(m_mutex);
    while (isPaused())
        m_condition.wait(1, 0);
}

QXString<char> ThreadPolicy::policyType() const {
    return m_type;
}

bool ThreadPolicy::waitForWorkingToExit(int32_t seconds) {
    QX::MutexLock hold(m_mutex);
    // m_starting is included because an item a pool worker has just taken is in neither the queue
    // nor the running set.
    const auto idle = [this] { return m_running.empty() && m_starting.load(std::memory_order_acquire) == 0; };
    if (idle())
        return true;
    int32_t remaining = seconds;
    int32_t sleeps = 0;
    do {
        {
            // Finishing items need this mutex to leave the running set, so it is given up during
            // the sleep and taken again before the next test.
            QX::MutexUnlock release(m_mutex);
            QX::Thread::msleep(100);
        }
        // Ten sleeps of 100 ms make one second: 10 seconds allow 100 sleeps. With 0 seconds a busy
        // policy still gets one sleep before the answer.
        if (++sleeps % 10 == 0)
            --remaining;
    } while (!idle() && remaining > 0);
    return idle();
}

namespace {
// A thread that finished an item keeps its running-set entry for the next item it starts.
thread_local ThreadPolicy::RunningSet::node_type t_spareEntry;
} // namespace

ThreadPolicy::RunningSet::node_type ThreadPolicy::makeRunningNode(CountedPointer<Work> item) {
    if (!t_spareEntry.empty()) {
        RunningSet::node_type node = std::move(t_spareEntry);
        node.value() = std::move(item);
        return node;
    }
    // A node handle cannot be made directly, so the item goes through a temporary set. The item
    // may be null, as a pool worker fills it in later.
    RunningSet scratch;
    scratch.insert(std::move(item));
    return scratch.extract(scratch.begin());
}

void ThreadPolicy::recycleRunningNode(RunningSet::node_type&& node) {
    if (node.empty())
        return;
    // The item is released now, since a spare entry kept by an idle thread would otherwise keep it
    // alive.
    node.value() = nullptr;
    if (t_spareEntry.empty())
        t_spareEntry = std::move(node);
}

void ThreadPolicy::addRunning(RunningSet::node_type&& node) {
    // A multiset inserts behind equal keys, which keeps items of one priority in the order they
    // started.
    m_running.insert(std::move(node));
    noteLowestRunning();
}

void ThreadPolicy::noteLowestRunning() {
    // Written only when it changes: submitters read it on every submit.
    const int32_t lowest = m_running.empty() ? INT32_MAX : (*m_running.begin())->priority();
    if (m_lowestRunning.load(std::memory_order_relaxed) != lowest)
        m_lowestRunning.store(lowest, std::memory_order_release);
}

ThreadPolicy::RunningSet::node_type ThreadPolicy::takeRunning(const Work* item) {
    RunningSet::node_type node;
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        // Compared by pointer, because a lookup by key would match any item of the same priority.
        // An item not found gives an empty entry, which recycleRunningNode ignores.
        if (it->get() == item) {
            node = m_running.extract(it);
            break;
        }
    }
    noteLowestRunning();
    return node;
}

void ThreadPolicy::setPriorityLocked(CountedPointer<Work>& item, int32_t priority) {
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (it->get() == item.get()) {
            // Out of the set while its key changes, so that the set stays ordered.
            auto node = m_running.extract(it);
            item->priority(priority);
            // Goes behind the running items that already have this priority, even when the
            // priority did not change.
            addRunning(std::move(node));
            return;
        }
    }
    item->priority(priority);
}

ThreadFree::ThreadFree(QX::Thread::Priority priority) : ThreadPolicy("free", "free"), m_priority(priority) {}

ThreadFree::ThreadFree(const QXString<char>& name, QX::Thread::Priority priority)
    : ThreadPolicy(name, "free"), m_priority(priority) {}

void ThreadFree::submit(Work* work) {
    CountedPointer<Work> item(work);
    if (!item)
        return;
    CountedPointer<ThreadPolicy> self;
    // The item above took over the caller's reference; the worker instead needs a new one, which
    // keeps the policy alive until its thread leaves.
    self = this;
    reapWorkersIfAny();
    RunningSet::node_type entry = makeRunningNode(item);
    workerStarting();
    QX::MutexLock hold(m_mutex);
    // The item is entered before its thread starts, so that done() finds it there. The mutex stays
    // held through the start, so a fast thread waits in done() until the submit is over.
    addRunning(std::move(entry));
    auto* worker = new ThreadFreeWorker(std::move(self), item, m_priority);
    try {
        worker->start_undetached();
    } catch (...) {
        // Undoes the submit. `entry` was declared before `hold`, so it is destroyed after the
        // mutex is released.
        entry = takeRunning(item.get());
        // A joinable thread fails to start only when it was never created.
        delete worker;
        {
            // Let go because no policy lock should be held while the worker count is changed and
            // its waiters are woken.
            QX::MutexUnlock release(m_mutex);
            workerNotStarted();
        }
        throw;
    }
}

void ThreadFree::stop(bool final) {
    ThreadPolicy::stop(final);
    if (final) {
        // Both waits ignore their result, so the stop returns after the time limits even if an
        // item is still running.
        waitForWorkingToExit(10);
        // The threads of the finished items are on their way out: joined here, so that none outlives the
        // stop.
        waitForWorkers(10);
    }
}

ThreadNone::ThreadNone(const QXString<char>& name) : ThreadPolicy(name, "none") {}

void ThreadNone::submit(Work* work) {
    CountedPointer<Work> item(work);
    if (!item)
        return;
    RunningSet::node_type entry = makeRunningNode(item);
    {
        QX::MutexLock hold(m_mutex);
        // Entered although no other thread is involved, so that a stop from elsewhere can
        // interrupt the item and done() can take it out.
        addRunning(std::move(entry));
    }
    // Called without the mutex, since done() and stop() lock it. What the item throws is logged in
    // doWork and does not reach the submitter.
    doWork(item);
}
