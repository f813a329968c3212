/*
 * Runs one download as a state machine guarded by m_mutex. Key subsets first go through a project
 * work, whose completion starts the first pass; descriptor subsets start there directly. The first
 * pass queues an asset group for descriptor files not loaded yet, and when there were some, a
 * second pass reuses the group for the dependencies. Results come back through onNotify, which
 * moves the state and broadcasts m_condition for waiting callers. Senders notify with their own
 * lock held and then take m_mutex, so code outside a notification gives up m_mutex before it
 * registers with a sender or drops what may be its last reference.
 */
#include "Res/Download/ILooseDownload.h"

#include <pthread.h>

#include "Res/Assets/IAssetDesc.h"
#include "Res/Download/ProjectWork.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Container/ASContainer.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"

namespace {

unsigned long looseDownloadThreadId() {
    return static_cast<unsigned long>(pthread_self());
}

// The container size logged last, for the whole process.
std::atomic<uint64_t> g_looseDownloadLastContainerSize{0};

const INotificationReason& looseDownloadDoneReason() {
    static const INotificationReason reason = AssetGroup::GetDoneReason();
    return reason;
}

} // namespace

#define LOOSE_LOG(level, cls, function, text) QX_LOG(level, "Supervisor", cls, function, text)

// With descriptors already at hand there is no pre-load pass. An empty list has nothing to bring
// and counts as Downloaded from the start, so Download returns without making a group.
ILooseDownload::ILooseDownload(const std::list<CountedPointer<IAssetDescSubset>>& subsets,
                               const QXString<char>& name, const QXString<char>& policyName)
    : m_assetSubsets(subsets), m_name(name), m_policyName(policyName),
      m_state(subsets.empty() ? Downloaded : Initial) {}

// Keys have to be turned into descriptor subsets before a first pass can run, so the start state
// is PreLoadRequired. An empty key list is Downloaded at once.
ILooseDownload::ILooseDownload(const std::list<IAssetDescKeySubset>& keys, const QXString<char>& name,
                               const QXString<char>& policyName)
    : m_keySubsets(keys), m_name(name), m_policyName(policyName),
      m_state(keys.empty() ? Downloaded : PreLoadRequired) {}

// Shutdown is set before anything is detached: a notification that gets the lock while it is
// released below then ends in onMsgShuttingDown and does not start another pass.
ILooseDownload::~ILooseDownload() {
    QX::MutexLock hold(m_mutex);
    setState(Shutdown);
    if (m_projectWork) {
        // The reference moves into a local and the member is cleared before the lock is released,
        // so a notification arriving in that window no longer finds the work in the member and
        // cannot drop it a second time.
        CountedPointer<ProjectWork> work = std::move(m_projectWork);
        m_projectWork = nullptr;
        m_condition.broadcast();
        QX::MutexUnlock release(m_mutex);
        work->RemoveListener(ProjectWork::CompleteReason(), &m_notifier);
        work->Abort();
        work = nullptr; // a sender's destruction takes its lock: never with ours held
    }
    if (m_assetGroup) {
        CountedPointer<AssetGroup> group = std::move(m_assetGroup);
        m_assetGroup = nullptr;
        m_condition.broadcast();
        QX::MutexUnlock release(m_mutex);
        group->RemoveListener(AssetGroup::GetDoneReason(), &m_notifier);
        group->Stop();
        group = nullptr;
    }
}

void ILooseDownload::StatusToString(State state, QXString<char>& out) {
    // The state's value is the index into this table, so the texts must stay in the order of the
    // State enumerators, from Error to Shutdown. The range check below catches values outside it.
    static const char* const texts[] = {"Error",        "PreLoadRequired", "InPreLoadPass", "PreLoadComplete",
                                        "Initial",      "InFirstPass",     "InSecondPass",  "Downloaded",
                                        "DownloadedPartial", "Shutdown"};
    out = (state >= Error && state <= Shutdown) ? texts[state] : "<unknown>";
}

// A partial download counts as downloaded too: Download does not retry it and Abort leaves it
// alone. Callers that need to know about one file ask the overload that takes a name.
bool ILooseDownload::isDownloaded() const {
    const State s = state();
    return s == Downloaded || s == DownloadedPartial;
}

bool ILooseDownload::isError() const {
    return state() == Error;
}

// True for this object's own Shutdown state as well as for the factory's process-wide shutdown, so
// long walks and passes can stop even when nobody has touched this download.
bool ILooseDownload::isShuttingDown() const {
    return state() == Shutdown || IAssetDownloadFactory::isShutdown();
}

