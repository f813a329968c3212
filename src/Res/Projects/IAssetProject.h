// IAssetProject: one asset project (a named group of asset descriptors with a server oid and the oids of the
// projects it depends on) and, through its statics, the module that keeps the projects of this process: it
// loads them on demand from the local cache (an AAssetProjectStore), the peer group or the server, keeps the
// cache current, and knows the root project "/", whose content is the list of every project's name and oid.
#pragma once

#include <cstdint>
#include <set>

#include "Res/Projects/AAssetProjectStore.h"
#include "Supervisor/Api/OidSet.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

class AConfigFile;
class LocalPeerGroup;
class Request;

class IAssetProject : public CountedBody {
public:
    // Calls Init(); IException 4101 "Unable to initialize IAssetProject." when it fails.
    explicit IAssetProject(const QXString<char>& name);
    ~IAssetProject() override;

    // True when loaded; otherwise the static Load of this name alone (requireServer false), whose result
    // becomes the loaded flag.
    bool Load();
    // Inserts every oid of the dependency set into `out`.
    void addDependentOids(OidSet& out) const;

    const QXString<char>& name() const noexcept { return m_name; }
    bool loaded() const;
    OidSet dependencies() const;

    // Chooses the store from section "AssetProject" ("type": "sql", the default, or any other value for
    // the file store), then Init().
    static bool Init(const AConfigFile& config);
    // Completes initialisation (default store, store Init, peer group); whether initialised. The first
    // successful call also lets asset descriptors look their projects up (IAssetDesc::Find): before the
    // module is initialised at network start-up, no project counts as loaded.
    static bool Init();
    // Leaves the peer group, drops the store, clears the project data and marks the module shut down.
    static void Cleanup();
    // Forgets every project object; the next load reads them again.
    static bool UnloadAllProjects();
    // The project object of a name, created (not loaded) when absent; IException 4101 when the module
    // cannot be initialised.
    static CountedPointer<IAssetProject> Find(const QXString<char>& name);
    static bool FindName(uint32_t oid, QXString<char>& name);
    static bool IsLoaded(const QXString<char>& name);
    static bool IsLoaded(uint32_t oid);
    // Loads every named project that is not loaded yet; true when all went well. `names` is replaced by
    // the names that the cache could not resolve when the peer group was asked.
    static bool Load(std::set<QXString<char>>& names, bool requireServer);
    // Checks the root project against the server (or the peers) when the re-check flag is set; returns the
    // flag at the end.
    static bool checkForNewProjectLists();
    static bool loadProjData(uint32_t oid, MemStorage& data, OidSet& dependencies);
    static bool updateProjOid(const QXString<char>& name, uint32_t oid);

    // The exchange with the peer group (AssetProjectPeers).
    static void getLatestProjectsFromGroup(const OidSet& oids);
    // `oid` becomes at least the stored root oid, then the greatest root oid a member knows.
    static void getNewRootProjOidFromGroup(uint32_t& oid);
    static void informGroupOfNewProj(uint32_t oid, const QXString<char>& name, uint32_t crc, uint32_t version,
                                     MemStorage& data, const OidSet& dependencies);
    static void informGroupOfNewRootProjOid(uint32_t oid);

    // The handler of the project commands of the peer group ("ProjectUpdateNotify", "ProjectUpdateRequest",
    // "ProjectUpdateRootRequest", "ProjectUpdateRootNotify"); false for any other command. Only members of
    // the group held are answered or heard (others get false); data is stored only when it is consistent.
    static bool onPeerDispatchCallback(Request& request);
    // The peer group the module holds (null when none); set by the group exchange when it joins and leaves.
    static CountedPointer<LocalPeerGroup> localPeerGroup();
    static void localPeerGroup(const CountedPointer<LocalPeerGroup>& group);

    // Reads a project's data (a gzip stream holding one message) into `request`, ready to read its value:
    // the project list of "/" (a map of name to oid) or the vector of a project's descriptors. IException
    // when the data is not such a stream.
    static void readProjectMessage(MemStorage& data, Request& request);

    // The store in use (null when none), for the peer exchange and tests.
    static SmartPointer<AAssetProjectStore> store();

    static QX::Mutex sm_projectMutex;
    static AssetProjectData sm_assetProjectData;
    static bool sm_initDone;
    static bool sm_shutdown;
    static bool sm_groupJoined;
    static SmartPointer<AAssetProjectStore> sm_cacheImpl;
    static const char* const defaultType;

private:
    // Step 3 and 6 of Load: resolves names through the store.
    static void resolveNames(const std::set<QXString<char>>& names,
                             std::map<QXString<char>, uint32_t>& toLoad, OidSet& wanted,
                             std::set<QXString<char>>& unresolved);

    mutable QX::Mutex m_mutex;
    QXString<char> m_name;
    OidSet m_dependencies;
    bool m_loaded = false;
};
