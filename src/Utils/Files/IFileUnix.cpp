/*
 * Gives file access directly on a POSIX descriptor, without a buffer in the process. open()
 * translates the access and open modes into system flags and stores the descriptor along with the
 * open flag, which the other calls check before using it. Failed system calls leave their error
 * number in errno, where lastError() picks it up.
 */
#include "Utils/Files/IFileUnix.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "Utils/Log/AppLog.h"

IFileUnix::IFileUnix(const QXString<char>& path, AccessMode access, OpenMode openMode, SeekPos pos)
    : IFile(path, access, openMode, pos) {
    IFileUnix::open(path, access, openMode, pos);
}

IFileUnix::~IFileUnix() {
    if (m_isOpen)
        IFileUnix::close();
}

int64_t IFileUnix::read(void* buffer, uint64_t length) {
    if (!m_isOpen)
        return 0;
    // Only an interrupted call is repeated. A short count goes back as it is, so a caller that
    // needs all `length` bytes has to loop, unlike with write().
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, length);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t IFileUnix::write(const void* data, uint64_t length) {
    // Lengths of 2^63 and above turn negative in the cast and are refused, which also keeps the
    // total returned below within int64_t.
    if (!m_isOpen || static_cast<int64_t>(length) <= 0)
        return 0;
    const char* p = static_cast<const char*>(data);
    uint64_t done = 0;
    while (done < length) {
        // The system may accept only part of the data: if 60 of 100 bytes are taken, the next call
        // passes the remaining 40 from p + 60.
        const ssize_t n = ::write(m_fd, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool IFileUnix::seek(int64_t offset, SeekPos pos) {
    if (!m_isOpen)
        return false;
    // An origin outside the enumeration is -1, which lseek refuses with EINVAL.
    if (::lseek(m_fd, offset, seekOrigin(pos)) != -1)
        return true;
    // Building and writing the log line may change errno, so the value is saved here and put back
    // for the caller.
    const int error = errno;
    QX_LOG(AppLog::kWarning, "Util", "IFileUnix", "seek",
           "Unable to set file position because of error condition: " << error << ", " << lastErrorText());
    errno = error;
    return false;
}

int64_t IFileUnix::tell() {
    if (!m_isOpen)
        return -1;
    return ::lseek(m_fd, 0, SEEK_CUR);
}

bool IFileUnix::flush() {
    return true;
}

void IFileUnix::close() {
    if (!m_isOpen)
        return;
    // Not repeated on EINTR: Linux releases the descriptor whatever close returns.
    ::close(m_fd);
    m_fd = -1;
    m_isOpen = false;
}

bool IFileUnix::open(const QXString<char>& path, AccessMode access, OpenMode openMode, SeekPos pos) {
    if (m_isOpen)
        close();
    bool exists = false;
    // Opening an existing file needs no existence test first: open() fails on a missing file by itself, with
    // the same error number.
    if (openMode != OpenExisting && !validateParameters(path, access, openMode, exists)) {
        m_isOpen = false;
        return false;
    }
    int flags = O_CLOEXEC;
    switch (access) {
    case ReadOnly:
        flags |= O_RDONLY;
        break;
    case WriteOnly:
        flags |= O_WRONLY;
        break;
    default:
        flags |= O_RDWR;
        break;
    }
    switch (openMode) {
    case CreateNew:
        // O_EXCL lets the system refuse an existing file in the same step that creates it, which
        // covers a file that appears after validateParameters looked.
        flags |= O_CREAT | O_EXCL;
        break;
    case CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OpenAlways:
        // Without O_TRUNC an existing file keeps its contents, so `exists` need not be consulted
        // here.
        flags |= O_CREAT;
        break;
    default:
        break;
    }
    int fd;
    do {
        // The mode 0666 matters only when the file is created, and the process's umask is taken
        // off it.
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    m_fd = fd;
    m_isOpen = fd >= 0;
    // A new descriptor is at the start already.
    if (m_isOpen && pos != SeekStart)
        seek(0, pos);
    // The result tells only whether the descriptor was opened; a failed seek above is logged but
    // does not change it.
    return m_isOpen;
}

bool IFileUnix::truncate(int64_t length) {
    if (!m_isOpen)
        return false;
    return truncateDescriptor(m_fd, length);
}

QXString<char> IFileUnix::lastErrorText() {
    QXString<char> text;
    lastError(text);
    return text;
}
