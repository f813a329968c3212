/*
 * Moves a few named entries out of the launch folder, then deletes what the manifest does not
 * protect there and in the resource folder. run() asks ownsLaunchDir() first, and that one answer
 * decides whether moveEntry() may remove its sources and whether deleteUnder() is reached. Both
 * the proof and the lists of protected files come from readCurrentEntries(), which turns manifest
 * entries into real paths so that they compare with the paths found on disk.
 */
#include "KelvoryApp/FileMaintenance.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "Platform/FileBytes.h"
#include "Utils/Files/ManifestFile.h"
#include "Utils/System/OS.h"
#include "Utils/Text/QXString.h"

namespace fs = std::filesystem;

namespace {

const char* const kBundleId = "org.orrindal.runtime";
const char* const kManifestName = "orrindal.man";

void debugLine(const std::string& text) {
    OS_OutputDebugString(text.c_str());
}

bool sameNoCase(const std::string& a, const std::string& b) {
    return QXString<char>(a).compareTo(QXString<char>(b)) == 0;
}

// An empty result means that the path could not be resolved, for example because it does not
// exist; the callers test for that instead of an error code.
std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Whether `path` (a real path) lies strictly inside the real folder `root`.
bool isInside(const std::string& path, const std::string& root) {
    // The slash test stops a sibling from matching: with root /opt/app, /opt/app/x is inside,
    // while /opt/app2/x and /opt/app itself are not.
    return !root.empty() && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

// Folders of the system that the program never tidies, whatever a manifest says.
bool isSystemFolder(const std::string& real) {
    static const char* const kSystem[] = {
        "/",        "/bin", "/sbin", "/usr",  "/usr/bin", "/usr/sbin", "/usr/local", "/usr/local/bin",
        "/usr/lib", "/etc", "/opt",  "/home", "/tmp"};
    // An empty path, which is how realPath() reports failure, counts as a system folder, so an
    // unresolvable folder is refused too. The whole path must match: /opt is refused, /opt/app is
    // not.
    return real.empty() || std::any_of(std::begin(kSystem), std::end(kSystem),
                                       [&](const char* folder) { return real == folder; });
}

using RealPathSet = std::set<QXString<char>, caseLess>;

// The manifest's CURRENT entries, by location, as real paths (entries that cannot be resolved left out).
bool readCurrentEntries(const FileMaintenance::Folders& f, RealPathSet& all, RealPathSet& resources,
                        bool& listsExecutable) {
    listsExecutable = false;
    const std::string path = f.resourceDir + "/" + kManifestName;
    struct stat info {};
    // lstat() looks at the entry itself, so a manifest that is a symbolic link is refused even
    // when it points to a regular file.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    ManifestFileEntry::setDirectories(f.launchDir.c_str(), f.dataDir.c_str(), f.resourceDir.c_str(),
                                      f.cacheDir.c_str());
    ManifestFile manifest;
    manifest.parseFile(path.c_str());
    if (manifest.m_parseError)
        return false;
    ManifestFile::StatusMap groups;
    manifest.getFilesByStatus(groups);
    const auto current = groups.find(ManifestFileEntry::kCurrent);
    // Without a CURRENT entry the manifest counts as unusable, so it cannot prove ownership.
    if (current == groups.end() || current->second.empty())
        return false;
    for (auto [name, entry] : current->second) {
        // An entry whose file is missing (or differs in letter case) still names its place: the real
        // folder and the entry's own name, compared without regard to case.
        const std::string path(entry.fullPath());
        std::string real = realPath(path);
        if (real.empty() && !path.empty()) {
            const std::string folder = realPath(fs::path(path).parent_path().string());
            if (!folder.empty())
                real = folder + "/" + fs::path(path).filename().string();
        }
        if (real.empty())
            continue;
        all.insert(QXString<char>(real));
        if (entry.m_location == ManifestFileEntry::kResourceDir)
            resources.insert(QXString<char>(real));
        // The executable must match letter for letter and at kAppDir, a stricter test than the
        // sets' comparison without regard to case, because this flag is what proves ownership.
        if (entry.m_location == ManifestFileEntry::kAppDir && real == f.exeRealPath)
            listsExecutable = true;
    }
    return true;
}

// Deletes the regular files under `root` (a real folder) that `keep` does not protect, never following a
// symbolic link, then removes the sub-folders that these deletions emptied. `announce` gets the count first.
template <class Keep, class Announce, class Report>
void deleteUnder(const std::string& root, Keep keep, Announce announce, Report report) {
    // The paths are gathered before anything is deleted, so the folder tree does not change under
    // the iterator. An error ends the walk, and the files found up to then are still handled.
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        // symlink_status() describes a link rather than its target, so linked files are not
        // listed; the iterator does not enter linked folders by default.
        const fs::file_status status = it->symlink_status(error);
        if (error)
            break;
        if (fs::is_regular_file(status))
            files.push_back(it->path().string());
    }
    // This counts every regular file found, including those that `keep` protects further down.
    announce(files.size());
    std::set<std::string> emptied;
    for (const std::string& file : files) {
        // The file's real place: its folder resolved, its own name kept (it is no link).
        const fs::path path(file);
        const std::string real = realPath(path.parent_path().string()) + "/" + path.filename().string();
        struct stat info {};
        // The file is looked at again just before deletion, since it may have gone or changed type
        // since the walk.
        if (!isInside(real, root) || ::lstat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            keep(real))
            continue;
        report(real);
        // Each folder above a deleted file is noted, up to but excluding root: for /a/b/c/x under
        // /a these are /a/b/c and /a/b. In the sorted set a parent precedes its sub-folders, so
        // walking it backwards meets the deepest first.
        if (::unlink(real.c_str()) == 0)
            for (fs::path folder = fs::path(real).parent_path(); isInside(folder.string(), root);
                 folder = folder.parent_path())
                emptied.insert(folder.string());
    }
    // Deepest first, so that a folder emptied by removing its sub-folders goes too.
    for (auto it = emptied.rbegin(); it != emptied.rend(); ++it)
        ::rmdir(it->c_str()); // fails, harmlessly, on a folder that still holds anything
}

