#include <string>

#include <gtest/gtest.h>

#include "Platform/UrlOpener.h"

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


} // namespace urlopenertest
