// ILooseDownload: waiting, and moving the download's work on the queue of its thread policy. A foreground
// waiter checks every second whether its group or project work is held up behind other work and, when it
// is, claims the head of the queue again; work that is already running is never moved.
#include <climits>
#include <pthread.h>

#include "Res/Download/ILooseDownload.h"
#include "Res/Download/ProjectWork.h"
#include "Res/Stores/AssetGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace {

unsigned long looseWaitThreadId() {
    // The cast needs pthread_t to be an integer type, as it is on Linux.
    return static_cast<unsigned long>(pthread_self());
}

const char* looseWaitGroupStateText(const CountedPointer<AssetGroup>& group) {
    if (!group)
        return "<null>";
    // The order of the texts must match the numeric values of AssetGroup's states, since the state
    // is used directly as the index. A value of 5 fails the range test and gives "<unknown>", so a
    // new state needs both a new text and a wider bound.
    static const char* const texts[] = {"open", "queued", "processing", "stopping", "complete"};
    const int state = group->State();
    return state >= 0 && state <= 4 ? texts[state] : "<unknown>";
}

const char* looseWaitWorkStateText(const CountedPointer<ProjectWork>& work) {
    return work ? ProjectWork::StateToString(work->state()) : "<null>";
}

// Shutdown does not count as an end here, so callers test isShuttingDown() beside it.
bool looseWaitEnded(ILooseDownload::State state) {
    return state == ILooseDownload::Error || state == ILooseDownload::Downloaded ||
           state == ILooseDownload::DownloadedPartial;
}

} // namespace

// The text argument is pasted without parentheses so that it can be a chain of << operands.
// Putting parentheses around it would apply << to a string literal and fail to compile.
#define WAIT_LOG(level, text) QX_LOG(level, "Supervisor", "IAssetDownloadMgr", "realWait", text)
#define WAIT_THREAD ", thread id = (" << looseWaitThreadId() << ")"

void ILooseDownload::WaitForCompletion() {
    // UINT_MAX is the mark for "no time limit" that realWait tests for.
    realWait(1, true, UINT_MAX);
}

void ILooseDownload::WaitForLowPriorityCompletion(int seconds) {
    // Negative times become 0, which makes the deadline the present moment. The largest int is
    // still below UINT_MAX, so a wait from here always has a deadline.
    realWait(cm_lowestPriority, false, seconds < 0 ? 0u : static_cast<unsigned>(seconds));
}

// Reads the flag that realWait raises for foreground waiters; a background wait does not raise it.
bool ILooseDownload::isWaiting() {
    QX::MutexLock hold(m_mutex);
    return m_bWaiting;
}

// Changes the priority of the group only; with no group yet it does nothing, even if project work
// exists.
void ILooseDownload::reprioritize(int priority) {
    QX::MutexLock hold(m_mutex);
    if (isShuttingDown() || !m_assetGroup)
        return;
    const int groupState = m_assetGroup->State();
    // A queued or running group is in the policy's hands, so the change goes through the policy.
    // In other states the number is just stored on the group.
    if (groupState == AssetGroup::kQueued || groupState == AssetGroup::kRunning) {
        CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(m_policyName);
        CountedPointer<Work> item(m_assetGroup);
        policy->reprioritize(item, priority);
    } else {
        m_assetGroup->priority(priority);
    }
}

// Moves whichever item now carries the download: the group if there is one, otherwise the project
// work. It takes m_mutex although realWait's helpers call it with the mutex already held, so the
// mutex must allow the same thread to lock it again.
void ILooseDownload::MakeHighestPriority() {
    QX::MutexLock hold(m_mutex);
    if (isShuttingDown())
        return;
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(m_policyName);
    if (m_assetGroup) {
        const int groupState = m_assetGroup->State();
        if (groupState == AssetGroup::kQueued || groupState == AssetGroup::kRunning) {
            CountedPointer<Work> item(m_assetGroup);
            policy->makeHighestPriority(item);
        } else if (groupState == AssetGroup::kOpen || groupState == AssetGroup::kStopping ||
                   groupState == AssetGroup::kComplete) {
            // The group is not queued or running here, so it gets a number one above the highest
            // running priority: with 3 running at the top, it becomes 4.
            m_assetGroup->priority(policy->getHighestRunningPriority() + 1);
        }
    } else if (m_projectWork) {
        const int workState = m_projectWork->state();
        // Work that has failed or is done only has its number raised; in any other state it is
        // moved through the policy.
        if (workState == ProjectWork::kError || workState == ProjectWork::kDone) {
            m_projectWork->priority(policy->getHighestRunningPriority() + 1);
        } else {
            CountedPointer<Work> item(m_projectWork);
            policy->makeHighestPriority(item);
        }
    }
}

