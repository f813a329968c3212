// The pack hooks: the only way the rest of the system reaches the pack manager of the default search path's
// pack store. They work on a copy of the chain, so no hold on the registry is kept while the pack manager
// downloads or while a caller waits for it.
#include "Net/Transport/NetApp.h"
#include "Res/Manager/AssetStoreMgrState.h"
#include "Res/Packs/PackManager.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"

namespace {

using Str = QXString<char>;

// The pack store of the chain of `pathName`, with a reference of its own (null without one).
CountedPointer<PackStore> packStoreOfPath(const Str& pathName) {
    AssetStoreChain chain;
    AssetStoreMgr::GetStoreChain(pathName, chain);
    return chain.m_packStore;
}

// Step 4 of queuing: records what was queued in `work`.
bool recordQueuedPacks(PackManager& manager, int priority, const PackReferenceMap& references,
                       PackDownloadWork& work) {
    // Both a refusal and an empty queue end in kNothingToWait; `failed` and the return value tell
    // them apart.
    std::vector<PackReference> queued;
    if (!manager.QueuePackDownloads(priority, references, queued)) {
        work.state = PackDownloadWork::kNothingToWait;
        work.failed = true;
        return false;
    }
    if (queued.empty()) {
        work.state = PackDownloadWork::kNothingToWait;
    } else {
        // WaitForDownloadWork and AbortDownloadWork use these two fields when the state is
        // kQueued, so the three are set together.
        work.packManager = &manager;
        work.references = std::move(queued);
        work.state = PackDownloadWork::kQueued;
    }
    return true;
}

} // namespace

bool AssetStoreMgr::InitPackStore() {
    // Takes the whole chain rather than the pack store alone, because the remote stores of the
    // same path are passed to the load context too.
    AssetStoreChain chain;
    GetStoreChain(sm_defaultSearchPath, chain);
    if (!chain.m_packStore)
        return false;
    return chain.m_packStore->SetLoadContext(NetApp::sm_packFileVersion, chain.m_remoteStores);
}

bool AssetStoreMgr::IsPackStoreOnline() {
    CountedPointer<PackStore> store = packStoreOfPath(sm_defaultSearchPath);
    return store && store->IsOnline();
}

bool AssetStoreMgr::FetchRegisteredRouting(const QXString<char>& name, bool flag, ByteString& bytes) {
    if (name.empty())
        return false;
    CountedPointer<PackStore> store = packStoreOfPath(sm_defaultSearchPath);
    if (!store)
        return false;
    // Two steps: the name is resolved to a pack reference, then the bytes are fetched for that
    // reference. A name without a reference gives false with `bytes` untouched.
    PackReference reference;
    if (!store->packManager().FindReferencedRouting(name, flag, reference))
        return false;
    return store->packManager().FetchRegisteredRoutingRef(reference, bytes);
}

bool AssetStoreMgr::QueueRoutingWork(int, const std::vector<QXString<char>>& names, bool flag,
                                     PackDownloadWork& work) {
    if (names.empty())
        return false;
    CountedPointer<PackStore> store = packStoreOfPath(sm_defaultSearchPath);
    if (!store)
        return false;
    PackManager& manager = store->packManager();
    // Keyed by the name in the reference, so several routing names that lead to the same reference
    // name are queued once.
    PackReferenceMap missing;
    for (const Str& name : names) {
        PackReference reference;
        // The fetch only tests whether the routing file is already there; its bytes are dropped.
        // Names without a reference are passed over, so a true result does not say that each name
        // was found.
        ByteString scratch;
        if (manager.FindReferencedRouting(name, flag, reference) &&
            !manager.FetchRegisteredRoutingRef(reference, scratch))
            missing[reference.name] = reference;
    }
    if (missing.empty()) {
        work.state = PackDownloadWork::kNothingToWait;
        return true;
    }
    return recordQueuedPacks(manager, 0, missing, work); // routing files are always queued at once
}

bool AssetStoreMgr::QueueSceneGraphWork(int priority, const QXString<char>& project,
                                        const QXString<char>& scene, bool flag, const QXString<char>& key,
                                        PackDownloadWork& work) {
    if (project.empty() || scene.empty())
        return false;
    CountedPointer<PackStore> store = packStoreOfPath(sm_defaultSearchPath);
    if (!store)
        return false;
    PackManager& manager = store->packManager();
    // One lookup collects the packs of the scene, and they are queued together with the caller's
    // priority. When the lookup fails, `work` is left as the caller passed it; its state changes
    // only in recordQueuedPacks.
    PackReferenceMap packs;
    if (!manager.FindReferencedPacks(project, scene, key, flag, packs))
        return false;
    return recordQueuedPacks(manager, priority, packs, work);
}

bool AssetStoreMgr::WaitForDownloadWork(PackDownloadWork& work) {
    // Work that was not queued has nothing to wait for and counts as done. That includes work
    // whose queuing failed, so a caller that must know reads `failed` as well.
    if (work.state != PackDownloadWork::kQueued || !work.packManager)
        return true;
    return work.packManager->WaitForPackDownloads(work.references);
}

void AssetStoreMgr::AbortDownloadWork(PackDownloadWork& work) {
    // Same test as in the wait: work in another state has no downloads to abort, and the call does
    // nothing. The state stays kQueued afterwards.
    if (work.state == PackDownloadWork::kQueued && work.packManager)
        work.packManager->AbortPackDownloads(work.references);
}

bool AssetStoreMgr::CheckPackExists(const QXString<char>& project, const QXString<char>& bag, bool flag,
                                    const QXString<char>& key, const QXString<char>& pathName) {
    if (project.empty() || bag.empty())
        return false;
    CountedPointer<PackStore> store = packStoreOfPath(pathName);
    return store && store->packManager().PackFileExists(project, bag, key, flag);
}

bool AssetStoreMgr::LoadClassPackIfNeeded(const QXString<char>& classFile, PackManager& manager,
                                          const QXString<char>& pathName) {
    if (classFile.empty())
        return false;
    const Str base = IPath::baseName(classFile, "\\", ".");
    // The package is what stands before the last dot: for "a.b.C" the dot is at index 3 and
    // substr(0, 3) gives "a.b". A class without a package, such as "C", has no dot and is refused.
    const size_t lastDot = base.rfind('.');
    if (lastDot == Str::npos) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "LoadClassPackIfNeeded",
               "Failed loading class, could not determine package name for: " << classFile);
        return false;
    }
    PackReference reference;
    bool alreadyLoaded = false;
    // The class is looked up in the `manager` passed in, while the pack is registered or
    // downloaded through the pack manager of the path's store.
    if (!manager.FindClassPackReference(base.substr(0, lastDot), reference, alreadyLoaded))
        return false;
    // Answered before the path is searched, so a class that is already loaded needs no pack store.
    if (alreadyLoaded)
        return true;
    CountedPointer<PackStore> store = packStoreOfPath(pathName);
    if (!store)
        return false;
    PackManager& packs = store->packManager();
    PackReferenceMap map;
    map[reference.name] = reference;
    // A reference with source 1 is registered from disk and skips the queue; those with another
    // value are downloaded.
    if (reference.source == 1)
        return packs.RegisterPacksFromDisk(map);
    // Queues and waits in one call, where the routing and scene hooks hand the work back to the
    // caller: the result is known only once the wait is over.
    std::vector<PackReference> queued;
    if (!packs.QueuePackDownloads(0, map, queued))
        return false;
    return packs.WaitForPackDownloads(queued);
}
