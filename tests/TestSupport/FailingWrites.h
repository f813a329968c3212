// Writes that fail as a full, failing, read-only or forbidden drive makes them fail, without such a drive:
// `work` runs on a thread of its own on which the kernel refuses, with the given error number, every call
// that opens a file for writing or creating it, writes at a position (pwrite, as databases write), truncates,
// allocates, flushes, renames, links or makes a folder (a seccomp filter of that thread only). Plain write
// and writev pass, since the sanitizers write to pipes of their own through them; a file opened for writing
// within the work never gets that far. Reads go through, and every other thread of the test is untouched. The
// error reaches the code under test exactly as the kernel reports a real one.
//
//     testsupport::withFailingWrites(ENOSPC, [&] { store->done({handle}); });
//
// A filter cannot be taken back, which is why the work has a thread of its own (threads it starts inherit
// it).
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Runs `work` with every file write of its thread failing with `error`; false, with the reason in `why`,
// when the filter cannot be installed (the work did not run).
inline bool withFailingWrites(int error, const std::function<void()>& work, std::string* why = nullptr) {
    const unsigned refuse = SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA);
    const unsigned writingOpen = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
    // Calls refused whatever their arguments.
    const std::vector<int> refused = {
        SYS_pwrite64, SYS_pwritev,   SYS_pwritev2, SYS_ftruncate, SYS_truncate,        SYS_fallocate,
        SYS_fsync,    SYS_fdatasync, SYS_rename,   SYS_renameat,  SYS_renameat2,       SYS_link,
        SYS_linkat,   SYS_mkdir,     SYS_mkdirat,  SYS_creat,     SYS_copy_file_range, SYS_sync_file_range};
    std::vector<sock_filter> program;
    auto add = [&program](sock_filter f) { program.push_back(f); };
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (int call : refused) {
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
        add(BPF_STMT(BPF_RET | BPF_K, refuse));
    }
    // open(path, flags) and openat(dir, path, flags): refused when the flags write or create.
    const struct {
        int call;
        size_t flags;
    } opens[] = {{SYS_open, offsetof(seccomp_data, args[1])}, {SYS_openat, offsetof(seccomp_data, args[2])}};
    for (const auto& open : opens) {
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(open.call), 0, 4));
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(open.flags)));
        add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, writingOpen, 0, 1));
        add(BPF_STMT(BPF_RET | BPF_K, refuse));
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    }
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

    bool installed = false;
    std::string reason;
    std::thread worker([&] {
        sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0) {
            reason = std::string("no seccomp filter can be installed: ") + std::strerror(errno);
            return;
        }
        installed = true;
        work();
    });
    worker.join();
    if (why)
        *why = reason;
    return installed;
}

} // namespace testsupport
