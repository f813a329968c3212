// Mesa's shader cache kept off a drive with no room left.
//
// Mesa keeps compiled shaders in a cache folder ($MESA_SHADER_CACHE_DIR, else
// $XDG_CACHE_HOME/mesa_shader_cache, else ~/.cache/mesa_shader_cache) whose index file it maps into memory
// after growing the file with ftruncate. On a drive with no room left (a full tmpfs) the first write through
// that map ends the process with SIGBUS, before the program shows a frame; the version Debian 12 ships
// (Mesa 22.3) does so.
#pragma once

#include <string>

namespace Platform {

// Called once at the process entry, before any thread starts and before GL is loaded. When the folder Mesa
// would use lies on a drive with less than 64 MiB free, or one that cannot be written, Mesa's cache is turned
// off for this process (MESA_SHADER_CACHE_DISABLE=true), unless the user set one of Mesa's cache variables.
// True when it turned the cache off.
bool KeepShaderCacheOffFullDrive();
// Why the cache was turned off, a sentence for the log; empty when it was not.
std::string ShaderCacheNote();

} // namespace Platform
