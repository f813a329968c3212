/*
 * Takes a list of wanted files through the stores as one piece of pool work, guarded by a small
 * state machine under m_mutex. Files are added while the group is open; submitting makes it
 * queued, start() makes it running and drives the passes, and done() settles the next state, tells
 * the listeners and decides whether the pool runs the group again. Stop() and interrupt() may come
 * from other threads and wait on m_condition, which done() broadcasts. The mutex is not held while
 * stores or listeners are called, since both may call back into the group.
 */
#include "Res/Stores/AssetGroup.h"

#include "Res/Packs/IAssetDownload.h"

#include <chrono>
#include <vector>

#include <cxxabi.h>

#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

#define GROUP_LOG(level, text) QX_LOG(level, "Download", "AssetGroup", "start", text)

AssetGroup::AssetGroup(const QXString<char>& searchPath) : Work(true, 0), m_searchPath(searchPath) {}

AssetGroup::~AssetGroup() {
    try {
        Reset();
    } catch (...) {
        // A destructor lets nothing out; Reset only stops and empties.
    }
}

bool AssetGroup::Add(const QXString<char>& name, unsigned revision) {
    return Add(FileVer(name, revision, 0));
}

bool AssetGroup::Add(const FileVer& ver) {
    QX::MutexLock hold(m_mutex);
    if (m_state != kOpen)
        return false;
    // Entries are appended as they come: a file added twice is wanted twice.
    m_files.push_back(ver);
    return true;
}

bool AssetGroup::Add(const FileVerRegistry& registry) {
    QX::MutexLock hold(m_mutex);
    if (m_state != kOpen)
        return false;
    std::vector<FileVer> entries;
    registry.copyTo(entries);
    m_files.insert(m_files.end(), entries.begin(), entries.end());
    return true;
}

void AssetGroup::SearchPath(const QXString<char>& searchPath) {
    QX::MutexLock hold(m_mutex);
    m_searchPath = searchPath;
}

bool AssetGroup::DoWork() {
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy("none");
    // True tells only that the group was queued, not that its files arrived; a missing policy
    // gives false and leaves the state untouched.
    return policy && SubmitWorkToPolicy(*policy);
}

bool AssetGroup::SubmitWorkAsync() {
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy("AssetGroup");
    return policy && SubmitWorkToPolicy(*policy);
}

bool AssetGroup::SubmitWorkToPolicy(ThreadPolicy& policy) {
    bool newlyQueued = false;
    bool fromNotification = false;
    {
        QX::MutexLock hold(m_mutex);
        if (m_state == kOpen) {
            m_state = kQueued;
            // m_queued says that the pool still holds the group, which m_state alone cannot tell:
            // stopping a queued group reopens it without taking it from the pool. A later submit
            // then only sets the state back to queued, and the entry already waiting runs it.
            if (!m_queued) {
                m_queued = true;
                newlyQueued = true;
            }
        }
        fromNotification = m_notifying;
    }
    // Inside our own "done" notification the pool resubmits the group by itself: done() leaves the
    // keep-working flag set when the state is queued.
    if (newlyQueued && !fromNotification) {
        // The reference is taken before submit because the work may run, and end, before submit
        // returns.
        SmartBody::dupl(static_cast<Work*>(this));
        // Called with m_mutex free: the policy "none" runs start() and done() inside this call,
        // and both lock it.
        policy.submit(this);
    }
    return newlyQueued;
}

void AssetGroup::Stop() {
    QX::MutexLock hold(m_mutex);
    switch (m_state) {
    case kOpen:
        return;
    case kQueued: {
        m_state = kStopping;
        QX::MutexUnlock released(m_mutex);
        // No run is under way to end the stop, so this thread calls done() itself, which turns
        // kStopping into kOpen and notifies the listeners. done() takes the mutex, hence the
        // unlock.
        done();
        return;
    }
    case kRunning: {
        m_state = kStopping;
        {
            QX::MutexUnlock released(m_mutex);
            interrupt();
        }
        // done(), called on the thread of the run, leaves kStopping and broadcasts. The loop
        // checks the state again because other broadcasts use the same condition.
        while (m_state == kStopping)
            m_condition.wait();
        return;
    }
    case kStopping:
        while (m_state == kStopping)
            m_condition.wait();
        return;
    case kComplete: {
        QX::MutexUnlock released(m_mutex);
        Reset();
        return;
    }
    default:
        return;
    }
}

