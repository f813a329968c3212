// FileAssetProjectStore: the asset-project cache kept in plain files, one cache per name server under
// <root>/res/<host>_<port>: "version" (the layout version, the compact form of 2), "projects.dat" (an INI
// file of the records: sections "Names", "Oids", "CRCs", "Versions", "Depends") and "project_<oid>.bin"
// (exactly the bytes of a project's data). A record is complete when its crc and version are nonzero and its
// name is not empty; loading checks the data file's CRC-32 against the record.
#pragma once

#include <memory>

#include "Res/Projects/AAssetProjectStore.h"
#include "Utils/Text/QXString.h"

class ConfigFile;

class FileAssetProjectStore : public AAssetProjectStore {
public:
    static constexpr uint32_t kCacheVersion = 2;

    // Nothing is touched on disk. An empty root means IAdmin::sm_cacheRootDir at Init.
    explicit FileAssetProjectStore(const QXString<char>& root);
    // Destroys the projects file, which writes any uncommitted change.
    ~FileAssetProjectStore() override;

    bool Init() override;
    void updateProjLists(const AssetProjectData& data) override;
    bool updateProj(uint32_t oid, const QXString<char>& name, uint32_t crc, uint32_t version,
                    MemStorage& data, const OidSet& dependencies) override;
    bool updateProjOid(const QXString<char>& name, uint32_t oid) override;
    bool loadProj(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version, MemStorage& data,
                  OidSet& dependencies) override;
    using AAssetProjectStore::loadProjInfo;
    bool loadProjInfo(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version,
                      OidSet& dependencies, bool recordOnly) override;
    bool loadProjOid(const QXString<char>& name, uint32_t& oid) override;
    bool eraseProj(uint32_t oid) override;
    bool dataExists(uint32_t oid) override;
    // Before a successful Init (no projects file) this does nothing.
    void deleteAllData() override;

    // Empties a cache directory of another layout and writes the version file; true when it purged.
    bool purgeOldCaches();
    // The whole file into `data`; false (logged, the file deleted when reading failed) otherwise.
    bool readFromCacheFile(const QXString<char>& path, MemStorage& data);
    // Empties `out`, then inserts every token between "," and " " that is an oid (a nonzero unsigned decimal
    // of at most 32 bits); other tokens are skipped.
    static void decodeOidString(OidSet& out, const QXString<char>& text);
    // <root>/res/<name-server host>_<name-server port>.
    void cacheCommonDir(QXString<char>& out);

    const QXString<char>& cacheDir() const noexcept { return m_cacheDir; }
    // "project_<oid>.bin" in the cache directory.
    QXString<char> dataFilePath(uint32_t oid) const;

private:
    QXString<char> m_cacheDir;
    QXString<char> m_root;
    QXString<char> m_projectsPath;
    std::unique_ptr<ConfigFile> m_projects;
    bool m_initialised = false;
};
