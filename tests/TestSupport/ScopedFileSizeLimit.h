// Makes every write of this process past `bytes` into any file fail with EFBIG (a full disk in miniature:
// RLIMIT_FSIZE, with SIGXFSZ ignored), for the length of a test; the previous limit and signal handling come
// back afterwards. Needs no privileges and no special file system.
#pragma once

#include <csignal>

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace testsupport {

class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
            ADD_FAILURE() << "getrlimit failed";
        struct rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ADD_FAILURE() << "setrlimit failed";
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    struct rlimit m_previous {};
    void (*m_previousHandler)(int) = SIG_DFL;
};

} // namespace testsupport
