/*
 * Replaces a set of files so that an interrupted switch can be finished or undone. Each new file
 * is first copied beside its target and checked against its digest; commit then writes a journal,
 * renames old files aside and new ones in, marks the journal committed and moves the old copies to
 * the backup folder. An error during the renames undoes the steps done. After a crash, recover
 * reads the journal and rolls back, or completes the backup if the mark is there. Roots must be
 * allowed before files are added, and commit comes last.
 */
#include "AppFramework/Communication/UpdateStaging.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "AppFramework/Communication/UpdateVerifier.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Log/AppLog.h"

namespace {

// recover compares the whole first line with this text, so changing it makes journals already on
// disk unreadable.
constexpr const char* kJournalHeader = "orrindal staging journal 1";
constexpr const char* kCommitted = "committed";
// commit and recover both build the name of the old copy from this suffix; it is not stored in the
// journal.
constexpr const char* kOldSuffix = ".orrindal-old";
constexpr int32_t kChunk = 65536;

#define STAGING_LOG(level, text) QX_LOG(level, "IAppUpdate", "IAppUpdate", "stageModern", text)

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool lexists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isRegular(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The process's file-creation mask, read without changing it (umask() would race other threads).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    // Used when the status file cannot be opened or has no "Umask:" line.
    return 022;
}

// "x" gives ".", "/x" gives "/", and "/opt/app/x" gives "/opt/app".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

// write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on with
// the rest until all is written. A result of 0 counts as failure, which avoids looping forever.
bool writeAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Makes the folders of `path` below `base` (not following links); false on a link, a non-folder or an
// error.
bool makeFoldersBelow(const std::string& base, const std::string& folder, std::vector<std::string>* made) {
    if (folder == base)
        return true;
    // The slash after the base is needed: "/opt/app2" starts with "/opt/app" but does not lie
    // below it.
    if (folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0 ||
        folder[base.size()] != '/')
        return false;
    size_t at = base.size();
    // Goes down one component at a time. For base "/opt/app" and folder "/opt/app/a/b" it checks
    // "/opt/app/a", then "/opt/app/a/b". Parents therefore enter `made` before their children, and
    // removal has to run backwards.
    while (at < folder.size()) {
        const size_t next = std::min(folder.find('/', at + 1), folder.size());
        const std::string part = folder.substr(0, next);
        const std::string component = folder.substr(at + 1, next - at - 1);
        if (component.empty() || component == "." || component == "..")
            return false;
        struct stat info {};
        if (::lstat(part.c_str(), &info) != 0) {
            // Only a missing folder is created; another lstat error, such as denied access, ends
            // the walk.
            if (errno != ENOENT || ::mkdir(part.c_str(), 0755) != 0)
                return false;
            if (made)
                made->push_back(part);
        } else if (!S_ISDIR(info.st_mode)) {
            return false; // a symbolic link or a file where a folder should be
        }
        at = next;
    }
    return true;
}

// Moves `from` to `to`, copying and deleting across file systems; `to` is replaced.
bool moveFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    // EXDEV means that the two paths are on different file systems, the one case in which copying
    // helps.
    if (errno != EXDEV)
        return false;
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info {};
    ::fstat(in, &info);
    ::unlink(to.c_str());
    // O_EXCL together with the unlink before it ensures that the bytes go into a new file, not
    // through a link or into an existing one.
    const int out =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 0777);
    bool ok = out >= 0;
    std::vector<unsigned char> buffer(kChunk);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAll(out, buffer.data(), size_t(n));
    }
    // The copy must be on disk and closed without error before the source is deleted; otherwise a
    // crash could lose both. On failure the partial copy is removed and the source stays.
    ok = ok && ::fsync(out) == 0;
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) {
        ::unlink(to.c_str());
        return false;
    }
    return ::unlink(from.c_str()) == 0;
}

