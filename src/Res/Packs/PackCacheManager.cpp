/*
 * Finds out which pack files a scene, bag or class package needs, checks the cached files and
 * reads single assets out of them. ResetContext comes first, since it sets the context name, the
 * remote stores and the writer that the paths and fetches depend on; LoadGlobalManifest then fills
 * the manifest. The Find methods turn names into PackReferences, readCheckedFromDisk checks and
 * parses the files behind them, and the register methods record where each asset lies, which is
 * what ReadAssetBytes looks up. Manifests, registries, open files and the record of checked files
 * each have their own lock.
 */
#include "Res/Packs/PackCacheManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Res/Client/IResSuper.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Manager/AssetStoreReport.h"
#include "Res/Packs/ASPackWriter.h"
#include "Utils/Crypto/FileMd5.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IPath.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadPool.h"
#include "Utils/Values/IException.h"

namespace {

std::mutex s_packChecksumQueryMutex;
PackCacheManager::ChecksumQuery& packChecksumQuery() {
    // Allocated once and not freed, so that it can still be used while other static objects are
    // being destroyed.
    static PackCacheManager::ChecksumQuery* query = new PackCacheManager::ChecksumQuery;
    return *query;
}

// Accepts exactly 32 lower-case hex digits. Manifest checksums are put into file names, so this
// test also keeps separators and dots out of those paths. Upper-case digits are refused, because
// checksums are compared as text.
bool isPackChecksumText(const QXString<char>& text) {
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The checksum inside a routing file name "<name>.<md5>.start" (or ".node"); empty when there is none.
QXString<char> routingChecksumOf(const QXString<char>& file) {
    const size_t lastDot = file.rfind('.');
    // The checksum takes the 32 characters before the last dot, with another dot in front of them.
    // For "a.<32 digits>.start" the last dot is at 34, the dot before the checksum at 1, and the
    // checksum starts at 2. Below 33 the subtraction would wrap around.
    if (lastDot == QXString<char>::npos || lastDot < 33 || file[lastDot - 33] != '.')
        return QXString<char>();
    QXString<char> checksum = file.substr(lastDot - 32, 32);
    return isPackChecksumText(checksum) ? checksum : QXString<char>();
}

// Reads exactly `length` bytes at `offset`; false on a short read (errno 0) or an error (errno set).
bool preadAll(int fd, unsigned char* buffer, uint64_t length, uint64_t offset) {
    errno = 0;
    while (length > 0) {
        const ssize_t n = ::pread(fd, buffer, length, off_t(offset));
        // An interrupted call has read nothing, so it is repeated at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        length -= uint64_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// Why a read of a cache file failed: the system's reason, or a file shorter than it should be.
LocalFailure packReadFailure(const QXString<char>& path) {
    if (errno == 0)
        return LocalFailure::damaged(path, "shorter than it should be");
    return LocalFailure::last(path);
}

uint32_t littleEndian32(const unsigned char* b) {
    // Put together byte by byte, so the result does not depend on the machine's byte order: 10 01
    // 00 00 in hex gives 0x110, which is 272.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

} // namespace

// A zero count or limit is raised to 1. With a limit of 0, ReadAssetBytes would try to close the
// last file of an empty list.
PackCacheManager::PackCacheManager(const QXString<char>& cachePath, unsigned long workerCount,
                                   unsigned long openFilesLimit)
    : m_cachePath(cachePath), m_workerCount(workerCount == 0 ? 1 : workerCount),
      m_openFilesLimit(openFilesLimit == 0 ? 1 : openFilesLimit) {
    if (!IDir::isdir(m_cachePath))
        IDir::makeDir(m_cachePath);
}

PackCacheManager::~PackCacheManager() {
    // The workers are stopped before the descriptors are closed, so that no descriptor goes away
    // under a worker still reading from it.
    spinDownWorkers();
    for (OpenPackFile& file : m_openFiles)
        ::close(file.m_fd);
}

// Replaces the way the global manifest's checksum is asked for, for every manager, since the query
// is shared. An empty function brings back the IResSuper call.
void PackCacheManager::setChecksumQuery(ChecksumQuery query) {
    std::lock_guard<std::mutex> hold(s_packChecksumQueryMutex);
    packChecksumQuery() = std::move(query);
}

QXString<char> PackCacheManager::fullPath(const QXString<char>& path) const {
    // A file this run wrote where the pack writer took refuge (its drive refused the cache's writes) is read
    // from there.
    if (const auto* writer = dynamic_cast<const ASPackWriter*>(m_localStore)) {
        // The refuge is used only for a file that exists there; everything else, including what
        // was cached before the refuge was taken, still resolves to the cache folder. The answer
        // for one name can therefore change during a run, so paths are worked out anew at each
        // use.
        const QXString<char> refuge = writer->refugePath(path);
        if (!refuge.empty() && IFile::exists(refuge))
            return refuge;
    }
    return m_cachePath + IPath::cm_pathsep + path;
}

QXString<char> PackCacheManager::folderHolding(const QXString<char>& path) const {
    // Cuts the name and the separator before it off the full path: for "a/b" found at "/c/a/b", 6
    // - 3 - 1 leaves the 2 characters "/c". This needs fullPath to end with the name unchanged, in
    // the refuge as well.
    const QXString<char> full = fullPath(path);
    return full.substr(0, full.size() - path.size() - 1);
}

void PackCacheManager::ResetContext(const QXString<char>& name,
                                    const std::vector<CountedPointer<AssetStoreProxy>>& remotes,
                                    LocalStore* writer) {
    // The workers stay down while the name, stores and writer change, because these are set
    // without a lock. The writer is kept as a plain pointer that fullPath looks through on each
    // call, so it must stay alive until it is replaced.
    spinDownWorkers();
    m_contextName = name;
    m_remoteStores = remotes;
    m_localStore = writer;
    {
        // The old context's manifests and registries are emptied, so that no lookup finds a pack
        // of the former context. Open files and the record of checked files stay, as they are
        // keyed by full path.
        QX::MutexLock hold(m_manifestMutex);
        m_globalManifest = PackManifest();
        m_localManifest = PackManifest();
    }
    {
        QX::MutexLock hold(m_registryMutex);
        m_globalPacks = PackRegistry();
        m_localPacks = PackRegistry();
        m_routing.clear();
    }
    m_offline = false;
    spinUpWorkers();
}

// ---- registries and lookups

void PackCacheManager::registerPack(PackRegistry& registry, const QXString<char>& packPath,
                                    const PackHeader& header, bool force) {
    // A pack registered before is skipped unless forced. Among different packs the first to bring
    // an asset keeps it: if A and B both hold "x", "x" is read from A, unless B is registered with
    // force. packPath must carry the context name, as PackReference::name does, or
    // FindClassPackReference will not see the pack as loaded.
    QX::MutexLock hold(m_registryMutex);
    if (!registry.m_packs.insert(packPath).second && !force)
        return;
    for (const PackAssetEntry& entry : header) {
        auto inserted = registry.m_assets.emplace(entry.m_name, AssetToPackEntry());
        if (inserted.second || force)
            inserted.first->second = AssetToPackEntry{packPath, entry.m_offset, entry.m_size};
    }
}

void PackCacheManager::registerGlobalLoadedPack(const QXString<char>& packPath, const PackHeader& header,
                                                bool force) {
    registerPack(m_globalPacks, packPath, header, force);
}

void PackCacheManager::registerLocalLoadedPack(const QXString<char>& packPath, const PackHeader& header,
                                               bool force) {
    registerPack(m_localPacks, packPath, header, force);
}

void PackCacheManager::registerRouting(const QXString<char>& path, const ByteString& bytes) {
    // The path must be the PackReference's name, since FetchRegisteredRoutingRef looks it up by
    // that. A second registration replaces the bytes of the first.
    QX::MutexLock hold(m_registryMutex);
    m_routing[path] = bytes;
}

bool PackCacheManager::FetchRegisteredRoutingRef(const PackReference& reference, ByteString& bytes) {
    // The bytes are copied out under the lock, so the caller's copy stays good when the routing is
    // replaced or cleared.
    QX::MutexLock hold(m_registryMutex);
    auto found = m_routing.find(reference.name);
    if (found == m_routing.end())
        return false;
    bytes = found->second;
    return true;
}

bool PackCacheManager::AssetExists(const QXString<char>& name) {
    // Asks only the global registry; assets of local packs do not count here.
    QX::MutexLock hold(m_registryMutex);
    return m_globalPacks.m_assets.count(name) != 0;
}

bool PackCacheManager::ReadAssetBytes(const QXString<char>& name, std::vector<unsigned char>& bytes) {
    AssetToPackEntry entry;
    {
        QX::MutexLock hold(m_registryMutex);
        // The local registry comes first, so that a local pack's asset hides the global one of the
        // same name. The entry is copied, and the registry lock is released before any file is
        // touched.
        const PackRegistry* registries[2] = {m_useLocalManifest ? &m_localPacks : nullptr, &m_globalPacks};
        bool found = false;
        for (const PackRegistry* registry : registries) {
            if (!registry)
                continue;
            auto at = registry->m_assets.find(name);
            if (at != registry->m_assets.end()) {
                entry = at->second;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    const QXString<char> path = fullPath(entry.m_packPath);

    // The open-file list and the descriptors' use stay under one lock; pread keeps no shared file position.
    QX::MutexLock hold(m_openFilesMutex);
    // The list runs from the most recently used file to the least. With a limit of 2, reading from
    // A, B, A and then C closes B: the list goes from B, A to A, B and then to C, A.
    auto file = m_openFiles.begin();
    while (file != m_openFiles.end() && strcasecmp(file->m_path.c_str(), path.c_str()) != 0)
        ++file;
    if (file != m_openFiles.end()) {
        if (file != m_openFiles.begin())
            m_openFiles.splice(m_openFiles.begin(), m_openFiles, file);
    } else {
        // Room is made before opening, so the number of open descriptors stays within the limit.
        if (m_openFiles.size() >= m_openFilesLimit) {
            ::close(m_openFiles.back().m_fd);
            m_openFiles.pop_back();
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            QX_LOG(AppLog::kError, "Download", "PackManager", "ReadAssetBytes",
                   "Error opening file. It wasn't valid: " << LocalFailure::last(path).text());
            return false;
        }
        m_openFiles.push_front(OpenPackFile{path, fd});
    }
    bytes.resize(entry.m_size);
    // An empty asset succeeds without a read, with empty bytes.
    if (entry.m_size > 0 && !preadAll(m_openFiles.front().m_fd, bytes.data(), entry.m_size, entry.m_offset)) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "ReadAssetBytes",
               "Error reading asset from pack file: short read of " << name << " in "
                                                                    << packReadFailure(path).text());
        ::close(m_openFiles.front().m_fd);
        // The file is dropped from the list, so that the next request opens it afresh instead of
        // reusing a descriptor that just failed. The bytes are emptied, so no half-filled buffer
        // is handed out.
        m_openFiles.pop_front();
        bytes.clear();
        return false;
    }
    return true;
}

bool PackCacheManager::collectPacks(const QXString<char>& project, const QXString<char>& name,
                                    const QXString<char>& part, bool bag, PackReferenceMap& out) {
    // The caller holds m_manifestMutex, since the manifest and entry pointers point into the
    // manifests. A project known to the local manifest is looked up there alone: an entry missing
    // from it is not searched for in the global one.
    const ProjectManifest* manifest = nullptr;
    uint32_t source = 2;
    if (m_useLocalManifest && (manifest = m_localManifest.getProjectManifest(project)) != nullptr)
        source = 1;
    else
        manifest = m_globalManifest.getProjectManifest(project);
    if (!manifest)
        return false;
    const PackEntry* entry = manifest->getPackEntry(project, name, part, bag);
    // A bag part without a pack of its own is served by the pack of the whole bag, which is listed
    // under an empty part.
    if (!entry && bag && !part.empty())
        entry = manifest->getPackEntry(project, name, QXString<char>(), bag);
    if (!entry) {
        QX_LOG(AppLog::kWarning, "Download", "PackManager", "fetch Pack Header",
               "Could not find entry in manifest: "
                   << project << "." << name << (bag && !part.empty() ? "." + part : QXString<char>()));
        return false;
    }
    // The pack is entered into the map before its dependencies are followed, so bags that depend
    // on each other end here: A leads to B, B leads back to A, and A is already present. It also
    // keeps a pack shared by several bags from being walked twice.
    if (out.count(entry->m_packPath))
        return true;
    PackReference& reference = out[entry->m_packPath];
    reference.routing = 0;
    // The map's key is the path as the manifest has it; the name adds the context and is what
    // files and registries go by. Routing 0 means a pack, 1 a routing file; source 1 means the
    // local manifest, 2 the global one.
    reference.name = m_contextName + entry->m_packPath;
    reference.source = source;
    reference.check = entry->m_checksum;
    // Copy: the recursion may not touch this entry, but keep the loop independent of the map.
    const std::set<BagLocator> dependencies = entry->m_dependencies;
    // The first dependency that cannot be found fails the whole search; the packs collected so far
    // remain in the map, so its content counts only when the result is true.
    for (const BagLocator& dependency : dependencies)
        if (!collectPacks(dependency.m_project, dependency.m_bag, dependency.m_part, true, out))
            return false;
    return true;
}

bool PackCacheManager::FindReferencedPacks(const QXString<char>& project, const QXString<char>& name,
                                           const QXString<char>& part, bool bag, PackReferenceMap& out) {
    // Held once around the whole recursion; collectPacks takes no lock itself.
    QX::MutexLock hold(m_manifestMutex);
    return collectPacks(project, name, part, bag, out);
}

bool PackCacheManager::FindClassPackReference(const QXString<char>& package, PackReference& out,
                                              bool& loaded) {
    if (m_useLocalManifest) {
        QX::MutexLock hold(m_manifestMutex);
        auto found = m_localManifest.m_classPacks.find(package);
        if (found != m_localManifest.m_classPacks.end()) {
            // Where both locks are held, the manifest's is taken before the registry's; new code
            // must keep this order to avoid a deadlock.
            QX::MutexLock registry(m_registryMutex);
            out.name = m_contextName + found->second.name;
            out.check = found->second.check;
            out.source = 1;
            // Loaded is asked of the registry that belongs to the same source. A package missing
            // from the local manifest falls through to the global one without a message.
            loaded = m_localPacks.m_packs.count(out.name) != 0;
            return true;
        }
    }
    QXString<char> path, checksum;
    {
        QX::MutexLock hold(m_manifestMutex);
        auto found = m_globalManifest.m_classPacks.find(package);
        if (found == m_globalManifest.m_classPacks.end()) {
            QX_LOG(AppLog::kError, "Download", "PackManager", "FindClassPackReference",
                   "Failed finding class pack ref, could not find package name in manifest: " << package);
            return false;
        }
        path = found->second.name;
        checksum = found->second.check;
    }
    out.name = m_contextName + path;
    out.check = checksum;
    out.source = 2;
    QX::MutexLock registry(m_registryMutex);
    loaded = m_globalPacks.m_packs.count(out.name) != 0;
    return true;
}

bool PackCacheManager::FindReferencedRouting(const QXString<char>& name, bool startPoint,
                                             PackReference& out) {
    QX::MutexLock hold(m_manifestMutex);
    const auto& table = startPoint ? m_globalManifest.m_startRouting : m_globalManifest.m_nodeRouting;
    auto found = table.find(name);
    if (found == table.end())
        return false;
    out.name = m_contextName + IPath::cm_pathsep + "routing" + IPath::cm_pathsep + found->second;
    out.routing = 1;
    out.source = 2;
    // The routing file's name carries its MD5: it is checked like a pack's.
    out.check = routingChecksumOf(found->second);
    return true;
}

bool PackCacheManager::PackFileExists(const QXString<char>& project, const QXString<char>& name,
                                      const QXString<char>& part, bool bag) {
    // Answers from the global manifest alone and does not look at the disk. For a bag it falls
    // back from the part to the whole bag as collectPacks does, so both agree on what the global
    // manifest offers.
    QX::MutexLock hold(m_manifestMutex);
    const ProjectManifest* manifest = m_globalManifest.getProjectManifest(project);
    if (!manifest)
        return false;
    if (!bag)
        return manifest->getPackEntry(project, name, part, false) != nullptr;
    return manifest->getPackEntry(project, name, part, true) != nullptr ||
           manifest->getPackEntry(project, name, QXString<char>(), true) != nullptr;
}

// ---- cache files

bool PackCacheManager::checkFileOnce(const QXString<char>& path, const QXString<char>& md5) const {
    const QXString<char> full = fullPath(path);
    // The publisher's SHA-256 of the file, when its digests list it (by its path below the pack cache, as
    // the course's packs/ folder holds it, at revision 1).
    QXString<char> listedName = path;
    // Digest names are written with backslashes and none in front: "/course/a.pack" is looked up
    // as "course\a.pack".
    for (char& c : listedName)
        if (c == '/')
            c = '\\';
    while (!listedName.empty() && listedName.front() == '\\')
        listedName.erase(0, 1);
    ContentDigests::Entry listed;
    const bool hasDigest = ContentDigests::expected(listedName, 1, listed);
    // With neither an MD5 nor a listed digest there is nothing to compare, and the file is not
    // even opened.
    if (md5.empty() && !hasDigest)
        return true;
    // The record holds the sums the file was checked against, not just the fact of a check. A file
    // passed by its MD5 alone is therefore checked again once a digest for it is listed, since the
    // expected text then has "+" and the SHA-256 added.
    const QXString<char> expected = md5 + (hasDigest ? "+" + Security::Sha256::hex(listed.digest) : "");
    {
        QX::MutexLock hold(m_checkedMutex);
        auto found = m_checked.find(full);
        if (found != m_checked.end() && found->second == expected)
            return true;
    }
    QXString<char> actual;
    Security::Sha256::Digest sha256{};
    uint64_t size = 0;
    // Both sums are computed without the lock, so a large file does not hold up the checks of
    // others.
    const bool read = Security::fileDigests(full, actual, sha256, size);
    if (read && hasDigest && (size != listed.size || sha256 != listed.digest)) {
        // Dropped, so that no byte the publisher did not sign stays in the cache; noted, so that a message
        // met before a good copy comes says that a file of this computer is damaged.
        IFile::remove(full);
        AssetStoreReport::noteDamaged(full, "a file of the course's packs");
        QX_LOG(AppLog::kError, "Download", "PackManager", "checkFileOnce",
               "Digest mismatch: refused " << path << " (its SHA-256 is not the publisher's)");
        return false;
    }
    if (read && (md5.empty() || actual == md5)) {
        QX::MutexLock hold(m_checkedMutex);
        m_checked[full] = expected;
        return true;
    }
    // Set aside, not deleted: the next fetch puts a good copy in its place, and until then a message about it
    // can say that a file of this computer is damaged rather than never brought here.
    QXString<char> movedTo;
    // Either way the file leaves its place, so that a later existence test fails and a new copy
    // can be fetched. A file that could not be read comes here too.
    if (!IFile::setAside(full, movedTo))
        IFile::remove(full);
    AssetStoreReport::noteDamaged(full, "a file of the course's packs");
    QX_LOG(AppLog::kError, "Download", "PackManager", "checkFileOnce",
           "Checksum mismatch for " << path
                                    << (movedTo.empty() ? QXString<char>() : "; set aside as " + movedTo));
    return false;
}

bool PackCacheManager::fetchPackHeaderFromDisk(const QXString<char>& path, PackHeader& header) const {
    const QXString<char> full = fullPath(path);
    // A pack that is not in the cache is an ordinary case and gives false without a message.
    if (!IFile::exists(full))
        return false;
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "fetch Pack Header",
               "Error opening file. It wasn't valid: " << LocalFailure::last(full).text());
        return false;
    }
    try {
        struct stat info;
        if (::fstat(fd, &info) != 0)
            throw IException(IException::kGeneral, "cannot take the file's size");
        const uint64_t fileSize = uint64_t(info.st_size);
        // The file begins with a 4-byte header length, followed by that many bytes of entries:
        // offset, size and name length in 4 bytes each, then the name. Two entries with 4-letter
        // names make a header of 2 * (12 + 4) = 32 bytes.
        unsigned char word[4];
        if (fileSize < 4 || !preadAll(fd, word, 4, 0))
            throw IException(IException::kGeneral, "short read of the header length");
        const uint64_t length = littleEndian32(word);
        // The size test above keeps the subtraction from going below zero. The length is bounded
        // by the file before the buffer is allocated, so a damaged length cannot ask for
        // gigabytes.
        if (length > fileSize - 4)
            throw IException(IException::kGeneral, "header length beyond the end of the file");
        std::vector<unsigned char> bytes(length);
        if (length > 0 && !preadAll(fd, bytes.data(), length, 4))
            throw IException(IException::kGeneral, "short read of the header");
        uint64_t position = 0;
        while (position < length) {
            // The 12 fixed bytes must be there before they are read; the name's check further down
            // relies on this, as it subtracts the same 12.
            if (length - position < 12)
                throw IException(IException::kGeneral, "entry beyond the header's end");
            PackAssetEntry entry;
            entry.m_offset = littleEndian32(&bytes[position]);
            entry.m_size = littleEndian32(&bytes[position + 4]);
            const uint64_t nameLength = littleEndian32(&bytes[position + 8]);
            if (nameLength == 0)
                throw IException(IException::kGeneral, "entry with an empty name");
            if (nameLength > length - position - 12)
                throw IException(IException::kGeneral, "entry name beyond the header's end");
            if (entry.m_offset + entry.m_size > fileSize)
                throw IException(IException::kGeneral, "asset beyond the end of the file");
            entry.m_name.assign(reinterpret_cast<const char*>(&bytes[position + 12]), nameLength);
            // Entries are appended as they are read, so after a failure the header may hold the
            // first few; callers use it only when the result is true.
            header.push_back(std::move(entry));
            position += 12 + nameLength;
        }
    } catch (const IException& e) {
        ::close(fd);
        QX_LOG(AppLog::kError, "Download", "PackManager", "fetch Pack Header",
               "Error reading pack header: " << e.message() << ": " << full);
        return false;
    }
    ::close(fd);
    return true;
}

bool PackCacheManager::fetchRoutingFromDisk(const QXString<char>& path, ByteString& bytes) const {
    const QXString<char> full = fullPath(path);
    if (!IFile::exists(full))
        return false;
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "fetch Routing From Disk",
               "Error opening file. It wasn't valid: " << LocalFailure::last(full).text());
        return false;
    }
    struct stat info;
    const uint64_t size = ::fstat(fd, &info) == 0 ? uint64_t(info.st_size) : 0;
    // An empty file and one whose size cannot be taken are refused alike.
    if (size == 0) {
        ::close(fd);
        QX_LOG(AppLog::kError, "Download", "PackManager", "fetch Routing From Disk",
               "Error opening file. Size sized: " << full);
        return false;
    }
    // Read into a buffer of its own, so that the caller's bytes stay as they were when the read
    // fails.
    ByteString read(size, 0);
    const bool ok = preadAll(fd, read.data(), size, 0);
    ::close(fd);
    if (!ok) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "fetch Routing From Disk",
               "Error reading file: " << packReadFailure(full).text() << ", exception = short read");
        return false;
    }
    bytes = std::move(read);
    return true;
}

