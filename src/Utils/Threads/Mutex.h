// QX::Mutex: the lock of the whole system, a mutex that its owner may lock again; the scoped holds
// QX::MutexLock and QX::MutexUnlock.
#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

namespace QX {

class Condition;
class MutexUnlock;

// A mutex with a hold count. The owner may lock it again without blocking; each lock() counts one hold and
// only the unlock() that brings the count back to 0 releases it. Locked for a scope through MutexLock.
class Mutex {
public:
    Mutex();
    ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    // Drops one hold of the calling thread; the last one releases the mutex. A thread that holds no hold
    // changes nothing (the platform's error-checking mutex refuses such an unlock as well).
    void unlock();

    // The number of holds of the calling thread: 0 unless it owns the mutex.
    int32_t holdCount() const noexcept;

private:
    friend class Condition;
    friend class MutexUnlock;

    bool ownedByCaller() const noexcept {
        return pthread_equal(m_owner.load(std::memory_order_relaxed), pthread_self()) != 0;
    }

    pthread_mutex_t m_mutex;
    // Changed only by the thread that holds the platform mutex.
    int32_t m_count = 0;
    // The holding thread, or 0; other threads only compare it with their own id, which it never holds
    // unless they own the mutex.
    std::atomic<pthread_t> m_owner{0};
};

// Holds a mutex for the scope (one hold, released also when an exception leaves the scope).
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() { m_mutex.unlock(); }

    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};

// Releases every hold the calling thread has on a mutex for the scope and takes them all back at its end
// (the first relock may block). Used to call out of a locked region without holding the lock. Nothing
// happens when the calling thread does not hold the mutex.
class MutexUnlock {
public:
    explicit MutexUnlock(Mutex& mutex);
    ~MutexUnlock();

    MutexUnlock(const MutexUnlock&) = delete;
    MutexUnlock& operator=(const MutexUnlock&) = delete;

private:
    Mutex& m_mutex;
    int32_t m_released = 0;
};

namespace detail {
// The process-wide attributes every Mutex and Condition is made with (error-checking mutexes). Set up on
// first use; a failing platform call throws IException code 6148 with the call's name.
const pthread_mutexattr_t* defaultMutexAttributes();
const pthread_condattr_t* defaultConditionAttributes();
} // namespace detail

} // namespace QX
