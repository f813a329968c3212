/*
 * Folds the clock's seconds and nanoseconds into one 64-bit count, dropping the remainder: 2 s and
 * 1999999 ns give 2001 ms.
 */
#include "Platform/MonotonicClock.h"

#include <ctime>

namespace Platform {

int64_t monotonicMilliseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t monotonicMicroseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace Platform
