/*
 * Searches directories through a stream that an IDir object keeps open between calls, and creates,
 * lists and removes directory trees by recursion. findFirst splits the search path into a
 * directory to open and a pattern, and findNext filters the entries with that pattern. The
 * listings run on search objects of their own. Several functions save errno and put it back,
 * because callers learn the reason for a failure from it.
 */
#include "Utils/Files/IDir.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Utils/Values/IException.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IPath.h"

namespace {

IDir::FileType typeOfMode(mode_t mode) {
    if (S_ISDIR(mode))
        return IDir::FileTypeDirectory;
    if (S_ISREG(mode) || S_ISLNK(mode) || S_ISCHR(mode) || S_ISBLK(mode))
        return IDir::FileTypeFile;
    return IDir::FileTypeOther;
}

// The type of an entry as the directory stream reports it; file systems that do not report types are asked
// with lstat, so that a symbolic link stays a link.
IDir::FileType typeOfEntry(DIR* dir, const dirent* entry) {
    switch (entry->d_type) {
    case DT_DIR:
        return IDir::FileTypeDirectory;
    case DT_REG:
    case DT_LNK:
    case DT_CHR:
    case DT_BLK:
        return IDir::FileTypeFile;
    case DT_FIFO:
    case DT_SOCK:
#ifdef DT_WHT
    case DT_WHT:
#endif
        return IDir::FileTypeOther;
    case DT_UNKNOWN: {
        const int saved = errno;
        struct stat st;
        const bool known = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        errno = saved;
        return known ? typeOfMode(st.st_mode) : IDir::FileTypeOther;
    }
    default:
        return IDir::FileTypeNone;
    }
}

// Depth for the next level down; a negative depth stays negative (no limit) without ever overflowing.
int32_t nextDepth(int32_t depth) {
    // Depth 2 gives 1 and then 0, at which the callers stop descending; -7 gives -1 and stays
    // there.
    return depth < 0 ? -1 : depth - 1;
}

} // namespace

IDir::~IDir() {
    findClose();
}

// Starting a search ends the one before it. When the directory opens but no entry matches, the
// result is false, yet the stream stays open until findClose, the next findFirst or the
// destructor.
bool IDir::findFirst(const QXString<char>& searchPath, QXString<char>& name, FileType& type) {
    m_dir = IPath::pathName(searchPath, false, IPath::cm_pathsep, IPath::cm_volsep);
    m_pattern = IPath::fileName(searchPath, IPath::cm_pathsep);
    if (m_handle != nullptr) {
        closedir(m_handle);
        m_handle = nullptr;
    }
    // Directory streams take their descriptor close-on-exec.
    m_handle = opendir(m_dir.c_str());
    if (m_handle == nullptr) {
        m_pattern.clear();
        return false;
    }
    return findNext(name, type);
}

bool IDir::findNext(QXString<char>& name, FileType& type) {
    if (m_handle == nullptr)
        return false;
    while (true) {
        const int saved = errno;
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so errno must be 0 beforehand to tell the two apart.
        errno = 0;
        const dirent* entry = readdir(m_handle);
        if (entry == nullptr) {
            // errno is set only when reading failed; the end of the directory keeps the caller's value.
            if (errno == 0)
                errno = saved;
            return false;
        }
        errno = saved;
        if (isdots(entry->d_name))
            continue;
        if (fnmatch(m_pattern.c_str(), entry->d_name, 0) != 0)
            continue;
        name = entry->d_name;
        type = typeOfEntry(m_handle, entry);
        return true;
    }
}

bool IDir::findClose() {
    if (m_handle == nullptr)
        return false;
    const bool closed = closedir(m_handle) == 0;
    // Forgotten even when closedir failed: the stream must not be closed a second time, for
    // instance by the destructor.
    m_handle = nullptr;
    return closed;
}

void IDir::dirlist(const QXString<char>& dir, std::vector<QXString<char>>& out, int32_t depth,
                   const QXString<char>* pattern) {
    // An empty directory name would make the search "/*", a listing of the root.
    if (dir.empty()) {
        errno = ENOENT;
        return;
    }
    // A search object of its own leaves this object's search state untouched.
    IDir search;
    QXString<char> name;
    FileType type;
    const QXString<char> prefix = dir + "/";
    for (bool found =
             search.findFirst(prefix + (pattern != nullptr ? *pattern : QXString<char>("*")), name, type);
         found; found = search.findNext(name, type)) {
        // A link to a directory has the type FileTypeFile and is skipped here, so a link back to a
        // parent cannot make the recursion endless.
        if (type != FileTypeDirectory || isdots(name))
            continue;
        const QXString<char> sub = prefix + name;
        out.push_back(sub);
        // With depth 1, a search of d gives d/a and d/a/b but not d/a/b/c, because the second
        // level runs with depth 0. This level's stream stays open meanwhile, so the descriptors in
        // use grow with the nesting.
        if (depth != 0)
            dirlist(sub, out, nextDepth(depth), nullptr);
    }
}

