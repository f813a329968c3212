// QX::ReadersWritersLock: many readers or one writer; the writer may nest and take read holds. The scoped
// holds QX::ReaderLock, QX::WriterLock and QX::WriterUnlock.
#pragma once

#include <cstdint>

#include <pthread.h>

#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"

namespace QX {

class WriterUnlock;

// Readers enter whenever no writer holds the lock (there is no writer preference). The writing thread may
// take further write or read holds, which nest as write depth.
class ReadersWritersLock {
public:
    ReadersWritersLock();

    ReadersWritersLock(const ReadersWritersLock&) = delete;
    ReadersWritersLock& operator=(const ReadersWritersLock&) = delete;

    void readerIn();
    void readerOut();
    void writerIn();
    void writerOut();
    // Gives up a read hold and takes the write hold. While other readers remain the mutex is released, so
    // another writer may enter first: what was read before must be read again.
    void promoteReaderToWriter();
    // Gives up the write hold and takes a read hold; no writer can enter in between.
    void demoteWriterToReader();

    // 0 free, n > 0 held by n readers, -d held by one writer at depth d.
    int32_t count() const;

private:
    friend class WriterUnlock;

    bool writerIsCaller() const noexcept;
    void releaseWrite();

    mutable Mutex m_mutex;
    Condition m_condition;
    int32_t m_count = 0;
    pthread_t m_writer = 0;
};

class ReaderLock {
public:
    explicit ReaderLock(ReadersWritersLock& lock) : m_lock(lock) { m_lock.readerIn(); }
    ~ReaderLock() { m_lock.readerOut(); }

    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;

private:
    ReadersWritersLock& m_lock;
};

class WriterLock {
public:
    explicit WriterLock(ReadersWritersLock& lock) : m_lock(lock) { m_lock.writerIn(); }
    ~WriterLock() { m_lock.writerOut(); }

    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    ReadersWritersLock& m_lock;
};

// Lets the writing thread release the lock entirely for a scope; at scope end it is writer again at the same
// depth. Nothing happens when the calling thread is not the writer.
class WriterUnlock {
public:
    explicit WriterUnlock(ReadersWritersLock& lock);
    ~WriterUnlock();

    WriterUnlock(const WriterUnlock&) = delete;
    WriterUnlock& operator=(const WriterUnlock&) = delete;

private:
    ReadersWritersLock& m_lock;
    int32_t m_count = 0;
};

} // namespace QX
