// superengine::UserStatus: the status of one learner, owned by the learner's Supervisor. For the logged-in
// learner a one-second heartbeat on the process timer publishes the time metrics, whether the network works
// and the current time into the transient data module "Status" every five seconds, checks the time limits,
// and once a minute reports the learner's network location to the server's user-status interface (on the
// "heartbeat" worker) and logs the memory figures. A status object can also watch other users' activity
// states and tell its listeners ("UserStatusAvailChanged") when one changes.
//
// StatusNetwork: what the heartbeat asks of the network (readiness, this host's location, the failure list)
// and the calls of the user-status client; the default is the real network, tests install their own.
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "Net/Wire/IUserLocation.h"
#include "Supervisor/Api/SuperLog.h"
#include "Supervisor/Status/TimerMetrics.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Values/VDictionary.h"

class IUserStatus;
template <class T> class QXTimer;
class ITime;

namespace superengine {

class StatusNetwork {
public:
    using String = QXString<char>;
    virtual ~StatusNetwork() = default;
    virtual bool ready();
    virtual IUserLocation location();
    // Whether connections to the named endpoint ("Supervisor", "Download") are failing.
    virtual bool isOnFailureList(const String& name);
    // One request each on a fresh client; IException when it fails.
    virtual void setLocation(unsigned user, const IUserLocation& location);
    virtual void updateStatus(unsigned user, const IUserLocation& location, const String& text,
                              ::UserStatus::status status);
    virtual bool queryActivityState(unsigned user, const IUserLocation& location,
                                    std::map<String, ::UserStatus::UserState>& states);
    virtual bool getUserLocations(unsigned user, const IUserLocation& location,
                                  std::map<unsigned, IUserLocation>& locations);

    // Not owned; null puts the real network back.
    static void install(StatusNetwork* network);
    static StatusNetwork& installed();

protected:
    // Where a fresh client connects; the name service's answer unless overridden.
    virtual void openClient(IUserStatus& /*client*/) {}
};

class UserStatus : public MTNotificationSender, public CountedBody {
public:
    using String = QXString<char>;
    using status = ::UserStatus::status;
    using UserState = ::UserStatus::UserState;
    using StateMap = std::map<String, UserState>;
    using LocationMap = std::map<unsigned, IUserLocation>;

    static constexpr const char* cm_threadPolicyName = "heartbeat";
    static const String cm_strNetworkActive;

    // The logged-in learner's status: heartbeat timer started (unless timers are switched off).
    UserStatus(unsigned user, TimerMetrics::Clock clock);
    explicit UserStatus(unsigned user) : UserStatus(user, &TimerMetrics::steadySeconds) {}
    // Another user's status: passive, no timer.
    static CountedPointer<UserStatus> makePassive(unsigned user);
    // Stops the timer, then removes the "heartbeat" policy.
    ~UserStatus() override;

    // The status of the logged-in learner's Supervisor when it is loaded, else null.
    static CountedPointer<UserStatus> instance();
    // The reason of the availability notifications, "UserStatusAvailChanged".
    static INotificationReason& AvailabilityChangedReason();
    // Whether new status objects start the process timer (tests drive ticks themselves).
    static void enableTimers(bool enabled);

    virtual void heartbeat();
    virtual void updateStatus(const String& text, status s);
    // One tick: the minute step (heartbeat and memory line) and the five-second step (limits, status).
    virtual void timerCallback();

    void updateMyLocation();
    // A shared account's switch: no heartbeat is sent once it is set.
    void disableHeartbeat() noexcept { m_heartbeatDisabled.store(true, std::memory_order_release); }
    bool heartbeatDisabled() const noexcept { return m_heartbeatDisabled.load(std::memory_order_acquire); }
    int getActivityState();
    int getUserLocations(LocationMap& locations);
    void gatherStatus();
    void createTimer();
    void runHeartbeatFromTimer();
    void realRunHeartbeatFromTimer();
    // 1 or 4: the learner's default activity; 2 or 3: log-off; 0: nothing.
    void NI_DoTimeBasedAction();

    void makeDictionary(VDictionary& out, bool verbose) { m_metrics->makeDictionary(out, verbose); }
    TimerMetrics& metrics() { return *m_metrics; }
    TimerSetup& limits() { return m_limits; }
    bool passive() const { return m_passive; }
    void setPassive(bool passive) { m_passive = passive; }
    unsigned userId() const noexcept { return m_user; }
    // Copies under the status mutex.
    VDictionary statusCopy() const;
    StateMap activityStates() const;
    void setActivityStates(const StateMap& states);

private:
    struct PassiveTag {};
    UserStatus(unsigned user, PassiveTag);
    void setNetworkActive(bool active);

    mutable QX::Mutex m_statusMutex;
    int m_fiveSeconds = 0;
    int m_minute = 0;
    unsigned m_user;
    VDictionary m_status;
    StateMap m_activityStates;
    LocationMap m_userLocations;
    TimerSetup m_limits;
    std::unique_ptr<TimerMetrics> m_metrics;
    std::unique_ptr<QXTimer<ITime>> m_timer;
    bool m_passive = false;
    std::atomic<bool> m_heartbeatDisabled{false};
};

// Sent to the listeners of a status object when a watched activity state changes.
class UserStatusNotificationMsg : public INotificationMsg {
public:
    UserStatusNotificationMsg(UserStatus& sender, const QXString<char>& name, unsigned identifier,
                              ::UserStatus::status oldStatus, ::UserStatus::status newStatus)
        : INotificationMsg(UserStatus::AvailabilityChangedReason(), sender), name(name),
          identifier(identifier), oldStatus(oldStatus), newStatus(newStatus) {}
    QXString<char> name;
    unsigned identifier;
    ::UserStatus::status oldStatus;
    ::UserStatus::status newStatus;
};

} // namespace superengine
