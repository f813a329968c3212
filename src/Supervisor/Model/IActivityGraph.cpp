/*
 * Implements a node that looks like one activity from outside and opens onto a sub-graph held in a
 * shared definition. Traverse and Predict go past it to the follower, while Execute applies its
 * data, has a deferred definition loaded and then enters the sub-graph. The user id and the
 * forgetting of oids are passed down to the definition. The definition pointer is read and set
 * under the node's mutex, but the definition itself is called through a copied pointer once that
 * mutex is released, because definitions lock their nodes.
 */
#include "Supervisor/Model/IActivityGraph.h"

#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Model/AGStreamBridge.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"

IActivityGraph::IActivityGraph() : AActivity(IActivityGraphFactory::cm_strType) {}

IActivityGraph::~IActivityGraph() = default;

void IActivityGraph::streamIn(Request& r) const {
    AGNode::streamIn(r);
    streamActivityIn(r);
    r << definition();
}

void IActivityGraph::streamOut(Request& r) {
    AGNode::streamOut(r);
    streamActivityOut(r);
    CountedPointer<IActivityGraphDefinition> read;
    // Read into a local pointer and set through definition(), which takes the lock and passes the
    // node's user id on.
    r >> read;
    definition(read);
}

const AActivity::String& IActivityGraph::description() const {
    CountedPointer<IActivityGraphDefinition> definition = this->definition();
    if (!definition)
        return String::cm_empty;
    QX::MutexLock hold(definition->mutex());
    return definition->description();
}

CountedPointer<AActivityDefinition> IActivityGraph::getBaseDefinition() const {
    return CountedPointer<AActivityDefinition>(definition());
}

const AActivityDefinition& IActivityGraph::getBaseDefinitionRef() const {
    QX::MutexLock hold(mutex());
    if (!m_definition)
        throwNoDefinition();
    return *m_definition;
}

void IActivityGraph::setBaseDefinition(const CountedPointer<AActivityDefinition>& definition) {
    if (!definition) {
        this->definition(nullptr);
        return;
    }
    // This test is what makes the static_cast below valid. When it turns a definition away, the
    // one already held stays.
    if (!definition->isGraph())
        return;
    this->definition(shareCounted(static_cast<IActivityGraphDefinition*>(definition.get())));
}

const AActivity::String& IActivityGraph::getActivityName() const {
    // The definition's lock is never taken under the node lock: definitions lock their nodes.
    CountedPointer<IActivityGraphDefinition> definition = this->definition();
    if (!definition)
        return name();
    QX::MutexLock holdDefinition(definition->mutex());
    return definition->name();
}

// The pointer and the user id are taken together under the node lock, but the id is passed on
// after it is released, since the definition locks itself and then calls its nodes.
void IActivityGraph::definition(const CountedPointer<IActivityGraphDefinition>& definition) {
    unsigned userId;
    {
        QX::MutexLock hold(mutex());
        m_definition = definition;
        userId = m_userId;
    }
    // A node with id 0 leaves the definition's own id as it is; with id 7, the definition and the
    // nodes below it become 7.
    if (definition && userId != 0)
        definition->UserId(userId);
}

CountedPointer<IActivityGraphDefinition> IActivityGraph::definition() const {
    QX::MutexLock hold(mutex());
    return m_definition;
}

// The id travels down the tree: the definition gives it to its child nodes, and a graph node among
// them comes back through this method for its own definition.
void IActivityGraph::UserId(unsigned userId) {
    AGNode::UserId(userId);
    if (auto definition = this->definition())
        definition->UserId(userId);
}

void IActivityGraph::forgetOids() {
    AGNode::forgetOids();
    if (auto definition = this->definition())
        definition->forgetOids();
}

void IActivityGraph::bringLocal(bool immediate) {
    if (definition())
        IActivityGraphDefinition::bringLocal(shareCounted(this), immediate);
}

bool IActivityGraph::FetchData(AGData& data, int priority) {
    if (isDeferred()) {
        if (priority > 0) {
            bringLocal(true);
            // Definitions further up may have cached node lists that were built from the deferred
            // placeholder. Flushing from the schedule's root makes them walk the new content.
            const CountedPointer<IActivityGraph>& schedule =
                ASupervisorHost::forUser(UserId())->GetSchedule();
            if (schedule)
                if (auto root = schedule->definition())
                    root->flushCaches();
        }
    }
    return MAssetAware::FetchData(data, priority);
}

// Passes the sub-graph by without entering it. `failed` is set here but not cleared, and the
// follower is returned even on failure, so the caller has to test `failed` before it goes on.
CountedPointer<AGNode> IActivityGraph::Traverse(const CountedPointer<AGNode>&, bool apply, bool& failed) {
    if (apply) {
        CountedPointer<AGData> data = ASupervisorHost::forUser(UserId())->GetData();
        if (!data || !applyData(*data, true, IAssetPrediction::dummy))
            failed = true;
    }
    return follower();
}

