// Starts this test program again, as a child process that runs exactly one of its tests: for cases that must
// be killed mid-work, or begin with no threads and no locks held. The parent's GTEST_ settings (CTest's
// shards, filters, output files) stay with the parent, so the child runs its one test whatever shard this
// is; `extraEnv` ("NAME=value") adds what the child reads; the child's own test report, which would only
// repeat the parent's, goes to /dev/null. Descriptors without close-on-exec (a pipe the child reports
// through) are inherited. The child's temporary folder (TEST_TMPDIR and TMPDIR) is a new one inside this
// process's, removed when this process exits: a child ends with _exit or is killed, and what its tests made
// there would stay.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/TempFiles.h"

extern char** environ;

namespace testsupport {

// The child's pid, or -1 (with a test failure) when it cannot start.
inline pid_t spawnSelf(const std::string& testName, const std::vector<std::string>& extraEnv = {},
                       const std::vector<std::string>& extraArgs = {}) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> args = {self, "--gtest_filter=" + testName};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::string temp = testing::TempDir() + "orrchildXXXXXX";
    if (mkdtemp(temp.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for the child's temporary folder";
        return -1;
    }
    removeAtExit(temp);
    // A child that becomes another user (a superuser's test of what others may read) must still pass through
    // to the folders it opened to others, as it does in /tmp: others may pass, not list.
    chmod(temp.c_str(), 0711);
    // A variable given here replaces the inherited one (getenv finds the first of two); `extraEnv` comes
    // first.
    std::vector<std::string> own = extraEnv;
    const auto given = [&](std::string_view entry) {
        const std::string_view name = entry.substr(0, entry.find('='));
        for (const std::string& o : own)
            if (std::string_view(o).substr(0, o.find('=')) == name)
                return true;
        return false;
    };
    for (std::string folder : {"TEST_TMPDIR=" + temp + "/", "TMPDIR=" + temp})
        if (!given(folder))
            own.push_back(folder);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("GTEST_", 0) != 0 && !given(*e))
            env.emplace_back(*e);
    env.insert(env.end(), own.begin(), own.end());

    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int rc = posix_spawn(&child, self.c_str(), &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << self << " again for " << testName;
        return -1;
    }
    return child;
}

} // namespace testsupport
