/*
 * Holds what file objects have in common and the operations that need only a path. readInto and
 * print build on the object's read and write, while most path functions wrap a system call and
 * leave its reason for failing in errno. Helpers that make further calls after a failure save
 * errno first and restore it. copy combines both halves: it tests the paths, then moves the data
 * through two IFileUnix objects.
 */
#include "Utils/Files/IFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Utils/Files/IFileUnix.h"
#include "Utils/Log/AppLog.h"

IFile::IFile(const QXString<char>& path, AccessMode, OpenMode, SeekPos) : m_filename(path) {}

IFile::~IFile() = default;

const QXString<char>& IFile::filename() const {
    return m_filename;
}

int64_t IFile::print(const QXString<char>& text) {
    return write(text.data(), text.size());
}

int IFile::lastError(QXString<char>& text) {
    const int error = errno;
    appendErrorText(error, text);
    return error;
}

// Grows the text piece by piece, so memory follows the bytes that arrive and not the size asked
// for. A size of 100,000 asks for 65,536 bytes and then 34,464. A short read only moves the next
// start; 0 or an error ends the loop, and the count returned tells how far it came.
uint64_t IFile::readInto(QXString<char>& text, uint64_t size) {
    constexpr uint64_t kPiece = 64 * 1024;
    uint64_t got = 0;
    text.clear();
    while (got < size) {
        const uint64_t want = std::min<uint64_t>(kPiece, size - got);
        text.resize(got + want);
        const int64_t n = read(text.data() + got, want);
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    text.resize(got);
    return got;
}

void IFile::logShortRead(int32_t level, const char* className, const char* functionName, int64_t size,
                         uint64_t got, int error, const QXString<char>& name) {
    QX_LOG(level, "Utils", className, functionName,
           "We tried to read " << static_cast<long long>(size) << " characters but got "
                               << static_cast<unsigned long long>(got) << " characters for " << name);
    QXString<char> errorText;
    appendErrorText(error, errorText);
    QX_LOG(AppLog::kWarning, "Utils", className, functionName,
           "Error state is: (" << error << " ): " << errorText);
}

void IFile::appendErrorText(int error, QXString<char>& text) {
    const int saved = errno;
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in `buffer`.
    text.append(strerror_r(error, buffer, sizeof buffer));
    errno = saved;
}

int IFile::seekOrigin(SeekPos pos) noexcept {
    switch (pos) {
    case SeekStart:
        return SEEK_SET;
    case SeekEnd:
        return SEEK_END;
    case SeekCurrent:
        return SEEK_CUR;
    }
    return -1;
}

bool IFile::truncateDescriptor(int fd, int64_t length) {
    int rc;
    do {
        // A signal can interrupt the call before it has done its work; that is retried, not
        // reported.
        rc = ::ftruncate(fd, length);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool IFile::exists(const QXString<char>& path) {
    // access follows symbolic links, so a dangling link counts as missing.
    return ::access(path.c_str(), F_OK) == 0;
}

bool IFile::accessible(const QXString<char>& path, int32_t attributes) {
    // The Attributes bits have the values of R_OK, W_OK and X_OK.
    const int mode = attributes >= 1 && attributes <= 7 ? attributes : F_OK;
    // An `attributes` value outside 1 to 7, such as 0 or 8, tests only that the path exists.
    return ::access(path.c_str(), mode) == 0;
}

uint64_t IFile::size(const QXString<char>& path) {
    struct stat st;
    // 0 is the proper size of an empty file, so a failure needs a value of its own.
    if (::stat(path.c_str(), &st) != 0)
        return UINT64_MAX;
    return static_cast<uint64_t>(st.st_size);
}

int64_t IFile::mtime(const QXString<char>& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

bool IFile::remove(const QXString<char>& path) {
    return ::unlink(path.c_str()) == 0;
}

bool IFile::rename(const QXString<char>& from, const QXString<char>& to) {
    // An existing `to` is replaced in one step; between two file systems the call fails with
    // EXDEV.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Tries the suffix .damaged, then .damaged.2 up to .damaged.999, and goes on to the next name only
// when one is taken.
bool IFile::setAside(const QXString<char>& path, QXString<char>& movedTo) {
    for (int n = 1; n < 1000; ++n) {
        QXString<char> target = path + ".damaged";
        if (n > 1)
            target += "." + QXString<char>(std::to_string(n).c_str());
        // RENAME_NOREPLACE: a name taken meanwhile is never overwritten; a file system without the flag gets
        // a hard link and the removal of the old name.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            movedTo = target;
            return true;
        }
        if (errno == EINVAL && ::link(path.c_str(), target.c_str()) == 0) {
            ::unlink(path.c_str());
            movedTo = target;
            return true;
        }
        // errno comes from the rename, or from link when the rename gave EINVAL. Either way EEXIST
        // means that the name is taken; other errors end the search.
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

bool IFile::hardlink(const QXString<char>& from, const QXString<char>& to) {
    return ::link(from.c_str(), to.c_str()) == 0;
}

bool IFile::symlink(const QXString<char>& from, const QXString<char>& to) {
    return ::symlink(from.c_str(), to.c_str()) == 0;
}

bool IFile::validateParameters(const QXString<char>& path, AccessMode access, OpenMode openMode,
                               bool& exists) {
    exists = false;
    // CreateAlways does not depend on an existing file, so `exists` stays false for it even when
    // there is one.
    if (openMode != CreateAlways)
        exists = IFile::exists(path);
    switch (openMode) {
    case CreateNew:
        if (exists) {
            errno = EEXIST;
            return false;
        }
        // A new file is empty and could not be filled through read-only access, so the combination
        // is refused.
        if (access == ReadOnly) {
            errno = EINVAL;
            return false;
        }
        return true;
    case CreateAlways:
        if (access == ReadOnly) {
            errno = EINVAL;
            return false;
        }
        return true;
    // A missing file keeps the error number of the existence test (ENOENT, ENOTDIR, EACCES, ...).
    case OpenExisting:
        return exists;
    case OpenAlways:
        return exists || access != ReadOnly;
    }
    errno = EINVAL;
    return false;
}

namespace {

QXString<char> errorText(IFile& file) {
    QXString<char> text;
    file.lastError(text);
    return text;
}

// Logs one failed side of a copy and keeps the error number of the failed call for lastError.
void logCopyFailure(const char* what, IFile& file) {
    const int error = errno;
    QX_LOG(AppLog::kWarning, "Utils", "IFile", "copy", what << error << ", " << errorText(file));
    errno = error;
}

// Device and inode together identify a file, so hard links, symbolic links and different spellings
// of one path are all recognised. A target that does not exist yet fails stat and counts as
// different; errno is restored because that is no error for copy.
bool sameFile(const QXString<char>& a, const QXString<char>& b) {
    const int saved = errno;
    struct stat sa, sb;
    const bool same = ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
                      sa.st_ino == sb.st_ino;
    errno = saved;
    return same;
}

} // namespace

// Copies as many bytes as the source had at the start: later growth is left out, and a source that
// shrinks gives a short read and fails. The target is written in place, so a failure midway leaves
// the bytes written until then.
bool IFile::copy(const QXString<char>& from, const QXString<char>& to, bool onlyIfMissing) {
    constexpr uint64_t kChunk = 65536;
    if (onlyIfMissing && exists(to)) {
        errno = EEXIST;
        return false;
    }
    IFileUnix source(from, ReadOnly, OpenExisting, SeekStart);
    if (!source.isOpen())
        return false;
    // The size is the end position; a source that cannot seek to its end has no size to copy.
    if (!source.seek(0, SeekEnd))
        return false;
    const int64_t end = source.tell();
    if (end < 0 || !source.seek(0, SeekStart))
        return false;
    // Opening the target empties it: a target that is the source (or a link to it) would lose the data.
    if (sameFile(from, to)) {
        errno = EINVAL;
        return false;
    }
    IFileUnix target(to, WriteOnly, CreateAlways, SeekStart);
    if (!target.isOpen())
        return false;
    uint64_t remaining = static_cast<uint64_t>(end);
    // Sized for the largest piece needed: a source of 100 bytes gets 100, an empty one gets 1, and
    // one of 150,000 gets 65,536 and is moved as 65,536, 65,536 and 18,928.
    std::unique_ptr<char[]> buffer(new char[std::max<uint64_t>(std::min(remaining, kChunk), 1)]);
    while (remaining > 0) {
        const uint64_t chunk = std::min(remaining, kChunk);
        if (source.read(buffer.get(), chunk) != static_cast<int64_t>(chunk)) {
            logCopyFailure("File read had err ", source);
            return false;
        }
        if (target.write(buffer.get(), chunk) != static_cast<int64_t>(chunk)) {
            logCopyFailure("File write had err ", target);
            return false;
        }
        remaining -= chunk;
    }
    return true;
}
