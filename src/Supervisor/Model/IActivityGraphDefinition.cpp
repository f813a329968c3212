/*
 * Holds a sub-graph as named start points and finds its other nodes by walking from them. The node
 * and activity lists are caches, built when first asked for and dropped by the methods that change
 * the start points. Execute picks a start point, passes through the nodes in between and executes
 * the first activity it meets. The factory replaces deferred definitions with loaded ones: two
 * static maps keyed by oid hold the loads under way and the definitions retrieved, and both
 * background and immediate requests consult them. Methods call one another with their mutex held,
 * so the definition's mutex and the factory's must allow the same thread to lock again.
 */
#include "Supervisor/Model/IActivityGraphDefinition.h"

#include <unordered_set>
#include <vector>

#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

// The thread policy that background loads are submitted to; ClearCachedDeferrals stops it by the
// same name.
const QXString<char> IActivityGraphDefinitionFactory::cm_strDefer("defer");
// Loads submitted and not yet reported done, by oid. An entry here keeps RequestAsync from
// submitting the same oid twice. Guarded by sm_mutex.
std::map<unsigned, CountedPointer<ADeferralWork>> IActivityGraphDefinitionFactory::sm_alreadyRequested;
// Definitions already loaded, by oid, guarded by sm_mutex. Graph nodes that ask for the same oid
// are given the same object.
std::map<unsigned, CountedPointer<IActivityGraphDefinition>>
    IActivityGraphDefinitionFactory::sm_alreadyRetrieved;

IActivityGraphDefinition::IActivityGraphDefinition() : AActivityDefinition("AG") {}

IActivityGraphDefinition::IActivityGraphDefinition(const String& nodeType, const String& name,
                                                   const String& description, unsigned oid)
    : AActivityDefinition(nodeType, name, description, oid) {}

IActivityGraphDefinition::~IActivityGraphDefinition() {
    QX::MutexLock hold(m_mutex);
    clearCache();
    NodeList children;
    buildNodeList(children, false);
    // Nodes hold counted references to their followers, so a ring such as A to B and back to A
    // would never be freed. Cutting the links breaks it, while `children` keeps each node alive
    // until the loop is done. Nested definitions are not walked; each cuts its own nodes when it
    // goes.
    for (const auto& node : children)
        node->RemoveFollowers();
    children.clear();
    m_startPoints.clear();
}

namespace {
// One step of the depth-first walk: the nodes still to look at from one node.
struct GraphWalkFrame {
    std::vector<CountedPointer<AGNode>> work;
    size_t next = 0;
};

// Appends `node` and what it reaches to `list`, `inList` holding the same nodes for the membership test. The
// order is that of a recursive walk that follows each node's nested graph nodes (recursing), then its
// followers, skipping what is listed by the time it is reached; an explicit stack keeps long chains off the
// call stack.
void graphWalkFollow(IActivityGraphDefinition::NodeList& list, std::unordered_set<const AGNode*>& inList,
                     const CountedPointer<AGNode>& node, bool recurse) {
    if (!node || inList.count(node.get()))
        return;
    std::vector<GraphWalkFrame> stack;
    auto enter = [&](const CountedPointer<AGNode>& entered) {
        list.push_back(entered);
        inList.insert(entered.get());
        GraphWalkFrame frame;
        if (recurse && entered->isGraphNode()) {
            if (auto nested = static_cast<IActivityGraph*>(entered.get())->definition()) {
                // The nested list is itself recursive and so already complete. Its nodes are
                // listed and marked at once, and the loop below then passes over them instead of
                // entering them.
                for (const auto& inner : nested->GetNodeList()) {
                    frame.work.push_back(inner);
                    if (inList.insert(inner.get()).second)
                        list.push_back(inner);
                }
            }
        }
        // Followers come after the nested nodes. With A followed by B and D, and B by C, the list
        // becomes A, B, C, D, because B's frame is worked off before A's next entry.
        AGNode::NodeList followers;
        entered->GetFollowers(followers);
        frame.work.insert(frame.work.end(), followers.begin(), followers.end());
        stack.push_back(std::move(frame));
    };
    enter(node);
    while (!stack.empty()) {
        GraphWalkFrame& top = stack.back();
        if (top.next == top.work.size()) {
            stack.pop_back();
            continue;
        }
        // Copied out, with `next` already moved on, because enter() pushes onto the stack and may
        // move its frames, after which `top` is no longer valid.
        CountedPointer<AGNode> candidate = top.work[top.next++];
        if (candidate && !inList.count(candidate.get()))
            enter(candidate);
    }
}
} // namespace

