// IEvaluator: the path evaluator of one learner. It walks ahead of the learner the way routing would walk, on
// a copy of the learner data, collects the downloads the nodes on the way need, and pre-fetches them: for the
// default (first) activity, for the activity after the current one, and for listed activity ranges. Runs
// happen one at a time on the single worker of the "prediction" policy (or, for the login thread's
// synchronous request, on that thread), report "DownloadProgress" and end with "ActivityReady" (or, after a
// failure, "DownloadAborted" and "RunLogoff") as thread messages of class "Super".
//
//     CountedPointer<IEvaluator>& e = supervisor->GetEvaluator();
//     e->PreFetchNextActivity(true);           // returns at once; the worker walks and downloads
//     e->AddToPreFetchList("Course.Unit.First", "Course.Unit.Z", false);
//     e->PreFetchActivityRanges(true);
#pragma once

#include <atomic>
#include <list>
#include <set>
#include <utility>

#include "Supervisor/Assets/IAssetPrediction.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class AGData;
class AGNode;
class CSupervisor;
class ThreadPolicy;

namespace superengine {

// A plain value of three members.
template <class A, class B, class C> struct triple {
    triple(const A& a, const B& b, const C& c) : first(a), second(b), third(c) {}
    triple(A&& a, B&& b, C&& c) : first(std::move(a)), second(std::move(b)), third(std::move(c)) {}
    A first;
    B second;
    C third;
};

class IEvaluator : public CountedBody {
public:
    using String = QXString<char>;
    using NodePtr = CountedPointer<AGNode>;
    // A range: from path, to path, stop before the end.
    using Range = triple<String, String, bool>;

    static constexpr unsigned kWalkLimit = 100;

    explicit IEvaluator(unsigned uid);
    // Stops the evaluator, waiting for a run in progress to end.
    ~IEvaluator() override;

    unsigned userId() const noexcept { return m_uid; }

    // --- requests (virtual so that tests of the Supervisor can record them) -------------------------------
    // Each request returns at once: it asks a run in progress to stop and queues its run on the
    // "prediction" worker. Only a synchronous request made off the main thread (the login step's) runs in
    // place; the main thread's is queued like an asynchronous one.
    virtual void PreFetchDefaultActivity(bool async);
    virtual void PreFetchNextActivity(bool async);
    virtual void PreFetchActivityRanges(bool async);
    void AddToPreFetchList(const String& from, const String& to, bool stopBefore);
    void ClearPreFetchList();
    std::list<Range> preFetchList();

    // Both do nothing beyond touching the lock.
    virtual void CheckPredictionChangeAsync() {}
    virtual void CheckPredictionSoon();
    // Stops the evaluator for good: later requests and queued runs do nothing.
    virtual void StopPredictionChecks();
    // Asks a running walk to stop; with `wait`, waits until its run has ended.
    void AbortCurrentPrediction(bool wait);

    // --- the walk -----------------------------------------------------------------------------------------
    // Walks on from `node` (`from` the node the walk came from) on the copied `data`, collecting downloads
    // into the prediction; nested calls are one level deeper. `alternate` suppresses save points.
    void predictPath(const NodePtr& node, const NodePtr& from, CountedPointer<AGData>& data, unsigned depth,
                     bool alternate);
    // Records the graph stack as start tags in `data`: every consecutive pair, or all but the last pair.
    void setSavePoint(bool bAll, CountedPointer<AGData>& data);

    // The runs; each begins by waiting for the previous run to end and ends it on every exit.
    void realPreFetchDefaultActivity();
    void realPreFetchNextActivity();
    void realPreFetchActivityRanges();
    // One walk from `start` plus its downloads. `stopAt` in: where the walk must stop (or null); out: where
    // it stopped when every download succeeded, else null.
    void doPreFetchFollowingActivity(const NodePtr& start, CountedPointer<AGData>& data, NodePtr& stopAt);

    CountedPointer<ThreadPolicy> ourThreadPolicy() const;

    // --- walk state, read by tests and the runs
    // ------------------------------------------------------------- Resets the walk state as a run does
    // before its first walk (limit 100, nothing collected).
    void resetWalk(const NodePtr& stopAt);
    const IAssetPrediction& prediction() const noexcept { return rt_predictedPath; }
    const NodePtr& followingActivity() const noexcept { return m_followingActivity; }
    std::list<NodePtr>& graphStack() noexcept { return m_graphStack; }
    bool deferredMet() const noexcept { return m_bDeferredMet; }
    unsigned maxDepth() const noexcept { return m_maxDepth; }
    bool inCheck();
    bool abortRequested() const noexcept { return m_bAbort.load(std::memory_order_acquire); }

    // Makes the evaluator of a learner; tests install their own maker (null puts the default back).
    using Maker = CountedPointer<IEvaluator> (*)(unsigned userId);
    static void installMaker(Maker maker);
    static CountedPointer<IEvaluator> make(unsigned userId);

private:
    using RunBody = void (IEvaluator::*)();
    void request(RunBody run, const char* name, bool async);
    // Begin: false (nothing to do) once stopped; `ranges` receives the pre-fetch list when given.
    bool beginRun(std::list<Range>* ranges);
    void endRun();
    // Runs `body` between begin and end; an exception ends the run and posts "DownloadAborted".
    using Body = void (IEvaluator::*)(CSupervisor&, std::list<Range>&);
    void guardedRun(const char* name, Body body, bool takeRanges);
    void runDefault(CSupervisor& supervisor, std::list<Range>& ranges);
    void runNext(CSupervisor& supervisor, std::list<Range>& ranges);
    void runRanges(CSupervisor& supervisor, std::list<Range>& ranges);
    // A run as the "prediction" worker runs it.
    void queuedRun(RunBody run);
    static void markPredictionWorker();
    void preFetchRange(CSupervisor& supervisor, const Range& range);
    // The walk's save point of an activity or graph node, by its save-point type.
    void savePointOf(AGNode& node, CountedPointer<AGData>& data);
    CountedPointer<CSupervisor> supervisor() const;

    unsigned m_uid;
    QX::Mutex m_lock;
    QX::Condition m_runDone{m_lock};
    bool m_bInCheck = false;
    std::atomic<bool> m_bStopped{false};
    std::atomic<bool> m_bAbort{false};
    std::list<Range> m_preFetchList;
    // Walk state: the run's thread only.
    IAssetPrediction rt_predictedPath;
    std::list<NodePtr> m_graphStack;
    std::set<const AGNode*> m_visited;
    std::set<const AGNode*> m_stopAt;
    unsigned m_maxDepth = 0;
    bool m_bDeferredMet = false;
    NodePtr m_followingActivity;
};

} // namespace superengine
