/*
 * Keeps a process-wide table of named asset projects and loads their asset descriptors from the
 * server, helped by peers and a local cache. Loading a set of names turns them into oids, checks
 * the cached crc and version of each against the server, and decodes either the fresh data or the
 * cached copy. The project named "/" is special: its data is the directory from name to oid, and a
 * change of its oid empties the cache. The table, the directory and the store are shared statics,
 * set up by Init() and released by Cleanup().
 */
#include "Res/Projects/IAssetProject.h"

#include <exception>
#include <list>
#include <map>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/IAdmin.h"
#include "Res/Client/IResSuper.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/KeyedRawData.h"
#include "Res/Projects/AssetProjectPeers.h"
#include "Res/Projects/FileAssetProjectStore.h"
#include "Res/Projects/SQLiteAssetProjectStore.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/Text/ByteOrder.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

// Guards the static members below. Methods that hold it call others that lock it again, such as
// Find() through the constructor into Init(), so it has to be recursive. Where a project's own
// m_mutex is needed too, this one is taken first.
QX::Mutex IAssetProject::sm_projectMutex;
AssetProjectData IAssetProject::sm_assetProjectData;
bool IAssetProject::sm_initDone = false;
bool IAssetProject::sm_shutdown = false;
bool IAssetProject::sm_groupJoined = false;
SmartPointer<AAssetProjectStore> IAssetProject::sm_cacheImpl;
const char* const IAssetProject::defaultType = "sql";

namespace {

// Asset descriptors ask whether their project is loaded through this loader.
bool assetProjectLoaderForDescs(const QXString<char>& project) {
    try {
        // Find() throws when Init() fails, and loading can throw as well; a descriptor asking for
        // its project gets a plain false instead of an IException.
        CountedPointer<IAssetProject> found = IAssetProject::Find(project);
        return found && found->Load();
    } catch (const IException&) {
        return false;
    }
}

} // namespace

IAssetProject::IAssetProject(const QXString<char>& name) : m_name(name) {
    // A project can't exist without an initialised store, so construction throws once Cleanup()
    // has run. Find() adds to the table only after this succeeds, which leaves no half-made entry
    // behind.
    if (!Init())
        throw IException(IException::kFileSignature, "Unable to initialize IAssetProject.");
}

IAssetProject::~IAssetProject() = default;

bool IAssetProject::Load() {
    {
        QX::MutexLock hold(m_mutex);
        if (m_loaded)
            return true;
    }
    // m_mutex is free during the load, because the static Load() takes sm_projectMutex and then
    // this project's m_mutex. Holding m_mutex here would reverse that order and could deadlock.
    // Two threads may therefore both get past the check above and load the same project.
    std::set<QXString<char>> names{m_name};
    const bool result = Load(names, false);
    QX::MutexLock hold(m_mutex);
    m_loaded = result;
    return result;
}

void IAssetProject::addDependentOids(OidSet& out) const {
    QX::MutexLock hold(m_mutex);
    // Adds to what the caller already has in the set; nothing is cleared, so the dependencies of
    // several projects can be gathered in one set.
    out.insert(m_dependencies.begin(), m_dependencies.end());
}

bool IAssetProject::loaded() const {
    QX::MutexLock hold(m_mutex);
    return m_loaded;
}

OidSet IAssetProject::dependencies() const {
    QX::MutexLock hold(m_mutex);
    return m_dependencies;
}

// Picks the store from the configuration and then runs the common Init(). Call it before the first
// Find() or Load(): those run Init() themselves, which creates a default store if there is none
// and opens a store only once.
bool IAssetProject::Init(const AConfigFile& config) {
    QX::MutexLock hold(sm_projectMutex);
    const QXString<char> type =
        config.findValue("AssetProject", "type", IVariant(QXString<char>(defaultType)), false).toString();
    SmartPointer<AAssetProjectStore> made;
    // The comparison ignores case, so "SQL" and "sql" both choose the database. A value other than
    // that, including a misspelt one, chooses the plain-file store.
    if (strcasecmp(type.c_str(), "sql") == 0) {
        SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo(config.findSection("AssetProject")));
        if (info->name().empty())
            info->name("project");
        if (info->fileName().empty())
            info->fileName(IAdmin::sm_cacheRootDir + QXString<char>(1, IPath::cm_pathsep[0]) + "project.db");
        made = new SQLiteAssetProjectStore(info);
    } else {
        made = new FileAssetProjectStore(IAdmin::sm_cacheRootDir);
    }
    sm_cacheImpl = made;
    return Init();
}

