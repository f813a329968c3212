/*
 * Holds an activity node's links and settings and takes it through prediction, fetching, execution
 * and streaming. The definition supplies the name, the action and further assets; the node
 * combines these with its own assets, so both have to be ready before the action runs. Execute
 * applies the learner's data, announces the activity to the supervisor host and then starts the
 * action or takes one of its failure paths. Threads share the fields under the node's mutex, and
 * several methods copy them out first so that calls to other objects are made without it.
 */
#include "Supervisor/Model/AActivity.h"

#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Model/ActivityFailure.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Values/IException.h"

const AActivity::String AActivity::cm_strNoSavePoint("N");
const AActivity::String AActivity::cm_strIncludeAll("A");
const AActivity::String AActivity::cm_strIncludeParent("P");
const AActivity::String AActivity::cm_strLogOnly("L");
const AActivity::String AActivity::cm_strSaveAllNoLog("S");
const AActivity::String AActivity::cm_strParentNoLog("H");

void showNetworkFailureBox(const QXString<char>& activity) {
    activityfailure::tellActivityCannotStart(activity, activityfailure::missingAssetsCause());
}

AActivity::SavePointType AActivity::StringToSavePointType(const String& text) {
    if (text == cm_strIncludeAll)
        return kIncludeAll;
    if (text == cm_strIncludeParent)
        return kIncludeParent;
    if (text == cm_strLogOnly)
        return kLogOnly;
    if (text == cm_strSaveAllNoLog)
        return kSaveAllNoLog;
    if (text == cm_strParentNoLog)
        return kParentNoLog;
    // "N" has no test of its own: it arrives here along with unknown texts such as "a".
    return kNoSavePoint;
}

AActivity::~AActivity() {
    // Handed over because a plain release by the member's destructor could nest one destructor in
    // the next along a chain of followers that have no other owner.
    releaseLater(std::move(m_follower));
}

AActivity& AActivity::operator=(const AActivity& other) {
    if (this == &other)
        return *this;
    AGNode::operator=(other);
    CountedPointer<AGNode> follower;
    SavePointType savePoint;
    bool visible;
    {
        // The fields are copied out under the other node's mutex and stored under this one's, so
        // these steps never hold both and two nodes assigned to each other at once cannot deadlock
        // here.
        QX::MutexLock hold(other.mutex());
        follower = other.m_follower;
        savePoint = other.m_savePoint;
        visible = other.m_visible;
    }
    QX::MutexLock hold(mutex());
    m_follower = follower;
    m_savePoint = savePoint;
    m_visible = visible;
    return *this;
}

bool AActivity::AddFollower(const CountedPointer<AGNode>& follower) {
    QX::MutexLock hold(mutex());
    m_follower = follower;
    return static_cast<bool>(m_follower);
}

bool AActivity::RemoveFollower(const CountedPointer<AGNode>& follower) {
    QX::MutexLock hold(mutex());
    // Compared by object, not by content. Without the null test, removing null from a node that
    // has no follower would report success.
    if (!follower || m_follower.get() != follower.get())
        return false;
    m_follower = nullptr;
    return true;
}

void AActivity::RemoveFollowers() {
    CountedPointer<AGNode> old;
    {
        QX::MutexLock hold(mutex());
        old = std::move(m_follower);
        m_follower = nullptr;
    }
    releaseLater(std::move(old));
}

void AActivity::GetFollowers(NodeList& followers) const {
    QX::MutexLock hold(mutex());
    if (m_follower)
        followers.push_back(m_follower);
}

bool AActivity::isDeferred() const {
    return getBaseDefinitionRef().isDeferred();
}

void AActivity::throwNoDefinition() const {
    throw IException(IException::kNotFound, "IActivityGraph '" + name() + "' has no definition!");
}

void AActivity::setActivityInfo(const CountedPointer<IActivityInformation>& info) {
    QX::MutexLock hold(mutex());
    m_info = info;
}

CountedPointer<IActivityInformation> AActivity::getActivityInfo() const {
    QX::MutexLock hold(mutex());
    return m_info;
}

CountedPointer<AGNode> AActivity::follower() const {
    QX::MutexLock hold(mutex());
    return m_follower;
}

AActivity::SavePointType AActivity::savePointType() const {
    QX::MutexLock hold(mutex());
    return m_savePoint;
}

void AActivity::setSavePointType(SavePointType type) {
    QX::MutexLock hold(mutex());
    m_savePoint = type;
}

bool AActivity::visible() const {
    QX::MutexLock hold(mutex());
    return m_visible;
}

void AActivity::setVisible(bool visible) {
    QX::MutexLock hold(mutex());
    m_visible = visible;
}

