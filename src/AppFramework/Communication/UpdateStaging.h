// UpdateStaging: puts an update's files in place all or nothing. Each new or changed file is first copied,
// whole and checked against its SHA-256 digest, to a temporary file in its target's folder (created
// exclusively, flushed to the disk, mode 0755 for executables, else 0644, under the process's umask). Then a
// journal "staging.journal" in the backup folder lists every rename, and the switch runs: each existing
// target moves aside to "<target>.orrindal-old" and its temporary file takes its place; files to remove move
// aside last. The first failure undoes every step done, in reverse. When all renames are done the journal is
// marked committed and the old copies move into the backup folder (by entry name); then the journal goes. A
// journal left by a killed run is rolled back by recover() (or, once committed, finished), so the install
// tree is either the old one or the new one.
//
// Only targets below an allowed root are written; no symbolic link is followed on the way (a link among the
// folders, or at the target, fails the staging); missing folders are made with mode 0755.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Utils/Text/QXString.h"

class AssetFileHandle;

class UpdateStaging {
public:
    // `backupDir` receives the journal and the old copies; it is made when missing.
    explicit UpdateStaging(std::string backupDir);
    // Removes temporary files that never took their target's place.
    ~UpdateStaging();
    UpdateStaging(const UpdateStaging&) = delete;
    UpdateStaging& operator=(const UpdateStaging&) = delete;

    // A folder below which targets may lie (the folder itself must exist and is trusted).
    void allowRoot(const std::string& root);
    // A folder of the installation that may not be written, and why: a target below it fails with
    // "Outside the installation's folders: <target> (<reason>)".
    void refuseRoot(const std::string& root, const std::string& reason);

    // Copies the handle's whole content to a temporary file beside `target`; the bytes must hash to
    // `sha256` (64 lower-case hexadecimal digits). `name` is the entry's name, under which an old copy goes
    // into the backup folder. False, logged, on any failure (nothing is left behind).
    bool addFile(AssetFileHandle& handle, const std::string& target, const std::string& name, bool executable,
                 const QXString<char>& sha256);
    // Marks an existing `target` for removal (moved into the backup folder under `name`); a target that does
    // not exist is skipped. False when it lies outside the allowed roots or under a symbolic link.
    bool addRemoval(const std::string& target, const std::string& name);

    // The switch; true when every rename was done and the old copies went to the backup folder. On failure
    // the tree is as it was and the result is false.
    bool commit();

    const std::string& backupDir() const noexcept { return m_backupDir; }
    const std::string& lastError() const noexcept { return m_error; }

    // Rolls back (or, when committed, finishes) a journal left in `backupDir` by a killed run; true when
    // there was none or it was dealt with. A journal naming a file or folder outside `allowedRoots` (the
    // roots the switch was allowed), or one reached through a symbolic link, is refused whole: false,
    // nothing touched.
    static bool recover(const std::string& backupDir, const std::vector<std::string>& allowedRoots);
    static std::string journalPath(const std::string& backupDir);

    // Test seam: called before the switch's rename number `step` (0, 1, ...); false makes that rename fail.
    static inline std::function<bool(int step)> sm_beforeRename;

    // Copies the handle's content into a new file at `path` (temporary file and rename, never truncating in
    // place), mode 0755 when `executable`, else 0644 under the umask. False on any failure.
    static bool copyInto(AssetFileHandle& handle, const std::string& path, bool executable);

private:
    struct Item {
        char kind = 'F'; // 'F' a file put in place, 'D' a file removed
        std::string target;
        std::string temp;
        bool hadOld = false;
        std::string name;
    };

    bool checkTarget(const std::string& target);
    bool fail(const std::string& text);
    bool writeJournal(bool committed) const;
    void moveOldCopiesToBackup(const std::vector<Item>& items) const;

    std::string m_backupDir;
    std::vector<std::string> m_roots;
    std::vector<std::pair<std::string, std::string>> m_refused; // root, reason
    std::vector<Item> m_items;
    std::vector<std::string> m_madeFolders; // made for the new files, outermost first
    std::string m_error;
};