void IActivityGraphDefinition::FollowPath(NodeList& list, const CountedPointer<AGNode>& node, bool recurse) {
    std::unordered_set<const AGNode*> inList;
    // What the list holds beforehand counts as visited, so the walk neither lists those nodes
    // again nor goes on through them.
    inList.reserve(list.size());
    for (const auto& present : list)
        inList.insert(present.get());
    if (node && inList.count(node.get())) {
        // Listed already: the node is appended again, as a direct call does, but not followed.
        list.push_back(node);
        return;
    }
    graphWalkFollow(list, inList, node, recurse);
}

// One set serves all start points, so a node reached from two of them is listed once, at its first
// place. A start point without a node adds nothing.
void IActivityGraphDefinition::buildNodeList(NodeList& list, bool recurse) {
    std::unordered_set<const AGNode*> inList;
    for (const auto& [name, start] : m_startPoints)
        graphWalkFollow(list, inList, CountedPointer<AGNode>(start), recurse);
}

void IActivityGraphDefinition::buildActivityList(const NodeList& nodes, ActivityList& activities) {
    for (const auto& node : nodes)
        if (node->isActivity())
            activities.push_back(
                CountedPointer<AActivity>(shareCounted(static_cast<AActivity*>(node.get()))));
}

// An empty list counts as not built, so a definition without nodes is walked again at each call.
// The result refers to the cache itself, which clearCache empties; code that may change the graph
// while it loops has to copy the list first, as searchForDescendant does.
const IActivityGraphDefinition::NodeList& IActivityGraphDefinition::GetNodeList() {
    QX::MutexLock hold(m_mutex);
    if (m_nodeList.empty())
        buildNodeList(m_nodeList, true);
    return m_nodeList;
}

const IActivityGraphDefinition::ActivityList& IActivityGraphDefinition::GetActivityList() {
    QX::MutexLock hold(m_mutex);
    if (m_activityList.empty())
        buildActivityList(GetNodeList(), m_activityList);
    return m_activityList;
}

// Lists this definition's own level: a nested graph node appears as one node, without its
// contents.
const IActivityGraphDefinition::NodeList& IActivityGraphDefinition::GetChildNodeList() {
    QX::MutexLock hold(m_mutex);
    if (m_childNodeList.empty())
        buildNodeList(m_childNodeList, false);
    return m_childNodeList;
}

const IActivityGraphDefinition::ActivityList& IActivityGraphDefinition::GetChildActivityList() {
    QX::MutexLock hold(m_mutex);
    if (m_childActivityList.empty())
        buildActivityList(GetChildNodeList(), m_childActivityList);
    return m_childActivityList;
}

// Unless `startPointsOnly` is set, a name that is no start point may also be that of a child
// activity. A start node leading to that activity is then made and added to the map, so the lookup
// can change the graph and drop the caches, and the next call finds the start point directly.
CountedPointer<IJoinNode> IActivityGraphDefinition::GetStartingPoint(const String& name,
                                                                     bool startPointsOnly) {
    QX::MutexLock hold(m_mutex);
    auto found = m_startPoints.find(name);
    // An entry may hold no node, as streamOut can store one, and then counts as not found.
    if (found != m_startPoints.end() && found->second)
        return found->second;
    if (startPointsOnly)
        return nullptr;
    // Holds the activity by a reference of its own, because AddStartNode below empties the list it
    // was found in.
    CountedPointer<AActivity> target;
    for (const auto& activity : GetChildActivityList()) {
        if (activity->name() == name) {
            target = activity;
            break;
        }
    }
    if (!target)
        return nullptr;
    CountedPointer<IJoinNode> start(new IJoinNode(IJoinNode::kStart));
    start->UserId(m_userId);
    start->AddFollower(CountedPointer<AGNode>(target));
    AddStartNode(name, start);
    return start;
}

