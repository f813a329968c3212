/*
 * Chooses where a graph walk goes next by testing conditions in order. A decision node holds an
 * algorithm, the algorithm holds an ordered list of result sets, and a result set pairs criteria
 * with a result that carries its own asset data and the follower node. Execute and Traverse work
 * on the user's live data and remember the choice, while Predict makes the same choice on data the
 * caller supplies. The stream functions at the end write and read this tree, and their field order
 * has to match pair by pair.
 */
#include "Supervisor/Model/IDecisionNode.h"

#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

// The follower goes to the release queue instead of being dropped by the member's own destructor.
IAGDecisionResult::~IAGDecisionResult() {
    AGNode::releaseLater(std::move(m_follower));
}

CountedPointer<AGNode> IAGDecisionResult::follower() const {
    QX::MutexLock hold(mutex());
    return m_follower;
}

void IAGDecisionResult::setFollower(const CountedPointer<AGNode>& follower) {
    QX::MutexLock hold(mutex());
    m_follower = follower;
}

// Stops at the result itself: the follower is not walked from here.
void IAGDecisionResult::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor || ASupervisorVisitor::alreadyVisited(this, visited))
        return;
    MAssetAware::Accept(visitor, visited);
    visitor->VisitResultNode(this);
}

IAGDecisionResult::String IAGDecisionResult::assetGroupName() const {
    static const String name("Decision Result");
    return name;
}

// A false return from VisitResultSet skips both the result and the criteria.
void ResultSet::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor || ASupervisorVisitor::alreadyVisited(this, visited))
        return;
    if (!visitor->VisitResultSet(this))
        return;
    if (m_result)
        m_result->Accept(visitor, visited);
    if (m_criteria)
        m_criteria->Accept(visitor, visited);
}

void AEvaluationAlgorithm::forgetOids() {
    QX::MutexLock hold(m_mutex);
    for (auto& resultSet : m_resultSets)
        if (resultSet)
            resultSet->forgetOid();
}

void AEvaluationAlgorithm::AddResultSet(const CountedPointer<ResultSet>& resultSet) {
    QX::MutexLock hold(m_mutex);
    m_resultSets.push_back(resultSet);
}

// The list is swapped out under the lock and destroyed after it is released, because destroying
// the sets can destroy results and hand followers on.
void AEvaluationAlgorithm::ClearResultSets() {
    ResultSetList old;
    {
        QX::MutexLock hold(m_mutex);
        old.swap(m_resultSets);
    }
}

// Returns a copy, so callers can loop without the lock while the counted pointers keep the sets
// alive.
AEvaluationAlgorithm::ResultSetList AEvaluationAlgorithm::resultSets() const {
    QX::MutexLock hold(m_mutex);
    return m_resultSets;
}

// The first set whose criteria are true wins, so list order is priority. With sets A (throws), B
// (false) and C (true), A counts as not chosen, B is passed over, and C's result is returned. When
// nothing matches, `result` keeps the value the caller passed in.
bool IAGAdHocAlgorithm::Evaluate(AGData& data, CountedPointer<IAGDecisionResult>& result, bool log) {
    const ResultSetList sets = resultSets();
    for (const auto& resultSet : sets) {
        if (!resultSet || !resultSet->criteria())
            continue;
        bool chosen = false;
        try {
            chosen = resultSet->criteria()->Evaluate(data).toBool();
        } catch (const IException& e) {
            QX_LOG(AppLog::kError, "Supervisor", "IAGAdHocAlgorithm", "Evaluate",
                   "Caught " << e.toString() << " while trying to evaluate criteria. Actual string follows.");
            // Turns on logging of the criteria text for this set, and the flag stays on for the
            // later sets of the same call.
            log = true;
        } catch (...) {
            QX_LOG(AppLog::kError, "Supervisor", "IAGAdHocAlgorithm", "Evaluate",
                   "Caught unknown exception while trying to evaluate criteria. Actual string follows.");
            log = true;
        }
        String text;
        if (log)
            resultSet->criteria()->PrintOn(text);
        if (chosen) {
            if (log)
                QX_LOG(AppLog::kDebug, "Supervisor", "IAGAdHocAlgorithm", "Evaluate",
                       "Criteria evaluated to true: '" << text << "'");
            // May be null even though the return value is true, since a set can match without
            // having a result.
            result = resultSet->result();
            return true;
        }
        if (log)
            QX_LOG(AppLog::kDebug, "Supervisor", "IAGAdHocAlgorithm", "Evaluate",
                   "Criteria evaluate to false: " << text << "'");
    }
    return false;
}