void AActivity::streamActivityIn(Request& r) const {
    CountedPointer<AGNode> follower;
    SavePointType savePoint;
    bool visible;
    CountedPointer<IActivityInformation> info;
    {
        QX::MutexLock hold(mutex());
        follower = m_follower;
        savePoint = m_savePoint;
        visible = m_visible;
        info = m_info;
    }
    // The follower goes out as a key, not as a nested node. The order has to match
    // streamActivityOut.
    r << AGNodeFactory::PutNode(follower) << static_cast<unsigned char>(savePoint) << visible << info;
}

void AActivity::streamActivityOut(Request& r) {
    unsigned key = 0;
    unsigned char savePoint = 0;
    bool visible = true;
    CountedPointer<IActivityInformation> info;
    r >> key >> savePoint >> visible;
    // Checked before the cast: 5 passes, 6 throws, and at that point this method has not yet
    // changed a field of the node.
    if (savePoint > kParentNoLog)
        throw IException(IException::kCurriculumData, "Invalid save-point type in the activity stream.");
    r >> info;
    CountedPointer<AGNode> follower;
    AGNodeFactory::GetNode(key, follower);
    // All four fields change under one lock, so streamActivityIn on another thread copies either
    // the old set or the new one.
    QX::MutexLock hold(mutex());
    m_follower = follower;
    m_savePoint = static_cast<SavePointType>(savePoint);
    m_visible = visible;
    m_info = info;
}

IActivity::IActivity() : AActivity(IActivityFactory::cm_strType) {}

void IActivity::streamIn(Request& r) const {
    AGNode::streamIn(r);
    streamActivityIn(r);
    r << definition();
}

void IActivity::streamOut(Request& r) {
    AGNode::streamOut(r);
    streamActivityOut(r);
    CountedPointer<IActivityDefinition> read;
    r >> read;
    // Stored through the setter, which also hands the definition the user id.
    definition(read);
}

IActivity::~IActivity() = default;

const AActivity::String& IActivity::description() const {
    QX::MutexLock hold(mutex());
    if (!m_definition)
        return String::cm_empty;
    // The node's mutex is taken before the definition's; code that needs both has to keep this
    // order, or two threads can block each other.
    QX::MutexLock holdDefinition(m_definition->mutex());
    return m_definition->description();
}

CountedPointer<AActivityDefinition> IActivity::getBaseDefinition() const {
    QX::MutexLock hold(mutex());
    return CountedPointer<AActivityDefinition>(m_definition);
}

const AActivityDefinition& IActivity::getBaseDefinitionRef() const {
    QX::MutexLock hold(mutex());
    if (!m_definition)
        throwNoDefinition();
    return *m_definition;
}

void IActivity::setBaseDefinition(const CountedPointer<AActivityDefinition>& definition) {
    if (!definition) {
        QX::MutexLock hold(mutex());
        m_definition = nullptr;
        return;
    }
    if (definition->isGraph())
        return;
    this->definition(shareCounted(static_cast<IActivityDefinition*>(definition.get())));
}

const AActivity::String& IActivity::getActivityName() const {
    QX::MutexLock hold(mutex());
    if (!m_definition)
        return m_name;
    QX::MutexLock holdDefinition(m_definition->mutex());
    return m_definition->name();
}

bool IActivity::onDone() {
    ASupervisorHost::forUser(UserId())->LogEvent(name(), ASupervisorHost::kActivityComplete,
                                                 getActivityName());
    return true;
}

void IActivity::definition(const CountedPointer<IActivityDefinition>& definition) {
    unsigned userId;
    {
        // The pointer and the user id are handled under one lock; the definition is called after
        // it has ended.
        QX::MutexLock hold(mutex());
        m_definition = definition;
        userId = m_userId;
    }
    if (definition)
        definition->UserId(userId);
}

CountedPointer<IActivityDefinition> IActivity::definition() const {
    QX::MutexLock hold(mutex());
    return m_definition;
}

// A definition set earlier has to follow a change of user, since the setter passed on only the id
// of that moment.
void IActivity::UserId(unsigned userId) {
    AGNode::UserId(userId);
    if (auto definition = this->definition())
        definition->UserId(userId);
}

void IActivity::forgetOids() {
    AGNode::forgetOids();
    if (auto definition = this->definition())
        definition->forgetOids();
}

bool IActivity::IsReady() const {
    QX::MutexLock hold(mutex());
    if (m_definition && !m_definition->IsReady())
        return false;
    return MAssetAware::IsReady();
}

bool IActivity::FetchData(AGData& data, int priority) {
    auto definition = this->definition();
    // A definition that refuses its fetch ends the call before the node's own fetch is tried; one
    // that is ready is skipped.
    if (definition && !definition->IsReady() && !definition->FetchData(data, priority))
        return false;
    return MAssetAware::FetchData(data, priority);
}

void IActivity::AbortFetch() {
    auto definition = this->definition();
    if (definition && !definition->IsReady())
        definition->AbortFetch();
    MAssetAware::AbortFetch();
}

