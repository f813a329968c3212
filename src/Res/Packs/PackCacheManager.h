// PackCacheManager: the pack manager of one cache folder. It keeps the global and local manifests, the
// registries of the packs found on disk or fetched (asset name to pack, offset and size, names matched
// without regard to case), the routing files read, and a small cache of open pack files. Every file is
// checked against the MD5 its manifest (or, for a manifest, its own name) gives before it is registered;
// a file that fails is deleted. PackStore reaches it through the PackManager interface.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Res/Packs/PackManager.h"
#include "Res/Packs/PackManifest.h"
#include "Res/Stores/AssetStoreProxy.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Work.h"

class ThreadPolicy;
class PackCacheManager;

struct PackAssetEntry {
    QXString<char> m_name;
    uint64_t m_offset = 0;
    uint64_t m_size = 0;
};
using PackHeader = std::vector<PackAssetEntry>;

// One download worker's loop as a work item of the "PackDownloadWork" pool; interrupting it stops the loop.
class IPackDownloadWork : public Work {
public:
    struct Context {
        bool m_stop = false;
        bool m_busy = false;
        PackReference m_job;
        QXString<char> m_name;
        QX::Mutex m_mutex;
        QX::Condition m_cond{m_mutex};
    };

    // Shared by the items of one pool: once closed, an item that had not started yet never calls its manager,
    // and the manager waits until the running loops have ended. The items not yet destroyed are counted: when
    // the last one goes while the gate is open, the pool was stopped by others (the program's end stops every
    // policy, items unrun among them) and nothing serves the queue any more.
    struct Gate {
        std::mutex m_mutex;
        std::condition_variable m_ended;
        bool m_closed = false;
        unsigned m_running = 0;
        unsigned m_items = 0;
    };

    IPackDownloadWork(PackCacheManager* manager, std::shared_ptr<Context> context,
                      std::shared_ptr<Gate> gate);
    ~IPackDownloadWork() override;
    void start() override;
    void interrupt() noexcept override;

private:
    PackCacheManager* m_manager;
    std::shared_ptr<Context> m_context;
    std::shared_ptr<Gate> m_gate;
};

class PackCacheManager : public PackManager {
public:
    // Waits before the retries of failed downloads, in milliseconds (replaceable in tests).
    static inline unsigned long gDownloadRetryWaits[2] = {100, 2000};

    struct AssetToPackEntry {
        QXString<char> m_packPath;
        uint64_t m_offset = 0;
        uint64_t m_size = 0;
    };
    struct caseInsensitiveCompare {
        bool operator()(const QXString<char>& a, const QXString<char>& b) const { return packNameLess(a, b); }
    };
    struct PackRegistry {
        std::set<QXString<char>> m_packs;
        std::map<QXString<char>, AssetToPackEntry, caseInsensitiveCompare> m_assets;
    };
    // Asks the server for the global manifest's checksum of a context; may throw IException. Replaceable in
    // tests; by default an IResSuper proxy made for the call.
    using ChecksumQuery = std::function<bool(const QXString<char>& context, QXString<char>& checksum)>;

    PackCacheManager(const QXString<char>& cachePath, unsigned long workerCount,
                     unsigned long openFilesLimit);
    ~PackCacheManager() override;

    void ResetContext(const QXString<char>& name, const std::vector<CountedPointer<AssetStoreProxy>>& remotes,
                      LocalStore* writer) override;
    bool LoadGlobalManifest() override;
    void UseLocalManifest() override { m_useLocalManifest = true; }
    void SetLocalManifestChecksum(const QXString<char>& checksum) override;
    bool AssetExists(const QXString<char>& name) override;
    bool ReadAssetBytes(const QXString<char>& name, std::vector<unsigned char>& bytes) override;
    bool isOffline() const override { return m_offline; }

    bool FindReferencedRouting(const QXString<char>& name, bool startPoint, PackReference& out) override;
    bool FetchRegisteredRoutingRef(const PackReference& reference, ByteString& bytes) override;
    bool FindReferencedPacks(const QXString<char>& project, const QXString<char>& name,
                             const QXString<char>& part, bool bag, PackReferenceMap& out) override;
    bool RegisterPacksFromDisk(const PackReferenceMap& references) override;
    bool PackFileExists(const QXString<char>& project, const QXString<char>& name, const QXString<char>& part,
                        bool bag) override;
    bool FindClassPackReference(const QXString<char>& package, PackReference& out, bool& loaded) override;

    bool QueuePackDownloads(int priority, const PackReferenceMap& references,
                            std::vector<PackReference>& queued) override;
    bool WaitForPackDownloads(const std::vector<PackReference>& references) override;
    void AbortPackDownloads(std::vector<PackReference>& references) override;

