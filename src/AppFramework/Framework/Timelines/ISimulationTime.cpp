/*
 * Advances simulated and wall-clock time from shared, replaceable time sources. The simulation
 * clock's Update scales the reference time since its last advance, adds it to the day position,
 * then notifies due listeners. While paused that position stands still, and the outermost Resume
 * rebases the reference so that the paused time is not counted. The world clock samples reference
 * and calendar time at each Update and keeps its listeners' due times in reference milliseconds.
 */
#include "AppFramework/Framework/Timelines/ISimulationTime.h"

#include <atomic>
#include <ctime>

#include "Utils/System/OS.h"

// The replaceable time sources of both clocks (tests install fixed ones).
static std::atomic<int64_t (*)()> sm_simulationReferenceClock{nullptr};
static std::atomic<int64_t (*)()> sm_worldCalendarClock{nullptr};

ISimulationTime::ISimulationTime() {
    Reset();
}

ISimulationTime::ISimulationTime(const ISimulationTime& other) : MNotificationSenderPriorityQ() {
    assignState(other);
}

// The base is not assigned, so the target keeps its own queued listeners.
ISimulationTime& ISimulationTime::operator=(const ISimulationTime& other) {
    if (this != &other)
        assignState(other);
    return *this;
}

void ISimulationTime::assignState(const ISimulationTime& other) {
    m_rate = other.m_rate;
    m_days = other.m_days;
    m_msOfDay = other.m_msOfDay;
    m_lastStep = other.m_lastStep;
    m_lastReferenceMs = other.m_lastReferenceMs;
    m_pausedElapsedMs = other.m_pausedElapsedMs;
    m_pauseCount = other.m_pauseCount;
}

void ISimulationTime::Reset() {
    m_msOfDay = 0;
    m_lastStep = 0;
    m_rate = 1.0f;
    m_days = 0;
    // Also cancels open pauses; a Resume still owed for one of them then does nothing.
    m_pauseCount = 0;
    // One millisecond back, so that the first update advances by one millisecond rather than none.
    m_lastReferenceMs = static_cast<int32_t>(static_cast<uint32_t>(GetReferenceTimeMS()) - 1u);
    m_pausedElapsedMs = 0;
}

void ISimulationTime::Update(int referenceMs) {
    // A fall of a quarter of the 32-bit range or more is the reference counter wrapping.
    uint32_t last = static_cast<uint32_t>(m_lastReferenceMs);
    // Unsigned, so the subtraction cannot overflow. With last 0x7FFFFFF0 and reference 5 the fall
    // is 0x7FFFFFEB, last becomes -15 and the difference 20. A step from INT32_MAX to INT32_MIN
    // needs no adjustment: the modular difference is already 1.
    const uint32_t fall = last - static_cast<uint32_t>(referenceMs);
    if (m_lastReferenceMs > referenceMs && static_cast<int32_t>(fall) >= 0x40000000)
        last -= 0x7FFFFFFFu;
    const int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(referenceMs) - last);
    m_lastReferenceMs = static_cast<int32_t>(last);
    // The fraction is lost at each update, not carried over: 17 ms at rate 0.5 steps 8. A NaN
    // product steps 0.
    const float scaled = static_cast<float>(difference) * m_rate;
    // Truncation toward zero; a step beyond the 32-bit range saturates rather than overflowing.
    if (scaled >= 2147483648.0f)
        m_lastStep = INT32_MAX;
    else if (scaled < -2147483648.0f || scaled != scaled)
        m_lastStep = scaled != scaled ? 0 : INT32_MIN;
    else
        m_lastStep = static_cast<int32_t>(scaled);
    // Leaves before the reference is moved up, so steps computed during a pause grow from the last
    // advance.
    if (m_pauseCount != 0)
        return;

    uint32_t step = static_cast<uint32_t>(m_lastStep);
    // With both parts below one day, a single carry is enough below: 200,000,000 ms is 2 days and
    // 27,200,000 ms; added to 80,000,000 that carries a third day and leaves 20,800,000.
    if (step >= kMsPerDay) {
        m_days += step / kMsPerDay;
        step %= kMsPerDay;
    }
    m_msOfDay += step;
    if (m_msOfDay >= kMsPerDay) {
        m_days += 1;
        m_msOfDay -= kMsPerDay;
    }
    m_lastReferenceMs = referenceMs;
    if (size() != 0) {
        const INotificationReason reason = TimeExpiredToken();
        ITimeExpiredMsg message(reason, *this, m_msOfDay);
        notifyListeners(m_msOfDay, message);
    }
}

void ISimulationTime::Pause() {
    if (m_pauseCount++ == 0)
        m_pausedElapsedMs = static_cast<int32_t>(static_cast<uint32_t>(GetReferenceTimeMS()) -
                                                 static_cast<uint32_t>(m_lastReferenceMs));
}

void ISimulationTime::Resume(int restoreMs) {
    if (m_pauseCount == 0)
        return;
    if (--m_pauseCount != 0)
        return;
    // Paused 10 ms after an advance and resumed with 0 at 5000, the reference becomes 4990, so an
    // update at 5006 measures 16 ms.
    const int32_t back = restoreMs != 0 ? restoreMs : m_pausedElapsedMs;
    m_lastReferenceMs =
        static_cast<int32_t>(static_cast<uint32_t>(GetReferenceTimeMS()) - static_cast<uint32_t>(back));
}

void ISimulationTime::AddListener(const INotificationReason&, ANotifyMethod*, bool) {}

int ISimulationTime::GetReferenceTimeMS() {
    int64_t (*clock)() = sm_simulationReferenceClock.load();
    const int64_t now = clock != nullptr ? clock() : OS_GetCurrentTime();
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(now)));
}

void ISimulationTime::SetReferenceClock(int64_t (*now)()) {
    sm_simulationReferenceClock.store(now);
}

INotificationReason ISimulationTime::TimeExpiredToken() {
    return INotificationReason("TimeExpired");
}

IWorldTime::IWorldTime() : m_now(calendarNow()) {}

ITimeDate IWorldTime::calendarNow() {
    int64_t (*clock)() = sm_worldCalendarClock.load();
    if (clock != nullptr)
        return ITimeDate(clock());
    ITimeDate now;
    now.GetCurrentTime();
    return now;
}

void IWorldTime::Update() {
    m_previousMs = m_currentMs;
    // Set before notifying, since it decides which listeners are due.
    m_currentMs = ISimulationTime::GetReferenceTimeMS();
    m_now = calendarNow();
    if (size() != 0)
        processNotifications();
}

void IWorldTime::processNotifications() {
    const INotificationReason reason = GetClockUpdateToken();
    IClockUpdateMsg message(reason, *this, m_now);
    notifyListeners(static_cast<uint32_t>(m_currentMs), message);
}

void IWorldTime::AddListenerByPriority(const INotificationReason& reason, uint32_t delayMs,
                                       ANotifyMethod* listener) {
    // The delay counts from the latest Update, not from the call: 250 after an update at 1000 is
    // due at 1250.
    MNotificationSenderPriorityQ::AddListenerByPriority(reason, static_cast<uint32_t>(m_currentMs) + delayMs,
                                                        listener);
}

void IWorldTime::AddListener(const INotificationReason&, ANotifyMethod*, bool) {}

INotificationReason IWorldTime::GetClockUpdateToken() {
    return INotificationReason("ClockUpdate");
}

void IWorldTime::SetCalendarClock(int64_t (*now)()) {
    sm_worldCalendarClock.store(now);
}