CountedPointer<IJoinNode> IActivityGraphDefinition::GetDefaultStartingPoint() {
    QX::MutexLock hold(m_mutex);
    auto found = m_startPoints.find(m_defaultStart);
    return found == m_startPoints.end() ? nullptr : found->second;
}

void IActivityGraphDefinition::AddStartNode(const CountedPointer<IJoinNode>& node) {
    AddStartNode(node ? node->name() : String(), node);
}

// The first name added becomes the default while none is set. A name already in the map gets the
// new node.
void IActivityGraphDefinition::AddStartNode(const String& name, const CountedPointer<IJoinNode>& node) {
    QX::MutexLock hold(m_mutex);
    clearCache();
    if (m_defaultStart.empty())
        m_defaultStart = name;
    m_startPoints[name] = node;
}

// Unlike AddStartNode, this keeps the node already stored under a name and leaves the default
// start alone, so a caller such as consume sets the default itself.
void IActivityGraphDefinition::AddStartNodeMap(const StartMap& map) {
    QX::MutexLock hold(m_mutex);
    clearCache();
    for (const auto& entry : map)
        m_startPoints.insert(entry);
}

void IActivityGraphDefinition::RemoveStartNode(const String& name) {
    QX::MutexLock hold(m_mutex);
    clearCache();
    m_startPoints.erase(name);
    // When the default goes, the first name left in the map takes its place. With none left the
    // default is empty, and the next AddStartNode sets it again.
    if (name == m_defaultStart)
        m_defaultStart = m_startPoints.empty() ? String() : m_startPoints.begin()->first;
}

void IActivityGraphDefinition::ClearStartNodes() {
    QX::MutexLock hold(m_mutex);
    clearCache();
    m_startPoints.clear();
    m_defaultStart.clear();
}

// The name is not checked against the map; while it is missing there, GetDefaultStartingPoint
// returns null.
void IActivityGraphDefinition::SetDefaultStartNode(const String& name) {
    QX::MutexLock hold(m_mutex);
    m_defaultStart = name;
}

IActivityGraphDefinition::String IActivityGraphDefinition::defaultStart() const {
    QX::MutexLock hold(m_mutex);
    return m_defaultStart;
}

void IActivityGraphDefinition::clearCache() {
    QX::MutexLock hold(m_mutex);
    m_nodeList.clear();
    m_activityList.clear();
    m_childNodeList.clear();
    m_childActivityList.clear();
}

// Clears this level first, so the child list used for going down is built afresh. A graph node
// whose definition is this one is skipped, as it would call back here without end.
void IActivityGraphDefinition::flushCaches() {
    QX::MutexLock hold(m_mutex);
    clearCache();
    for (const auto& activity : GetChildActivityList())
        if (activity->isGraphNode())
            if (auto nested = static_cast<IActivityGraph*>(activity.get())->definition())
                if (nested.get() != this)
                    nested->flushCaches();
}

void IActivityGraphDefinition::forgetOids() {
    QX::MutexLock hold(m_mutex);
    m_oid = 0;
    for (const auto& node : GetChildNodeList())
        node->forgetOids();
}

void IActivityGraphDefinition::UserId(unsigned userId) {
    QX::MutexLock hold(m_mutex);
    m_userId = userId;
    for (const auto& node : GetChildNodeList())
        node->UserId(userId);
}

void IActivityGraphDefinition::consume(IActivityGraphDefinition& other) {
    // Without this test the definition would end up empty, since the last step clears the start
    // points of `other`.
    if (&other == this)
        return;
    StartMap points;
    {
        // The content is copied out while `other` is locked, and this definition is locked inside
        // that.
        QX::MutexLock holdOther(other.m_mutex);
        AActivityDefinition::operator=(other);
        points = other.m_startPoints;
        QX::MutexLock hold(m_mutex);
        m_defaultStart = other.m_defaultStart;
    }
    AddStartNodeMap(points);
    // Emptied because its destructor cuts the followers of the nodes it can reach, which by now
    // belong to this definition.
    other.ClearStartNodes();
}