bool PackCacheManager::readFileAsString(const QXString<char>& fullPath, QXString<char>& text) {
    const int fd = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "readFileAsString",
               "Error opening file. It wasn't valid: " << LocalFailure::last(fullPath).text());
        return false;
    }
    struct stat info;
    const uint64_t size = ::fstat(fd, &info) == 0 ? uint64_t(info.st_size) : 0;
    // A checksum file holds one short line; anything far larger is not one.
    if (size == 0 || size > 4096) {
        ::close(fd);
        QX_LOG(AppLog::kError, "Download", "PackManager", "readFileAsString",
               "Error opening file: " << fullPath << ", filesize is " << size << ".");
        return false;
    }
    QXString<char> buffer(size, '\0');
    const bool ok = preadAll(fd, reinterpret_cast<unsigned char*>(buffer.data()), size, 0);
    ::close(fd);
    if (!ok) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "readFileAsString",
               "Error could not read all bytes of file: " << packReadFailure(fullPath).text());
        return false;
    }
    // The text ends at the first zero byte, if there is one; c_str adds a closing zero, so the
    // search stays inside the buffer.
    buffer.resize(std::strlen(buffer.c_str()));
    const char* space = " \t\r\n\f\v";
    const size_t first = buffer.find_first_not_of(space);
    // A file of nothing but white space gives an empty text and counts as read; LoadGlobalManifest
    // then refuses it as a checksum.
    if (first == QXString<char>::npos) {
        text.clear();
        return true;
    }
    // For " abc" with a line end after it, the first character kept is at 1 and the last at 3, so
    // 3 - 1 + 1 = 3 characters remain.
    text = buffer.substr(first, buffer.find_last_not_of(space) - first + 1);
    return true;
}