void IDir::filelist(const QXString<char>& dir, const QXString<char>& pattern,
                    std::vector<QXString<char>>& out, int32_t depth) {
    if (dir.empty()) {
        errno = ENOENT;
        return;
    }
    // The start directory comes first, so its own files precede those below it. Depth 1 becomes 0
    // for dirlist, which then gives the direct subdirectories only.
    std::vector<QXString<char>> dirs{dir};
    if (depth != 0)
        dirlist(dir, dirs, nextDepth(depth), nullptr);
    IDir search;
    QXString<char> name;
    FileType type;
    for (const QXString<char>& d : dirs) {
        const QXString<char> prefix = d + "/";
        for (bool found = search.findFirst(prefix + pattern, name, type); found;
             found = search.findNext(name, type)) {
            if (type == FileTypeFile)
                out.push_back(prefix + name);
        }
        search.findClose();
    }
}

// Climbs from the path to the nearest ancestor that exists, then creates the missing directories
// on the way back, so that each mkdir finds its parent in place. The climb also ends at an empty
// path or ".".
bool IDir::makeDir(const QXString<char>& path) {
    if (path.empty() || path == IPath::cm_thisdir)
        return true;
    QXString<char> volume = IPath::volumeName(path, IPath::cm_volsep);
    if (!volume.empty()) {
        volume.push_back(IPath::cm_volsep[0]);
        if (path == volume)
            return IFile::exists(volume + "/");
    }
    if (IFile::exists(path))
        return true;
    QXString<char> trimmed;
    IPath::trimPathSep(path, trimmed, IPath::cm_pathsep);
    if (!makeDir(IPath::pathName(trimmed, true, IPath::cm_pathsep, IPath::cm_volsep)))
        return false;
    // 0777 before the creation mask: every permission bit, without the sticky bit Linux would take from
    // 0xFFFF.
    if (::mkdir(trimmed.c_str(), 0777) == 0)
        return true;
    // Made meanwhile by someone else: the directory exists afterwards, which is what the caller asked for.
    const int error = errno;
    // EEXIST also comes when something other than a directory took the name, hence the test. isdir
    // may change errno, so the error of mkdir is put back below.
    if (error == EEXIST && isdir(trimmed))
        return true;
    errno = error;
    return false;
}

bool IDir::rd(const QXString<char>& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool IDir::removeSubDirs(const QXString<char>& dir) {
    if (dir.empty()) {
        errno = ENOENT;
        return false;
    }
    std::vector<QXString<char>> subdirs;
    IDir lister;
    // Depth 0 lists the direct subdirectories; the recursion takes care of the deeper ones. The
    // list is complete before anything is removed, so no stream is reading a directory while its
    // entries vanish.
    lister.dirlist(dir, subdirs, 0, nullptr);
    bool ok = true;
    for (const QXString<char>& sub : subdirs) {
        // The call stands before `&& ok` so that an earlier failure does not keep the remaining
        // trees from being tried.
        ok = removeSubDirs(sub) && ok;
        ok = rd(sub) && ok;
    }
    return ok;
}

bool IDir::isdir(const QXString<char>& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IDir::isdots(const QXString<char>& name) {
    return name == IPath::cm_thisdir || name == IPath::cm_parentdir;
}

QXString<char> IDir::absolutePath(const QXString<char>& path) {
    const QXString<char> dirPart = IPath::pathName(path, false, IPath::cm_pathsep, IPath::cm_volsep);
    if (!dirPart.empty() && IPath::cm_pathsep.find(dirPart[0]) != QXString<char>::npos)
        return path;
    // The working directory at any length (glibc allocates it).
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (!cwd)
        return path;
    const QXString<char> wd(cwd.get());
    const QXString<char> volume = IPath::volumeName(path, IPath::cm_volsep);
    if (!volume.empty() && volume != IPath::volumeName(wd, IPath::cm_volsep))
        throw IException(IException::kGeneral, "IDir::absolutePath()");
    QXString<char> result(wd);
    // With the working directory /w, the directory part a and the file name f, the result is
    // /w/a/f. A directory part of "." adds nothing, which gives /w/f.
    if (dirPart != IPath::cm_thisdir) {
        result.append("/");
        result.append(dirPart);
    }
    result.append("/");
    result.append(IPath::fileName(path, IPath::cm_pathsep));
    return result;
}

bool IDir::pwd(QXString<char>& out) {
    char buffer[1024];
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return false;
    out = buffer;
    return true;
}

// The working directory belongs to the whole process, so this changes what relative paths mean in
// every thread.
bool IDir::cd(const QXString<char>& path) {
    return ::chdir(path.c_str()) == 0;
}
