// The store factory: findOrCreateStore with the construction of every store kind from its configuration
// section, the registration of search paths, and the purge of the local caches.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <memory>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "NetClient/IAdmin.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Res/Container/ASArchive.h"
#include "Res/Container/ASAutoArchive.h"
#include "Res/Container/ASContainer.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Files/ASPartitionStore.h"
#include "Res/Files/ASPartitionStoreAlgorithm.h"
#include "Res/Manager/AssetStoreMgrState.h"
#include "Res/Packs/ASPackWriter.h"
#include "Res/Packs/PackStore.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

// Stores are built on demand by name: findOrCreateStore returns the live store of that name or
// makes one from its section, and stores made of others (archive, partition, replica, tee, peer)
// call it again for their parts. registerPath turns a list of names into a chain of memory, pack,
// local and remote stores, and making a peer store registers a path in turn. The state behind all
// of it is the AssetStoreMgrState singleton: the stores by name, the names being built, the
// registered makers and the paths. Its writer lock is held through a whole construction, so it has
// to allow re-entry by the same thread.
const char* const AssetStoreMgr::sm_defaultSearchPath = "default";
const char* const AssetStoreMgr::sm_MEMORY_STORE_NAME = "memoryStore";
const char* const AssetStoreMgr::sm_PACK_STORE_NAME = "packStore";
const char* const AssetStoreMgr::sm_LOCAL_STORE_NAME = "localStore";
const char* const AssetStoreMgr::sm_NET_STORE_NAME = "netStore";
const char* const AssetStoreMgr::sm_PEER_STORE_NAME = "peerStore";
const char* const AssetStoreMgr::sm_UPDATE_FS_NAME = "updatefs";
const char* const AssetStoreMgr::sm_UPDATE_NET_NAME = "updatenet";
const char* const AssetStoreMgr::sm_UPDATE_PEER_NAME = "updatepeer";
const char* const AssetStoreMgr::sm_DEFAULT_DOWNLOAD_URL = "http://download.orrindal.example";

namespace {

using Str = QXString<char>;

// A counted copy of a live store (null when it is being destroyed).
template <class T> CountedPointer<T> countedStoreCopy(T* store) {
    CountedPointer<T> copy;
    copy = store;
    return copy;
}

// Reads the keys of one store's section.
class StoreSectionReader {
public:
    // Keeps references to both arguments, so a reader must not outlive the config or the name it
    // was made from.
    StoreSectionReader(const AssetStoreMgr::StoreConfig& config, const Str& name)
        : m_config(config), m_name(name) {}

