// FileStorage: a Storage over a file (IFile). Reads go through a read-ahead buffer, which changes neither the
// bytes nor the errors a caller sees; writes go straight to the file, so a failed write is reported by the
// call that made it.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Storage/Storage.h"

class IFile;

class FileStorage : public Storage {
public:
    // Bytes the read-ahead buffer holds.
    static constexpr uint32_t kReadAhead = 64 * 1024;

    // Uses the open `file`, which stays the caller's: it is left open, at the stream's position, when the
    // storage goes.
    FileStorage(IFile& file, bool writeMode);
    // Opens `path` itself: for reading an existing file, or for writing a new or emptied one. A file that
    // does not open fails the first Read or Write of one or more bytes.
    FileStorage(const QXString<char>& path, bool writeMode);
    ~FileStorage() override;

    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;

    // One write of the file; a short one logs, closes the file and throws IException code 1 with the text
    // that was logged.
    void Write(const void* data, unsigned int length) override;
    // Exactly `length` bytes; when the file runs out or fails, logs, closes the file and throws IException
    // code 1 "FileStorage::Read error".
    void Read(void* buffer, unsigned int length) override;
    // The file's size: by path when the storage opened it (0 when it cannot be examined), else by seeking to
    // the end and back. A file of 4 GiB or more reports 0xFFFFFFFF.
    uint32_t Size() override;
    // The position the next read or write uses (0xFFFFFFFF from 4 GiB on).
    uint32_t Tell() override;
    bool Seek(long offset, IFile::SeekPos from) override;
    bool CanSeek() override { return true; }
    // The bytes between the position and the end of the file.
    uint64_t Remaining() override;
    // Gives back the current file (deleted when owned) and uses `file`, which stays the caller's.
    virtual void attach(IFile& file, bool writeMode);

protected:
    // The file read or written; null only after destruction.
    IFile* m_file;
    // The storage opened the file itself and deletes it.
    bool m_ownsFile;
    // The path given to the path constructor; empty for a file given open.
    QXString<char> m_filename;

private:
    // Bytes read ahead and not yet used.
    uint64_t buffered() const noexcept { return m_ahead.size() - m_aheadPos; }
    // Drops the read-ahead bytes. The buffer keeps its size, so that refilling it does not clear it first.
    void dropReadAhead() noexcept { m_aheadStart = m_aheadPos = m_ahead.size(); }
    // Moves the file back over the bytes read ahead and not used, so that its position is the stream's.
    void giveBackReadAhead();
    // The file's size in bytes, or -1 when it cannot be found.
    int64_t fileSize();
    [[noreturn]] void readFailed(unsigned int length, int64_t count);

    // The bytes of the last read ahead, lent to the base as its window: the file's position is at their end,
    // the stream's at m_aheadPos; those from m_aheadStart on are the file's bytes just before its position
    // (after a drop, none are).
    ByteString m_ahead;
    uint64_t m_aheadPos = 0;
    uint64_t m_aheadStart = 0;
};
