/*
 * Implements the follower handling and the walk step of a join node. Traverse (live data) and
 * Predict (given data) both apply the node's own assets and values first, then let choose pick the
 * next node; for a soft node choose goes on to getReplacement, which resolves an activity path
 * through the supervisor host. The join type and the single follower are the shared state, guarded
 * by the node's mutex. A follower that is removed is moved out under the lock and passed to
 * releaseLater after it.
 */
#include "Supervisor/Model/IJoinNode.h"

#include "Net/Wire/Request.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {
// Indexed by the Type value, so the order must follow the enum: kSoft is 4 and entry 4 is "soft".
// A new type needs an entry here and a new upper bound in both mapping functions.
const char* const kJoinTypeNames[] = {"undefined", "start", "stop", "link", "soft", "trans"};
}

IJoinNode::IJoinNode(Type type) : AJoinNode("undefined") {
    setType(type);
}

IJoinNode::IJoinNode(const char* type) : AJoinNode("undefined") {
    // A null pointer becomes the empty text and so gives kUndefined instead of an exception.
    setType(MapStringToType(type ? String(type) : String()));
}

IJoinNode::~IJoinNode() {
    releaseLater(std::move(m_follower));
}

const char* IJoinNode::MapTypeToString(Type type) {
    // Guards the array index below; streamOut also calls this just to reject a bad type byte.
    if (type < kUndefined || type > kTrans)
        throw IException(IException::kCurriculumData,
                         "Error converting type to string: IJoinNode::MapTypeToString");
    return kJoinTypeNames[type];
}

IJoinNode::Type IJoinNode::MapStringToType(const String& text) {
    if (text.empty())
        return kUndefined;
    for (int32_t i = kUndefined; i <= kTrans; ++i)
        if (text == kJoinTypeNames[i])
            return static_cast<Type>(i);
    throw IException(IException::kCurriculumData,
                     "Error converting string to type: IJoinNode::MapStringToType");
}

bool IJoinNode::setType(Type type) {
    // Looked up before anything changes, so an out-of-range type throws and leaves the node as it
    // was.
    const char* typeName = MapTypeToString(type);
    CountedPointer<AGNode> released;
    {
        QX::MutexLock hold(mutex());
        // Only the change to stop drops the follower; a change from link to soft, for example,
        // keeps it.
        if (type == kStop && type != m_joinType)
            released = std::move(m_follower);
        m_joinType = type;
        m_type = typeName;
    }
    releaseLater(std::move(released));
    return true;
}

IJoinNode::Type IJoinNode::joinType() const {
    QX::MutexLock hold(mutex());
    return m_joinType;
}

CountedPointer<AGNode> IJoinNode::follower() const {
    QX::MutexLock hold(mutex());
    return m_follower;
}

bool IJoinNode::AddFollower(const CountedPointer<AGNode>& follower) {
    QX::MutexLock hold(mutex());
    // Test and store share one lock, so of two threads adding at once one gets false. A follower
    // is not replaced: it has to be removed first.
    if (!follower || m_follower || m_joinType == kStop)
        return false;
    m_follower = follower;
    return true;
}

bool IJoinNode::RemoveFollower(const CountedPointer<AGNode>& follower) {
    CountedPointer<AGNode> released;
    {
        QX::MutexLock hold(mutex());
        // Compares by identity. Null is refused first, or it would match an empty follower and
        // answer true.
        if (!follower || m_follower.get() != follower.get())
            return false;
        released = std::move(m_follower);
    }
    releaseLater(std::move(released));
    return true;
}

void IJoinNode::RemoveFollowers() {
    CountedPointer<AGNode> released;
    {
        QX::MutexLock hold(mutex());
        released = std::move(m_follower);
    }
    releaseLater(std::move(released));
}

void IJoinNode::GetFollowers(NodeList& followers) const {
    QX::MutexLock hold(mutex());
    if (m_follower)
        followers.push_back(m_follower);
}

// A non-null `data` selects prediction, and `prediction` must then be non-null too, as it is
// dereferenced. An undefined node ends the walk even if it has a follower. A soft node jumps when
// predicting or applying; a mere look-ahead (Traverse without `apply`) gets the plain follower.
CountedPointer<AGNode> IJoinNode::choose(const CountedPointer<AGNode>& previous, bool apply, AGData* data,
                                         IAssetPrediction* prediction) {
    const Type type = joinType();
    CountedPointer<AGNode> next = follower();
    switch (type) {
    case kUndefined:
        return nullptr;
    case kSoft:
        if (data)
            return getReplacement(previous, next, *data, true, *prediction);
        return apply ? getReplacement(previous, next) : next;
    default:
        return next;
    }
}

CountedPointer<AGNode> IJoinNode::Traverse(const CountedPointer<AGNode>& previous, bool apply, bool& failed) {
    if (apply) {
        CountedPointer<AGData> data = ASupervisorHost::forUser(UserId())->GetData();
        // `failed` is only ever set to true, so the caller must start it at false. The next node
        // is still chosen after a failure.
        if (!data || !MAssetAware::applyData(*data, true, IAssetPrediction::dummy))
            failed = true;
    }
    return choose(previous, apply, nullptr, nullptr);
}