// Copies the handle into a new file made exclusively in `folder`; its path in `made`. The bytes' digest in
// `digestHex`.
bool copyToTemporary(AssetFileHandle& handle, const std::string& target, bool executable, std::string& made,
                     QXString<char>& digestHex) {
    // The temporary file lies in the target's own folder, so the later rename stays within one
    // file system and replaces the target in a single step.
    std::string pattern = folderOf(target) + "/.orrindal-new-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        STAGING_LOG(AppLog::kError,
                    "Unable to create a file beside " << target.c_str() << ": " << strerror(errno));
        return false;
    }
    // mkostemp has written the actual name over the X characters of the pattern.
    made = pattern;
    const uint32_t size = handle.size();
    UpdateVerifier::Sha256 hash;
    std::vector<unsigned char> buffer(kChunk);
    // A handle that does not yet hold all its bytes is refused before anything is read.
    bool ok = handle.bytesWritten() == size;
    // Reads in chunks of 65536 bytes: a file of 150000 bytes takes two full chunks and one of
    // 18928. A short read is an error, and the digest covers the same bytes that are written.
    for (uint32_t offset = 0; ok && offset < size;) {
        const int32_t want = int32_t(std::min<uint32_t>(kChunk, size - offset));
        const int32_t got = handle.CheckedFileSeekRead(buffer.data(), want, int32_t(offset),
                                                       ("copyFileFromAFH: " + target).c_str());
        if (got != want) {
            ok = false;
            break;
        }
        hash.update(buffer.data(), size_t(got));
        if (!writeAll(fd, buffer.data(), size_t(got))) {
            STAGING_LOG(AppLog::kError, "Error writing file " << made.c_str() << ": " << strerror(errno));
            ok = false;
            break;
        }
        offset += uint32_t(got);
    }
    // mkostemp makes the file accessible to its owner only, and fchmod ignores the umask, so the
    // mask is applied by hand. With a umask of 027 an executable gets 0750 and another file 0640.
    const mode_t mode = (executable ? 0755 : 0644) & ~currentUmask();
    if (ok && ::fchmod(fd, mode) != 0) {
        STAGING_LOG(AppLog::kError, "Error running fchmod on: " << made.c_str() << ": " << strerror(errno));
        ok = false;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        STAGING_LOG(AppLog::kError, "Unable to copy " << target.c_str() << ", # bytes = " << size);
        ::unlink(made.c_str());
        made.clear();
        return false;
    }
    digestHex = hash.hex();
    return true;
}

