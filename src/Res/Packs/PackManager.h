// PackManager: the pack cache of one folder, which finds the pack that holds an asset, downloads missing
// packs and reads assets out of them. The pack store calls it through this interface; the real manager is
// PackCacheManager; tests install factories of their own.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Res/Packs/PackReference.h"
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

    // The lookups and downloads the manager's hooks use (AssetStoreMgr's pack hooks). The base holds no
    // packs: nothing is found and nothing queues.
    // A routing file's reference (routing 1, source 2).
    virtual bool FindReferencedRouting(const QXString<char>& name, bool flag, PackReference& out);
    // True when the routing file is available; its bytes are copied into `bytes`.
    virtual bool FetchRegisteredRoutingRef(const PackReference& reference, ByteString& bytes);
    // The packs a scene graph and what it references need, keyed by name.
    virtual bool FindReferencedPacks(const QXString<char>& project, const QXString<char>& scene,
                                     const QXString<char>& key, bool flag, PackReferenceMap& out);
    // Registers what is on disk; fails when offline; otherwise queues the packs of source 2 for the workers
    // and reports them in `queued`.
    virtual bool QueuePackDownloads(int priority, const PackReferenceMap& references,
                                    std::vector<PackReference>& queued);
    // Blocks until the workers are done with these packs; whether they arrived.
    virtual bool WaitForPackDownloads(const std::vector<PackReference>& references);
    virtual void AbortPackDownloads(std::vector<PackReference>& references);
    virtual bool RegisterPacksFromDisk(const PackReferenceMap& references);
    virtual bool PackFileExists(const QXString<char>& project, const QXString<char>& bag,
                                const QXString<char>& key, bool flag);
    // The pack of a class package: source 1 when the local manifest lists it, else 2.
    virtual bool FindClassPackReference(const QXString<char>& package, PackReference& out,
                                        bool& alreadyLoaded);
    // The local-manifest switch: once on, the packs that the local manifest lists are found before those of
    // the global one; nothing turns it off. The base keeps no manifests and ignores it.
    virtual void UseLocalManifest() {}
    // Reads the local manifest "local.<checksum>.manifest" of the context's folder, replacing the one read
    // before; a checksum that is not 32 lower-case hex digits, or a missing or damaged file, changes nothing.
    virtual void SetLocalManifestChecksum(const QXString<char>& /*checksum*/) {}

    // A manager from the installed factory, or a PackCacheManager.
    static std::unique_ptr<PackManager> create(const QXString<char>& path, unsigned long downloadWorkers,
                                               unsigned long openPackFilesLimit);
    // An empty factory removes it.
    static void installFactory(Factory factory);
};
