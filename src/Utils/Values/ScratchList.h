// ScratchList: a vector borrowed from a per-thread pool for the length of a call, so that code run every frame
// (change notifications, pin writes, connection sends) reuses the storage of earlier calls instead of
// allocating its own. Borrows nest: a call made while a list is borrowed (a handler reacting to a change)
// borrows the next list of the pool. The list is empty when borrowed and is emptied when given back; one that
// grew past a few dozen entries gives its storage back too.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

template <class List> class ScratchList {
public:
    ScratchList() : m_pool(pool()) {
        if (m_pool.depth == m_pool.lists.size())
            m_pool.lists.push_back(std::make_unique<List>());
        m_list = m_pool.lists[m_pool.depth++].get();
    }
    ~ScratchList() {
        if (m_list->capacity() > kKeptCapacity)
            List().swap(*m_list);
        else
            m_list->clear();
        --m_pool.depth;
    }
    ScratchList(const ScratchList&) = delete;
    ScratchList& operator=(const ScratchList&) = delete;

    List& operator*() const { return *m_list; }
    List* operator->() const { return m_list; }

private:
    static constexpr size_t kKeptCapacity = 64;
    struct Pool {
        std::vector<std::unique_ptr<List>> lists;
        size_t depth = 0;
    };
    static Pool& pool() {
        thread_local Pool instance;
        return instance;
    }

    Pool& m_pool;
    List* m_list;
};
