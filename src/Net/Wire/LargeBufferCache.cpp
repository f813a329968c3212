#include "Net/Wire/LargeBufferCache.h"

#include <mutex>
#include <utility>
#include <vector>

#include "Platform/MemoryAdvice.h"

namespace {

struct LargeBufferStore {
    std::mutex mutex;
    std::vector<ByteString> kept;
};

// Never destroyed: messages may end during static destruction.
LargeBufferStore& largeBufferStore() {
    static auto* store = new LargeBufferStore;
    return *store;
}

} // namespace

bool LargeBufferCache::take(ByteString& bytes, size_t needed, size_t preferred) {
    if (needed < cm_minCapacity || bytes.capacity() >= needed)
        return false;
    ByteString chosen;
    {
        LargeBufferStore& store = largeBufferStore();
        std::lock_guard<std::mutex> hold(store.mutex);
        size_t best = store.kept.size();
        for (size_t i = 0; i < store.kept.size(); ++i) {
            const size_t capacity = store.kept[i].capacity();
            if (capacity < needed)
                continue;
            if (best == store.kept.size()) {
                best = i;
                continue;
            }
            const size_t bestCapacity = store.kept[best].capacity();
            const bool holds = capacity >= preferred;
            const bool bestHolds = bestCapacity >= preferred;
            // One that holds the preferred size wins; among those the smallest, among the others the largest.
            if ((holds && !bestHolds) || (holds && bestHolds && capacity < bestCapacity) ||
                (!holds && !bestHolds && capacity > bestCapacity))
                best = i;
        }
        if (best == store.kept.size())
            return false;
        chosen.swap(store.kept[best]);
        store.kept.erase(store.kept.begin() + static_cast<std::ptrdiff_t>(best));
    }
    chosen.assign(bytes); // within its capacity: no allocation
    bytes.swap(chosen);
    return true;
}

void LargeBufferCache::reserveFresh(ByteString& bytes, size_t capacity) {
    if (bytes.capacity() >= capacity)
        return;
    ByteString fresh;
    fresh.reserve(capacity);
    Platform::adviseLargePages(fresh.data(), fresh.capacity());
    fresh.assign(bytes);
    bytes.swap(fresh);
}

void LargeBufferCache::makeRoom(ByteString& bytes, size_t needed, size_t preferred, size_t fresh) {
    if (bytes.capacity() >= needed || take(bytes, needed, preferred))
        return;
    reserveFresh(bytes, fresh < needed ? needed : fresh);
}

void LargeBufferCache::give(ByteString& bytes) {
    const size_t capacity = bytes.capacity();
    if (capacity < cm_minCapacity || capacity > cm_maxCapacity)
        return;
    // Declared before the lock: the storage not kept is freed after the unlock.
    ByteString taken;
    taken.swap(bytes);
    taken.clear();
    // Before the buffer can be taken by another thread: advice given after a taker's writes would drop them.
    // The terminator at the start keeps its page's content.
    if (capacity > cm_warmCapacity)
        Platform::adviseFreeable(taken.data() + 1, capacity);
    LargeBufferStore& store = largeBufferStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    if (store.kept.size() >= cm_maxBuffers) {
        // Full: the smallest kept buffer makes room for a larger one.
        size_t smallest = 0;
        for (size_t i = 1; i < store.kept.size(); ++i)
            if (store.kept[i].capacity() < store.kept[smallest].capacity())
                smallest = i;
        if (store.kept[smallest].capacity() >= capacity)
            return;
        store.kept[smallest].swap(taken);
        return;
    }
    store.kept.emplace_back();
    store.kept.back().swap(taken);
}

void LargeBufferCache::clear() {
    std::vector<ByteString> dropped;
    LargeBufferStore& store = largeBufferStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    dropped.swap(store.kept);
}

size_t LargeBufferCache::keptCount() {
    LargeBufferStore& store = largeBufferStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    return store.kept.size();
}
