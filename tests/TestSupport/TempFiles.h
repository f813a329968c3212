// What a test process made in the temporary folder and keeps until it exits: files written for a test
// (writeTempFile), folders kept for the whole process (a suite's shared folder, certificates made once), the
// temporary folder of each process started from it (SelfProcess.h). They are removed, with everything in
// them, when the process exits normally; a process that is killed leaves its own behind, so a process it
// started gets a folder of its own inside the starter's, which the starter removes. Without this every run of
// the tests left a few hundred files in /tmp, some with keys in them.
//
// Only the process that registered a path removes it: a child forked off it that calls exit leaves the paths
// to their owner.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

namespace detail {

class TempRegistry {
public:
    static TempRegistry& instance() {
        static TempRegistry registry;
        return registry;
    }
    void add(const std::string& path) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_paths.push_back(path);
    }
    void forget(const std::string& path) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_paths.erase(std::remove(m_paths.begin(), m_paths.end(), path), m_paths.end());
    }
    ~TempRegistry() {
        if (getpid() != m_owner)
            return;
        std::lock_guard<std::mutex> hold(m_lock);
        for (const std::string& path : m_paths) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }

private:
    TempRegistry() = default;
    std::mutex m_lock;
    std::vector<std::string> m_paths;
    const pid_t m_owner = getpid();
};

// Made as the test program starts (before any test's own statics), so that it is destroyed after everything
// that may still use the paths at exit.
inline TempRegistry& g_tempRegistry = TempRegistry::instance();

} // namespace detail

// Removes `path` (a file, or a folder with everything in it) when this process exits normally.
inline void removeAtExit(const std::string& path) {
    detail::TempRegistry::instance().add(path);
}

// For a path removed already by its owner: leaves it alone at exit, where another process may have taken the
// name by then.
inline void forgetAtExit(const std::string& path) {
    detail::TempRegistry::instance().forget(path);
}

} // namespace testsupport
