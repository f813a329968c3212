// IPath: operations on path strings (directory part, last component, extension, path without extension,
// volume prefix, trailing separators, joining) and the mapping of asset names to relative file paths.
// Separators are passed as sets of characters: every character of the text counts as a separator.
#pragma once

#include <vector>

#include "Utils/Text/QXString.h"

// constinit makes the separators below ready before any static initialiser runs. clang 14, which builds the
// fuzz targets, cannot constant-initialise a standard string, so under clang they are plain inline constants.
#if defined(__clang__)
#define IPATH_CONSTINIT
#else
#define IPATH_CONSTINIT constinit
#endif

class IPath {
public:
    static IPATH_CONSTINIT inline const QXString<char> cm_pathsep{"/"};
    // Empty on this platform, so no path has a volume prefix.
    static IPATH_CONSTINIT inline const QXString<char> cm_volsep{};
    static IPATH_CONSTINIT inline const QXString<char> cm_extsep{"."};
    static IPATH_CONSTINIT inline const QXString<char> cm_thisdir{"."};
    static IPATH_CONSTINIT inline const QXString<char> cm_parentdir{".."};

    // The directory part: the text before the last separator; "." when there is none (or `path` or
    // `pathseps` is empty); the root (the first separator) when the only one is the first character. Unless
    // `keepVolume`, the result then loses everything up to and including its first volume separator.
    static QXString<char> pathName(const QXString<char>& path, bool keepVolume = false,
                                   const QXString<char>& pathseps = cm_pathsep,
                                   const QXString<char>& volseps = cm_volsep);
    // The text after the last separator; the whole path when there is none.
    static QXString<char> fileName(const QXString<char>& path, const QXString<char>& pathseps = cm_pathsep);
    // The text after the last extension separator of fileName(path); empty when there is none.
    static QXString<char> extension(const QXString<char>& path, const QXString<char>& extseps = cm_extsep);
    // The path up to its last extension separator, when that stands after the last path separator; else
    // the whole path.
    static QXString<char> basePath(const QXString<char>& path, const QXString<char>& pathseps = cm_pathsep,
                                   const QXString<char>& extseps = cm_extsep);
    // The file name without its extension.
    static QXString<char> baseName(const QXString<char>& path, const QXString<char>& pathseps = cm_pathsep,
                                   const QXString<char>& extseps = cm_extsep);
    // The text before the first volume separator; empty when there is none.
    static QXString<char> volumeName(const QXString<char>& path, const QXString<char>& volseps = cm_volsep);
    // Copies `path` to `out` and removes trailing separators while `out` is longer than one character.
    static QXString<char>& trimPathSep(const QXString<char>& path, QXString<char>& out,
                                       const QXString<char>& pathseps = cm_pathsep);
    // Joins the parts in order, putting the first separator between two parts unless the text so far already
    // ends in one. Parts are not trimmed.
    static QXString<char>& buildPathString(QXString<char>& out, const std::vector<QXString<char>>& parts,
                                           const QXString<char>& pathseps = cm_pathsep);
    // `dir`, the first separator unless `dir` ends in one, and `name`; just `name` when `dir` is empty.
    static QXString<char> combine(const QXString<char>& dir, const QXString<char>& name,
                                  const QXString<char>& pathseps = cm_pathsep);

    // The relative file path of an asset name, for stores that keep assets as files under a root folder.
    // Asset names separate their folders with "\" (a "/" counts the same); the path uses "/" and keeps the
    // case of every letter. Returns false, leaving `out` unchanged, for a name that could reach outside the
    // root or is not a file name: empty, absolute (a leading separator), holding a ".." component, an empty
    // component (doubled or trailing separators) or a zero byte.
    static bool assetNameToPath(const QXString<char>& name, QXString<char>& out);
};