bool IAssetProject::Init() {
    QX::MutexLock hold(sm_projectMutex);
    // Opens the store once; later calls skip this block. After Cleanup() sm_shutdown keeps the
    // block from running, so the result is false.
    if (!sm_shutdown && !sm_initDone) {
        if (!sm_cacheImpl) {
            SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
            info->name("project");
            info->fileName("project.db");
            sm_cacheImpl = new SQLiteAssetProjectStore(info);
        }
        sm_cacheImpl->Init();
        sm_initDone = true;
        IAssetDesc::setProjectLoader(assetProjectLoaderForDescs);
    }
    // Outside the block above, so a failed join is tried again on the next call; the result of
    // Init() doesn't depend on it.
    if (!sm_groupJoined)
        sm_groupJoined = AssetProjectPeers::installed().joinGroup();
    return sm_initDone;
}

void IAssetProject::Cleanup() {
    QX::MutexLock hold(sm_projectMutex);
    try {
        if (sm_groupJoined) {
            AssetProjectPeers::installed().leaveGroup();
            sm_groupJoined = false;
        }
        // Drops only this reference. A caller still holding a pointer from store() keeps the
        // object alive until it lets go.
        sm_cacheImpl = nullptr;
        sm_assetProjectData.clear();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Res", "IAssetProject", "Cleanup", "Caught " << e);
    } catch (...) {
        QX_LOG(AppLog::kCritical, "Res", "IAssetProject", "Cleanup", "Caught unknown exception!");
    }
    // Set after the handlers, so the module counts as shut down even when leaving the group or
    // releasing the store threw.
    sm_initDone = false;
    sm_shutdown = true;
}

bool IAssetProject::UnloadAllProjects() {
    QX::MutexLock hold(sm_projectMutex);
    sm_assetProjectData.clear();
    return true;
}

// Returns the one shared object for a name, creating an unloaded one on first use. The lock covers
// both lookup and insertion, so two threads can't create separate objects for the same name.
CountedPointer<IAssetProject> IAssetProject::Find(const QXString<char>& name) {
    QX::MutexLock hold(sm_projectMutex);
    auto found = sm_assetProjectData.m_projects.find(name);
    if (found != sm_assetProjectData.m_projects.end())
        return found->second; // the copy takes a reference only from a live object
    CountedPointer<IAssetProject> made(new IAssetProject(name));
    sm_assetProjectData.m_projects.emplace(name, made);
    return made;
}

// Looks only in the in-memory directory, which is filled from the data of "/" and from the
// server's answers in Load(). An unknown oid gives false and leaves the name as it was.
bool IAssetProject::FindName(uint32_t oid, QXString<char>& name) {
    QX::MutexLock hold(sm_projectMutex);
    auto found = sm_assetProjectData.m_oidToName.find(oid);
    if (found == sm_assetProjectData.m_oidToName.end())
        return false;
    name = found->second;
    return true;
}

// Unlike Find(), this doesn't create an entry, so asking about an unknown name has no side effect.
bool IAssetProject::IsLoaded(const QXString<char>& name) {
    QX::MutexLock hold(sm_projectMutex);
    auto found = sm_assetProjectData.m_projects.find(name);
    return found != sm_assetProjectData.m_projects.end() && found->second && found->second->loaded();
}

bool IAssetProject::IsLoaded(uint32_t oid) {
    QXString<char> name;
    return FindName(oid, name) && IsLoaded(name);
}

SmartPointer<AAssetProjectStore> IAssetProject::store() {
    QX::MutexLock hold(sm_projectMutex);
    return sm_cacheImpl;
}

