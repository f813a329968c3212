// Platform::FolderLock: one process at a time on a folder. An advisory lock (flock) on a file in the folder,
// held for as long as the object lives; the file keeps the holder's process id for the message of the next
// one. The system drops the lock when the holder ends, however it ends, so a crash leaves no stale lock.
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

    enum Result { kLocked, kHeldByAnother, kFailed };
    // Locks `folder`/`fileName` (made when missing, owner-only). kHeldByAnother with the holder's process id
    // in `holder` (0 when it cannot be read); kFailed with the system's reason in `error`.
    Result lock(const std::string& folder, const std::string& fileName, pid_t& holder, std::string& error);
    bool held() const noexcept { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace Platform
