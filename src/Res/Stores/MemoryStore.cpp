/*
 * Assembles downloaded files piece by piece and serves them once the byte count reaches the stated
 * size. storeFileData takes the lock once and passes each piece to storePiece, which starts a
 * file, appends to it or rejects the piece. open hands out handles that hold no bytes: their reads
 * come back through readBytes, which locks again and looks the file up anew. One mutex guards the
 * map, and bytes are copied out under it.
 */
#include "Res/Stores/MemoryStore.h"

#include <algorithm>
#include <cstring>

#include "Res/Stores/AssetGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"

MemoryStore::MemoryStore() = default;
MemoryStore::~MemoryStore() = default;

void MemoryStore::preLoad(AssetStoreChain&, AssetGroup& group) {
    QX::MutexLock hold(m_lock);
    std::list<FileVer>& wanted = group.wanted();
    for (auto entry = wanted.begin(); entry != wanted.end();) {
        auto found = m_files.find(entry->name);
        // Only a complete file is here: one still arriving is left for the stores that can fetch it.
        if (found != m_files.end() && found->second.ver.revision >= entry->revision &&
            found->second.complete())
            entry = wanted.erase(entry);
        else
            ++entry;
    }
}

CountedPointer<AssetFileHandle> MemoryStore::open(const FileVer& ver, bool) {
    QX::MutexLock hold(m_lock);
    auto found = m_files.find(ver.name);
    if (found == m_files.end() || found->second.ver.revision < ver.revision || !found->second.complete())
        return nullptr;
    // The handle carries the held version, not the asked one: a request for revision 3 met by a
    // held 5 gives a handle on 5, the revision readBytes then insists on.
    return CountedPointer<AssetFileHandle>(new MemoryStoreHandle(this, found->second.ver));
}

bool MemoryStore::isLocalStore() const {
    return true;
}

bool MemoryStore::publishFile(AssetStoreChain&, const QX::FileInfo&) {
    return false;
}

void MemoryStore::storeFileData(const std::list<std::vector<QX::FileInfo>>& pieces,
                                std::set<QXString<char>>& completed) {
    QX::MutexLock hold(m_lock);
    for (const std::vector<QX::FileInfo>& file : pieces)
        for (const QX::FileInfo& piece : file)
            storePiece(piece, completed);
}

// Runs with m_lock already held by storeFileData.
void MemoryStore::storePiece(const QX::FileInfo& piece, std::set<QXString<char>>& completed) {
    auto fail = [&piece](const char* text) {
        QX_LOG(AppLog::kError, "Download", "MemoryStore", "storeFileData",
               text << piece.name << " v" << piece.revision);
    };
    // Summed in 64 bits so that a large offset cannot wrap and slip past the size tests.
    const uint64_t end = uint64_t(piece.offset) + piece.data.size();
    auto found = m_files.find(piece.name);
    if (found == m_files.end() || piece.revision > found->second.ver.revision) {
        const bool replacing = found != m_files.end();
        // A new file or revision can start only at its first byte. The refusals here come before
        // the map is touched, so an older copy stays available.
        if (piece.offset != 0) {
            fail(replacing ? "Update to new file failed, startpos invalid for: "
                           : "Adding new file failed, startpos invalid for: ");
            return;
        }
        if (end > piece.size) {
            fail("Entry writing past stated size: "); // more bytes than the file has
            return;
        }
        StoredFile& stored = m_files[piece.name];
        stored.ver = FileVer(piece.name, piece.revision, piece.size);
        stored.data = piece.data;
        if (stored.complete())
            completed.insert(piece.name);
        return;
    }
    StoredFile& stored = found->second;
    if (piece.revision < stored.ver.revision)
        return; // an older revision: ignored
    // Tested before completeness, so even a finished file is dropped when a piece of the same
    // revision states another size.
    if (stored.ver.size != piece.size) {
        fail("Inconsistent sizes for: ");
        m_files.erase(found);
        return;
    }
    // Here the file is kept: a surplus piece does not spoil the bytes already complete.
    if (stored.complete()) {
        fail("Entry writing when already exists for: ");
        return;
    }
    // Pieces must join without gap or overlap: with 400 bytes held, offset 400 is the one
    // accepted.
    if (piece.offset != stored.data.size()) {
        fail("Entry writing out of order for: ");
        m_files.erase(found);
        return;
    }
    if (end > stored.ver.size) {
        fail("Entry writing past stated size: ");
        m_files.erase(found);
        return;
    }
    stored.data += piece.data;
    if (end == piece.size)
        completed.insert(piece.name);
}

int32_t MemoryStore::readBytes(const FileVer& ver, unsigned char*& dst, int32_t length, int32_t offset) {
    if (length <= 0 || offset < 0 || dst == nullptr)
        return 0;
    QX::MutexLock hold(m_lock);
    auto found = m_files.find(ver.name);
    // The revision must match exactly, or a handle could mix bytes of two revisions when a newer
    // one replaces the file between reads.
    if (found == m_files.end() || found->second.ver.revision != ver.revision)
        return 0;
    const ByteString& data = found->second.data;
    if (size_t(offset) >= data.size())
        return 0;
    // With 1000 bytes held, a request for 300 at offset 900 is cut to 100.
    const size_t n = std::min(size_t(length), data.size() - size_t(offset));
    std::memcpy(dst, data.data() + offset, n);
    return static_cast<int32_t>(n);
}

MemoryStoreHandle::MemoryStoreHandle(MemoryStore* store, const FileVer& ver)
    : AssetFileHandle(ver.name, ver.revision, ver.size), m_store(store) {
    // open makes handles for complete files only, so the whole size counts as present.
    m_bytesWritten = ver.size;
}

MemoryStoreHandle::~MemoryStoreHandle() = default;

int32_t MemoryStoreHandle::FileSeekWrite(const unsigned char*, int32_t, int32_t) {
    return 0;
}
void MemoryStoreHandle::MarkEOF() {}

int32_t MemoryStoreHandle::read(unsigned char*& data, int32_t len, int32_t offset) {
    return m_store->readBytes(FileVer(m_name, m_revision, size()), data, len, offset);
}
