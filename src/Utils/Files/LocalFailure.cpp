/*
 * Sorts a system error number, or words from a reader or library, into a kind of failure and turns
 * that kind into text for the log and the user. The kind is settled when the object is built;
 * reason(), advice() and lasts() depend on it, and text() and sentence() are put together from the
 * first two. The note functions share one set of keys for the whole process under a lock, so that
 * a line is logged once per key until forgetNotes() empties the set.
 */
#include "Utils/Files/LocalFailure.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include <sys/stat.h>

#include "Utils/Log/AppLog.h"

namespace {

// Numbers that call for the same advice share a kind: a used-up quota (EDQUOT) reads as a full
// disk, just as ENOSPC does. A number not listed here becomes kOther, whose reason() still gives
// the system's text for it.
LocalFailure::Kind localFailureKind(int error) {
    switch (error) {
    case 0:
        return LocalFailure::Kind::kNone;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return LocalFailure::Kind::kFull;
    case EROFS:
        return LocalFailure::Kind::kReadOnly;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EUCLEAN:
        return LocalFailure::Kind::kFailing;
    case EACCES:
    case EPERM:
        return LocalFailure::Kind::kDenied;
    case ENOENT:
    case ENOTDIR:
        return LocalFailure::Kind::kMissing;
    default:
        return LocalFailure::Kind::kOther;
    }
}

std::mutex g_localFailureNotesLock;
// The set is never deleted, so it is still there for a destructor that notes a failure while the
// program exits. The reference is handed out without locking: callers hold g_localFailureNotesLock
// while they use it.
std::set<std::string>& localFailureNotes() {
    static std::set<std::string>* notes = new std::set<std::string>;
    return *notes;
}

} // namespace

LocalFailure::LocalFailure(int error, const QXString<char>& path)
    : m_kind(localFailureKind(error)), m_error(error), m_path(path) {}

LocalFailure LocalFailure::last(const QXString<char>& path) {
    // Read first, before building the result can run anything that changes errno.
    const int error = errno;
    // A call that failed without setting errno still failed: it is said as an input/output error rather
    // than as no failure at all.
    return LocalFailure(error != 0 ? error : EIO, path);
}

LocalFailure LocalFailure::damaged(const QXString<char>& path, const QXString<char>& detail) {
    LocalFailure failure;
    failure.m_kind = Kind::kDamaged;
    failure.m_path = path;
    failure.m_detail = detail;
    return failure;
}

LocalFailure LocalFailure::refused(const QXString<char>& path, const QXString<char>& detail) {
    LocalFailure failure;
    failure.m_kind = Kind::kOther;
    failure.m_path = path;
    // m_error stays 0 here, so reason() returns this detail as it is; left empty, text() would end
    // in a bare colon.
    failure.m_detail = detail.empty() ? QXString<char>("refused") : detail;
    return failure;
}

// "/a/b.txt" gives "/a", "/a/" gives "/a", and "/b" gives "/", because cutting at a slash in
// position 0 would leave nothing.
QXString<char> LocalFailure::folder() const {
    const size_t slash = m_path.rfind('/');
    if (slash == QXString<char>::npos)
        return m_path;
    if (slash + 1 == m_path.size())
        return m_path.substr(0, slash == 0 ? 1 : slash);
    return slash == 0 ? QXString<char>("/") : QXString<char>(m_path.substr(0, slash));
}

QXString<char> LocalFailure::reason() const {
    if (m_kind == Kind::kNone)
        return QXString<char>();
    if (m_kind == Kind::kDamaged)
        return m_detail.empty() ? QXString<char>("the file is damaged")
                                : QXString<char>("the file is damaged (" + m_detail + ")");
    if (m_error == 0)
        return m_detail;
    // strerror_r may change errno, so it is put back: wording one failure does not disturb a
    // caller that still has to look at errno.
    const int saved = errno;
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in `buffer`.
    QXString<char> text(strerror_r(m_error, buffer, sizeof buffer));
    errno = saved;
    return text;
}

