/*
 * Checks the text building done on QXString<char>: streaming values into a StringStream, expanding
 * one-letter escapes with StringFormatter::format, and replacing characters or substrings with
 * StringFormatter::xform. A check passes a target string through the call and compares the whole
 * of it with the expected text. Targets that start out non-empty show that output is appended and
 * never replaces what was there.
 */
#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "Utils/Text/StringFormatter.h"
#include "Utils/Text/StringStream.h"

namespace stringstreamtest {


using S = QXString<char>;

TEST(StringStream, AppendsToExistingTarget) {
    S target("pre:");
    // The stream writes straight into target, so nothing has to be copied back, and str() must
    // return that same object, which is why the addresses are compared.
    StringStream ss(target);
    ss << "x" << 1;
    EXPECT_EQ(target, "pre:x1");
    EXPECT_EQ(&ss.str(), &target);
}

TEST(StringStream, RendersEveryArgumentKind) {
    StringStream ss;
    const char* nullText = nullptr;
    // A null C string adds nothing, so "s" follows the bar after 1e+20 directly. An unsigned char
    // prints as a character, not as a number. The digits expected for LONG_MIN and ULONG_MAX hold
    // for a 64-bit long.
    ss << true << '|' << false << '|' << static_cast<char>(0x41) << static_cast<unsigned char>('b') << '|'
       << static_cast<short>(-7) << '|' << static_cast<unsigned short>(65535) << '|' << INT_MIN << '|'
       << UINT_MAX << '|' << LONG_MIN << '|' << ULONG_MAX << '|' << LLONG_MIN << '|' << ULLONG_MAX << '|'
       << 0.5 << '|' << 1e20 << '|' << nullText << S("s") << '|' << std::string("t") << StringStream::endl;
    EXPECT_EQ(ss.str(),
              "true|false|Ab|-7|65535|-2147483648|4294967295|-9223372036854775808|18446744073709551615|"
              "-9223372036854775808|18446744073709551615|0.5|1e+20|s|t\n");
}

TEST(StringStream, HexAndPointers) {
    struct Case {
        // The least number of hex digits: shorter values are padded with zeros, longer ones are
        // not cut. 0x90044 at 8 digits gives 0x00090044, while 0x12345 at 2 keeps its five digits.
        int digits;
        uint64_t value;
        const char* text;
    } cases[] = {
        {8, 0x90044, "0x00090044"},
        {0, 0xABC, "0xabc"},
        {2, 0x12345, "0x12345"},
        {16, 0, "0x0000000000000000"},
    };
    for (const Case& c : cases) {
        StringStream ss;
        ss << StringStream::hex(c.digits, c.value);
        EXPECT_EQ(ss.str(), c.text);
    }
    int x = 0;
    char expected[64];
    // The form of %p is up to the C library, so the expected text is produced at run time instead
    // of being written out.
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&x));
    StringStream p1, p2;
    p1 << static_cast<const void*>(&x);
    p2 << StringStream::pointer(&x);
    EXPECT_EQ(p1.str(), expected);
    EXPECT_EQ(p2.str(), expected);
}

TEST(StringFormatter, FormatExpandsEscapes) {
    StringFormatter::CharMap map{{'b', "http://host"}, {'f', "packs"}, {'v', "12"}};
    S out("keep:");
    StringFormatter::format(out, "%b/%f/%v.ver", map, '%', 0);
    EXPECT_EQ(out, "keep:http://host/packs/12.ver");

    // Escapes are consumed in pairs from the left: in "%%%b" the first two signs give one "%", and
    // the third then pairs with b.
    struct Case {
        const char* tmpl;
        const char* expected;
    } cases[] = {
        {"100%%", "100%"}, // doubled escape gives one
        {"a%zb", "ab"},    // unknown letter dropped with its escape
        {"end%", "end"},   // trailing escape dropped
        {"%%%b", "%http://host"}, {"", ""},
    };
    for (const Case& c : cases) {
        S r;
        StringFormatter::format(r, c.tmpl, map, '%', 0);
        EXPECT_EQ(r, c.expected) << c.tmpl;
    }
    const S folder("F");
    // This map holds addresses of strings, so folder must live until format has returned.
    StringFormatter::CharPtrMap ptrMap{{'f', &folder}};
    S viaPtr;
    StringFormatter::format(viaPtr, "<%f>", ptrMap, '%', 16);
    EXPECT_EQ(viaPtr, "<F>");
}

TEST(StringFormatter, Xform) {
    S a;
    StringFormatter::xform(a, "a/b/c", '/', '\\');
    EXPECT_EQ(a, "a\\b\\c");

    S b("x");
    StringFormatter::xform(b, "a b&", StringFormatter::CharMap{{' ', "%20"}, {'&', "%26"}});
    EXPECT_EQ(b, "xa%20b%26");

    // Keys are applied in ascending order; text formed by a value and what follows is searched again.
    S c;
    // "abb" becomes "ab" after the first replacement; the inserted "a" and the remaining "b" match
    // again, which leaves "a".
    StringFormatter::xform(c, "abb", StringFormatter::StringMap{{"ab", "a"}});
    EXPECT_EQ(c, "a");
    S c2; // the text before a replacement is not searched again
    // The match at index 1 turns "aab" into "ab". That looks like the key again, but its "a" lies
    // before the replacement, so it stays.
    StringFormatter::xform(c2, "aab", StringFormatter::StringMap{{"ab", "b"}});
    EXPECT_EQ(c2, "ab");
    S d;
    // "F" sorts before "f", so the text goes from "%2F%2f" to "/%2f" and then to "//".
    StringFormatter::xform(d, "%2F%2f", StringFormatter::StringMap{{"%2F", "/"}, {"%2f", "/"}});
    EXPECT_EQ(d, "//");
    S e;
    // An empty key matches once, at the start, and not between the characters.
    StringFormatter::xform(e, "tail", StringFormatter::StringMap{{"", "head-"}});
    EXPECT_EQ(e, "head-tail");
    // A value that holds its own key still terminates.
    S f;
    // Each original "a" is doubled once; replacing the inserted ones as well would never end.
    StringFormatter::xform(f, "a-a", StringFormatter::StringMap{{"a", "aa"}});
    EXPECT_EQ(f, "aa-aa");
}


} // namespace stringstreamtest
