// QX::Condition: a condition variable bound to one QX::Mutex, with untimed, relative and absolute waits.
#pragma once

#include <ctime>

#include <pthread.h>

namespace QX {

class Mutex;

class Condition {
public:
    explicit Condition(Mutex& mutex);
    ~Condition();

    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // The caller holds the bound mutex (any number of holds); every hold is released while it waits and
    // restored afterwards. Returns on any wake-up: callers re-test their predicate in a loop.
    void wait();

    // Waits at most the given time. 0 and 0 return false at once, without releasing the mutex. True when
    // woken before the deadline; false on time-out, on a platform error or when the clock cannot be read.
    bool wait(unsigned long seconds, unsigned long milliseconds);

    // The same with an absolute deadline in seconds and nanoseconds since the epoch (QX::Thread::get_time).
    bool timedwait(unsigned long abs_seconds, unsigned long abs_nanoseconds);

    // Wake one waiter / every waiter. The caller may hold the bound mutex or not.
    void signal();
    void broadcast();

private:
    bool waitUntil(const struct timespec* deadline, clockid_t clock = CLOCK_REALTIME);

    Mutex& m_mutex;
    pthread_cond_t m_condition;
};

} // namespace QX
