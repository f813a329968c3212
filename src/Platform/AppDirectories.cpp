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
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        isAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

// `base` + "/" + `rest`, with no doubled separator when `base` ends in one.
std::string join(std::string base, const std::string& rest) {
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/" + rest;
}

} // namespace

std::string userCacheDirectory(const std::string& name) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (isAbsolute(cache))
        return join(cache, name);
    const std::string home = homeDirectory();
    if (!home.empty())
        return join(home, ".cache/" + name);
    return "/var/cache/" + name;
}

std::string executablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace Platform
