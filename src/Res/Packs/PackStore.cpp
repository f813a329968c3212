/*
 * Answers asset requests out of pack files by passing each one to a PackManager, and copies a
 * found file whole into a handle in memory. SetLoadContext gives the manager its remotes and the
 * pack writer, then loads the global manifest. After that, preLoad strikes off names the packs
 * hold, and open fetches the bytes. Nothing is written or published through this store.
 */
#include "Res/Packs/PackStore.h"

#include <cstring>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetGroup.h"
#include "Utils/Files/IPath.h"

PackStore::PackStore(const QXString<char>& path, unsigned long downloadWorkers,
                     unsigned long openPackFilesLimit, LocalStore* packWriter)
    : m_manager(PackManager::create(path, downloadWorkers, openPackFilesLimit)), m_writer(packWriter) {}

PackStore::~PackStore() {
    // The manager goes first because ResetContext gave it the writer as a raw pointer. Left to the
    // member order, the writer would be released before the manager.
    m_manager.reset();
    m_writer = nullptr;
}

void PackStore::preLoad(AssetStoreChain&, AssetGroup& group) {
    std::list<FileVer>& wanted = group.wanted();
    for (auto entry = wanted.begin(); entry != wanted.end();) {
        // Stopping early leaves the unchecked entries in the list, so they stay wanted.
        if (!group.continueWorking())
            break;
        if (m_manager->AssetExists(entry->name))
            entry = wanted.erase(entry);
        else
            ++entry;
    }
}

CountedPointer<AssetFileHandle> PackStore::open(const FileVer& ver, bool) {
    // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole name is the
    // leaf. Looking for the dot in the leaf alone keeps "a.b/file" from having an extension.
    QXString<char> leaf = ver.name.substr(ver.name.find_last_of("/\\") + 1);
    const size_t dot = leaf.rfind('.');
    QXString<char> extension =
        dot == QXString<char>::npos ? QXString<char>() : QXString<char>(leaf.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (extension == "qxcls" && !AssetStoreMgr::LoadClassPackIfNeeded(ver.name, *m_manager, "default"))
        return nullptr;
    std::vector<unsigned char> bytes;
    if (!m_manager->ReadAssetBytes(ver.name, bytes) || bytes.size() >= AssetFileHandle::kInvalidRevision)
        return nullptr;
    CountedPointer<PackStoreHandle> handle(new PackStoreHandle(ver.name, ver.revision, ver.size));
    handle->setBytes(std::move(bytes));
    return CountedPointer<AssetFileHandle>(handle);
}

bool PackStore::isLocalStore() const {
    return false;
}

bool PackStore::publishFile(AssetStoreChain&, const QX::FileInfo&) {
    return false;
}

bool PackStore::SetLoadContext(const QXString<char>& name,
                               const std::vector<CountedPointer<AssetStoreProxy>>& remotes) {
    m_manager->ResetContext(name, remotes, m_writer.get());
    return m_manager->LoadGlobalManifest();
}

bool PackStore::IsOnline() const {
    return !m_manager->isOffline();
}

PackStoreHandle::PackStoreHandle(const QXString<char>& name, uint32_t revision, uint32_t size)
    : AssetFileHandle(name, revision, size) {}

PackStoreHandle::~PackStoreHandle() = default;

int32_t PackStoreHandle::FileSeekWrite(const unsigned char*, int32_t, int32_t) {
    return 0;
}
void PackStoreHandle::MarkEOF() {}

int32_t PackStoreHandle::read(unsigned char*& data, int32_t len, int32_t offset) {
    // A short read is refused, not cut: of 10 bytes, 4 at offset 6 are copied, but 4 at offset 8
    // return 0. The caller's buffer must have room for len bytes.
    if (len <= 0 || offset < 0 || size_t(offset) >= m_bytes.size() ||
        size_t(offset) + size_t(len) > m_bytes.size())
        return 0;
    std::memcpy(data, m_bytes.data() + offset, size_t(len));
    return len;
}

void PackStoreHandle::setBytes(std::vector<unsigned char>&& bytes) {
    m_bytes = std::move(bytes);
    // This replaces the size the constructor took from the caller's FileVer.
    m_size = static_cast<uint32_t>(m_bytes.size());
    m_bytesWritten = static_cast<uint32_t>(m_bytes.size());
}
