// AAssetProjectStore: the local cache of asset projects (each project's record: name, crc, version; its data,
// the gzip bytes of the project's message; its dependency oids), and AssetProjectData, the registry of the
// projects known in this process with the root project list (name <-> oid). Two stores implement the cache:
// FileAssetProjectStore (plain files) and SQLiteAssetProjectStore (one database).
#pragma once

#include <cstdint>
#include <map>

#include "Supervisor/Api/OidSet.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class IAssetProject;

class AssetProjectData {
public:
    AssetProjectData() = default;
    ~AssetProjectData();
    AssetProjectData(const AssetProjectData&) = delete;
    AssetProjectData& operator=(const AssetProjectData&) = delete;

    // Sets the re-check flag and empties the three maps.
    void clear();

    std::map<QXString<char>, CountedPointer<IAssetProject>> m_projects;
    std::map<uint32_t, QXString<char>> m_oidToName;
    std::map<QXString<char>, uint32_t> m_nameToOid;
    bool m_recheck = true;
};

// The operations take the store's mutex as each store says. An oid of 0 never names a project.
class AAssetProjectStore : public SmartBody {
public:
    ~AAssetProjectStore() override = default;

    // Prepares the store; once it has succeeded, later calls return true at once.
    virtual bool Init() = 0;
    // Stores the oid-to-name and name-to-oid maps of the root project list.
    virtual void updateProjLists(const AssetProjectData& data) = 0;
    // Stores record, data and dependencies when `version` is greater than the stored version. True when
    // something was stored; otherwise the result of the four-argument loadProjInfo.
    virtual bool updateProj(uint32_t oid, const QXString<char>& name, uint32_t crc, uint32_t version,
                            MemStorage& data, const OidSet& dependencies) = 0;
    // Records that a project name now has a given oid (each store tells what it keeps).
    virtual bool updateProjOid(const QXString<char>& name, uint32_t oid) = 0;
    // Reads a project's record, data and dependencies.
    virtual bool loadProj(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version,
                          MemStorage& data, OidSet& dependencies) = 0;
    // loadProj with the record discarded.
    virtual bool loadProjData(uint32_t oid, MemStorage& data, OidSet& dependencies);
    // The record only.
    virtual bool loadProjInfo(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version);
    // The record, and the dependencies unless `recordOnly`. Whether the record is complete.
    virtual bool loadProjInfo(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version,
                              OidSet& dependencies, bool recordOnly) = 0;
    virtual bool loadProjOid(const QXString<char>& name, uint32_t& oid) = 0;
    virtual bool eraseProj(uint32_t oid) = 0;
    virtual bool dataExists(uint32_t oid) = 0;
    virtual void deleteAllData() = 0;

protected:
    QX::Mutex m_mutex;
};