    void spinUpWorkers();
    void spinDownWorkers();
    // Every download loop has ended without spinDownWorkers (their pool was stopped): waits end at once.
    void loopsEnded();
    void downloadWorkerFunc(IPackDownloadWork::Context* context);
    void kickOffBackgroundWork();
    // The caller holds m_queueMutex.
    void addPackRefsToQueue(int priority, const std::vector<PackReference>& references);
    bool waitForPackCompletion(const std::vector<PackReference>& references,
                               std::list<PackReference>& failed);
    // Fetches a pack or routing file through the remote stores, checks it and reads it from the cache.
    bool fetchPackFromNet(const PackReference& reference, const QXString<char>& worker,
                          PackHeader& header) const;
    bool fetchRoutingFromNet(const PackReference& reference, const QXString<char>& worker,
                             ByteString& bytes) const;

    void registerGlobalLoadedPack(const QXString<char>& packPath, const PackHeader& header, bool force);
    void registerLocalLoadedPack(const QXString<char>& packPath, const PackHeader& header, bool force);
    void registerRouting(const QXString<char>& path, const ByteString& bytes);

    // The cache files (paths below the cache folder).
    bool fetchPackHeaderFromDisk(const QXString<char>& path, PackHeader& header) const;
    bool fetchRoutingFromDisk(const QXString<char>& path, ByteString& bytes) const;
    static bool readFileAsString(const QXString<char>& fullPath, QXString<char>& text);
    // Writes `text` as the cache file `name` through `store`; true only when the store reports it stored.
    bool storeChecksumAsFile(const QXString<char>& text, const QXString<char>& name, LocalStore* store);
    bool getGlobalManifestChecksumFromServer(const QXString<char>& context,
                                             const QXString<char>& manifestName, LocalStore* store);
    // Checks a file of the cache against `md5` once per run (deleted when it differs).
    bool checkFileOnce(const QXString<char>& path, const QXString<char>& md5) const;
    // The full path of a cache-relative path: where the pack writer took refuge for this run when the file
    // is there, else in the cache folder.
    QXString<char> fullPath(const QXString<char>& path) const;
    // The folder that fullPath(path) lies in below the path's own folders.
    QXString<char> folderHolding(const QXString<char>& path) const;

    static void setChecksumQuery(ChecksumQuery query);

    // Set from the remote command connection's workers and the main thread while lookups read it.
    std::atomic<bool> m_useLocalManifest{false};

private:
    struct OpenPackFile {
        QXString<char> m_path;
        int m_fd = -1;
    };

    void registerPack(PackRegistry& registry, const QXString<char>& packPath, const PackHeader& header,
                      bool force);
    bool collectPacks(const QXString<char>& project, const QXString<char>& name, const QXString<char>& part,
                      bool bag, PackReferenceMap& out);
    // Reads a pack's header or a routing file from the cache, checked against the reference's MD5 first;
    // false when the file is missing, damaged (then deleted) or unreadable.
    bool readCheckedFromDisk(const PackReference& reference, PackHeader& header, ByteString& routing) const;
    // Fetches `path` through the remote stores; on success the file is in the cache.
    bool fetchFromRemoteStores(const QXString<char>& path, const char* function, const char* category,
                               const char* failureText) const;

    QXString<char> m_cachePath;
    uint64_t m_workerCount;
    QXString<char> m_contextName;
    std::vector<CountedPointer<AssetStoreProxy>> m_remoteStores;
    LocalStore* m_localStore = nullptr;
    bool m_offline = false;

    mutable QX::Mutex m_manifestMutex;
    PackManifest m_globalManifest;
    PackManifest m_localManifest;

    mutable QX::Mutex m_registryMutex;
    PackRegistry m_globalPacks;
    PackRegistry m_localPacks;
    std::map<QXString<char>, ByteString> m_routing;

    // Files checked this run: full path to the MD5 they matched.
    mutable QX::Mutex m_checkedMutex;
    mutable std::map<QXString<char>, QXString<char>> m_checked;

    CountedPointer<ThreadPolicy> m_pool;
    std::vector<std::shared_ptr<IPackDownloadWork::Context>> m_workers;
    QX::Mutex m_queueMutex;
    std::list<PackReference> m_queue;
    std::set<QXString<char>> m_inProgress;
    std::map<QXString<char>, bool> m_completed;
    QX::Condition m_completedCond{m_queueMutex};
    // Set while no pool serves the queue; waiters read it between waits.
    std::atomic<bool> m_stopped{true};
    std::shared_ptr<IPackDownloadWork::Gate> m_gate;

    QX::Mutex m_openFilesMutex;
    std::list<OpenPackFile> m_openFiles;
    uint64_t m_openFilesLimit;
};