void ILooseDownload::GetAssetSubsetList(std::list<CountedPointer<IAssetDescSubset>>& out) const {
    QX::MutexLock hold(m_mutex);
    out = m_assetSubsets;
}

// Starts whatever step the state calls for, or joins a download already under way. A priority
// above 0 means the caller waits for the end; 0 or less only queues the work and returns.
void ILooseDownload::Download(int priority) {
    QX::MutexLock hold(m_mutex);
    if (priority > 0)
        QX_LOG(AppLog::kDebug, "Supervisor", "IAssetDownloadMgr", "Download",
               "Entering Download (), thread id = (" << looseDownloadThreadId() << ")");
    if (isShuttingDown())
        return;
    switch (state()) {
    case PreLoadComplete:
    case Initial:
        runFirstPass(priority, false);
        break;
    case PreLoadRequired:
        startPreLoadPass(priority);
        break;
    default:
        // Finished and failed downloads are left as they are, so calling Download again after
        // Error does not retry. Past this check a pass is running.
        if (isDownloaded() || isShuttingDown() || isError())
            break;
        // A waiting caller moves the running work to the front and blocks. Otherwise the group is
        // only reordered when its priority really differs; during the pre-load pass there may be
        // no group yet, hence the null check.
        if (priority > 0) {
            MakeHighestPriority();
            WaitForCompletion();
        } else if (m_assetGroup && m_assetGroup->priority() != priority) {
            reprioritize(priority);
        }
        break;
    }
}

// Collects the project names of the keys in a set, so keys that share a project ask for it once:
// three keys from projects A, A and B give a work for A and B. Called with m_mutex held, which it
// releases for a while.
void ILooseDownload::startPreLoadPass(int priority) {
    std::set<QXString<char>> names;
    for (const IAssetDescKeySubset& key : m_keySubsets) {
        QXString<char> project;
        key.GetProjectName(project);
        names.insert(project);
    }
    CountedPointer<ProjectWork> work(new ProjectWork(names, priority));
    // The member is set before the listener is registered, because onProjectWorkStateChanged
    // ignores a work that is not the one in m_projectWork.
    m_projectWork = work;
    setState(InPreLoadPass);
    {
        // A sender notifies with its own lock held and then takes ours: register without ours.
        QX::MutexUnlock release(m_mutex);
        work->AddListener(ProjectWork::CompleteReason(), &m_notifier, false);
    }
    // While the lock was released, Abort or a shutdown may have cleared the member. Its
    // RemoveListener may have run before our AddListener, so the listener is removed once more and
    // the work is never submitted.
    if (m_projectWork.get() != work.get()) { // aborted meanwhile
        QX::MutexUnlock release(m_mutex);
        work->RemoveListener(ProjectWork::CompleteReason(), &m_notifier);
        work = nullptr;
        return;
    }
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(m_policyName);
    // The policy is handed a raw pointer, so a reference is added for it first; the local one is
    // given up just below.
    SmartBody::dupl(static_cast<Work*>(work.get()));
    policy->submit(work.get());
    {
        // The last reference may be ours; a sender's destruction takes its lock.
        QX::MutexUnlock release(m_mutex);
        work = nullptr;
    }
    if (priority > 0)
        WaitForCompletion();
}

