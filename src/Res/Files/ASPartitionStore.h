// ASPartitionStore: a local store that holds no files itself but spreads them over sub-stores, its
// partitions, chosen by its scheme from each file's name. Operations that name a file go to that file's
// partition; operations about the whole store ask every partition, in ascending id order.
#pragma once

#include <map>

#include "Res/Files/ASPartitionStoreAlgorithm.h"
#include "Res/Stores/LocalStore.h"

class ASPartitionStore : public LocalStore {
public:
    explicit ASPartitionStore(const SmartPointer<ASPartitionStoreAlgorithm>& scheme);
    ~ASPartitionStore() override;

    // Makes `store` the partition for `id`, releasing an earlier one. Done while the store is built.
    void registerStoreForPartitionId(uint32_t id, const CountedPointer<LocalStore>& store);
    // The partition registered for `id`, or null.
    CountedPointer<LocalStore> getPartitionFor(uint32_t id) const;

    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override;
    // True when every partition is (and with none).
    bool isWriteable() const override;
    bool remove(const FileVer& ver) override;
    // Every partition appends what it holds in `dir`; true when every partition answered true.
    bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) override;
    // Each handle (null ones skipped) goes to the partition of its name, alone.
    bool done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override;
    void requested(const FileVer& ver) override;

    const SmartPointer<ASPartitionStoreAlgorithm>& scheme() const noexcept { return m_scheme; }

private:
    LocalStore* partitionOf(const FileVer& ver) const;

    SmartPointer<ASPartitionStoreAlgorithm> m_scheme;
    std::map<uint32_t, CountedPointer<LocalStore>> m_partitions;
};