void IActivityGraphDefinition::setDeferred(bool deferred) {
    QX::MutexLock hold(m_mutex);
    m_deferred = deferred;
}

void IActivityGraphDefinition::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor || ASupervisorVisitor::alreadyVisited(this, visited))
        return;
    if (!visitor->VisitActivityGraphDefinition(this))
        return;
    NodeList children;
    {
        // The children are listed afresh and copied under the lock, then visited without it, so a
        // visitor may change the graph without disturbing the loop.
        QX::MutexLock hold(m_mutex);
        clearCache();
        children = GetChildNodeList();
    }
    for (const auto& node : children)
        node->Accept(visitor, visited);
}

void IActivityGraphDefinition::streamIn(Request& r) const {
    QX::MutexLock hold(m_mutex);
    AActivityDefinition::streamIn(r);
    // The start points go out as a count followed by pairs of name and node number. The nodes
    // themselves are written by the graph stream, so they have to be in the node map before this
    // runs.
    r << m_defaultStart << static_cast<unsigned>(m_startPoints.size());
    for (const auto& [name, node] : m_startPoints)
        r << name << AGNodeFactory::PutNode(CountedPointer<AGNode>(node));
}

void IActivityGraphDefinition::streamOut(Request& r) {
    QX::MutexLock hold(m_mutex);
    AActivityDefinition::streamOut(r);
    unsigned count = 0;
    r >> m_defaultStart >> count;
    clearCache();
    // Entries are read one by one, so a count larger than the data ends at the stream's end.
    for (unsigned i = 0; i < count; ++i) {
        String name;
        unsigned key = 0;
        r >> name >> key;
        CountedPointer<AGNode> node;
        AGNodeFactory::GetNode(key, node);
        CountedPointer<IJoinNode> start;
        if (node) {
            auto* join = dynamic_cast<IJoinNode*>(node.get());
            // A decision node passes the cast to a join node too, so it takes a test of its own to
            // refuse it as a start point.
            if (!join || join->isDecision())
                throw IException(IException::kCurriculumData,
                                 "A start point of the stream is not a join node.");
            start = shareCounted(join);
        }
        // A number that yields no node still makes an entry, with a null start that lookups and
        // walks pass over.
        m_startPoints[name] = start;
    }
}

// Looks here first, then in nested graphs down to `depth` levels, where 1 means this definition
// alone. Each level puts its own name in front as the call returns: if S is found in C, inside B,
// inside A, the path grows from C, S to B, C, S and then A, B, C, S.
bool IActivityGraphDefinition::searchForDescendant(const String& startName, int depth, const String& ownName,
                                                   PathList& path) {
    if (depth <= 0)
        return false;
    QX::MutexLock hold(m_mutex);
    if (GetStartingPoint(startName, false)) {
        path.clear();
        path.push_front(startName);
        path.push_front(ownName);
        return true;
    }
    if (depth == 1)
        return false;
    // Copied because the search below may add a start point, and that empties the cached lists.
    const ActivityList children = GetChildActivityList();
    for (const auto& child : children) {
        if (!child->isGraphNode())
            continue;
        auto nested = static_cast<IActivityGraph*>(child.get())->definition();
        if (!nested || nested.get() == this)
            continue;
        if (nested->searchForDescendant(startName, depth - 1, child->name(), path)) {
            path.push_front(ownName);
            return true;
        }
    }
    return false;
}

// Starts at the tag the host has for this activity, or at the default start when it has none.
void IActivityGraphDefinition::Execute(const CountedPointer<AActivity>& activity) {
    CountedPointer<ASupervisorHost> host = ASupervisorHost::forUser(UserId());
    CountedPointer<AGData> data = host->GetData();
    String tag;
    if (!host->getStartTag(activity->name(), tag, data))
        tag = defaultStart();
    Execute(activity, tag);
}