struct Move {
    std::string target;
    bool directory;
};

// Brings one entry of the launch folder to its target folder. The source is removed only when
// `owned` is true; otherwise the entry is copied and the original stays.
void moveEntry(const std::string& name, const Move& move, const std::string& launchDir, bool owned) {
    const std::string source = launchDir + "/" + name;
    const std::string target = move.target + "/" + name;
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        return;
    std::error_code error;
    if (move.directory) {
        // A target folder that exists already is left as it is, so a folder is brought over once
        // and never merged into.
        if (!S_ISDIR(info.st_mode) || fs::is_directory(target, error))
            return;
        if (!fs::create_directories(target, error) && error)
            return;
        debugLine("Preparing to move files from " + source + " to " + target + " folder for " + kBundleId);
        for (const auto& entry : Platform::FolderEntries(source, error)) {
            if (!entry.is_regular_file(error) || entry.is_symlink(error))
                continue;
            const std::string to = target + "/" + entry.path().filename().string();
            // copy_file() returns false when it skips an existing file or fails, so a source is
            // unlinked only after its own copy succeeded. Sub-folders and links are not copied,
            // and whatever stays behind makes the rmdir() below fail.
            if (fs::copy_file(entry.path(), to, fs::copy_options::skip_existing, error) && owned)
                ::unlink(entry.path().c_str());
        }
        if (owned)
            ::rmdir(source.c_str()); // only when the move emptied it
        return;
    }
    if (!S_ISREG(info.st_mode))
        return;
    // The file already in the target folder wins; in an owned folder the leftover source is
    // dropped without being copied.
    if (fs::exists(target, error)) {
        if (owned)
            ::unlink(source.c_str());
        return;
    }
    debugLine("Preparing to move " + source + " to " + target + " for " + kBundleId);
    if (fs::copy_file(source, target, fs::copy_options::overwrite_existing, error) && owned)
        ::unlink(source.c_str());
}

} // namespace

FileMaintenance::Folders FileMaintenance::current() {
    Folders f;
    // `text` is reused as the buffer for several calls, so each result is copied into its own
    // string before the next call.
    QXString<char> dir, exe, text;
    OS_GetLaunchedDir(dir, exe);
    f.launchDir = std::string(dir);
    f.exeName = std::string(exe);
    f.dataDir = std::string(OS_GetSystemAppDataDir(text));
    f.cacheDir = std::string(OS_GetSystemAppCacheDir(text));
    f.resourceDir = std::string(OS_GetAppResourceDir(text));
    f.exeRealPath = realPath("/proc/self/exe");
    f.configDir = std::string(OS_GetSystemAppConfigDir(text));
    f.logDir = std::string(OS_GetSystemAppLogDir(text));
    return f;
}

