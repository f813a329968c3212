// Platform::MonotonicClock: milliseconds (and microseconds) of the system's monotonic clock
// (CLOCK_MONOTONIC), which no change of the wall-clock time moves.
#pragma once

#include <cstdint>

namespace Platform {

int64_t monotonicMilliseconds();
// Microseconds of the same clock.
int64_t monotonicMicroseconds();

} // namespace Platform
