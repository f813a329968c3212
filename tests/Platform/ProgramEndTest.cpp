// What must not outlive the program, and what ends it from outside: the ending signals reach the program's
// handler with their sender; the program's child processes are listed and ended; a child forked without exec
// keeps no close-on-exec descriptor and dies with the program; the instance lock refuses a holder that runs,
// takes over one whose holder ended while a child it started still holds it, and notes a holder that ended
// without letting go. The lock holders are flock(1) processes, named in the file as the program names itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FileBytes.h"
#include "Platform/FolderLock.h"
#include "Platform/ProgramEnd.h"
#include "TestSupport/ScopedTempDir.h"

extern char** environ;

namespace programendtest {

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// A /proc file's text ("" once the process is gone: a read after it was reaped fails, and is no exception).
std::string fileText(const std::string& path) {
    std::string text;
    Platform::ReadFileBytes(path, text);
    return text;
}

// Waits until the test holds (up to ten seconds).
template <typename Test> bool eventually(Test test) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    while (!test()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool runs(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A process that holds the lock of `path` as flock(1) does, the file naming it; its command (a sleep)
// inherits the locked descriptor.
struct Holder {
    pid_t flock = -1;
    explicit Holder(const std::string& path) {
        flock = spawn({"sh", "-c", "echo $$ > '" + path + "'; exec flock -n '" + path + "' sleep 60"});
    }
    // The sleep the holder started (its child).
    pid_t child() const {
        std::ifstream in("/proc/" + std::to_string(flock) + "/task/" + std::to_string(flock) + "/children");
        pid_t pid = -1;
        in >> pid;
        return pid;
    }
};

} // namespace

TEST(InstanceLock, RefusesARunningHolderTakesOverFromAnEndedOneAndNotesAnUnreleasedOne) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "orrindal.lock";
    pid_t holder = 0;
    std::string error;

    // Held by a process that runs: refused, naming it.
    Holder running(path);
    ASSERT_GT(running.flock, 0);
    ASSERT_TRUE(eventually([&] { return running.child() > 0; }));
    {
        Platform::FolderLock lock;
        EXPECT_EQ(lock.lock(dir.path(), "orrindal.lock", holder, error),
                  Platform::FolderLock::kHeldByAnother);
        EXPECT_EQ(holder, running.flock);
        EXPECT_FALSE(lock.held());
    }
    // The holder ends; the process it started keeps the descriptor, and the lock: taken over, naming the one
    // that ended.
    const pid_t orphan = running.child();
    kill(running.flock, SIGKILL);
    waitpid(running.flock, nullptr, 0);
    ASSERT_TRUE(runs(orphan));
    {
        Platform::FolderLock lock;
        EXPECT_EQ(lock.lock(dir.path(), "orrindal.lock", holder, error), Platform::FolderLock::kTakenOver)
            << error;
        EXPECT_EQ(holder, running.flock);
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(fileText(path).substr(0, fileText(path).find(' ')), std::to_string(getpid()));
        // Another one now meets this process, which runs.
        Platform::FolderLock second;
        EXPECT_EQ(second.lock(dir.path(), "orrindal.lock", holder, error),
                  Platform::FolderLock::kHeldByAnother);
        EXPECT_EQ(holder, getpid());
    }
    // Let go: the file names nobody, and the next lock notes nothing.
    EXPECT_EQ(fileText(path), "");
    {
        Platform::FolderLock lock;
        EXPECT_EQ(lock.lock(dir.path(), "orrindal.lock", holder, error), Platform::FolderLock::kLocked);
        EXPECT_EQ(holder, 0);
    }
    kill(orphan, SIGKILL);

    // A holder that ended without letting go (killed): the lock is free, and its number is noted.
    const pid_t ended = spawn({"true"});
    waitpid(ended, nullptr, 0);
    std::ofstream(path) << ended << "\n";
    {
        Platform::FolderLock lock;
        EXPECT_EQ(lock.lock(dir.path(), "orrindal.lock", holder, error), Platform::FolderLock::kLocked);
        EXPECT_EQ(holder, ended);
    }
}

TEST(EndingSignals, EachReachesTheHandlerWithItsSender) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Platform::EndingSignal> seen;
    ASSERT_TRUE(Platform::WatchEndingSignals([&](const Platform::EndingSignal& received) {
        std::lock_guard<std::mutex> hold(mutex);
        seen.push_back(received);
        changed.notify_all();
    }));
    EXPECT_FALSE(Platform::WatchEndingSignals({})) << "one watcher at a time";
    for (int signal : {SIGHUP, SIGTERM, SIGINT})
        kill(getpid(), signal);
    {
        std::unique_lock<std::mutex> hold(mutex);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return seen.size() == 3; }));
    }
    Platform::StopWatchingEndingSignals();
    EXPECT_EQ(seen[0].signal, SIGHUP);
    EXPECT_EQ(seen[1].signal, SIGTERM);
    EXPECT_EQ(seen[2].signal, SIGINT);
    for (const Platform::EndingSignal& received : seen)
        EXPECT_EQ(received.sender, getpid());
    EXPECT_EQ(Platform::SignalName(SIGHUP), "SIGHUP");
    EXPECT_EQ(Platform::SignalName(SIGUSR1), "signal " + std::to_string(SIGUSR1));
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the default action is back";
}