    // Without a configuration the default comes back, so a store can be made from built-in values
    // alone.
    IVariant value(const char* key, const IVariant& def, bool inherited = false) const {
        if (!m_config.configuration)
            return def;
        return m_config.configuration->findValue(m_name, key, def, inherited);
    }
    Str text(const char* key, const IVariant& def, bool inherited = false) const {
        return value(key, def, inherited).toString();
    }

private:
    const AssetStoreMgr::StoreConfig& m_config;
    const Str& m_name;
};

Str cacheFolder(const char* leaf) {
    Str out;
    const Str& root =
        IAdmin::sm_storeCacheRootDir.empty() ? IAdmin::sm_cacheRootDir : IAdmin::sm_storeCacheRootDir;
    return IPath::buildPathString(out, {root, Str(leaf)});
}

// The type used when a section names none. The pointer leads into `config` and lives as long as it
// does; null means the name has no default, and the type then stays empty.
const Str* defaultTypeFor(const AssetStoreMgr::StoreConfig& config, const Str& name) {
    if (name == AssetStoreMgr::sm_LOCAL_STORE_NAME)
        return &config.localStoreType;
    if (name == AssetStoreMgr::sm_NET_STORE_NAME)
        return &config.netStoreType;
    if (name == AssetStoreMgr::sm_PEER_STORE_NAME)
        return &config.peerStoreType;
    if (name == AssetStoreMgr::sm_UPDATE_FS_NAME)
        return &config.updateFsStoreType;
    if (name == AssetStoreMgr::sm_UPDATE_NET_NAME)
        return &config.updateNetStoreType;
    if (name == AssetStoreMgr::sm_UPDATE_PEER_NAME)
        return &config.updatePeerStoreType;
    return nullptr;
}

void logFactoryError(const Str& text) {
    QX_LOG(AppLog::kError, "Download", "AssetStore", "initialize", text);
}

AssetStore* makePackStore(const StoreSectionReader& keys, AssetStoreMgrState& state) {
    // A negative worker or file count becomes 0 before the cast, since -1 turned into an unsigned
    // long would be a huge number.
    const Str path = keys.text("path", cacheFolder("packCache"));
    const int32_t workers = keys.value("dlWorkerCount", 4).toInt32();
    const int32_t openFiles = keys.value("openPackFilesLimit", 4).toInt32();
    auto* writer = new ASPackWriter(path);
    auto* store = new PackStore(path, static_cast<unsigned long>(workers > 0 ? workers : 0),
                                static_cast<unsigned long>(openFiles > 0 ? openFiles : 0), writer);
    // `store` keeps its creation reference for the caller; the remembered copy takes one of its own.
    SmartBody::dupl(store);
    // The state's own reference keeps the pack store alive after the caller and the search paths
    // have let go of theirs.
    state.packStore = CountedPointer<AssetStore>(store);
    return store;
}

AssetStore* makeContainer(const StoreSectionReader& keys, const Str& name) {
    const bool update = name == AssetStoreMgr::sm_UPDATE_FS_NAME;
    const Str path = keys.text("path", cacheFolder(update ? "sharedUpdate" : "QX"));
    // The threshold is a percentage of unused bytes. With the update store's 40, a container of
    // 1000 bytes with 450 unused (45 %) is pruned as it is opened; the default of 101 lies above
    // any share of a whole, so other containers are pruned only when their settings lower it.
    const double threshold = keys.value("pruneThreshold", update ? 40.0 : 101.0, true).toDouble();
    auto* store = new ASContainer(path);
    // An empty container has a total of 0 and is left out, which also keeps the division below
    // from dividing by zero.
    const uint32_t total = store->totalBytes();
    if (total > 0 && double(store->unusedBytes()) / double(total) * 100.0 >= threshold)
        store->prune();
    return store;
}

AssetStore* makeFileSystem(const StoreSectionReader& keys, const Str& name) {
    const Str path = keys.text("path", name);
    // Only the update store is refused this folder. Null makes findOrCreateStore give up before
    // anything is registered under the name.
    if (name == AssetStoreMgr::sm_UPDATE_FS_NAME && path == "update") {
        logFactoryError("Cannot used reserved directory: \"update\"");
        return nullptr;
    }
    return new ASFileSystem(path, 1000);
}

AssetStore* makeArchive(const StoreSectionReader& keys, const AssetStoreMgr::StoreConfig& config) {
    // Both parts are found or made by name. A store itself called "archive" with no "source" key
    // would name itself here; the set of names being built catches that and the result is null.
    CountedPointer<AssetStore> local =
        AssetStoreMgr::findOrCreateStore(keys.text("localStore", "localStore"), config);
    CountedPointer<AssetStore> source =
        AssetStoreMgr::findOrCreateStore(keys.text("source", "archive"), config);
    // The isLocalStore test must come before the static_cast below, which checks nothing itself.
    if (!local || !local->isLocalStore() || !source)
        return nullptr;
    return new ASArchive(*source, static_cast<LocalStore&>(*local));
}

AssetStore* makePartition(const StoreSectionReader& keys, const AssetStoreMgr::StoreConfig& config,
                          const Str& name) {
    keys.text("partitionType", "hash"); // the hash scheme is the only one
    const Str localType = keys.text("localStoreType", "container");
    const Str localPath = keys.text("localStorePath", "localStore");
    // A count of 0 or less becomes 1, so the scheme is never asked to spread files over no
    // partitions.
    const int32_t count = keys.value("hashCount", 4).toInt32();
    SmartPointer<ASPartitionStoreAlgorithm> scheme(
        new ASHashStoreAlgorithm(static_cast<uint32_t>(count > 0 ? count : 1)));
    auto* store = new ASPartitionStore(scheme);
    std::set<uint32_t> ids;
    scheme->getAllPartitionIds(ids);
    const VDictionary* section = config.configuration ? config.configuration->findSection(name) : nullptr;
    // Each partition is an ordinary store with a name of its own, registered like the others. For
    // a store "media" with the default path, id 2 gives the store "media#2" at "localStore_P#2".
    for (uint32_t id : ids) {
        StringStream partName, partPath;
        partName << name << "#" << id;
        partPath << localPath << "_P#" << id;
        ConfigFile partConfig(true);
        VDictionary partSection;
        // The part starts from the whole section of the partition store, so keys such as
        // "pruneThreshold" or "publishingIncrement" reach every part.
        if (section)
            partSection = *section;
        // The type has to be replaced after the copy: with the copied "partition" each part would
        // be split again under ever new names, which the check for names being built does not
        // catch.
        partSection["type"] = IVariant(localType);
        // The sqlite kind reads its location from "filename", the others from "path". Setting it
        // per id keeps the parts from sharing one place on disk.
        partSection[localType == "sqlite" ? "filename" : "path"] = IVariant(partPath.str());
        partConfig.insert(partName.str(), partSection);
        AssetStoreMgr::StoreConfig partStoreConfig;
        // This configuration lives for one turn of the loop, so nothing made from it may keep the
        // pointer.
        partStoreConfig.configuration = &partConfig;
        config.copyDefaultsTo(partStoreConfig);
        CountedPointer<AssetStore> part = AssetStoreMgr::findOrCreateStore(partName.str(), partStoreConfig);
        // Only a local store can take a partition. detach hands the reference over to the new
        // pointer, so the count does not change.
        if (part && part->isLocalStore())
            store->registerStoreForPartitionId(
                id, CountedPointer<LocalStore>(static_cast<LocalStore*>(part.detach())));
    }
    return store;
}

void readRuntimeVersionKeys(const StoreSectionReader& keys, VDictionary& settings) {
    // The presence of "runtimeVersion" in the settings is what findOrCreateStore goes by when it
    // sets both values on the finished proxy. The update stores skip this call and so get neither.
    settings["runtimeVersion"] = IVariant(
        keys.value("runtimeVersion", IVariant(AssetStoreMgrState::get().runtimeVersion), true).toInt32());
    settings["allowRuntimeVersionChange"] =
        IVariant(keys.value("allowRuntimeVersionChange", true, true).toBool());
}

Str httpAddress(const StoreSectionReader& keys, const Str& name) {
    const bool update = name == AssetStoreMgr::sm_UPDATE_NET_NAME;
    // The CDN goes before a configured "url". An update store uses it only when both flags are
    // set; with sm_useCDN alone it goes on to its "url" key.
    if (NetApp::sm_useCDN && (!update || NetApp::sm_useCDNForUpdate))
        return "https://" + NetApp::sm_cdnDomain;
    Str url = keys.text("url", IVariant());
    if (!url.empty())
        return url;
    url = AssetStoreMgr::sm_DEFAULT_DOWNLOAD_URL;
    Endpoint ns;
    NetApp::getNSLocation(ns);
    // The first label of the name server's host becomes the folder on the default server:
    // "alpha.example" adds "/alpha". A host without a dot adds nothing.
    const size_t dot = ns.host.find('.');
    if (dot != Str::npos)
        url += "/" + ns.host.substr(0, dot);
    return url;
}

// Reads the keys of a kind that another part of the system makes; false for a type word this table does not
// know (a kind registered under another word gets no keys read for it).
bool readKindKeys(const Str& type, const StoreSectionReader& keys, const AssetStoreMgr::StoreConfig& config,
                  AssetStoreMgr::StoreKindArgs& args) {
    const Str& name = args.name;
    VDictionary& s = args.settings;
    const bool updateFs = name == AssetStoreMgr::sm_UPDATE_FS_NAME;
    const bool updateNet = name == AssetStoreMgr::sm_UPDATE_NET_NAME;
    if (type == "volume") {
        s["Path"] = IVariant(keys.text("Path", cacheFolder(updateFs ? "sharedUpdate" : "qxassets")));
        s["VolumeSizeThreshold"] = IVariant(keys.value("VolumeSizeThreshold", updateFs ? 5 : 10).toInt());
        s["MaxSizeThreshold"] =
            IVariant(keys.value("MaxSizeThreshold", updateFs ? 100u : config.defaultMaxSize).toInt());
    } else if (type == "replica") {
        s["fileStore"] = IVariant(keys.text("fileStore", "fs"));
        s["replicaPath"] = IVariant(keys.text("replicaPath", "%b/%f;%v"));
        s["replicaBase"] = IVariant(keys.text("replicaBase", name));
        // Without the key "symbolicLinks" is not set at all, so the maker can tell "not said" from
        // "no". "Soft" or "SYMBOLIC" in any case gives true, any other word false.
        const IVariant replicaType = keys.value("replicaType", IVariant());
        if (!replicaType.isNull()) {
            const Str kind = replicaType.toString();
            s["symbolicLinks"] =
                IVariant(strcasecmp(kind.c_str(), "soft") == 0 || strcasecmp(kind.c_str(), "symbolic") == 0);
        }
        // The store a replica rests on is made here, before the replica's maker runs, and handed
        // over in `first`; it may be null when it could not be made.
        args.first = AssetStoreMgr::findOrCreateStore(s["fileStore"].toString(), config);
    } else if (type == "net") {
        s["serviceName"] = IVariant(keys.text("serviceName", "Download"));
        s["localStore"] = IVariant(keys.text("localStore", updateNet ? "updatefs" : "localStore"));
        s["maxDataSize"] = IVariant(keys.value("maxDataSize", 64000, true).toInt32());
        s["enablePush"] = IVariant(keys.value("enablePush", false, true).toBool());
        s["pushTimeout"] = IVariant(keys.value("pushTimeout", 15, true).toInt32());
        s["serverName"] = IVariant(keys.text("serverName", "", true));
        s["serverEP"] = IVariant(keys.text("serverEP", "", true));
        if (!updateNet)
            readRuntimeVersionKeys(keys, s);
    } else if (type == "http") {
        s["localStore"] = IVariant(keys.text("localStore", updateNet ? "updatefs" : "localStore"));
        s["url"] = IVariant(httpAddress(keys, name));
        if (!updateNet)
            readRuntimeVersionKeys(keys, s);
    } else if (type == "peer") {
        Str group;
        if (config.configuration)
            LocalPeerGroup::getGroupName(group, *config.configuration, "demo");
        else
            group = "demo";
        const Str groupKey = keys.text("groupKey", group);
        // The peer key falls back to the group key, and findOrCreateStore registers a search path
        // under the peer key. A group called "default" would therefore take the place of the
        // default search path.
        if (groupKey == AssetStoreMgr::sm_defaultSearchPath)
            logFactoryError(groupKey + " is not a legal group name");
        const bool updatePeer = name == AssetStoreMgr::sm_UPDATE_PEER_NAME;
        s["groupKey"] = IVariant(groupKey);
        s["localStore"] = IVariant(keys.text("localStore", updatePeer ? "updatefs" : "packStore"));
        s["peerKey"] = IVariant(keys.text("peerKey", updatePeer ? name : groupKey));
        const bool push = keys.value("enablePush", false, true).toBool();
        s["enablePush"] = IVariant(push);
        // The default size depends on the push setting read just before: 16384 with push, 64000
        // without. A "maxDataSize" in the settings overrides either.
        s["maxDataSize"] = IVariant(keys.value("maxDataSize", push ? 16384 : 64000, true).toInt32());
        s["pushTimeout"] = IVariant(keys.value("pushTimeout", 15, true).toInt32());
        s["waitOnPeer"] = IVariant(keys.value("waitOnPeer", true, true).toBool());
        // Falls back to the local store chosen above, so "localStore" has to be in the settings
        // before this line.
        s["assetSearchPath"] = IVariant(keys.text("assetSearchPath", s["localStore"].toString(), true));
        if (!updatePeer)
            readRuntimeVersionKeys(keys, s);
    } else if (type == "sqlite") {
        // The whole section is passed on, so the maker sees keys not named here; only an empty
        // name or file name is filled in afterwards.
        if (config.configuration)
            if (const VDictionary* section = config.configuration->findSection(name))
                s = *section;
        if (s["name"].toString().empty())
            s["name"] = IVariant("store");
        if (s["filename"].toString().empty())
            s["filename"] = IVariant(cacheFolder("localstore.db"));
    } else if (type == "tee") {
        // Either side may be left out; its pointer then stays null and the maker has to cope with
        // that.
        const IVariant primary = keys.value("primary", IVariant());
        const IVariant secondary = keys.value("secondary", IVariant());
        if (!primary.isNull())
            args.first = AssetStoreMgr::findOrCreateStore(primary.toString(), config);
        if (!secondary.isNull())
            args.second = AssetStoreMgr::findOrCreateStore(secondary.toString(), config);
    } else {
        return false;
    }
    return true;
}

// A file-system store of a search path whose folder is not there would be made empty, and every asset it was
// meant to hold reported missing (as if a download had failed): start-up is told, with the folder and the
// system's reason, so that a box that stops start-up can name it.
void noteMissingStoreFolder(const AssetStoreMgr::StoreConfig& config, const Str& name) {
    const StoreSectionReader keys(config, name);
    // Looks only at a type and a path written in the section itself. A store that gets "fs" from
    // the defaults, or has no "path", is not reported.
    if (keys.text("type", IVariant()) != "fs")
        return;
    const Str path = keys.text("path", IVariant());
    if (path.empty())
        return;
    const Str folder = IDir::absolutePath(path);
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0)
        return;
    // Taken at once, since building the message below may call functions that change errno.
    const int error = errno;
    OS_AddStartupProblem("The folder " + folder + " of the store \"" + name +
                         "\" cannot be used: " + std::strerror(error) + ". Mend its path (section [" + name +
                         "] of the settings), or reinstall the program if the store is its own.");
}

} // namespace