// Builds the list of files for the first pass and submits the group. onWorker is true when
// onPWStateDone calls it from a notification: then it neither claims the head of the queue nor
// waits, whatever the priority.
void ILooseDownload::runFirstPass(int priority, bool onWorker) {
    if (!m_assetGroup) {
        m_assetGroup = CountedPointer<AssetGroup>(new AssetGroup(QXString<char>()));
        m_assetGroup->priority(priority);
    } else if (m_assetGroup->priority() <= 0) {
        reprioritize(priority);
    }
    // After the pre-load pass each key becomes a descriptor subset. Clearing the keys afterwards
    // also matters to Abort, which goes back to Initial when there are none; a restart then reuses
    // these subsets and does not add them again.
    if (state() == PreLoadComplete) {
        for (const IAssetDescKeySubset& key : m_keySubsets)
            m_assetSubsets.push_back(CountedPointer<IAssetDescSubset>(new IAssetDescSubset(key, key.m_subKey)));
        m_keySubsets.clear();
    }
    FileVerRegistry registry;
    try {
        setState(InFirstPass);
        m_bNeedPassTwo = false;
        std::set<void*> visited;
        int added = 0;
        for (CountedPointer<IAssetDescSubset>& subset : m_assetSubsets)
            added += addAssetDescRecursively(visited, subset, registry);
        // One unloaded descriptor is enough to need a second pass, since its dependencies are not
        // known until its file is here. With three subsets of which one is unloaded, added is 1
        // and the group brings that one file now. With added at 0 the dependencies are listed
        // right away and one pass does it all.
        if (added > 0) {
            m_bNeedPassTwo = true;
        } else {
            AssetDescSubsetSet seen;
            for (CountedPointer<IAssetDescSubset>& subset : m_assetSubsets)
                subset->RecurseDependencies(registry, seen);
        }
    } catch (const IException& e) {
        LOOSE_LOG(AppLog::kError, "ILooseDownload", "Download", "Caught and rethrowing exception " << e.toString());
        throw;
    } catch (...) {
        LOOSE_LOG(AppLog::kError, "ILooseDownload", "Download",
                  "Caught unknown exception while generating dependency list");
        throw IException(IException::kGeneral, "Unknown exception in ILooseDownload::Download");
    }
    try {
        // This local reference keeps the group alive while the lock is released, when another
        // thread may clear m_assetGroup. The comparison after it shows whether that happened.
        CountedPointer<AssetGroup> group = m_assetGroup;
        if (!registry.empty())
            group->Add(registry);
        {
            // A sender notifies with its own lock held and then takes ours: register without ours.
            QX::MutexUnlock release(m_mutex);
            group->AddListener(looseDownloadDoneReason(), &m_notifier, false);
        }
        // Abort may have removed the listener before it was added here, so it is removed again.
        // Submitting now would run a group this download no longer owns.
        if (m_assetGroup.get() != group.get()) { // aborted meanwhile
            QX::MutexUnlock release(m_mutex);
            group->RemoveListener(AssetGroup::GetDoneReason(), &m_notifier);
            group = nullptr;
            return;
        }
        if (!onWorker && priority > 0)
            MakeHighestPriority();
        // The group is submitted even when the registry was empty: its completion notification is
        // what takes the state on from InFirstPass.
        submitGroup();
        {
            // The last reference may be ours; a sender's destruction takes its lock.
            QX::MutexUnlock release(m_mutex);
            group = nullptr;
        }
    } catch (const IException& e) {
        LOOSE_LOG(AppLog::kError, "ILooseDownload", "Download", "Caught and rethrowing exception " << e.toString());
        throw;
    } catch (...) {
        LOOSE_LOG(AppLog::kError, "ILooseDownload", "Download",
                  "Caught unknown exception while generating asset group work");
        throw IException(IException::kGeneral, "Unknown exception in ILooseDownload::Download");
    }
    // The group can complete while the lock is released above, so the state is read again before
    // the caller blocks.
    if (!onWorker && priority > 0 && !isDownloaded())
        WaitForCompletion();
}

// Needs m_assetGroup to be set and the lock held. It also puts an interrupted group back into its
// queue, so it may run several times in one pass.
void ILooseDownload::submitGroup() {
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(m_policyName);
    m_assetGroup->SubmitWorkToPolicy(*policy);
}

// Adds the files of descriptors not loaded yet to the registry and returns how many it added, over
// the subset and its dependencies. The visited set ends cycles and counts a shared subset once: if
// A and B both depend on an unloaded C, only the walk through A adds 1.
int ILooseDownload::addAssetDescRecursively(std::set<void*>& visited, CountedPointer<IAssetDescSubset>& subset,
                                            FileVerRegistry& files) {
    if (isShuttingDown() || !visited.insert(subset.get()).second)
        return 0;
    int count = 0;
    if (!subset->m_loaded) {
        const CountedPointer<IAssetDesc>& desc = subset->GetAssetDesc();
        // These two source types bring no descriptor file of their own: their dependencies are
        // loaded on the spot and not counted, so they alone do not cause a second pass. The loop
        // below then walks what was loaded.
        if (desc->m_type == KeyAssetFile::kSceneSource || desc->m_type == KeyAssetFile::kAssetBagSource) {
            subset->LoadDependencies();
        } else {
            files.addOrUpdateEntry(desc->GetFileVer());
            count = 1;
        }
    }
    for (CountedPointer<IAssetDescSubset>& dependency : subset->GetAssetDescDependencies())
        count += addAssetDescRecursively(visited, dependency, files);
    return count;
}