bool AssetGroup::Reset() {
    bool queued = false;
    {
        QX::MutexLock hold(m_mutex);
        // The state is only noted here, because Stop() takes the mutex itself. It is checked again
        // below, as listeners or other threads may have changed it meanwhile.
        queued = m_state == kQueued;
    }
    if (queued)
        Stop();
    QX::MutexLock hold(m_mutex);
    if (m_state != kOpen && m_state != kComplete)
        return false;
    // The retry count and a stored exception are not touched here.
    m_files.clear();
    m_notFound.clear();
    m_state = kOpen;
    return true;
}

IException AssetGroup::Exception() const {
    QX::MutexLock hold(m_mutex);
    if (m_exception)
        return *m_exception;
    return IException(IException::kUnknown, "No exception in AssetGroup, but exception called!");
}

bool AssetGroup::HasException() const {
    QX::MutexLock hold(m_mutex);
    return m_exception != nullptr;
}

INotificationReason AssetGroup::GetDoneReason() {
    return INotificationReason("done");
}

INotificationReason AssetGroup::GetInterruptReason() {
    return INotificationReason("interrupt");
}

int AssetGroup::State() const {
    QX::MutexLock hold(m_mutex);
    return m_state;
}

int AssetGroup::retryCount() const {
    QX::MutexLock hold(m_mutex);
    return m_retryCount;
}

bool AssetGroup::serviceInterrupt() noexcept {
    const bool interrupted = Work::serviceInterrupt();
    // done() later sets the flag anew from the state it settles on.
    if (interrupted)
        keepWorking(false);
    return interrupted;
}

void AssetGroup::start() {
    {
        QX::MutexLock hold(m_mutex);
        m_queued = false;
        // A group stopped while it waited in the pool arrives here as kOpen and is dropped without
        // running.
        const bool proceed = m_state == kQueued || m_state == kRunning;
        keepWorking(proceed);
        if (!proceed)
            return;
        m_state = kRunning;
        m_started.store(true, std::memory_order_release);
    }
    try {
        runPasses();
    } catch (abi::__forced_unwind&) {
        // Thread cancellation unwinds the stack with this exception; the C++ runtime ends the
        // program if a handler swallows it, so it is caught ahead of the catch-all and passed on.
        throw;
    } catch (const IException& e) {
        keepWorking(false);
        {
            // Storing the exception is what makes done() choose kComplete, even with files still
            // wanted.
            QX::MutexLock hold(m_mutex);
            m_exception = std::make_unique<IException>(e);
        }
        QX_LOG(AppLog::kError, "Download", "AssetGroup", "start", "Caught " << e.toString());
    } catch (...) {
        keepWorking(false);
        {
            QX::MutexLock hold(m_mutex);
            m_exception =
                std::make_unique<IException>(IException::kGeneral, "Unknown exception in AssetGroup::start");
        }
        QX_LOG(AppLog::kError, "Download", "AssetGroup", "start", "Caught unknown exception");
    }
}

void AssetGroup::runPasses() {
    if (continueWorking())
        AssetStoreMgr::CheckLocal(*this, m_searchPath);
    size_t previous = 0;
    bool retry = false;
    while (continueWorking()) {
        const size_t n = m_files.size();
        // Ends when nothing is wanted or a pass brought nothing. With 5 files of which the first
        // pass brings 3, n is 2 against previous 5 and a second pass runs; if that brings none, n
        // is 2 against previous 2 and the loop stops. After a network failure `retry` lets an
        // unchanged count through.
        if (n == 0 || (n == previous && !retry))
            break;
        if (previous != 0) {
            if (n != previous)
                GROUP_LOG(AppLog::kNote, "Retrying download. " << n << " remaining"
                                                               << ", down from " << previous);
            else
                GROUP_LOG(AppLog::kNote, "Retrying download. " << n << " remaining");
        }
        try {
            AssetStoreMgr::BringLocal(*this, m_searchPath);
            retry = false;
            previous = n;
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const IException& e) {
            int retryNumber = 0;
            {
                QX::MutexLock hold(m_mutex);
                // retryNumber stays 0 for a failure that is not to be retried. With m_maxRetries
                // at 3, the fourth network failure is rethrown, even if passes succeeded in
                // between, since the count is not set back.
                if (e.isA(IException::kNet) && m_retryCount < m_maxRetries)
                    retryNumber = ++m_retryCount;
            }
            if (retryNumber == 0) {
                GROUP_LOG(AppLog::kNote, "Caught and rethrowing " << e.toString());
                throw;
            }
            GROUP_LOG(AppLog::kNote, "Will attempt to retry after catching " << e.toString());
            waitBeforeRetry(retryNumber);
            retry = true;
            previous = n;
        } catch (...) {
            GROUP_LOG(AppLog::kWarning, "Caught and recasting unknown exception.");
            throw IException(IException::kNotFound, "AssetGroup::start");
        }
    }
    // An interrupted run skips this, so its files stay in m_files and done() can queue the group
    // again to go on with them.
    if (continueWorking()) {
        QX::MutexLock hold(m_mutex);
        m_notFound.splice(m_notFound.end(), m_files);
        keepWorking(false);
    }
}

