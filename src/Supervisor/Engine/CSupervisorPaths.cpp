// Activity paths and start points, start tags, stop points and ranges, transactions, the runtime context and
// the inactivity thresholds.
#include <algorithm>

#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IJoinNode.h"
#include "Supervisor/Status/UserStatus.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/IThreadMessage.h"

// Resolves dotted activity paths against the schedule's graphs, then starts, previews or bounds a
// run from the node they name. TraverseActivityString is the base: ParseActivityHierarchy collects
// the enclosing nodes, the last name selects a starting point, and ExecuteNewActivity puts the
// graphs on the stack before executing that point. Stop points are set before such a run begins.
// Transactions nest by a depth count, and the outermost pair does the work. State reached through
// active() is guarded by m_lock, which these methods take again while already holding it, so it
// must stay re-entrant.
#define PATH_LOG(level, fn, text) QX_LOG(level, "Supervisor", "CSupervisor", fn, text)

// Thresholds in seconds, shared by all Supervisors: 150 is two and a half minutes, 1200 is 20
// minutes and 14400 is four hours. HandleInactivity treats -1 as switched off.
std::atomic<int> CSupervisor::sm_nSecondsToIgnore{150};
std::atomic<int> CSupervisor::sm_nSecondsToLogout{1200};
std::atomic<int> CSupervisor::sm_nSecondsToShutdown{14400};

namespace {

// Gives null both for a null node and for a node that is not a graph, so callers need a single
// test before they descend.
IActivityGraph* asGraph(const CountedPointer<AActivity>& node) {
    return node ? dynamic_cast<IActivityGraph*>(node.get()) : nullptr;
}

// The names of a path split at each ".".
std::list<QXString<char>> namesOf(const QXString<char>& path) {
    // The result has at least one name: "A.B" gives "A" and "B", "A." gives "A" and an empty name,
    // and an empty path gives one empty name.
    std::list<QXString<char>> names;
    const std::string text(path);
    size_t from = 0;
    for (;;) {
        const size_t dot = text.find('.', from);
        names.emplace_back(text.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos)
            return names;
        from = dot + 1;
    }
}

} // namespace

// --- paths ------------------------------------------------------------------------------------------------

bool CSupervisor::TraverseActivityString(const String& path, ActivityList& hierarchy,
                                         CountedPointer<IJoinNode>& start, bool bLoadDeferred) {
    // Cleared first, so every failing return leaves the caller with a null start, whatever it
    // passed in.
    start = nullptr;
    if (path.empty())
        return false;
    const std::string text(path);
    const size_t dot = text.rfind('.');
    // The text before the last dot names the enclosing graphs and the rest names the starting
    // point. "Unit.Lesson.Intro" gives "Unit.Lesson" and "Intro"; plain "Intro" gives an empty
    // parent, so the point is looked up in the schedule itself and hierarchy stays as it was
    // passed in.
    const String parentPath(dot == std::string::npos ? std::string() : text.substr(0, dot));
    const String startName(dot == std::string::npos ? text : text.substr(dot + 1));
    CountedPointer<IActivityGraph> graph;
    if (!parentPath.empty()) {
        unsigned int oid = 0;
        if (!ParseActivityHierarchy(parentPath, hierarchy, bLoadDeferred, oid) || hierarchy.empty())
            return false;
        IActivityGraph* last = asGraph(hierarchy.back());
        if (!last)
            return false;
        graph = shareCounted(last);
    } else {
        graph = m_schedule;
        if (!graph)
            return false;
    }
    // ParseActivityHierarchy loads a graph only when it has to look inside it, so the last graph
    // of the path can still be deferred here.
    if (graph->isDeferred())
        graph->bringLocal(bLoadDeferred);
    CountedPointer<IActivityGraphDefinition> definition = graph->definition();
    // bringLocal may return with the graph still deferred. That counts as a failure, and the same
    // path can resolve on a later call once the graph is local.
    if (!definition || graph->isDeferred())
        return false;
    start = definition->GetStartingPoint(startName, false);
    return static_cast<bool>(start);
}

