// IFileFStream: a file over a buffered stdio stream, either opened by name (and then owned and closed by this
// object) or wrapping a stream that is already open, such as a standard stream, which it never closes.
#pragma once

#include <cstdio>

#include "Utils/Files/IFile.h"

class IFileFStream : public IFile {
public:
    // A closed file with the binary suffix 'b'.
    IFileFStream() = default;
    // Wraps an open stream: not owned, suffix 'b', open when `stream` is not null, empty name.
    explicit IFileFStream(FILE* stream);
    // Closes the stream when it is open and owned.
    ~IFileFStream() override;

    // Bytes read (fewer at end of file or on error); 0 when closed.
    int64_t read(void* buffer, uint64_t length) override;
    // Bytes the stream accepted; 0 when closed.
    int64_t write(const void* data, uint64_t length) override;
    bool seek(int64_t offset, SeekPos pos) override;
    int64_t tell() override;
    // True when the stream's buffer was written out; false when closed.
    bool flush() override;
    // Closes an owned stream; a wrapped stream stays open and so does this object.
    void close() override;
    bool open(const QXString<char>& path, AccessMode access, OpenMode openMode, SeekPos pos) override;
    // Clears the stream's error and end flags, writes out its buffer, then sets the file's length.
    bool truncate(int64_t length) override;

    // The mode suffix appended to the fopen mode: 'b' binary, 't' text.
    virtual char translateMode() const;
    virtual void translateMode(char suffix);

    // The fopen mode for these arguments ("rb", "r+b", "wb", "w+b" with suffix 'b'), or false when
    // validateParameters refuses them.
    bool createModeStr(const QXString<char>& path, AccessMode access, OpenMode openMode,
                       QXString<char>& mode) const;

protected:
    FILE* m_stream = nullptr;
    bool m_ownsStream = false;
    char m_translateMode = 'b';
};
