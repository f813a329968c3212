/*
 * Holds the stores of a search path through counted pointers, so copying a chain shares the stores
 * and clearing it only drops references. Both the copy constructor and assignment go through
 * copyTo().
 */
#include "Res/Stores/AssetStoreChain.h"

AssetStoreChain::AssetStoreChain() = default;

AssetStoreChain::AssetStoreChain(const AssetStoreChain& other) {
    other.copyTo(*this);
}

AssetStoreChain& AssetStoreChain::operator=(const AssetStoreChain& other) {
    other.copyTo(*this);
    return *this;
}

AssetStoreChain::~AssetStoreChain() {
    clear();
}

void AssetStoreChain::copyTo(AssetStoreChain& target) const {
    if (&target == this)
        return;
    target.m_memoryStore = m_memoryStore;
    target.m_packStore = m_packStore;
    target.m_localStores = m_localStores;
    target.m_remoteStores = m_remoteStores;
}

void AssetStoreChain::clear() {
    m_memoryStore = nullptr;
    m_packStore = nullptr;
    m_localStores.clear();
    m_remoteStores.clear();
}

LocalStore* AssetStoreChain::findLocalStoreByName(const QXString<char>& name) const {
    for (const CountedPointer<LocalStore>& store : m_localStores)
        if (store && store->name() == name)
            return store.get();
    return nullptr;
}
