/*
 * Keeps the project cache in a directory per name server: an index file, projects.dat, for names,
 * oids, crcs, versions and dependencies, and one .bin file per project for its data. Loads and
 * updates first call Init, which picks the directory, purges a cache of another version and opens
 * the index. loadProj checks the data against the indexed crc and erases a project that fails, so
 * that a later update stores it afresh. Methods call each other while holding m_mutex, so the same
 * thread must be able to lock it again.
 */
#include "Res/Projects/FileAssetProjectStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "NetClient/IAdmin.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/FileStorage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

QXString<char> fileProjectStoreKey(uint32_t oid) {
    // Index keys use the signed form: oid 4294967295 becomes "-1". Numbers are stored signed as
    // well and cast back when read, so the full 32-bit range survives.
    return QXString<char>(std::to_string(static_cast<int32_t>(oid)));
}

IVariant fileProjectStoreNumber(uint32_t value) {
    return IVariant(static_cast<int32_t>(value));
}

uint32_t fileProjectStoreReadNumber(const ConfigFile& file, const char* section, const QXString<char>& key) {
    // A missing entry reads as 0, which the callers take as "not known" for crc, version and oid
    // alike.
    return static_cast<uint32_t>(file.findValue(section, key.c_str(), IVariant(0), false).toInt32());
}

uint32_t fileProjectStoreCrc(const MemStorage& data) {
    Crc32Storage crc(false);
    if (!data.m_buffer.empty())
        crc.Write(data.m_buffer.data(), static_cast<unsigned>(data.m_buffer.size()));
    return crc.crc32();
}

// Whether a project name survives as a key of the projects file: the INI grammar would read a key that starts
// a section or a comment, holds "=" or a line break, or has white space at either end as something else (and
// a name such as "[CRCs]" would move every later key into another section).
bool fileProjectStoreNameFits(const QXString<char>& name) {
    if (name.empty() || name.front() == '[' || name.front() == '#' || name.front() == ';')
        return false;
    if (name.find_first_of("=\r\n") != QXString<char>::npos)
        return false;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    return !blank(name.front()) && !blank(name.back());
}

} // namespace

FileAssetProjectStore::FileAssetProjectStore(const QXString<char>& root) : m_root(root) {}

FileAssetProjectStore::~FileAssetProjectStore() = default;

void FileAssetProjectStore::cacheCommonDir(QXString<char>& out) {
    Endpoint ns;
    NetApp::getNSLocation(ns);
    StringStream text;
    // The name server's host and port are part of the path, so oids from different servers never
    // share a cache: host "ns" and port 700 give <root>/res/ns_700.
    text << m_root << "/res/" << ns.host << "_" << static_cast<unsigned>(ns.port);
    out = text.str();
}

QXString<char> FileAssetProjectStore::dataFilePath(uint32_t oid) const {
    // Uses the unsigned oid, unlike the index keys: 4294967295 gives project_4294967295.bin.
    return m_cacheDir + "/project_" + QXString<char>(std::to_string(oid)) + ".bin";
}

bool FileAssetProjectStore::Init() {
    QX::MutexLock hold(m_mutex);
    if (m_initialised)
        return true;
    // The default root is read here and not in the constructor, so it need not be set until the
    // first use of the store.
    if (m_root.empty())
        m_root = IAdmin::sm_cacheRootDir;
    cacheCommonDir(m_cacheDir);
    // The store stays uninitialised on this failure, so the next operation tries again.
    if (!IDir::isdir(m_cacheDir) && !IDir::makeDir(m_cacheDir))
        return false;
    m_initialised = true;
    // A purge removes and remakes the directory's contents, so its existence is checked again
    // before the store counts as ready.
    if (purgeOldCaches()) {
        cacheCommonDir(m_cacheDir);
        m_initialised = IDir::isdir(m_cacheDir) || IDir::makeDir(m_cacheDir);
    }
    m_projectsPath = m_cacheDir + "/projects.dat";
    // Opened after the purge, which deletes every listed file; opened earlier, the index could
    // still hold entries of the purged cache.
    m_projects.reset(new ConfigFile(m_projectsPath, true));
    return m_initialised;
}