// Lists a subset before its dependencies, each subset once. If A depends on B and C, and B on C as
// well, the result is A, B, C. A shutdown cuts the walk short, so the list may then be incomplete.
void ILooseDownload::getAssetDescListRecursively(std::set<void*>& visited,
                                                 CountedPointer<IAssetDescSubset>& subset,
                                                 std::list<CountedPointer<IAssetDescSubset>>& out) {
    if (isShuttingDown() || !visited.insert(subset.get()).second)
        return;
    out.push_back(subset);
    for (CountedPointer<IAssetDescSubset>& dependency : subset->GetAssetDescDependencies()) {
        if (isShuttingDown())
            return;
        getAssetDescListRecursively(visited, dependency, out);
    }
}

// Appends to the list without clearing it, which is why callers that refill m_endClosure empty it
// first. The visited set is shared by all top-level subsets, so what they have in common appears
// once.
void ILooseDownload::listClosure(std::list<CountedPointer<IAssetDescSubset>>& out) {
    std::set<void*> visited;
    for (CountedPointer<IAssetDescSubset>& subset : m_assetSubsets)
        getAssetDescListRecursively(visited, subset, out);
}

// Looks the name up among all descriptors of this download and answers with the local flag of the
// first match; an unknown name gives false. Until a finished pass has stored m_endClosure, the
// closure is walked anew on every call.
bool ILooseDownload::isDownloaded(const QXString<char>& name) {
    QX::MutexLock hold(m_mutex);
    if (isShuttingDown())
        return false;
    std::list<CountedPointer<IAssetDescSubset>> built;
    const std::list<CountedPointer<IAssetDescSubset>>* closure = &m_endClosure;
    if (!m_bHasEndClosure) {
        listClosure(built);
        closure = &built;
    }
    for (const CountedPointer<IAssetDescSubset>& subset : *closure) {
        if (isShuttingDown())
            return false;
        if (subset->m_desc && subset->m_desc->m_name == name)
            return subset->m_desc->m_local;
    }
    return false;
}