bool LocalFailure::lasts() const noexcept {
    return m_kind == Kind::kFull || m_kind == Kind::kReadOnly || m_kind == Kind::kFailing ||
           m_kind == Kind::kDenied;
}

QXString<char> LocalFailure::text() const {
    return m_path.empty() ? reason() : QXString<char>(m_path + ": " + reason());
}

QXString<char> LocalFailure::advice() const {
    switch (m_kind) {
    case Kind::kNone:
        return QXString<char>();
    case Kind::kFull:
        return "Free some space on that drive (delete files that are not needed), or ask whoever looks after "
               "this computer.";
    case Kind::kReadOnly:
        return "That drive can only be read: ask whoever looks after this computer to make it writable "
               "again.";
    case Kind::kFailing:
        return "The drive may be failing: ask whoever looks after this computer to check it.";
    case Kind::kDenied:
        return "Ask whoever looks after this computer to let you write in that folder.";
    case Kind::kDamaged:
        return "The damaged file is set aside and made afresh from the course server while this computer is "
               "connected to it.";
    case Kind::kMissing:
        return "Ask whoever looks after this computer to make that folder again.";
    case Kind::kOther:
        // kOther leaves the switch for the general advice below. With no default label, a compiler
        // can warn when a new Kind is not handled here.
        break;
    }
    return "Ask whoever looks after this computer.";
}

QXString<char> LocalFailure::sentence() const {
    if (m_kind == Kind::kNone)
        return QXString<char>();
    if (m_kind == Kind::kDamaged)
        return "A file of this computer is damaged: " + m_path + " (" + reason() + "). " + advice();
    return "Orrindal cannot use the folder " + folder() + " of this computer: " + reason() + ". " + advice();
}

bool LocalFailure::noteOnce(const QXString<char>& key, const QXString<char>& line) {
    {
        std::lock_guard<std::mutex> hold(g_localFailureNotesLock);
        // insert() reports false for a key already there, so of two threads noting one key only
        // one goes on to log. The lock is released before logging, so other threads do not wait
        // for the log.
        if (!localFailureNotes().insert(std::string(key.c_str(), key.size())).second)
            return false;
    }
    QX_LOG(AppLog::kWarning, "Utils", "LocalFailure", "noteOnce", line);
    return true;
}

bool LocalFailure::noteDrive(const QXString<char>& area, const QXString<char>& instead) const {
    // The drive is named by its device: the stores of one area on one drive say it once between them. The
    // path (or the nearest folder above it that exists) gives the device.
    std::string probe(m_path.c_str(), m_path.size());
    struct stat info {};
    // Climbs until something exists: if "/data/cache" is missing, "/data/cache/x.bin" is tried,
    // then "/data/cache", then "/data", whose device is used. The break at "/" or "." is needed
    // because neither gets any shorter, so the loop could go round for ever.
    while (!probe.empty() && ::stat(probe.c_str(), &info) != 0) {
        const size_t slash = probe.find_last_of('/');
        probe = slash == std::string::npos ? std::string(".") : probe.substr(0, slash == 0 ? 1 : slash);
        if (probe == "/" || probe == ".") {
            ::stat(probe.c_str(), &info);
            break;
        }
    }
    // The key holds the area and the device number but not the kind, so a drive noted as full is
    // not noted again for that area when it later turns read-only.
    const QXString<char> key = area + " " + QXString<char>(std::to_string(info.st_dev).c_str());
    const QXString<char> said = m_kind == Kind::kFull ? "The disk of the " + area + " is full: "
                                                      : "The " + area + " cannot be written: ";
    return noteOnce(key, said + text() + ". " + instead);
}

void LocalFailure::forgetNotes() {
    std::lock_guard<std::mutex> hold(g_localFailureNotesLock);
    localFailureNotes().clear();
}
