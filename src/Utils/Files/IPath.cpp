/*
 * Takes path strings apart and joins them purely as text, without asking the file system whether
 * anything exists. An empty separator set means that no such separator occurs. The file name
 * functions build on each other: extension() and baseName() first reduce the path to its last
 * component, so dots in folder names do not count. assetNameToPath() stands apart as a check that
 * accepts or refuses a whole name.
 */
#include "Utils/Files/IPath.h"

QXString<char> IPath::pathName(const QXString<char>& path, bool keepVolume, const QXString<char>& pathseps,
                               const QXString<char>& volseps) {
    const size_t last = pathseps.empty() ? QXString<char>::npos : path.find_last_of(pathseps);
    if (last == QXString<char>::npos)
        return cm_thisdir;
    // "/usr/lib" gives "/usr", while "/usr" would give an empty string and so yields the root
    // instead. The root is written with the first character of `pathseps`, even if another one of
    // the set was found.
    QXString<char> result = last == 0 ? QXString<char>(1, pathseps[0]) : QXString<char>(path.substr(0, last));
    if (!keepVolume && !volseps.empty()) {
        // With ":" as volume separator, "c:/a/b" is first cut to "c:/a" and then becomes "/a";
        // "c:/a" ends up empty.
        const size_t vol = result.find_first_of(volseps);
        if (vol != QXString<char>::npos)
            result.erase(0, vol + 1);
    }
    return result;
}

QXString<char> IPath::fileName(const QXString<char>& path, const QXString<char>& pathseps) {
    const size_t last = pathseps.empty() ? QXString<char>::npos : path.find_last_of(pathseps);
    if (last == QXString<char>::npos)
        return path;
    return path.substr(last + 1);
}

QXString<char> IPath::extension(const QXString<char>& path, const QXString<char>& extseps) {
    const QXString<char> name = fileName(path, cm_pathsep);
    const size_t dot = extseps.empty() ? QXString<char>::npos : name.find_last_of(extseps);
    if (dot == QXString<char>::npos)
        return QXString<char>();
    return name.substr(dot + 1);
}

QXString<char> IPath::basePath(const QXString<char>& path, const QXString<char>& pathseps,
                               const QXString<char>& extseps) {
    const size_t dot = extseps.empty() ? QXString<char>::npos : path.find_last_of(extseps);
    if (dot == QXString<char>::npos)
        return path;
    const size_t sep = pathseps.empty() ? QXString<char>::npos : path.find_last_of(pathseps);
    // A dot before the last separator belongs to a folder: "a.b/c" comes back whole, while
    // "a.b/c.txt" gives "a.b/c".
    if (sep != QXString<char>::npos && dot < sep)
        return path;
    return path.substr(0, dot);
}

QXString<char> IPath::baseName(const QXString<char>& path, const QXString<char>& pathseps,
                               const QXString<char>& extseps) {
    // Only the last extension goes: "a.b/c.tar.gz" becomes "c.tar.gz" and then "c.tar".
    return basePath(fileName(path, pathseps), pathseps, extseps);
}

QXString<char> IPath::volumeName(const QXString<char>& path, const QXString<char>& volseps) {
    const size_t vol = volseps.empty() ? QXString<char>::npos : path.find_first_of(volseps);
    if (vol == QXString<char>::npos)
        return QXString<char>();
    return path.substr(0, vol);
}

QXString<char>& IPath::trimPathSep(const QXString<char>& path, QXString<char>& out,
                                   const QXString<char>& pathseps) {
    // `out` may be the same object as `path`, which trims it in place.
    if (&out != &path)
        out = path;
    // The length limit keeps a root path from vanishing: "a//" becomes "a", but "//" becomes "/".
    while (out.size() > 1 && pathseps.find(out.back()) != QXString<char>::npos)
        out.pop_back();
    return out;
}

QXString<char>& IPath::buildPathString(QXString<char>& out, const std::vector<QXString<char>>& parts,
                                       const QXString<char>& pathseps) {
    // `out` must not be an element of `parts`, since it is emptied before they are read.
    out.clear();
    for (const QXString<char>& part : parts) {
        // Empty parts at the front add no separator, so "" and "a" give "a" rather than an
        // absolute path. An empty part in the middle does not double it: "a", "" and "b" give
        // "a/b".
        if (!out.empty() && !pathseps.empty() && pathseps.find(out.back()) == QXString<char>::npos)
            out.push_back(pathseps[0]);
        out.append(part);
    }
    return out;
}

QXString<char> IPath::combine(const QXString<char>& dir, const QXString<char>& name,
                              const QXString<char>& pathseps) {
    if (dir.empty())
        return name;
    QXString<char> result(dir);
    if (!pathseps.empty() && pathseps.find(dir.back()) == QXString<char>::npos)
        result.push_back(pathseps[0]);
    result.append(name);
    return result;
}

bool IPath::assetNameToPath(const QXString<char>& name, QXString<char>& out) {
    // A zero byte would end the path early once it is passed on as a C string.
    if (name.empty() || name.find('\0') != QXString<char>::npos)
        return false;
    QXString<char> path(name);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // Every component must be a real name: this refuses a leading separator (absolute), doubled and
    // trailing separators, and "..".
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        const size_t length = (end == QXString<char>::npos ? path.size() : end) - start;
        // The comparison covers the whole component, so "..a" passes. For "a/" the second round
        // starts at the end of the text, finds length 0 and refuses the name.
        if (length == 0 || path.compare(start, length, cm_parentdir) == 0)
            return false;
        if (end == QXString<char>::npos)
            break;
        start = end + 1;
    }
    // Assigned only after every component has passed, so a refused name leaves `out` as it was.
    out = std::move(path);
    return true;
}