bool PackCacheManager::storeChecksumAsFile(const QXString<char>& text, const QXString<char>& name,
                                           LocalStore* store) {
    try {
        std::vector<QX::FileInfo> pieces;
        pieces.emplace_back(FileVer(name, 0, static_cast<unsigned int>(text.size())), 0,
                            ByteString(std::basic_string<unsigned char>(text.begin(), text.end())));
        std::list<std::vector<QX::FileInfo>> files{std::move(pieces)};
        std::set<QXString<char>> stored;
        AssetStoreMgr::StoreDataInLocalStore(files, store, stored);
        // The store reports success by putting the name into the set, so that is what is tested.
        // Exceptions end here and become false, and the caller can go on with a checksum cached
        // earlier.
        return stored.count(name) != 0;
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "storeChecksumAsFile", "Caught " << e.toString());
    } catch (...) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "storeChecksumAsFile", "Caught unknown exception");
    }
    return false;
}

bool PackCacheManager::getGlobalManifestChecksumFromServer(const QXString<char>& context,
                                                           const QXString<char>& manifestName,
                                                           LocalStore* store) {
    try {
        ChecksumQuery query;
        {
            std::lock_guard<std::mutex> hold(s_packChecksumQueryMutex);
            // Copied under the lock and called without it, so that a slow query does not block
            // setChecksumQuery and may even call it.
            query = packChecksumQuery();
        }
        QXString<char> checksum;
        bool answered;
        if (query) {
            answered = query(context, checksum);
        } else {
            IResSuper proxy;
            answered = proxy.getGlobalManifestChecksum(context, checksum);
        }
        // Tested before storing, so that a malformed answer does not overwrite a good checksum
        // kept from an earlier run.
        if (answered && !isPackChecksumText(checksum)) {
            QX_LOG(AppLog::kError, "Download", "PackManager", "getGlobalManifestChecksumFromServer",
                   "Refusing global manifest checksum that is not 32 lower-case hex digits: " << checksum);
            return false;
        }
        if (answered) {
            if (storeChecksumAsFile(checksum, manifestName + ".md5", store))
                return true;
            QX_LOG(AppLog::kError, "Download", "PackManager", "getGlobalManifestChecksumFromServer",
                   "Failed to store global manifest checksum as file");
            return false;
        }
        QX_LOG(AppLog::kWarning, "Download", "PackManager", "getGlobalManifestChecksumFromServer",
               "Unable to get global manifest checksum");
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "getGlobalManifestChecksumFromServer",
               "Caught " << e.toString());
    } catch (...) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "getGlobalManifestChecksumFromServer",
               "Caught unknown exception");
    }
    return false;
}

