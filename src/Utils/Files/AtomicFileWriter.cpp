#include "Utils/Files/AtomicFileWriter.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Utils/Files/IFileUnix.h"

namespace {

// A descriptor file that can also be flushed to the disk and given permission bits.
class SyncedFile : public IFileUnix {
public:
    bool sync() { return m_isOpen && ::fsync(m_fd) == 0; }
    bool chmod(mode_t mode) { return m_isOpen && ::fchmod(m_fd, mode) == 0; }
};

// The file a path names: the target of a symbolic link (so that the link survives the replacement), else the
// path itself.
QXString<char> finalPath(const QXString<char>& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path; // a dangling link: replaced by the new file
    return QXString<char>(resolved);
}

QXString<char> folderOf(const QXString<char>& path) {
    const size_t slash = path.rfind('/');
    if (slash == QXString<char>::npos)
        return ".";
    return slash == 0 ? QXString<char>("/") : QXString<char>(path.substr(0, slash));
}

// Makes the rename itself durable. Failures are not reported: the new content is in place either way.
void syncFolder(const QXString<char>& folder) {
    const int saved = errno;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    errno = saved;
}

std::atomic<unsigned> s_sequence{0};

} // namespace

bool AtomicFileWriter::replace(const QXString<char>& path, const void* data, uint64_t length) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const QXString<char> target = finalPath(path);

    struct stat old;
    const bool hadFile = ::stat(target.c_str(), &old) == 0;
    if (hadFile && ::access(target.c_str(), W_OK) != 0)
        return false;

    SyncedFile file;
    QXString<char> temporary;
    for (int attempt = 0; attempt < 100 && !file.isOpen(); ++attempt) {
        temporary.sprintf(target.size() + 64, "%s.tmp%ld.%u", target.c_str(), static_cast<long>(::getpid()),
                          s_sequence.fetch_add(1));
        if (!file.open(temporary, IFile::WriteOnly, IFile::CreateNew, IFile::SeekStart) && errno != EEXIST)
            return false;
    }
    if (!file.isOpen())
        return false;

    bool ok = length == 0 || file.write(data, length) == static_cast<int64_t>(length);
    if (ok && hadFile)
        ok = file.chmod(old.st_mode & 07777);
    if (ok)
        ok = file.sync();
    const int error = errno;
    file.close();
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) {
        syncFolder(folderOf(target));
        return true;
    }
    const int failure = ok ? errno : error;
    ::unlink(temporary.c_str());
    errno = failure;
    return false;
}