// Leaves `configuration` alone, so makePartition can join the caller's defaults to a section of
// its own.
void AssetStoreMgr::StoreConfig::copyDefaultsTo(StoreConfig& target) const {
    target.localStoreType = localStoreType;
    target.netStoreType = netStoreType;
    target.peerStoreType = peerStoreType;
    target.updateFsStoreType = updateFsStoreType;
    target.updateNetStoreType = updateNetStoreType;
    target.updatePeerStoreType = updatePeerStoreType;
    target.defaultMaxSize = defaultMaxSize;
}

// An empty maker removes the kind. The words findOrCreateStore handles itself (autoArchive,
// container, fs, archive, partition) are tested before this table, so a maker registered under one
// of them is not called.
void AssetStoreMgr::registerStoreKind(const QXString<char>& type, StoreMaker maker) {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::WriterLock hold(state.lock);
    if (maker)
        state.kinds[type] = std::move(maker);
    else
        state.kinds.erase(type);
}

CountedPointer<AssetStore> AssetStoreMgr::findOrCreateStore(const QXString<char>& name,
                                                            const StoreConfig& config) {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    // Held until the store is registered, so two threads asking for the same name cannot both
    // build it; the second waits and finds the first one's store.
    QX::WriterLock hold(state.lock);
    auto found = state.stores.find(name);
    if (found != state.stores.end()) {
        CountedPointer<AssetStore> live;
        live = found->second; // a reference only while the store is live (not being destroyed)
        return live;
    }
    // A name already in the set means an outer call on this thread is still building it, as when
    // an archive "a" has "a" as its source. Going on would recurse without end.
    if (!state.building.insert(name).second) {
        logFactoryError("The store " + name + " is made of itself: a store it is made of refers back to it");
        return nullptr;
    }
    // Takes the name out of the set on every way out, exceptions included, and still under the
    // lock since it is destroyed before `hold`. It is declared after the refusal above on purpose:
    // a refused inner call must not remove the outer call's mark.
    struct Built {
        AssetStoreMgrState& state;
        const QXString<char>& name;
        ~Built() { state.building.erase(name); }
    } built{state, name};
    const StoreSectionReader keys(config, name);
    AssetStore* created = nullptr;
    // For these two names the name alone decides, and a "type" in their section is not looked at.
    if (name == sm_MEMORY_STORE_NAME) {
        created = new MemoryStore;
    } else if (name == sm_PACK_STORE_NAME) {
        created = makePackStore(keys, state);
    } else {
        Str type = keys.text("type", IVariant());
        if (type.empty())
            if (const Str* def = defaultTypeFor(config, name))
                type = *def;
        StoreKindArgs args;
        args.name = name;
        // Points at the caller's configuration, which for a part of a partition is a local of
        // makePartition. A maker may use it during the call but must not keep it.
        args.config = &config;
        if (type == "autoArchive") {
            const Str path = keys.text("path", "QX");
            // Held in 64 bits because the seconds outgrow 32 bits from 24856 days on; the default
            // of 183 days gives 15811200.
            const int64_t days = keys.value("rotateDays", 183).toInt32();
            created = new ASAutoArchive(path, days * 86400);
        } else if (type == "container") {
            created = makeContainer(keys, name);
        } else if (type == "fs") {
            created = makeFileSystem(keys, name);
            if (!created)
                return nullptr;
        } else if (type == "archive") {
            created = makeArchive(keys, config);
            if (!created)
                return nullptr;
        } else if (type == "partition") {
            created = makePartition(keys, config, name);
        } else if (readKindKeys(type, keys, config, args) || state.kinds.count(type)) {
            // readKindKeys has filled `args` by now, and for a replica or tee has made the stores
            // beneath it. A word it knows can still have no maker, hence the check.
            auto maker = state.kinds.find(type);
            if (maker == state.kinds.end()) {
                logFactoryError("No maker is registered for asset store type " + type + " of store " + name);
                return nullptr;
            }
            created = maker->second(args);
            if (!created)
                return nullptr;
            // The settings carry this key only for net, http and peer stores that are not update
            // stores; the cast passes over a maker's store that is no proxy.
            if (args.settings.count("runtimeVersion"))
                if (auto* proxy = dynamic_cast<AssetStoreProxy*>(created)) {
                    proxy->runtimeVersion(static_cast<uint32_t>(args.settings["runtimeVersion"].toInt32()));
                    proxy->allowRuntimeVersionChanges(args.settings["allowRuntimeVersionChange"].toBool());
                }
            // The peer is not in `stores` yet, but its name is marked as being built. A search
            // path that lists the peer itself therefore loses that one entry and is registered
            // with the rest.
            if (type == "peer")
                registerPath(args.settings["peerKey"].toString(), args.settings["assetSearchPath"].toString(),
                             config);
        } else {
            logFactoryError(
                "Could not create asset store! CANNOT find or create containerType for store name:" + name);
            return nullptr;
        }
    }
    CountedPointer<AssetStore> result(created); // adopts the creation reference
    // The map holds a plain pointer and no reference, so being listed does not keep a store alive.
    // Failed constructions return before this line and leave no entry behind.
    state.stores[name] = created;
    created->name(name);
    const IVariant increment = keys.value("publishingIncrement", IVariant());
    if (!increment.isNull())
        created->publishingIncrement(static_cast<uint32_t>(increment.toInt32()));
    return result;
}

