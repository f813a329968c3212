// Starts this test program again, as a child process that runs exactly one of its tests: for cases that must
// be killed mid-work, or begin with no threads and no locks held. The parent's GTEST_ settings (CTest's
// shards, filters, output files) stay with the parent, so the child runs its one test whatever shard this
// is; `extraEnv` ("NAME=value") adds what the child reads; the child's own test report, which would only
// repeat the parent's, goes to /dev/null. Descriptors without close-on-exec (a pipe the child reports
// through) are inherited.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace testsupport {

// The child's pid, or -1 (with a test failure) when it cannot start.
inline pid_t spawnSelf(const std::string& testName, const std::vector<std::string>& extraEnv = {},
                       const std::vector<std::string>& extraArgs = {}) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> args = {self, "--gtest_filter=" + testName};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("GTEST_", 0) != 0)
            env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());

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
