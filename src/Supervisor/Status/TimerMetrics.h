// TimerMetrics: how a learner's session is spent, in whole seconds: the session's length and the time spent
// working, playing and idle. TimerSetup: the session's time limits and the time-based action they call for.
// The metrics read a clock of their own (monotonic seconds unless a test gives another), so that a step of
// the wall clock never makes a span negative; they are switched on the Supervisor's thread and read on the
// timer thread, under their own lock.
//
//     TimerMetrics metrics;
//     metrics.SetCurrentMode(TimerMetrics::kIdle);   // the learner stopped
//     VDictionary status; metrics.makeDictionary(status, false);
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "Utils/Values/VDictionary.h"

class TimerMetrics {
public:
    enum CurrentMode : int32_t { kWork = 0, kPlay = 1, kIdle = 2 };
    // Seconds on some steady scale.
    using Clock = std::function<int64_t()>;

    // Monotonic seconds.
    static int64_t steadySeconds();

    explicit TimerMetrics(Clock clock = &steadySeconds);
    // Logs the final figures at info level.
    virtual ~TimerMetrics();

    TimerMetrics(const TimerMetrics&) = delete;
    TimerMetrics& operator=(const TimerMetrics&) = delete;

    uint32_t GetTimeInSession() const;
    uint32_t GetTimeInCurrentMode() const;
    CurrentMode GetCurrentMode() const;
    uint32_t GetCurrentFreeTime() const;
    // The figure of a mode: its accumulated time plus the current stretch when it is the current mode.
    uint32_t GetWorkTime() const;
    uint32_t GetPlayTime() const;
    uint32_t GetIdleTime() const;

    // Nothing when `mode` is the current one (not even the mode start moves).
    void SetCurrentMode(CurrentMode mode);
    // "SessionTime", "WorkTime", "PlayTime", "IdleTime"; verbose: "Session Time (seconds)", "Work Time
    // (seconds)", "Play Time (seconds)".
    void makeDictionary(VDictionary& out, bool verbose) const;

protected:
    // The free-time allowance; nothing in the system grants one (tests do).
    void setFreeTime(uint32_t seconds) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_free = seconds;
    }

private:
    // now − since, 0 when the clock reads earlier than `since`, at most the largest unsigned 32-bit value.
    uint32_t span(int64_t since, int64_t now) const;
    uint32_t figure(CurrentMode mode, uint32_t accumulated, int64_t now) const;

    Clock m_clock;
    mutable std::mutex m_mutex;
    int64_t m_sessionStart;
    int64_t m_modeStart;
    uint32_t m_work = 0;
    uint32_t m_play = 0;
    uint32_t m_idle = 0;
    uint32_t m_free = 0;
    CurrentMode m_mode = kWork;
};

class TimerSetup {
public:
    enum Action : uint32_t {
        kNothing = 0,
        kRunDefault = 1,
        kLogoff = 2,
        kLogoffSecond = 3,
        kRunDefaultFree = 4
    };
    virtual ~TimerSetup() = default;

    // 0 nothing, 1 or 4 run the default activity, 2 or 3 log off. With the built-in limits always 0.
    uint32_t DetermineCorrectAction(const TimerMetrics& metrics) const;

    uint32_t m_sessionLimit = 0xFFFFFFFFu;
    uint32_t m_playLimit = 0xFFFFFFFFu;
    uint32_t m_workMinimum = 0;
    uint32_t m_freeTimeThreshold = 1;
    uint32_t m_secondSessionLimit = 0xFFFFFFFFu;
    uint32_t m_modeLimit = 0xFFFFFFFFu;
};