// There is no visited check for the algorithm itself; repeats are stopped further down, at the
// result sets.
void IAGAdHocAlgorithm::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor || !visitor->VisitAlgorithm(this))
        return;
    for (const auto& resultSet : resultSets())
        if (resultSet)
            resultSet->Accept(visitor, visited);
}

CountedPointer<AEvaluationAlgorithm> IAGAdHocAlgorithmFactory::Create() const {
    return CountedPointer<AEvaluationAlgorithm>(new IAGAdHocAlgorithm());
}

IDecisionNode::IDecisionNode() : AJoinNode(IDecisionNodeFactory::cm_strType) {}

// The results hand their followers to the node release queue when they go.
IDecisionNode::~IDecisionNode() = default;

void IDecisionNode::Algorithm(const CountedPointer<AEvaluationAlgorithm>& algorithm) {
    QX::MutexLock hold(mutex());
    m_algorithm = algorithm;
}

const CountedPointer<AEvaluationAlgorithm>& IDecisionNode::Algorithm() const {
    return m_algorithm;
}

// Followers belong to the results, so an edge can only be added together with a result set on the
// algorithm.
bool IDecisionNode::AddFollower(const CountedPointer<AGNode>&) {
    throw IException(IException::kRoutingDefinition, "Cannot call AddFollower on a decision.");
}

bool IDecisionNode::RemoveFollower(const CountedPointer<AGNode>&) {
    throw IException(IException::kRoutingDefinition, "Cannot call RemoveFollower on a decision.");
}

// Clears whole result sets, so the criteria go along with the followers. The node's lock covers
// only the copying of the pointer, not the clearing.
void IDecisionNode::RemoveFollowers() {
    CountedPointer<AEvaluationAlgorithm> algorithm;
    {
        QX::MutexLock hold(mutex());
        algorithm = m_algorithm;
    }
    if (algorithm)
        algorithm->ClearResultSets();
}

// Appends in result set order without looking for duplicates: two results leading to the same node
// add it twice.
void IDecisionNode::GetFollowers(NodeList& followers) const {
    QX::MutexLock hold(mutex());
    if (!m_algorithm)
        return;
    for (const auto& resultSet : m_algorithm->resultSets()) {
        if (!resultSet) {
            QX_LOG(AppLog::kError, "Supervisor", "IDecisionNode", "GetFollowers",
                   "This result should NOT be NULL!");
            continue;
        }
        if (!resultSet->result())
            continue;
        if (CountedPointer<AGNode> follower = resultSet->result()->follower())
            followers.push_back(follower);
    }
}

// Traverse calls this with the lock already held, so the mutex must allow the same thread to take
// it again.
void IDecisionNode::chooseFollower(bool log) {
    QX::MutexLock hold(mutex());
    CountedPointer<AGData> data = ASupervisorHost::forUser(m_userId)->GetData();
    CountedPointer<IAGDecisionResult> result;
    if (m_algorithm && data)
        m_algorithm->Evaluate(*data, result, log);
    // Stored even when null, so that an earlier choice does not outlive an evaluation that matched
    // nothing.
    m_chosenResult = result;
}

CountedPointer<IAGDecisionResult> IDecisionNode::chosenResult() const {
    QX::MutexLock hold(mutex());
    return m_chosenResult;
}

// The node's own data is applied before the choice, so the criteria see its effect; the chosen
// result's data follows. `failed` is only ever set, so the caller must start it at false. A
// failure does not stop the walk: the follower is still returned. Without `apply` the choice is
// made and remembered, but no data changes.
CountedPointer<AGNode> IDecisionNode::Traverse(const CountedPointer<AGNode>&, bool apply, bool& failed) {
    QX::MutexLock hold(mutex());
    CountedPointer<AGData> data = ASupervisorHost::forUser(m_userId)->GetData();
    if (apply && (!data || !MAssetAware::applyData(*data, true, IAssetPrediction::dummy)))
        failed = true;
    chooseFollower(apply);
    CountedPointer<IAGDecisionResult> chosen = m_chosenResult;
    CountedPointer<AGNode> next = chosen ? chosen->follower() : nullptr;
    if (apply && chosen) {
        // The lock is let go while the result's data is applied; the local `chosen` keeps the
        // result alive if m_chosenResult is replaced meanwhile.
        QX::MutexUnlock release(mutex());
        if (!data || !chosen->applyData(*data, true, IAssetPrediction::dummy))
            failed = true;
    }
    return next;
}