TEST(ChildProcesses, AreListedAndEndedWithTheProgram) {
    const pid_t sleeper = spawn({"sleep", "60"});
    // One that ignores SIGTERM is killed after the grace.
    const pid_t stubborn = spawn({"sh", "-c", "trap '' TERM; while :; do sleep 0.1; done"});
    ASSERT_GT(sleeper, 0);
    ASSERT_GT(stubborn, 0);
    const std::vector<pid_t> children = Platform::ChildProcesses();
    EXPECT_NE(std::find(children.begin(), children.end(), sleeper), children.end());
    EXPECT_NE(std::find(children.begin(), children.end(), stubborn), children.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the shell sets its trap
    const Clock::time_point started = Clock::now();
    const std::vector<pid_t> ended = Platform::EndChildProcesses(300);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    EXPECT_NE(std::find(ended.begin(), ended.end(), sleeper), ended.end());
    int status = 0;
    ASSERT_EQ(waitpid(sleeper, &status, 0), sleeper);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    ASSERT_EQ(waitpid(stubborn, &status, 0), stubborn);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::vector<pid_t> left = Platform::ChildProcesses();
    EXPECT_EQ(std::find(left.begin(), left.end(), sleeper), left.end());
    EXPECT_EQ(std::find(left.begin(), left.end(), stubborn), left.end());
}

// A child forked by the main thread (as SDL forks the child that shows a box): the close-on-exec descriptor
// is closed in it, the other kept; it dies with the main thread (SIGKILL), and the ending signals have their
// default action there.
TEST(ForkedChildren, KeepNoCloseOnExecDescriptorAndDieWithTheProgram) {
    Platform::PrepareForkedChildren();
    int privateEnds[2];
    int report[2];
    ASSERT_EQ(pipe2(privateEnds, O_CLOEXEC), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int deathSignal = 0;
        prctl(PR_GET_PDEATHSIG, &deathSignal);
        struct sigaction term {};
        sigaction(SIGTERM, nullptr, &term);
        const char facts[4] = {fcntl(privateEnds[0], F_GETFD) < 0 ? 'c' : 'o',
                               fcntl(report[1], F_GETFD) >= 0 ? 'k' : 'x', deathSignal == SIGKILL ? 'd' : '-',
                               term.sa_handler == SIG_DFL ? 't' : '-'};
        (void)!write(report[1], facts, sizeof facts);
        _exit(0);
    }
    close(report[1]);
    char facts[5] = {};
    EXPECT_EQ(read(report[0], facts, 4), 4);
    EXPECT_STREQ(facts, "ckdt") << "closed, kept, dies with the program, default action";
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {privateEnds[0], privateEnds[1], report[0]})
        close(fd);
}

} // namespace programendtest