bool FileAssetProjectStore::purgeOldCaches() {
    if (m_cacheDir.empty() || !IDir::isdir(m_cacheDir))
        return false;
    const QXString<char> versionPath = m_cacheDir + "/version";
    uint32_t found = 0;
    if (IFile::exists(versionPath)) {
        try {
            FileStorage version(versionPath, false);
            version >> found;
        } catch (const IException&) {
            // An unreadable version file counts as version 0, like a missing one.
            found = 0;
        }
        if (found == kCacheVersion)
            return false;
    }
    QX_LOG(AppLog::kNote, "Res", "IAssetProject", "purgeOldCaches",
           "Purging cache version " << found << ".  Creating new version " << kCacheVersion);
    std::vector<QXString<char>> files;
    IDir dir;
    dir.filelist(m_cacheDir, "*", files, 0);
    for (const QXString<char>& file : files)
        IFile::remove(file);
    IDir::removeSubDirs(m_cacheDir);
    IDir::makeDir(m_cacheDir);
    MemStorage version(true);
    version << kCacheVersion;
    // Written after the old files are gone. If the purge is cut short, the version is missing at
    // the next start and the purge runs again.
    AtomicFileWriter::replace(versionPath, version.m_buffer.data(), version.m_buffer.size());
    return true;
}

void FileAssetProjectStore::updateProjLists(const AssetProjectData& data) {
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return;
    // Entries are only added or replaced; projects that are in the index but not in data stay.
    for (const auto& [oid, name] : data.m_oidToName)
        m_projects->insert("Names", fileProjectStoreKey(oid), IVariant(name));
    for (const auto& [name, oid] : data.m_nameToOid) {
        // Here the name is a key, so it must survive the INI grammar. One that does not is left
        // out with a warning, and the rest are still stored.
        if (fileProjectStoreNameFits(name))
            m_projects->insert("Oids", name, fileProjectStoreNumber(oid));
        else
            QX_LOG(AppLog::kWarning, "Res", "FileAssetProjectStore", "updateProjLists",
                   "Project name '" << name << "' cannot be kept in " << m_projectsPath);
    }
    m_projects->commit();
}

bool FileAssetProjectStore::updateProj(uint32_t oid, const QXString<char>& name, uint32_t crc,
                                       uint32_t version, MemStorage& data, const OidSet& dependencies) {
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    try {
        QXString<char> storedName;
        uint32_t storedCrc = 0;
        uint32_t storedVersion = 0;
        const bool complete = loadProjInfo(oid, storedName, storedCrc, storedVersion);
        // A missing project has version 0, so any version from 1 up is stored. With 5 stored, an
        // incoming 5 or 4 changes nothing and the result says whether the stored record is
        // complete.
        if (!(storedVersion < version))
            return complete;
        if (!fileProjectStoreNameFits(name))
            throw IException(IException::kInvalidArgument,
                             "Project name '" + name + "' cannot be kept in " + m_projectsPath);
        // With an unchanged crc the data file is kept and only the index moves on to the new
        // version.
        if (crc != storedCrc) {
            // The data goes to disk before the index is committed. If the process stops between
            // the two, the old crc no longer fits the new file, and loadProj notices and erases
            // the project.
            if (!AtomicFileWriter::replace(dataFilePath(oid), data.m_buffer.data(), data.m_buffer.size())) {
                throw IException(IException::kFileCreate, "Could not write " + dataFilePath(oid) + ": " +
                                                              QXString<char>(std::strerror(errno)));
            }
            m_projects->insert("CRCs", fileProjectStoreKey(oid), fileProjectStoreNumber(crc));
        }
        QXString<char> depends;
        // The comma-separated list is turned back into a set by decodeOidString.
        dependencies.fmtList(depends, ',');
        m_projects->insert("Versions", fileProjectStoreKey(oid), fileProjectStoreNumber(version));
        m_projects->insert("Depends", fileProjectStoreKey(oid), IVariant(depends));
        m_projects->insert("Names", fileProjectStoreKey(oid), IVariant(name));
        m_projects->insert("Oids", name, fileProjectStoreNumber(oid));
        if (!m_projects->commit())
            throw IException(IException::kFileCreate, "Could not write " + m_projectsPath);
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Supervisor", "FileAssetProjectStore", "updateProj",
               "While trying to update a definition, caught << " << e);
        return false;
    }
}

