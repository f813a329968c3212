/*
 * Checks the per-user folder paths and the program's own path that Platform reports. The folder
 * tests walk tables of environment settings, put each row's values in place through ScopedEnv
 * objects local to the loop body, and compare the returned path with the expected string. The
 * cache test also needs the account's real home, which passwordHome() gets from getent, for the
 * rows where HOME is of no use.
 */
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/AppDirectories.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"

namespace appdirectoriestest {

using testsupport::ScopedEnv;

// The home folder of this user in the password database, as getent reports it.
std::string passwordHome() {
    const std::string line = testsupport::runProgram({"getent", "passwd", std::to_string(getuid())});
    size_t start = 0;
    // Steps over five colon-ended fields to reach the sixth: in "u:x:1000:1000:U:/home/u:/bin/sh"
    // start ends at "/home/u". In an empty line find() gives npos, and npos + 1 wraps to 0, so the
    // result is an empty string.
    for (int field = 0; field < 5; ++field)
        start = line.find(':', start) + 1;
    return line.substr(start, line.find(':', start) - start);
}

TEST(AppDirectories, CacheFolderFollowsTheXdgRules) {
    const std::string home = passwordHome();
    // An empty home would make the two password database rows expect "/.cache/orrindal", so the
    // test stops here instead.
    ASSERT_FALSE(home.empty());
    const struct {
        const char* what;
        std::optional<std::string> xdg, home;
        std::string expected;
    } cases[] = {
        {"XDG_CACHE_HOME wins", "/tmp/xdg cache", "/home/someone", "/tmp/xdg cache/orrindal"},
        {"a trailing slash is not doubled", "/tmp/xdg/", "/home/someone", "/tmp/xdg/orrindal"},
        {"a relative XDG_CACHE_HOME is ignored", "relative/cache", "/home/someone",
         "/home/someone/.cache/orrindal"},
        {"an empty XDG_CACHE_HOME is ignored", "", "/home/someone", "/home/someone/.cache/orrindal"},
        {"no XDG_CACHE_HOME", std::nullopt, "/home/someone/", "/home/someone/.cache/orrindal"},
        {"no HOME: the password database", std::nullopt, std::nullopt,
         (home == "/" ? "" : home) + "/.cache/orrindal"},
        {"a relative HOME: the password database", std::nullopt, "nowhere",
         (home == "/" ? "" : home) + "/.cache/orrindal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both variables are set for each row, nullopt standing for an absent one, so the
        // environment of whoever runs the tests does not decide the outcome.
        ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        ScopedEnv homeVar("HOME", c.home);
        EXPECT_EQ(Platform::userCacheDirectory("orrindal"), c.expected);
    }
}

// The configuration, data and state folders follow the same rules, each with its own variable and folder
// under the home.
TEST(AppDirectories, ConfigDataAndStateFoldersFollowTheXdgRules) {
    const struct {
        const char* variable;
        std::string (*folder)(const std::string&);
        const char* underHome;
    } kinds[] = {
        {"XDG_CONFIG_HOME", Platform::userConfigDirectory, "/home/someone/.config/orrindal"},
        {"XDG_DATA_HOME", Platform::userDataDirectory, "/home/someone/.local/share/orrindal"},
        {"XDG_STATE_HOME", Platform::userStateDirectory, "/home/someone/.local/state/orrindal"},
    };
    // A fixed HOME makes the underHome paths hold for any user.
    ScopedEnv home("HOME", "/home/someone");
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.variable);
        {
            ScopedEnv set(kind.variable, "/tmp/xdg place/");
            EXPECT_EQ(kind.folder("orrindal"), "/tmp/xdg place/orrindal");
        }
        // A relative, an empty and an absent value must all lead to the folder under HOME.
        for (const std::optional<std::string>& ignored :
             {std::optional<std::string>("relative"), std::optional<std::string>(""),
              std::optional<std::string>()}) {
            ScopedEnv set(kind.variable, ignored);
            EXPECT_EQ(kind.folder("orrindal"), kind.underHome);
        }
        // Another kind's variable does not move this one.
        ScopedEnv other(std::string(kind.variable) == "XDG_DATA_HOME" ? "XDG_STATE_HOME" : "XDG_DATA_HOME",
                        "/elsewhere");
        ScopedEnv unset(kind.variable, std::nullopt);
        EXPECT_EQ(kind.folder("orrindal"), kind.underHome);
    }
}

TEST(AppDirectories, ExecutablePathNamesThisProgram) {
    const std::string path = Platform::executablePath();
    // front() below needs a non-empty string.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "Platform_tests");
    struct stat ours, found;
    ASSERT_EQ(stat("/proc/self/exe", &ours), 0);
    ASSERT_EQ(stat(path.c_str(), &found), 0);
    // An inode number is unique only within its file system, so the device must match too. stat()
    // follows the /proc/self/exe link to the running binary.
    EXPECT_EQ(ours.st_ino, found.st_ino);
    EXPECT_EQ(ours.st_dev, found.st_dev);
}

} // namespace appdirectoriestest
