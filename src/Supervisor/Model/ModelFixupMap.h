// ModelFixupMap: the per-thread numbering of curriculum nodes and definitions while a graph is streamed, with
// the interface of ThreadFixupMap. A graph holds many thousands of nodes, so each thread keeps its tables in
// one record found through a thread-local cache: numbering an object is one hash lookup, and entering it one
// insertion at the end of the ordered read table. The cache is dropped whenever any thread's tables are
// dropped; the next access then takes the lock, registers the map with the thread's guard bookkeeping again
// and finds (or makes) the thread's record.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Utils/Threads/ThreadFixupMap.h"

template <class T> class ModelFixupMap : public ThreadFixupMap<T> {
public:
    using ReadMap = typename ThreadFixupMap<T>::ReadMap;
    using AThreadFixupMap::fixupMutex;
    using ThreadFixupMap<T>::CleanThreadFixupMap;

    ~ModelFixupMap() override = default;

    // 0 for null; otherwise the calling thread's number for `object` (a new address gets the count + 1).
    uint32_t getFixupMapKey(const void* object) {
        if (!object)
            return 0;
        Tables& tables = threadTables();
        return tables.keys.try_emplace(object, static_cast<uint32_t>(tables.keys.size() + 1)).first->second;
    }

    // Enters `object` under `number`; false when the number is there already.
    bool addToFixupMap(uint32_t number, const T& object) {
        Tables& tables = threadTables();
        ReadMap& reads = tables.reads;
        if (number != 0 && number <= tables.dense.size())
            return false;
        if (reads.empty() || number > reads.rbegin()->first) {
            auto entered = reads.emplace_hint(reads.end(), number, object);
            if (number == tables.dense.size() + 1)
                tables.dense.push_back(entered);
            return true;
        }
        return reads.emplace(number, object).second;
    }

    // The object under `number`, or a default value.
    T findInFixupMap(uint32_t number) {
        Tables& tables = threadTables();
        if (number != 0 && number <= tables.dense.size())
            return tables.dense[number - 1]->second;
        auto found = tables.reads.find(number);
        return found == tables.reads.end() ? T() : found->second;
    }

    ReadMap& GetThreadFixupMap() override { return threadTables().reads; }

    void CleanThreadFixupMap() override {
        std::unique_ptr<Tables> dropped;
        {
            QX::MutexLock hold(fixupMutex());
            auto found = m_tables.find(QX::Thread::currentThreadID());
            if (found != m_tables.end()) {
                dropped = std::move(found->second);
                m_tables.erase(found);
            }
            m_generation.fetch_add(1, std::memory_order_acq_rel);
            // The objects are released here, still under the (re-entrant) lock, after the record left the
            // table: their destructors may number objects again and get a fresh record.
            dropped.reset();
        }
    }

    void CleanupFixupMaps() override {
        QX::MutexLock hold(fixupMutex());
        std::map<pthread_t, std::unique_ptr<Tables>> dropped;
        dropped.swap(m_tables);
        m_generation.fetch_add(1, std::memory_order_acq_rel);
        dropped.clear();
    }

private:
    struct Tables {
        std::unordered_map<const void*, uint32_t> keys;
        ReadMap reads;
        // The read table's entries 1, 2, 3, ... as long as they were entered in that order, for direct
        // access. Entries of the read table are never erased while the record lives.
        std::vector<typename ReadMap::iterator> dense;
    };
    struct Cache {
        const ModelFixupMap* owner = nullptr;
        uint64_t generation = 0;
        Tables* tables = nullptr;
    };

    static Cache& threadCache() {
        thread_local Cache cache;
        return cache;
    }

    Tables& threadTables() {
        Cache& cache = threadCache();
        if (cache.owner == this && cache.generation == m_generation.load(std::memory_order_acquire))
            return *cache.tables;
        QX::MutexLock hold(fixupMutex());
        ThreadFixupMapGuard::registerForClean(this);
        std::unique_ptr<Tables>& slot = m_tables[QX::Thread::currentThreadID()];
        if (!slot)
            slot = std::make_unique<Tables>();
        cache.owner = this;
        cache.generation = m_generation.load(std::memory_order_acquire);
        cache.tables = slot.get();
        return *slot;
    }

    std::map<pthread_t, std::unique_ptr<Tables>> m_tables;
    std::atomic<uint64_t> m_generation{1};
};
