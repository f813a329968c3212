// Platform::FolderLock: one process at a time on a folder. An advisory lock (flock) on a file in the folder,
// held for as long as the object lives; the file keeps the holder's process id (and start time) for the
// message of the next one, and is emptied when the holder lets go. The system drops the lock when the holder
// ends, however it ends, so a crash leaves no stale lock; the descriptor is close-on-exec, and children
// forked without exec close it (Platform::PrepareForkedChildren), so no child keeps it.
//
// A lock still held although the process the file names has ended (a child that inherited the descriptor
// outlived it) is taken over: the file is replaced by a new one, which is locked, under a second lock file
// that keeps two starts from taking over at once.
#pragma once

#include <string>
#include <sys/types.h>

namespace Platform {

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum Result {
        // Locked. `holder` names the process the file still named when it had not let go (it ended without
        // releasing: a crash, a kill), 0 when none did.
        kLocked,
        // Locked by taking over a lock that an ended process was named for while something still held it;
        // `holder` is that process.
        kTakenOver,
        // Another process that runs holds it; `holder` is its id (0 when it cannot be read).
        kHeldByAnother,
        // No lock: the system's reason in `error`.
        kFailed,
    };
    // Locks `folder`/`fileName` (made when missing, owner-only).
    Result lock(const std::string& folder, const std::string& fileName, pid_t& holder, std::string& error);
    bool held() const noexcept { return m_fd >= 0; }

    // Whether the process of that id and start time (0: any) still runs. Start times are the kernel's, in
    // clock ticks since boot (the 22nd field of /proc/<pid>/stat).
    static bool processRuns(pid_t pid, unsigned long long startTime);
    // This process's start time in that unit; 0 when it cannot be read.
    static unsigned long long startTimeOf(pid_t pid);

private:
    int m_fd = -1;
};

} // namespace Platform