// The hook, when set, can refuse a rename by its step number. errno is set then because commit
// puts its text in the error message.
bool renameStep(int step, const std::string& from, const std::string& to) {
    if (UpdateStaging::sm_beforeRename && !UpdateStaging::sm_beforeRename(step)) {
        errno = EIO;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// A root as allowRoot keeps it: without trailing slashes; empty for none.
std::string trimmedRoot(const std::string& root) {
    // "/opt/app//" becomes "/opt/app", while "/" keeps its only slash.
    std::string trimmed = root;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

// Whether `folder` is `root` or lies below it (by its text).
bool isAtOrBelow(const std::string& folder, const std::string& root) {
    return folder == root || (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
                              (root == "/" || folder[root.size()] == '/'));
}

// Whether a path read back from a journal is one a switch could have written for these roots: absolute,
// without empty, "." or ".." parts, its folder at or below a root, and no symbolic link (nor anything but a
// folder) among the existing folders from that root down. With `isFolder` the path itself must lie below a
// root and is checked as a folder.
bool journalPathAllowed(const std::string& path, const std::vector<std::string>& roots, bool isFolder) {
    // Tabs and line breaks separate the journal's fields and lines, so no path written by a switch
    // can hold them.
    if (path.size() < 2 || path[0] != '/' || path.back() == '/' ||
        path.find_first_of("\t\n") != std::string::npos)
        return false;
    for (size_t at = 0; at < path.size();) {
        const size_t next = std::min(path.find('/', at + 1), path.size());
        const std::string part = path.substr(at + 1, next - at - 1);
        if (part.empty() || part == "." || part == "..")
            return false;
        at = next;
    }
    const std::string folder = isFolder ? path : folderOf(path);
    for (const std::string& root : roots) {
        // An empty root must be skipped, because isAtOrBelow would find every absolute path below
        // it. recover passes its roots on without dropping empty ones, unlike allowRoot.
        if (root.empty() || !isAtOrBelow(folder, root) || (isFolder && folder == root))
            continue;
        // Checks each folder below the root but not the root itself. For root "/opt/app" and file
        // "/opt/app/bin/x" that is only "/opt/app/bin". The first root that matches decides; later
        // ones are not tried.
        for (size_t at = root == "/" ? 0 : root.size(); at < folder.size();) {
            const size_t next = std::min(folder.find('/', at + 1), folder.size());
            struct stat info {};
            if (::lstat(folder.substr(0, next).c_str(), &info) != 0)
                return errno == ENOENT; // gone, so nothing below it is touched
            if (!S_ISDIR(info.st_mode))
                return false;
            at = next;
        }
        return true;
    }
    return false;
}

// Backslashes count as separators, so the name "bin\tool" ends up as "bin/tool" below the backup
// folder.
std::string backupPathOf(const std::string& backupDir, const std::string& name) {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return backupDir + "/" + relative;
}

} // namespace

UpdateStaging::UpdateStaging(std::string backupDir) : m_backupDir(std::move(backupDir)) {}

// Cleans up after a switch that was not committed. After a successful commit both lists are empty
// and nothing is removed. rmdir refuses a folder that still holds something, so folders in use
// stay.
UpdateStaging::~UpdateStaging() {
    for (const Item& item : m_items)
        if (!item.temp.empty())
            ::unlink(item.temp.c_str());
    // Folders made for files that never came (empty again once their temporary files went).
    for (auto it = m_madeFolders.rbegin(); it != m_madeFolders.rend(); ++it)
        ::rmdir(it->c_str());
}

void UpdateStaging::allowRoot(const std::string& root) {
    const std::string trimmed = trimmedRoot(root);
    if (!trimmed.empty())
        m_roots.push_back(trimmed);
}

// Refused roots only add a reason to the error message. checkTarget tries the allowed roots first,
// so a refused root inside an allowed one does not block a target.
void UpdateStaging::refuseRoot(const std::string& root, const std::string& reason) {
    const std::string trimmed = trimmedRoot(root);
    if (!trimmed.empty())
        m_refused.emplace_back(trimmed, reason);
}

std::string UpdateStaging::journalPath(const std::string& backupDir) {
    return backupDir + "/staging.journal";
}

// Returns false in every case, so that callers can report and leave in one statement. The last
// text stays in m_error.
bool UpdateStaging::fail(const std::string& text) {
    m_error = text;
    STAGING_LOG(AppLog::kError, text.c_str());
    return false;
}

// Has a side effect: missing folders between the root and the target are made here and remembered,
// so that the destructor or recover can remove them again.
bool UpdateStaging::checkTarget(const std::string& target) {
    if (target.empty())
        return fail("An update file has no path");
    if (target.find_first_of("\t\n") != std::string::npos)
        return fail("An update file's path holds a tab or a line break: " + target);
    const std::string folder = folderOf(target);
    for (const std::string& root : m_roots)
        if (folder == root || (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
                               folder[root.size()] == '/')) {
            if (!makeFoldersBelow(root, folder, &m_madeFolders))
                return fail("Cannot create directory " + folder);
            // A target that does not exist yet is fine; a link, folder or device in its place is
            // refused.
            struct stat info {};
            if (::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
                return fail("Not a regular file: " + target);
            return true;
        }
    for (const auto& [root, reason] : m_refused)
        if (isAtOrBelow(folder, root))
            return fail("Outside the installation's folders: " + target + " (" + reason + ")");
    return fail("Outside the installation's folders: " + target);
}

// Copies the new file beside its target and leaves the target itself alone until commit. An empty
// digest is refused just like a wrong one. After a false result the caller should give up the
// whole switch, since the item may already be in the list.
bool UpdateStaging::addFile(AssetFileHandle& handle, const std::string& target, const std::string& name,
                            bool executable, const QXString<char>& sha256) {
    if (!checkTarget(target))
        return false;
    Item item;
    item.kind = 'F';
    item.target = target;
    item.name = name;
    QXString<char> digest;
    if (!copyToTemporary(handle, target, executable, item.temp, digest))
        return fail("Unable to copy " + target);
    m_items.push_back(item); // the destructor removes the temporary file from here on
    if (sha256.empty() || digest != sha256)
        return fail("The bytes of " + name + " do not match the manifest's digest");
    return true;
}

bool UpdateStaging::addRemoval(const std::string& target, const std::string& name) {
    // A file that is already gone needs no removal. Testing this first also keeps checkTarget from
    // making folders for it.
    if (!lexists(target))
        return true;
    if (!checkTarget(target))
        return false;
    Item item;
    item.kind = 'D';
    item.target = target;
    item.name = name;
    item.hadOld = true;
    m_items.push_back(item);
    return true;
}

bool UpdateStaging::writeJournal(bool committed) const {
    std::ostringstream text;
    // One line per item: kind, target, temporary file, 1 if there was an old file, and name,
    // separated by tabs. A replaced file reads "F", "/opt/app/x", "/opt/app/.orrindal-new-a1B2c3",
    // "1", "x". Folders made follow as "M" lines.
    text << kJournalHeader << '\n';
    for (const Item& item : m_items)
        text << item.kind << '\t' << item.target << '\t' << item.temp << '\t' << (item.hadOld ? 1 : 0) << '\t'
             << item.name << '\n';
    for (const std::string& folder : m_madeFolders)
        text << "M\t" << folder << '\n';
    // The mark goes last, because recover stops reading at it.
    if (committed)
        text << kCommitted << '\n';
    const std::string bytes = text.str();
    return AtomicFileWriter::replace(journalPath(m_backupDir).c_str(), bytes.data(), bytes.size());
}

void UpdateStaging::moveOldCopiesToBackup(const std::vector<Item>& items) const {
    // Items whose old copy is no longer there are skipped, so recover can repeat this after an
    // interruption. An old copy that cannot be moved is deleted with a warning, and that file then
    // has no backup.
    for (const Item& item : items) {
        const std::string old = item.target + kOldSuffix;
        if (!item.hadOld || !isRegular(old))
            continue;
        const std::string backup = backupPathOf(m_backupDir, item.name);
        if (!makeFoldersBelow(m_backupDir, folderOf(backup), nullptr) || !moveFile(old, backup)) {
            STAGING_LOG(AppLog::kWarning, "Unable to move " << old.c_str() << " to " << backup.c_str());
            ::unlink(old.c_str());
        }
    }
}

bool UpdateStaging::commit() {
    struct stat info {};
    // mkdir makes only the last folder, so its parent must exist. A symbolic link in its place is
    // refused, since lstat does not follow it.
    if ((::lstat(m_backupDir.c_str(), &info) != 0 && ::mkdir(m_backupDir.c_str(), 0755) != 0) ||
        (::lstat(m_backupDir.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)))
        return fail("Cannot create directory " + m_backupDir);
    // New files go in first, removals last.
    std::stable_partition(m_items.begin(), m_items.end(), [](const Item& item) { return item.kind == 'F'; });
    // Whether an old file exists is looked up again now, as that may have changed since addFile.
    // Leftover old copies of earlier runs must go before the journal is written: recover takes an
    // existing old copy as proof that this switch moved it aside.
    for (Item& item : m_items) {
        if (item.kind == 'F')
            item.hadOld = lexists(item.target);
        const std::string old = item.target + kOldSuffix;
        if (item.hadOld && lexists(old) && ::unlink(old.c_str()) != 0)
            return fail("Unable to remove " + old);
    }
    // The journal has to be on disk before the first rename, or a crash in between would leave
    // nothing to recover from.
    if (!writeJournal(false))
        return fail("Unable to write " + journalPath(m_backupDir));

    // Each step done, so that an error undoes exactly those, in reverse.
    struct Done {
        // Points into m_items, which must not grow or be reordered while the list of steps is in
        // use.
        const Item* item;
        bool movedIn; // false: the old file went aside; true: the new file took its place
    };
    std::vector<Done> done;
    int step = 0;
    bool ok = true;
    // A replaced file takes two renames, a new file or a removal one. With one of each in that
    // order, the steps are 0 and 1, then 2, then 3.
    for (const Item& item : m_items) {
        const std::string old = item.target + kOldSuffix;
        if (item.hadOld) {
            if (!renameStep(step++, item.target, old)) {
                fail("Unable to rename " + item.target + " to " + old + ": " + strerror(errno));
                ok = false;
                break;
            }
            done.push_back({&item, false});
        }
        if (item.kind == 'F') {
            if (!renameStep(step++, item.temp, item.target)) {
                fail("Unable to rename " + item.temp + " to " + item.target + ": " + strerror(errno));
                ok = false;
                break;
            }
            done.push_back({&item, true});
        }
    }
    if (!ok) {
        STAGING_LOG(AppLog::kError, "Rolling back modifications due to error in update process.");
        // Runs backwards, so a replaced file first returns its new content to the temporary name
        // and then gets its old file back. The destructor deletes the temporary files later. These
        // renames bypass the hook.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const Item& item = *it->item;
            const bool back = it->movedIn
                                  ? ::rename(item.target.c_str(), item.temp.c_str()) == 0
                                  : ::rename((item.target + kOldSuffix).c_str(), item.target.c_str()) == 0;
            if (!back)
                STAGING_LOG(AppLog::kWarning, "Unable to rollback " << item.target.c_str());
        }
        ::unlink(journalPath(m_backupDir).c_str());
        return false;
    }
    for (Item& item : m_items)
        item.temp.clear(); // in place now
    // With the mark in the journal, recover no longer rolls back but only moves the old copies. So
    // this comes after the last rename and before the first old copy leaves its place.
    writeJournal(true);
    moveOldCopiesToBackup(m_items);
    ::unlink(journalPath(m_backupDir).c_str());
    m_items.clear();
    m_madeFolders.clear(); // they hold the new files now
    return true;
}

// Meant to run before a new switch starts. Every line is parsed and checked before the first file
// is touched, so a damaged journal changes nothing and stays on disk. True means that no journal
// is left.
bool UpdateStaging::recover(const std::string& backupDir, const std::vector<std::string>& allowedRoots) {
    std::vector<std::string> roots;
    for (const std::string& root : allowedRoots)
        roots.push_back(trimmedRoot(root));
    const std::string path = journalPath(backupDir);
    // No journal is the normal case and counts as success; one that exists but cannot be opened is
    // a failure.
    std::ifstream in(path);
    if (!in)
        return !lexists(path);
    std::string line;
    if (!std::getline(in, line) || line != kJournalHeader) {
        QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "recover",
               "Unreadable staging journal " << path.c_str());
        return false;
    }
    std::vector<Item> items;
    std::vector<std::string> madeFolders;
    bool committed = false;
    while (std::getline(in, line)) {
        if (line == kCommitted) {
            committed = true;
            break;
        }
        if (line.rfind("M\t", 0) == 0 && line.size() > 2) {
            if (!journalPathAllowed(line.substr(2), roots, true)) {
                QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "recover",
                       "Staging journal " << path.c_str()
                                          << " names a folder outside the installation's folders");
                return false;
            }
            madeFolders.push_back(line.substr(2));
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            fields.push_back(field);
        // getline yields no field after a trailing tab, so an empty name leaves four fields and
        // the fifth is added here.
        if (fields.size() == 4)
            fields.emplace_back();
        if (fields.size() != 5 || fields[0].size() != 1 || (fields[0][0] != 'F' && fields[0][0] != 'D') ||
            fields[1].empty() || (fields[3] != "0" && fields[3] != "1")) {
            QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "recover",
                   "Damaged staging journal " << path.c_str());
            return false;
        }
        // Only targets below the installation's folders, reached without a symbolic link, as a switch
        // writes them.
        if (!journalPathAllowed(fields[1], roots, false)) {
            QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "recover",
                   "Staging journal " << path.c_str() << " names a file outside the installation's folders");
            return false;
        }
        // Only what a switch makes is touched: a temporary file of ours beside its target.
        const std::string& temp = fields[2];
        // The 6 is the length of the part that mkostemp fills in. For target "/opt/app/x" the name
        // must be "/opt/app/.orrindal-new-" and six more characters.
        const std::string ours = folderOf(fields[1]) + "/.orrindal-new-";
        if (!temp.empty() && (temp.size() != ours.size() + 6 || temp.compare(0, ours.size(), ours) != 0)) {
            QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "recover",
                   "Damaged staging journal " << path.c_str());
            return false;
        }
        items.push_back(Item{fields[0][0], fields[1], fields[2], fields[3] == "1", fields[4]});
    }
    // Serves only to call moveOldCopiesToBackup. It has no items or folders of its own, so its
    // destructor removes nothing.
    UpdateStaging staging(backupDir);
    if (committed) {
        QX_LOG(AppLog::kNote, "IAppUpdate", "IAppUpdate", "recover",
               "Finishing an update that was put in place");
        staging.moveOldCopiesToBackup(items);
    } else {
        QX_LOG(AppLog::kNote, "IAppUpdate", "IAppUpdate", "recover",
               "Rolling back an update that was interrupted while being put in place");
        // The files themselves show how far the switch got. An old copy means that the original
        // was moved aside, so it is renamed back over whatever is there; without one, the target
        // is left as it is. For a file that had no predecessor, a missing temporary file and an
        // existing target mean that the new file went in, so it is deleted.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            const std::string old = it->target + kOldSuffix;
            if (it->hadOld) {
                if (lexists(old) && ::rename(old.c_str(), it->target.c_str()) != 0) {
                    QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "recover",
                           "Unable to rollback " << old.c_str() << " to " << it->target.c_str());
                    return false;
                }
            } else if (it->kind == 'F' && !it->temp.empty() && !lexists(it->temp) && isRegular(it->target)) {
                ::unlink(it->target.c_str()); // the new file had taken its place
            }
            if (!it->temp.empty())
                ::unlink(it->temp.c_str());
        }
        // Backwards, so that inner folders go before the ones that hold them.
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
            ::rmdir(it->c_str()); // only when empty again
    }
    // The journal goes last: if recovery stops earlier, the next run finds it and starts again.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Puts a single file in place without journal or backup. The folder must already exist, and the
// digest is not compared with anything. The rename means that `path` holds either the former file
// or the complete new one.
bool UpdateStaging::copyInto(AssetFileHandle& handle, const std::string& path, bool executable) {
    std::string made;
    QXString<char> digest;
    if (path.empty() || !copyToTemporary(handle, path, executable, made, digest))
        return false;
    if (::rename(made.c_str(), path.c_str()) != 0) {
        ::unlink(made.c_str());
        return false;
    }
    return true;
}
