/*
 * Holds one stored file's bytes in a memory buffer that writes extend and reads copy from. Writes
 * are bounded by the declared size, reads by the buffer's current length, which is the end of the
 * furthest write so far.
 */
#include "Res/Volumes/ASVolumeStoreFile.h"

#include <cstring>

#include "Utils/Log/AppLog.h"

ASVolumeStoreFile::ASVolumeStoreFile(const QXString<char>& name, uint32_t revision, uint32_t size)
    : AssetFileHandle(name, revision, size) {}

ASVolumeStoreFile::~ASVolumeStoreFile() = default;

int32_t ASVolumeStoreFile::FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) {
    if (data == nullptr || len < 0 || offset < 0 || !isValid())
        return 0;
    const uint64_t end = uint64_t(offset) + uint64_t(len);
    // The declared size bounds the buffer: a writer's offset never makes the store allocate beyond it.
    if (end > size()) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStoreFile", "FileSeekWrite",
               "Write beyond the declared size: " << end << " > " << size());
        return 0;
    }
    // The buffer only grows here: 10 bytes at offset 20 of an empty buffer make it 30 long with
    // bytes 0 to 19 zero, and a later write at 0 fills those.
    if (m_buffer.size() < end)
        m_buffer.resize(end, 0);
    if (len > 0)
        std::memcpy(m_buffer.data() + offset, data, size_t(len));
    // Lengths are summed, not distinct bytes, so writing one range twice counts it twice.
    m_bytesWritten.fetch_add(uint32_t(len));
    return len;
}

void ASVolumeStoreFile::MarkEOF() {}

int32_t ASVolumeStoreFile::read(unsigned char*& data, int32_t len, int32_t pos) {
    if (len == 0 || !isValid())
        return 0;
    if (len < 0) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStoreFile", "read",
               "Read error, invalid read len: " << len);
        return 0;
    }
    if (pos < 0 || uint64_t(pos) >= m_buffer.size()) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStoreFile", "read",
               "Read error, invalid read seek pos: " << pos);
        return 0;
    }
    const uint64_t end = uint64_t(pos) + uint64_t(len);
    // A range running past the end is refused whole, not shortened.
    if (end > m_buffer.size()) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStoreFile", "read",
               "Read error, invalid end pos: " << end);
        return 0;
    }
    std::memcpy(data, m_buffer.data() + pos, size_t(len));
    return len;
}
