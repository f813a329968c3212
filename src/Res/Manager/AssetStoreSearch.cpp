// The read side of the store manager: search paths from configuration, chain copies, opening assets and
// finding their newest revisions through a path, bringing asset groups local, storing downloaded pieces,
// flushing caches and the runtime version of the remote stores. Every search works on a copy of the chain
// taken under the reader hold, so no store is asked (and no download waited for) while the registry is held.
#include <atomic>
#include <cstring>
#include <mutex>

#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/AssetStoreMgrState.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/MemoryStore.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

using Str = QXString<char>;

bool storeAnswers(AssetStore* store, const AssetStoreChain& chain) {
    return store && store->isStoreEnabled() && store->isCompatibleWithChain(chain);
}

// Copies the chain of `pathName` (an unregistered name gives an empty chain) under the reader hold. The copy
// is built in a fresh chain, so nothing is released while the hold is kept.
AssetStoreChain copyChainOf(const Str& pathName) {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    AssetStoreChain copy;
    QX::ReaderLock hold(state.lock);
    auto found = state.paths.find(pathName);
    if (found != state.paths.end())
        found->second.copyTo(copy);
    return copy;
}

// The files that a local store could not keep this run (its drive full, read-only or failing), held in
// memory for every search path; made at the first such file and kept for the rest of the run.
std::atomic<MemoryStore*> g_heldForRun{nullptr};

MemoryStore* heldForRun(bool make) {
    MemoryStore* held = g_heldForRun.load();
    if (held || !make)
        return held;
    static std::mutex making;
    std::lock_guard<std::mutex> hold(making);
    held = g_heldForRun.load();
    if (!held) {
        held = new MemoryStore; // never released: handles read through it for the rest of the run
        g_heldForRun.store(held);
    }
    return held;
}

// The stores of a chain in the order a search asks them.
std::vector<AssetStore*> searchOrder(const AssetStoreChain& chain, bool packs, bool remotes) {
    std::vector<AssetStore*> order;
    order.push_back(chain.m_memoryStore.get());
    order.push_back(heldForRun(false));
    if (packs)
        order.push_back(chain.m_packStore.get());
    for (const auto& local : chain.m_localStores)
        order.push_back(local.get());
    if (remotes)
        for (const auto& remote : chain.m_remoteStores)
            order.push_back(remote.get());
    return order;
}

bool searchAndDirFromStore(const AssetStoreChain& chain, AssetStore* store, FileVer& query, FileVer& ver) {
    if (!storeAnswers(store, chain) || !store->dir(query))
        return false;
    // A cached revision the publisher never made names no revision to bring (it is not read either).
    if (store->isLocalStore() && !ContentDigests::published(query.name, query.revision)) {
        query = ver;
        return false;
    }
    if (query.revision > ver.revision) {
        if (query.revision == 0xFFFFFFFF)
            query = ver;
        else
            ver = query;
    }
    if (query.revision == 0 && query.size != 0) {
        query.revision = 1;
        ver = query;
    }
    return true;
}

// The chain of the last name of `pathNames` ("default" when empty).
AssetStoreChain chainOfLastName(const Str& pathNames) {
    const std::vector<Str> names =
        splitStoreNames(pathNames.empty() ? Str(AssetStoreMgr::sm_defaultSearchPath) : pathNames);
    AssetStoreChain chain;
    for (const Str& name : names)
        chain = copyChainOf(name);
    return chain;
}

void preLoadFrom(AssetStore* store, AssetStoreChain& chain, AssetGroup& group, bool counted) {
    if (!storeAnswers(store, chain))
        return;
    if (counted)
        AppLog::recordEvent(AppLog::kTrace);
    store->preLoad(chain, group);
}

} // namespace

