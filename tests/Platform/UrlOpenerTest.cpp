#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Platform/ShellEvents.h"
#include "Platform/UrlOpener.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"

namespace urlopenertest {


TEST(UrlOpener, AcceptsOnlyAbsoluteUrlsOfUrlCharacters) {
    const struct {
        std::string url;
        bool valid;
    } cases[] = {
        {"https://example.org/", true},
        {"http://example.org:8080/a/b?c=d&e=f#top", true},
        {"mailto:someone@example.org", true},
        {"orrindal://doSSO?token=abc%2Fdef", true},
        {"svn+ssh://host/repo", true},
        {"x-y.z:rest", true},
        {"http://[::1]:80/", true},
        {"https://example.org/?q=$(id);a&b|c", false},   // "|" is no URL character
        {"https://example.org/?q=$(id);a&b'c'*!", true}, // shell characters that URLs may hold
        {"https://example.org/%41%4a%4b", true},
        {"", false},
        {"example.org", false}, // no scheme: xdg-open would open a file
        {"/etc/passwd", false},
        {"-h", false}, // would be an option of xdg-open
        {"--help:x", false},
        {"1http://example.org", false}, // a scheme starts with a letter
        {":nothing", false},
        {"ht tp://example.org", false},
        {"http://example.org/a b", false},
        {"http://example.org/\tx", false},
        {"http://example.org/\nx", false},
        {"http://example.org/`id`", false},
        {"http://example.org/\"x\"", false},
        {"http://example.org/<x>", false},
        {"http://example.org/{x}", false},
        {"http://example.org/a\\b", false},
        {"http://example.org/^", false},
        {"http://ex\xc3\xa4mple.org/", false}, // bytes above 127
        {std::string("http://example.org/\0x", 21), false},
        {"http://example.org/%", false},
        {"http://example.org/%4", false},
        {"http://example.org/%zz", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Platform::isValidUrl(c.url), c.valid);
    }
}

// The handler xdg-open starts is the user's: it gets the environment the program was started with, not the
// keyboard setting the program makes for its own SDL (that would give another X program Latin-1 text); a value
// the user set is kept, and passed on.
TEST(UrlOpener, TheHandlerGetsTheUsersEnvironment) {
    testsupport::ScopedTempDir dir;
    const std::string seen = dir / "environment";
    const std::string handler = dir / "xdg-open";
    std::ofstream(handler) << "#!/bin/sh\nenv > '" << seen << "'\n";
    ASSERT_EQ(chmod(handler.c_str(), 0700), 0);
    testsupport::ScopedEnv path{"PATH", dir.path() + ":" + std::getenv("PATH")};
    testsupport::ScopedEnv marker{"ORRINDAL_TEST_MARKER", std::string("kept")};
    const auto handlersEnvironment = [&] {
        std::filesystem::remove(seen);
        EXPECT_TRUE(Platform::openUrl("https://example.org/"));
        return testsupport::readFile(seen);
    };
    {
        // The user's own value: kept, and the handler gets it.
        testsupport::ScopedEnv charset{"_XKB_CHARSET", std::string("UTF-8")};
        EXPECT_FALSE(Platform::PrepareKeyboardTextLookup());
        EXPECT_NE(handlersEnvironment().find("_XKB_CHARSET=UTF-8\n"), std::string::npos);
    }
    testsupport::ScopedEnv charset{"_XKB_CHARSET", std::nullopt};
    if (Platform::PrepareKeyboardTextLookup()) {
        EXPECT_STREQ(std::getenv("_XKB_CHARSET"), "ISO8859-1");
    }
    const std::string environment = handlersEnvironment();
    EXPECT_NE(environment.find("ORRINDAL_TEST_MARKER=kept\n"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("_XKB_CHARSET="), std::string::npos) << environment;
}

} // namespace urlopenertest
