/*
 * Turns a clamped frame rate into a time budget, moves one due time along by it, and measures the
 * loop's wait against that time.
 */
#include "KelvoryApp/FramePacer.h"

FramePacer::FramePacer(int maxFrameRate)
    : m_rate(EffectiveRate(maxFrameRate)),
      m_budget(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_rate))) {}

int FramePacer::EffectiveRate(int configured) {
    if (configured < 1)
        return kDefaultRate;
    return configured > kHighestRate ? kHighestRate : configured;
}

int FramePacer::timeoutMs(Clock::time_point now) const noexcept {
    if (now >= m_next)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_next - now);
    return int(left.count());
}

void FramePacer::frameRan(Clock::time_point now) noexcept {
    m_next += m_budget;
    // With a 10 ms budget, a frame due at 0 and ending at 25 makes the next due at 35.
    if (m_next <= now)
        m_next = now + m_budget;
}
