/*
 * Picks the pack manager to hand out and supplies the base class's answers for a manager that
 * holds no packs. An installed factory is kept in one shared slot behind a mutex; creation tries
 * it first and falls back to PackCacheManager. The default lookups and downloads report failure
 * and leave their output arguments untouched.
 */
#include "Res/Packs/PackManager.h"

#include <mutex>

#include "Res/Packs/PackCacheManager.h"

namespace {

std::mutex s_factoryMutex;
// Callers hold s_factoryMutex. The heap object is never deleted, so it stays usable during static
// destruction.
PackManager::Factory& factory() {
    static PackManager::Factory* installed = new PackManager::Factory;
    return *installed;
}

} // namespace

std::unique_ptr<PackManager> PackManager::create(const QXString<char>& path, unsigned long downloadWorkers,
                                                 unsigned long openPackFilesLimit) {
    Factory make;
    {
        // The factory is copied under the lock but called outside it, so it may itself call create
        // or installFactory without deadlocking.
        std::lock_guard<std::mutex> hold(s_factoryMutex);
        make = factory();
    }
    if (make)
        if (std::unique_ptr<PackManager> manager = make(path, downloadWorkers, openPackFilesLimit))
            return manager;
    // Also reached when the installed factory returns null.
    return std::make_unique<PackCacheManager>(path, downloadWorkers, openPackFilesLimit);
}

void PackManager::installFactory(Factory make) {
    std::lock_guard<std::mutex> hold(s_factoryMutex);
    factory() = std::move(make);
}

bool PackManager::FindReferencedRouting(const QXString<char>&, bool, PackReference&) {
    return false;
}
bool PackManager::FetchRegisteredRoutingRef(const PackReference&, ByteString&) {
    return false;
}
bool PackManager::FindReferencedPacks(const QXString<char>&, const QXString<char>&, const QXString<char>&,
                                      bool, PackReferenceMap&) {
    return false;
}
bool PackManager::QueuePackDownloads(int, const PackReferenceMap&, std::vector<PackReference>&) {
    return false;
}
bool PackManager::WaitForPackDownloads(const std::vector<PackReference>&) {
    return false;
}
void PackManager::AbortPackDownloads(std::vector<PackReference>&) {}
bool PackManager::RegisterPacksFromDisk(const PackReferenceMap&) {
    return false;
}
bool PackManager::PackFileExists(const QXString<char>&, const QXString<char>&, const QXString<char>&, bool) {
    return false;
}
bool PackManager::FindClassPackReference(const QXString<char>&, PackReference&, bool&) {
    return false;
}