void AssetStoreMgr::initSearchPaths(const StoreConfig& config, const QXString<char>& section,
                                    const QXString<char>& defaultList) {
    AConfigFile* file = config.configuration;
    auto read = [&](const char* key, const IVariant& def) {
        return file ? file->findValue(section, key, def, false).toString() : def.toString();
    };
    registerPath(sm_defaultSearchPath, read("assetSearchPath", IVariant(defaultList)), config);
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    const Str publishing = read("publishingStore", IVariant(""));
    if (!publishing.empty())
        if (CountedPointer<AssetStore> store = findOrCreateStore(publishing, config)) {
            QX::WriterLock hold(state.lock);
            state.publishingStore = store;
        }
    const Str sandboxName = read("sandbox", IVariant(""));
    if (!sandboxName.empty())
        if (CountedPointer<AssetStore> store = findOrCreateStore(sandboxName, config))
            if (store->isLocalStore())
                if (auto* local = dynamic_cast<LocalStore*>(store.get())) {
                    QX::WriterLock hold(state.lock);
                    state.sandbox = local;
                }
    const Str paths = read("searchPaths", IVariant());
    for (const Str& pathName : splitStoreNames(paths)) {
        const Str value = read(pathName.c_str(), IVariant());
        if (value.empty())
            continue;
        QX_LOG(AppLog::kDebug, "Download", "AssetStore", "initialize",
               "Adding search path " << pathName << " = " << value);
        registerPath(pathName, value, config);
    }
}

void AssetStoreMgr::clearSearchPaths() {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::WriterLock hold(state.lock);
    try {
        std::map<Str, AssetStoreChain> paths;
        paths.swap(state.paths);
        for (auto& [name, chain] : paths)
            chain.clear();
        state.publishingStore = nullptr;
        state.sandbox = nullptr;
        state.packStore = nullptr;
    } catch (...) {
        QX_LOG(AppLog::kError, "Download", "AssetStore", "clearSearchPaths", "Caught unknown exception.");
    }
}

bool AssetStoreMgr::GetStoreChain(const QXString<char>& pathName, AssetStoreChain& out) {
    const std::vector<Str> names = splitStoreNames(pathName.empty() ? Str(sm_defaultSearchPath) : pathName);
    if (names.empty())
        return false;
    AssetStoreChain copy = copyChainOf(names.front());
    copy.copyTo(out);
    return true;
}