void IActivityGraphDefinition::Execute(const CountedPointer<AActivity>& activity, const String& startName) {
    CountedPointer<IJoinNode> start = GetStartingPoint(startName, false);
    CountedPointer<ASupervisorHost> host = ASupervisorHost::forUser(UserId());
    const String activityName = activity->name();
    if (!start) {
        PathList path;
        if (searchForDescendant(startName, 3, activityName, path)) {
            CountedPointer<AGData> data = host->GetData();
            // Each name on the path gets the next one as its start tag. For A, B, C, S this sets A
            // to B, B to C and C to S, so each nested graph, when it is executed in turn, finds
            // the tag that leads one level further down.
            for (auto it = path.begin(); std::next(it) != path.end(); ++it)
                host->setStartTag(*it, *std::next(it), data);
            // The second name is a child activity of this definition, so a start point leading to
            // it is made if there is none yet.
            start = GetStartingPoint(*std::next(path.begin()), false);
            QX_LOG(AppLog::kNote, "Supervisor", "IActivityGraphDefinition", "Execute",
                   "We have found a starting point in the descendant of this node ("
                       << activityName << "), not " << startName);
        } else {
            // Here a real start point is required: the default name is not matched against child
            // activities.
            const String fallback = defaultStart();
            QX_LOG(AppLog::kNote, "Supervisor", "IActivityGraphDefinition", "Execute",
                   "We are reverting to the default starting point (" << fallback << "), not " << startName);
            start = GetStartingPoint(fallback, true);
        }
        if (!start) {
            QX_LOG(AppLog::kError, "Supervisor", "IActivityGraphDefinition", "Execute",
                   "We could not find a starting point for this node (" << activityName << "), trying to run "
                                                                        << startName);
            host->RunDefaultActivity();
            return;
        }
    }
    // Comes after the search, so an activity with no place to start is not begun before the
    // default activity takes over.
    host->BeginNewActivity(activity);
    bool failed = false;
    CountedPointer<AGNode> from(activity);
    CountedPointer<AGNode> next = start->Traverse(from, true, failed);
    from = CountedPointer<AGNode>(start);
    // Passes through joins, links and decisions until an activity, the end of the path or a
    // failure. Each node is told which one it was reached from, the first being the activity
    // itself.
    while (!failed && next && !next->isActivity()) {
        CountedPointer<AGNode> after = next->Traverse(from, true, failed);
        from = std::move(next);
        next = std::move(after);
    }
    if (failed) {
        CountedPointer<ASupervisorHost> loggedIn = ASupervisorHost::loggedIn();
        // A false answer ends the run quietly, so the box and the log-off below are left to
        // whoever made the claim.
        if (!loggedIn->claimFailureReport())
            return;
        showNetworkFailureBox(activityName);
        QX_LOG(AppLog::kError, "", "", "", "Logging off from IActivityGraphDefinition::Execute");
        loggedIn->RunLogoff();
        return;
    }
    // The activity found may itself be a graph node, whose Execute leads back into this method one
    // level down. A path that ends without an activity completes the enclosing one.
    if (next)
        next->Execute();
    else
        host->CompleteActivity(activity, true);
}

void IActivityGraphDefinition::bringLocal(const CountedPointer<IActivityGraph>& graph, bool immediate) {
    if (!graph)
        return;
    CountedPointer<IActivityGraphDefinition> definition = graph->definition();
    if (!definition || !definition->isDeferred())
        return;
    if (immediate)
        IActivityGraphDefinitionFactory::RequestImmediate(definition->oid(), graph);
    else
        IActivityGraphDefinitionFactory::RequestAsync(definition->oid(), graph);
}

CountedPointer<AActivityDefinition> IActivityGraphDefinitionFactory::Create() const {
    return CountedPointer<AActivityDefinition>(new IActivityGraphDefinition());
}

// `out` is left as it was when the oid is not in the map.
bool IActivityGraphDefinitionFactory::isCached(unsigned oid, CountedPointer<IActivityGraphDefinition>& out) {
    QX::MutexLock hold(sm_mutex);
    auto found = sm_alreadyRetrieved.find(oid);
    if (found == sm_alreadyRetrieved.end())
        return false;
    out = found->second;
    return true;
}

