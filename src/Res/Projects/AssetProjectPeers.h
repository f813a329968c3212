// AssetProjectPeers: the exchange of asset projects with the other installations of the local peer group, as
// the asset-project module uses it. Unless another one is installed (tests), the exchange through the local
// peer group of the configured name is used (AssetProjectGroup.cpp); without a group name it joins nothing.
// This base class is the null exchange: no group is joined, no peer answers, nothing is sent.
#pragma once

#include <cstdint>

#include "Supervisor/Api/OidSet.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/QXString.h"

class AssetProjectPeers {
public:
    virtual ~AssetProjectPeers() = default;

    // Joins the configured group (registering the module's command handlers); false when no group is
    // configured. Called under the module's mutex while no group is held.
    virtual bool joinGroup() { return false; }
    // Leaves the group joined before.
    virtual void leaveGroup() {}
    // Asks the members for newer data of the projects and writes what they deliver to the project store.
    virtual void getLatestProjectsFromGroup(const OidSet& oids) {}
    // Raises `oid` to the greatest root oid a member knows.
    virtual void getNewRootProjOidFromGroup(uint32_t& oid) {}
    // Tells every member of a project stored here.
    virtual void informGroupOfNewProj(uint32_t oid, const QXString<char>& name, uint32_t crc,
                                      uint32_t version, MemStorage& data, const OidSet& dependencies) {}
    // Tells every member of the new root oid.
    virtual void informGroupOfNewRootProjOid(uint32_t oid) {}

    // Not owned; it outlives every call. Null puts the group exchange back.
    static void install(AssetProjectPeers* peers);
    static AssetProjectPeers& installed();
    // The exchange through the local peer group.
    static AssetProjectPeers& localGroup();
};
