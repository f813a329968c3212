// AssetStoreChain: the stores of one search path, searched in the order memory store, pack store, local
// stores (or, without packs, memory store, local stores, remote stores). A copyable value: a copy holds
// further references to the same stores.
#pragma once

#include <vector>

#include "Res/Packs/PackStore.h"
#include "Res/Stores/AssetStoreProxy.h"
#include "Res/Stores/LocalStore.h"
#include "Res/Stores/MemoryStore.h"
#include "Utils/Values/SmartBody.h"

class AssetStoreChain {
public:
    AssetStoreChain();
    AssetStoreChain(const AssetStoreChain& other);
    AssetStoreChain& operator=(const AssetStoreChain& other);
    ~AssetStoreChain();

    // Replaces every field of `target` with counted copies of this chain's; nothing when `target` is this.
    void copyTo(AssetStoreChain& target) const;
    // Releases and empties every field.
    void clear();
    // The first local store whose name equals `name` byte for byte, or null. No reference is added.
    LocalStore* findLocalStoreByName(const QXString<char>& name) const;

    // The chain's memory store and pack store, may be null.
    CountedPointer<MemoryStore> m_memoryStore;
    CountedPointer<PackStore> m_packStore;
    // The writable caches and the download sources, in search-path order.
    std::vector<CountedPointer<LocalStore>> m_localStores;
    std::vector<CountedPointer<AssetStoreProxy>> m_remoteStores;
};
