#include "Platform/ProgramEnd.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Platform/FileBytes.h"

namespace Platform {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handler writes into the pipe: one record per signal (a write of this size is atomic).
struct SignalRecord {
    int32_t signal;
    int32_t sender;
};

// The pipe from the handler to the watcher thread; the write end is non-blocking, so the handler never
// waits (a full pipe drops the signal: dozens are waiting already).
int g_endingPipe[2] = {-1, -1};
std::mutex g_endingMutex;
std::thread g_endingWatcher;

void onEndingSignal(int signal, siginfo_t* info, void*) {
    const int saved = errno;
    // Only a signal a process sent names its sender.
    const SignalRecord record{signal, info != nullptr && info->si_code <= 0 ? int32_t(info->si_pid) : 0};
    if (::write(g_endingPipe[1], &record, sizeof record) < 0) {
        // Nothing a handler can do about it.
    }
    errno = saved;
}

void setEndingDefaults() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndingSignals)
        sigaction(signal, &action, nullptr);
}

// The state of parent and child across a fork: set in the parent just before it (on the forking thread, so
// the child's single thread sees the values of the thread that made it).
thread_local bool t_forkingFromMain = false;
thread_local pid_t t_forkingParent = 0;

void beforeFork() {
    t_forkingParent = getpid();
    t_forkingFromMain = pid_t(syscall(SYS_gettid)) == t_forkingParent;
}

// Closes, in a child just forked, every descriptor marked close-on-exec: only async-signal-safe calls (open,
// the raw getdents64 call, fcntl, close).
void closeCloseOnExecDescriptors() {
    static int found[4096];
    int count = 0;
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        alignas(8) char buffer[4096];
        for (;;) {
            const long got = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
                unsigned short length = 0;
                std::memcpy(&length, buffer + at + 16, sizeof length);
                const char* name = buffer + at + 19;
                int fd = 0;
                bool number = *name != '\0';
                for (const char* c = name; *c != '\0'; ++c) {
                    if (*c < '0' || *c > '9') {
                        number = false;
                        break;
                    }
                    fd = fd * 10 + (*c - '0');
                }
                if (number && fd > 2 && fd != folder && count < int(sizeof found / sizeof found[0]))
                    found[count++] = fd;
                at += length != 0 ? length : got;
            }
        }
        ::close(folder);
    } else {
        for (int fd = 3; fd < 1024 && count < int(sizeof found / sizeof found[0]); ++fd)
            found[count++] = fd;
    }
    for (int i = 0; i < count; ++i) {
        const int flags = ::fcntl(found[i], F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) != 0)
            ::close(found[i]);
    }
}

void inForkedChild() {
    // The program's handlers would write into the parent's pipe.
    setEndingDefaults();
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEndingSignals)
        sigaddset(&ending, signal);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    closeCloseOnExecDescriptors();
    if (t_forkingFromMain) {
        // The main thread ends with the program, however it ends (a kill too): so does this child.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != t_forkingParent)
            _exit(1); // the program ended before the line above took effect
    }
}

// A process's state letter from /proc (0 when it cannot be read).
char processState(pid_t pid) {
    // Read with the system's calls: a process reaped after the open fails the read (ESRCH).
    std::string text;
    ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", text);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

bool stillRunning(pid_t pid) {
    const char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

} // namespace

bool WatchEndingSignals(EndingSignalHandler handler) {
    std::lock_guard<std::mutex> hold(g_endingMutex);
    if (g_endingWatcher.joinable())
        return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const int writeFlags = ::fcntl(ends[1], F_GETFL);
    ::fcntl(ends[1], F_SETFL, writeFlags | O_NONBLOCK);
    g_endingPipe[0] = ends[0];
    g_endingPipe[1] = ends[1];
    g_endingWatcher = std::thread([handler = std::move(handler), readEnd = ends[0]] {
        for (;;) {
            SignalRecord record{};
            const ssize_t got = ::read(readEnd, &record, sizeof record);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != ssize_t(sizeof record) || record.signal == 0)
                return;
            if (handler)
                handler(EndingSignal{record.signal, pid_t(record.sender)});
        }
    });
    struct sigaction action {};
    action.sa_sigaction = &onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    for (int signal : kEndingSignals)
        sigaction(signal, &action, nullptr);
    return true;
}

void StopWatchingEndingSignals() {
    std::lock_guard<std::mutex> hold(g_endingMutex);
    if (!g_endingWatcher.joinable())
        return;
    setEndingDefaults();
    const SignalRecord stop{0, 0};
    if (::write(g_endingPipe[1], &stop, sizeof stop) < 0) {
        // A full pipe: the watcher reads its way to the end of it first.
    }
    g_endingWatcher.join();
    ::close(g_endingPipe[0]);
    ::close(g_endingPipe[1]);
    g_endingPipe[0] = g_endingPipe[1] = -1;
}

std::string SignalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

std::vector<pid_t> ChildProcesses() {
    std::vector<pid_t> children;
    bool listed = false;
    std::error_code error;
    // Each thread's children, as the kernel lists them.
    for (const auto& task : Platform::FolderEntries("/proc/self/task", error)) {
        std::ifstream in(task.path() / "children");
        if (!in)
            continue;
        listed = true;
        pid_t pid = 0;
        while (in >> pid)
            children.push_back(pid);
    }
    if (!listed) {
        // A kernel without those lists: every process whose parent is this one.
        const pid_t self = getpid();
        for (const auto& entry : Platform::FolderEntries("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() ||
                !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            std::string text;
            ReadFileBytes((entry.path() / "stat").string(), text);
            const size_t close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(text.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            if (fields >> state >> parent && parent == self)
                children.push_back(pid_t(std::strtol(name.c_str(), nullptr, 10)));
        }
    }
    std::sort(children.begin(), children.end());
    children.erase(std::unique(children.begin(), children.end()), children.end());
    return children;
}

std::vector<pid_t> EndChildProcesses(int graceMs) {
    std::vector<pid_t> running;
    for (pid_t child : ChildProcesses())
        if (stillRunning(child) && ::kill(child, SIGTERM) == 0)
            running.push_back(child);
    const std::vector<pid_t> ended = running;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(graceMs, 0));
    for (;;) {
        running.erase(
            std::remove_if(running.begin(), running.end(), [](pid_t p) { return !stillRunning(p); }),
            running.end());
        if (running.empty() || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (pid_t child : running)
        ::kill(child, SIGKILL);
    return ended;
}

void PrepareForkedChildren() {
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(&beforeFork, nullptr, &inForkedChild); });
}

} // namespace Platform