bool IActivityGraphDefinitionFactory::isActive(unsigned oid) {
    QX::MutexLock hold(sm_mutex);
    return sm_alreadyRequested.count(oid) != 0;
}

void IActivityGraphDefinitionFactory::cacheIt(unsigned oid,
                                              const CountedPointer<IActivityGraphDefinition>& definition) {
    QX::MutexLock hold(sm_mutex);
    sm_alreadyRetrieved[oid] = definition;
}

void IActivityGraphDefinitionFactory::markDone(unsigned oid, bool ok) {
    // Lives outside the locked block so that the work's reference is let go after the mutex, not
    // while it is held.
    CountedPointer<ADeferralWork> finished;
    {
        QX::MutexLock hold(sm_mutex);
        auto found = sm_alreadyRequested.find(oid);
        if (found != sm_alreadyRequested.end()) {
            finished = std::move(found->second);
            sm_alreadyRequested.erase(found);
        }
    }
    // The message goes out even when the oid had no entry, for instance after ClearCachedDeferrals
    // took the map away.
    CountedPointer<VDictionary> argument(new VDictionary());
    (*argument)["oid"] = IVariant(oid);
    (*argument)["status"] = IVariant(ok);
    IThreadMessage::Post("Super", "LoadDef", IVariant(argument));
}

void IActivityGraphDefinitionFactory::RequestAsync(unsigned oid,
                                                   const CountedPointer<IActivityGraph>& graph) {
    if (oid == 0 || !graph)
        return;
    CountedPointer<ADeferralWork> submitted;
    {
        QX::MutexLock hold(sm_mutex);
        CountedPointer<IActivityGraphDefinition> cached;
        // A definition loaded earlier is handed to the node at once, with no new work.
        if (isCached(oid, cached)) {
            graph->definition(cached);
            return;
        }
        if (sm_alreadyRequested.count(oid))
            return;
        submitted = ASupervisorHost::forUser(graph->UserId())->MakeDeferralWork(graph->UserId(), oid);
        if (!submitted)
            return;
        // Entered before the work is submitted, because it may finish on another thread straight
        // away. If markDone ran first, the entry added afterwards would stay and block later
        // requests for this oid.
        sm_alreadyRequested[oid] = submitted;
    }
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(cm_strDefer);
    // The policy is given a raw pointer, so dupl is called on its behalf while `submitted` still
    // holds the work.
    SmartBody::dupl(submitted.get());
    policy->submit(submitted.get());
}

