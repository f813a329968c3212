// The volume store's index file: reading it into the registries, writing a new one, appending blocks of
// records and invalidating records in place.
#include <cstring>
#include <vector>

#include "Res/Manager/AssetStoreReport.h"
#include "Res/Volumes/ASVolumeStore.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/FileStorage.h"
#include "Utils/Values/IException.h"

namespace {

// Shifts the bytes out one by one, so the file is little-endian on any host: 0xFEDCBA97 is stored
// as 97 BA DC FE.
void putVolumeIndexWord(unsigned char* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

[[noreturn]] void throwVolumeIndexFormat(const char* text) {
    throw IException(IException::kFileHeader, text);
}

} // namespace

// The fields take 16 bytes plus the name, so a 5-byte name makes a 21-byte record, and
// readIndexFromFile advances by the same sum. The size must stay first, because invalidation
// zeroes a record's first four bytes. A name must have 1 to 255 bytes: its length is stored in one
// byte, and the reader rejects 0.
void ASVolumeStore::writeIndexRecord(Storage& out, const FileRegistry::Entry& entry) {
    out << static_cast<unsigned int>(entry.size);
    out << static_cast<unsigned char>(entry.name.size());
    out.WriteRaw(entry.name.data(), static_cast<unsigned int>(entry.name.size()));
    out << static_cast<unsigned int>(entry.revision);
    out << static_cast<unsigned short>(entry.volume);
    out << static_cast<unsigned int>(entry.offset);
    out << static_cast<unsigned char>(indexEntryMagic);
}

// Walks the records from the header on, adding to the file and volume registries without clearing
// them first. When the file does not open or its header is rejected, indexRead stays false and
// indexEnd keeps the caller's value.
void ASVolumeStore::readIndexFromFile(bool& indexRead, bool& hasInvalidated, uint32_t& indexEnd) {
    indexRead = false;
    hasInvalidated = false;
    IFileUnix file(m_indexPath, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!file.isOpen())
        return;
    FileStorage in(file, false);
    // The position arithmetic below counts on integers of fixed width.
    in.m_compactInts = false;
    const uint64_t fileSize = IFile::size(m_indexPath);
    try {
        unsigned int magic = 0;
        unsigned int version = 0;
        in >> magic >> version;
        if (magic < indexHeaderMagic)
            throwVolumeIndexFormat("Invalid magic number in header");
        if (version != indexFormatVersion)
            throwVolumeIndexFormat("Invalid format");
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "readIndexFromFile",
               "Error reading header: " << e);
        // An index that holds bytes but no header is damaged (an empty one was never written).
        if (fileSize > 0)
            AssetStoreReport::noteDamaged(m_indexPath, "the index of the cache of downloaded lessons");
        return;
    }
    indexEnd = indexHeaderSize;
    // A header alone is a valid, empty index.
    if (fileSize == indexHeaderSize) {
        indexRead = true;
        return;
    }
    bool volumeMissing = false;
    uint64_t position = indexHeaderSize;
    std::vector<char> name;
    while (position < fileSize) {
        try {
            // Kept with the registry entry, since this is the place where the record's size is
            // zeroed when it is invalidated.
            const uint32_t start = static_cast<uint32_t>(position);
            unsigned int size = 0;
            unsigned char nameLength = 0;
            in >> size >> nameLength;
            if (nameLength == 0)
                throwVolumeIndexFormat("Invalid filename size in entry");
            name.resize(nameLength);
            in.ReadRaw(name.data(), nameLength);
            unsigned int revision = 0;
            unsigned short volume = 0;
            unsigned int offset = 0;
            unsigned char magic = 0;
            in >> revision >> volume >> offset >> magic;
            if (magic != indexEntryMagic)
                throwVolumeIndexFormat("Invalid magic number in entry");
            // The fixed fields are 4 + 1 + 4 + 2 + 4 + 1 = 16 bytes. The position moves on before
            // the checks below, but indexEnd follows only once the record is accepted, so after a
            // rejected record it still marks the end of the last good one.
            position += 16u + nameLength;
            // An invalidated record still takes up its room, so it is stepped over without its
            // volume or offset being checked.
            if (size == 0) {
                hasInvalidated = true;
            } else {
                if (volume > m_maxVolumeIndex)
                    throwVolumeIndexFormat("Entry with unreasonable volume index");
                if (offset > m_maxVolumeOffset)
                    throwVolumeIndexFormat("Entry with unreasonable volume offset");
                bool created = false;
                bool exists = false;
                VolumeRegistry::Entry* entry =
                    m_volumes.FindOrCreateEntry(m_directory, volume, created, exists);
                // Reading goes on after a missing volume, so that the volumes named by later
                // readable records are registered too and the cleanup after the loop covers them.
                if (created && !exists) {
                    QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "readIndexFromFile",
                           "Index entry points to volume that doesn't exist:  " << volume);
                    volumeMissing = true;
                }
                // The 8 bytes are the length word and the trailer around the data: size 50 at
                // offset 100 ends at 158. The largest end wins, as index order need not follow
                // volume order.
                const uint64_t end = uint64_t(offset) + size + 8;
                if (end > entry->highWater)
                    entry->highWater = end;
                m_files.AddUniqueEntry(
                    FileRegistry::Entry(FileVer(QXString<char>(name.data(), name.size()), revision, size),
                                        start, volume, offset));
            }
            indexEnd = static_cast<uint32_t>(position);
        } catch (const IException& e) {
            QX_LOG(AppLog::kDebug, "Download", "ASVolumeStore", "readIndexFromFile",
                   "Normal recovery from an incomplete or corrupted entry in cache: " << e);
            // Each record's start depends on the length of the one before, so nothing after a bad
            // record can be located. The records already read are kept and the index still counts
            // as read.
            break;
        }
    }
    // One missing volume discards everything registered, and indexRead stays false. Files are
    // closed and removed before the volume registry is cleared, because their handles and paths
    // come from its entries.
    if (volumeMissing) {
        indexEnd = 0;
        m_files.clear();
        for (auto& [number, entry] : m_volumes.volumes()) {
            entry.file->close();
            IFile::remove(entry.path);
        }
        m_volumes.clear();
        return;
    }
    indexRead = true;
}