bool FileAssetProjectStore::updateProjOid(const QXString<char>& name, uint32_t oid) {
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    try {
        if (!fileProjectStoreNameFits(name))
            throw IException(IException::kInvalidArgument,
                             "Project name '" + name + "' cannot be kept in " + m_projectsPath);
        bool changed = false;
        if (!m_projects->keyExists("Oids", name) ||
            fileProjectStoreReadNumber(*m_projects, "Oids", name) != oid) {
            m_projects->insert("Oids", name, fileProjectStoreNumber(oid));
            changed = true;
        }
        const QXString<char> key = fileProjectStoreKey(oid);
        if (m_projects->findValue("Names", key.c_str(), IVariant(QXString<char>()), false).toString() !=
            name) {
            m_projects->insert("Names", key, IVariant(name));
            changed = true;
        }
        // Both directions already agree, so the record is left alone; false here means "no
        // change", not an error.
        if (!changed)
            return false;
        // The old crc, version and dependencies need not belong to the new pairing. Without them
        // loadProjInfo reports the record as incomplete with version 0, and the next updateProj
        // from version 1 up is accepted.
        m_projects->erase("CRCs", key);
        m_projects->erase("Versions", key);
        m_projects->erase("Depends", key);
        if (!m_projects->commit())
            throw IException(IException::kFileCreate, "Could not write " + m_projectsPath);
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Supervisor", "FileAssetProjectStore", "updateProjOid",
               "While trying to update a definition, caught << " << e);
        return false;
    }
}

void FileAssetProjectStore::decodeOidString(OidSet& out, const QXString<char>& text) {
    out.clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of(", ", at);
        const QXString<char> token =
            text.substr(at, end == QXString<char>::npos ? QXString<char>::npos : end - at);
        at = end == QXString<char>::npos ? text.size() : end + 1;
        // Anything but a plain decimal number of at most 10 digits is skipped, not treated as an
        // error: "12,,0,7x,30" yields 12 and 30. Ten digits can still exceed 32 bits, as
        // 4294967296 does, hence the range check below.
        if (token.empty() || token.find_first_not_of("0123456789") != QXString<char>::npos ||
            token.size() > 10)
            continue;
        const unsigned long long value = std::strtoull(token.c_str(), nullptr, 10);
        if (value != 0 && value <= UINT32_MAX)
            out.insert(static_cast<uint32_t>(value));
    }
}

bool FileAssetProjectStore::loadProjInfo(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version,
                                         OidSet& dependencies, bool recordOnly) {
    if (oid == 0)
        return false;
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    const QXString<char> key = fileProjectStoreKey(oid);
    // The outputs are filled in even when the result is false. updateProj relies on this to
    // compare versions with an incomplete record.
    crc = fileProjectStoreReadNumber(*m_projects, "CRCs", key);
    version = fileProjectStoreReadNumber(*m_projects, "Versions", key);
    name = m_projects->findValue("Names", key.c_str(), IVariant(QXString<char>()), false).toString();
    if (!recordOnly)
        decodeOidString(
            dependencies,
            m_projects->findValue("Depends", key.c_str(), IVariant(QXString<char>()), false).toString());
    return crc != 0 && version != 0 && !name.empty();
}

