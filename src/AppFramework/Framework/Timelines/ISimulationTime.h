// The clocks. ISimulationTime is the pausable, scalable clock of a scene or asset bag: milliseconds within a
// simulated day plus whole days, advanced once per frame from the reference time (the low 32 bits of the
// system's monotonic millisecond count). IWorldTime is the runtime's wall clock. Both queue one-shot
// listeners by the clock value at which they fall due. Main thread only.
#pragma once

#include <cstdint>

#include "Utils/System/ITimeDate.h"
#include "Utils/Threads/MNotificationSender.h"

class ISimulationTime : public MNotificationSenderPriorityQ {
public:
    static constexpr uint32_t kMsPerDay = 86'400'000;

    // Running at 0, rate 1.0; the first update advances by one reference millisecond.
    ISimulationTime();
    // Copies the clock's state; listeners stay with the original.
    ISimulationTime(const ISimulationTime& other);
    ISimulationTime& operator=(const ISimulationTime& other);
    ~ISimulationTime() override = default;

    // The constructor's state on a live clock; queued listeners stay queued.
    void Reset();
    // Advances to `referenceMs`; listeners due by then are told "TimeExpired".
    void Update(int referenceMs);
    void Update() { Update(GetReferenceTimeMS()); }
    // Pauses nest; only the outermost records the reference time passed since the last advance.
    void Pause();
    // Undoes one pause. The resume that brings the count to 0 restarts the clock as if `restoreMs` (or, when
    // 0, the time recorded at the pause) had passed since the last advance.
    void Resume(int restoreMs);
    // Queues nothing: listeners are queued by due time with AddListenerByPriority.
    void AddListener(const INotificationReason& reason, ANotifyMethod* listener, bool notifyNow) override;

    bool IsPaused() const { return m_pauseCount != 0; }
    bool IsPlaying() const { return m_pauseCount == 0; }
    // Milliseconds within the simulated day: the scene's simulation time.
    int32_t GetCurrentMS() const { return static_cast<int32_t>(m_msOfDay); }
    uint32_t GetMsOfDay() const { return m_msOfDay; }
    uint32_t GetDays() const { return m_days; }
    // The scaled step of the latest update (also computed while paused).
    int32_t GetLastStep() const { return m_lastStep; }
    uint32_t GetElapsedMS() const { return static_cast<uint32_t>(m_lastStep); }
    uint32_t GetPauseCount() const { return m_pauseCount; }
    float GetRate() const { return m_rate; }
    void SetRate(float rate) { m_rate = rate; }

    // The reference time: the low 32 bits of the reference clock's milliseconds.
    static int GetReferenceTimeMS();
    // Replaces the reference clock (milliseconds); null restores the system's monotonic clock. For tests.
    static void SetReferenceClock(int64_t (*now)());
    // The "TimeExpired" reason, looked up on each call.
    static INotificationReason TimeExpiredToken();

private:
    void assignState(const ISimulationTime& other);

    float m_rate = 1.0f;
    uint32_t m_days = 0;
    uint32_t m_msOfDay = 0;
    int32_t m_lastStep = 0;
    int32_t m_lastReferenceMs = 0;
    int32_t m_pausedElapsedMs = 0;
    uint32_t m_pauseCount = 0;
};

// What a simulation clock tells due listeners: its value when they fell due.
class ITimeExpiredMsg : public INotificationMsg {
public:
    ITimeExpiredMsg(const INotificationReason& reason, ANotificationSender& sender, uint32_t msOfDay)
        : INotificationMsg(reason, sender), m_msOfDay(msOfDay) {}
    uint32_t m_msOfDay;
};

class IWorldTime : public MNotificationSenderPriorityQ {
public:
    IWorldTime();
    IWorldTime(const IWorldTime&) = delete;
    IWorldTime& operator=(const IWorldTime&) = delete;
    ~IWorldTime() override = default;

    // Takes the reference and calendar time and tells the listeners that are due "ClockUpdate".
    void Update();
    // Queues a one-shot listener due `delayMs` after the latest update; an entry of the same reason and
    // listener keeps its earlier due time.
    void AddListenerByPriority(const INotificationReason& reason, uint32_t delayMs, ANotifyMethod* listener);
    void AddListener(const INotificationReason& reason, ANotifyMethod* listener, bool notifyNow) override;
    void processNotifications();

    const ITimeDate& GetNow() const { return m_now; }
    int32_t GetCurrentMs() const { return m_currentMs; }
    int32_t GetPreviousMs() const { return m_previousMs; }

    // The "ClockUpdate" reason, looked up on each call.
    static INotificationReason GetClockUpdateToken();
    // Replaces the calendar clock (seconds since the epoch); null restores the system clock. For tests.
    static void SetCalendarClock(int64_t (*now)());

private:
    static ITimeDate calendarNow();

    ITimeDate m_now;
    int32_t m_previousMs = 0;
    int32_t m_currentMs = 0;
};

// What the wall clock tells due listeners: the date and time of the update.
class IClockUpdateMsg : public INotificationMsg {
public:
    IClockUpdateMsg(const INotificationReason& reason, ANotificationSender& sender, const ITimeDate& now)
        : INotificationMsg(reason, sender), m_now(now) {}
    ITimeDate m_now;
};