CountedPointer<AGNode> IActivityGraph::Predict(const CountedPointer<AGNode>&, AGData& data,
                                               IAssetPrediction& prediction) {
    applyData(data, false, prediction);
    CountedPointer<IActivityGraphDefinition> definition = this->definition();
    // A node with no definition at all still goes on to its follower; a deferred one ends the
    // prediction.
    if (definition && definition->isDeferred())
        return nullptr;
    return follower();
}

void IActivityGraph::Execute() {
    // This reference keeps the node alive until Execute returns, whatever the calls below release.
    CountedPointer<IActivityGraph> self = shareCounted(this);
    CountedPointer<ASupervisorHost> host = ASupervisorHost::forUser(UserId());
    if (CountedPointer<AGData> data = host->GetData())
        applyData(*data, true, IAssetPrediction::dummy);
    // Copied because getActivityName returns a reference into the definition, and bringLocal may
    // replace that definition.
    const String activityName = getActivityName();
    if (isDeferred()) {
        QX_LOG(AppLog::kNote, "Supervisor", "IActivityGraph", "Execute",
               "Trying to execute a deferred activity graph. Bringing " << activityName << " local.");
        // The immediate request comes back after the load has ended, well or badly, so asking
        // isDeferred again tells how it went.
        bringLocal(true);
        if (isDeferred())
            QX_LOG(AppLog::kCritical, "Supervisor", "IActivityGraph", "Execute",
                   "Attempting to execute " << activityName
                                            << ", but bringLocal() failed. Running default activity.");
        else
            QX_LOG(AppLog::kNote, "Supervisor", "IActivityGraph", "Execute",
                   "Finished bringLocal for " << activityName);
    }
    if (isDeferred()) {
        QX_LOG(AppLog::kCritical, "Supervisor", "IActivityGraph", "Execute",
               "Error recovery: Running default activity.");
        host->RunDefaultActivity();
        IThreadMessage::Post("Super", "ExecuteError", IVariant(activityName));
        return;
    }
    definition()->Execute(CountedPointer<AActivity>(self));
}

CountedPointer<AGNode> IActivityGraph::Clone() {
    CountedPointer<IActivityGraph> copy(new IActivityGraph());
    copy->AActivity::operator=(*this);
    // Fetched before the copy is locked, so the two node locks are not held together. Both nodes
    // then share one definition object, and a change to the sub-graph shows in both.
    CountedPointer<IActivityGraphDefinition> shared = definition();
    QX::MutexLock hold(copy->mutex());
    // Set directly, since definition() would also pass the copy's user id down into the shared
    // definition.
    copy->m_definition = shared;
    return CountedPointer<AGNode>(std::move(copy));
}

// The visited set ends the walk where a graph leads back to itself. When the visitor answers false
// for this node, its definition and activity information are skipped, but the asset part has been
// visited by then.
void IActivityGraph::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor || ASupervisorVisitor::alreadyVisited(this, visited))
        return;
    MAssetAware::Accept(visitor, visited);
    if (!visitor->VisitActivityGraph(this))
        return;
    if (auto definition = this->definition())
        definition->Accept(visitor, visited);
    if (auto info = getActivityInfo())
        info->Accept(visitor, visited);
}

CountedPointer<AGNode> IActivityGraphFactory::Create() const {
    return CountedPointer<AGNode>(new IActivityGraph());
}

// Has to run before the first graph is read, since streams name nodes by type and the registry
// throws for a name that has no factory.
void registerNodeFactories() {
    AGNodeFactory::RegisterFactory(new IStartNodeFactory());
    AGNodeFactory::RegisterFactory(new IStopNodeFactory());
    AGNodeFactory::RegisterFactory(new ILinkNodeFactory());
    AGNodeFactory::RegisterFactory(new ISoftJoinNodeFactory());
    AGNodeFactory::RegisterFactory(new IDecisionNodeFactory());
    AGNodeFactory::RegisterFactory(new IActivityFactory());
    AGNodeFactory::RegisterFactory(new ISubjectFactory());
    AGNodeFactory::RegisterFactory(new ITopicFactory());
    AGNodeFactory::RegisterFactory(new ILessonFactory());
    AGNodeFactory::RegisterFactory(new IActivityGraphFactory());
    AActivityDefinitionFactory::RegisterFactory(new IActivityGraphDefinitionFactory());
    AEvaluationAlgorithmFactory::RegisterFactory(new IAGAdHocAlgorithmFactory());
    AGStreamBridge::install();
}
