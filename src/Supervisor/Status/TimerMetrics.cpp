/*
 * Splits a session's seconds among work, play and idle, and picks an action from the resulting
 * times. A mode's stored total grows only when that mode is left; until then the readers add the
 * stretch still running. Public members of the metrics take the mutex and then use the private
 * helpers, which do not lock. The setup class holds the limits and reads the metrics through those
 * public getters.
 */
#include "Supervisor/Status/TimerMetrics.h"

#include <time.h>

#include <algorithm>

#include "Utils/Log/AppLog.h"

int64_t TimerMetrics::steadySeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec);
}

TimerMetrics::TimerMetrics(Clock clock) : m_clock(std::move(clock)) {
    // One reading serves both, so session and first mode start at the same second.
    m_sessionStart = m_modeStart = m_clock();
}

TimerMetrics::~TimerMetrics() {
    if (!AppLog::canLog(AppLog::kInfo))
        return;
    // A single reading for the whole message keeps its figures consistent with each other.
    const int64_t now = m_clock();
    QX_LOG(AppLog::kInfo, "Supervisor", "TimerMetrics", "~TimerMetrics",
           "Closing TimerMetrics:\n\tTotal:\t" << span(m_sessionStart, now) << " seconds.\n\tWork:\t"
                                               << figure(kWork, m_work, now) << " seconds.\n\tPlay:\t"
                                               << figure(kPlay, m_play, now) << " seconds.\n\tIdle:\t"
                                               << figure(kIdle, m_idle, now) << " seconds.");
}

// A clock that stands still or steps back gives 0 instead of wrapping to a huge unsigned value;
// very long spans stop at the 32-bit maximum.
uint32_t TimerMetrics::span(int64_t since, int64_t now) const {
    if (now <= since)
        return 0;
    return static_cast<uint32_t>(std::min<int64_t>(now - since, 0xFFFFFFFF));
}

// Only the current mode has an unbooked stretch. With 100 seconds of work stored, work entered at
// 50 and `now` at 80, work reads 130 while the other totals stay as stored. The sum is formed in
// 64 bits so that it can be capped before narrowing.
uint32_t TimerMetrics::figure(CurrentMode mode, uint32_t accumulated, int64_t now) const {
    if (mode != m_mode)
        return accumulated;
    const uint64_t sum = static_cast<uint64_t>(accumulated) + span(m_modeStart, now);
    return static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFu));
}

uint32_t TimerMetrics::GetTimeInSession() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return span(m_sessionStart, m_clock());
}

uint32_t TimerMetrics::GetTimeInCurrentMode() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return span(m_modeStart, m_clock());
}

TimerMetrics::CurrentMode TimerMetrics::GetCurrentMode() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_mode;
}

uint32_t TimerMetrics::GetCurrentFreeTime() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    // Play still in progress is not yet deducted here; that happens when the mode is left.
    return m_free;
}

uint32_t TimerMetrics::GetWorkTime() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return figure(kWork, m_work, m_clock());
}

uint32_t TimerMetrics::GetPlayTime() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return figure(kPlay, m_play, m_clock());
}

uint32_t TimerMetrics::GetIdleTime() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return figure(kIdle, m_idle, m_clock());
}

void TimerMetrics::SetCurrentMode(CurrentMode mode) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // Setting the same mode again must not restart its stretch, or the time in the current mode
    // would fall back to 0 and its limits would be put off.
    if (mode == m_mode)
        return;
    const int64_t now = m_clock();
    const uint32_t d = span(m_modeStart, now);
    auto add = [](uint32_t& total, uint32_t d) {
        total = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(total) + d, 0xFFFFFFFFu));
    };
    // Books the finished stretch under the mode being left, so this must run before `m_mode`
    // changes.
    switch (m_mode) {
    case kPlay:
        add(m_play, d);
        // Play uses up free time, down to 0 at the lowest: from 300, a stretch of 120 leaves 180
        // and one of 400 leaves 0.
        m_free = d > m_free ? 0 : m_free - d;
        break;
    case kWork:
        add(m_work, d);
        break;
    case kIdle:
        add(m_idle, d);
        break;
    }
    // The new stretch begins at the reading that closed the old one, so no second is lost or
    // counted twice.
    m_modeStart = now;
    m_mode = mode;
}

void TimerMetrics::makeDictionary(VDictionary& out, bool verbose) const {
    // The lock is held throughout, so the values are built from the helpers; calling the public
    // getters here would lock the same non-recursive mutex again.
    std::lock_guard<std::mutex> hold(m_mutex);
    const int64_t now = m_clock();
    if (verbose) {
        out["Session Time (seconds)"] = IVariant(span(m_sessionStart, now));
        out["Work Time (seconds)"] = IVariant(figure(kWork, m_work, now));
        out["Play Time (seconds)"] = IVariant(figure(kPlay, m_play, now));
        return;
    }
    out["SessionTime"] = IVariant(span(m_sessionStart, now));
    out["WorkTime"] = IVariant(figure(kWork, m_work, now));
    out["PlayTime"] = IVariant(figure(kPlay, m_play, now));
    out["IdleTime"] = IVariant(figure(kIdle, m_idle, now));
}

// Session limits come before mode limits, and the first match wins. With a session limit of 3600
// and a second one of 3000, 3200 seconds give kLogoffSecond and 3600 give kLogoff; the second
// limit only matters when it is the lower one.
uint32_t TimerSetup::DetermineCorrectAction(const TimerMetrics& metrics) const {
    const uint32_t session = metrics.GetTimeInSession();
    if (session >= m_sessionLimit)
        return kLogoff;
    if (session >= m_secondSessionLimit)
        return kLogoffSecond;
    const uint32_t m = metrics.GetTimeInCurrentMode();
    switch (metrics.GetCurrentMode()) {
    case TimerMetrics::kPlay:
        // Whichever of the two limits is lower ends play.
        return m >= m_playLimit || m >= m_modeLimit ? kRunDefault : kNothing;
    case TimerMetrics::kWork:
        // The minimum is reached at equality, but free time must exceed its threshold. This test
        // precedes the mode limit, so it wins when both hold.
        if (m >= m_workMinimum && metrics.GetCurrentFreeTime() > m_freeTimeThreshold)
            return kRunDefaultFree;
        return m >= m_modeLimit ? kRunDefault : kNothing;
    default:
        return kNothing;
    }
}
