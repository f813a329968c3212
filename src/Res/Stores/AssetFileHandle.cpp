/*
 * Supplies the common part of a handle on one asset file: its name, revision, size and count of
 * bytes written, plus the range checks in front of the virtual read and write calls. Whole-file
 * saves and loads become seek calls at offset 0, and reads are cut to the bytes written before
 * `read` does the actual transfer.
 */
#include "Res/Stores/AssetFileHandle.h"

#include <new>

#include "Utils/Log/AppLog.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

AssetFileHandle::AssetFileHandle(const QXString<char>& name, uint32_t revision, uint32_t size)
    : m_name(name), m_revision(revision), m_size(size) {}

AssetFileHandle::~AssetFileHandle() = default;

int32_t AssetFileHandle::Save(const unsigned char* data, int32_t len) {
    return FileSeekWrite(data, len, 0);
}

// Writes the buffers back to back and stops at the first short or failed write, so the result is
// one unbroken run from `offset`. At offset 100 with lengths 50 and 30, the second goes to 150; if
// it writes only 10, the result is 60.
int32_t AssetFileHandle::FileSeekWriteGather(const WriteBuffer* buffers, size_t count, int32_t offset) {
    int64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        // Summed in 64 bits so that the limit test below sees the true end position instead of an
        // overflowed one.
        const int64_t at = int64_t(offset) + total;
        if (buffers[i].len < 0 || at + buffers[i].len > INT32_MAX)
            break;
        const int32_t written = FileSeekWrite(buffers[i].data, buffers[i].len, static_cast<int32_t>(at));
        total += written > 0 ? written : 0;
        if (written != buffers[i].len)
            break;
    }
    return static_cast<int32_t>(total);
}

int32_t AssetFileHandle::Load(unsigned char* data, int32_t len) {
    return FileSeekRead(data, len, 0);
}

// With 1000 bytes written, a read of 200 at 900 is cut to 100. A start exactly at the end reads 0
// bytes, and one beyond it throws. A negative length means all bytes up to the end.
int32_t AssetFileHandle::FileSeekRead(unsigned char* data, int32_t len, int32_t offset) {
    if (data == nullptr)
        return 0;
    // Read once, so the check and the cut use the same count even if a writer advances it
    // meanwhile.
    const uint32_t written = bytesWritten();
    // A negative offset wraps to a very large number, such as 4294967295 for -1, and so normally
    // fails the test below.
    const uint32_t start = static_cast<uint32_t>(offset);
    if (written < start) {
        IException e(IException::kInvalidArgument, "AssetFileHandle::FileSeekRead: seek past end of file.");
        QX_LOG(AppLog::kError, "Res", "AssetFileHandle", "FileSeekRead",
               "About to throw exception " << e << " for file handle with revision = " << revision()
                                           << ", size = " << size() << ", bytes written = " << written
                                           << ", valid = " << isValid()
                                           << ", when requesting to begin reading at bytes = " << offset);
        throw e;
    }
    // 64-bit sums: an offset plus a length beyond 32 bits is cut to the bytes present like any other.
    if (len >= 0 && uint64_t(start) + uint64_t(uint32_t(len)) <= written)
        return read(data, len, offset);
    return read(data, static_cast<int32_t>(written - start), offset);
}

// Makes the same test as FileSeekRead beforehand, so a start past the end gives a log line with
// `ctx` and 0 instead of an exception.
int32_t AssetFileHandle::CheckedFileSeekRead(unsigned char* data, int32_t len, int32_t offset,
                                             const QXString<char>& ctx) {
    if (bytesWritten() >= static_cast<uint32_t>(offset))
        return FileSeekRead(data, len, offset);
    QX_LOG(AppLog::kError, "Res", "AssetFileHandle", "FileSeekRead",
           "Avoided exception for file handle with revision = "
               << revision() << ", size = " << size() << ", bytes written = " << bytesWritten()
               << ", valid = " << isValid() << ", when requesting to begin reading at bytes = " << offset
               << " for ctx = " << ctx);
    return 0;
}

QXString<char> AssetFileHandle::filename() const {
    return m_name;
}
uint32_t AssetFileHandle::revision() const {
    return m_revision;
}
uint32_t AssetFileHandle::size() const {
    return m_size.load(std::memory_order_acquire);
}
uint32_t AssetFileHandle::bytesWritten() const {
    return m_bytesWritten.load(std::memory_order_acquire);
}

Storage& AssetFileHandle::streamOut(Storage& s) {
    return s << m_revision << m_bytesWritten.load() << m_size.load();
}

// The fields must be read in the order streamOut writes them: revision, bytes written, size. The
// locals are needed because the two counters are atomic and cannot be read into directly.
Storage& AssetFileHandle::streamIn(Storage& s) {
    uint32_t written = 0;
    uint32_t size = 0;
    s >> m_revision >> written >> size;
    m_bytesWritten = written;
    m_size = size;
    return s;
}

void AssetFileHandle::markInvalid() {
    m_valid = false;
}

// The caller owns the array and must free it with delete[]. Its bytes are not initialised. A
// negative count is refused before the cast, which would turn it into a huge size.
unsigned char* AssetFileHandle::AllocData(int32_t n) {
    if (n < 0)
        throw std::bad_alloc();
    return new unsigned char[static_cast<size_t>(n)];
}