// Makes nothing: null means there is no store of that name or it is just being destroyed.
CountedPointer<AssetStore> AssetStoreMgr::fetchExistingStore(const QXString<char>& name) {
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::WriterLock hold(state.lock);
    CountedPointer<AssetStore> live;
    auto found = state.stores.find(name);
    if (found != state.stores.end())
        live = found->second;
    return live;
}

void AssetStoreMgr::registerPath(const QXString<char>& pathName, const QXString<char>& storeList,
                                 const StoreConfig& config) {
    // The chain is put together aside and replaces the path's old one only when complete. A store
    // that fails is reported and skipped, so the path is registered with those that remain, in the
    // order of the list.
    AssetStoreChain chain;
    for (const Str& name : splitStoreNames(storeList)) {
        CountedPointer<AssetStore> store;
        try {
            // Has to come before the store is made, because making a file-system store may create
            // the folder and hide that it was missing.
            noteMissingStoreFolder(config, name);
            store = findOrCreateStore(name, config);
        } catch (const IException& e) {
            QX_LOG(AppLog::kError, "Download", "AssetStoreMgr", "registerPath", e);
            continue;
        }
        if (!store) {
            QX_LOG(AppLog::kError, "Download", "AssetStoreMgr", "registerPath",
                   "Unable to findOrCreateStore '" << name << "' in path '" << pathName << "'.");
            // Every asset that store was meant to hold would be reported missing: start-up is told, so that a
            // box that stops it can name the store.
            const StoreSectionReader keys(config, name);
            const Str type = keys.text("type", IVariant());
            OS_AddStartupProblem(
                "The search path " + (pathName == sm_defaultSearchPath ? Str() : pathName + " ") +
                "names the store \"" + name + "\", which " +
                (type.empty() ? Str("no section [" + name + "] of the settings describes")
                              : Str("cannot be made (its type is \"" + type + "\")")) +
                ": add or mend that section, or take the name out of the search path (assetSearchPath).");
            continue;
        }
        // The first cast that fits decides the store's place. A chain has one memory and one pack
        // slot, so a later store of that kind in the list replaces an earlier one; local and
        // remote stores add up in list order.
        if (auto* memory = dynamic_cast<MemoryStore*>(store.get()))
            chain.m_memoryStore = memory;
        else if (auto* pack = dynamic_cast<PackStore*>(store.get()))
            chain.m_packStore = pack;
        else if (auto* local = dynamic_cast<LocalStore*>(store.get()))
            chain.m_localStores.push_back(countedStoreCopy(local));
        else if (auto* remote = dynamic_cast<AssetStoreProxy*>(store.get()))
            chain.m_remoteStores.push_back(countedStoreCopy(remote));
        else
            QX_LOG(AppLog::kError, "Download", "AssetStoreMgr", "registerPath",
                   "Unable to calc store type for '" << name << "' in path '" << pathName << "'.");
    }
    // Declared outside the block so that the replaced stores lose their references after this lock
    // is released, not in the middle of changing the path table.
    AssetStoreChain old;
    {
        AssetStoreMgrState& state = AssetStoreMgrState::get();
        QX::WriterLock hold(state.lock);
        AssetStoreChain& entry = state.paths[pathName];
        old = entry;
        chain.copyTo(entry);
    }
}

