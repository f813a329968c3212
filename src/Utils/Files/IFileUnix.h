// IFileUnix: a file over a POSIX descriptor, the kind every component uses to open files by name. The
// descriptor is opened close-on-exec; reads and writes are repeated when a signal interrupts them.
#pragma once

#include "Utils/Files/IFile.h"

class IFileUnix : public IFile {
public:
    // A closed file.
    IFileUnix() = default;
    // Stores the path and opens it; whether that worked is the open flag (isOpen()).
    IFileUnix(const QXString<char>& path, AccessMode access, OpenMode openMode, SeekPos pos);
    // Closes the descriptor when the file is open.
    ~IFileUnix() override;

    // The system read's result: bytes read, 0 at end of file, -1 on error; 0 when closed.
    int64_t read(void* buffer, uint64_t length) override;
    // Writes until every byte is written and returns the total; 0 when closed, when `length` taken as signed
    // is not positive, or when any write call fails (even after earlier calls wrote part of the data).
    int64_t write(const void* data, uint64_t length) override;
    // On failure logs a warning and returns false; false without a log when closed.
    bool seek(int64_t offset, SeekPos pos) override;
    int64_t tell() override;
    // A descriptor has no buffer: always true.
    bool flush() override;
    void close() override;
    bool open(const QXString<char>& path, AccessMode access, OpenMode openMode, SeekPos pos) override;
    bool truncate(int64_t length) override;

protected:
    // The text of the current error number.
    QXString<char> lastErrorText();

    int32_t m_fd = -1;
};
