/*
 * Routes store operations to sub-stores held in a map keyed by partition id. A call that names a
 * file goes through partitionOf, which asks the scheme for the id and looks it up; when that gives
 * null, the call answers null or false, or does nothing. Calls about the whole store walk the map
 * and skip null entries. No method takes a lock on the map, so registering must not overlap with
 * other calls.
 */
#include "Res/Files/ASPartitionStore.h"

#include "Res/Stores/AssetFileHandle.h"

ASPartitionStore::ASPartitionStore(const SmartPointer<ASPartitionStoreAlgorithm>& scheme)
    : m_scheme(scheme) {}

ASPartitionStore::~ASPartitionStore() = default;

void ASPartitionStore::registerStoreForPartitionId(uint32_t id, const CountedPointer<LocalStore>& store) {
    m_partitions[id] = store;
}

CountedPointer<LocalStore> ASPartitionStore::getPartitionFor(uint32_t id) const {
    auto found = m_partitions.find(id);
    return found == m_partitions.end() ? CountedPointer<LocalStore>() : found->second;
}

// The pointer is borrowed: the map holds the reference, so use it at once and do not keep it
// across a new registration of the same id.
LocalStore* ASPartitionStore::partitionOf(const FileVer& ver) const {
    if (!m_scheme)
        return nullptr;
    auto found = m_partitions.find(m_scheme->getPartitionId(ver));
    return found == m_partitions.end() ? nullptr : found->second.get();
}

CountedPointer<AssetFileHandle> ASPartitionStore::open(const FileVer& ver, bool acceptPartial) {
    LocalStore* store = partitionOf(ver);
    return store ? store->open(ver, acceptPartial) : nullptr;
}

CountedPointer<AssetFileHandle> ASPartitionStore::create(const FileVer& ver) {
    LocalStore* store = partitionOf(ver);
    return store ? store->create(ver) : nullptr;
}

bool ASPartitionStore::isWriteable() const {
    bool all = true;
    for (const auto& [id, store] : m_partitions)
        if (store && !store->isWriteable())
            all = false;
    return all;
}

bool ASPartitionStore::remove(const FileVer& ver) {
    LocalStore* store = partitionOf(ver);
    return store ? store->remove(ver) : false;
}

bool ASPartitionStore::files(const QXString<char>& dir, std::vector<QXString<char>>& out) {
    bool all = true;
    // A failing partition does not end the loop, so a false answer can come with names already
    // appended to `out`.
    for (const auto& [id, store] : m_partitions)
        if (store && !store->files(dir, out))
            all = false;
    return all;
}

bool ASPartitionStore::done(const std::vector<CountedPointer<AssetFileHandle>>& handles) {
    bool kept = true;
    for (const CountedPointer<AssetFileHandle>& handle : handles) {
        if (!handle)
            continue;
        // The call stands left of `&&` so that it runs even after an earlier handle failed; the
        // other way round, the first false would keep later handles from their partitions.
        if (LocalStore* store = partitionOf(FileVer(handle->filename(), handle->revision(), handle->size())))
            kept = store->done(std::vector<CountedPointer<AssetFileHandle>>{handle}) && kept;
    }
    return kept;
}

void ASPartitionStore::requested(const FileVer& ver) {
    if (LocalStore* store = partitionOf(ver))
        store->requested(ver);
}
