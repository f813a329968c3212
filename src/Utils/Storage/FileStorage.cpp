/*
 * Reads, writes and positions a stream over an IFile that it either owns or borrows. Small reads
 * are served from the buffer m_ahead, so the file's own position can be ahead of the stream's by
 * buffered() bytes. Tell(), Remaining() and Seek() subtract that difference, while Write() and the
 * handing back of a borrowed file first move the file back by it. A failed read or write logs the
 * system error, closes the file, even a borrowed one, and throws.
 */
#include "Utils/Storage/FileStorage.h"

#include <cstring>

#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Text/StringStream.h"

namespace {

// The largest uint32_t, at which Size() and Tell() stop instead of wrapping round.
constexpr int64_t kMax32 = 0xFFFFFFFF;

} // namespace

FileStorage::FileStorage(IFile& file, bool writeMode)
    : Storage(writeMode, true), m_file(&file), m_ownsFile(false) {}

FileStorage::FileStorage(const QXString<char>& path, bool writeMode)
    : Storage(writeMode, true), m_file(nullptr), m_ownsFile(true), m_filename(path) {
    // The base class gets pointers to the buffer and its position, so it sees each change made to
    // them here.
    lendWindow(&m_ahead, &m_aheadPos);
    if (writeMode)
        m_file = new IFileUnix(path, IFile::ReadWrite, IFile::CreateAlways, IFile::SeekStart);
    else
        m_file = new IFileUnix(path, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
}

FileStorage::~FileStorage() {
    // An owned file goes away together with its position. A borrowed one is moved back to where
    // the stream stopped, so its owner does not miss the bytes read ahead.
    if (m_ownsFile)
        delete m_file;
    else if (m_file)
        giveBackReadAhead();
    m_file = nullptr;
}

void FileStorage::attach(IFile& file, bool writeMode) {
    // The old file must be dealt with before m_file changes, because giveBackReadAhead() seeks in
    // m_file.
    if (m_ownsFile)
        delete m_file;
    else if (m_file)
        giveBackReadAhead();
    dropReadAhead();
    m_file = &file;
    m_ownsFile = false;
    // The path named the file given back; Size() now asks the attached file.
    m_filename.clear();
    m_writeMode = writeMode;
}

void FileStorage::giveBackReadAhead() {
    // Counted before the buffer is dropped. With 100 bytes read ahead and 30 of them used, 70 are
    // unused and the file goes back from 100 to 30.
    const uint64_t unused = buffered();
    dropReadAhead();
    if (unused > 0 && m_file)
        m_file->seek(-static_cast<int64_t>(unused), IFile::SeekCurrent);
}

void FileStorage::Read(void* buffer, unsigned int length) {
    auto* out = static_cast<unsigned char*>(buffer);
    const uint64_t have = buffered();
    if (length <= have) {
        if (length > 0) {
            std::memcpy(out, m_ahead.data() + m_aheadPos, length);
            m_aheadPos += length;
        }
        return;
    }
    // m_aheadPos is not advanced for these bytes, because the loop below either drops or refills
    // the buffer.
    if (have > 0)
        std::memcpy(out, m_ahead.data() + m_aheadPos, have);
    uint64_t done = have;
    // Each system read is made only while the caller still lacks bytes, so a pipe is never waited on for
    // more than the request needs, and a regular file (short only at its end) fails in the same call as
    // without the buffer.
    while (done < length) {
        const uint64_t need = length - done;
        // A large request goes straight into the caller's memory. The buffer is dropped first,
        // since its bytes no longer lie just before the file's position.
        if (need >= kReadAhead) {
            dropReadAhead();
            const int64_t n = m_file ? m_file->read(out + done, need) : 0;
            if (n <= 0)
                readFailed(length, n < 0 ? n : static_cast<int64_t>(done));
            done += static_cast<uint64_t>(n);
        } else {
            // Refilled in place: the buffer is full-sized except after a short read at the end of the file.
            m_ahead.resize(kReadAhead);
            const int64_t n = m_file ? m_file->read(m_ahead.data(), kReadAhead) : 0;
            if (n <= 0) {
                dropReadAhead();
                readFailed(length, n < 0 ? n : static_cast<int64_t>(done));
            }
            // Cut to what was really read, so that buffered() counts no stale bytes.
            m_ahead.resize(static_cast<size_t>(n));
            m_aheadStart = 0;
            // If 10 bytes are needed and the read gives 4, all 4 are taken and the loop reads
            // again for the other 6; if it gives more than 10, the rest stays for the next call.
            const uint64_t take = need < static_cast<uint64_t>(n) ? need : static_cast<uint64_t>(n);
            std::memcpy(out + done, m_ahead.data(), take);
            m_aheadPos = take;
            done += take;
        }
    }
}

// Does not return. `count` is the negative result of the read, or the number of bytes obtained
// before the file ended.
void FileStorage::readFailed(unsigned int length, int64_t count) {
    QXString<char> text;
    // Fetched before close(), which could replace the error.
    const int error = m_file ? m_file->lastError(text) : 0;
    QX_LOG(AppLog::kError, "Util", "FileStorage", "Read",
           "Preparing to throw FileStorage::Read error, with errno = "
               << error << ", and msg = " << text << ", tried to read " << length << " bytes and only read "
               << count << " from file: " << (m_file ? m_file->filename() : m_filename));
    dropReadAhead();
    if (m_file)
        m_file->close();
    throw IException(IException::kGeneral, "FileStorage::Read error");
}

void FileStorage::Write(const void* data, unsigned int length) {
    // Puts the data at the stream's position: with 100 bytes read ahead and 30 used, it goes to
    // offset 30, not 100.
    giveBackReadAhead();
    const int64_t count = m_file ? m_file->write(data, length) : 0;
    if (count == static_cast<int64_t>(length))
        return;
    QXString<char> text;
    const int error = m_file ? m_file->lastError(text) : 0;
    StringStream message;
    message << "Throwing FileStorage::Write error, with errno = " << error << ", and msg = " << text
            << ", tried to write " << length << " bytes and only wrote " << count
            << " to file: " << (m_file ? m_file->filename() : m_filename);
    QX_LOG(AppLog::kError, "Util", "FileStorage", "Write", message.str());
    if (m_file)
        m_file->close();
    throw IException(IException::kGeneral, message.str());
}

int64_t FileStorage::fileSize() {
    // A stream opened by path asks for the size by name; a borrowed or attached file has no name
    // here and is measured by seeking to its end and back.
    if (!m_filename.empty()) {
        const uint64_t size = IFile::size(m_filename);
        return size == UINT64_MAX ? -1 : static_cast<int64_t>(size);
    }
    if (!m_file)
        return -1;
    // The file's own position is kept, so bytes read ahead stay valid.
    const int64_t here = m_file->tell();
    if (here < 0 || !m_file->seek(0, IFile::SeekEnd))
        return -1;
    const int64_t end = m_file->tell();
    m_file->seek(here, IFile::SeekStart);
    return end;
}

uint32_t FileStorage::Size() {
    const int64_t size = fileSize();
    // An unknown size is reported as 0, like that of an empty file.
    if (size < 0)
        return 0;
    return static_cast<uint32_t>(size > kMax32 ? kMax32 : size);
}

uint32_t FileStorage::Tell() {
    if (!m_file)
        return 0;
    const int64_t at = m_file->tell();
    // A failed tell() of -1 comes out as 4294967295, the same value as a position that was cut
    // off.
    if (at < 0)
        return static_cast<uint32_t>(at);
    const int64_t position = at - static_cast<int64_t>(buffered());
    return static_cast<uint32_t>(position > kMax32 ? kMax32 : position);
}

bool FileStorage::Seek(long offset, IFile::SeekPos from) {
    if (!m_file)
        return false;
    const auto have = static_cast<long>(buffered());
    const auto used = static_cast<long>(m_aheadPos - m_aheadStart);
    // With 30 bytes used and 70 left, offsets from -30 to 70 only move m_aheadPos.
    if (from == IFile::SeekCurrent && (used > 0 || have > 0) && offset >= -used && offset <= have) {
        // Within the bytes read ahead: the file stays where it is.
        m_aheadPos = static_cast<uint64_t>(static_cast<long>(m_aheadPos) + offset);
        return true;
    }
    // With the file at 100 and 70 bytes unused, the stream is at 30; an offset of 200 moves the
    // file by 130 to 230, which is 30 + 200.
    long target = offset;
    // The file is ahead of the stream by the unused bytes.
    if (from == IFile::SeekCurrent && __builtin_sub_overflow(offset, have, &target))
        return false;
    if (!m_file->seek(target, from))
        return false;
    // Dropped only after the seek has worked, so a failed one leaves the stream where it was.
    dropReadAhead();
    return true;
}

uint64_t FileStorage::Remaining() {
    const int64_t size = fileSize();
    const int64_t at = m_file ? m_file->tell() : -1;
    if (size < 0 || at < 0)
        return kUnknownRemaining;
    // For a size of 1000, a file position of 100 and 70 unused bytes, 970 remain. A position
    // beyond the end gives 0.
    const int64_t position = at - static_cast<int64_t>(buffered());
    return size > position ? static_cast<uint64_t>(size - position) : 0;
}
