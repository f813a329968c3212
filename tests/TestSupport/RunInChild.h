// Runs a part of a test in a process of its own, started with exec (SelfProcess.h: this test program running
// only the current test), never in a child forked off the test process: such a child holds every lock another
// thread of the test process (a server's, a pool's, a logger's, the allocator's) held at the fork, and waits
// for ever on the first it needs.
//
// The new process runs the test from its start (its own fixture, listeners and objects: what `body` uses
// there is the new process's own) up to the same call, which there runs `body` and ends the process with its
// result; earlier calls of the same test give 0 there without running. The body may also end the process
// itself
// (_exit, a signal). `shared` hands values of this process to the
// new one (sharedValue there: an endpoint of this process's server, a descriptor of a pipe this process
// reads, which the new process inherits when it is not close-on-exec).
//
//     const int status = testsupport::runInChild([&] { return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : 1;
//     }); EXPECT_EQ(status, 0); // the body's result, or 128 + the signal that ended the process
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/SelfProcess.h"

namespace testsupport {

// In the process runInChild started: the value this process was handed under `name` ("" elsewhere).
inline std::string sharedValue(const std::string& name) {
    const char* value = std::getenv(("ORR_CHILD_SHARED_" + name).c_str());
    return value != nullptr ? value : "";
}

inline int runInChild(const std::function<int()>& body,
                      const std::vector<std::pair<std::string, std::string>>& shared = {}) {
    // The calls of the current test so far, this one included.
    static std::string s_test;
    static int s_calls = 0;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
    if (name != s_test) {
        s_test = name;
        s_calls = 0;
    }
    const int call = ++s_calls;

    if (const char* report = std::getenv("ORR_RUN_IN_CHILD_REPORT")) {
        const char* wanted = std::getenv("ORR_RUN_IN_CHILD_CALL");
        if (wanted == nullptr || std::atoi(wanted) != call)
            return 0; // another call's process
        // Reached: whatever ends the body (its return, its own _exit, a signal) is the process's status.
        (void)!::write(std::atoi(report), "r", 1);
        ::close(std::atoi(report));
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        std::fflush(nullptr);
        ::_exit(status);
    }
    if (test == nullptr) {
        ADD_FAILURE() << "runInChild runs inside a test";
        return 97;
    }
    // The new process says through this pipe that it reached the body: a test it did not reach ends with 0
    // too.
    int report[2];
    if (::pipe(report) != 0) {
        ADD_FAILURE() << "no pipe for the child's report";
        return 97;
    }
    ::fcntl(report[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> env{"ORR_RUN_IN_CHILD_REPORT=" + std::to_string(report[1]),
                                 "ORR_RUN_IN_CHILD_CALL=" + std::to_string(call)};
    for (const auto& [key, value] : shared)
        env.push_back("ORR_CHILD_SHARED_" + key + "=" + value);
    const pid_t child = spawnSelf(name, env);
    ::close(report[1]);
    std::string said;
    char buffer[32];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno != EINTR)
            break;
        if (got > 0)
            said.append(buffer, size_t(got));
    }
    ::close(report[0]);
    if (child < 0)
        return 97;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (said.empty()) {
        ADD_FAILURE() << name << " did not reach its part in the child process (status " << status << ")";
        return 96;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 97;
}

} // namespace testsupport
