// Platform::AppDirectories: where the application keeps its cache on Linux (the XDG base-directory rules)
// and where its executable lies.
#pragma once

#include <string>

namespace Platform {

// The per-user cache folder of the application `name`: "$XDG_CACHE_HOME/<name>" when that variable holds an
// absolute path, else "<home>/.cache/<name>" with the home folder from $HOME (or, when that is empty or not
// absolute, the password database), else the machine-wide "/var/cache/<name>". Nothing is created.
std::string userCacheDirectory(const std::string& name);
// The same rule for the user's configuration ("$XDG_CONFIG_HOME", "<home>/.config", else "/etc/xdg"), data
// ("$XDG_DATA_HOME", "<home>/.local/share", else "/var/lib") and state ("$XDG_STATE_HOME",
// "<home>/.local/state", else "/var/lib") folders of the application `name`.
std::string userConfigDirectory(const std::string& name);
std::string userDataDirectory(const std::string& name);
std::string userStateDirectory(const std::string& name);

// The absolute path of the running executable (/proc/self/exe) as it was at the first call (the program makes
// it at start): an update that replaces the program file moves the running one aside, and /proc/self/exe
// then names the moved file, while the program's folder and its new program file are where they were. Empty
// when it cannot be read.
std::string executablePath();

} // namespace Platform
