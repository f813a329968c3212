#include "Res/Files/ASFileSystemNames.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// How long ago a file's change time must lie before its first bytes are kept: more than any file system's
// step of time stamps that the watch accepts, so that a later change cannot leave the change time as it was.
constexpr int64_t kSettledNs = 50'000'000;

int64_t nanoseconds(const timespec& t) {
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string_view folderPart(std::string_view name) {
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

std::string_view leafPart(std::string_view name) {
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// A component "." reaches a folder under a second name: such names are left to the disk.
bool hasDotComponent(std::string_view name) {
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == ".")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

ASFileSystemNames::ASFileSystemNames(std::string root) : m_root(std::move(root)) {}

ASFileSystemNames::Held ASFileSystemNames::held(std::string_view name) {
    if (!m_usable || name.empty() || hasDotComponent(name))
        return Held::kUnknown;
    takeChanges();
    Folder* listed = folder(folderPart(name));
    if (!listed)
        return Held::kUnknown;
    if (listed->watch < 0)
        return Held::kAbsent;
    const std::string_view leaf = leafPart(name);
    if (listed->names.find(leaf) == listed->names.end())
        return Held::kAbsent;
    static thread_local std::string sidecar;
    sidecar.assign(kSidecarPrefix).append(leaf);
    return listed->names.find(std::string_view(sidecar)) == listed->names.end() ? Held::kComplete
                                                                                : Held::kUnfinished;
}

void ASFileSystemNames::takeChanges() {
    m_changes.clear();
    if (!m_watch.changes(m_changes)) {
        // Changes were lost: nothing learned can be trusted (the watches have ended).
        m_folders.clear();
        m_byWatch.clear();
        return;
    }
    for (const Platform::FolderWatch::Change& change : m_changes) {
        auto watched = m_byWatch.find(change.watch);
        if (watched == m_byWatch.end())
            continue;
        const std::string path = watched->second;
        if (change.kind == Platform::FolderWatch::Change::kFolderGone) {
            dropBelow(path);
            continue;
        }
        auto listed = m_folders.find(path);
        if (listed == m_folders.end())
            continue;
        if (change.kind == Platform::FolderWatch::Change::kAdded)
            listed->second.names[change.name] = File(); // a new file: nothing kept of the old one
        else
            listed->second.names.erase(change.name);
        // A folder that comes or goes takes what was known of it and below it (a missing folder's record
        // too).
        if (change.folder)
            dropBelow(path.empty() ? change.name : path + "/" + change.name);
    }
}

ASFileSystemNames::Folder* ASFileSystemNames::folder(std::string_view path) {
    auto known = m_folders.find(path);
    if (known != m_folders.end())
        return known->second.watch == -2 ? nullptr : &known->second;
    if (!path.empty()) {
        Folder* above = folder(folderPart(path));
        if (!above)
            return nullptr;
        // Below a missing folder, or not named in the folder above: missing, until the watch above reports
        // the name.
        if (above->watch < 0 || above->names.find(leafPart(path)) == above->names.end())
            return &m_folders.emplace(std::string(path), Folder()).first->second;
    }
    const std::string full = path.empty() ? m_root : m_root + "/" + std::string(path);
    // Watched first, listed second: a change between the two is reported, never lost.
    const int watch = m_watch.watch(full);
    if (watch < 0) {
        const int why = errno;
        if (path.empty()) {
            // A root on a file system that does not report every change, or no watch to be had: the disk
            // answers from now on. A missing root is looked for again next time.
            if (why != ENOENT)
                m_usable = false;
            return nullptr;
        }
        Folder record;
        // Gone since the folder above was listed, or a file where a folder was expected: missing. Anything
        // else (another file system mounted here, the system's limits): the disk answers, until the name
        // changes in the folder above.
        record.watch = why == ENOENT || why == ENOTDIR ? -1 : -2;
        Folder& made = m_folders.emplace(std::string(path), std::move(record)).first->second;
        return made.watch == -2 ? nullptr : &made;
    }
    if (m_byWatch.count(watch) != 0) {
        // The same folder under another name (a link): it stays with its first name.
        Folder record;
        record.watch = -2;
        m_folders.emplace(std::string(path), std::move(record));
        return nullptr;
    }
    Folder listed;
    listed.watch = watch;
    DIR* dir = ::opendir(full.c_str());
    if (!dir) {
        m_watch.unwatch(watch);
        listed.watch = -2;
        m_folders.emplace(std::string(path), std::move(listed));
        return nullptr;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        listed.names.emplace(entry->d_name, File());
    }
    ::closedir(dir);
    m_byWatch.emplace(watch, std::string(path));
    return &m_folders.emplace(std::string(path), std::move(listed)).first->second;
}

void ASFileSystemNames::dropBelow(const std::string& path) {
    std::vector<std::string> gone;
    for (const auto& [listed, record] : m_folders)
        if (path.empty() || listed == path ||
            (listed.size() > path.size() && listed.compare(0, path.size(), path) == 0 &&
             listed[path.size()] == '/'))
            gone.push_back(listed);
    for (const std::string& listed : gone) {
        auto found = m_folders.find(listed);
        if (found->second.watch >= 0) {
            m_byWatch.erase(found->second.watch);
            m_watch.unwatch(found->second.watch);
        }
        m_folders.erase(found);
    }
}

ASFileSystemNames::File* ASFileSystemNames::file(std::string_view name) {
    auto listed = m_folders.find(folderPart(name));
    if (listed == m_folders.end() || listed->second.watch < 0)
        return nullptr;
    auto found = listed->second.names.find(leafPart(name));
    return found == listed->second.names.end() ? nullptr : &found->second;
}

int32_t ASFileSystemNames::head(std::string_view name, const struct stat& status, unsigned char* out,
                                int32_t capacity) {
    File* kept = file(name);
    if (!kept || !kept->headKept)
        return -1;
    if (kept->device != status.st_dev || kept->inode != status.st_ino || kept->size != status.st_size ||
        !sameTime(kept->modified, status.st_mtim) || !sameTime(kept->changed, status.st_ctim)) {
        kept->headKept = false;
        return -1;
    }
    const int32_t length = std::min<int32_t>(kept->headLength, capacity);
    std::memcpy(out, kept->head, size_t(length));
    return length;
}

void ASFileSystemNames::rememberHead(std::string_view name, const struct stat& status,
                                     const unsigned char* bytes, int32_t length) {
    File* kept = file(name);
    if (!kept || length < 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (nanoseconds(status.st_ctim) > nanoseconds(now) - kSettledNs)
        return;
    kept->headKept = true;
    kept->headLength = uint8_t(std::min<int32_t>(length, kHeadBytes));
    std::memcpy(kept->head, bytes, kept->headLength);
    kept->device = status.st_dev;
    kept->inode = status.st_ino;
    kept->size = status.st_size;
    kept->modified = status.st_mtim;
    kept->changed = status.st_ctim;
}

void ASFileSystemNames::forgetHead(std::string_view name) {
    if (File* kept = file(name))
        kept->headKept = false;
}

void ASFileSystemNames::forget() {
    dropBelow(std::string());
}

size_t ASFileSystemNames::listedFolders() const {
    return size_t(std::count_if(m_folders.begin(), m_folders.end(),
                                [](const auto& entry) { return entry.second.watch >= 0; }));
}
