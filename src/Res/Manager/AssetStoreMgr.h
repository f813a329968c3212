// AssetStoreMgr: the store manager, all static. It creates every store from the configuration section named
// after it, once, on first use, and keeps it in a registry by name (which every store leaves as it is
// destroyed); registers named search paths, each a chain of stores; opens assets by name through a path;
// brings asset groups local; recognises and validates asset files by their first four bytes; and is the only
// way the rest of the system reaches the pack manager (the pack hooks).
//
// Locking: one readers-writers lock guards the registry, the search paths and the remembered stores. Lookups
// take it as reader; creation and registration as writer (the writer may re-enter, so nested creations nest).
// Nothing talks to a store or the pack manager while holding it, except the factory's constructors: searches
// work on a copy of the chain, so a store that waits for a download never holds the registry.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <vector>

#include "Res/Packs/PackReference.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Values/VDictionary.h"

class AConfigFile;
class AssetFileHandle;
class AssetGroup;
class AssetStore;
class AssetStoreChain;
class LocalStore;
class PackManager;
class PackStore;

class AssetStoreMgr {
public:
    // The record every store is created with.
    struct StoreConfig {
        AConfigFile* configuration = nullptr; // where every store section is read; not owned
        QXString<char> localStoreType;        // type of "localStore" when its section names none
        QXString<char> netStoreType;          // ... of "netStore"
        QXString<char> peerStoreType;         // ... of "peerStore"
        QXString<char> updateFsStoreType;     // ... of "updatefs"
        QXString<char> updateNetStoreType;    // ... of "updatenet"
        QXString<char> updatePeerStoreType;   // ... of "updatepeer"
        uint32_t defaultMaxSize = 0;          // default "MaxSizeThreshold" of a volume store, MiB

        // Copies the six types and the maximum size; `target`'s configuration stays.
        void copyDefaultsTo(StoreConfig& target) const;
    };

    // What the factory hands to the maker of a store kind that another part of the system provides (tee,
    // replica, SQLite, volume and the remote kinds): the store's name, its configuration, the keys the
    // factory read for the kind (by key name, defaults applied), and the stores its keys named, found or
    // created ("primary"/"secondary" of a tee, "fileStore" of a replica; null where absent).
    struct StoreKindArgs {
        QXString<char> name;
        const StoreConfig* config = nullptr;
        VDictionary settings;
        CountedPointer<AssetStore> first;
        CountedPointer<AssetStore> second;
    };
    // Gives a new store (with its creation reference) or null.
    using StoreMaker = std::function<AssetStore*(const StoreKindArgs&)>;
    // Registers the maker of a type word; an empty maker removes it. The kinds built here (container,
    // autoArchive, fs, archive, partition) need none.
    static void registerStoreKind(const QXString<char>& type, StoreMaker maker);

    // The default search path's name and the built-in store names.
    static const char* const sm_defaultSearchPath;
    static const char* const sm_MEMORY_STORE_NAME;
    static const char* const sm_PACK_STORE_NAME;
    static const char* const sm_LOCAL_STORE_NAME;
    static const char* const sm_NET_STORE_NAME;
    static const char* const sm_PEER_STORE_NAME;
    static const char* const sm_UPDATE_FS_NAME;
    static const char* const sm_UPDATE_NET_NAME;
    static const char* const sm_UPDATE_PEER_NAME;
    // The download server of "http" stores that name no "url".
    static const char* const sm_DEFAULT_DOWNLOAD_URL;

    // Names the store and enters it in the registry under that name (replacing an entry of the same name).
    // The registry holds no reference: a store leaves it when it is destroyed.
    static void registerStore(const QXString<char>& name, AssetStore* store);
    // The store registered under `name`, or null (no reference added).
    static AssetStore* findStore(const QXString<char>& name);
    // Takes every entry that points at `store` out of the registry.
    static void unregisterStore(const AssetStore* store);

    // The store of that name, created from its configuration section on first use; null when it cannot be.
    static CountedPointer<AssetStore> findOrCreateStore(const QXString<char>& name,
                                                        const StoreConfig& config);
    // An already created, live store, or null. Creates nothing.
    static CountedPointer<AssetStore> fetchExistingStore(const QXString<char>& name);
    // Builds the chain of the store names in `storeList` (separated by , : ; blank or tab) under `pathName`.
    static void registerPath(const QXString<char>& pathName, const QXString<char>& storeList,
                             const StoreConfig& config);
    static void unregisterPath(const QXString<char>& pathName);
    // Purges every local cache (for a pack store: the store it writes packs into). Start-up only.
    static bool PurgeLocalStores();
    // Purges the local caches when the recorded name server differs from the current one; records it.
    static bool TestAndPurgeLocalStores(AConfigFile& config);