// Entry point for group and project work notifications, taken under m_mutex. An exception from a
// handler must not reach the sender: it is logged and becomes the Error state, and the broadcast
// wakes waiting callers so they can see it.
void ILooseDownload::onNotify(INotificationMsg& msg) {
    QX::MutexLock hold(m_mutex);
    try {
        if (isShuttingDown()) {
            onMsgShuttingDown();
            return;
        }
        const INotificationReason& reason = msg.reason();
        if (reason == AssetGroup::GetDoneReason()) {
            AssetGroup* group = dynamic_cast<AssetGroup*>(&msg.sender());
            if (!group)
                return;
            switch (group->State()) {
            case AssetGroup::kOpen:
                onAGStateOpen(*group);
                break;
            case AssetGroup::kQueued:
                onAGStateQueued(*group);
                break;
            case AssetGroup::kComplete:
                onAGStateComplete(*group);
                break;
            default:
                onAGStateError(*group);
                break;
            }
        } else if (reason == AssetGroup::GetInterruptReason()) {
            if (AssetGroup* group = dynamic_cast<AssetGroup*>(&msg.sender()))
                onAssetGroupInterrupted(*group);
        } else if (reason == ProjectWork::CompleteReason()) {
            if (ProjectWork* work = dynamic_cast<ProjectWork*>(&msg.sender()))
                onProjectWorkStateChanged(*work);
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Supervisor", "IAssetDownloadMgr", "onNotify", "Caught " << e.toString());
        setState(Error);
        m_condition.broadcast();
    } catch (...) {
        QX_LOG(AppLog::kCritical, "Supervisor", "IAssetDownloadMgr", "onNotify", "Unknown exception caught.");
        setState(Error);
        m_condition.broadcast();
    }
}

// Detaches from both senders and wakes the waiters. The members are cleared, so the destructor
// finds nothing left to stop.
void ILooseDownload::onMsgShuttingDown() {
    setState(Shutdown);
    if (m_assetGroup) {
        m_assetGroup->RemoveListener(AssetGroup::GetDoneReason(), &m_notifier);
        m_assetGroup = nullptr;
    }
    if (m_projectWork) {
        m_projectWork->RemoveListener(ProjectWork::CompleteReason(), &m_notifier);
        m_projectWork = nullptr;
    }
    m_condition.broadcast();
}

// Starts in the middle of a message: it closes the quote opened before the name and continues the
// stream, so it only works right after a streamed value inside a QX_LOG text.
#define GROUP_TAIL(group)                                                                                    \
    "', thread id = (" << looseDownloadThreadId() << ")"                                                    \
                       << ", priority = " << (group).priority()

// The group was interrupted and is open again, so it has to be submitted once more or its files
// would never arrive. A group that is no longer ours is only logged.
void ILooseDownload::onAGStateOpen(AssetGroup& group) {
    QX_LOG(AppLog::kDebug, "Supervisor", "IAssetDownloadMgr", "onNotify",
           "Open Asset Group was interrupted. Re-closing for '" << m_name << GROUP_TAIL(group));
    if (&group == m_assetGroup.get() && !isShuttingDown())
        submitGroup();
}

// The group still has its place in the queue, so nothing is resubmitted. Only when a caller is
// blocked on it is that thread woken; the state stays as it was.
void ILooseDownload::onAGStateQueued(AssetGroup& group) {
    QX_LOG(AppLog::kDebug, "Supervisor", "IAssetDownloadMgr", "onNotify",
           "Asset Group was interrupted. Its still in the queue for '" << m_name << GROUP_TAIL(group));
    if (m_bWaiting) {
        QX_LOG(AppLog::kWarning, "Supervisor", "IAssetDownloadMgr", "onNotify",
               "We were interrupted while waiting! That's not acceptable. Reclaim the head of the queue. "
               "Priority = "
                   << group.priority());
        m_condition.broadcast();
    }
}

void ILooseDownload::onAGStateError(AssetGroup& group) {
    QX_LOG(AppLog::kNote, "Supervisor", "IAssetDownloadMgr", "onNotify",
           "Asset Group was has unexpected state = " << group.State() << " for " << m_name
                                                     << GROUP_TAIL(group));
    setState(Error);
    m_condition.broadcast();
}

// Our own group goes back into the queue. For any other group the waiters are merely woken to look
// at the state again.
void ILooseDownload::onAssetGroupInterrupted(AssetGroup& group) {
    if (&group == m_assetGroup.get()) {
        QX_LOG(AppLog::kDebug, "Supervisor", "IAssetDownloadMgr", "onNotify",
               "Asset Group was interrupted. Re-closing for '" << m_name << GROUP_TAIL(group));
        submitGroup();
    } else {
        m_condition.broadcast();
    }
}

// Handles the end of a pass. It returns false for a foreign group or one with an exception, true
// otherwise, even when the second pass failed; the outcome is in the state, and onNotify does not
// use the return value.
bool ILooseDownload::onAGStateComplete(AssetGroup& group) {
    if (!m_assetGroup || &group != m_assetGroup.get()) {
        QX_LOG(AppLog::kInfo, "Supervisor", "ILooseDownload", "onAGStateComplete",
               "Got onNotify for asset group " << static_cast<void*>(&group) << ", which is different than our "
                                               << static_cast<void*>(m_assetGroup.get()));
        m_condition.broadcast();
        return false;
    }
    if (group.HasException()) {
        QX_LOG(AppLog::kInfo, "Supervisor", "ILooseDownload", "onAGStateComplete",
               "Got onNotify for asset group " << static_cast<void*>(&group) << " with exception "
                                               << group.Exception().toString());
        setState(Error);
        group.RemoveListener(AssetGroup::GetDoneReason(), &m_notifier);
        m_assetGroup = nullptr;
        m_condition.broadcast();
        return false;
    }
    // The first pass only brought descriptors. When doPassTwo returns true the group has normally
    // been queued again, so the state stays InSecondPass and no waiter is woken yet; the next
    // completion comes here with the flag cleared and falls through to the final check.
    if (m_bNeedPassTwo) {
        try {
            if (!doPassTwo()) {
                // The first pass found no top-level descriptor: the download ends there, in error.
                group.RemoveListener(AssetGroup::GetDoneReason(), &m_notifier);
                m_assetGroup = nullptr;
                m_endClosure.clear();
                listClosure(m_endClosure);
                m_bHasEndClosure = true;
                m_condition.broadcast();
            }
        } catch (const IException& e) {
            setState(Error);
            m_condition.broadcast();
            QX_LOG(AppLog::kError, "Supervisor", "ILooseDownload", "onAGStateComplete",
                   m_name << ": Caught " << e.toString() << " in ILooseDownload::doPassTwo, priority = "
                          << group.priority());
        } catch (...) {
            QX_LOG(AppLog::kError, "Supervisor", "ILooseDownload", "onAGStateComplete",
                   "Caught unknown exception in ILooseDownload::doPassTwo");
            throw IException(IException::kGeneral, "Unknown exception in ILooseDownload::doPassTwo");
        }
        return true;
    }
    try {
        // In a download of one pass this is the first check, which also sets the local flags.
        // After a second pass it only looks at the files missing from that pass and leaves the
        // flags alone.
        const bool missing = checkMissingFiles();
        // The check sets Error when every top-level file is missing; that must not be overwritten
        // with a downloaded state.
        if (state() != Error) {
            // A top-level descriptor that stayed missing since the first check leaves the download partial.
            bool topMissing = false;
            for (const CountedPointer<IAssetDescSubset>& subset : m_assetSubsets)
                topMissing = topMissing || !subset->m_desc || !subset->m_desc->m_local;
            setState(missing || topMissing ? DownloadedPartial : Downloaded);
        }
        m_endClosure.clear();
        listClosure(m_endClosure);
        m_bHasEndClosure = true;
        logContainerSz(group);
        group.RemoveListener(AssetGroup::GetDoneReason(), &m_notifier);
        m_assetGroup = nullptr;
        m_condition.broadcast();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Supervisor", "ILooseDownload", "onAGStateComplete",
               "Caught and rethrowing exception " << e.toString());
        throw;
    } catch (...) {
        QX_LOG(AppLog::kError, "Supervisor", "ILooseDownload", "onAGStateComplete",
               "Caught unknown exception during asset group cleanup");
        throw IException(IException::kGeneral, "Unknown exception in ILooseDownload::onAGStateComplete");
    }
    return true;
}

