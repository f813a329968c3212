// Kept storage of the calling thread lent for a scope, so that code run every frame (change notifications,
// pin writes, connection sends, the rectangles a traversal collects, the properties a move changes, the value
// a script sets) reuses the storage of earlier frames instead of allocating its own. The thread keeps one
// object of each kind per nesting depth: a scope opened while one is lent (a handler reacting to a change, a
// group's children inside their group) gets the next, made the first time that depth is reached. Scopes end
// in the reverse order they began (the lenders live on the stack).
//
// ScratchList lends a buffer that is empty when lent and emptied when given back; one that grew past
// `KeptEntries` entries gives its storage back too (a frame that needed much does not hold it for the frames
// after). ScratchValue lends a value as the last scope at its depth left it, for storage that its user reuses
// by assigning into it.
//
//     ScratchList<std::vector<Node*>> visited;   // lent until the end of the scope
//     visited->push_back(node);
//     use(*visited);
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace scratch {

// One kept T per nesting depth of the calling thread (per `Kind` of lender), lent for the lender's life.
template <class T, class Kind> class Lent {
public:
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

    T& get() const noexcept { return *m_item; }
    T& operator*() const noexcept { return *m_item; }
    T* operator->() const noexcept { return m_item; }

protected:
    Lent() : m_pool(pool()) {
        if (m_pool.depth == m_pool.items.size())
            m_pool.items.push_back(std::make_unique<T>());
        m_item = m_pool.items[m_pool.depth++].get();
    }
    ~Lent() { --m_pool.depth; }

    T* m_item;

private:
    struct Pool {
        std::vector<std::unique_ptr<T>> items;
        size_t depth = 0;
    };
    static Pool& pool() {
        thread_local Pool instance;
        return instance;
    }

    Pool& m_pool;
};

struct ListKind {};
struct ValueKind {};

} // namespace scratch

// The `KeptEntries` of buffers that keep their storage whatever they held.
inline constexpr size_t kScratchKeepsAll = std::numeric_limits<size_t>::max();

template <class List, size_t KeptEntries = 64>
class ScratchList : public scratch::Lent<List, scratch::ListKind> {
public:
    ScratchList() { this->m_item->clear(); }
    ~ScratchList() {
        if (this->m_item->capacity() > KeptEntries)
            List().swap(*this->m_item);
        else
            this->m_item->clear();
    }
};

template <class T> class ScratchValue : public scratch::Lent<T, scratch::ValueKind> {};