// While traversing, only the node's own data is applied here. In prediction the definition first
// runs CreateAssetGroupDesc on the data, and then its downloads join the prediction.
bool IActivity::applyData(AGData& data, bool traversing, IAssetPrediction& prediction) {
    if (!traversing) {
        if (auto definition = this->definition()) {
            definition->CreateAssetGroupDesc(data);
            for (const auto& download : definition->assetDownloads())
                prediction.Add(download);
        }
    }
    return MAssetAware::applyData(data, traversing, prediction);
}

// The follower comes back even when applying failed, so the caller has to look at failed. It is
// only ever set here, so a value already true stays true. With apply false nothing is applied and
// failed is left alone.
CountedPointer<AGNode> IActivity::Traverse(const CountedPointer<AGNode>&, bool apply, bool& failed) {
    QX::MutexLock hold(mutex());
    if (apply) {
        CountedPointer<AGData> data = ASupervisorHost::forUser(m_userId)->GetData();
        if (!data || !applyData(*data, true, IAssetPrediction::dummy))
            failed = true;
    }
    return m_follower;
}

CountedPointer<AGNode> IActivity::Predict(const CountedPointer<AGNode>&, AGData& data,
                                          IAssetPrediction& prediction) {
    // Still held when applyData calls definition(), which locks the same mutex, so the mutex must
    // allow its owning thread to lock it again.
    QX::MutexLock hold(mutex());
    applyData(data, false, prediction);
    return m_follower;
}

// Ready with an action: the action runs. Ready without an action: the activity is completed at
// once. Ready without a definition: log-off. Not ready: a message box and then log-off, unless the
// failure was already claimed, in which case nothing more is done.
void IActivity::Execute() {
    CountedPointer<IActivity> self = shareCounted(this);
    CountedPointer<IActivityDefinition> definition = this->definition();
    CountedPointer<ASupervisorHost> host;
    {
        QX::MutexLock hold(mutex());
        host = ASupervisorHost::forUser(m_userId);
    }
    CountedPointer<AGData> data = host->GetData();
    QX_LOG(AppLog::kDebug, "Supervisor", "IActivity", "Execute", "Applying data for activity.");
    if (data)
        applyData(*data, true, IAssetPrediction::dummy);
    QX_LOG(AppLog::kDebug, "Supervisor", "IActivity", "Execute", "Preparing to begin activity.");
    // Comes before the action starts, because an action may complete the current activity from
    // within its Execute, as AGNullAction does with autoDone.
    host->BeginNewActivity(CountedPointer<AActivity>(self));
    const String activityName = getActivityName();
    const String nodeName = name();
    host->LogEvent(nodeName, ASupervisorHost::kActivityBegin, activityName);
    QX_LOG(AppLog::kInfo, "Supervisor", "IActivity", "Execute",
           "Executing " << nodeName << ", def = " << activityName);
    if (IsReady()) {
        if (definition) {
            if (CountedPointer<AAGAction> action = definition->action()) {
                action->Execute(*this);
                return;
            }
            QX_LOG(AppLog::kError, "Supervisor", "IActivity", "Execute",
                   "Skipping Execute. action.is_nil()!!!!.");
            host->NI_CompleteCurrentActivity(true);
            return;
        }
        QX_LOG(AppLog::kError, "Supervisor", "IActivity", "Execute",
               "Skipping Execute. theDef.is_nil()!!!!.");
        host->NI_RunLogoff();
        return;
    }
    // The prefetch may have met the same failure and told the learner already.
    if (!host->claimFailureReport())
        return;
    // An unnamed definition would leave the box without a name, so the node's name stands in.
    showNetworkFailureBox(activityName.empty() ? nodeName : activityName);
    QX_LOG(AppLog::kError, "", "", "", "Logging off from IActivity::Execute");
    host->NI_RunLogoff();
}

CountedPointer<AGNode> IActivity::Clone() {
    CountedPointer<IActivity> copy(new IActivity());
    copy->AActivity::operator=(*this);
    ParameterMap parameters;
    getParameters(parameters);
    copy->AddParameters(parameters);
    ValueMap values;
    getValues(values);
    copy->AddValues(values);
    copy->setAssetDownloads(assetDownloads());
    QX::MutexLock hold(copy->mutex());
    // Assigned directly, not through the setter, which would write the copy's user id into the
    // definition both nodes now share.
    copy->m_definition = definition();
    return CountedPointer<AGNode>(std::move(copy));
}

void IActivity::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor || ASupervisorVisitor::alreadyVisited(this, visited))
        return;
    MAssetAware::Accept(visitor, visited);
    // The node's assets have been visited by now; a false answer keeps the visitor out of the
    // definition and the information.
    if (!visitor->VisitActivity(this))
        return;
    if (auto definition = this->definition())
        definition->Accept(visitor, visited);
    if (auto info = getActivityInfo())
        info->Accept(visitor, visited);
}

CountedPointer<AGNode> IActivityFactory::Create() const {
    return CountedPointer<AGNode>(new IActivity());
}
