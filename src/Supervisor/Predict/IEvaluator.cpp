// The evaluator object, its abort and stop protocol, and the walk ahead of the learner.
#include "Supervisor/Predict/IEvaluator.h"

#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

// Simulates the route ahead of a learner on a copy of the learner data and holds the flags by
// which other threads interrupt it. predictPath calls itself node by node: a graph goes on
// m_graphStack and is entered at its starting point, and a path that runs out pops the stack and
// goes on behind the graph it left. Downloads gather in rt_predictedPath, the activity reached in
// m_followingActivity. The run flags change under the re-entrant m_lock; the walk state belongs to
// the running thread and needs resetWalk before a walk.
#define EVAL_LOG(level, fn, text) QX_LOG(level, "Supervisor", "IEvaluator", fn, text)

namespace superengine {

namespace {

// Null selects the plain IEvaluator in make. Release store and acquire load pair up, so a thread
// that sees a maker also sees what was written before its installation.
std::atomic<IEvaluator::Maker> g_evaluatorMaker{nullptr};

// Set on a "prediction" worker while it runs one of the evaluator's runs: an evaluator whose last reference
// goes there must not stop the policy it runs on.
thread_local bool t_onPredictionWorker = false;

// The definition's name, read under the definition's lock.
QXString<char> definitionName(IActivityGraph& graph) {
    CountedPointer<IActivityGraphDefinition> definition = graph.definition();
    if (!definition)
        return QXString<char>();
    QX::MutexLock hold(definition->mutex());
    return definition->name();
}

} // namespace

void IEvaluator::markPredictionWorker() {
    t_onPredictionWorker = true;
}

IEvaluator::IEvaluator(unsigned uid) : m_uid(uid) {}

// Ends a run in progress before the members go away. AbortCurrentPrediction takes m_lock again,
// which needs a re-entrant mutex. The policy is cleared only if the evaluator was not stopped
// earlier and this thread is not a prediction worker.
IEvaluator::~IEvaluator() {
    QX::MutexLock guard(m_lock);
    const bool wasStopped = m_bStopped.exchange(true);
    m_bAbort = true;
    m_runDone.broadcast();
    AbortCurrentPrediction(true);
    if (!wasStopped && !t_onPredictionWorker)
        IEvaluator::StopPredictionChecks();
    m_runDone.broadcast();
}

void IEvaluator::installMaker(Maker maker) {
    g_evaluatorMaker.store(maker, std::memory_order_release);
}

CountedPointer<IEvaluator> IEvaluator::make(unsigned userId) {
    if (Maker maker = g_evaluatorMaker.load(std::memory_order_acquire))
        return maker(userId);
    return CountedPointer<IEvaluator>(new IEvaluator(userId));
}

CountedPointer<CSupervisor> IEvaluator::supervisor() const {
    // Never makes an instance: a run outliving its learner's Supervisor finds none and ends.
    return CSupervisor::find(m_uid);
}

bool IEvaluator::inCheck() {
    QX::MutexLock guard(m_lock);
    return m_bInCheck;
}

void IEvaluator::CheckPredictionSoon() {
    QX::MutexLock guard(m_lock);
}

// Without a run in progress it returns and leaves m_bAbort alone. With `wait` it must not be
// called from the run itself: only endRun clears m_bInCheck, so that run would wait for itself.
void IEvaluator::AbortCurrentPrediction(bool wait) {
    QX::MutexLock guard(m_lock);
    EVAL_LOG(AppLog::kDebug, "AbortCurrentPrediction", "Calling while m_bInCheck = " << m_bInCheck);
    if (!m_bInCheck)
        return;
    m_bAbort = true;
    if (!wait)
        return;
    while (m_bInCheck) {
        // Set again in each round, because another run may have begun between two wake-ups and
        // beginRun clears the flag.
        m_bAbort = true;
        if (m_runDone.wait(5, 0))
            EVAL_LOG(AppLog::kDebug, "AbortCurrentPrediction",
                     "Prediction signaled. m_bInCheck = " << m_bInCheck);
        else
            EVAL_LOG(AppLog::kDebug, "AbortCurrentPrediction",
                     "Waiting for previous prediction to complete.");
    }
}

void IEvaluator::StopPredictionChecks() {
    QX::MutexLock guard(m_lock);
    m_bStopped = true;
    {
        // Released while the policy is cleared, because a run that is ending needs m_lock in
        // endRun. m_bStopped is already set, so requests arriving in this gap are turned away.
        QX::MutexUnlock released(m_lock);
        ThreadManager::ClearPolicy("prediction");
    }
    if (m_bInCheck)
        EVAL_LOG(AppLog::kWarning, "StopPredictionChecks",
                 "Unexpected state in IEvaluator. Verify shutdown.");
}

// The graph stack stays as the caller prepared it, and m_bDeferredMet is left to beginRun.
// m_stopAt holds a bare address that is only compared, so the caller must keep `stopAt` alive
// during the walk.
void IEvaluator::resetWalk(const NodePtr& stopAt) {
    m_maxDepth = kWalkLimit;
    m_followingActivity = nullptr;
    rt_predictedPath.clear();
    m_visited.clear();
    m_stopAt.clear();
    if (stopAt)
        m_stopAt.insert(stopAt.get());
}

// --- save points
// ----------------------------------------------------------------------------------------------

void IEvaluator::setSavePoint(bool bAll, CountedPointer<AGData>& data) {
    if (m_graphStack.size() < 2)
        return;
    CountedPointer<CSupervisor> super = supervisor();
    if (!super)
        return;
    auto inner = m_graphStack.begin();
    auto outer = inner++;
    // With the stack A, B, C this records B as the start tag of A and C as that of B; without
    // `bAll` it records only B for A, and a stack of two records nothing.
    for (; inner != m_graphStack.end(); outer = inner++) {
        if (!bAll && std::next(inner) == m_graphStack.end())
            break;
        if (*outer && *inner)
            super->setStartTag((*outer)->name(), (*inner)->name(), data);
    }
}

void IEvaluator::savePointOf(AGNode& node, CountedPointer<AGData>& data) {
    auto* activity = dynamic_cast<AActivity*>(&node);
    if (!activity)
        return;
    switch (activity->savePointType()) {
    case AActivity::kIncludeAll:
    case AActivity::kSaveAllNoLog:
        setSavePoint(true, data);
        break;
    case AActivity::kIncludeParent:
    case AActivity::kParentNoLog:
        setSavePoint(false, data);
        break;
    default:
        break;
    }
}

// --- the walk
// -------------------------------------------------------------------------------------------------

namespace {

// Runs one nested step; an IException is logged as a warning and thrown on, anything else is logged and
// becomes IException code 2 with `replacement`.
template <class Step, class Message>
void guardedStep(Step step, Message caughtText, const QXString<char>& unknownText,
                 const QXString<char>& replacement) {
    // Steps nest, so a failure deep in the walk is logged again at each enclosing level on its way
    // out.
    try {
        step();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Supervisor", "IEvaluator", "predictPath", caughtText(e));
        throw IException(e);
    } catch (...) {
        QX_LOG(AppLog::kWarning, "Supervisor", "IEvaluator", "predictPath", unknownText);
        throw IException(IException::kNotFound, replacement);
    }
}

} // namespace

void IEvaluator::predictPath(const NodePtr& node, const NodePtr& from, CountedPointer<AGData>& data,
                             unsigned depth, bool alternate) {
    const unsigned U = depth + 1;
    // With m_maxDepth 100, depths 0 to 99 do work and depth 100 returns; more than 200 collected
    // downloads also end the walk. An abort takes effect here, at the next nested call.
    if (U > m_maxDepth || rt_predictedPath.downloads().size() > 2u * m_maxDepth ||
        m_bAbort.load(std::memory_order_acquire) || m_bStopped.load(std::memory_order_acquire) ||
        m_bDeferredMet || !data)
        return;
    NodePtr cur = node;
    NodePtr prev = from;
    bool failed = false;
    if (depth == 0) {
        if (!cur)
            return;
        // A plain start node is passed over and the walk begins with its follower, so the start
        // node's own downloads are not collected at this point. A graph is entered instead.
        if (!cur->isGraphNode())
            cur = cur->Traverse(prev, false, failed);
    }
    if (!cur) {
        // The path inside the innermost graph has ended: go on with the follower of the graphs left.
        try {
            // With the stack G, H and a path ending in H, H is popped and asked for its follower;
            // if it has none, G is asked next, with H as the node come from. An empty stack ends
            // the walk with m_followingActivity unset.
            while (!cur) {
                if (m_graphStack.empty())
                    return;
                NodePtr g = m_graphStack.back();
                m_graphStack.pop_back();
                if (!g)
                    return;
                // Leaving a stop graph counts as reaching it, which is how a range over one whole
                // graph ends.
                if (m_stopAt.count(g.get())) {
                    m_followingActivity = g;
                    return;
                }
                NodePtr next = g->Traverse(prev, false, failed);
                prev = g;
                cur = next;
            }
        } catch (const IException& e) {
            EVAL_LOG(AppLog::kWarning, "predictPath", "Caught " << e << ", while popping stack!");
            throw IException(e);
        } catch (...) {
            EVAL_LOG(AppLog::kWarning, "predictPath", "Caught unknown exception while popping stack!");
            throw IException(IException::kNotFound, "Error traversing while popping stack.");
        }
    }
    // A node is handled once per walk, so a loop in the curriculum ends here and not at the depth
    // limit.
    if (!m_visited.insert(cur.get()).second)
        return;
    if (m_stopAt.count(cur.get())) {
        if (cur->isActivity())
            m_followingActivity = cur;
        return;
    }
    // The walk's goal is a plain activity below the first level. Zero makes the next nested call
    // return, yet this call still runs on to Predict with the activity itself.
    if (U >= 2 && cur->isActivity() && !cur->isGraphNode()) {
        m_followingActivity = cur;
        m_maxDepth = 0;
    }
    if (cur->isGraphNode()) {
        auto* graph = static_cast<IActivityGraph*>(cur.get());
        CountedPointer<IActivityGraphDefinition> definition = graph->definition();
        if (definition && definition->isDeferred()) {
            graph->bringLocal(false);
            m_bDeferredMet = true;
            return;
        }
        // Pushed first, because setSavePoint reads the stack and the pair ending in this graph
        // must be on it.
        m_graphStack.push_back(cur);
        graph->applyData(*data, false, rt_predictedPath);
        if (!alternate)
            savePointOf(*cur, data);
        if (!definition)
            return;
        CountedPointer<AGNode> start;
        String tag;
        CountedPointer<CSupervisor> super = supervisor();
        CountedPointer<IJoinNode> point;
        // A recorded tag may lead to no starting point; the default one is then used. Tags that
        // setSavePoint recorded earlier on this walk went into the same `data`.
        if (super && super->getStartTag(cur->name(), tag, data))
            point = definition->GetStartingPoint(tag, false);
        if (!point)
            point = definition->GetDefaultStartingPoint();
        if (!point)
            return;
        start = NodePtr(point);
        const String graphName = definitionName(*graph);
        guardedStep([&] { predictPath(start, cur, data, U, alternate); },
                    [&](const IException& e) {
                        StringStream text;
                        text << "Caught " << e << ", for graph node " << graphName
                             << ": Predicting start point: " << start->name();
                        return text.str();
                    },
                    "Caught unknown exception for graph node " + graphName +
                        ": Predicting start point: " + start->name(),
                    "Graph: " + graphName);
        return;
    }
    if (cur->isActivity() && !alternate)
        savePointOf(*cur, data);
    if (cur->isDecision()) {
        auto* decision = static_cast<IDecisionNode*>(cur.get());
        guardedStep(
            [&] {
                CountedPointer<IAGDecisionResult> result;
                // A null `next` is no error: the nested call takes it as the end of the path and
                // pops the graph stack.
                NodePtr next = decision->PredictPrimary(result, *data, rt_predictedPath);
                predictPath(next, cur, data, U, alternate);
            },
            [&](const IException& e) {
                StringStream text;
                text << "Caught " << e << ", for decision node " << cur->name() << ": Predicting primary!";
                return text.str();
            },
            "Caught unknown exception for decision node " + cur->name() + ": Predicting primary!",
            "Decision: " + cur->name());
        return;
    }
    guardedStep(
        [&] {
            NodePtr next = cur->Predict(prev, *data, rt_predictedPath);
            predictPath(next, cur, data, U, alternate);
        },
        [&](const IException& e) {
            StringStream text;
            text << "Caught " << e << ", for " << cur->type() << " node " << cur->name();
            return text.str();
        },
        "Caught unknown exception for " + cur->type() + " node " + cur->name(), "Node: " + cur->name());
}

} // namespace superengine
