// Looking up a name that is already interned: UniqueString::Get against the reference, a std::unordered_set
// of std::string behind one std::mutex, in the same run, on one thread and on 8 threads. Each iteration looks
// up the next of 1,000 names (as a zero-terminated text, the way callers pass names).
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "Utils/Text/UniqueString.h"

namespace {

constexpr size_t kNames = 1000;

const std::vector<std::string>& names() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        char buffer[64];
        for (size_t i = 0; i < kNames; ++i) {
            std::snprintf(buffer, sizeof buffer, "Property.Name_%04zu", i);
            out.emplace_back(buffer);
        }
        return out;
    }();
    return list;
}

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// The reference: the obvious interning table, a hash set behind a plain mutex.
class ReferenceTable {
public:
    const std::string* get(const char* text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_set.find(std::string_view(text));
        if (it == m_set.end())
            it = m_set.emplace(text).first;
        return &*it;
    }

private:
    std::mutex m_mutex;
    std::unordered_set<std::string, TextHash, TextEqual> m_set;
};

ReferenceTable& referenceTable() {
    static ReferenceTable* table = [] {
        auto* t = new ReferenceTable;
        for (const std::string& name : names())
            t->get(name.c_str());
        return t;
    }();
    return *table;
}

void BM_UniqueStringGetExisting(benchmark::State& state) {
    const std::vector<std::string>& list = names();
    for (const std::string& name : list)
        UniqueString::Get(name.c_str());
    size_t i = static_cast<size_t>(state.thread_index()) * 37;
    for (auto _ : state) {
        benchmark::DoNotOptimize(UniqueString::Get(list[i].c_str()));
        if (++i == kNames)
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UniqueStringGetExisting)->Threads(1)->Threads(8)->UseRealTime();

void BM_ReferenceMutexHashSetGetExisting(benchmark::State& state) {
    const std::vector<std::string>& list = names();
    ReferenceTable& table = referenceTable();
    size_t i = static_cast<size_t>(state.thread_index()) * 37;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.get(list[i].c_str()));
        if (++i == kNames)
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceMutexHashSetGetExisting)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