void AssetGroup::waitBeforeRetry(int retry) {
    GROUP_LOG(AppLog::kNote, "Start wait before retry #" << retry);
    // The wait ends early when the group is interrupted (its policy is being stopped) or the downloads are
    // shut down (the program ends): a stop never waits out a retry's pause.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, m_retryWaitMs.load()));
    {
        QX::MutexLock hold(m_mutex);
        // The wait goes in short slices because a shutdown is polled, not signalled through
        // m_condition. The exchange uses up the cut, so one interrupt shortens one wait; a cut set
        // before the wait began ends it at once.
        while (std::chrono::steady_clock::now() < until && !m_retryWaitCut.exchange(false) &&
               !IAssetDownloadFactory::isShutdown())
            m_condition.wait(0, 100);
    }
    GROUP_LOG(AppLog::kNote, "End wait before retry #" << retry);
}

void AssetGroup::done() {
    QX::MutexLock hold(m_mutex);
    m_notifying = true;
    m_notifyThread = QX::Thread::currentThreadID();
    // The exception is tested first, since the files left by a failed run would otherwise queue
    // the group again. A running group with files left was interrupted and goes back to kQueued; a
    // stopped one reopens and keeps its files.
    if (m_exception) {
        m_state = kComplete;
    } else if (m_state == kQueued || m_state == kStopping) {
        m_state = kOpen;
    } else if (m_state == kRunning) {
        m_state = m_files.empty() ? kComplete : kQueued;
    }
    {
        // Listeners run without the mutex so that they can call the group's own methods, which
        // lock it.
        QX::MutexUnlock released(m_mutex);
        const INotificationReason reason = GetDoneReason();
        INotificationMsg message(reason, *this);
        try {
            NotifyListeners(message);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const IException& e) {
            QX_LOG(AppLog::kError, "Download", "AssetGroup", "done",
                   "While notifying listeners, Caught " << e.toString());
        } catch (...) {
            QX_LOG(AppLog::kCritical, "Download", "AssetGroup", "done",
                   "While notifying listeners, Caught Unknown Exception");
        }
    }
    // Read after the listeners have returned: one of them may have reset, refilled and resubmitted
    // a completed group, which makes the state kQueued and has the pool run it again.
    keepWorking(m_state == kQueued);
    m_notifying = false;
    m_notifyThread = pthread_t{};
    m_condition.broadcast();
}

void AssetGroup::interrupt() noexcept {
    Work::interrupt();
    // Set before the broadcast under the mutex, so a waiting retry either sees the flag at its
    // next check or is woken to see it.
    m_retryWaitCut.store(true);
    try {
        {
            QX::MutexLock hold(m_mutex);
            m_condition.broadcast();
            const pthread_t self = QX::Thread::currentThreadID();
            // Waits for a "done" notification on another thread to finish, so the two
            // notifications do not overlap. A listener that interrupts from inside that
            // notification must not wait, as it would wait for itself.
            while (m_notifying && !pthread_equal(m_notifyThread, self))
                m_condition.wait();
        }
        notifyInterrupt();
    } catch (...) {
        QX_LOG(AppLog::kCritical, "Download", "AssetGroup", "interrupt",
               "While notifying listeners, Caught Unknown Exception");
    }
}

void AssetGroup::notifyInterrupt() {
    const INotificationReason reason = GetInterruptReason();
    INotificationMsg message(reason, *this);
    NotifyListeners(message);
}
