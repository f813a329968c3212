#include "Utils/Threads/Condition.h"

#include <cstdint>
#include <ctime>

#include <sys/time.h>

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
// waits without limit. A caller that does not hold the mutex returns at once.
bool Condition::waitUntil(const struct timespec* deadline) {
    if (!m_mutex.ownedByCaller())
        return false; // waiting needs the bound mutex; the platform would refuse as well
    const int32_t holds = m_mutex.m_count;
    m_mutex.m_count = 0;
    m_mutex.m_owner.store(0, std::memory_order_relaxed);
    const int rc = deadline ? pthread_cond_timedwait(&m_condition, &m_mutex.m_mutex, deadline)
                            : pthread_cond_wait(&m_condition, &m_mutex.m_mutex);
    m_mutex.m_owner.store(pthread_self(), std::memory_order_relaxed);
    m_mutex.m_count = holds;
    return rc == 0;
}

void Condition::wait() {
    waitUntil(nullptr);
}

bool Condition::wait(unsigned long seconds, unsigned long milliseconds) {
    if (seconds == 0 && milliseconds == 0)
        return false;
    struct timeval now;
    if (gettimeofday(&now, nullptr) != 0)
        return false;
    struct timespec deadline;
    unsigned long micros = static_cast<unsigned long>(now.tv_usec);
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(seconds + milliseconds / 1000);
    if (milliseconds % 1000 != 0) {
        micros += (milliseconds % 1000) * 1000;
        deadline.tv_sec += static_cast<time_t>(micros / 1000000);
        micros %= 1000000;
    }
    deadline.tv_nsec = static_cast<long>(micros * 1000);
    return waitUntil(&deadline);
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
