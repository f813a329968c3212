/*
 * Works out from the environment where Mesa would cache shaders, climbs to the nearest existing
 * folder and tests that drive. A failed test sets an environment variable and stores a sentence,
 * which ShaderCacheNote hands out later. Neither setenv nor the note is guarded by a lock, so the
 * check must finish before other threads run.
 */
#include "Platform/ShaderCache.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/statvfs.h>
#include <unistd.h>

namespace Platform {
namespace {

constexpr unsigned long long kShaderCacheRoom = 64ull << 20;

// Allocated once and never freed, so the note stays readable even while static objects are
// destroyed at exit.
std::string& shaderCacheNote() {
    static std::string* note = new std::string;
    return *note;
}

// The folder Mesa's cache would use, by Mesa's own order; empty when none can be told.
std::string mesaCacheFolder() {
    // A relative or empty value fails the '/' test and falls through to the next variable.
    if (const char* own = std::getenv("MESA_SHADER_CACHE_DIR"); own != nullptr && own[0] == '/')
        return own;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/mesa_shader_cache";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/mesa_shader_cache";
    return std::string();
}

} // namespace

bool KeepShaderCacheOffFullDrive() {
    for (const char* set : {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR",
                            "MESA_GLSL_CACHE_DIR"})
        if (std::getenv(set) != nullptr)
            return false;
    std::string folder = mesaCacheFolder();
    if (folder.empty())
        return false;
    // The folder, or the nearest one above it that is there (Mesa makes the rest).
    while (::access(folder.c_str(), F_OK) != 0 && folder.size() > 1)
        folder = folder.substr(0, std::max<size_t>(1, folder.find_last_of('/')));
    struct statvfs drive {};
    std::string why;
    // The cast makes the product 64-bit: 10,000 free blocks of 4,096 bytes give 40,960,000, below
    // 67,108,864, so the cache goes off. If statvfs fails, only write access decides.
    if (::statvfs(folder.c_str(), &drive) == 0 &&
        static_cast<unsigned long long>(drive.f_bavail) * drive.f_frsize < kShaderCacheRoom)
        why = "has less than 64 MiB free";
    else if (::access(folder.c_str(), W_OK) != 0)
        why = std::string("cannot be written (") + std::strerror(errno) + ")";
    if (why.empty() || setenv("MESA_SHADER_CACHE_DISABLE", "true", 0) != 0)
        return false;
    shaderCacheNote() =
        "The drive of " + folder + " " + why +
        ": the graphics library's shader cache is off for this run, so that it cannot end the "
        "program when the drive is full.";
    return true;
}

std::string ShaderCacheNote() {
    return shaderCacheNote();
}

} // namespace Platform