// Walks down from the schedule one name at a time and appends each matched child to hierarchy; the
// schedule itself is not appended. For "A.B", A is sought in the schedule's definition and B in
// A's. The list is not cleared first, and after a failure it keeps the nodes matched so far, so
// use it only when the result is true.
bool CSupervisor::ParseActivityHierarchy(const String& path, ActivityList& hierarchy, bool bLoadDeferred,
                                         unsigned int& deferredOid) {
    if (path.empty())
        return false;
    CountedPointer<IActivityGraph> graph = m_schedule;
    if (!graph)
        return false;
    const std::list<String> names = namesOf(path);
    for (auto it = names.begin(); it != names.end(); ++it) {
        // The children come from the graph's definition, so a deferred graph has to be brought
        // local before the name can be looked up.
        if (graph->isDeferred()) {
            QX_LOG(AppLog::kDebug, "Supervisor", "CSupervisor", "ParseActivityString",
                   "Performing deferred load for " << graph->getActivityName());
            graph->bringLocal(bLoadDeferred);
            if (graph->isDeferred()) {
                QX_LOG(AppLog::kWarning, "Supervisor", "CSupervisor", "ParseActivityString",
                       "Unable to Parse '" << path
                                           << "'. Try again soon.\nPerforming deferred load of the "
                                              "definition for: "
                                           << graph->getActivityName());
                CountedPointer<IActivityGraphDefinition> definition = graph->definition();
                // Tells the caller which definition is still to be loaded. The other failures
                // leave deferredOid untouched, so callers set it to 0 beforehand and can tell the
                // two cases apart.
                deferredOid = definition ? definition->oid() : 0;
                return false;
            }
        }
        CountedPointer<IActivityGraphDefinition> definition = graph->definition();
        CountedPointer<AActivity> child;
        if (definition)
            for (const CountedPointer<AActivity>& candidate : definition->GetChildActivityList())
                if (candidate && candidate->name() == *it) {
                    // The first child with the name wins; a later one with the same name cannot be
                    // reached by path.
                    child = candidate;
                    break;
                }
        if (!child) {
            QX_LOG(AppLog::kWarning, "Supervisor", "CSupervisor", "ParseActivityString",
                   "Unable to resolve " << *it << " to a node in " << path);
            return false;
        }
        hierarchy.push_back(child);
        // Only a node with names still to follow must be a graph; the last one may be any
        // activity. In "A.B", A must be a graph and B need not be.
        if (std::next(it) != names.end()) {
            IActivityGraph* next = asGraph(child);
            if (!next) {
                QX_LOG(AppLog::kWarning, "Supervisor", "CSupervisor", "ParseActivityString",
                       "Unable to resolve " << path << " past " << *it);
                return false;
            }
            graph = shareCounted(next);
        }
    }
    return true;
}

// A path that does not resolve still leads somewhere: the default activity is run and false is
// returned. An empty path takes the same way without the warning.
bool CSupervisor::ExecuteNewActivity(const String& path) {
    ActivityList hierarchy;
    CountedPointer<IJoinNode> start;
    if (TraverseActivityString(path, hierarchy, start, true)) {
        ExecuteNewActivity(hierarchy, start);
        return true;
    }
    if (!path.empty())
        PATH_LOG(AppLog::kWarning, "ExecuteNewActivity", "Unable to resolve activity for " << path);
    RunDefaultActivity();
    return false;
}

// The enclosing graphs must be on the stack before the start executes. When the chain after the
// start runs out, CompleteActivity completes the graph it finds on top and continues from there.
void CSupervisor::ExecuteNewActivity(ActivityList& hierarchy, CountedPointer<IJoinNode>& startNode) {
    SetParentHierarchy(hierarchy);
    if (!startNode)
        return;
    PATH_LOG(AppLog::kInfo, "ExecuteNewActivity", "Running new startpoint: " << startNode->name());
    startNode->Execute();
}

