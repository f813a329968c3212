// Small disks for tests of a full or read-only drive: a tmpfs of a given size mounted over a folder of the
// test, then filled to the last byte (writes fail with ENOSPC) or made read-only (EROFS). The mounts live in
// a mount namespace of the calling thread's own, which every program it starts from then on shares (Xvfb, the
// course server, the program); the machine's own mounts never change, and the thread goes back to the
// namespace it came from when the object ends. Needs root, as CI has it; ok() and why() say whether it could
// be made.
//
//     testsupport::SmallDisk disk;
//     if (!disk.ok()) GTEST_SKIP() << disk.why();
//     ASSERT_TRUE(disk.mount(m_home.cacheHome(), 4 << 20)) << disk.why();
//     ASSERT_TRUE(disk.fill(m_home.cacheHome())) << disk.why();    // full: ENOSPC from the next write
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class SmallDisk {
public:
    SmallDisk() {
        if (::geteuid() != 0) {
            m_why = "mounting a small disk needs root";
            return;
        }
        // Entering a mount namespace again sets the thread's root and working folder to that namespace's own:
        // under chroot (a fresh root of CI's) they are taken back from these.
        m_root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_home = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (m_root < 0 || m_cwd < 0 || m_home < 0 || ::unshare(CLONE_NEWNS) != 0) {
            m_why = std::string("no mount namespace of its own can be made: ") + std::strerror(errno);
            return;
        }
        // Nothing mounted here reaches the machine's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = std::string("the mounts cannot be made private: ") + std::strerror(errno);
            leave();
        }
    }
    ~SmallDisk() {
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        leave();
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }

    // A tmpfs of `bytes` over `folder` (made when missing).
    bool mount(const std::filesystem::path& folder, size_t bytes) {
        if (!ok())
            return false;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return fail("cannot mount a tmpfs on " + folder.string());
        m_mounts.push_back(folder.string());
        return true;
    }
    // Writes a filler file in `folder` until the drive has no block left.
    bool fill(const std::filesystem::path& folder) {
        const std::string path = (folder / ".filler").string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail("cannot make " + path);
        const std::vector<char> block(64 * 1024, 'x');
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n > 0)
                continue;
            const int error = errno;
            ::close(fd);
            if (n < 0 && error == ENOSPC)
                return true;
            errno = error;
            return fail("cannot fill " + folder.string());
        }
    }
    // Mounts the tmpfs over `folder` again read-only.
    bool readOnly(const std::filesystem::path& folder) {
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return fail("cannot make " + folder.string() + " read-only");
        return true;
    }

private:
    bool fail(const std::string& what) {
        m_why = what + ": " + std::strerror(errno);
        return false;
    }
    void leave() {
        if (m_home >= 0) {
            if (::setns(m_home, CLONE_NEWNS) == 0 && m_root >= 0 && ::fchdir(m_root) == 0 &&
                ::chroot(".") == 0 && m_cwd >= 0)
                (void)::fchdir(m_cwd);
            ::close(m_home);
            m_home = -1;
        }
        for (int* fd : {&m_root, &m_cwd})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    std::string m_why;
    int m_home = -1;
    int m_root = -1;
    int m_cwd = -1;
    std::vector<std::string> m_mounts;
};

} // namespace testsupport
