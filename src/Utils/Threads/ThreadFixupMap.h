// ThreadFixupBase and ThreadFixupMap: per-thread tables that keep one object per shared node while a graph is
// written to or read from a message on one thread. Writing numbers each object address (1, 2, 3, ... per
// thread) and writes an object in full only the first time its number enters the read table; reading resolves
// numbers through the read table. A thread's tables are dropped when its outermost ThreadFixupMapGuard ends
// or on an explicit clean-up.
#pragma once

#include <cstdint>
#include <map>
#include <pthread.h>
#include <utility>

#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"

// Drops one thread's inner table, or every thread's, outside the table member: the inner table is moved out
// and destroyed last, so the references it held are released after the member is consistent again.
template <class Table> void dropThreadFixupEntry(Table& table, pthread_t thread) {
    auto found = table.find(thread);
    if (found == table.end())
        return;
    typename Table::mapped_type dropped = std::move(found->second);
    table.erase(found);
}

template <class Table> void dropAllThreadFixupEntries(Table& table) {
    Table dropped;
    dropped.swap(table);
}

// The numbering table: object address -> number, per thread.
template <class T> class ThreadFixupBase : public AThreadFixupMap {
public:
    using NumberMap = std::map<const void*, uint32_t>;

    // 0 for null; otherwise the calling thread's number for `object`, a new address getting the table's
    // entry count plus one.
    uint32_t getFixupMapKey(const void* object) {
        if (!object)
            return 0;
        QX::MutexLock hold(fixupMutex());
        ThreadFixupMapGuard::registerForClean(this);
        NumberMap& numbers = m_numberMaps[QX::Thread::currentThreadID()];
        auto found = numbers.find(object);
        if (found != numbers.end())
            return found->second;
        const uint32_t number = static_cast<uint32_t>(numbers.size() + 1);
        numbers.emplace(object, number);
        return number;
    }

protected:
    std::map<pthread_t, NumberMap> m_numberMaps;
};

// Adds the read table: number -> shared object, per thread.
template <class T> class ThreadFixupMap : public ThreadFixupBase<T> {
public:
    using ReadMap = std::map<uint32_t, T>;
    using AThreadFixupMap::fixupMutex;

    // Registers for cleaning and returns the calling thread's read table, created empty when missing.
    virtual ReadMap& GetThreadFixupMap() {
        QX::MutexLock hold(fixupMutex());
        ThreadFixupMapGuard::registerForClean(this);
        return m_readMaps[QX::Thread::currentThreadID()];
    }

    // Enters `object` under `number` in the calling thread's read table; false when the number is there
    // already (the object was written or read in full before within the thread's current tables).
    bool addToFixupMap(uint32_t number, const T& object) {
        QX::MutexLock hold(fixupMutex());
        return GetThreadFixupMap().emplace(number, object).second;
    }

    // The object under `number` in the calling thread's read table, or a default value.
    T findInFixupMap(uint32_t number) {
        QX::MutexLock hold(fixupMutex());
        ReadMap& reads = GetThreadFixupMap();
        auto found = reads.find(number);
        return found == reads.end() ? T() : found->second;
    }

    // Called by the guard bookkeeping when the thread's outermost guard ends: drops every table of the
    // thread.
    void CleanThreadFixupMap(AThreadFixupMap::CleanType type) override { CleanFixupMap(type); }

    // Drops the calling thread's numbering and read tables.
    virtual void CleanThreadFixupMap() {
        QX::MutexLock hold(fixupMutex());
        const pthread_t self = QX::Thread::currentThreadID();
        dropThreadFixupEntry(this->m_numberMaps, self);
        dropThreadFixupEntry(m_readMaps, self);
    }

    // Drops every table of the calling thread; a derived map with more tables adds its own.
    virtual void CleanFixupMap(AThreadFixupMap::CleanType) { CleanThreadFixupMap(); }

    // Drops the numbering and read tables of every thread.
    void CleanupFixupMaps() override {
        QX::MutexLock hold(fixupMutex());
        dropAllThreadFixupEntries(this->m_numberMaps);
        dropAllThreadFixupEntries(m_readMaps);
    }

protected:
    std::map<pthread_t, ReadMap> m_readMaps;
};
