/*
 * Works out per-user folder paths and the path of the running program. The four public folder
 * functions differ only in the variable, home subfolder and machine folder they pass to
 * userDirectory, which joins strings without touching the disk. executablePath is the one with
 * state: it remembers its first result.
 */
#include "Platform/AppDirectories.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace Platform {

namespace {

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    // sysconf gives -1 when the system names no limit, hence the fallback size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // A user without an entry yields 0 with `found` null, so both are checked. pw_dir points into
    // `buffer`; the returned string is a copy.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        isAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

// `base` + "/" + `rest`, with no doubled separator when `base` ends in one.
std::string join(std::string base, const std::string& rest) {
    // "/" is stripped to "", so "/" and "x" give "/x".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/" + rest;
}

// "$<variable>/<name>" when the variable holds an absolute path (a relative one is ignored, as the base
// directory rules ask), else "<home>/<underHome>/<name>", else "<machine>/<name>".
std::string userDirectory(const char* variable, const char* underHome, const char* machine,
                          const std::string& name) {
    const char* base = std::getenv(variable);
    if (isAbsolute(base))
        return join(base, name);
    const std::string home = homeDirectory();
    if (!home.empty())
        return join(home, std::string(underHome) + "/" + name);
    return join(machine, name);
}

} // namespace

std::string userCacheDirectory(const std::string& name) {
    return userDirectory("XDG_CACHE_HOME", ".cache", "/var/cache", name);
}

std::string userConfigDirectory(const std::string& name) {
    return userDirectory("XDG_CONFIG_HOME", ".config", "/etc/xdg", name);
}

std::string userDataDirectory(const std::string& name) {
    return userDirectory("XDG_DATA_HOME", ".local/share", "/var/lib", name);
}

std::string userStateDirectory(const std::string& name) {
    return userDirectory("XDG_STATE_HOME", ".local/state", "/var/lib", name);
}

namespace {

std::string readExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink cuts silently and adds no terminator; a completely filled buffer may hold a cut
        // path, so it is doubled and read again.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string executablePath() {
    static const std::string first = readExecutablePath();
    // A failed first read stays empty in `first`, so later calls read afresh.
    return first.empty() ? readExecutablePath() : first;
}

} // namespace Platform
