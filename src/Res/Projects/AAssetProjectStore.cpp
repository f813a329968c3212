/*
 * Empties the project registry and supplies the shorter load calls, which pass throwaway variables
 * to the full loads that each store implements.
 */
#include "Res/Projects/AAssetProjectStore.h"

#include "Res/Projects/IAssetProject.h"

AssetProjectData::~AssetProjectData() {
    clear();
}

void AssetProjectData::clear() {
    m_recheck = true;
    m_projects.clear();
    m_oidToName.clear();
    m_nameToOid.clear();
}

bool AAssetProjectStore::loadProjData(uint32_t oid, MemStorage& data, OidSet& dependencies) {
    QXString<char> name;
    uint32_t crc = 0;
    uint32_t version = 0;
    return loadProj(oid, name, crc, version, data, dependencies);
}

bool AAssetProjectStore::loadProjInfo(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version) {
    OidSet unused;
    // With recordOnly true the dependencies are not asked for, so the set is only a placeholder.
    return loadProjInfo(oid, name, crc, version, unused, true);
}
