#include "Utils/Threads/ReadersWritersLock.h"

namespace QX {

ReadersWritersLock::ReadersWritersLock() : m_condition(m_mutex) {}

bool ReadersWritersLock::writerIsCaller() const noexcept {
    return m_count < 0 && pthread_equal(m_writer, pthread_self()) != 0;
}

// The outermost write hold is gone: every waiter may try again.
void ReadersWritersLock::releaseWrite() {
    m_writer = 0;
    m_condition.broadcast();
}

void ReadersWritersLock::readerIn() {
    MutexLock hold(m_mutex);
    if (writerIsCaller()) {
        --m_count;
        return;
    }
    while (m_count < 0)
        m_condition.wait();
    ++m_count;
}

void ReadersWritersLock::readerOut() {
    MutexLock hold(m_mutex);
    if (m_count < 0) {
        // A read hold nested in the write hold. When the writer gave up its write holds first, this was the
        // last hold, and the lock is free now.
        if (++m_count == 0)
            releaseWrite();
        return;
    }
    if (m_count > 0 && --m_count == 0)
        m_condition.signal();
}

void ReadersWritersLock::writerIn() {
    MutexLock hold(m_mutex);
    if (writerIsCaller()) {
        --m_count;
        return;
    }
    while (m_count != 0)
        m_condition.wait();
    m_count = -1;
    m_writer = pthread_self();
}

void ReadersWritersLock::writerOut() {
    MutexLock hold(m_mutex);
    if (m_count < 0 && ++m_count == 0)
        releaseWrite();
}

void ReadersWritersLock::promoteReaderToWriter() {
    MutexLock hold(m_mutex);
    readerOut();
    writerIn();
}

void ReadersWritersLock::demoteWriterToReader() {
    MutexLock hold(m_mutex);
    writerOut();
    readerIn();
}

int32_t ReadersWritersLock::count() const {
    MutexLock hold(m_mutex);
    return m_count;
}

WriterUnlock::WriterUnlock(ReadersWritersLock& lock) : m_lock(lock) {
    MutexLock hold(m_lock.m_mutex);
    if (!m_lock.writerIsCaller())
        return;
    m_count = m_lock.m_count;
    for (int32_t i = m_count; i < 0; ++i)
        m_lock.writerOut();
}

WriterUnlock::~WriterUnlock() {
    MutexLock hold(m_lock.m_mutex);
    for (int32_t i = m_count; i < 0; ++i)
        m_lock.writerIn();
}

} // namespace QX