// Returns no result: the wait can end by success, error, shutdown or deadline, so callers must
// query the state afterwards. m_mutex is held throughout, except while the condition sleeps.
void ILooseDownload::realWait(int priority, bool foreground, unsigned int seconds) {
    QX::MutexLock hold(m_mutex);
    QX_LOG(AppLog::kDebug, "Res", "IAssetDownloadMgr", "WaitForCompletion ",
           "Called WaitForCompletion for " << m_name << " thread id = (" << looseWaitThreadId()
                                           << ") at priority = " << priority);
    // Error is not caught here. It skips the loop below and reaches the warning and the flag reset
    // at the end.
    if (state() == Downloaded || state() == DownloadedPartial)
        return;
    // Nothing has been started in these two states, so there is nothing to wait on yet. Download
    // gets the waiter's priority, and this call does not enter the loop afterwards.
    if (state() == Initial || state() == PreLoadRequired) {
        Download(priority);
        return;
    }
    const bool limited = seconds != UINT_MAX;
    unsigned long deadlineSeconds = 0, deadlineNanos = 0;
    // The deadline is an absolute time computed once, so wake-ups that come before the end do not
    // extend the wait.
    if (limited)
        QX::Thread::get_time(&deadlineSeconds, &deadlineNanos, seconds, 0);
    int secondsWaited = 0;
    while (!looseWaitEnded(state())) {
        if (isShuttingDown())
            break;
        // Raised again on each pass because any waiter that leaves the loop clears this shared
        // flag, even while another foreground waiter is still inside.
        if (foreground)
            m_bWaiting = true;
        if (limited) {
            if (!m_condition.timedwait(deadlineSeconds, deadlineNanos)) {
                // A false return alone does not end the wait; the clock must also have reached the
                // deadline. Otherwise the loop goes round and sleeps towards the same deadline.
                unsigned long nowSeconds = 0, nowNanos = 0;
                QX::Thread::get_time(&nowSeconds, &nowNanos);
                if (nowSeconds > deadlineSeconds || (nowSeconds == deadlineSeconds && nowNanos >= deadlineNanos))
                    break;
            }
            // Waits with a limit skip the checks below, so they do not claim the head of the
            // queue.
            continue;
        }
        // Sleeping at most a second lets the waiter notice work that is held up without any signal
        // arriving. The mutex is released meanwhile, so state, group and project work may all
        // differ afterwards and are read afresh.
        const bool signalled = m_condition.wait(1, 0);
        bool tookPriority = false;
        hangDebug(signalled, tookPriority, secondsWaited);
        if (looseWaitEnded(state()) || isShuttingDown())
            onDeadlockAbort();
        else
            onDeadlockTakePriority(tookPriority);
    }
    if (state() == Error && !isShuttingDown() && m_bWaiting)
        QX_LOG(AppLog::kWarning, "Supervisor", "IAssetDownloadMgr", "realWait",
               "Error state in IAssetDownloadMgr that is waiting! ==> " << m_name << WAIT_THREAD);
    m_bWaiting = false;
}

