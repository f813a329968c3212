#include "Platform/UrlOpener.h"

#include "Platform/ShellEvents.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Platform {

namespace {

// How long openUrl waits for xdg-open's verdict before it takes a handler that is still running as having
// accepted the URL.
constexpr std::chrono::milliseconds kVerdictWait{2000};

bool isAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUrlCharacter(unsigned char c) {
    if (isAlpha(c) || isDigit(c))
        return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// Waits for the child; false when it is still running at the deadline.
bool waitForExit(pid_t pid, int& status, bool& reaped) {
    const auto deadline = std::chrono::steady_clock::now() + kVerdictWait;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            reaped = true;
            return true;
        }
        if (r < 0 && errno != EINTR) {
            // Someone else reaped it (SIGCHLD ignored, or a process-wide reaper): the start succeeded, and
            // that is all that can be known.
            reaped = false;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

bool isValidUrl(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(static_cast<unsigned char>(url[0])))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    for (size_t i = colon + 1; i < url.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c == '%') {
            if (i + 2 >= url.size() || !isHexDigit(static_cast<unsigned char>(url[i + 1])) ||
                !isHexDigit(static_cast<unsigned char>(url[i + 2])))
                return false;
            i += 2;
        } else if (!isUrlCharacter(c)) {
            return false;
        }
    }
    return true;
}

bool openUrl(std::string_view url) {
    if (!isValidUrl(url))
        return false;
    const std::string text(url);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The handler gets no input and no share of our standard output; its diagnostics still reach stderr.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The handler starts with no blocked signals and with SIGPIPE at its default, whatever this process set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(text.c_str()), nullptr};
    pid_t pid = 0;
    // The desktop's handler gets the user's environment, not what this process set for itself alone.
    std::vector<char*> environment = EnvironmentForChildren();
    const int rc = ::posix_spawnp(&pid, program, &actions, &attributes, argv, environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;

    int status = 0;
    bool reaped = false;
    if (!waitForExit(pid, status, reaped)) {
        std::thread([pid] {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    }
    return !reaped || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace Platform