// Replaces the stack with the graphs of the hierarchy, outermost first. The lock is held
// throughout, so other users of m_lock cannot see the stack half built.
void CSupervisor::SetParentHierarchy(ActivityList& hierarchy) {
    QX::MutexLock guard(m_lock);
    // The old activities go first; otherwise the new graphs would be stacked on top of the ones
    // being left.
    completeAllActivities();
    for (const CountedPointer<AActivity>& node : hierarchy) {
        if (!asGraph(node))
            continue;
        // The learner's data is applied before the graph is begun, since beginning it can already
        // set a save point.
        if (m_data)
            node->applyData(*m_data, true, IAssetPrediction::dummy);
        BeginNewActivity(node);
    }
}

// Resolves a path as a run would, but executes nothing and leaves the stack alone. The nodes are
// applied to the caller's data with the caller's prediction, and startNode is written only on
// success.
bool CSupervisor::PredictActivityString(const String& path, AGData& data, IAssetPrediction& prediction,
                                        CountedPointer<AGNode>& startNode) {
    ActivityList hierarchy;
    CountedPointer<IJoinNode> start;
    if (!TraverseActivityString(path, hierarchy, start, false))
        return false;
    for (const CountedPointer<AActivity>& node : hierarchy)
        node->applyData(data, false, prediction);
    startNode = start;
    return true;
}

// Returns 0 when nothing has to be loaded first, otherwise the oid of the definition that is still
// deferred. A path that cannot be resolved also gives 0, with the three lists empty, so 0 alone
// does not prove that the path exists.
unsigned int CSupervisor::GetStartPoints(const String& path, std::list<String>& startPoints,
                                         std::list<String>& graphs, std::list<String>& hidden, bool bAll) {
    startPoints.clear();
    graphs.clear();
    hidden.clear();
    ActivityList hierarchy;
    unsigned int oid = 0;
    if (!ParseActivityHierarchy(path, hierarchy, false, oid)) {
        // An empty path stands for the schedule itself, which ParseActivityHierarchy rejects. Its
        // start points are listed here, and oid is still 0.
        if (path.empty() && m_schedule)
            if (CountedPointer<IActivityGraphDefinition> definition = m_schedule->definition())
                getStartPointsFrom(definition, startPoints, graphs, hidden, bAll);
        return oid;
    }
    IActivityGraph* last = hierarchy.empty() ? nullptr : asGraph(hierarchy.back());
    if (!last)
        return 0;
    // The parser does not load the last graph of a path, so that is done here before its
    // definition is read.
    if (last->isDeferred()) {
        last->bringLocal(false);
        PATH_LOG(AppLog::kInfo, "GetStartPoints", path << " has a deferred node: " << last->name());
        if (last->isDeferred()) {
            CountedPointer<IActivityGraphDefinition> definition = last->definition();
            return definition ? definition->oid() : 0;
        }
    }
    CountedPointer<IActivityGraphDefinition> definition = last->definition();
    if (definition)
        getStartPointsFrom(definition, startPoints, graphs, hidden, bAll);
    return 0;
}

void CSupervisor::getStartPointsFrom(CountedPointer<IActivityGraphDefinition>& definition,
                                     std::list<String>& startPoints, std::list<String>& graphs,
                                     std::list<String>& hidden, bool bAll) {
    if (!definition)
        return;
    { QX::MutexLock wait(definition->mutex()); } // a definition being filled in is complete afterwards
    const String defaultName = definition->defaultStart();
    // The default start goes first and is skipped in the loop below, so callers can take the front
    // of the list as the default. With default "Start" and points "Intro" and "Start", the list
    // becomes "Start", "Intro".
    startPoints.push_back(defaultName);
    for (const auto& entry : definition->GetStartingPoints())
        if (entry.first != defaultName)
            startPoints.push_back(entry.first);
    for (const CountedPointer<AActivity>& child : definition->GetChildActivityList()) {
        if (!child)
            continue;
        if (child->visible()) {
            // A visible graph goes to graphs. Any other visible child is itself a place to start
            // and is added unless a starting point already has its name.
            if (child->isGraphNode())
                graphs.push_back(child->name());
            else if (std::find(startPoints.begin(), startPoints.end(), child->name()) == startPoints.end())
                startPoints.push_back(child->name());
        } else if (bAll) {
            // Hidden children are reported only on request, graphs and other activities in the
            // same list.
            hidden.push_back(child->name());
        }
    }
}