// Follows the same order as Traverse but works on the caller's data and leaves m_chosenResult
// alone. Returns null when there is no algorithm, no match, or a match without a result.
CountedPointer<AGNode> IDecisionNode::PredictPrimary(CountedPointer<IAGDecisionResult>& result, AGData& data,
                                                     IAssetPrediction& prediction) {
    QX::MutexLock hold(mutex());
    MAssetAware::applyData(data, false, prediction);
    if (!m_algorithm) {
        result = nullptr;
        return nullptr;
    }
    if (!m_algorithm->Evaluate(data, result, false) || !result)
        return nullptr;
    CountedPointer<IAGDecisionResult> chosen = result;
    {
        QX::MutexUnlock release(mutex());
        chosen->applyData(data, false, prediction);
    }
    return chosen->follower();
}

CountedPointer<AGNode> IDecisionNode::Predict(const CountedPointer<AGNode>&, AGData& data,
                                              IAssetPrediction& prediction) {
    CountedPointer<IAGDecisionResult> result;
    return PredictPrimary(result, data, prediction);
}

void IDecisionNode::Execute() {
    // Holds a reference until after the lock is released, in case running the follower drops the
    // last other reference to this node.
    CountedPointer<IDecisionNode> self = shareCounted(this);
    QX::MutexLock hold(mutex());
    bool failed = false;
    if (CountedPointer<AGNode> next = Traverse(nullptr, true, failed))
        next->Execute();
}

// Covers the results of all sets, not just the chosen one.
void IDecisionNode::AbortFetch() {
    MAssetAware::AbortFetch();
    QX::MutexLock hold(mutex());
    if (!m_algorithm)
        return;
    for (const auto& resultSet : m_algorithm->resultSets())
        if (resultSet && resultSet->result())
            resultSet->result()->AbortFetch();
}

// The copy shares the algorithm object, so a change to its result sets shows in both nodes. The
// remembered choice is not copied.
CountedPointer<AGNode> IDecisionNode::Clone() {
    CountedPointer<IDecisionNode> copy(new IDecisionNode());
    copy->AGNode::operator=(*this);
    QX::MutexLock hold(mutex());
    copy->m_algorithm = m_algorithm;
    return CountedPointer<AGNode>(std::move(copy));
}

void IDecisionNode::forgetOids() {
    AGNode::forgetOids();
    CountedPointer<AEvaluationAlgorithm> algorithm;
    {
        QX::MutexLock hold(mutex());
        algorithm = m_algorithm;
    }
    if (algorithm)
        algorithm->forgetOids();
}

// The algorithm is walked only if the visitor returns true for the node.
void IDecisionNode::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor || ASupervisorVisitor::alreadyVisited(this, visited))
        return;
    MAssetAware::Accept(visitor, visited);
    if (visitor->VisitDecisionNode(this) && m_algorithm)
        m_algorithm->Accept(visitor, visited);
}

CountedPointer<AGNode> IDecisionNodeFactory::Create() const {
    return CountedPointer<AGNode>(new IDecisionNode());
}

// Writes to the request, despite the name; streamOut is the reader. Text and list are copied under
// one lock, so they belong together and no lock is held while writing.
void AEvaluationAlgorithm::streamIn(Request& r) const {
    String text;
    ResultSetList resultSets;
    {
        QX::MutexLock hold(m_mutex);
        text = m_text;
        resultSets = m_resultSets;
    }
    r << text;
    r.writeCount(Request::kVector, resultSets.size());
    Request::SequenceScope inside(r);
    for (const auto& resultSet : resultSets)
        r << resultSet;
}