CountedPointer<AssetFileHandle> AssetStoreMgr::SearchAndOpen(FileVer& ver, const QXString<char>& pathName,
                                                             bool searchPacks) {
    ContentDigests::loadCached(pathName);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const AssetStoreChain chain = copyChainOf(pathName);
        bool damaged = false;
        bool unpublished = false;
        FileVer bad;
        for (AssetStore* store : searchOrder(chain, searchPacks, !searchPacks)) {
            if (!storeAnswers(store, chain))
                continue;
            CountedPointer<AssetFileHandle> handle = store->open(ver, false);
            if (!handle || handle->revision() == 0xFFFFFFFF)
                continue;
            if (store->isLocalStore()) {
                // A cached revision the publisher never made (taken before its digests were in force) is not
                // read: it is dropped and the published revision brought instead.
                const uint32_t revision = handle->revision();
                if (!ContentDigests::published(ver.name, revision)) {
                    handle = nullptr;
                    QX_LOG(AppLog::kWarning, "Download", "AssetStore", "SearchAndOpen",
                           "Not published: dropping " << ver.name << " v" << revision
                                                      << " from the cache (the content digests list it at v"
                                                      << ContentDigests::publishedRevision(ver.name) << ")");
                    auto* local = dynamic_cast<LocalStore*>(store);
                    if (local && local->isWriteable())
                        local->remove(FileVer(ver.name, revision, 0));
                    unpublished = true;
                    continue;
                }
                // A cached copy is read only when its bytes are the publisher's (checked once per run).
                if (ContentDigests::checkCached(*handle, ver.name) == ContentDigests::Verdict::kMismatch) {
                    bad = FileVer(ver.name, revision, 0);
                    QX_LOG(AppLog::kWarning, "Download", "AssetStore", "SearchAndOpen",
                           "Damaged in the cache (digest mismatch): " << bad.name << " v" << bad.revision);
                    damaged = true;
                    break;
                }
            }
            ver.revision = handle->revision();
            ver.size = handle->size();
            return handle;
        }
        if (attempt == 1)
            return nullptr;
        if (damaged) {
            if (!RefetchDamaged(bad, pathName))
                return nullptr;
        } else if (unpublished) {
            const FileVer wanted(ver.name,
                                 std::max(ver.revision, ContentDigests::publishedRevision(ver.name)), 0);
            if (!ContentDigests::firstRefetch(wanted.name, wanted.revision) || !fetchAgain(wanted, pathName))
                return nullptr;
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

bool AssetStoreMgr::RefetchDamaged(const FileVer& ver, const QXString<char>& pathName) {
    if (ver.name.empty() || ver.revision == 0 || !ContentDigests::firstRefetch(ver.name, ver.revision))
        return false;
    QX_LOG(AppLog::kWarning, "Download", "AssetStore", "RefetchDamaged",
           "Dropping the damaged cached copy of " << ver.name << " v" << ver.revision
                                                  << " and fetching it again");
    DropCached(ver, pathName);
    return fetchAgain(ver, pathName);
}

void AssetStoreMgr::DropCached(const FileVer& ver, const QXString<char>& pathName) {
    // The copy that was read is the first local store's that holds the file: that one is dropped (a later
    // store of the path may hold a good one).
    const AssetStoreChain chain = copyChainOf(pathName.empty() ? Str(sm_defaultSearchPath) : pathName);
    for (const auto& local : chain.m_localStores) {
        if (!storeAnswers(local.get(), chain))
            continue;
        CountedPointer<AssetFileHandle> held = local->open(FileVer(ver.name, ver.revision, 0), true);
        if (!held || held->revision() != ver.revision)
            continue;
        held = nullptr;
        if (local->isWriteable())
            local->remove(FileVer(ver.name, ver.revision, 0));
        return;
    }
}

bool AssetStoreMgr::fetchAgain(const FileVer& ver, const QXString<char>& pathName) {
    try {
        CountedPointer<AssetGroup> group(new AssetGroup(pathName));
        group->retryWaitMs(500);
        group->Add(FileVer(ver.name, ver.revision, 0));
        group->DoWork();
        // Brought local: nothing left to bring and nothing that no source had.
        const bool fetched = group->FilesToBring().empty() && group->FilesNotFound().empty();
        QX_LOG(fetched ? AppLog::kInfo : AppLog::kWarning, "Download", "AssetStore", "fetchAgain",
               (fetched ? "Fetched again: " : "No source has a good copy of ")
                   << ver.name << " v" << ver.revision);
        return fetched;
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Download", "AssetStore", "fetchAgain", "Caught " << e.toString());
        return false;
    }
}

bool AssetStoreMgr::SearchAndDir(FileVer& ver, const QXString<char>& pathName) {
    ver.revision = 0;
    ver.size = 0;
    FileVer query = ver;
    const AssetStoreChain chain = copyChainOf(pathName);
    bool found = false;
    for (AssetStore* store : searchOrder(chain, true, true))
        found = searchAndDirFromStore(chain, store, query, ver) || found;
    return found;
}

void AssetStoreMgr::CheckLocal(AssetGroup& group, const QXString<char>& pathNames) {
    if (group.wanted().empty())
        return;
    AssetStoreChain chain = chainOfLastName(pathNames);
    ContentDigests::loadCached(pathNames);
    preLoadFrom(chain.m_memoryStore.get(), chain, group, true);
    preLoadFrom(heldForRun(false), chain, group, true);
    for (const auto& local : chain.m_localStores)
        preLoadFrom(local.get(), chain, group, true);
}

void AssetStoreMgr::BringLocal(AssetGroup& group, const QXString<char>& pathNames) {
    if (group.wanted().empty())
        return;
    AssetStoreChain chain = chainOfLastName(pathNames);
    ContentDigests::loadCached(pathNames);
    preLoadFrom(chain.m_memoryStore.get(), chain, group, true);
    preLoadFrom(heldForRun(false), chain, group, true);
    for (const auto& local : chain.m_localStores)
        preLoadFrom(local.get(), chain, group, true);
    // Once every file has come, the stores further on are not asked: a remote store asked for nothing would
    // still reach for its server, and one out of reach would fail a group that is complete (a peer having
    // brought everything while the course server is away).
    if (group.wanted().empty())
        return;
    // The publisher's digests are in place before anything is fetched (at most one look per minute until
    // a table is found).
    ContentDigests::refresh(pathNames);
    preLoadFrom(chain.m_packStore.get(), chain, group, false);
    for (const auto& remote : chain.m_remoteStores) {
        if (group.wanted().empty())
            return;
        preLoadFrom(remote.get(), chain, group, true);
    }
}

namespace {

// Writes the files into `store` as one batch; the names kept go into `stored`, the files the store could not
// keep into `refused`.
void writeBatchInto(const std::list<std::vector<QX::FileInfo>>& files, LocalStore& storeRef,
                    std::set<QXString<char>>& stored, std::list<std::vector<QX::FileInfo>>& refused) {
    LocalStore* store = &storeRef;
    std::vector<CountedPointer<AssetFileHandle>> finished;
    std::vector<const std::vector<QX::FileInfo>*> finishedFiles;
    std::vector<unsigned char> buffer;
    std::vector<AssetFileHandle::WriteBuffer> gather;
    for (const std::vector<QX::FileInfo>& pieces : files) {
        if (pieces.empty())
            continue;
        const FileVer ver(pieces.front().name, pieces.front().revision, pieces.front().size);
        CountedPointer<AssetFileHandle> handle = store->createForBatch(ver);
        if (!handle) {
            QX_LOG(AppLog::kError, "Download", "AssetStoreMgr", "StoreDataInLocalStore",
                   "Unable to create handle in local store for: " << ver.name << " v" << ver.revision);
            // Kept elsewhere only when the store's drive refuses writes (otherwise the store holds it
            // already, or refuses the name).
            if (store->refusal().lasts())
                refused.push_back(pieces);
            continue;
        }
        // A piece that does not lie inside the file's size fails the file: writing it would run past the
        // buffer, and dropping it would store a file with a hole.
        bool fits = ver.size <= 0x7FFFFFFF;
        for (const QX::FileInfo& piece : pieces)
            fits = fits && piece.offset <= ver.size && piece.data.size() <= ver.size - piece.offset;
        // Pieces that follow each other from 0 to the end (what the network store hands over) are written
        // as they are, without a copy of the whole file, in one gathered write.
        uint64_t end = 0;
        bool contiguous = ver.size > 0;
        for (const QX::FileInfo& piece : pieces) {
            contiguous = contiguous && piece.offset == end;
            end += piece.data.size();
        }
        contiguous = contiguous && end == ver.size;
        int32_t written = -1;
        if (fits && contiguous) {
            gather.clear();
            for (const QX::FileInfo& piece : pieces)
                if (!piece.data.empty())
                    gather.push_back({piece.data.data(), static_cast<int32_t>(piece.data.size())});
            written = handle->FileSeekWriteGather(gather.data(), gather.size(), 0);
        } else if (fits) {
            buffer.assign(ver.size, 0);
            for (const QX::FileInfo& piece : pieces)
                if (!piece.data.empty())
                    std::memcpy(buffer.data() + piece.offset, piece.data.data(), piece.data.size());
            written = handle->FileSeekWrite(buffer.data(), static_cast<int32_t>(ver.size), 0);
        }
        if (written == static_cast<int32_t>(ver.size)) {
            finished.push_back(handle);
            finishedFiles.push_back(&pieces);
        } else {
            QX_LOG(AppLog::kError, "Download", "AssetStoreMgr", "StoreDataInLocalStore",
                   "Failed writing all bytes to local cache for: " << ver.name << " v" << ver.revision);
            // Pieces that do not make up the file are nothing to keep elsewhere either.
            if (fits)
                refused.push_back(pieces);
        }
    }
    if (store->done(finished)) {
        for (const std::vector<QX::FileInfo>* pieces : finishedFiles)
            stored.insert(pieces->front().name);
        return;
    }
    for (const std::vector<QX::FileInfo>* pieces : finishedFiles)
        refused.push_back(*pieces);
}

} // namespace

void AssetStoreMgr::StoreDataInLocalStore(const std::list<std::vector<QX::FileInfo>>& files,
                                          LocalStore* store, std::set<QXString<char>>& stored) {
    if (files.empty() || !store)
        return;
    std::list<std::vector<QX::FileInfo>> refused;
    writeBatchInto(files, *store, stored, refused);
    // The store could not keep them (it has logged why): a store with a place of this run writes them there,
    // anything else is held in memory for the run, so that what was downloaded is used all the same.
    if (!refused.empty() && store->takeRefuge()) {
        std::list<std::vector<QX::FileInfo>> again;
        writeBatchInto(refused, *store, stored, again);
        refused.swap(again);
    }
    if (refused.empty())
        return;
    QX_LOG(AppLog::kInfo, "Download", "AssetStoreMgr", "StoreDataInLocalStore",
           "Holding " << refused.size() << " downloaded files in memory for this run: the store "
                      << (store->name().empty() ? store->whereText() : store->name()) << " cannot keep them");
    heldForRun(true)->storeFileData(refused, stored);
}

void AssetStoreMgr::flushAllCache(unsigned flags) {
    std::vector<CountedPointer<AssetStore>> stores;
    {
        AssetStoreMgrState& state = AssetStoreMgrState::get();
        QX::ReaderLock hold(state.lock);
        for (const auto& [name, store] : state.stores) {
            CountedPointer<AssetStore> copy;
            copy = store;
            if (copy)
                stores.push_back(copy);
        }
    }
    for (const auto& store : stores)
        store->flushCache(flags);
    stores.clear(); // released outside the hold: a last reference unregisters its store
    if (flags & 2) {
        FileVer manifest("orrindal.man", 0, 0);
        SearchAndDir(manifest, sm_defaultSearchPath);
        defaultRuntimeVersion(manifest.revision);
    }
}

void AssetStoreMgr::defaultRuntimeVersion(uint32_t version) {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::WriterLock hold(state.lock);
    state.runtimeVersion = version;
    QX_LOG(AppLog::kNote, "Download", "AssetStore", "defaultRuntimeVersion",
           "Setting Default Runtime Version to " << version);
    for (const auto& [name, store] : state.stores) {
        if (!store || store->isLocalStore())
            continue;
        auto* proxy = dynamic_cast<AssetStoreProxy*>(store);
        if (!proxy || !proxy->allowRuntimeVersionChanges())
            continue;
        QX_LOG(AppLog::kNote, "Download", "AssetStore", "defaultRuntimeVersion",
               "Setting Runtime Version to " << version << " for asset store " << name);
        proxy->runtimeVersion(version);
    }
}

uint32_t AssetStoreMgr::defaultRuntimeVersion() {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::ReaderLock hold(state.lock);
    return state.runtimeVersion;
}

bool AssetStoreMgr::handleRuntimeVersionException() {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::ReaderLock hold(state.lock);
    return state.handleRuntimeVersionException;
}

void AssetStoreMgr::handleRuntimeVersionException(bool handle) {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::WriterLock hold(state.lock);
    state.handleRuntimeVersionException = handle;
}

CountedPointer<AssetStore> AssetStoreMgr::publishingStore() {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::ReaderLock hold(state.lock);
    return state.publishingStore;
}

CountedPointer<LocalStore> AssetStoreMgr::sandbox() {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::ReaderLock hold(state.lock);
    return state.sandbox;
}

CountedPointer<AssetStore> AssetStoreMgr::packStore() {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::ReaderLock hold(state.lock);
    return state.packStore;
}