// --- start tags -------------------------------------------------------------------------------------------

bool CSupervisor::getStartTag(const String& graphName, String& out, CountedPointer<AGData>& data) {
    if (graphName.empty() || !data)
        return false;
    // Start tags map a graph's name to the name of the child to resume in it. The lock spans the
    // lookup and the copy, so the entry cannot change in between for others who take the same
    // mutex.
    QX::MutexLock guard(data->mutex());
    CountedPointer<VDictionary> module = data->getData(cm_strStartTags);
    const auto found = module->find(graphName);
    if (found == module->end())
        return false;
    out = found->second.toString();
    // A tag stored as an empty string counts as no tag, although out has been overwritten by then.
    return !out.empty();
}

void CSupervisor::setStartTag(const String& graphName, const String& childName,
                              CountedPointer<AGData>& data) {
    if (!data)
        return;
    QX::MutexLock guard(data->mutex());
    if (!data->isDataNull(cm_strStartTags, graphName)) {
        // Setting the same child again must leave the deeper tags alone, because they still
        // describe the place within that child.
        if (data->getData(cm_strStartTags, graphName).toString() == childName)
            return;
        // A different child makes the old chain stale. With A to B, B to C and C to D stored,
        // setting A to X erases all three tags and then stores A to X.
        wipeStartTagsFrom(graphName, data);
    }
    data->setData(cm_strStartTags, graphName, IVariant(childName));
}

// Follows the tags as a chain, each value being the next key: with A to B and B to C stored,
// wiping from A erases A's tag, then B's, and ends at C, which has none.
void CSupervisor::wipeStartTagsFrom(const String& name, CountedPointer<AGData>& data) {
    if (!data)
        return;
    QX::MutexLock guard(data->mutex());
    String key = name;
    // Each erased key reads as absent afterwards, so a chain that loops back ends there.
    while (!data->isDataNull(cm_strStartTags, key)) {
        // The value is read before the erase, since it is the only link to the next key.
        const String next = data->getData(cm_strStartTags, key).toString();
        data->eraseData(cm_strStartTags, key);
        key = next;
    }
}

void CSupervisor::dumpStartTags(AGData& data) {
    QX::MutexLock guard(data.mutex());
    if (data.isDataNull(cm_strStartTags))
        return;
    for (const auto& entry : *data.getData(cm_strStartTags))
        PATH_LOG(AppLog::kDebug, "dumpStartTags", entry.first << ":\t\t" << entry.second.toString());
}

void CSupervisor::dumpStartTags() {
    CountedPointer<AGData> data = m_data;
    if (data)
        dumpStartTags(*data);
}

// --- stop points and ranges -------------------------------------------------------------------------------

void CSupervisor::clearStopActivities(bool bNotify) {
    String path;
    {
        // The path is read under the same lock as the clearing, so the message names the stack as
        // it stood at that moment.
        QX::MutexLock guard(m_lock);
        active().m_stopAfter = nullptr;
        active().m_stopBefore = nullptr;
        if (!bNotify)
            return;
        GetCurrentActivityPath(path);
    }
    const Tokens& t = tokens();
    IThreadMessage::Post(t.superClass, t.runStartEndFinished, IVariant(path));
}