// Sorts each wake-up into three cases: timed out with the download unfinished, timed out but ended
// meanwhile, and signalled. Only the first can claim priority, and only it adds to secondsWaited.
void ILooseDownload::hangDebug(bool signalled, bool& tookPriority, int& secondsWaited) {
    const bool ended = looseWaitEnded(state()) || isShuttingDown();
    if (!signalled && !ended) {
        // The texts are taken before any claim, so the summary logged below shows the states that
        // led to it.
        QXString<char> stateText;
        StatusToString(state(), stateText);
        const char* groupText = looseWaitGroupStateText(m_assetGroup);
        const char* workText = looseWaitWorkStateText(m_projectWork);
        CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(m_policyName);
        const int highest = policy ? policy->getHighestRunningPriority() : cm_lowestPriority;
        const uint32_t working = policy ? policy->numberWorking() : 0;
        const uint32_t waiting = policy ? policy->numberWaiting() : 0;
        if (m_assetGroup) {
            // Either test is enough. A group at priority 1 is held up when something runs at 5; at
            // equal priorities it is held up when other items are working and it is not.
            if (m_assetGroup->priority() < highest ||
                (working > 0 && m_assetGroup->State() != AssetGroup::kRunning)) {
                WAIT_LOG(AppLog::kWarning, "We were waiting on asset group with pri = "
                                               << m_assetGroup->priority() << ", but something is running with pri = "
                                               << highest << ", and we have " << working << " running"
                                               << ", and we have " << waiting << " waiting." << WAIT_THREAD);
                MakeHighestPriority();
                if (m_assetGroup)
                    WAIT_LOG(AppLog::kWarning,
                             "Reprioritized to claim priority = " << m_assetGroup->priority() << WAIT_THREAD);
                tookPriority = true;
            }
        } else if (m_projectWork) {
            const int workState = m_projectWork->state();
            // Done counts as running, so finished project work is not claimed merely because other
            // items are working; a lower priority still triggers a claim.
            const bool running = workState == ProjectWork::kWorking || workState == ProjectWork::kDone;
            if (m_projectWork->priority() < highest || (working > 0 && !running)) {
                WAIT_LOG(AppLog::kWarning, "We were waiting on project work with pri = "
                                               << m_projectWork->priority()
                                               << ", but something is running with pri = " << highest
                                               << ", and we have " << working << " running"
                                               << ", and we have " << waiting << " waiting." << WAIT_THREAD);
                MakeHighestPriority();
                if (m_projectWork)
                    WAIT_LOG(AppLog::kWarning,
                             "Reprioritized to claim priority = " << m_projectWork->priority() << WAIT_THREAD);
                tookPriority = true;
            }
        } else {
            WAIT_LOG(AppLog::kWarning, "We were waiting on a null asset group and a null project work!! Setting "
                                       "state to error!"
                                           << " thread id = (" << looseWaitThreadId() << ")");
            // With neither item left, nothing remains to wait on. Setting Error makes realWait's
            // next test see an ended state, so the loop stops.
            setState(Error);
            tookPriority = true;
        }
        ++secondsWaited;
        // Logs on counts 10, 20 and so on, and at once whenever priority was claimed or the state
        // was set to Error.
        if (secondsWaited % 10 == 0 || tookPriority)
            WAIT_LOG(AppLog::kDebug, "Waited " << secondsWaited << " seconds for Download to finish for " << m_name
                                               << ", with desc state = " << stateText << ", with group state = "
                                               << groupText << ", with project work state = " << workText
                                               << WAIT_THREAD);
        return;
    }
    // The second ran out, but the download ended or began shutting down in the meantime.
    if (!signalled) {
        QXString<char> stateText;
        StatusToString(state(), stateText);
        WAIT_LOG(AppLog::kDebug, "Condition timed out after waiting "
                                     << secondsWaited << " seconds for Download to finish for " << m_name
                                     << ", with state = " << stateText << ", and bShutdown = " << isShuttingDown()
                                     << WAIT_THREAD);
        return;
    }
    // Counts of five or less leave no log line, which keeps ordinary short waits quiet.
    if (secondsWaited > 5) {
        // The lowest priority also stands in when neither item exists, and then selects the
        // shorter message.
        const int priority = m_assetGroup    ? m_assetGroup->priority()
                             : m_projectWork ? m_projectWork->priority()
                                             : cm_lowestPriority;
        if (priority == cm_lowestPriority)
            WAIT_LOG(AppLog::kDebug, "Download finished after waiting " << secondsWaited << " seconds for "
                                                                         << m_name << WAIT_THREAD);
        else
            WAIT_LOG(AppLog::kDebug, "Condition signaled after waiting "
                                         << secondsWaited << " seconds for Download to finish for " << m_name
                                         << ", with priority = " << priority << WAIT_THREAD);
    }
}

// Runs after each wake-up that leaves the download unfinished, signalled or not. Unlike hangDebug
// it compares no priorities: an item that is not running is claimed again. tookPriority only
// silences the log when hangDebug has already reported, not the claim.
void ILooseDownload::onDeadlockTakePriority(bool tookPriority) {
    if (m_assetGroup && m_assetGroup->State() != AssetGroup::kRunning) {
        MakeHighestPriority();
        if (!tookPriority && m_assetGroup)
            WAIT_LOG(AppLog::kDebug, "We're waiting on an asset group, but it got interrupted. Reprioritizing to "
                                     "claim priority = "
                                         << m_assetGroup->priority() << WAIT_THREAD);
    } else if (!m_assetGroup && m_projectWork) {
        const int workState = m_projectWork->state();
        if (workState != ProjectWork::kWorking && workState != ProjectWork::kDone) {
            MakeHighestPriority();
            if (!tookPriority && m_projectWork)
                WAIT_LOG(AppLog::kWarning, "We're waiting on project work, but it got interrupted. Reprioritizing "
                                           "to claim priority = "
                                               << m_projectWork->priority() << WAIT_THREAD);
        }
    }
}

// Does not end the wait itself; the tests at the top of realWait's loop do that on the next pass.
void ILooseDownload::onDeadlockAbort() {
    if (state() == Error)
        WAIT_LOG(AppLog::kWarning, "IAssetDownloadMgr is in error state. Aborting wait! Should not happen!"
                                       << WAIT_THREAD);
    // Returns before the queue is touched, since a download that is shutting down must not claim
    // priority.
    if (isShuttingDown()) {
        WAIT_LOG(AppLog::kInfo, "IAssetDownloadMgr is shutting down." << WAIT_THREAD);
        return;
    }
    if (m_assetGroup && m_assetGroup->State() != AssetGroup::kRunning) {
        MakeHighestPriority();
        if (m_assetGroup)
            WAIT_LOG(AppLog::kWarning, "We're waiting on an asset group, but it got interrupted. Reprioritizing to "
                                       "claim priority = "
                                           << m_assetGroup->priority() << WAIT_THREAD);
    }
}