// Returns when the node has its definition or the attempt has failed. It tries the cache, then
// waits for a load already under way, and otherwise loads on the calling thread. Failure is not
// returned: the node simply stays deferred, which is what IActivityGraph::Execute tests for.
void IActivityGraphDefinitionFactory::RequestImmediate(unsigned oid,
                                                       const CountedPointer<IActivityGraph>& graph) {
    if (oid == 0 || !graph)
        return;
    const unsigned userId = graph->UserId();
    CountedPointer<IActivityGraphDefinition> cached;
    CountedPointer<ADeferralWork> inFlight;
    {
        QX::MutexLock hold(sm_mutex);
        if (isCached(oid, cached)) {
            graph->definition(cached);
            return;
        }
        QX::MutexLock nested(sm_mutex);
        auto found = sm_alreadyRequested.find(oid);
        if (found != sm_alreadyRequested.end()) {
            // An entry without work has nothing to wait for, so it is removed and the load is done
            // here.
            if (found->second)
                inFlight = found->second;
            else
                sm_alreadyRequested.erase(found);
        }
    }
    if (inFlight) {
        // Never wait holding the factory mutex: the work takes it to report that it is done.
        CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(cm_strDefer);
        // A waiting load is moved to the front first, or this thread would sit behind the loads
        // queued before it. One that is neither pending nor running is not waited for.
        const ADeferralWork::State state = inFlight->state();
        if (state == ADeferralWork::kPending) {
            CountedPointer<Work> item(inFlight);
            policy->makeHighestPriority(item);
            inFlight->Wait();
        } else if (state == ADeferralWork::kRunning) {
            inFlight->Wait();
        }
        // The finished load is not asked for its result; the cache is where the definition is
        // picked up.
        if (isCached(oid, cached)) {
            graph->definition(cached);
            return;
        }
        // The state is read again, since the one taken before the wait is out of date. Any state
        // but cancelled means the load had its chance, and it is not tried a second time.
        if (inFlight->state() != ADeferralWork::kCancelled) {
            QX_LOG(AppLog::kCritical, "Supervisor", "IActivityGraphDefinitionFactory", "RequestImmediate",
                   "Unexpected condition: Waited for a deferral to be done, and it wasn't cached when we "
                   "finished "
                   "waiting for oid = "
                       << oid << "\n\tSo - there was probably an error loading from the network.");
            return;
        }
        // The load waited for was dropped unrun (the deferred loads were cleared meanwhile, at a log-off):
        // the definition is loaded here.
    }
    // Another request may have given the node its definition in the meantime.
    if (!graph->isDeferred())
        return;
    CountedPointer<IActivityGraphDefinition> loaded;
    const bool ok = ASupervisorHost::forUser(userId)->LoadDeferred(userId, oid, loaded, true);
    QX::MutexLock hold(sm_mutex);
    // The load ran without the factory mutex, so the node is tested again under it. If it got a
    // definition meanwhile, that one stays and the one loaded here is neither cached nor used.
    if (ok && loaded && graph->isDeferred()) {
        cacheIt(oid, loaded);
        graph->definition(loaded);
    }
}

void IActivityGraphDefinitionFactory::ClearCachedDeferrals() {
    // The maps are swapped into these locals so that their contents are released after the mutex.
    // Freeing a definition locks it and walks its nodes, which should not happen with the factory
    // locked.
    std::map<unsigned, CountedPointer<ADeferralWork>> requested;
    std::map<unsigned, CountedPointer<IActivityGraphDefinition>> retrieved;
    // The policy is stopped before the mutex is taken: stopping waits for running loads, which take the mutex
    // to report that they are done.
    ThreadManager::ClearPolicy(cm_strDefer);
    {
        QX::MutexLock hold(sm_mutex);
        QX_LOG(AppLog::kDebug, "Supervisor", "IActivityGraphDefinitionFactory", "ClearCachedDeferrals",
               "Clearing alreadyRequested.");
        requested.swap(sm_alreadyRequested);
        QX_LOG(AppLog::kDebug, "Supervisor", "IActivityGraphDefinitionFactory", "ClearCachedDeferrals",
               "Clearing alreadyRetrieved.");
        retrieved.swap(sm_alreadyRetrieved);
        QX_LOG(AppLog::kDebug, "Supervisor", "IActivityGraphDefinitionFactory", "ClearCachedDeferrals",
               "Finished with ClearCachedDeferrals.");
    }
    // A load the stopped policy dropped will never run: whoever waits for one (a load asked for at once while
    // this ran) is let go, and loads the definition itself.
    for (auto& entry : requested)
        if (entry.second)
            entry.second->Cancel();
}

Request& operator<<(Request& r, const CountedPointer<IActivityGraphDefinition>& definition) {
    return r << CountedPointer<AActivityDefinition>(definition);
}

Request& operator>>(Request& r, CountedPointer<IActivityGraphDefinition>& definition) {
    // Read through the base type because the stream names the kind of definition, which need not
    // be a graph.
    CountedPointer<AActivityDefinition> read(definition);
    r >> read;
    if (!read) {
        definition = nullptr;
        return r;
    }
    auto* graph = dynamic_cast<IActivityGraphDefinition*>(read.get());
    if (!graph)
        throw IException(IException::kCurriculumData, "The stream holds a definition of another kind.");
    // The caller's pointer changes after the kind has been checked, so it keeps its old value when
    // the exception is thrown.
    definition = graph;
    return r;
}
