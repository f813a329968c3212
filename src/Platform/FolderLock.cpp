#include "Platform/FolderLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "Platform/FileBytes.h"

namespace Platform {

namespace {

// What a lock file names: the holder's process id and start time (0 when the file is empty or older).
struct NamedHolder {
    pid_t pid = 0;
    unsigned long long startTime = 0;
};

int openLockFile(const std::string& path, int flags) {
    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// flock without waiting: 0, or the error number.
int tryLock(int fd) {
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

NamedHolder readHolder(int fd) {
    char text[64] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    NamedHolder named;
    if (got <= 0)
        return named;
    char* end = nullptr;
    named.pid = pid_t(std::strtol(text, &end, 10));
    if (end != nullptr && *end == ' ')
        named.startTime = std::strtoull(end + 1, nullptr, 10);
    return named;
}

void writeSelf(int fd) {
    const std::string text =
        std::to_string(getpid()) + " " + std::to_string(FolderLock::startTimeOf(getpid())) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size())) {
        // The lock holds all the same; only the next one's message lacks the number.
    }
}

// Whether the path still names the file open on `fd` (a take-over replaces the file).
bool stillNamesFile(int fd, const std::string& path) {
    struct stat locked {
    }, named{};
    return fstat(fd, &locked) == 0 && stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
           locked.st_ino == named.st_ino;
}

// The guard of take-overs: a second lock file, held for the few calls a take-over makes. Waits up to two
// seconds for another start's take-over; -1 when it cannot be had.
int takeGuard(const std::string& path) {
    const int guard = openLockFile(path + ".takeover", O_CREAT);
    if (guard < 0)
        return -1;
    for (int tries = 0; tries < 200; ++tries) {
        const int why = tryLock(guard);
        if (why == 0)
            return guard;
        if (why != EWOULDBLOCK)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(guard);
    return -1;
}

} // namespace

FolderLock::~FolderLock() {
    if (m_fd < 0)
        return;
    // Let go: the file names nobody, so that the next start does not take this one for a crashed holder.
    if (ftruncate(m_fd, 0) != 0) {
        // The next start then names this process as ended without letting go; nothing more.
    }
    close(m_fd); // releases the lock; the file stays for the next holder
}

unsigned long long FolderLock::startTimeOf(pid_t pid) {
    std::string text;
    ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", text); // fails (ESRCH) once the process is reaped
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // After the name: state (field 3) ... start time (field 22).
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number)
        if (!(fields >> field))
            return 0;
    return std::strtoull(field.c_str(), nullptr, 10);
}

bool FolderLock::processRuns(pid_t pid, unsigned long long startTime) {
    if (pid <= 0)
        return false;
    if (kill(pid, 0) != 0 && errno != EPERM)
        return false;
    std::string text;
    ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", text); // fails (ESRCH) once the process is reaped
    const size_t close = text.rfind(')');
    // An ended process its parent has not collected yet runs no more.
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
        return false;
    // Another process that was given the same number since.
    if (startTime != 0) {
        const unsigned long long now = startTimeOf(pid);
        if (now != 0 && now != startTime)
            return false;
    }
    return true;
}

FolderLock::Result FolderLock::lock(const std::string& folder, const std::string& fileName, pid_t& holder,
                                    std::string& error) {
    holder = 0;
    if (m_fd >= 0)
        return kLocked;
    const std::string path = folder + "/" + fileName;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = openLockFile(path, O_CREAT);
        if (fd < 0) {
            error = path + ": " + std::strerror(errno);
            return kFailed;
        }
        const int why = tryLock(fd);
        if (why == 0) {
            // Locked, unless a take-over replaced the file between the open and the lock.
            if (!stillNamesFile(fd, path)) {
                close(fd);
                continue;
            }
            const NamedHolder named = readHolder(fd);
            holder = named.pid != getpid() ? named.pid : 0;
            writeSelf(fd);
            m_fd = fd;
            return kLocked;
        }
        if (why != EWOULDBLOCK) {
            close(fd);
            error = path + ": " + std::strerror(why);
            return kFailed;
        }
        const NamedHolder named = readHolder(fd);
        close(fd);
        // A holder that runs, or one that has just locked and not yet written its number: refused.
        if (named.pid <= 0 || processRuns(named.pid, named.startTime)) {
            holder = named.pid;
            return kHeldByAnother;
        }
        // The process the file names has ended, yet something holds its lock (a child that inherited the
        // descriptor): the file is replaced, under the guard.
        const int guard = takeGuard(path);
        if (guard < 0) {
            holder = named.pid;
            return kHeldByAnother;
        }
        struct GuardRelease {
            int fd;
            ~GuardRelease() { close(fd); }
        } release{guard};
        // Looked at again under the guard: another start may have taken over meanwhile.
        fd = openLockFile(path, 0);
        if (fd >= 0) {
            if (tryLock(fd) == 0) {
                if (!stillNamesFile(fd, path)) {
                    close(fd);
                    continue;
                }
                holder = named.pid;
                writeSelf(fd);
                m_fd = fd;
                return kLocked;
            }
            const NamedHolder now = readHolder(fd);
            close(fd);
            if (now.pid != named.pid || processRuns(now.pid, now.startTime)) {
                holder = now.pid;
                return kHeldByAnother;
            }
            if (unlink(path.c_str()) != 0 && errno != ENOENT) {
                error = path + ": " + std::strerror(errno);
                return kFailed;
            }
        } else if (errno != ENOENT) {
            error = path + ": " + std::strerror(errno);
            return kFailed;
        }
        fd = openLockFile(path, O_CREAT | O_EXCL);
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // a start that needed no take-over made it meanwhile: looked at again
            error = path + ": " + std::strerror(errno);
            return kFailed;
        }
        if (tryLock(fd) != 0) {
            close(fd);
            continue;
        }
        holder = named.pid;
        writeSelf(fd);
        m_fd = fd;
        return kTakenOver;
    }
    error = path + ": the lock file kept changing";
    return kFailed;
}

} // namespace Platform