    // The search paths from `section`: "assetSearchPath" (default `defaultList`) as "default",
    // "publishingStore", "sandbox" and the paths listed in "searchPaths".
    static void initSearchPaths(const StoreConfig& config, const QXString<char>& section,
                                const QXString<char>& defaultList);
    // Releases every search path and the remembered stores.
    static void clearSearchPaths();
    // Copies the chain of the first name of `pathName` ("default" when empty); false when it names nothing.
    static bool GetStoreChain(const QXString<char>& pathName, AssetStoreChain& out);
    // The first usable handle of the path's stores (memory, pack, local; or memory, local, remote without
    // packs); `ver`'s revision and size are set from it. Null, `ver` untouched, when no store has the file.
    static CountedPointer<AssetFileHandle> SearchAndOpen(FileVer& ver, const QXString<char>& pathName,
                                                         bool searchPacks);
    // A cached file that failed to read (damaged bytes, a short file, a digest mismatch): drops the copies of
    // the path's local stores and brings the file again from the path's other sources, once per run for
    // each name and revision. True when a fresh copy is now local (the caller reads it again).
    static bool RefetchDamaged(const FileVer& ver, const QXString<char>& pathName);
    // Drops the cached copy of `ver` (that revision) that a search of the path reads first.
    static void DropCached(const FileVer& ver, const QXString<char>& pathName);
    // Brings `ver` local through the path's stores (a download group of its own); true when it came.
    static bool fetchAgain(const FileVer& ver, const QXString<char>& pathName);
    // The newest revision of `ver`'s file over every store of the path, written into `ver`.
    static bool SearchAndDir(FileVer& ver, const QXString<char>& pathName);
    // Runs `group` through the preloading of the memory and local stores (CheckLocal), and then also the pack
    // and remote stores (BringLocal), of the last path named in `pathNames`.
    static void CheckLocal(AssetGroup& group, const QXString<char>& pathNames);
    static void BringLocal(AssetGroup& group, const QXString<char>& pathNames);
    // Writes whole files, each given as pieces, into `store` as one batch (LocalStore::createForBatch, then
    // done with the files written whole); the names written whole go into `stored`. Files the store cannot
    // keep (its drive full, read-only or failing) are written again where the store takes refuge
    // (LocalStore::takeRefuge), else held in memory for the rest of the run, where every search path finds
    // them; their names go into `stored` as well.
    static void StoreDataInLocalStore(const std::list<std::vector<QX::FileInfo>>& files, LocalStore* store,
                                      std::set<QXString<char>>& stored);
    // flushCache(flags) on every store; with bit 1 (2) the runtime version follows the manifest's revision.
    static void flushAllCache(unsigned flags);
    // Sets the default runtime version and that of every remote store that allows changes.
    static void defaultRuntimeVersion(uint32_t version);
    static uint32_t defaultRuntimeVersion();
    static bool handleRuntimeVersionException();
    static void handleRuntimeVersionException(bool handle);
    // The store named by "publishingStore", the local store named by "sandbox", the last pack store made.
    static CountedPointer<AssetStore> publishingStore();
    static CountedPointer<LocalStore> sandbox();
    static CountedPointer<AssetStore> packStore();

    // Whether the file's first four bytes are a known signature; false when fewer than 5 bytes are written.
    static bool IsKnownType(AssetFileHandle& handle);
    // The same, leaving the four bytes read in `signature` (untouched when fewer than 5 bytes are written).
    static bool getKnownType(AssetFileHandle& handle, ByteString& signature);
    // A known type, and for "CMP2" files one whose compressed contents open. Never throws.
    static bool Validate(AssetFileHandle& handle);

    // The pack hooks: each works on the pack store of the default path's chain and gives false when there is
    // none. `flag`s are passed to the pack manager unchanged; priorities are passed through.
    static bool InitPackStore();
    static bool IsPackStoreOnline();
    static bool FetchRegisteredRouting(const QXString<char>& name, bool flag, ByteString& bytes);
    static bool QueueRoutingWork(int priority, const std::vector<QXString<char>>& names, bool flag,
                                 PackDownloadWork& work);
    static bool QueueSceneGraphWork(int priority, const QXString<char>& project, const QXString<char>& scene,
                                    bool flag, const QXString<char>& key, PackDownloadWork& work);
    static bool WaitForDownloadWork(PackDownloadWork& work);
    static void AbortDownloadWork(PackDownloadWork& work);
    static bool CheckPackExists(const QXString<char>& project, const QXString<char>& bag, bool flag,
                                const QXString<char>& key, const QXString<char>& pathName);
    // Makes sure the pack of the compiled class `classFile` ("classes\a.b.C.qxcls") is there: registered from
    // disk or downloaded (blocking). False, with an error logged, when the name has no package part.
    static bool LoadClassPackIfNeeded(const QXString<char>& classFile, PackManager& packManager,
                                      const QXString<char>& pathName);
};