bool PackCacheManager::fetchFromRemoteStores(const QXString<char>& path, const char* function,
                                             const char* category, const char* failureText) const {
    AssetStoreProxy::FetchResults results;
    // The stores are asked in order and the first that delivers ends the search. One that misses
    // without an error lets the next be tried, while one that reports an error stops the loop. The
    // file itself goes into m_localStore.
    for (const CountedPointer<AssetStoreProxy>& store : m_remoteStores) {
        if (!store)
            continue;
        const bool fetched = store->fetchRemoteFile(path, results, m_localStore);
        if (!results.error.empty())
            QX_LOG(AppLog::kError, category, "", function, results.error);
        if (fetched) {
            // The line takes at most 11 + 11 + 16 characters and the closing zero, 39 in all, as
            // an int prints in no more than 11.
            char line[64];
            std::snprintf(line, sizeof line, "Downloaded %9d byte file from ", int(results.bytes));
            QX_LOG(AppLog::kInfo, category, "", function, line << results.source << " --> " << path);
            return true;
        }
        if (!results.error.empty())
            break;
    }
    QX_LOG(AppLog::kError, category, "", function, failureText << path);
    return false;
}

bool PackCacheManager::LoadGlobalManifest() {
    // The publisher's digests are in place before the manifest and the packs are checked against them.
    if (NetApp::sm_fetchLatestManifest)
        ContentDigests::refresh(AssetStoreMgr::sm_defaultSearchPath);
    else
        ContentDigests::loadCached(AssetStoreMgr::sm_defaultSearchPath);
    const QXString<char> manifestName = m_contextName + IPath::cm_pathsep + "global.manifest";
    const bool obtained = NetApp::sm_fetchLatestManifest &&
                          getGlobalManifestChecksumFromServer(m_contextName, manifestName, m_localStore);
    QXString<char> checksum;
    const QXString<char> checksumFile = fullPath(manifestName + ".md5");
    // The checksum is read back from the cache in both cases: it is the one just stored, or that
    // of an earlier run when the server was not asked or gave none.
    if (!IFile::exists(checksumFile) || !readFileAsString(checksumFile, checksum))
        return false;
    if (!isPackChecksumText(checksum)) {
        QX_LOG(AppLog::kError, "Download", "PackManager", "LoadGlobalManifest",
               "Refusing cached global manifest checksum that is not 32 lower-case hex digits: " << checksum);
        return false;
    }
    // Offline here means that the checksum was not obtained in this call, so the manifest may be
    // older than the server's.
    m_offline = !obtained;
    // The checksum is part of the manifest's name, so a new manifest does not overwrite the old
    // one and a cached one is found without asking the net.
    const QXString<char> versioned = m_contextName + IPath::cm_pathsep + "global." + checksum + ".manifest";

    // Held to the end because the manifest is read straight into m_globalManifest. Lookups wait
    // during a fetch too, and nothing called from here may take this lock again.
    QX::MutexLock hold(m_manifestMutex);
    auto readChecked = [&]() {
        return IFile::exists(fullPath(versioned)) && checkFileOnce(versioned, checksum) &&
               PackManifest::readPackManifestFromDisk(folderHolding(versioned), versioned, m_globalManifest);
    };
    if (readChecked())
        return true;
    // An old checksum is good only for a manifest already cached; no fetch is tried for it.
    if (!obtained)
        return false;
    if (!fetchFromRemoteStores(versioned, "LoadGlobalManifest", "Download",
                               "Could not fetch packfile from net: "))
        return false;
    // The fetched file goes through the same check as a cached one; a bad copy is not parsed.
    return readChecked();
}