// A work other than the current one was dropped earlier, so its news only wakes waiters. An
// aborted work needs nothing here, because Abort sets the state and broadcasts itself.
void ILooseDownload::onProjectWorkStateChanged(ProjectWork& work) {
    if (&work != m_projectWork.get()) {
        QX_LOG(AppLog::kInfo, "Supervisor", "IAssetDownloadMgr", "onNotify",
               "Got onNotify for project work " << static_cast<void*>(&work) << ", which is different than our "
                                                << static_cast<void*>(m_projectWork.get()));
        m_condition.broadcast();
        return;
    }
    switch (work.state()) {
    case ProjectWork::kDone:
        onPWStateDone(work.priority());
        break;
    case ProjectWork::kInitialized:
        onPWStateInitialized();
        break;
    case ProjectWork::kAborted:
        break;
    default:
        onPWStateUnexpected(work);
        break;
    }
}

// Called with m_mutex held and gives it up in between, so callers must read the state again
// afterwards. It does nothing when there is no work.
void ILooseDownload::dropProjectWork() {
    CountedPointer<ProjectWork> work = std::move(m_projectWork);
    m_projectWork = nullptr;
    if (!work)
        return;
    QX::MutexUnlock release(m_mutex);
    work->RemoveListener(ProjectWork::CompleteReason(), &m_notifier);
    work = nullptr; // a sender's destruction takes its lock: never with ours held
}

// PreLoadComplete is set before the work is dropped, since dropping it releases the lock: a
// Download call that slips in then finds a state from which it can start the first pass.
void ILooseDownload::onPWStateDone(int priority) {
    if (priority > 0)
        QX_LOG(AppLog::kDebug, "Supervisor", "IAssetDownloadMgr", "onNotify",
               "The project work completed for '" << m_name << "', thread id = (" << looseDownloadThreadId()
                                                  << "), and priority = " << priority);
    setState(PreLoadComplete);
    dropProjectWork();
    // While the lock was released a caller may have started the first pass itself (and may wait on it):
    // this worker only starts it when nobody has, and never waits, since the pass's group needs this worker.
    if (state() == PreLoadComplete && !isShuttingDown())
        runFirstPass(priority, true);
}

void ILooseDownload::onPWStateInitialized() {
    QX_LOG(AppLog::kInfo, "Supervisor", "IAssetDownloadMgr", "onNotify",
           "The project work was interrupted for '" << m_name << "', thread id = (" << looseDownloadThreadId()
                                                    << ")");
    m_condition.broadcast();
}

void ILooseDownload::onPWStateUnexpected(ProjectWork& work) {
    QX_LOG(AppLog::kWarning, "Supervisor", "IAssetDownloadMgr", "onNotify",
           "Got unexpected state in notify (" << work.state() << "), the project work has an error for '"
                                              << m_name << "', thread id = (" << looseDownloadThreadId() << ")");
    setState(Error);
    dropProjectWork();
    m_condition.broadcast();
}

