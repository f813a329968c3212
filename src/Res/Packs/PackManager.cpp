#include "Res/Packs/PackManager.h"

#include <mutex>

namespace {

// Holds no packs and cannot fetch any.
class NullPackManager : public PackManager {
public:
    void ResetContext(const QXString<char>&, const std::vector<CountedPointer<AssetStoreProxy>>&,
                      LocalStore*) override {}
    bool LoadGlobalManifest() override { return false; }
    bool AssetExists(const QXString<char>&) override { return false; }
    bool ReadAssetBytes(const QXString<char>&, std::vector<unsigned char>&) override { return false; }
    bool isOffline() const override { return true; }
};

std::mutex s_factoryMutex;
PackManager::Factory& factory() {
    static PackManager::Factory* installed = new PackManager::Factory;
    return *installed;
}

} // namespace

std::unique_ptr<PackManager> PackManager::create(const QXString<char>& path, unsigned long downloadWorkers,
                                                 unsigned long openPackFilesLimit) {
    Factory make;
    {
        std::lock_guard<std::mutex> hold(s_factoryMutex);
        make = factory();
    }
    if (make)
        if (std::unique_ptr<PackManager> manager = make(path, downloadWorkers, openPackFilesLimit))
            return manager;
    return std::make_unique<NullPackManager>();
}

void PackManager::installFactory(Factory make) {
    std::lock_guard<std::mutex> hold(s_factoryMutex);
    factory() = std::move(make);
}
