// The evaluator's pre-fetch: the requests, the runs on the "prediction" worker, the ranges and the downloads
// of one walk with their progress messages.
#include "Res/Manager/AssetStoreMgr.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/ActivityFailure.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IJoinNode.h"
#include "Supervisor/Predict/IEvaluator.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

// Turns pre-fetch requests into runs that walk, download and report. A request is queued on the
// policy's worker, where queuedRun calls the run; guardedRun brackets it with beginRun and endRun,
// so one run at a time owns the walk state. The run body picks a start node, a graph stack and a
// clone of the learner data, and doPreFetchFollowingActivity walks with predictPath, downloads
// what was collected and posts progress and outcome. m_lock guards the range list and the run
// flags.
#define PREFETCH_LOG(level, fn, text) QX_LOG(level, "Supervisor", "IEvaluator", fn, text)

namespace superengine {

namespace {

void post(const QXString<char>* command, const IVariant& argument) {
    IThreadMessage::Post(CSupervisor::tokens().superClass, command, argument);
}

void postRangeComplete(const IEvaluator::Range& range) {
    VDictionary d;
    d[QXString<char>("Start")] = IVariant(range.first);
    d[QXString<char>("Stop")] = IVariant(range.second);
    d[QXString<char>("Before")] = IVariant(range.third);
    post(CSupervisor::tokens().downloadRangeComplete, IVariant(d));
}

} // namespace

// --- requests
// -------------------------------------------------------------------------------------------------

CountedPointer<ThreadPolicy> IEvaluator::ourThreadPolicy() const {
    // Should the fallback policy use several threads, runs still follow one another, because
    // beginRun waits for m_bInCheck.
    if (CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy("prediction"))
        return policy;
    return ThreadManager::GetThreadPolicy();
}

void IEvaluator::PreFetchDefaultActivity(bool async) {
    request(&IEvaluator::realPreFetchDefaultActivity, "IEvaluator::PreFetchDefaultActivity", async);
}

void IEvaluator::PreFetchNextActivity(bool async) {
    request(&IEvaluator::realPreFetchNextActivity, "IEvaluator::PreFetchNextActivity", async);
}

void IEvaluator::PreFetchActivityRanges(bool async) {
    request(&IEvaluator::realPreFetchActivityRanges, "IEvaluator::PreFetchActivityRanges", async);
}

void IEvaluator::queuedRun(RunBody run) {
    // This thread is the policy's: the evaluator's last reference may be dropped here (the work item's).
    markPredictionWorker();
    (this->*run)();
}

void IEvaluator::request(RunBody run, const char* name, bool async) {
    if (m_bStopped)
        return;
    // The login step's synchronous request runs in place; the main thread never waits for a run.
    if (!async && !QX::Thread::isMainThread()) {
        (this->*run)();
        return;
    }
    CountedPointer<ThreadPolicy> policy = ourThreadPolicy();
    {
        QX::MutexLock guard(m_lock);
        // Tested again under m_lock, since the evaluator may have been stopped after the first
        // test.
        if (m_bStopped)
            return;
        // The run in progress stops walking; the single worker ends it before it begins this one.
        if (m_bInCheck)
            m_bAbort = true;
    }
    SmartBody::dupl(this); // the work item's reference
    auto* work = new IBackgroundWork(
        new FuncHandleMA1<IEvaluator, void, RunBody>(this, &IEvaluator::queuedRun, run), name, this);
    work->priority(1);
    policy->submit(work);
}

void IEvaluator::AddToPreFetchList(const String& from, const String& to, bool stopBefore) {
    // Only stores the range; PreFetchActivityRanges starts the work. Equal ranges are not merged,
    // so each is processed.
    QX::MutexLock guard(m_lock);
    m_preFetchList.emplace_back(from, to, stopBefore);
}

void IEvaluator::ClearPreFetchList() {
    QX::MutexLock guard(m_lock);
    m_preFetchList.clear();
}

std::list<IEvaluator::Range> IEvaluator::preFetchList() {
    QX::MutexLock guard(m_lock);
    return m_preFetchList;
}

// --- beginning and end of a run
// ---------------------------------------------------------------------------------

bool IEvaluator::beginRun(std::list<Range>* ranges) {
    QX::MutexLock guard(m_lock);
    if (m_bStopped)
        return false;
    if (ranges) {
        // Taken before the wait below, so a range added while the previous run winds down stays
        // for the next ranges run.
        ranges->swap(m_preFetchList);
        m_preFetchList.clear();
    }
    AbortCurrentPrediction(true);
    // The wait gives up the lock, so a stop may have come in meanwhile. From here the lock is held
    // until m_bInCheck is set, so two waiting runs cannot both begin.
    if (m_bStopped)
        return false;
    m_bInCheck = true;
    m_bAbort = false;
    m_bDeferredMet = false;
    return true;
}

void IEvaluator::endRun() {
    QX::MutexLock guard(m_lock);
    m_bInCheck = false;
    m_runDone.broadcast();
}

void IEvaluator::guardedRun(const char* name, Body body, bool takeRanges) {
    std::list<Range> ranges;
    if (m_bStopped || !beginRun(takeRanges ? &ranges : nullptr))
        return;
    // Made only after beginRun succeeded, so a refused run does not end another one. It lives
    // outside the try block: the failure message is posted while this run still counts as in
    // progress. The graph stack is emptied before endRun, because the next run may begin right
    // after it.
    struct End {
        IEvaluator* self;
        ~End() {
            self->m_graphStack.clear();
            self->endRun();
        }
    } end{this};
    try {
        CountedPointer<CSupervisor> super = supervisor();
        if (!super)
            throw IException(IException::kNotFound, "No Supervisor for the evaluator's learner.");
        (this->*body)(*super, ranges);
        return;
    } catch (const IException& e) {
        PREFETCH_LOG(AppLog::kError, name, "Caught " << e);
    } catch (const std::exception& e) {
        PREFETCH_LOG(AppLog::kError, name, "Caught " << e.what());
    } catch (...) {
        PREFETCH_LOG(AppLog::kError, name, "Caught unknown exception");
    }
    // The runtime waits for the run's answer: a run that failed tells it so.
    try {
        post(CSupervisor::tokens().downloadAborted, IVariant());
    } catch (const IException& e) {
        PREFETCH_LOG(AppLog::kError, name, "Caught " << e);
    }
}

// --- the runs
// ---------------------------------------------------------------------------------------------------

void IEvaluator::realPreFetchDefaultActivity() {
    guardedRun("realPreFetchDefaultActivity", &IEvaluator::runDefault, false);
}

void IEvaluator::realPreFetchNextActivity() {
    guardedRun("realPreFetchNextActivity", &IEvaluator::runNext, false);
}

void IEvaluator::realPreFetchActivityRanges() {
    guardedRun("realPreFetchActivityRanges", &IEvaluator::runRanges, true);
}

void IEvaluator::runDefault(CSupervisor& supervisor, std::list<Range>&) {
    CountedPointer<AGData> live = supervisor.GetData();
    // The walk records start tags and applies node data, so it gets a clone instead of the live
    // data. Without live data predictPath returns at once, and the run still ends with
    // ActivityReady.
    CountedPointer<AGData> data = live ? live->Clone() : CountedPointer<AGData>();
    NodePtr start(supervisor.GetSchedule());
    m_graphStack.clear();
    NodePtr stopAt;
    doPreFetchFollowingActivity(start, data, stopAt);
}

void IEvaluator::runNext(CSupervisor& supervisor, std::list<Range>&) {
    CountedPointer<AGData> live = supervisor.GetData();
    CountedPointer<AGData> data = live ? live->Clone() : CountedPointer<AGData>();
    NodePtr start(supervisor.GetCurrentActivity());
    CSupervisor::ActivityList stack;
    supervisor.GetCurrentActivityList(stack);
    m_graphStack.clear();
    for (const auto& activity : stack)
        m_graphStack.push_back(NodePtr(activity));
    // predictPath pops from the back when a path ends, so the last entry is dropped: the list G,
    // H, A leaves G, H, and once the path behind A runs out the walk asks H for its follower.
    if (!m_graphStack.empty())
        m_graphStack.pop_back();
    NodePtr stopAt;
    doPreFetchFollowingActivity(start, data, stopAt);
}

void IEvaluator::runRanges(CSupervisor& supervisor, std::list<Range>& ranges) {
    // Taken whole when the run began: ranges added meanwhile wait for the next ranges run.
    for (const Range& range : ranges)
        preFetchRange(supervisor, range);
}

// Fetches the range's first node directly, then repeats walks, each starting where the one before
// stopped, until the end node is reached or a walk yields no activity.
void IEvaluator::preFetchRange(CSupervisor& supervisor, const Range& range) {
    const String& from = range.first;
    const String& to = range.second;
    m_graphStack.clear();
    const bool single = to.empty() || to == from;
    PREFETCH_LOG(AppLog::kInfo, "realPreFetchActivityRanges",
                 "Getting range from " << from << ", to " << to << ", stop before = " << range.third);
    CountedPointer<AGData> live = supervisor.GetData();
    CountedPointer<AGData> data = live ? live->Clone() : CountedPointer<AGData>();
    CSupervisor::ActivityList hierarchy;
    CountedPointer<IJoinNode> startNode;
    bool failed = false;
    // A start path that cannot be resolved still reports the range as complete, so the message's
    // receiver gets an answer for it.
    if (!data || !supervisor.TraverseActivityString(from, hierarchy, startNode, true) || !startNode) {
        postRangeComplete(range);
        return;
    }
    NodePtr cur = startNode->Traverse(NodePtr(), false, failed);
    if (!cur) {
        // A start point without a follower: nothing to fetch in this range.
        postRangeComplete(range);
        return;
    }
    {
        // The walk passes over a plain start node, so its downloads are collected here. The graphs
        // of the hierarchy predict first, on the same data, and go on the stack so that the walk
        // can later leave them. The outcome of these downloads is not checked.
        IAssetPrediction first;
        for (const auto& graph : hierarchy) {
            graph->Predict(NodePtr(), *data, first);
            m_graphStack.push_back(NodePtr(graph));
        }
        cur->Predict(NodePtr(), *data, first);
        for (const auto& download : first.downloads())
            if (download && !download->isDownloaded())
                download->Download(1);
    }
    NodePtr end;
    if (single) {
        if (cur->isActivity() && !cur->isGraphNode())
            return;
        // Here `cur` is a graph and the range is its content. The first walk enters it without a
        // stop, as start and end are the same node; later walks stop when the graph is popped off
        // the stack.
        end = cur;
    } else {
        CSupervisor::ActivityList endHierarchy;
        CountedPointer<IJoinNode> endStart;
        if (supervisor.TraverseActivityString(to, endHierarchy, endStart, true) && endStart)
            end = endStart->Traverse(NodePtr(), false, failed);
    }
    if (!end) {
        postRangeComplete(range);
        return;
    }
    const bool exclusive = single || range.third;
    for (;;) {
        // An exclusive end must stop the walk before its downloads are collected; an inclusive
        // activity is not set as a stop, so that they can be. A graph end is set either way,
        // because predictPath puts a graph into m_followingActivity only when it is a stop node.
        NodePtr stopAt = end.get() != cur.get() && (exclusive || end->isGraphNode()) ? end : NodePtr();
        doPreFetchFollowingActivity(cur, data, stopAt);
        // Null means that the walk reached no further activity, had nothing to download, or had a
        // failed download.
        if (!stopAt) {
            PREFETCH_LOG(AppLog::kInfo, "realPreFetchActivityRanges",
                         "curNode.name = " << cur->name() << ", and following activity is null.");
            break;
        }
        if (stopAt.get() == end.get()) {
            PREFETCH_LOG(AppLog::kInfo, "realPreFetchActivityRanges",
                         "Hit criteria for activityNode.name = " << end->name() << ".");
            break;
        }
        // The next walk starts at the activity just reached, with the same `data` and graph stack,
        // so recorded start tags carry over.
        cur = stopAt;
    }
    postRangeComplete(range);
}

// --- one walk and its downloads
// ---------------------------------------------------------------------------------

void IEvaluator::doPreFetchFollowingActivity(const NodePtr& start, CountedPointer<AGData>& data,
                                             NodePtr& stopAt) {
    const CSupervisor::Tokens& t = CSupervisor::tokens();
    if (start) {
        // resetWalk must read `stopAt` before the next line clears it for its second use as the
        // result; in the other order the walk would have no stop.
        resetWalk(stopAt);
        stopAt = nullptr;
        PREFETCH_LOG(AppLog::kDebug, "doPreFetchFollowingActivity",
                     "Starting prediction of path for immediate download.");
        predictPath(start, NodePtr(), data, 0, false);
        std::vector<CountedPointer<IAssetDownload>> downloads;
        for (const auto& download : rt_predictedPath.downloads())
            if (download)
                downloads.push_back(download);
        if (downloads.empty()) {
            PREFETCH_LOG(AppLog::kWarning, "doPreFetchFollowingActivity",
                         "Not expecting rt_predictedPath to be empty.");
        } else {
            const unsigned count = static_cast<unsigned>(downloads.size());
            PREFETCH_LOG(AppLog::kDebug, "doPreFetchFollowingActivity",
                         "Finished prediction of path for immediate download, with "
                             << count << " items to download.");
            VDictionary d;
            d[QXString<char>("Total")] = IVariant(count);
            // Every item is asked for first; the loop below then takes them one by one and tests
            // each right after its own call.
            for (const auto& download : downloads)
                download->Download(0);
            bool ok = true;
            for (unsigned i = 0; i < count; ++i) {
                // With three items the messages say Current 0, 1 and 2, each before its item is
                // fetched, and a last one says 3 when all succeeded. A failure does not stop the
                // loop, so the remaining items are still tried.
                d[QXString<char>("Current")] = IVariant(static_cast<int>(i));
                post(t.downloadProgress, IVariant(d));
                downloads[i]->Download(1);
                if (!downloads[i]->isDownloaded() || downloads[i]->isError())
                    ok = false;
            }
            // The Supervisor is looked up only after a failure. When none is found, there is no
            // claim to ask for and the branch below reports the failure.
            CountedPointer<CSupervisor> super = ok ? CountedPointer<CSupervisor>() : supervisor();
            if (!ok && super && !super->claimFailureReport()) {
                // Told already (the activity's start met the failure first): the download has ended.
                post(t.downloadAborted, IVariant());
                // `stopAt` is still null here, which ends the loop in preFetchRange, and
                // ActivityReady is not posted.
                return;
            }
            if (!ok) {
                // The box is the dialog service's, callable from this thread while frames go on; routing
                // stays on the main thread: the run tells it that the download ended and that the learner
                // leaves.
                // The network's boxes where it is the cause; otherwise the learner is told that this
                // activity cannot be shown, and the server receives a note of it.
                const NodePtr& failing = m_followingActivity ? m_followingActivity : start;
                activityfailure::tellActivityCannotStart(failing ? failing->name() : QXString<char>(),
                                                         activityfailure::missingAssetsCause());
                QX_LOG(AppLog::kError, "", "", "",
                       "Logging off from IEvaluator::doPreFetchFollowingActivity");
                post(t.downloadAborted, IVariant());
                post(t.runLogoff, IVariant());
                return;
            }
            // Copied out before the reset below clears m_followingActivity.
            stopAt = m_followingActivity;
            d[QXString<char>("Current")] = IVariant(static_cast<int>(count));
            post(t.downloadProgress, IVariant(d));
        }
        // Lets go of the nodes and downloads of this walk. m_graphStack is kept, because the next
        // walk of a range goes on from it.
        m_maxDepth = 1;
        m_followingActivity = nullptr;
        rt_predictedPath.clear();
        m_visited.clear();
        m_stopAt.clear();
    }
    PREFETCH_LOG(AppLog::kDebug, "doPreFetchFollowingActivity", "Finished immediate download.");
    // Also reached when there was no start node or nothing to download; the failure branches
    // return before it.
    post(t.activityReady, IVariant());
}

} // namespace superengine