// Everything is read into locals first, so an exception while reading leaves the old text and sets
// in place.
void AEvaluationAlgorithm::streamOut(Request& r) {
    String text;
    r >> text;
    // An absent result set takes one byte (its presence flag), the least an entry can take.
    const uint32_t count = r.readCount(Request::kVector, 1);
    ResultSetList resultSets;
    {
        Request::SequenceScope inside(r);
        for (uint32_t i = 0; i < count; ++i) {
            CountedPointer<ResultSet> resultSet;
            r >> resultSet;
            resultSets.push_back(resultSet);
        }
    }
    QX::MutexLock hold(m_mutex);
    m_text = text;
    // The old sets end up in the local list, which is destroyed after the lock, being declared
    // before it.
    m_resultSets.swap(resultSets);
}

void IDecisionNode::streamIn(Request& r) const {
    AGNode::streamIn(r);
    CountedPointer<AEvaluationAlgorithm> algorithm;
    {
        QX::MutexLock hold(mutex());
        algorithm = m_algorithm;
    }
    // The pointer operator below writes a presence flag of its own. A node with an algorithm
    // therefore writes true, true, type name, fields; one without writes a single false. The
    // reader expects exactly this.
    r << static_cast<bool>(algorithm);
    if (algorithm)
        r << algorithm;
}

void IDecisionNode::streamOut(Request& r) {
    AGNode::streamOut(r);
    bool hasAlgorithm = false;
    r >> hasAlgorithm;
    CountedPointer<AEvaluationAlgorithm> algorithm;
    if (hasAlgorithm) {
        {
            QX::MutexLock hold(mutex());
            // Passing the current algorithm on makes the read fill that object in place rather
            // than create a new one.
            algorithm = m_algorithm;
        }
        r >> algorithm;
    }
    // With no algorithm in the stream, this sets the node's pointer to null.
    Algorithm(algorithm);
}

Request& operator<<(Request& r, const CountedPointer<AEvaluationAlgorithm>& algorithm) {
    r << static_cast<bool>(algorithm);
    if (algorithm) {
        r << algorithm->typeName();
        algorithm->streamIn(r);
    }
    return r;
}

// An absent algorithm leaves the caller's pointer as it was, unlike the result set and result
// readers, which set theirs to null.
Request& operator>>(Request& r, CountedPointer<AEvaluationAlgorithm>& algorithm) {
    bool present = false;
    r >> present;
    if (!present)
        return r;
    QXString<char> type;
    r >> type;
    // The type name matters only when an object has to be created, but it is read either way to
    // keep the stream in step.
    if (!algorithm)
        algorithm = AEvaluationAlgorithmFactory::Create(type);
    algorithm->streamOut(r);
    return r;
}

Request& operator<<(Request& r, const CountedPointer<ResultSet>& resultSet) {
    r << static_cast<bool>(resultSet);
    if (resultSet)
        r << resultSet->id() << resultSet->criteria() << resultSet->result();
    return r;
}

Request& operator>>(Request& r, CountedPointer<ResultSet>& resultSet) {
    bool present = false;
    r >> present;
    if (!present) {
        resultSet = nullptr;
        return r;
    }
    unsigned id = 0;
    CountedPointer<IAGDecisionCriteria> criteria;
    CountedPointer<IAGDecisionResult> result;
    r >> id >> criteria >> result;
    // Always a new object, built only after all three parts have been read.
    resultSet = CountedPointer<ResultSet>(new ResultSet(criteria, result, id));
    return r;
}

Request& operator<<(Request& r, const CountedPointer<IAGDecisionResult>& result) {
    r << static_cast<bool>(result);
    if (result) {
        // The follower is written as a node key, not as a nested node, and the key must come
        // before the result's fields.
        r << AGNodeFactory::PutNode(result->follower());
        result->streamIn(r);
    }
    return r;
}

Request& operator>>(Request& r, CountedPointer<IAGDecisionResult>& result) {
    bool present = false;
    r >> present;
    if (!present) {
        result = nullptr;
        return r;
    }
    unsigned key = 0;
    r >> key;
    CountedPointer<AGNode> follower;
    AGNodeFactory::GetNode(key, follower);
    // The follower is looked up by key first because the result takes it at construction; the
    // remaining fields are then read into the new object.
    CountedPointer<IAGDecisionResult> read(new IAGDecisionResult(follower));
    read->streamOut(r);
    result = read;
    return r;
}
