/*
 * Keeps the process-wide choice of exchange in one atomic pointer; while it is null, callers get
 * the local group exchange.
 */
#include "Res/Projects/AssetProjectPeers.h"

#include <atomic>

namespace {

std::atomic<AssetProjectPeers*> s_installedAssetProjectPeers{nullptr};

} // namespace

void AssetProjectPeers::install(AssetProjectPeers* peers) {
    s_installedAssetProjectPeers.store(peers);
}

AssetProjectPeers& AssetProjectPeers::installed() {
    // Loaded once, so an install in between cannot turn the tested pointer into null.
    AssetProjectPeers* peers = s_installedAssetProjectPeers.load();
    return peers ? *peers : localGroup();
}
