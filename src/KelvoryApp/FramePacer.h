// FramePacer: the frame timer of the shell's loop. A frame is due every 1/60 s, or every
// 1/MaxFrameRate seconds when the configuration gives that setting; between frames the loop sleeps in its
// event wait for whole milliseconds, rounded up, so it never spins through the last fraction of a millisecond
// before a frame. A frame that overruns its budget moves the next one a whole budget on from its end: no
// burst of frames to catch up.
#pragma once

#include <chrono>

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    // The frame timer's rate without "MaxFrameRate" (a frame every 1/60 s), and what a configured rate below
    // 1 falls back to.
    static constexpr int kDefaultRate = 60;
    // Rates above this are taken as this one (a millisecond, the event wait's resolution).
    static constexpr int kHighestRate = 1000;

    explicit FramePacer(int maxFrameRate = kDefaultRate);

    // The rate in effect for a configured one.
    static int EffectiveRate(int configured);
    int rate() const noexcept { return m_rate; }
    Clock::duration budget() const noexcept { return m_budget; }

    // The first frame is due at `now`.
    void start(Clock::time_point now) noexcept { m_next = now; }
    bool due(Clock::time_point now) const noexcept { return now >= m_next; }
    // How long the loop may wait for events before the next frame: 0 only when a frame is due.
    int timeoutMs(Clock::time_point now) const noexcept;
    // A frame ran, ending at `now`.
    void frameRan(Clock::time_point now) noexcept;
    Clock::time_point next() const noexcept { return m_next; }

private:
    int m_rate;
    Clock::duration m_budget;
    Clock::time_point m_next{};
};