bool CSupervisor::StopAtActivity(const String& path, bool bStopBefore) {
    // The old stop points are dropped before the path is resolved, so a failing call leaves none
    // set rather than those of an earlier run.
    clearStopActivities(false);
    ActivityList hierarchy;
    CountedPointer<IJoinNode> start;
    if (!TraverseActivityString(path, hierarchy, start, true) || !start)
        return false;
    bool failed = false;
    // The path names a starting point, but the stop must be an activity, so one step is taken from
    // the start. If that step reaches no node, or one that is not an activity, no stop is set.
    CountedPointer<AGNode> reached = start->Traverse(CountedPointer<AGNode>(), false, failed);
    if (!reached || !reached->isActivity())
        return false;
    QX::MutexLock guard(m_lock);
    if (bStopBefore) {
        PATH_LOG(AppLog::kDebug, "StopAtActivity",
                 "bStopBefore, TRUE. Setting StopAtActivity: " << reached->name());
        // CompleteActivity compares this node with the next one it is about to execute, so the run
        // ends before the node starts.
        active().m_stopBefore = reached;
    } else {
        PATH_LOG(AppLog::kDebug, "StopAtActivity",
                 "bStopBefore, FALSE. Setting StopAfterActivity: " << reached->name());
        // CompleteActivity compares this one with the activity being completed, so the run ends
        // once the activity is done.
        active().m_stopAfter = shareCounted(dynamic_cast<AActivity*>(reached.get()));
    }
    return true;
}

bool CSupervisor::ExecuteNewActivity(const String& startTag, const String& endTag, bool bStopBefore) {
    // With no end tag and bStopBefore set there is nothing to stop at, so the run is open-ended
    // and stops left by an earlier run must go.
    if (endTag.empty() && bStopBefore) {
        clearStopActivities(false);
        return ExecuteNewActivity(startTag);
    }
    // Without an end tag the start doubles as the end: the run stops after the first activity
    // reached from startTag.
    const String target = endTag.empty() ? startTag : endTag;
    bool set = StopAtActivity(target, bStopBefore);
    // Each attempt may bring deferred graphs local, so a later one can succeed where the first
    // failed. With the first call above, there are at most four attempts. They follow one another
    // without a pause.
    for (int n = 3; !set && n > 0; --n) {
        PATH_LOG(AppLog::kWarning, "ExecuteNewActivity",
                 "StopAtActivity failed to set [" << endTag << "] as a valid Stop Node for [" << startTag
                                                  << "]. Retrying... " << n);
        set = StopAtActivity(target, bStopBefore);
    }
    // Nothing is started without the requested stop, since the run would go on past its intended
    // end.
    if (!set) {
        PATH_LOG(AppLog::kWarning, "ExecuteNewActivity",
                 "StopAtActivity was unable to set a valid stop node! Stopping Execution...");
        return false;
    }
    return ExecuteNewActivity(startTag);
}

// --- transactions -----------------------------------------------------------------------------------------

void CSupervisor::beginTransaction() {
    QX::MutexLock guard(m_lock);
    // Only the step from 0 to 1 opens a transaction; nested calls just raise the count. Each begin
    // needs one commit or rollback to bring it down again.
    if (m_transactionDepth++ != 0)
        return;
    CountedPointer<VDictionary> context(new VDictionary);
    copyRuntimeContext(*context);
    // Logged before the log's own transaction opens, just as commit and rollback log after theirs
    // has closed, so these marker events stay outside it.
    superengine::ISuperLog::LogEvent("Begin Txn", superengine::ISuperLog::TransBegin, IVariant(context));
    // The transaction gets its own SuperState, copied from m_state. A commit puts it in m_state's
    // place and a rollback drops it.
    m_txnState = SmartPointer<SuperState>(new SuperState(*m_state));
    if (m_data)
        m_data->beginTransaction();
    superengine::ISuperLog::BeginTransaction();
    PATH_LOG(AppLog::kDebug, "beginTransaction", "Begin Transaction...");
}

void CSupervisor::commitTransaction() {
    QX::MutexLock guard(m_lock);
    // An unmatched commit is ignored and a nested one only lowers the count. After two begins, the
    // first commit goes from 2 to 1 and returns; the second reaches 0 and does the work.
    if (m_transactionDepth == 0 || --m_transactionDepth != 0)
        return;
    m_state = m_txnState;
    m_txnState = nullptr;
    if (m_data)
        m_data->commitTransaction();
    superengine::ISuperLog::CommitTransaction();
    CountedPointer<VDictionary> context(new VDictionary);
    copyRuntimeContext(*context);
    superengine::ISuperLog::LogEvent("Commit Txn", superengine::ISuperLog::TransCommit, IVariant(context));
    PATH_LOG(AppLog::kDebug, "commitTransaction", "Commit Transaction...");
}