void AssetStoreMgr::unregisterPath(const QXString<char>& pathName) {
    AssetStoreChain moved;
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    QX::WriterLock hold(state.lock);
    auto found = state.paths.find(pathName);
    if (found == state.paths.end())
        return;
    // The copy keeps the stores alive while the entry is cleared and erased. When they are let go
    // at the end, a store that unregisters itself meets a table without this path.
    moved = found->second;
    found->second.clear();
    state.paths.erase(found);
    moved.clear(); // a store whose last reference goes unregisters itself (the writer may re-enter)
}

bool AssetStoreMgr::PurgeLocalStores() {
    bool purged = false;
    AssetStoreMgrState& state = AssetStoreMgrState::get();
    // Goes through a copy of the map, so a change to the registered stores during a purge does not
    // upset the loop.
    const std::map<Str, AssetStore*> stores = state.stores;
    for (const auto& [name, store] : stores) {
        if (!store)
            continue;
        if (auto* pack = dynamic_cast<PackStore*>(store)) {
            // A pack store is emptied through its writer; one without a writer is passed over.
            if (LocalStore* writer = pack->packWriter()) {
                writer->Purge();
                purged = true;
            }
        } else if (store->isLocalStore()) {
            // A file-system store is a folder the installation keeps (the program's samples, a deployment's
            // content), not a cache the downloads filled: its files stay.
            if (dynamic_cast<ASFileSystem*>(store))
                continue;
            if (auto* local = dynamic_cast<LocalStore*>(store)) {
                local->Purge();
                purged = true;
            }
        }
    }
    // True when at least one store was told to purge, whether or not it held anything.
    return purged;
}

bool AssetStoreMgr::TestAndPurgeLocalStores(AConfigFile& config) {
    // Only stores already made can be purged, so this belongs after the search paths are
    // registered.
    const Str current = NetApp::sm_NShost;
    const Str lastHost = config.findValue("AppConfig", "LastNSHost", IVariant(), false).toString();
    const Str lastSource = config.findValue("localStore", "LastSource", IVariant(), false).toString();
    bool result = false;
    // Without a recorded host (a first run) nothing is purged. With host "b" now, a recorded "a"
    // purges, and so does a recorded "b" whose LastSource is still "a": the host was noted, but
    // the caches were last filled from "a".
    if (!lastHost.empty() && (lastHost != current || (!lastSource.empty() && lastSource != current)))
        result = PurgeLocalStores();
    // Written on every call, purge or not, so the next call with the same host finds no difference
    // in the source. The result says whether something was purged, not whether the host changed.
    config.insert("localStore", "LastSource", IVariant(current));
    return result;
}