CountedPointer<AGNode> IJoinNode::Predict(const CountedPointer<AGNode>& previous, AGData& data,
                                          IAssetPrediction& prediction) {
    // Comes before choose so that the path is read from data this node has already updated. The
    // result is dropped because applyData answers true whenever it is not traversing.
    MAssetAware::applyData(data, false, prediction);
    return choose(previous, false, &data, &prediction);
}

void IJoinNode::Execute() {
    // Holds a reference to this node while the walk runs on, in case the last outside one goes
    // away meanwhile.
    CountedPointer<IJoinNode> self = shareCounted(this);
    bool failed = false;
    if (CountedPointer<AGNode> next = Traverse(nullptr, true, failed))
        next->Execute();
}

CountedPointer<AGNode> IJoinNode::getReplacement(const CountedPointer<AGNode>& previous,
                                                 const CountedPointer<AGNode>& follower) {
    CountedPointer<AGData> data = ASupervisorHost::forUser(UserId())->GetData();
    if (!data)
        return follower;
    // Only fills the parameter: with `predicting` false it is not used.
    IAssetPrediction prediction;
    return getReplacement(previous, follower, *data, false, prediction);
}

CountedPointer<AGNode> IJoinNode::getReplacement(const CountedPointer<AGNode>&,
                                                 const CountedPointer<AGNode>& follower, AGData& data,
                                                 bool predicting, IAssetPrediction& prediction) {
    static const String module("Supervisor");
    static const String key("goto");
    const bool fromValue = !data.isTransientDataNull(module, key);
    // The name counts only when "goto" is null. A "goto" holding empty text gives an empty path,
    // and so the follower.
    const String path = fromValue ? data.getTransientData(module, key).toString() : name();
    CountedPointer<AGNode> result;
    if (!path.empty()) {
        CountedPointer<ASupervisorHost> host = ASupervisorHost::forUser(UserId());
        // Cleared before the path is resolved, so the same value cannot redirect a later soft
        // node, even when resolving fails.
        if (fromValue)
            data.setTransientData(module, key, IVariant());
        if (predicting) {
            CountedPointer<AGNode> start;
            if (host->PredictActivityString(path, data, prediction, start))
                result = start;
        } else {
            QX_LOG(AppLog::kDebug, "Supervisor", "IJoinNode", "getReplacement",
                   "Traversing soft node to path " << path);
            ASupervisorHost::ActivityList hierarchy;
            CountedPointer<IJoinNode> start;
            if (host->TraverseActivityString(path, hierarchy, start, true)) {
                // The parent hierarchy changes only once the path has resolved; prediction never
                // sets it.
                host->SetParentHierarchy(hierarchy);
                result = CountedPointer<AGNode>(start);
            }
        }
    } else if (!predicting) {
        QX_LOG(AppLog::kNote, "Supervisor", "IJoinNode", "getReplacement",
               "Executing soft node but no path set!");
    }
    return result ? result : follower;
}

CountedPointer<AGNode> IJoinNode::Clone() {
    CountedPointer<IJoinNode> copy(new IJoinNode(joinType()));
    copy->AGNode::operator=(*this);
    // Set directly, since AddFollower would refuse on a stop node.
    copy->m_follower = follower();
    return CountedPointer<AGNode>(std::move(copy));
}

void IJoinNode::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor || ASupervisorVisitor::alreadyVisited(this, visited))
        return;
    // The asset-aware parts are visited before the node itself; the follower is not visited from
    // here.
    MAssetAware::Accept(visitor, visited);
    visitor->VisitJoinNode(this);
}

CountedPointer<AGNode> IJoinNodeFactory::Create() const {
    // The virtual type() supplies the name, so a derived factory needs only that; a name outside
    // the table makes the constructor throw.
    return CountedPointer<AGNode>(new IJoinNode(type()));
}

void IJoinNode::streamIn(Request& r) const {
    AGNode::streamIn(r);
    Type type;
    CountedPointer<AGNode> follower;
    {
        // Both are copied under one lock so that they belong together, and written after it is
        // released.
        QX::MutexLock hold(mutex());
        type = m_joinType;
        follower = m_follower;
    }
    r << static_cast<unsigned char>(type) << AGNodeFactory::PutNode(follower);
}

void IJoinNode::streamOut(Request& r) {
    AGNode::streamOut(r);
    unsigned char type = 0;
    unsigned key = 0;
    r >> type;
    (void)MapTypeToString(static_cast<Type>(type)); // IException 9218 outside 0 to 5
    // The reads follow the order of streamIn. The join fields are stored only after the type byte
    // has passed and the key has been looked up.
    r >> key;
    CountedPointer<AGNode> follower;
    AGNodeFactory::GetNode(key, follower);
    QX::MutexLock hold(mutex());
    m_joinType = static_cast<Type>(type);
    m_follower = follower;
}
