// Helpers for tests of threaded code: the number of threads the kernel reports for this process, and waiting
// for a condition with a generous time-out instead of sleeping a fixed time.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <dirent.h>

namespace testsupport {

// The threads of this process, counted in /proc/self/task.
inline int threadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    int count = 0;
    while (struct dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

// The thread count to compare later counts with. One thread is started and joined first, so that helper
// threads a sanitizer starts with the first new thread are already counted.
// Threads that an earlier test let go may still be ending, so the count is taken once it has stayed the same
// for 100 ms (at most 5 s).
inline int baselineThreadCount() {
    std::thread([] {}).join();
    int count = threadCount();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto stableSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline &&
           std::chrono::steady_clock::now() - stableSince < std::chrono::milliseconds(100)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now = threadCount();
        if (now != count) {
            count = now;
            stableSince = std::chrono::steady_clock::now();
        }
    }
    return count;
}

// Polls `predicate` (every `interval`) until it holds; false when it still does not after `timeout`.
template <class Predicate>
bool waitFor(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(30),
             std::chrono::milliseconds interval = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// Waits until the process has `expected` threads (threads that ended may linger in /proc for a moment).
inline bool waitForThreadCount(int expected, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return waitFor([expected] { return threadCount() == expected; }, timeout);
}

// Waits until the process has at most `baseline` threads: every thread the test started has ended. A thread an
// earlier test let go may end meanwhile as well, which leaves fewer than the baseline.
inline bool waitForThreadsBackTo(int baseline, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return waitFor([baseline] { return threadCount() <= baseline; }, timeout);
}

// The names of this process's threads, for a failure message.
inline std::string threadNames() {
    std::string names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return names;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + name;
    }
    closedir(dir);
    return "threads: " + names;
}

} // namespace testsupport
