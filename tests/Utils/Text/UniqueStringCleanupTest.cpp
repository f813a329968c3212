// The interning table registers its clean-up with the exit handlers once. Running the exit handlers
// invalidates every interned pointer of the process, so the test runs in a child process of its own.
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Utils/Threads/AtExit.h"
#include "Utils/Text/UniqueString.h"

namespace uniquestringcleanuptest {


std::vector<std::string> probeNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
        names.push_back("cleanup.probe." + std::to_string(i));
    return names;
}

// The interned pointers of the probe names, as numbers: compared, never followed.
std::vector<uintptr_t> internProbes() {
    std::vector<uintptr_t> pointers;
    for (const std::string& name : probeNames())
        pointers.push_back(reinterpret_cast<uintptr_t>(UniqueString::Get(name.c_str())));
    return pointers;
}

// Several threads interning the probe names and names of their own, many times over.
void internFromThreads() {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int round = 0; round < 50; ++round) {
                internProbes();
                UniqueString::Get(("thread." + std::to_string(t) + "." + std::to_string(round)).c_str());
                UniqueString::GetEmpty();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}

// Runs in the child: reports how often the exit handlers emptied the table, first after the table came into
// use, then after more use from several threads. The same pointers before and after the exit handlers mean
// that no clean-up ran; a clean-up frees every string, and the names then intern anew elsewhere.
[[noreturn]] void checkRegistration() {
    internFromThreads();
    const std::vector<uintptr_t> first = internProbes();
    AtExit::execute();
    const bool cleanedUp = internProbes() != first;

    internFromThreads();
    const std::vector<uintptr_t> second = internProbes();
    AtExit::execute();
    const bool cleanedUpAgain = internProbes() != second;

    std::fprintf(stderr, "cleaned up: %s; again: %s\n", cleanedUp ? "yes" : "no",
                 cleanedUpAgain ? "yes" : "no");
    _exit(0);
}

TEST(UniqueStringDeathTest, CleanupIsRegisteredWithTheExitHandlersOnce) {
    // A fresh process (the test binary started again for this test), whatever the others left behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkRegistration(), ::testing::ExitedWithCode(0), "cleaned up: yes; again: no");
}


} // namespace uniquestringcleanuptest