bool ASVolumeStore::writeNewIndexToFile(const QXString<char>& path, uint32_t& indexEnd) {
    IFileUnix file(path, IFile::WriteOnly, IFile::CreateAlways, IFile::SeekStart);
    if (!file.isOpen())
        return false;
    unsigned char header[indexHeaderSize];
    putVolumeIndexWord(header, indexHeaderMagic);
    putVolumeIndexWord(header + 4, indexFormatVersion);
    // A short write counts as a failure too, and indexEnd is then left unchanged.
    if (!file.seek(0, IFile::SeekStart) || file.write(header, sizeof header) != int64_t(sizeof header)) {
        QXString<char> error;
        file.lastError(error);
        QX_LOG(AppLog::kDebug, "Download", "ASVolumeStore", "writeNewIndexToFile",
               "Caught exception writing header: " << error);
        return false;
    }
    indexEnd = indexHeaderSize;
    return true;
}

// Writes right behind the 8-byte header, not at the file's current end, so it suits an index that
// writeNewIndexToFile has just made; in a longer one it overwrites records from the first on. The
// file must already exist.
bool ASVolumeStore::appendIndexBlobToFile(MemStorage& blob, const QXString<char>& path) {
    IFileUnix file(path, IFile::WriteOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!file.isOpen()) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "appendIndexBlobToFile",
               "File open did not succeed: " << path);
        return false;
    }
    const ByteString& bytes = blob.m_buffer;
    // An empty blob skips the write and succeeds.
    if (!file.seek(indexHeaderSize, IFile::SeekStart) ||
        (!bytes.empty() && file.write(bytes.data(), bytes.size()) != int64_t(bytes.size()))) {
        QXString<char> error;
        file.lastError(error);
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "appendIndexBlobToFile",
               "Caught exception manipulating file: " << error);
        return false;
    }
    return true;
}

// The map's keys are the record starts noted by the reader, such as 8 for the first record; the
// entries themselves are not used. Zeroing the size in place keeps every record's length and
// position. The first failure ends the loop, so on false some records may already be marked.
bool ASVolumeStore::markInvalidatedIndexEntriesToFile(
    const std::map<uint32_t, const FileRegistry::Entry*>& entries) const {
    IFileUnix file(m_indexPath, IFile::WriteOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!file.isOpen())
        return false;
    const unsigned char zero[4] = {0, 0, 0, 0};
    for (const auto& [position, entry] : entries) {
        if (!file.seek(position, IFile::SeekStart) || file.write(zero, sizeof zero) != int64_t(sizeof zero)) {
            QXString<char> error;
            file.lastError(error);
            QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "markInvalidatedIndexEntriesToFile",
                   "Error writing file: " << error);
            return false;
        }
    }
    return true;
}
