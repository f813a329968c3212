// Platform::FolderWatch: which names come into watched folders and go out of them, as the system reports the
// changes (inotify). The process has one queue of reports, shared by every watcher and read without waiting:
// a watcher asks for its changes before it trusts what it knows of its folders, and gets every change that
// was complete before it asked (the system queues a report before the call that made the change returns),
// whoever made it. Folders on file systems whose changes reach the queue only in part (network and user-space
// file systems, where another computer's changes are not reported) are not watched.
//
//     Platform::FolderWatch watch;
//     const int id = watch.watch("/data/store/classes");   // -1: not watched, look at the disk instead
//     std::vector<Platform::FolderWatch::Change> changes;
//     if (!watch.changes(changes)) ... // reports were lost: forget what was learned and watch again
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

class FolderWatch {
public:
    struct Change {
        enum Kind : uint8_t {
            kAdded,      // `name` came into the folder (made, or moved or renamed into it)
            kRemoved,    // `name` left the folder (deleted, or moved or renamed out of it)
            kFolderGone, // the watched folder itself was deleted or moved: the watch has ended
        };
        int watch = -1;
        Kind kind = kAdded;
        bool folder = false; // the name is a folder
        std::string name;
    };

    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts watching the folder at `path` (its names; not its sub-folders'); the watch's number, or -1 when
    // the folder is not watched (missing, not a folder, on a file system that does not report every change,
    // or the system's limits reached; errno tells). Two watchers of one folder get the same number.
    int watch(const std::string& path);
    // Stops this watcher's watch; the changes already queued for it stay.
    void unwatch(int watch);
    // Moves the changes reported since the last call (in the order they happened) to the end of `out`; false
    // when some were lost (the system's queue or this watcher's overflowed): everything this watcher learned
    // may be stale, and its watches are ended.
    bool changes(std::vector<Change>& out);

    // Whether a file system of this type reports every change of its folders (local disks and tmpfs).
    static bool reportsEveryChange(int64_t fileSystemType);

private:
    friend class FolderWatchHub;
    std::vector<Change> m_pending; // guarded by the shared queue's lock
    bool m_lost = false;
    std::vector<int> m_watches;
};

} // namespace Platform