bool FileMaintenance::ownsLaunchDir(const Folders& f) {
    return ownershipProblem(f).empty();
}

// The launch folder is judged before the manifest is read, and the first failed test gives the
// sentence. An unresolvable launch folder ends at the system folder test, where the message falls
// back to the unresolved path.
std::string FileMaintenance::ownershipProblem(const Folders& f) {
    const std::string root = realPath(f.launchDir);
    if (isSystemFolder(root))
        return "the program runs from " + (root.empty() ? f.launchDir : root) +
               ", a folder of the system, which it never changes";
    if (f.exeRealPath.empty() || !isInside(f.exeRealPath, root))
        return "the program file " + f.exeRealPath + " is not in " + root;
    const std::string manifest = f.resourceDir + "/" + kManifestName;
    struct stat info {};
    if (::lstat(manifest.c_str(), &info) != 0)
        return manifest + " is missing (the manifest that lists the program's files and so proves that its " +
               "folder is the program's own)";
    RealPathSet all, resources;
    bool listsExecutable = false;
    if (!readCurrentEntries(f, all, resources, listsExecutable))
        return manifest + " is not a manifest the program reads, or lists no CURRENT file";
    if (!listsExecutable)
        return manifest + " does not list the program " + f.exeRealPath + " as CURRENT at location APP";
    return {};
}

bool FileMaintenance::run(const Folders& f) {
    // Decided before the moves, so a manifest that this run copies into the resource folder can
    // prove ownership only from the next run on.
    const bool owned = ownsLaunchDir(f);
    // The move table, in ascending name order.
    std::map<std::string, Move> moves;
    if (!sameNoCase(f.launchDir, f.dataDir)) {
        moves["QX.ini"] = {f.configDir.empty() ? f.dataDir : f.configDir, false};
        moves["Orrindal.log"] = {f.logDir.empty() ? f.dataDir : f.logDir, false};
    }
    if (!sameNoCase(f.launchDir, f.resourceDir)) {
        moves[kManifestName] = {f.resourceDir, false};
        moves["Fonts"] = {f.resourceDir, true};
    }
    // The order is by byte value, capitals first: "Fonts", "Orrindal.log", "QX.ini",
    // "orrindal.man".
    for (const auto& [name, move] : moves)
        moveEntry(name, move, f.launchDir, owned);

    if (!owned) {
        debugLine(std::string("Skipping the clearing and pruning of ") + f.launchDir +
                  ": no manifest there proves the folder is ours, for " + kBundleId);
        return true;
    }
    RealPathSet all, resources;
    bool listsExecutable = false;
    readCurrentEntries(f, all, resources, listsExecutable);
    const std::string root = realPath(f.launchDir);
    // This pass protects CURRENT entries of every location, so resource files listed in the
    // manifest survive even when the resource folder lies inside the launch folder.
    deleteUnder(
        root,
        [&](const std::string& real) {
            return real == f.exeRealPath || sameNoCase(real, root + "/" + f.exeName) ||
                   all.count(QXString<char>(real)) != 0;
        },
        [&](size_t count) {
            // The running executable lies in this tree, so a count of 1 normally means that it is
            // alone and nothing is logged.
            if (count >= 2)
                debugLine("Preparing to delete " + std::to_string(count) + " files from MacOS folder for " +
                          kBundleId);
        },
        [](const std::string&) {});

    // When both folders are one, the pass above has already cleared it. Pruning again with the
    // narrower `resources` set would delete CURRENT entries that belong to other locations.
    if (sameNoCase(f.launchDir, f.resourceDir)) {
        debugLine(std::string("Skipping the prune of the Resources folder for ") + kBundleId);
        return true;
    }
    const std::string resourceRoot = realPath(f.resourceDir);
    // With no resource entries, `keep` would protect nothing but the executable and the whole
    // folder would be emptied, so the prune is skipped.
    if (isSystemFolder(resourceRoot) || resources.empty())
        return true;
    debugLine(std::string("Preparing to prune the Resources folder for ") + kBundleId);
    deleteUnder(
        resourceRoot,
        [&](const std::string& real) {
            return real == f.exeRealPath || resources.count(QXString<char>(real)) != 0;
        },
        [](size_t) {},
        [](const std::string& real) {
            debugLine("Removing extra files from Resources folder tree: '" + real + "'\n");
        });
    return true;
}