bool IAssetProject::checkForNewProjectLists() {
    {
        QX::MutexLock hold(sm_projectMutex);
        if (!sm_assetProjectData.m_recheck)
            return false;
        // Cleared before the work starts. Loading "/" further down comes back into this method
        // through Load(), and the cleared flag makes that inner call return at once instead of
        // recursing.
        sm_assetProjectData.m_recheck = false;
    }
    uint32_t oid = 0;
    try {
        oid = IResSuper::askProjectOid("/");
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Res", "IAssetProject", "checkForNewProjectLists",
               "Caught " << e << ", while trying to getProjectOid('/').");
    } catch (...) {
        QX_LOG(AppLog::kError, "Res", "IAssetProject", "checkForNewProjectLists",
               "Caught unknown exception, while trying to getProjectOid('/').");
    }
    const bool fromServer = oid != 0;
    if (oid == 0) {
        QX_LOG(AppLog::kWarning, "Res", "IAssetProject", "checkForNewProjectLists",
               "Unable to get root project from network. Try the peers, and arbitrate.");
        getNewRootProjOidFromGroup(oid);
    }
    uint32_t stored = 0;
    if (SmartPointer<AAssetProjectStore> cache = store(); !cache || !cache->loadProjOid("/", stored))
        stored = 0;
    // With 100 stored and 120 reported, the cached projects are deleted and 120 is recorded for
    // "/". With nothing stored there is nothing to delete, and an oid of 0 means nobody knew one,
    // so the cache stays as it is.
    if (oid != 0 && oid != stored) {
        if (stored != 0) {
            QX::MutexLock hold(sm_projectMutex);
            if (Init() && sm_cacheImpl)
                sm_cacheImpl->deleteAllData();
        }
        updateProjOid("/", oid);
        // Peers are told only of an oid that came from the server; one obtained through the group
        // isn't announced back to it.
        if (fromServer)
            informGroupOfNewRootProjOid(oid);
    }
    CountedPointer<IAssetProject> root = Find("/");
    if (root && !root->loaded() && !root->Load()) {
        QX::MutexLock hold(sm_projectMutex);
        // Asks for another check on the next call, since the directory couldn't be read this time.
        sm_assetProjectData.m_recheck = true;
    }
    QX::MutexLock hold(sm_projectMutex);
    return sm_assetProjectData.m_recheck;
}

// Sorts names by what is known locally. If "a" is loaded, "b" is cached as 7 and "c" is unknown,
// toLoad gains b=7, wanted gains 7 and 0, and unresolved gains "c". The 0 marks a name without an
// oid, so wanted stays empty only if the names given are all loaded already. The output containers
// are added to, not cleared.
void IAssetProject::resolveNames(const std::set<QXString<char>>& names,
                                 std::map<QXString<char>, uint32_t>& toLoad, OidSet& wanted,
                                 std::set<QXString<char>>& unresolved) {
    for (const QXString<char>& name : names) {
        if (IsLoaded(name))
            continue;
        uint32_t oid = 0;
        SmartPointer<AAssetProjectStore> cache = store();
        if (cache && cache->loadProjOid(name, oid)) {
            toLoad[name] = oid;
            wanted.insert(oid);
        } else {
            wanted.insert(0);
            unresolved.insert(name);
        }
    }
}

void IAssetProject::readProjectMessage(MemStorage& data, Request& request) {
    // Cached data arrives in a stream that was being written: the gzip filter inflates only a stream that is
    // being read.
    data.m_writeMode = false;
    data.Seek(0, IFile::SeekStart);
    GzipStorage gzip(data, 0);
    const uint32_t size = gzip.Size();
    MemStorage inflated(true);
    // The buffer must have its full size before the read, which writes straight into it.
    inflated.Size(size);
    if (size != 0)
        gzip.Read(inflated.m_buffer.data(), size);
    inflated.Seek(0, IFile::SeekStart);
    request.swapMemory(inflated, ByteOrder(ByteOrder::sm_hostByteOrder));
}

