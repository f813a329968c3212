// SQLiteAssetProjectStore: the asset-project cache in one SQLite database (by default "project" in
// "project.db"): a row of asset_project_res per project (oid, name, crc, version, data) and a row of
// dependency per dependency (epid, dependid, type "R"). A record is complete when its row exists and its crc
// or version is nonzero; the crc is not compared with the data. All SQL is fixed text; values are bound.
#pragma once

#include "Utils/Files/LocalFailure.h"

#include "Res/Projects/AAssetProjectStore.h"
#include "Utils/SQLite/SQLiteTable.h"

class SQLiteConnectionInfo;

// The table of project rows, addressed by its column "oid".
class assetProjectResourceTable : public SQLiteTable {
public:
    assetProjectResourceTable(const QXString<char>& database, const QXString<char>& table);
    // Whether a row of the oid has non-NULL data.
    bool doesBlobDataExist(uint32_t oid);

private:
    QXString<char> m_dataExistsText;
};

// The table of dependency rows.
class dependencyTable : public SQLiteTable {
public:
    dependencyTable(const QXString<char>& database, const QXString<char>& table);
    // One row (oid, each dependency in ascending order, type) per dependency; false when a row could not be
    // inserted.
    bool saveDependencies(uint32_t oid, const OidSet& dependencies, const QXString<char>& type);
    // Replaces `dependencies` by the dependids of the rows of the oid and type.
    void readDependencies(uint32_t oid, OidSet& dependencies, const QXString<char>& type);
};

class SQLiteAssetProjectStore : public AAssetProjectStore {
public:
    static constexpr const char* RES_DEPENDENCY = "R";

    // Keeps the settings; nothing is opened.
    explicit SQLiteAssetProjectStore(const SmartPointer<SQLiteConnectionInfo>& settings);
    ~SQLiteAssetProjectStore() override;

    // Registers the database, creates the tables that are missing and the table objects. False (logged) when
    // the database cannot be opened; every operation then answers false and the next call tries again.
    bool Init() override;
    // Does nothing: the root project's own row holds the list.
    void updateProjLists(const AssetProjectData& data) override;
    bool updateProj(uint32_t oid, const QXString<char>& name, uint32_t crc, uint32_t version,
                    MemStorage& data, const OidSet& dependencies) override;
    // Makes the oid's row the one row of the name, its record incomplete (crc, version and data cleared, no
    // dependencies), so that the data is fetched again before use; other rows of the name go. False when
    // the oid already had the name alone, or on a failure (nothing changed then).
    bool updateProjOid(const QXString<char>& name, uint32_t oid) override;
    bool loadProj(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version, MemStorage& data,
                  OidSet& dependencies) override;
    using AAssetProjectStore::loadProjInfo;
    bool loadProjInfo(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version,
                      OidSet& dependencies, bool recordOnly) override;
    // The oid of the one row of that name; false for none or several.
    bool loadProjOid(const QXString<char>& name, uint32_t& oid) override;
    bool eraseProj(uint32_t oid) override;
    bool dataExists(uint32_t oid) override;
    // Before Init (no table objects) this does nothing.
    void deleteAllData() override;

    // Makes the tables and indexes (those already there stay); false with `why` when a table cannot be made.
    bool createTables(LocalFailure& why);
    void registerSchemas();

    const QXString<char>& databaseName() const noexcept { return m_databaseName; }

private:
    // Moves the database to memory after `why` (a drive that refuses the file for good, a damaged file) and
    // makes the tables there; true when that worked. Said once for the drive.
    bool moveToMemory(const LocalFailure& why);
    // Whether a failed write's `why` lets the write be tried once more in memory.
    bool worthMemory(const LocalFailure& why) const;
    // Reads the row of the oid (without its blob) into the record outputs; whether a row exists.
    bool readRecord(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version);

    bool m_initialised = false;
    QXString<char> m_databaseName;
    SmartPointer<SQLiteConnectionInfo> m_settings;
    SmartPointer<assetProjectResourceTable> m_resources;
    SmartPointer<dependencyTable> m_dependencies;
};
