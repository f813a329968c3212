// The store manager's shared state: the store registry, the search paths, the remembered stores, the makers
// of store kinds and the lock that guards them. Only the manager's own sources include this.
#pragma once

#include <map>
#include <set>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Utils/Threads/ReadersWritersLock.h"

struct AssetStoreMgrState {
    QX::ReadersWritersLock lock;
    std::map<QXString<char>, AssetStore*> stores; // no references: a store leaves as it is destroyed
    std::map<QXString<char>, AssetStoreChain> paths;
    std::map<QXString<char>, AssetStoreMgr::StoreMaker> kinds;
    // The stores whose construction is under way (a store made of others creates them first): a configuration
    // whose stores refer back to one of these is a cycle, refused rather than followed without end.
    std::set<QXString<char>> building;
    CountedPointer<AssetStore> publishingStore;
    CountedPointer<LocalStore> sandbox;
    CountedPointer<AssetStore> packStore;
    uint32_t runtimeVersion = 0xFFFFFFFF;
    bool handleRuntimeVersionException = false;

    // Never destroyed: stores may be released after static destruction.
    static AssetStoreMgrState& get();
};

// The store names of a list (separated by , : ; blank or tab), without empty names.
std::vector<QXString<char>> splitStoreNames(const QXString<char>& storeList);
