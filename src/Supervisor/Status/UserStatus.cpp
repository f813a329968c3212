/*
 * Turns a once-a-second tick into a learner's published status, a check of the time limits and a
 * periodic network report. timerCallback calls gatherStatus directly but hands the server report
 * to the "heartbeat" worker, so a slow request does not hold up the ticks. The methods that call
 * the server go through the installed StatusNetwork and finish with setNetworkActive, which
 * records the outcome in m_status; gatherStatus later copies m_status into the supervisor's
 * transient data. m_statusMutex guards m_status and the activity states, and a thread that holds
 * it may lock it again, so it has to be re-entrant.
 */
#include "Supervisor/Status/UserStatus.h"

#include <atomic>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/IUserStatus.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

#define STATUS_LOG(level, fn, text) QX_LOG(level, "Supervisor", "UserStatus", fn, text)

namespace superengine {

namespace {

std::atomic<StatusNetwork*> g_network{nullptr};
std::atomic<bool> g_timersEnabled{true};

// The minute's location report on the "heartbeat" worker. The status object outlives it: its destructor
// stops the policy, which waits for a running item.
class HeartbeatWork : public Work {
public:
    explicit HeartbeatWork(UserStatus* status) : Work(false, 0), m_status(status) {}
    void start() override { m_status->realRunHeartbeatFromTimer(); }

private:
    UserStatus* m_status;
};

} // namespace

// --- the network ------------------------------------------------------------------------------------------

bool StatusNetwork::ready() {
    return NetApp::ready();
}

IUserLocation StatusNetwork::location() {
    ConnectionManager* manager = NetApp::connMgr();
    return manager ? IUserLocation(manager->getLocation()) : IUserLocation();
}

bool StatusNetwork::isOnFailureList(const String& name) {
    // Without a connection manager the answer is false, which does not mean that the endpoint can
    // be reached; gatherStatus therefore tests ready() first.
    ConnectionManager* manager = NetApp::connMgr();
    return manager && manager->isOnFailureList(name);
}

void StatusNetwork::setLocation(unsigned user, const IUserLocation& location) {
    // The client lives for this one request. openClient comes before the call so that an override
    // can choose where it connects, and an IException passes through to the UserStatus method,
    // which catches it.
    IUserStatus client;
    openClient(client);
    client.setLocation(user, location);
}

void StatusNetwork::updateStatus(unsigned user, const IUserLocation& location, const String& text,
                                 ::UserStatus::status status) {
    IUserStatus client;
    openClient(client);
    client.updateStatus(user, location, text, status);
}

bool StatusNetwork::queryActivityState(unsigned user, const IUserLocation& location,
                                       std::map<String, ::UserStatus::UserState>& states) {
    IUserStatus client;
    openClient(client);
    return client.queryActivityState(user, location, states);
}

bool StatusNetwork::getUserLocations(unsigned user, const IUserLocation& location,
                                     std::map<unsigned, IUserLocation>& locations) {
    IUserStatus client;
    openClient(client);
    return client.getUserLocations(user, location, locations);
}

void StatusNetwork::install(StatusNetwork* network) {
    g_network.store(network, std::memory_order_release);
}

StatusNetwork& StatusNetwork::installed() {
    static StatusNetwork real;
    // The acquire load pairs with the release store in install(), so a thread that sees the new
    // pointer also sees the object behind it fully built.
    StatusNetwork* p = g_network.load(std::memory_order_acquire);
    return p ? *p : real;
}

// --- the status object ------------------------------------------------------------------------------------

const QXString<char> UserStatus::cm_strNetworkActive("NetworkActive");

UserStatus::UserStatus(unsigned user, TimerMetrics::Clock clock)
    : m_user(user), m_metrics(std::make_unique<TimerMetrics>(std::move(clock))) {
    // The timer starts in the body, after the members are initialised, because a tick on the timer
    // thread uses m_metrics, m_limits and the counters.
    if (g_timersEnabled.load())
        createTimer();
}

UserStatus::UserStatus(unsigned user, PassiveTag)
    : m_user(user), m_metrics(std::make_unique<TimerMetrics>()), m_passive(true) {}

CountedPointer<UserStatus> UserStatus::makePassive(unsigned user) {
    return CountedPointer<UserStatus>(new UserStatus(user, PassiveTag{}));
}

UserStatus::~UserStatus() {
    // The timer has to go first: a tick still running could submit another HeartbeatWork, which
    // holds a bare pointer to this object, after the policy was cleared.
    m_timer.reset(); // waits for a running tick
    try {
        ThreadManager::ClearPolicy(cm_threadPolicyName);
    } catch (...) {
        // If clearing the policy fails, a worker might still use this object, so the process ends
        // rather than letting the destruction go on.
        std::terminate();
    }
}

CountedPointer<UserStatus> UserStatus::instance() {
    const std::optional<AuthToken> token = Session::installed().token();
    if (!token)
        return nullptr;
    CountedPointer<CSupervisor> supervisor = CSupervisor::find(token->user);
    if (!supervisor || !supervisor->GetSchedule())
        return nullptr;
    return supervisor->GetUserStatus();
}

INotificationReason& UserStatus::AvailabilityChangedReason() {
    static INotificationReason reason("UserStatusAvailChanged");
    return reason;
}

void UserStatus::enableTimers(bool enabled) {
    g_timersEnabled.store(enabled);
}

void UserStatus::createTimer() {
    m_timer = std::make_unique<QXTimer<ITime>>(
        new FuncHandleM<UserStatus, void>(this, &UserStatus::timerCallback), 1, 1);
}

void UserStatus::timerCallback() {
    // Both counters start at 0 and are stepped without a lock, so ticks must not overlap. The
    // five-second step first runs on tick 5 and the minute step on tick 60; on tick 60 both run,
    // the minute step first.
    if (++m_minute >= 60) {
        m_minute = 0;
        runHeartbeatFromTimer();
        OS::MemInfoEx memory;
        OS::GetMemoryInfo(memory);
        STATUS_LOG(AppLog::kInfo, "timerCallback",
                   "RAM: " << memory.availablePhysical / 1048576 << " MB free, "
                           << memory.totalPhysical / 1048576 << " MB total, " << memory.memoryLoad
                           << "% used.");
    }
    if (++m_fiveSeconds >= 5) {
        m_fiveSeconds = 0;
        // The tick reacts to kLogoff alone; the remaining actions are carried out by
        // NI_DoTimeBasedAction.
        if (m_limits.DetermineCorrectAction(*m_metrics) == TimerSetup::kLogoff)
            if (CountedPointer<CSupervisor> supervisor = CSupervisor::find(m_user))
                supervisor->NI_RunLogoff(); // routing belongs to the main thread
        gatherStatus();
    }
}

void UserStatus::runHeartbeatFromTimer() {
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(cm_threadPolicyName);
    // A report is submitted only when the worker is idle and its queue empty. If the last one is
    // still waiting on the network, this minute's report is dropped instead of queued, and the
    // next try comes 60 ticks later.
    if (policy && policy->numberWorking() == 0 && policy->numberWaiting() == 0)
        policy->submit(new HeartbeatWork(this));
}

void UserStatus::realRunHeartbeatFromTimer() {
    bool empty;
    {
        // This lock covers only the test, so heartbeat() below makes its network request without
        // holding the status mutex.
        QX::MutexLock guard(m_statusMutex);
        empty = m_activityStates.empty() && m_userLocations.empty();
    }
    if (empty) {
        heartbeat();
        return;
    }
    // With something to watch, the minute goes to refreshing the watched users instead of
    // reporting the learner's own location. The lock spans both calls because getUserLocations
    // fills m_userLocations through a reference and does not lock it itself.
    QX::MutexLock guard(m_statusMutex);
    getActivityState();
    getUserLocations(m_userLocations);
}

void UserStatus::heartbeat() {
    // When the report is suppressed, setNetworkActive is not reached either, so the flag keeps its
    // last value.
    if (!m_passive && !heartbeatDisabled())
        updateMyLocation();
}

void UserStatus::setNetworkActive(bool active) {
    QX::MutexLock guard(m_statusMutex);
    m_status[cm_strNetworkActive] = IVariant(active);
}

void UserStatus::updateMyLocation() {
    StatusNetwork& network = StatusNetwork::installed();
    bool sent = false;
    // A network that is not ready counts as a failed send: no request is made and the flag becomes
    // false. `sent` is set only after the call returns, so an IException leaves it false as well.
    if (network.ready()) {
        try {
            network.setLocation(m_user, network.location());
            sent = true;
        } catch (const IException& e) {
            STATUS_LOG(AppLog::kNote, "setProxyLocation", "Caught " << e);
        }
    }
    setNetworkActive(sent);
}

void UserStatus::updateStatus(const String& text, status s) {
    StatusNetwork& network = StatusNetwork::installed();
    bool sent = false;
    if (network.ready()) {
        try {
            network.updateStatus(m_user, network.location(), text, s);
            sent = true;
        } catch (const IException& e) {
            STATUS_LOG(AppLog::kNote, "updateStatus", "Caught " << e);
        }
    }
    setNetworkActive(sent);
}

int UserStatus::getUserLocations(LocationMap& locations) {
    StatusNetwork& network = StatusNetwork::installed();
    int result = 0;
    bool ran = false;
    if (network.ready()) {
        try {
            // The result and the flag say different things: a server answer of false returns 0 but
            // still marks the network active, while an exception returns 0 and marks it inactive.
            result = network.getUserLocations(m_user, network.location(), locations) ? 1 : 0;
            ran = true;
        } catch (const IException& e) {
            STATUS_LOG(AppLog::kNote, "getUserLocation", "Caught " << e);
        }
    }
    setNetworkActive(ran);
    return result;
}

int UserStatus::getActivityState() {
    StatusNetwork& network = StatusNetwork::installed();
    if (!network.ready()) {
        setNetworkActive(false);
        return 0;
    }
    StateMap previous;
    StateMap current;
    bool listening;
    {
        QX::MutexLock guard(m_statusMutex);
        // Entries already marked as removed do not count. Without a listener for this reason
        // `previous` stays empty, which saves the copies and skips the comparison loop.
        listening = std::any_of(listeners().begin(), listeners().end(), [](const iListener& l) {
            return !l.removed && l.reason == AvailabilityChangedReason();
        });
    }
    int result = 0;
    bool ran = false;
    try {
        // The lock is held through the request because the network writes straight into
        // m_activityStates. The old states are copied before the request and the new ones after
        // it, so the comparison below works on two fixed snapshots.
        QX::MutexLock guard(m_statusMutex);
        if (listening)
            previous = m_activityStates;
        result = network.queryActivityState(m_user, network.location(), m_activityStates) ? 1 : 0;
        if (!previous.empty())
            current = m_activityStates;
        ran = true;
    } catch (const IException& e) {
        STATUS_LOG(AppLog::kNote, "getActivityState", "Caught " << e);
    }
    for (const auto& [name, before] : previous) {
        // A name missing from the new states gets a default state here. After an exception
        // `current` is empty, so each name gets one.
        const UserState& after = current[name];
        // Statuses are compared by position, and the three bounds keep the index inside both ids
        // and statuses when the lists differ in length. With old statuses {1, 2} and new ones {1,
        // 3}, one message goes out, for the id at index 1.
        for (size_t i = 0;
             i < before.m_ids.size() && i < before.m_statuses.size() && i < after.m_statuses.size(); ++i)
            if (before.m_statuses[i] != after.m_statuses[i]) {
                UserStatusNotificationMsg message(*this, name, before.m_ids[i], before.m_statuses[i],
                                                  after.m_statuses[i]);
                NotifyListeners(message);
            }
    }
    setNetworkActive(ran);
    return result;
}

void UserStatus::gatherStatus() {
    CountedPointer<CSupervisor> supervisor = CSupervisor::find(m_user);
    CountedPointer<AGData> data = supervisor ? supervisor->GetData() : nullptr;
    if (!data)
        return;
    VDictionary status;
    {
        // The metrics are written into m_status and copied under the lock; publishing then uses
        // the copy, so the mutex is not held by this method during the calls into the data object.
        QX::MutexLock guard(m_statusMutex);
        m_metrics->makeDictionary(m_status, false);
        status = m_status;
    }
    std::optional<bool> networkActive;
    for (const auto& [key, value] : status) {
        data->setTransientData("Status", key, value);
        if (key == cm_strNetworkActive)
            networkActive = value.toBool();
    }
    // A failure a server call reported stays visible until a call succeeds.
    if (!networkActive || *networkActive) {
        StatusNetwork& network = StatusNetwork::installed();
        const bool active =
            network.ready() && !network.isOnFailureList("Supervisor") && !network.isOnFailureList("Download");
        setNetworkActive(active);
        data->setTransientData("Status", cm_strNetworkActive, IVariant(active));
    }
    data->setTransientData("Status", "CurrentTime", IVariant(ITime()));
}

void UserStatus::NI_DoTimeBasedAction() {
    CountedPointer<CSupervisor> supervisor = CSupervisor::find(m_user);
    if (!supervisor)
        return;
    // Both default-activity codes lead to the same call, as do both log-off codes. RunLogoff is
    // called directly here, whereas the tick goes through NI_RunLogoff.
    switch (m_limits.DetermineCorrectAction(*m_metrics)) {
    case TimerSetup::kRunDefault:
    case TimerSetup::kRunDefaultFree:
        supervisor->RunDefaultActivity();
        break;
    case TimerSetup::kLogoff:
    case TimerSetup::kLogoffSecond:
        supervisor->RunLogoff();
        break;
    default:
        break;
    }
}

VDictionary UserStatus::statusCopy() const {
    QX::MutexLock guard(m_statusMutex);
    return m_status;
}

UserStatus::StateMap UserStatus::activityStates() const {
    QX::MutexLock guard(m_statusMutex);
    return m_activityStates;
}

void UserStatus::setActivityStates(const StateMap& states) {
    QX::MutexLock guard(m_statusMutex);
    // Storing a non-empty map also changes what the worker does each minute:
    // realRunHeartbeatFromTimer then queries these states instead of calling heartbeat().
    m_activityStates = states;
}

} // namespace superengine
