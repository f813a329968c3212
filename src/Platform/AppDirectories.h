// Platform::AppDirectories: where the application keeps its cache on Linux (the XDG base-directory rules)
// and where its executable lies.
#pragma once

#include <string>

namespace Platform {

// The per-user cache folder of the application `name`: "$XDG_CACHE_HOME/<name>" when that variable holds an
// absolute path, else "<home>/.cache/<name>" with the home folder from $HOME (or, when that is empty or not
// absolute, the password database), else the machine-wide "/var/cache/<name>". Nothing is created.
std::string userCacheDirectory(const std::string& name);

// The absolute path of the running executable (/proc/self/exe); empty when it cannot be read.
std::string executablePath();

} // namespace Platform
