/*
 * Builds a re-lockable mutex on an error-checking pthread mutex by keeping an owner id and a hold
 * count beside it. Locking and unlocking first compare the owner with the calling thread, so
 * nested holds only move the count. MutexUnlock uses that count to drop a thread's holds and later
 * retake as many.
 */
#include "Utils/Threads/Mutex.h"

#include <cerrno>

#include "Utils/Values/IException.h"

namespace QX {

namespace {
struct MutexAttributes {
    MutexAttributes() {
        if (pthread_mutexattr_init(&attr) != 0)
            throw IException(IException::kThreadLibrary, "pthread_mutexattr_init");
        // With this type a relock by the owner returns EDEADLK instead of hanging, which lock()
        // relies on.
        if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) != 0)
            throw IException(IException::kThreadLibrary, "pthread_mutexattr_settype");
    }
    pthread_mutexattr_t attr;
};

struct ConditionAttributes {
    ConditionAttributes() {
        if (pthread_condattr_init(&attr) != 0)
            throw IException(IException::kThreadLibrary, "pthread_condattr_init");
    }
    pthread_condattr_t attr;
};
} // namespace

namespace detail {
// Function-local statics: ready whatever order static initialisers of other files run in, and never
// destroyed, so mutexes made or destroyed during exit processing still find them.
const pthread_mutexattr_t* defaultMutexAttributes() {
    static const MutexAttributes* attributes = new MutexAttributes;
    return &attributes->attr;
}
const pthread_condattr_t* defaultConditionAttributes() {
    static const ConditionAttributes* attributes = new ConditionAttributes;
    return &attributes->attr;
}
} // namespace detail

Mutex::Mutex() {
    pthread_mutex_init(&m_mutex, detail::defaultMutexAttributes());
}

Mutex::~Mutex() {
    pthread_mutex_destroy(&m_mutex);
}

void Mutex::lock() {
    if (ownedByCaller()) {
        ++m_count;
        return;
    }
    const int rc = pthread_mutex_lock(&m_mutex);
    // EDEADLK means this thread already has the platform mutex, so the hold is still recorded.
    if (rc != 0 && rc != EDEADLK)
        return; // an invalid mutex; nothing is held
    m_owner.store(pthread_self(), std::memory_order_relaxed);
    ++m_count;
}

void Mutex::unlock() {
    if (!ownedByCaller())
        return;
    if (--m_count > 0)
        return;
    m_count = 0;
    // Cleared before the platform unlock: afterwards the next owner may already have stored its
    // id, which this would wipe.
    m_owner.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&m_mutex);
}

int32_t Mutex::holdCount() const noexcept {
    return ownedByCaller() ? m_count : 0;
}

MutexUnlock::MutexUnlock(Mutex& mutex) : m_mutex(mutex) {
    // Read once up front, since each unlock() lowers it: 3 holds take three calls, and the third
    // releases.
    const int32_t holds = m_mutex.holdCount();
    for (int32_t i = 0; i < holds; ++i)
        m_mutex.unlock();
    m_released = holds;
}

MutexUnlock::~MutexUnlock() {
    for (int32_t i = 0; i < m_released; ++i)
        m_mutex.lock();
}

} // namespace QX