// Loads the named projects and returns false if one of them fails, though the others are still
// tried. The set passed in may be overwritten with the names that had no cached oid, so callers
// shouldn't rely on it afterwards. With requireServer, failing to reach the server ends the load
// instead of falling back to the cache.
bool IAssetProject::Load(std::set<QXString<char>>& names, bool requireServer) {
    if (!Init() || names.empty())
        return false;
    checkForNewProjectLists();

    std::map<QXString<char>, uint32_t> toLoad;
    OidSet wanted;
    std::set<QXString<char>> unresolved;
    resolveNames(names, toLoad, wanted, unresolved);
    if (wanted.empty())
        return true;

    // Peers are asked before the server. Names without an oid are then looked up in the store a
    // second time, and only those still missing go to the server.
    getLatestProjectsFromGroup(wanted);
    if (!unresolved.empty()) {
        names = unresolved;
        unresolved.clear();
        resolveNames(names, toLoad, wanted, unresolved);
    }

    if (!unresolved.empty()) {
        std::map<QXString<char>, uint32_t> answered;
        try {
            if (!IResSuper::askProjectOids(unresolved, answered))
                answered.clear();
            if (unresolved.count("/")) {
                auto root = answered.find("/");
                // Without an oid for "/" there is no directory to load, so this fails even when
                // requireServer is false.
                if (root == answered.end() || root->second == 0) {
                    QX_LOG(AppLog::kError, "Res", "IAssetProject", "Load",
                           "Unable to get root project from network or cache.");
                    return false;
                }
            }
            QX::MutexLock hold(sm_projectMutex);
            for (const auto& [name, oid] : answered) {
                if (oid == 0)
                    continue;
                toLoad.emplace(name, oid);
                sm_assetProjectData.m_nameToOid[name] = oid;
                sm_assetProjectData.m_oidToName[oid] = name;
            }
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Res", "IAssetProject", "Load",
                   e << " caught while trying to get project oids from network.");
            if (requireServer)
                return false;
        } catch (...) {
            QX_LOG(AppLog::kError, "Res", "IAssetProject", "Load",
                   "Unknown exception while trying to get project oids from network.");
            if (requireServer)
                return false;
        }
    }

    std::list<RawDataValidator> validators;
    for (const auto& [name, oid] : toLoad) {
        QX::MutexLock hold(sm_projectMutex);
        QXString<char> storedName;
        uint32_t crc = 0;
        uint32_t version = 0;
        OidSet unused;
        if (sm_cacheImpl && sm_cacheImpl->loadProjInfo(oid, storedName, crc, version, unused, true) &&
            sm_cacheImpl->dataExists(oid)) {
            if (!name.empty() && name != storedName)
                QX_LOG(AppLog::kError, "Res", "IAssetProject", "Load",
                       "Problem with project info. " << name << " doesn't match " << storedName);
        } else {
            // A record without its data, or data without its record, is no use. It is erased and
            // validated with crc 0 and version 0, so that no cached copy is claimed.
            if (sm_cacheImpl)
                sm_cacheImpl->eraseProj(oid);
            crc = 0;
            version = 0;
        }
        validators.emplace_back(oid, crc, version);
    }

    std::list<KeyedRawData> fetched;
    // Stays true when the network isn't ready, the request throws or the server call returns
    // false. The entries are then built from the validators alone, and the loop below reads the
    // projects from the cache.
    bool fillFromValidators = true;
    if (NetApp::ready()) {
        try {
            fillFromValidators = !IResSuper::askAssetProjects(validators, fetched);
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Res", "IAssetProject", "Load", "Caught " << e);
            if (requireServer)
                return false;
        }
    } else if (requireServer) {
        return false;
    }
    if (fillFromValidators) {
        fetched.clear();
        for (const RawDataValidator& v : validators)
            fetched.emplace_back(v);
    }

    if (toLoad.empty())
        return true;
    bool result = true;
    auto entry = fetched.begin();
    // Names and entries are paired by position: validators were built in the map's order, and the
    // answer must keep it. For toLoad of "/"=5 and "a"=9, the first entry has to be for 5 and the
    // second for 9.
    for (auto project = toLoad.begin(); project != toLoad.end() && entry != fetched.end();
         ++project, ++entry) {
        const uint32_t oid = entry->m_validator.m_oid;
        try {
            // An entry with data is a newer copy, which is stored and passed on to the peers. An
            // empty one means the cached copy is to be used.
            if (entry->m_data.Size() != 0) {
                entry->m_data.Seek(0, IFile::SeekStart);
                SmartPointer<AAssetProjectStore> cache = store();
                if (cache)
                    cache->updateProj(oid, project->first, entry->m_validator.m_crc,
                                      entry->m_validator.m_version, entry->m_data, entry->m_dependencies);
                informGroupOfNewProj(oid, project->first, entry->m_validator.m_crc,
                                     entry->m_validator.m_version, entry->m_data, entry->m_dependencies);
            } else if (!loadProjData(oid, entry->m_data, entry->m_dependencies)) {
                result = false;
            }
            QX_LOG(AppLog::kDebug, "Res", "IAssetProject", "Load",
                   "Loading asset project " << oid << " from the cache.");
            Request message("", "");
            readProjectMessage(entry->m_data, message);
            if (project->first == "/") {
                std::map<QXString<char>, uint32_t> list;
                message >> list;
                QX::MutexLock hold(sm_projectMutex);
                // The reverse map is rebuilt from scratch so that oids no longer listed disappear.
                // A list of a=7 and b=9 gives 7="a" and 9="b"; if two names shared an oid, the
                // later name would win.
                sm_assetProjectData.m_oidToName.clear();
                for (const auto& [name, listed] : list)
                    sm_assetProjectData.m_oidToName[listed] = name;
                sm_assetProjectData.m_nameToOid = list;
                if (sm_cacheImpl)
                    sm_cacheImpl->updateProjLists(sm_assetProjectData);
            } else {
                // Covers both reading the descriptors and loading them; declared before the list,
                // it is also destroyed after it.
                ThreadFixupMapGuard guard(AThreadFixupMap::kCleanDefault);
                std::list<CountedPointer<IAssetDesc>> descs;
                message >> descs;
                IAssetDesc::Load(descs);
            }
            QX::MutexLock hold(sm_projectMutex);
            CountedPointer<IAssetProject> found = Find(project->first);
            if (found) {
                QX::MutexLock holdProject(found->m_mutex);
                found->m_loaded = true;
                found->m_dependencies = entry->m_dependencies;
            }
            continue;
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Res", "IAssetProject", "Load",
                   "While reading " << oid << " from cache, Caught " << e);
        } catch (const std::exception& e) {
            QX_LOG(AppLog::kWarning, "Res", "IAssetProject", "Load",
                   "While reading " << oid << " from cache, caught std::exception: " << e.what());
        } catch (...) {
            QX_LOG(AppLog::kError, "Res", "IAssetProject", "Load",
                   "While reading " << oid << " from cache, Caught unknown exception.");
        }
        // Reached only after an exception, since success continues the loop. Erasing the entry
        // keeps unreadable data from being offered as valid again, so the next load asks for a new
        // copy.
        if (SmartPointer<AAssetProjectStore> cache = store())
            cache->eraseProj(oid);
        result = false;
    }
    return result;
}

