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
    for (int field = 0; field < 5; ++field)
        start = line.find(':', start) + 1;
    return line.substr(start, line.find(':', start) - start);
}

TEST(AppDirectories, CacheFolderFollowsTheXdgRules) {
    const std::string home = passwordHome();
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
        ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        ScopedEnv homeVar("HOME", c.home);
        EXPECT_EQ(Platform::userCacheDirectory("orrindal"), c.expected);
    }
}

TEST(AppDirectories, ExecutablePathNamesThisProgram) {
    const std::string path = Platform::executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "Platform_tests");
    struct stat ours, found;
    ASSERT_EQ(stat("/proc/self/exe", &ours), 0);
    ASSERT_EQ(stat(path.c_str(), &found), 0);
    EXPECT_EQ(ours.st_ino, found.st_ino);
    EXPECT_EQ(ours.st_dev, found.st_dev);
}


} // namespace appdirectoriestest
