#include "KelvoryApp/FolderMigration.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "Platform/FileBytes.h"
#include "Platform/FolderLock.h"

namespace fs = std::filesystem;

namespace {

// The entries of the old "cache" sub-folder that are learner data: the login cache, the learner log, the
// cached objects and the asset projects (with SQLite's journal files). Everything else there is a cache and
// stays in the cache folder.
bool isLearnerData(const std::string& name) {
    static const std::set<std::string> kNames = {"login.xcf", "superlog", "cco", "res"};
    if (kNames.count(name) != 0)
        return true;
    for (const char* database : {"cachedobject.db", "project.db"})
        if (name.rfind(database, 0) == 0 &&
            (name.size() == std::strlen(database) || name[std::strlen(database)] == '-'))
            return true;
    return false;
}

bool isKeyFile(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".key") == 0;
}

// "Orrindal.log" and its rotated copies ("Orrindal.<n>.log", "Orrindal.<date>.log").
bool isLogFile(const std::string& name) {
    return name.rfind("Orrindal.", 0) == 0 && name.size() >= 12 &&
           name.compare(name.size() - 4, 4, ".log") == 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Moves `from` to `to` (a file or a whole folder): a rename, or across file systems a copy that is removed
// from the old place only once it is complete. Never replaces an existing `to`.
bool moveEntry(const std::string& from, const std::string& to, std::string& reason) {
    if (exists(to)) {
        reason = to + " exists already";
        return false;
    }
    std::error_code error;
    fs::create_directories(fs::path(to).parent_path(), error);
    if (error) {
        reason = error.message();
        return false;
    }
    // No replacing even when the target appeared since the check; a file system without the flag gets the
    // plain rename the check guards.
    int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL)
        rc = ::rename(from.c_str(), to.c_str());
    if (rc == 0)
        return true;
    if (errno == EEXIST) {
        reason = to + " exists already";
        return false;
    }
    if (errno != EXDEV) {
        reason = std::strerror(errno);
        return false;
    }
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        reason = error.message();
        fs::remove_all(to, error);
        return false;
    }
    fs::remove_all(from, error);
    return true;
}

} // namespace

FolderMigration::Result FolderMigration::run(const Folders& f) {
    Result result;
    struct Move {
        std::string from, to;
    };
    std::vector<Move> moves;
    std::error_code error;
    for (const auto& entry : Platform::FolderEntries(f.old, error)) {
        const std::string name = entry.path().filename().string();
        if (name == "QX.Ini" || isKeyFile(name))
            moves.push_back({entry.path().string(), f.config + "/" + name});
        else if (isLogFile(name) || name == "logs")
            moves.push_back({entry.path().string(), f.log + "/" + name});
    }
    const std::string oldCache = f.old + "/cache";
    for (const auto& entry : Platform::FolderEntries(oldCache, error)) {
        const std::string name = entry.path().filename().string();
        if (isLearnerData(name))
            moves.push_back({entry.path().string(), f.data + "/cache/" + name});
    }
    if (moves.empty())
        return result;

    // A program of the earlier layout running on the old folder keeps its files open: leave them to a later
    // start.
    Platform::FolderLock lock;
    pid_t holder = 0;
    std::string lockError;
    const Platform::FolderLock::Result locked = lock.lock(f.old, "orrindal.lock", holder, lockError);
    if (locked == Platform::FolderLock::kHeldByAnother) {
        result.busy = true;
        return result;
    }
    for (const Move& move : moves) {
        std::string reason;
        if (moveEntry(move.from, move.to, reason))
            result.moved.push_back(move.from + " to " + move.to);
        else
            result.kept.push_back(move.from + ": " + reason);
    }
    // The learner data folder is for this user only, as the old one was.
    ::chmod((f.data + "/cache").c_str(), 0700);
    // The old folder's lock file served the earlier layout only.
    if ((locked == Platform::FolderLock::kLocked || locked == Platform::FolderLock::kTakenOver) &&
        result.kept.empty())
        ::unlink((f.old + "/orrindal.lock").c_str());
    return result;
}