bool IAssetProject::loadProjData(uint32_t oid, MemStorage& data, OidSet& dependencies) {
    QX::MutexLock hold(sm_projectMutex);
    if (!sm_cacheImpl)
        return false;
    return sm_cacheImpl->loadProjData(oid, data, dependencies);
}

bool IAssetProject::updateProjOid(const QXString<char>& name, uint32_t oid) {
    SmartPointer<AAssetProjectStore> cache = store();
    if (!cache)
        return false;
    // Records just the link between name and oid: crc 0, version 0 and no data. Load() can then
    // resolve the name but still has to fetch the project.
    MemStorage empty(true);
    return cache->updateProj(oid, name, 0, 0, empty, OidSet());
}

void IAssetProject::getLatestProjectsFromGroup(const OidSet& oids) {
    AssetProjectPeers::installed().getLatestProjectsFromGroup(oids);
}

void IAssetProject::getNewRootProjOidFromGroup(uint32_t& oid) {
    uint32_t stored = 0;
    // The higher of the given and the cached oid goes to the peers. With 0 given and 40 cached,
    // the exchange starts from 40.
    if (SmartPointer<AAssetProjectStore> cache = store();
        cache && cache->loadProjOid("/", stored) && stored > oid)
        oid = stored;
    AssetProjectPeers::installed().getNewRootProjOidFromGroup(oid);
}

void IAssetProject::informGroupOfNewProj(uint32_t oid, const QXString<char>& name, uint32_t crc,
                                         uint32_t version, MemStorage& data, const OidSet& dependencies) {
    AssetProjectPeers::installed().informGroupOfNewProj(oid, name, crc, version, data, dependencies);
}

void IAssetProject::informGroupOfNewRootProjOid(uint32_t oid) {
    AssetProjectPeers::installed().informGroupOfNewRootProjOid(oid);
}