void CSupervisor::rollbackTransaction() {
    QX::MutexLock guard(m_lock);
    // A nested rollback undoes nothing by itself; it only lowers the count, and the call that
    // reaches 0 decides. After begin, begin, rollback, commit, the outer commit still takes
    // effect.
    if (m_transactionDepth == 0 || --m_transactionDepth != 0)
        return;
    if (m_data)
        m_data->rollbackTransaction();
    superengine::ISuperLog::RollbackTransaction();
    // The context is copied before m_txnState is reset, while the transaction's state still
    // exists.
    CountedPointer<VDictionary> context(new VDictionary);
    copyRuntimeContext(*context);
    m_txnState = nullptr;
    superengine::ISuperLog::LogEvent("Rollback Txn", superengine::ISuperLog::TransRollback,
                                     IVariant(context));
    PATH_LOG(AppLog::kDebug, "rollbackTransaction", "Rollback Transaction...");
}

bool CSupervisor::inTransaction() const {
    QX::MutexLock guard(m_lock);
    return m_transactionDepth > 0;
}

void CSupervisor::abortTxnAtShutdown() {
    QX::MutexLock guard(m_lock);
    if (m_transactionDepth == 0)
        return;
    // Set straight to 0 however deep the nesting is, so a commit or rollback that arrives later is
    // ignored.
    m_transactionDepth = 0;
    m_txnState = nullptr;
    if (m_data)
        m_data->abortTxnAtShutdown();
    superengine::ISuperLog::AbortTxnAtShutdown();
    CountedPointer<VDictionary> context(new VDictionary);
    copyRuntimeContext(*context);
    superengine::ISuperLog::LogEvent("Abort Txn", superengine::ISuperLog::TransRollback, IVariant(context));
    PATH_LOG(AppLog::kDebug, "abortTxnAtShutdown", "Abort Transaction...");
}

// --- the runtime context ----------------------------------------------------------------------------------

void CSupervisor::setRuntimeContext(const VDictionary& context) {
    QX::MutexLock guard(m_lock);
    // Stores a copy, so the caller's dictionary can change or go away afterwards.
    active().m_runtimeContext = CountedPointer<VDictionary>(new VDictionary(context));
}

// Without overwrite, existing keys win: merging a=2 and b=3 into a=1 gives a=1 and b=3. With it,
// the result is a=2 and b=3.
void CSupervisor::mergeRuntimeContext(const VDictionary& entries, bool overwrite) {
    QX::MutexLock guard(m_lock);
    CountedPointer<VDictionary>& context = active().m_runtimeContext;
    if (!context) {
        context = CountedPointer<VDictionary>(new VDictionary(entries));
        return;
    }
    for (const auto& entry : entries)
        if (overwrite || context->count(entry.first) == 0)
            (*context)[entry.first] = entry.second;
}

// Returns false in one case only: the key exists and may not be overwritten. A missing context is
// created first.
bool CSupervisor::mergeRuntimeContext(const String& key, const IVariant& value, bool overwrite) {
    QX::MutexLock guard(m_lock);
    CountedPointer<VDictionary>& context = active().m_runtimeContext;
    if (!context)
        context = CountedPointer<VDictionary>(new VDictionary);
    else if (!overwrite && context->count(key) != 0)
        return false;
    (*context)[key] = value;
    return true;
}

// When there is no context or no such key, out is left as it was, so a caller may preset a
// default.
bool CSupervisor::getRuntimeContext(const String& key, IVariant& out) const {
    QX::MutexLock guard(m_lock);
    const CountedPointer<VDictionary>& context = active().m_runtimeContext;
    if (!context)
        return false;
    const auto found = context->find(key);
    if (found == context->end())
        return false;
    out = found->second;
    return true;
}

