/*
 * Measures the span between two monotonic clock readings, held in microseconds and scaled only
 * when read.
 */
#include "Supervisor/Status/StopWatch.h"

#include <time.h>

double StopWatch::nowMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The integer division drops any part below a microsecond: 1999 ns count as 1.
    return static_cast<double>(now.tv_sec) * 1000000.0 + static_cast<double>(now.tv_nsec / 1000);
}

void StopWatch::start() {
    m_running = true;
    m_start = nowMicroseconds();
}

void StopWatch::stop() {
    m_running = false;
    m_stop = nowMicroseconds();
}

double StopWatch::getElapsedTime(int granularity) {
    if (m_running)
        m_stop = nowMicroseconds();
    // With 1500000 microseconds between the readings, this yields 1.5 seconds or 1500
    // milliseconds.
    const double elapsed = m_stop - m_start;
    if (granularity == kSeconds)
        return elapsed * 0.000001;
    if (granularity == kMilliseconds)
        return elapsed * 0.001;
    return elapsed;
}
