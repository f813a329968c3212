// The environment's proxy settings: the value forms that are read and refused, the no_proxy list, and which
// variable serves which scheme (lower case first).
#include <string>

#include <gtest/gtest.h>

#include "Platform/SystemProxy.h"
#include "TestSupport/ScopedEnv.h"

namespace systemproxytest {

// A value is an optional http scheme in either case, an optional user and password, a host and a
// port that must be given, from 1 to 65535. Blanks around it and one closing slash are accepted, a
// path or another scheme is not.
TEST(SystemProxy, ValueForms) {
    struct Case {
        const char* value;
        bool ok;
        const char* host;
        int port;
        const char* user;
        const char* password;
    };
    // User and password are split at the first colon before the percent escapes are undone:
    // "a:b:c" gives the password "b:c", and "pa%3Ass%40word" becomes "pa:ss@word" without its
    // colon or at sign being taken for separators. A bad escape such as %zz or an empty user
    // refuses the whole value.
    const Case cases[] = {
        {"127.0.0.1:3128", true, "127.0.0.1", 3128, "", ""},
        {"http://proxy.example.test:8080/", true, "proxy.example.test", 8080, "", ""},
        {"HTTP://u:p@h:1", true, "h", 1, "u", "p"},
        {" user:pa%3Ass%40word@h-1.test:65535 ", true, "h-1.test", 65535, "user", "pa:ss@word"},
        {"user@h:80", true, "h", 80, "user", ""},
        {"a:b:c@h:80", true, "h", 80, "a", "b:c"},
        {"h", false, "", 0, "", ""},
        {"h:", false, "", 0, "", ""},
        {"h:0", false, "", 0, "", ""},
        {"h:65536", false, "", 0, "", ""},
        {"h:80x", false, "", 0, "", ""},
        {"h:123456", false, "", 0, "", ""},
        {":80", false, "", 0, "", ""},
        {"socks5://h:1080", false, "", 0, "", ""},
        {"https://h:443", false, "", 0, "", ""},
        {"h:80/path", false, "", 0, "", ""},
        {"u%zz:p@h:80", false, "", 0, "", ""},
        {":p@h:80", false, "", 0, "", ""},
        {"h o:80", false, "", 0, "", ""},
        {"", false, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Platform::SystemProxy proxy;
        // A marker no row expects: a refused value must leave the caller's host as it was.
        proxy.host = "unchanged";
        ASSERT_EQ(Platform::parseProxyValue(c.value, proxy), c.ok);
        if (!c.ok) {
            EXPECT_EQ(proxy.host, "unchanged");
            continue;
        }
        EXPECT_EQ(proxy.host, c.host);
        EXPECT_EQ(proxy.port, c.port);
        EXPECT_EQ(proxy.user, c.user);
        EXPECT_EQ(proxy.password, c.password);
    }
}

// An entry covers the host itself and the names below it, with or without a leading dot and in any
// case.
TEST(SystemProxy, NoProxyList) {
    struct Case {
        const char* list;
        const char* host;
        bool bypass;
    };
    const Case cases[] = {
        {"*", "anything.test", true},
        {"example.test", "example.test", true},
        {"example.test", "ws.example.test", true},
        {".example.test", "ws.example.test", true},
        {".example.test", "example.test", true},
        {"example.test", "badexample.test", false},
        {"other.test, EXAMPLE.test", "Ws.Example.Test", true},
        {"example.test:443", "example.test", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.0/8", "127.1.2.3", true},
        {"10.0.0.0/8", "127.1.2.3", false},
        {"0.0.0.0/0", "192.0.2.1", true},
        {"127.0.0.0/33", "127.0.0.1", false},
        {"", "example.test", false},
        {" , ,", "example.test", false},
        {".", "example.test", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.host);
        EXPECT_EQ(Platform::hostBypassesProxy(c.list, c.host), c.bypass);
    }
}

TEST(SystemProxy, VariableForTheScheme) {
    // All six variables are set or cleared here, so that the proxy settings of the machine running
    // the test cannot decide the outcome. The different hosts show which variable was read.
    testsupport::ScopedEnv lowerHttp("http_proxy", std::string("lower.test:1"));
    testsupport::ScopedEnv upperHttp("HTTP_PROXY", std::string("upper.test:2"));
    testsupport::ScopedEnv lowerHttps("https_proxy", std::nullopt);
    testsupport::ScopedEnv upperHttps("HTTPS_PROXY", std::string("secure.test:3"));
    testsupport::ScopedEnv noProxy("no_proxy", std::nullopt);
    testsupport::ScopedEnv noProxyUpper("NO_PROXY", std::string("direct.test"));
    Platform::SystemProxy proxy;
    std::string variable;
    ASSERT_EQ(Platform::systemProxyFor("http", "ws.test", proxy, variable),
              Platform::SystemProxyResult::kFound);
    EXPECT_EQ(proxy.host, "lower.test");
    EXPECT_EQ(variable, "http_proxy");
    // With https_proxy absent the upper-case variable serves, and its name is reported as it was
    // found.
    ASSERT_EQ(Platform::systemProxyFor("https", "ws.test", proxy, variable),
              Platform::SystemProxyResult::kFound);
    EXPECT_EQ(proxy.host, "secure.test");
    EXPECT_EQ(variable, "HTTPS_PROXY");
    // HTTPS_PROXY still holds a usable value, but NO_PROXY covers names below direct.test, so the
    // exception wins.
    EXPECT_EQ(Platform::systemProxyFor("https", "a.direct.test", proxy, variable),
              Platform::SystemProxyResult::kNone);
    {
        // Without a port the value is malformed, which is told apart from having no proxy, and the
        // variable is named so that a message can point to it.
        testsupport::ScopedEnv broken("HTTPS_PROXY", std::string("secure.test"));
        EXPECT_EQ(Platform::systemProxyFor("https", "ws.test", proxy, variable),
                  Platform::SystemProxyResult::kMalformed);
        EXPECT_EQ(variable, "HTTPS_PROXY");
    }
    // http_proxy is still set at this point: it must not stand in for the missing https setting.
    testsupport::ScopedEnv none("HTTPS_PROXY", std::nullopt);
    EXPECT_EQ(Platform::systemProxyFor("https", "ws.test", proxy, variable),
              Platform::SystemProxyResult::kNone);
}

} // namespace systemproxytest
