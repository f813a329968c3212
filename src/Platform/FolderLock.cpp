#include "Platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Platform {

FolderLock::~FolderLock() {
    if (m_fd >= 0)
        close(m_fd); // releases the lock; the file stays for the next holder
}

FolderLock::Result FolderLock::lock(const std::string& folder, const std::string& fileName, pid_t& holder,
                                    std::string& error) {
    holder = 0;
    if (m_fd >= 0)
        return kLocked;
    const std::string path = folder + "/" + fileName;
    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return kFailed;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int why = errno;
        if (why == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t got = pread(fd, text, sizeof text - 1, 0);
            if (got > 0)
                holder = pid_t(std::strtol(text, nullptr, 10));
            close(fd);
            return kHeldByAnother;
        }
        close(fd);
        error = path + ": " + std::strerror(why);
        return kFailed;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        // The lock holds all the same; only the next one's message lacks the number.
    }
    m_fd = fd;
    return kLocked;
}

} // namespace Platform