void CSupervisor::clearRuntimeContext() {
    QX::MutexLock guard(m_lock);
    active().m_runtimeContext = nullptr;
}

void CSupervisor::clearRuntimeContext(const String& key) {
    QX::MutexLock guard(m_lock);
    if (const CountedPointer<VDictionary>& context = active().m_runtimeContext)
        context->erase(key);
}

// Hands out a separate dictionary that can be read without the lock. Having no context gives an
// empty one, so old contents of out do not survive.
void CSupervisor::copyRuntimeContext(VDictionary& out) const {
    QX::MutexLock guard(m_lock);
    const CountedPointer<VDictionary>& context = active().m_runtimeContext;
    out = context ? VDictionary(*context) : VDictionary();
}

// --- inactivity -------------------------------------------------------------------------------------------

void CSupervisor::SetInactivityParams(int secondsToIgnore, int secondsToLogout, int secondsToShutdown) {
    // Each store is atomic but the three are not a unit: a reader on another thread can see a new
    // first value beside an old second one.
    sm_nSecondsToIgnore = secondsToIgnore;
    sm_nSecondsToLogout = secondsToLogout;
    sm_nSecondsToShutdown = secondsToShutdown;
}

void CSupervisor::GetInactivityParams(int& secondsToIgnore, int& secondsToLogout, int& secondsToShutdown) {
    secondsToIgnore = sm_nSecondsToIgnore;
    secondsToLogout = sm_nSecondsToLogout;
    secondsToShutdown = sm_nSecondsToShutdown;
}

// A logged-in user's Supervisor is handled by the log-off threshold and the shutdown threshold is
// not looked at. Without one, only the shutdown threshold applies. The resumed call reports the
// end of a pause and ends nothing.
void CSupervisor::HandleInactivity(int seconds, bool resumed) {
    CountedPointer<CSupervisor> supervisor;
    if (const std::optional<AuthToken> token = superengine::Session::installed().token())
        supervisor = find(token->user);
    // Dereferences supervisor without a test, so it may be called only in the branches where one
    // was found.
    auto setMode = [&](TimerMetrics::CurrentMode mode) {
        if (CountedPointer<superengine::UserStatus> status = supervisor->GetUserStatus())
            status->metrics().SetCurrentMode(mode);
    };
    if (resumed) {
        const int ignore = sm_nSecondsToIgnore;
        // Short pauses are not worth an event: with 150 set, 149 seconds returns here and 150 is
        // logged.
        if (ignore == -1 || seconds < ignore)
            return;
        if (supervisor) {
            setMode(TimerMetrics::kWork);
            superengine::ISuperLog::LogEvent("Inactivity Ended", superengine::ISuperLog::Inactivity,
                                             IVariant(static_cast<int32_t>(seconds)));
        } else {
            QX_LOG(AppLog::kDebug, "Supervisor", "CSupervisor", "HandleInactivity",
                   "Inactivity timer has reached " << seconds);
        }
        return;
    }
    if (supervisor) {
        setMode(TimerMetrics::kIdle);
        // Read once into a local, so the -1 test and the comparison use the same value even if the
        // setting changes meanwhile.
        const int logout = sm_nSecondsToLogout;
        if (logout != -1 && seconds >= logout) {
            QX_LOG(AppLog::kNote, "Supervisor", "CSupervisor", "HandleInactivity",
                   "Automatic logoff will occur. Timeout occurred after " << seconds);
            superengine::ISuperLog::LogEvent("Timeout", superengine::ISuperLog::Inactivity,
                                             IVariant(static_cast<int32_t>(seconds)));
            // Reaching the threshold again is harmless here: RunLogoff does not repeat a log-off
            // that already runs.
            supervisor->RunLogoff();
        }
        return;
    }
    const int shutdown = sm_nSecondsToShutdown;
    if (shutdown != -1 && seconds >= shutdown) {
        QX_LOG(AppLog::kNote, "Supervisor", "CSupervisor", "HandleInactivity",
               "Automatic shutdown will occur. Timeout occurred after " << seconds);
        RunAppShutdown();
    }
}
