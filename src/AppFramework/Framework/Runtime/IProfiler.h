// The profiler: named timers that keep the last N measurements of a recurring part of work and report their
// mean as a duration or as a rate in frames per second. One process-wide profiler, `Profiler`; the runtime
// makes its timers at start-up and starts and stops them around the parts of each frame. Start and stop read
// the tick counter and do a fixed amount of arithmetic, with no allocation. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Utils/Text/QXString.h"

// The tick counter: nanoseconds of a monotonic clock (CLOCK_MONOTONIC unless a test installs another).
using ProfilerTickSource = uint64_t (*)();

class IProfileTimer {
public:
    enum MeasureAsType : int32_t { kMeasureDuration = 0, kMeasureRate = 1 };

    // The ring holds `capacity` samples, or `samples` when capacity is 0 (at least one).
    IProfileTimer(const char* name, MeasureAsType measureAs, unsigned samples, unsigned capacity);
    virtual ~IProfileTimer() = default;

    void Start() { m_start = readTicks(); }
    // Records the time since the last start, in seconds, less the cost of reading the clock; -1 when the
    // timer was never started. The start is kept, so a second Stop measures from the same start.
    double Stop();
    // The name (followed by a tab for width -1, by "=" for width 0, padded with blanks to `width` characters
    // for a width above 0), then the mean of the kept samples.
    QXString<char> GetFormattedTimeTaken(int width) const;

    const QXString<char>& GetName() const { return m_name; }
    uint64_t GetStart() const { return m_start; }
    unsigned GetCount() const { return m_count; }
    double GetSum() const { return m_sum; }

    // Replaces the tick counter (null restores CLOCK_MONOTONIC) and measures its reading cost again.
    static void SetTickSource(ProfilerTickSource source);
    static uint64_t readTicks() { return sm_tickSource(); }

private:
    static void measureClockOverhead();

    QXString<char> m_name;
    MeasureAsType m_measureAs;
    std::vector<double> m_samples;
    unsigned m_head = 1;
    unsigned m_writePos = 0;
    unsigned m_stored = 0;
    unsigned m_count = 0;
    double m_sum = 0;
    uint64_t m_start = 0;

    static ProfilerTickSource sm_tickSource;
    static double sm_secondsPerTick;
    static double sm_overhead;
    static bool sm_overheadMeasured;
};

class IProfiler {
public:
    // The sample count a timer made without one gets (all ones asks for it).
    static constexpr unsigned kUseDefaultSamples = ~0u;
    using ReportFn = void (*)(int index, const QXString<char>& line, unsigned long id, void* data);

    IProfiler() = default;
    virtual ~IProfiler() = default;

    IProfiler(const IProfiler&) = delete;
    IProfiler& operator=(const IProfiler&) = delete;

    // Makes a timer and returns its id, its index in creation order.
    unsigned long NewTimer(const char* name, IProfileTimer::MeasureAsType measureAs,
                           unsigned samples = kUseDefaultSamples);
    // Unknown ids are ignored.
    void StartTimer(unsigned long id) {
        if (id < m_timers.size())
            m_timers[id]->Start();
    }
    // Records a sample when the timer has been started.
    void StopTimer(unsigned long id) {
        if (id < m_timers.size() && m_timers[id]->GetStart() != 0)
            m_timers[id]->Stop();
    }
    // One call of `fn` per timer, in id order, with its report line.
    void SendReportData(ReportFn fn, void* data, int width) const;
    // The length of the longest timer name; 0 without timers.
    int GetNumCharactersInFirstColumn() const;

    unsigned GetDefaultSamples() const { return m_defaultSamples; }
    void SetDefaultSamples(unsigned samples) { m_defaultSamples = samples; }
    size_t GetNumTimers() const { return m_timers.size(); }
    IProfileTimer* GetTimer(unsigned long id) const {
        return id < m_timers.size() ? m_timers[id].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<IProfileTimer>> m_timers;
    unsigned m_defaultSamples = 10;
};

// The process-wide profiler.
extern IProfiler Profiler;
