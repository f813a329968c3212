// The URL escaper against Python's urllib.parse (unquote, then quote with the reserved characters kept), the
// inputs it refuses, and the host taken from a URL.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Res/Http/HttpUrl.h"
#include "TestSupport/RunProgram.h"

namespace httpurltest {

// Python's answer for each input: "#" as "|", unquote, quote keeping the reserved characters.
std::vector<std::string> pythonEscapes(const std::vector<std::string>& inputs) {
    // Hex carries quotes, control bytes and UTF-8 through the argument list unchanged. The space
    // after each input ends its field, so "" still gives an empty field, and the script's [:-1]
    // drops only the piece after the last space.
    std::string hexInputs;
    for (const std::string& s : inputs) {
        static const char* digits = "0123456789abcdef";
        for (unsigned char c : s) {
            hexInputs += digits[c >> 4];
            hexInputs += digits[c & 15];
        }
        hexInputs += " ";
    }
    // "#" is replaced before unquoting, so a "%23" still decodes to "#" and stays. Strict decoding
    // stops the script at text that is not UTF-8, leaving fewer lines than inputs.
    const std::string script = "import sys, urllib.parse\n"
                               "for h in sys.argv[1].split(' ')[:-1]:\n"
                               "    s = bytes.fromhex(h).decode('utf-8').replace('#', '|')\n"
                               "    print(urllib.parse.quote(urllib.parse.unquote(s, errors='strict'), "
                               "safe=\"!#$&'()*+,/:;=?@[]\"))\n";
    const std::string out = testsupport::runProgram({"/usr/bin/python3", "-c", script, hexInputs});
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty lines are kept, so "a\n\nb\n" gives "a", "" and "b" and the answers stay aligned with
    // the inputs.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

TEST(HttpUrl, EscapesAsPythonQuotesWithTheReservedCharactersKept) {
    // Escapes of reserved or unreserved characters come out decoded: "bar%2fslash" becomes
    // "bar/slash" and "%41%62%63" becomes "Abc".
    const std::vector<std::string> inputs = {
        "http://127.0.0.1:8080/base",
        "https://cdn.example.test/a b/c\"d",
        "http://h/<tag>\\back^caret`tick{brace}|bar",
        "http://h/files/x#y.pack",
        "http://h/already%20escaped%7Cbar%2fslash",
        "http://h/percent%25sign",
        "http://h/\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac",
        "http://h/%C3%A9t%C3%A9",
        "http://h/q?a=1&b=2;c=(3)*+,!$'@:[]~_.-",
        "http://h/tab\there\x7f\x01",
        "",
        "%41%62%63",
    };
    const std::vector<std::string> expected = pythonEscapes(inputs);
    // A script that failed part way ends the test here, before expected[i] could run past the end.
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        // The old text must be replaced, not appended to; for the empty input the result is empty.
        QXString<char> out = "untouched";
        ASSERT_TRUE(HttpUrl::escape(inputs[i], out));
        EXPECT_EQ(out, expected[i]);
        // A "#" left in the result would change on a second pass, so only results without one must
        // be stable.
        if (out.find('#') == QXString<char>::npos) {
            QXString<char> again;
            ASSERT_TRUE(HttpUrl::escape(out, again));
            EXPECT_EQ(again, out) << "escaping twice changes nothing";
        }
    }
    QXString<char> bar;
    ASSERT_TRUE(HttpUrl::escape("a#b", bar));
    EXPECT_EQ(bar, "a%7Cb");
    // An escaped "#" decodes to a "#", which is kept as reserved; the worker's second escape makes it "%7C".
    QXString<char> hash;
    ASSERT_TRUE(HttpUrl::escape("x%23y", hash));
    EXPECT_EQ(hash, "x#y");
    // Input and output are the same string here, so escaping in place must work too.
    ASSERT_TRUE(HttpUrl::escape(hash, hash));
    EXPECT_EQ(hash, "x%7Cy");
}

TEST(HttpUrl, RefusesBrokenEscapesAndTextThatIsNotUtf8) {
    // In order: digits that are not hex, no digits, one digit, a raw byte UTF-8 never uses, a lead
    // byte without its continuation, an encoded surrogate (U+D800), and an overlong "/".
    for (const std::string bad : {"http://h/%zz", "http://h/50%", "http://h/%4", "http://h/\xff",
                                  "http://h/%C3", "http://h/%ED%A0%80", "http://h/\xc0\xaf"}) {
        SCOPED_TRACE(bad);
        QXString<char> out = "untouched";
        EXPECT_FALSE(HttpUrl::escape(bad, out));
        // A refusal leaves the caller's string as it was.
        EXPECT_EQ(out, "untouched");
    }
}

TEST(HttpUrl, TakesTheHostFromTheUrl) {
    struct Case {
        const char* url;
        bool parses;
        const char* host;
    };
    // The host keeps its letter case and an IPv6 address its brackets; user info and port are left
    // out.
    for (const Case& c : {Case{"http://127.0.0.1:8080/base", true, "127.0.0.1"},
                          Case{"HTTPS://Cdn.Example.test/x/y", true, "Cdn.Example.test"},
                          Case{"https://user:pw@host.test:443/", true, "host.test"},
                          Case{"http://[::1]:80/", true, "[::1]"}, Case{"not a url", false, ""}}) {
        SCOPED_TRACE(c.url);
        QXString<char> host;
        EXPECT_EQ(HttpUrl::host(c.url, host), c.parses);
        EXPECT_EQ(host, c.host);
    }
}

TEST(HttpUrl, TakesThePortFromTheUrlOrItsScheme) {
    struct Case {
        const char* url;
        bool found;
        uint16_t port;
    };
    // A port in the URL wins over the scheme's 80 or 443. 65535 is the largest that fits; 65536
    // must be refused, not wrapped to 0.
    for (const Case& c : {Case{"http://127.0.0.1:8080/base", true, 8080}, Case{"http://127.0.0.1/", true, 80},
                          Case{"HTTPS://Cdn.Example.test/x/y", true, 443},
                          Case{"https://user:pw@host.test:8443/", true, 8443},
                          Case{"http://[::1]:65535/", true, 65535}, Case{"http://h.test:65536/", false, 7},
                          Case{"unknownscheme://h.test/", false, 7}, Case{"not a url", false, 7}}) {
        SCOPED_TRACE(c.url);
        // No URL above yields 7, so finding it afterwards shows that a failed call left the port
        // alone.
        uint16_t port = 7;
        EXPECT_EQ(HttpUrl::port(c.url, port), c.found);
        EXPECT_EQ(port, c.port);
    }
}

} // namespace httpurltest
