// IDir: creating, listing, searching and removing directories, and the current and absolute directory. An
// IDir object holds one directory search (findFirst, findNext, findClose) and owns its open directory stream.
// Nothing here throws but absolutePath (and that never on this platform): failures are false, an empty list
// or an unchanged output, with the system error number of the failed call in errno (IFile::lastError).
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Text/QXString.h"

typedef struct __dirstream DIR;

class IDir {
public:
    // The kind of a directory entry: regular files, symbolic links (also links to directories) and devices
    // are files; FIFOs and sockets are "other".
    enum FileType : int32_t { FileTypeNone = 0, FileTypeFile = 1, FileTypeDirectory = 2, FileTypeOther = 3 };

    IDir() = default;
    ~IDir();
    IDir(const IDir&) = delete;
    IDir& operator=(const IDir&) = delete;

    // Starts a search of the entries that match `searchPath` (a directory path followed by a name pattern,
    // "d/*.txt") and returns the first. False when there is none or the directory cannot be opened.
    bool findFirst(const QXString<char>& searchPath, QXString<char>& name, FileType& type);
    // The next match of the search: the bare entry name and its type. Patterns follow the shell's rules ("*",
    // "?", brackets, backslash escapes), with nothing special about a leading dot; "." and ".." are skipped.
    bool findNext(QXString<char>& name, FileType& type);
    // Ends the search; true when a search was open and closed without error.
    bool findClose();
    // Whether a search has its directory stream open.
    bool isOpen() const { return m_handle != nullptr; }

    // Appends dir + "/" + name for every subdirectory of `dir` (matching `pattern` on the first level; every
    // one when `pattern` is null), each followed by its own subdirectories (pre-order) down to `depth`
    // further levels; a negative depth has no limit. Symbolic links are not followed. A search in progress on
    // this object is left as it was.
    void dirlist(const QXString<char>& dir, std::vector<QXString<char>>& out, int32_t depth,
                 const QXString<char>* pattern = nullptr);
    // Appends directory + "/" + name for every file (see FileType) whose name matches `pattern`, in `dir`
    // and, when `depth` is not 0, in the subdirectories that dirlist(dir, ..., depth - 1) gives.
    void filelist(const QXString<char>& dir, const QXString<char>& pattern, std::vector<QXString<char>>& out,
                  int32_t depth);

    // Creates `path` and its missing parents; true when something exists at `path` afterwards.
    static bool makeDir(const QXString<char>& path);
    // Removes an empty directory.
    static bool rd(const QXString<char>& path);
    // Removes every subdirectory tree below `dir`, deepest first. Files are never deleted, so a directory
    // that holds any is kept and the result is false.
    static bool removeSubDirs(const QXString<char>& dir);
    // True when `path` is a directory (symbolic links are followed).
    static bool isdir(const QXString<char>& path);
    // True for "." and "..".
    static bool isdots(const QXString<char>& name);
    // The absolute form of `path`: unchanged when absolute, else the working directory joined with it ("."
    // and
    // ".." are not resolved). A relative path is returned unchanged when the working directory cannot be
    // read.
    static QXString<char> absolutePath(const QXString<char>& path);
    // The working directory; false, `out` unchanged, when it cannot be read or is longer than 1,023
    // characters.
    static bool pwd(QXString<char>& out);
    static bool cd(const QXString<char>& path);

private:
    DIR* m_handle = nullptr;
    QXString<char> m_dir;
    QXString<char> m_pattern;
};
