#include "Platform/FolderWatch.h"

#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace Platform {

namespace {

// The reports of name changes; a watched folder deleted, moved or unmounted reports itself.
constexpr uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Changes a watcher may leave unasked for before it counts as having lost them.
constexpr size_t kMaxPending = 1 << 16;

} // namespace

// The process's one inotify queue and who watches what.
class FolderWatchHub {
public:
    static FolderWatchHub& get() {
        // Never destroyed: watchers of static stores may outlive any static of this file.
        static FolderWatchHub* hub = new FolderWatchHub;
        return *hub;
    }

    int watch(FolderWatch& watcher, const std::string& path) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_fd < 0) {
            if (m_failed)
                return -1;
            m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_fd < 0) {
                m_failed = true; // no queue for this process (its limits are reached): nothing is watched
                return -1;
            }
        }
        // Reports queued before this watch began go to the watchers of then, not to this one.
        readQueue();
        const int id = inotify_add_watch(m_fd, path.c_str(), kWatchedChanges);
        if (id < 0)
            return -1;
        std::vector<FolderWatch*>& watchers = m_watchers[id];
        if (std::find(watchers.begin(), watchers.end(), &watcher) == watchers.end()) {
            watchers.push_back(&watcher);
            watcher.m_watches.push_back(id);
        }
        return id;
    }

    void unwatch(FolderWatch& watcher, int id) {
        std::lock_guard<std::mutex> hold(m_lock);
        drop(watcher, id);
    }

    bool changes(FolderWatch& watcher, std::vector<FolderWatch::Change>& out) {
        std::lock_guard<std::mutex> hold(m_lock);
        readQueue();
        if (watcher.m_lost) {
            watcher.m_lost = false;
            watcher.m_pending.clear();
            while (!watcher.m_watches.empty())
                drop(watcher, watcher.m_watches.back());
            return false;
        }
        if (out.empty())
            out.swap(watcher.m_pending);
        else
            std::move(watcher.m_pending.begin(), watcher.m_pending.end(), std::back_inserter(out));
        watcher.m_pending.clear();
        return true;
    }

    void forget(FolderWatch& watcher) {
        std::lock_guard<std::mutex> hold(m_lock);
        while (!watcher.m_watches.empty())
            drop(watcher, watcher.m_watches.back());
    }

private:
    // Ends `watcher`'s watch `id`; the system's watch ends with its last watcher.
    void drop(FolderWatch& watcher, int id) {
        watcher.m_watches.erase(std::remove(watcher.m_watches.begin(), watcher.m_watches.end(), id),
                                watcher.m_watches.end());
        auto found = m_watchers.find(id);
        if (found == m_watchers.end())
            return;
        std::vector<FolderWatch*>& watchers = found->second;
        watchers.erase(std::remove(watchers.begin(), watchers.end(), &watcher), watchers.end());
        if (watchers.empty()) {
            inotify_rm_watch(m_fd, id);
            m_watchers.erase(found);
        }
    }

    // Moves every queued report to the watchers of its watch, without waiting.
    void readQueue() {
        if (m_fd < 0)
            return;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                take(*event);
            }
        }
    }

    void take(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            for (auto& [id, watchers] : m_watchers)
                for (FolderWatch* watcher : watchers)
                    watcher->m_lost = true;
            return;
        }
        auto found = m_watchers.find(event.wd);
        if (found == m_watchers.end())
            return;
        FolderWatch::Change change;
        change.watch = event.wd;
        change.folder = (event.mask & IN_ISDIR) != 0;
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            change.kind = FolderWatch::Change::kAdded;
        } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            change.kind = FolderWatch::Change::kRemoved;
        } else if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
            change.kind = FolderWatch::Change::kFolderGone;
        } else {
            return;
        }
        if (event.len > 0)
            change.name = event.name; // the system pads the name with NULs
        const std::vector<FolderWatch*> watchers = found->second;
        for (FolderWatch* watcher : watchers) {
            if (watcher->m_lost)
                continue;
            if (watcher->m_pending.size() >= kMaxPending) {
                watcher->m_lost = true;
                watcher->m_pending.clear();
                continue;
            }
            watcher->m_pending.push_back(change);
        }
        if (change.kind == FolderWatch::Change::kFolderGone) {
            // A moved folder's watch would follow it elsewhere: it ends with the report, as a deleted one's.
            for (FolderWatch* watcher : watchers)
                drop(*watcher, event.wd);
        }
    }

    std::mutex m_lock;
    int m_fd = -1;
    bool m_failed = false;
    std::unordered_map<int, std::vector<FolderWatch*>> m_watchers;
};

FolderWatch::FolderWatch() = default;

FolderWatch::~FolderWatch() {
    FolderWatchHub::get().forget(*this);
}

int FolderWatch::watch(const std::string& path) {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return -1;
    if (!reportsEveryChange(int64_t(fs.f_type))) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return FolderWatchHub::get().watch(*this, path);
}

void FolderWatch::unwatch(int watch) {
    FolderWatchHub::get().unwatch(*this, watch);
}

bool FolderWatch::changes(std::vector<Change>& out) {
    return FolderWatchHub::get().changes(*this, out);
}

bool FolderWatch::reportsEveryChange(int64_t type) {
    // Local file systems whose every change goes through this kernel, with time stamps finer than a second.
    switch (uint32_t(type)) {
    case 0xEF53u:     // ext2, ext3, ext4
    case 0x58465342u: // xfs
    case 0x9123683Eu: // btrfs
    case 0x01021994u: // tmpfs
    case 0x858458F6u: // ramfs
    case 0xF2F52010u: // f2fs
    case 0x2FC12FC1u: // zfs
    case 0x794C7630u: // overlay
    case 0xCA451A4Eu: // bcachefs
    case 0x52654973u: // reiserfs
    case 0x3153464Au: // jfs
        return true;
    default:
        return false;
    }
}

} // namespace Platform
