/*
 * Creates per-process scratch folders on first use and records each in one mutex-guarded list.
 * Normal exit, std::terminate and fatal signals all drain that list through removeScratch.
 * installCleanUp has to run before anything else reads TMPDIR, because it redirects that variable
 * into the run's own folder.
 */
#include "Support/BenchScratch.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

namespace benchsupport {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "orrbench-";

std::mutex& scratchMutex() {
    static std::mutex mutex;
    return mutex;
}

// The folders this run made, for removal at its end.
std::vector<std::string>& made() {
    static std::vector<std::string> list;
    return list;
}

// The temporary folder the run was started with (before TMPDIR points into the run's own).
std::string& originalTmp() {
    static std::string base = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    }();
    return base;
}

std::string makeRunFolder(const std::string& base) {
    std::string pattern = base + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
    // On failure the base itself is returned and not recorded, so removeScratch never deletes the
    // shared temporary folder.
    if (mkdtemp(pattern.data()) == nullptr)
        return base;
    std::lock_guard<std::mutex> hold(scratchMutex());
    made().push_back(pattern);
    return pattern;
}

void sweep(const std::string& base) {
    std::error_code error;
    for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kPrefix, 0) != 0)
            continue;
        const std::string digits = name.substr(std::string(kPrefix).size());
        // strtol stops at the first non-digit: "orrbench-4711-aB3dE9" leaves "4711-aB3dE9", which
        // gives 4711. A name without digits gives 0 and is skipped below.
        const pid_t pid = pid_t(std::strtol(digits.c_str(), nullptr, 10));
        if (pid <= 0 || pid == getpid())
            continue;
        // Signal 0 only probes. Failure with EPERM means the process exists under another user, so
        // only ESRCH lets the folder go.
        if (kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

void onFatalSignal(int signal) {
    removeScratch();
    ::signal(signal, SIG_DFL);
    // With the default action restored, the process still ends by this signal and its parent sees
    // that status.
    raise(signal);
}

} // namespace

const std::string& tmpDir() {
    static const std::string dir = makeRunFolder(originalTmp());
    return dir;
}

const std::string& shmDir() {
    static const std::string dir = access("/dev/shm", W_OK) == 0 ? makeRunFolder("/dev/shm") : tmpDir();
    return dir;
}

std::string makeFolder(const std::string& tag, bool inShm) {
    std::string pattern = (inShm ? shmDir() : tmpDir()) + "/" + tag + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return inShm ? shmDir() : tmpDir();
    return pattern;
}

std::string sourceDir() {
    const char* source = std::getenv("ORRINDAL_SOURCE_DIR");
    if (source != nullptr && *source != '\0')
        return source;
    return ORRINDAL_BENCH_SOURCE_DIR;
}

void sweepOrphans() {
    sweep(originalTmp());
    if (access("/dev/shm", W_OK) == 0)
        sweep("/dev/shm");
}

void removeScratch() {
    std::vector<std::string> folders;
    {
        // A signal may interrupt the thread that holds this mutex, and waiting would then
        // deadlock. The folders are left to a later run's sweep instead.
        std::unique_lock<std::mutex> hold(scratchMutex(), std::try_to_lock);
        if (!hold.owns_lock())
            return;
        // Taking the whole list makes a repeated call harmless, as when terminate cleans up and
        // abort then raises SIGABRT.
        folders.swap(made());
    }
    for (const std::string& folder : folders) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

void installCleanUp() {
    // The static must capture TMPDIR before setenv below changes it.
    originalTmp();
    sweepOrphans();
    setenv("TMPDIR", tmpDir().c_str(), 1);
    std::atexit(&removeScratch);
    static const std::terminate_handler previous = std::set_terminate([] {
        removeScratch();
        if (previous != nullptr)
            previous();
        std::abort();
    });
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT, SIGTERM})
        ::signal(signal, &onFatalSignal);
}

} // namespace benchsupport
