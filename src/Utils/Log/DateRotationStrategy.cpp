/*
 * Names rotated logs after the day their period began and deletes old ones by modification time.
 * m_lastTime links one rotation to the next: the constructor sets it from the existing file, and
 * calculateNewFilename reads it for the date, then moves it to now. Naming and maintenance both
 * use splitName, so the search pattern fits the names produced.
 */
#include "Utils/Log/DateRotationStrategy.h"

#include <sys/stat.h>

#include "Utils/Log/AppLog.h"
#include "Utils/System/IDate.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IPath.h"
#include "Utils/Text/StringStream.h"

namespace {

// A modification time of 0 counts as no file; otherwise a restart continues the period of the
// existing file.
ITime initialTime(const QXString<char>& fileName) {
    const int64_t modified = IFile::mtime(fileName);
    return ITime(modified != 0 ? modified : AppLog::now());
}

// `text` as a pattern that matches only itself (a log named "a[1].log" must not match "a1.log").
QXString<char> literalPattern(const QXString<char>& text) {
    QXString<char> out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// lstat does not follow symbolic links, so a link is rejected even when it points to a regular
// file.
bool isRegularFileNotLink(const QXString<char>& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

DateRotationStrategy::DateRotationStrategy(const QXString<char>& fileName, int32_t keepDays)
    : ILoggerRotationStrategy(fileName), m_lastTime(initialTime(fileName)), m_keepDays(keepDays) {}

void DateRotationStrategy::splitName(QXString<char>& prefix, QXString<char>& suffix) const {
    const size_t dot = m_filename.rfind('.');
    const size_t slash = m_filename.rfind('/');
    // A dot before the last slash belongs to a directory: "logs.d/app" stays whole as the prefix,
    // with an empty suffix.
    if (dot == QXString<char>::npos || (slash != QXString<char>::npos && dot < slash)) {
        prefix = m_filename;
        suffix.clear();
        return;
    }
    prefix = m_filename.substr(0, dot);
    suffix = m_filename.substr(dot);
}

bool DateRotationStrategy::calculateNewFilename(const QXString<char>&, QXString<char>& newName) {
    // Read before m_lastTime is reset below, or the name would carry the day of the rotation.
    const QXString<char> date = m_lastTime.toString("%Y%m%d", ITime::ZoneLocal);
    QXString<char> prefix, suffix;
    splitName(prefix, suffix);
    bool found = false;
    for (int n = 0; n <= 99 && !found; ++n) {
        newName.clear();
        StringStream out(newName);
        out << prefix << "." << date << "." << n << suffix;
        found = !IFile::exists(newName);
    }
    m_lastTime = ITime(AppLog::now());
    return found;
}

bool DateRotationStrategy::performMaintenance() {
    if (m_keepDays <= 0)
        return false;
    const IDate today(ITime(AppLog::now()), true);
    // With keepDays 7 and a serial of 100 for today, the cutoff falls on day 93.
    const int64_t cutoff = IDate(today.serial() - m_keepDays).toITime(true).seconds();

    QXString<char> prefix, suffix;
    splitName(prefix, suffix);
    const QXString<char> dir = IPath::pathName(prefix);
    const QXString<char> pattern = literalPattern(IPath::fileName(prefix)) + ".*.*" + literalPattern(suffix);

    bool deleted = false;
    IDir search;
    QXString<char> name;
    IDir::FileType type;
    for (bool found = search.findFirst(dir + "/" + pattern, name, type); found;
         found = search.findNext(name, type)) {
        const QXString<char> path = dir + "/" + name;
        if (type != IDir::FileTypeFile || !isRegularFileNotLink(path))
            continue;
        const int64_t modified = IFile::mtime(path);
        // A time of 0 means unknown, not old, so such a file is kept.
        if (modified != 0 && modified < cutoff && IFile::remove(path))
            deleted = true;
    }
    search.findClose();
    return deleted;
}
