#include "Utils/Threads/Condition.h"

#include <cstdint>
#include <ctime>

#include "Utils/Threads/Mutex.h"

namespace QX {

Condition::Condition(Mutex& mutex) : m_mutex(mutex) {
    pthread_cond_init(&m_condition, detail::defaultConditionAttributes());
}

Condition::~Condition() {
    pthread_cond_destroy(&m_condition);
}

// Waits with every hold of the caller released: the platform wait gives up the platform mutex once, so the
// hold count is put aside for the wait and restored when the platform mutex is ours again. A null deadline
// waits without limit; `clock` is the clock the deadline is on. A caller that does not hold the mutex returns at
// once.
bool Condition::waitUntil(const struct timespec* deadline, clockid_t clock) {
    if (!m_mutex.ownedByCaller())
        return false; // waiting needs the bound mutex; the platform would refuse as well
    const int32_t holds = m_mutex.m_count;
    m_mutex.m_count = 0;
    m_mutex.m_owner.store(0, std::memory_order_relaxed);
    const int rc = deadline ? pthread_cond_clockwait(&m_condition, &m_mutex.m_mutex, clock, deadline)
                            : pthread_cond_wait(&m_condition, &m_mutex.m_mutex);
    m_mutex.m_owner.store(pthread_self(), std::memory_order_relaxed);
    m_mutex.m_count = holds;
    return rc == 0;
}

void Condition::wait() {
    waitUntil(nullptr);
}

// A wait for an interval runs on the monotonic clock: a change of the wall clock meanwhile neither shortens nor
// lengthens it.
bool Condition::wait(unsigned long seconds, unsigned long milliseconds) {
    if (seconds == 0 && milliseconds == 0)
        return false;
    struct timespec deadline;
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0)
        return false;
    deadline.tv_sec += static_cast<time_t>(seconds + milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return waitUntil(&deadline, CLOCK_MONOTONIC);
}

bool Condition::timedwait(unsigned long abs_seconds, unsigned long abs_nanoseconds) {
    struct timespec deadline;
    deadline.tv_sec = static_cast<time_t>(abs_seconds);
    deadline.tv_nsec = static_cast<long>(abs_nanoseconds);
    return waitUntil(&deadline);
}

void Condition::signal() {
    m_mutex.lock();
    pthread_cond_signal(&m_condition);
    m_mutex.unlock();
}

void Condition::broadcast() {
    m_mutex.lock();
    pthread_cond_broadcast(&m_condition);
    m_mutex.unlock();
}

} // namespace QX
