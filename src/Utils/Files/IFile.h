// IFile: the handle of one open file (byte-level read, write, seek, tell, flush, close, open, truncate and
// error reporting) and the whole-file operations (exists, accessible, size, modification time, remove,
// rename, copy, links). Nothing here throws: operations return a result, and the system error number of the
// call that failed is then available through lastError.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class IFile {
public:
    enum AccessMode : int32_t { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };
    enum OpenMode : int32_t {
        CreateNew = 0,    // create the file; fail when it exists
        CreateAlways = 1, // create the file, or empty an existing one
        OpenExisting = 2, // open the file; fail when it is missing
        OpenAlways = 3,   // open the file, creating it when it is missing
    };
    enum SeekPos : int32_t { SeekStart = 0, SeekEnd = 1, SeekCurrent = 2 };
    // Bits; values combine by or.
    enum Attributes : int32_t { AccessExecute = 1, AccessWrite = 2, AccessRead = 4 };
    enum Type : int32_t { TypeBinaryStream = 0, TypeTextStream = 1, TypeUnix = 2 };

    IFile() = default;
    // Only stores the path; the implementations open the file in their own constructors.
    IFile(const QXString<char>& path, AccessMode access, OpenMode openMode, SeekPos pos);
    virtual ~IFile();

    IFile(const IFile&) = delete;
    IFile& operator=(const IFile&) = delete;

    // The path given to the constructor (empty for a default-constructed file); open() never changes it.
    virtual const QXString<char>& filename() const;
    // Bytes read; 0 at end of file or when closed; -1 on error (descriptor files).
    virtual int64_t read(void* buffer, uint64_t length) = 0;
    // Bytes written; 0 when closed or on error.
    virtual int64_t write(const void* data, uint64_t length) = 0;
    // Writes the bytes of `text` (no terminator) and returns what write returns.
    virtual int64_t print(const QXString<char>& text);
    virtual bool seek(int64_t offset, SeekPos pos) = 0;
    // The current position; -1 when closed.
    virtual int64_t tell() = 0;
    virtual bool flush() = 0;
    virtual void close() = 0;
    // True when the file is open afterwards. An open file is closed first.
    virtual bool open(const QXString<char>& path, AccessMode access, OpenMode openMode, SeekPos pos) = 0;
    // Cuts or extends the file to `length` bytes.
    virtual bool truncate(int64_t length) = 0;
    // The calling thread's current system error number; appends the system's text for it to `text`.
    virtual int lastError(QXString<char>& text);

    // The open flag: an open succeeded and the file has not been closed since.
    bool isOpen() const noexcept { return m_isOpen; }

    // Reads up to `size` bytes from the current position into `text`, which then holds exactly the bytes that
    // arrived. The reads ask for 64 KiB at most, so that memory grows only with what actually arrives; the
    // first read that gives nothing or fails ends it (errno is what that read left). Returns the count.
    uint64_t readInto(QXString<char>& text, uint64_t size);
    // Reports a read of the file `name` that delivered `got` of the `size` bytes it promised: at `level`
    // "We tried to read <size> characters but got <got> characters for <name>", then at warning level
    // "Error state is: (<error> ): <the system's text for error>", both under category "Utils" and the
    // caller's class and function.
    static void logShortRead(int32_t level, const char* className, const char* functionName, int64_t size,
                             uint64_t got, int error, const QXString<char>& name);

    // Whole-file operations, one system call each (copy aside). Paths are narrow text.
    static bool exists(const QXString<char>& path);
    // Whether the process may access the path in every way named by the Attributes bits; a value outside 1 to
    // 7 tests existence only.
    static bool accessible(const QXString<char>& path, int32_t attributes);
    // Size in bytes; all bits set when the path cannot be examined.
    static uint64_t size(const QXString<char>& path);
    // Modification time in whole seconds since 1970 (UTC); 0 when the path cannot be examined.
    static int64_t mtime(const QXString<char>& path);
    static bool remove(const QXString<char>& path);
    static bool rename(const QXString<char>& from, const QXString<char>& to);
    // Sets a damaged file aside, kept but no longer used: renames it to "<path>.damaged", or to
    // "<path>.damaged.<n>" (n from 2) when that name is taken, never over an existing file. `movedTo`
    // receives the new name. False, errno set, when it cannot be moved.
    static bool setAside(const QXString<char>& path, QXString<char>& movedTo);
    // Makes `to` a hard link to the file `from`.
    static bool hardlink(const QXString<char>& from, const QXString<char>& to);
    // Makes `to` a symbolic link pointing at `from`.
    static bool symlink(const QXString<char>& from, const QXString<char>& to);
    // Copies the whole file in chunks of 64 KiB; with `onlyIfMissing`, fails when `to` exists. A target that
    // is the source itself is refused before anything is opened for writing. A partly written target stays.
    static bool copy(const QXString<char>& from, const QXString<char>& to, bool onlyIfMissing);
    // Whether the three open arguments may be used together; `exists` receives whether the path exists
    // (always false for CreateAlways, which does not look). After a refusal the system error number explains
    // it: that of the existence test for a missing file, EEXIST for CreateNew on an existing one, EINVAL for
    // creating with ReadOnly access.
    static bool validateParameters(const QXString<char>& path, AccessMode access, OpenMode openMode,
                                   bool& exists);

protected:
    // Appends the system's text for `error` to `text` without touching the error number.
    static void appendErrorText(int error, QXString<char>& text);
    // The lseek and fseeko origin for `pos`; -1 for a value outside the enumeration.
    static int seekOrigin(SeekPos pos) noexcept;
    // ftruncate on `fd`, repeated when a signal interrupts it; true when the length was set.
    static bool truncateDescriptor(int fd, int64_t length);

    QXString<char> m_filename;
    bool m_isOpen = false;
};
