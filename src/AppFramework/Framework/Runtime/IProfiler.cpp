/*
 * Measures time as tick differences and keeps for each timer a ring of samples with a running sum,
 * so that the mean needs no walk over the ring. Start stores a tick; Stop turns the difference
 * into seconds and, once the ring is full, replaces the oldest sample; the report divides the sum
 * by the count. The timers share one tick source and its measured reading cost.
 */
#include "AppFramework/Framework/Runtime/IProfiler.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace {

uint64_t profilerMonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace

IProfiler Profiler;

ProfilerTickSource IProfileTimer::sm_tickSource = &profilerMonotonicNanoseconds;
// The counter counts nanoseconds.
double IProfileTimer::sm_secondsPerTick = 1e-9;
double IProfileTimer::sm_overhead = 0;
bool IProfileTimer::sm_overheadMeasured = false;

void IProfileTimer::measureClockOverhead() {
    const uint64_t first = readTicks();
    const uint64_t second = readTicks();
    // Readings of 1000 and 1040 give a cost of 40 ns; a counter that steps back counts as no cost.
    sm_overhead = second >= first ? double(second - first) * sm_secondsPerTick : 0.0;
    sm_overheadMeasured = true;
}

void IProfileTimer::SetTickSource(ProfilerTickSource source) {
    sm_tickSource = source != nullptr ? source : &profilerMonotonicNanoseconds;
    // The cost belongs to the source, so it is measured anew, which takes two readings from the
    // new source.
    measureClockOverhead();
}

IProfileTimer::IProfileTimer(const char* name, MeasureAsType measureAs, unsigned samples, unsigned capacity)
    : m_name(name != nullptr ? name : ""), m_measureAs(measureAs) {
    if (!sm_overheadMeasured)
        measureClockOverhead();
    const unsigned size = capacity != 0 ? capacity : samples;
    // An empty ring would have nowhere to put a sample.
    m_samples.assign(std::max(size, 1u), 0.0);
}

double IProfileTimer::Stop() {
    if (m_start == 0)
        return -1;
    const uint64_t now = readTicks();
    const double elapsed = double(now >= m_start ? now - m_start : 0) * sm_secondsPerTick - sm_overhead;
    const unsigned n = static_cast<unsigned>(m_samples.size());
    // With 3 slots the first samples go to slots 1, 2 and 0 while m_head stays 1. The fourth Stop
    // subtracts slot 1, the oldest, from the sum before overwriting it, then moves m_head to 2.
    if (m_stored < n)
        ++m_count;
    else
        m_sum -= m_samples[(m_stored - n + m_head) % n];
    if (++m_writePos == n)
        m_writePos = 0;
    m_samples[m_writePos] = elapsed;
    if (m_stored == n) {
        if (++m_head == n)
            m_head = 0;
    } else {
        ++m_stored;
    }
    m_sum += elapsed;
    return elapsed;
}

QXString<char> IProfileTimer::GetFormattedTimeTaken(int width) const {
    QXString<char> text(m_name);
    if (width < 0)
        text += '\t';
    else if (width == 0)
        text += '=';
    else if (text.size() < size_t(width))
        text.append(size_t(width) - text.size(), ' ');

    if (m_count == 0) {
        text += "<no timing data>";
        return text;
    }
    char value[64];
    const double mean = m_sum / m_count;
    if (m_measureAs == kMeasureRate) {
        // Keeps a zero or tiny sum away from the division by the mean below.
        if (m_sum <= 0.00001)
            return text + "<inf> fps";
        // Adding 0.5 before the cut to an integer rounds: a mean of 0.015 s is 66.67 and prints as
        // "67 fps".
        std::snprintf(value, sizeof value, "%lld fps", static_cast<long long>(1.0 / mean + 0.5));
    } else if (mean >= 1.0) {
        std::snprintf(value, sizeof value, "%.2f secs", mean);
    } else if (mean >= 0.00001) {
        // Means from 10 microseconds up print here, 0.00002 s as "0.02 ms"; smaller ones would
        // lose their digits and print in nanoseconds.
        std::snprintf(value, sizeof value, "%.2f ms", mean * 1000.0);
    } else {
        std::snprintf(value, sizeof value, "%lld ns", static_cast<long long>(mean * 1000.0 * 1000000.0));
    }
    text += value;
    return text;
}

unsigned long IProfiler::NewTimer(const char* name, IProfileTimer::MeasureAsType measureAs,
                                  unsigned samples) {
    const unsigned count = samples == kUseDefaultSamples ? m_defaultSamples : samples;
    // Capacity 0 makes the ring `count` samples long. Timers are not removed one by one, so an
    // index stays valid as an id.
    m_timers.push_back(std::make_unique<IProfileTimer>(name, measureAs, count, 0));
    return m_timers.size() - 1;
}

void IProfiler::SendReportData(ReportFn fn, void* data, int width) const {
    if (fn == nullptr)
        return;
    int reported = 0;
    for (size_t id = 0; id < m_timers.size(); ++id)
        fn(reported++, m_timers[id]->GetFormattedTimeTaken(width), static_cast<unsigned long>(id), data);
}

int IProfiler::GetNumCharactersInFirstColumn() const {
    size_t longest = 0;
    for (const auto& timer : m_timers)
        longest = std::max(longest, timer->GetName().size());
    return static_cast<int>(longest);
}