// Returns false only when the first pass left the download in Error, which tells the caller to
// clean up. A shutdown returns true with nothing queued.
bool ILooseDownload::doPassTwo() {
    if (isShuttingDown())
        return true;
    try {
        // This must come before the flag is cleared and the group is reset: it reads the group's
        // list of files not found, and while the flag is set it does not purge the descriptors'
        // file lists.
        checkMissingFiles();
        m_bNeedPassTwo = false;
        // Every top-level descriptor's file was missing: nothing is left to bring, and the error stays.
        if (state() == Error)
            return false;
        if (!isShuttingDown())
            m_assetGroup->Reset();
        setState(InSecondPass);
        FileVerRegistry registry;
        AssetDescSubsetSet seen;
        for (CountedPointer<IAssetDescSubset>& subset : m_assetSubsets) {
            if (isShuttingDown())
                break;
            // Only a descriptor whose file arrived can name its dependencies. A missing one is
            // skipped, and the rest of the download goes on without it.
            if (subset->m_desc && subset->m_desc->m_local)
                subset->RecurseDependencies(registry, seen);
            else if (m_bWaiting)
                QX_LOG(AppLog::kError, "Supervisor", "ILooseDownload", "doPassTwo",
                       "Missing TOP LEVEL scene:" << (subset->m_desc ? subset->m_desc->m_name : subset->key().m_name));
        }
        if (m_bWaiting)
            MakeHighestPriority();
        if (!registry.empty())
            m_assetGroup->Add(registry);
        // As in the first pass, an empty registry is submitted too, because the completion
        // notification is what ends the download.
        if (!isShuttingDown()) {
            m_assetGroup->AddListener(looseDownloadDoneReason(), &m_notifier, false);
            submitGroup();
        }
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Supervisor", "ILooseDownload", "doPassTwo",
               "Caught and rethrowing exception " << e.toString());
        throw;
    } catch (...) {
        QX_LOG(AppLog::kError, "Supervisor", "ILooseDownload", "doPassTwo",
               "Caught unknown exception while generating dependency list");
        throw IException(IException::kGeneral, "Unknown exception in ILooseDownload::doPassTwo");
    }
}

// Compares the closure with the group's list of files not found and returns true when any are
// missing. The first call sets the local flag of each descriptor; later calls keep those flags.
bool ILooseDownload::checkMissingFiles() {
    if (isShuttingDown())
        return static_cast<bool>(m_assetGroup);
    if (!m_assetGroup) {
        LOOSE_LOG(AppLog::kWarning, "IAssetDownloadMgr", "checkMissingFiles", "Unexpected! m_assetGroup.is_nil ()");
        return false;
    }
    const bool first = !m_bChecked;
    m_bChecked = true;
    std::list<CountedPointer<IAssetDescSubset>> closure;
    // The closure is walked only when it will be used: on the first check, or once no second pass
    // is due.
    if (!(!first && m_bNeedPassTwo))
        listClosure(closure);
    const FileVerList& notFound = m_assetGroup->FilesNotFound();
    if (!notFound.empty()) {
        QXString<char> text("Unable to retrieve all files for '");
        text += m_name;
        for (const FileVer& file : notFound) {
            text += "\n";
            text += file.name;
            text += ", rev ";
            text += QXString<char>(std::to_string(file.revision).c_str());
        }
        LOOSE_LOG(AppLog::kError, "IAssetDownloadMgr", "checkMissingFiles", text);
        if (first) {
            auto isMissing = [&notFound](const QXString<char>& name) {
                for (const FileVer& file : notFound)
                    if (file.name == name)
                        return true;
                return false;
            };
            for (CountedPointer<IAssetDescSubset>& subset : closure) {
                if (!subset->m_desc)
                    continue;
                IAssetDesc& desc = *subset->m_desc;
                if (isMissing(desc.GetFileVer().name)) {
                    LOOSE_LOG(AppLog::kDebug, "IAssetDownloadMgr", "checkMissingFiles",
                              "Unable to retrieve AD: " << desc.m_name << " (" << desc.m_revision << ")");
                    desc.m_local = false;
                } else {
                    desc.m_local = true;
                }
            }
            // An error only when the file of every top-level descriptor is missing (names compared).
            bool allTopMissing = !m_assetSubsets.empty();
            // With top-level descriptors A and B and only A's file missing, this ends false: no
            // error, and A's cleared local flag later makes the result DownloadedPartial. A subset
            // without a descriptor also keeps it false.
            for (CountedPointer<IAssetDescSubset>& subset : m_assetSubsets)
                allTopMissing = allTopMissing && subset->m_desc && isMissing(subset->m_desc->GetFileVer().name);
            if (allTopMissing)
                setState(Error);
        }
        return true;
    }
    if (first || !m_bNeedPassTwo) {
        for (CountedPointer<IAssetDescSubset>& subset : closure) {
            if (!subset->m_desc)
                continue;
            if (first)
                subset->m_desc->m_local = true;
            // The file lists are purged only when no pass is still to come, as the second pass
            // collects its files from these descriptors. The early return above means nothing is
            // purged when files were missing.
            if (!m_bNeedPassTwo && subset->m_desc->m_local && IAssetDownloadFactory::sm_bPurgeDownloaded)
                subset->purgeFileVerLists();
        }
    }
    return false;
}

