// PackManager: the pack cache of one folder, which finds the pack that holds an asset, downloads missing
// packs and reads assets out of them. The pack store calls it through this interface; the download side
// provides the real manager by installing a factory at start-up. Until then `create` gives a manager that
// holds no packs and stays offline.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class AssetStoreProxy;
class LocalStore;

class PackManager {
public:
    using Factory = std::function<std::unique_ptr<PackManager>(
        const QXString<char>& path, unsigned long downloadWorkers, unsigned long openPackFilesLimit)>;

    virtual ~PackManager() = default;

    // Stops the download workers and takes a new context: source name, remote stores, the store that writes
    // downloaded pack files. Clears the offline state.
    virtual void ResetContext(const QXString<char>& name,
                              const std::vector<CountedPointer<AssetStoreProxy>>& remotes,
                              LocalStore* writer) = 0;
    // Loads the global pack manifest; decides whether the manager is offline.
    virtual bool LoadGlobalManifest() = 0;
    // Whether a registered pack holds `name`.
    virtual bool AssetExists(const QXString<char>& name) = 0;
    // The whole file `name` out of the pack that holds it; false when none does.
    virtual bool ReadAssetBytes(const QXString<char>& name, std::vector<unsigned char>& bytes) = 0;
    // The server did not deliver the global manifest's checksum at the last load.
    virtual bool isOffline() const = 0;

    // A manager from the installed factory, or one that holds no packs.
    static std::unique_ptr<PackManager> create(const QXString<char>& path, unsigned long downloadWorkers,
                                               unsigned long openPackFilesLimit);
    // An empty factory removes it.
    static void installFactory(Factory factory);
};