bool FileAssetProjectStore::loadProj(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version,
                                     MemStorage& data, OidSet& dependencies) {
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    if (!loadProjInfo(oid, name, crc, version, dependencies, false)) {
        // An incomplete record, an unreadable file and a crc mismatch all erase the project. Its
        // version then reads as 0, so updateProj will not refuse the same version when it is
        // delivered again.
        eraseProj(oid);
        return false;
    }
    if (!readFromCacheFile(dataFilePath(oid), data)) {
        eraseProj(oid);
        return false;
    }
    if (fileProjectStoreCrc(data) == crc)
        return true;
    eraseProj(oid);
    return false;
}

bool FileAssetProjectStore::readFromCacheFile(const QXString<char>& path, MemStorage& data) {
    QX::MutexLock hold(m_mutex);
    if (!IFile::accessible(path, IFile::AccessRead)) {
        QX_LOG(AppLog::kError, "Res", "FileAssetProjectStore", "readFromCacheFile",
               "Could not open " << path);
        return false;
    }
    try {
        FileStorage file(path, false);
        const uint32_t size = file.Size();
        // Sizes the buffer first, since the read below writes straight into it.
        data.Size(size);
        data.Seek(0, IFile::SeekStart);
        if (size != 0)
            file.Read(data.m_buffer.data(), size);
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Res", "FileAssetProjectStore", "readFromCacheFile",
               "Caught exception " << e << " while loading asset project from " << path
                                   << "... deleting file.");
    } catch (...) {
        QX_LOG(AppLog::kError, "Res", "FileAssetProjectStore", "readFromCacheFile",
               "Caught unknown exception while loading asset project from " << path << "... deleting file.");
    }
    // Reached only after an exception: the file is dropped and the partly filled buffer emptied,
    // so the caller gets no half-read data.
    IFile::remove(path);
    data.Size(0);
    return false;
}

bool FileAssetProjectStore::loadProjOid(const QXString<char>& name, uint32_t& oid) {
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    // A missing name sets oid to 0; the result tells it apart from an entry that holds 0.
    oid = fileProjectStoreReadNumber(*m_projects, "Oids", name);
    return m_projects->keyExists("Oids", name);
}

bool FileAssetProjectStore::eraseProj(uint32_t oid) {
    if (oid == 0)
        return false;
    QX::MutexLock hold(m_mutex);
    if (Init()) {
        const QXString<char> key = fileProjectStoreKey(oid);
        m_projects->erase("CRCs", key);
        m_projects->erase("Versions", key);
        m_projects->erase("Depends", key);
        if (m_projects->keyExists("Names", key)) {
            // The name has to be read before its "Names" entry goes, because it is the key of the
            // "Oids" entry.
            const QXString<char> name =
                m_projects->findValue("Names", key.c_str(), IVariant(QXString<char>()), false).toString();
            m_projects->erase("Names", key);
            m_projects->erase("Oids", name);
        }
        m_projects->commit();
    }
    // Before the first Init there is no cache directory to delete from.
    return !m_cacheDir.empty() && IFile::remove(dataFilePath(oid));
}

bool FileAssetProjectStore::dataExists(uint32_t oid) {
    // Tells only whether the file is there; neither the index nor the crc is consulted.
    return !m_cacheDir.empty() && IFile::exists(dataFilePath(oid));
}

void FileAssetProjectStore::deleteAllData() {
    // Until Init has opened the index there is nothing to delete.
    if (!m_projects)
        return;
    for (const char* section : {"Names", "Oids", "CRCs", "Versions", "Depends"})
        m_projects->erase(section);
    std::vector<QXString<char>> files;
    IDir dir;
    // The pattern spares projects.dat and the version file, so the directory still counts as a
    // cache of the current version.
    dir.filelist(m_cacheDir, "*.bin", files, 0);
    for (const QXString<char>& file : files)
        IFile::remove(file);
}
