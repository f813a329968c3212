#include "Utils/Text/UniqueString.h"

#include <string_view>
#include <unordered_set>

#include "Utils/Threads/AtExit.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Thread.h"

namespace {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// The elements of a node-based hash set never move, not even when it rehashes, so the pointers handed out
// stay valid.
using StringSet = std::unordered_set<QXString<char>, TextHash, TextEqual>;

// The table is split by hash into shards, each a set behind its own mutex: lookups of different names on
// different threads rarely meet on one lock. A text always hashes to the same shard, so it is interned once.
struct alignas(64) Shard {
    QX::Mutex mutex;
    StringSet* set = nullptr; // created on first use, freed by UniqueString::cleanup
};

constexpr unsigned kShardBits = 6;
constexpr size_t kShardCount = size_t(1) << kShardBits;

// Made on first use (thread-safe initialisation of function statics) and never destroyed, so that exit
// processing may still intern names after the static objects of this file are gone.
Shard* shards() {
    static Shard* table = [] {
        Shard* made = new Shard[kShardCount];
        // Once, at first use: the exit handlers free the interned strings. A table started again after
        // cleanup (a late Get) stays reachable from here and is not registered again.
        AtExit::addMethod(new FuncHandleG(&UniqueString::cleanup));
        return made;
    }();
    return table;
}

const QXString<char>* intern(std::string_view text) {
    const size_t hash = TextHash()(text);
    // The high bits choose the shard; the set itself buckets by the low ones.
    Shard& shard = shards()[hash >> (sizeof(size_t) * 8 - kShardBits)];
    QX::MutexLock lock(shard.mutex);
    if (shard.set == nullptr)
        shard.set = new StringSet;
    auto it = shard.set->find(text);
    if (it == shard.set->end())
        it = shard.set->emplace(text).first;
    return &*it;
}

bool isWhiteSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

const QXString<char>* UniqueString::Get(const char* text) {
    if (text == nullptr)
        return GetEmpty();
    return intern(text);
}

const QXString<char>* UniqueString::Get(const QXString<char>& text) {
    return intern(text);
}

const QXString<char>* UniqueString::GetEmpty() {
    return intern(std::string_view());
}

void UniqueString::ConvertSingleStringToUnStrList(UnStrList& list, const QXString<char>& text,
                                                  char separator) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && (isWhiteSpace(text[i]) || text[i] == separator))
            ++i;
        const size_t start = i;
        while (i < n && !isWhiteSpace(text[i]) && text[i] != separator)
            ++i;
        if (i > start)
            list.push_back(intern(std::string_view(text).substr(start, i - start)));
    }
}

void UniqueString::cleanup() {
    Shard* table = shards();
    for (size_t i = 0; i < kShardCount; ++i) {
        QX::MutexLock lock(table[i].mutex);
        delete table[i].set;
        table[i].set = nullptr;
    }
}

void IUniqueStringTable::RegisterString(const QXString<char>* str) {
    if (str == nullptr)
        return;
    auto [it, inserted] = m_ids.emplace(str, static_cast<uint32_t>(m_strings.size()));
    if (inserted)
        m_strings.push_back(str);
}

void IUniqueStringTable::AppendString(const QXString<char>* str) {
    if (str == nullptr)
        return;
    m_ids.emplace(str, static_cast<uint32_t>(m_strings.size()));
    m_strings.push_back(str);
}

uint32_t IUniqueStringTable::GetID(const QXString<char>* str) const {
    if (str == nullptr)
        return 0;
    auto it = m_ids.find(str);
    return it == m_ids.end() ? 0 : it->second;
}

void IUniqueStringTable::clear() {
    m_ids.clear();
    m_strings.clear();
}