void PackCacheManager::SetLocalManifestChecksum(const QXString<char>& checksum) {
    // A malformed checksum is ignored and the local manifest stays as it is. So does a checksum
    // whose file is absent: local manifests are not fetched.
    if (!isPackChecksumText(checksum))
        return;
    const QXString<char> name = m_contextName + IPath::cm_pathsep + "local." + checksum + ".manifest";
    QX::MutexLock hold(m_manifestMutex);
    if (IFile::exists(fullPath(name)) && checkFileOnce(name, checksum))
        PackManifest::readPackManifestFromDisk(folderHolding(name), name, m_localManifest);
}

bool PackCacheManager::readCheckedFromDisk(const PackReference& reference, PackHeader& header,
                                           ByteString& routing) const {
    if (!IFile::exists(fullPath(reference.name))) {
        // A copy set aside as damaged (this run or an earlier one) that nothing replaced yet.
        if (IFile::exists(fullPath(reference.name) + ".damaged"))
            AssetStoreReport::noteDamaged(fullPath(reference.name), "a file of the course's packs");
        return false;
    }
    // The check comes before the parsing, so that no header or routing is taken from a file whose
    // sums do not match. A mismatch also moves the file away, and the next call then finds it
    // absent.
    if (!checkFileOnce(reference.name, reference.check))
        return false;
    return reference.routing == 1 ? fetchRoutingFromDisk(reference.name, routing)
                                  : fetchPackHeaderFromDisk(reference.name, header);
}

bool PackCacheManager::RegisterPacksFromDisk(const PackReferenceMap& references) {
    ContentDigests::loadCached(AssetStoreMgr::sm_defaultSearchPath);
    for (const auto& [key, reference] : references) {
        PackHeader header;
        ByteString unused;
        PackReference pack = reference;
        // The file is read as a pack header whatever the reference says, since the loop registers
        // headers only.
        pack.routing = 0;
        // Stops at the first pack that is absent or bad; those registered before it stay
        // registered. A repeated call passes over them, because they are registered without force.
        if (!readCheckedFromDisk(pack, header, unused))
            return false;
        if (reference.source == 1)
            registerLocalLoadedPack(reference.name, header, false);
        else
            registerGlobalLoadedPack(reference.name, header, false);
    }
    return true;
}