// Logs the size of the local store when it has changed since the last download that logged it. It
// does nothing if that store does not exist or is not an ASContainer.
void ILooseDownload::logContainerSz(AssetGroup& group) {
    CountedPointer<AssetStore> store = AssetStoreMgr::fetchExistingStore("localStore");
    ASContainer* container = dynamic_cast<ASContainer*>(store.get());
    if (!container)
        return;
    const uint64_t size = container->totalBytes();
    // Reading the old size and storing the new one is a single step, so two downloads ending
    // together do not report against the same old value. Sizes are unsigned, so the delta below is
    // larger minus smaller: from 1000 to 400 it shows 600, without a sign.
    const uint64_t last = g_looseDownloadLastContainerSize.exchange(size);
    if (size == last)
        return;
    QX_LOG(AppLog::kDebug, "Supervisor", "IAssetDownloadMgr", "logContainerSz",
           "Downloaded: " << m_name << ", container is " << size << " bytes in size. Delta = "
                          << (size > last ? size - last : last - size) << ", priority = " << group.priority());
}

// Takes a running download back to where it can be started again. Finished downloads are
// untouched, and one that a caller is waiting for is stopped only with force.
void ILooseDownload::Abort(bool force) {
    QX::MutexLock hold(m_mutex);
    if (isDownloaded())
        return;
    const bool mayAbort = !m_bWaiting || force;
    if (m_projectWork && mayAbort) {
        // A second reference is kept because dropProjectWork gives up the member's one, and the
        // work is still needed for the Abort call below.
        CountedPointer<ProjectWork> work = m_projectWork;
        if (!isShuttingDown())
            setState(m_keySubsets.empty() ? Initial : PreLoadRequired);
        dropProjectWork();
        QX_LOG(AppLog::kDebug, "Supervisor", "IAssetDownloadMgr", "Abort", "Aborting project work for: " << m_name);
        m_condition.broadcast();
        work->Abort();
        QX::MutexUnlock release(m_mutex);
        work = nullptr;
    }
    if (m_assetGroup && mayAbort) {
        // Clearing the member first turns any late notification from this group into one from a
        // foreign group, and lets runFirstPass notice that it was aborted while it had released
        // the lock.
        CountedPointer<AssetGroup> group = std::move(m_assetGroup);
        m_assetGroup = nullptr;
        {
            QX::MutexUnlock release(m_mutex);
            group->RemoveListener(AssetGroup::GetDoneReason(), &m_notifier);
        }
        if (isShuttingDown()) {
            m_condition.broadcast();
            QX::MutexUnlock release(m_mutex);
            group = nullptr;
            return;
        }
        QX_LOG(AppLog::kDebug, "Supervisor", "IAssetDownloadMgr", "Abort", "Aborting asyncronously! " << m_name);
        AssetGroup* raw = group.get();
        // Stop runs later on the "interrupts" policy, so this call does not wait for it. The added
        // reference keeps the group alive until then, since the local one is dropped at the end.
        SmartBody::dupl(static_cast<Work*>(raw));
        CountedPointer<ThreadPolicy> interrupts = ThreadManager::GetThreadPolicy("interrupts");
        interrupts->submit(new IBackgroundWork(new FuncHandleM<AssetGroup, void>(raw, &AssetGroup::Stop),
                                               "IAssetDownloadMgr::Abort", static_cast<Work*>(raw)));
        // If the keys were already expanded, a new Download starts at the first pass; otherwise
        // the pre-load pass has to be run again.
        setState(m_keySubsets.empty() ? Initial : PreLoadRequired);
        m_condition.broadcast();
        QX::MutexUnlock release(m_mutex);
        group = nullptr;
    }
}
