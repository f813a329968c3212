/*
 * Pins down the edge cases of the string class and the helpers that cut text into pieces. Most
 * tests are tables of input and expected output, with a few direct calls for errors and embedded
 * zero bytes. The two splitting functions and the tokenizer differ in how they treat empty pieces,
 * and their tests record those differences. The last test covers how a byte string is filled from
 * text.
 */
#include <climits>

#include <gtest/gtest.h>

#include "Utils/Values/IException.h"
#include "Utils/Text/QXString.h"

namespace qxstringtest {


using S = QXString<char>;
using Pieces = std::vector<S>;

TEST(QXString, SprintfFitsOrThrowsOverrun) {
    S s;
    // The result is both returned and stored in s, as the size check on the next line shows.
    EXPECT_EQ(s.sprintf(16, "%d", INT_MIN), "-2147483648");
    EXPECT_EQ(s.size(), 11u);
    try {
        // Five digits and the terminator need 6 characters, more than the 4 allowed.
        s.sprintf(4, "%d", 12345);
        FAIL() << "expected an overrun";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kGeneral);
        EXPECT_EQ(e.message(), "QXString<char>::sprintf: Memory overrun");
    }
    // Exactly size - 1 characters still fit; size characters do not.
    EXPECT_EQ(s.sprintf(4, "%s", "abc"), "abc");
    EXPECT_THROW(s.sprintf(3, "%s", "abc"), IException);
    // Even empty text needs room for its terminator, so a size of 0 throws.
    EXPECT_THROW(s.sprintf(0, "%s", ""), IException);
}

TEST(QXString, Trim) {
    struct Case {
        const char* in;
        S::etrim how;
        const char* out;
    } cases[] = {
        {"  a b  ", S::kLeading, "a b  "},
        {"  a b  ", S::kTrailing, "  a b"},
        {"  a b  ", S::kBoth, "a b"},
        {"   ", S::kLeading, ""},
        {"   ", S::kTrailing, ""},
        {"   ", S::kBoth, ""},
        {"\t\n\v\f\r x \r\n", S::kBoth, "x"},
        {"\xa0x\xa0", S::kBoth, "\xa0x\xa0"}, // bytes from 0x80 up are never white space
        {"", S::kBoth, ""},
    };
    for (const Case& c : cases) {
        S s(c.in);
        EXPECT_EQ(s.trim(c.how), c.out) << "input '" << c.in << "' kind " << c.how;
    }
}

TEST(QXString, Contains) {
    S hay("xxabcxx");
    EXPECT_FALSE(hay.contains("ABC", S::kExact));
    EXPECT_TRUE(hay.contains("ABC", S::kIgnoreCase));
    EXPECT_TRUE(hay.contains("abc", S::kExact));
    EXPECT_TRUE(hay.contains("", S::kExact));
    // Both searches stop at the first zero byte.
    S withZero("ab");
    withZero.push_back('\0');
    withZero.append("cd");
    EXPECT_FALSE(withZero.contains("cd"));
    // The needle is cut at its zero byte too, so "abc" is what gets searched for, and it is found.
    EXPECT_TRUE(hay.contains(S("abc\0zz", 6)));
    // Any value other than 1 matches exactly.
    EXPECT_FALSE(hay.contains("ABC", static_cast<S::caseCompare>(7)));
}

TEST(QXString, CompareToIgnoresAsciiCase) {
    EXPECT_EQ(S("Hello").compareTo("hELLO"), 0);
    // Case folding decides this result: by raw bytes 'B' (0x42) sorts before 'a' (0x61), which
    // would reverse the sign.
    EXPECT_LT(S("apple").compareTo("Banana"), 0);
    EXPECT_GT(S("b").compareTo("A"), 0);
    EXPECT_LT(S("").compareTo("a"), 0);
}

TEST(QXString, EqualsNoCaseTakesTheWholeText) {
    S withZero("ab");
    withZero.push_back('\0');
    const struct {
        S text;
        const char* other;
        bool equal;
    } cases[] = {
        {S("SDF"), "sdf", true}, {S("doSSO"), "DOsso", true}, {S(""), "", true},
        {S("sdf"), "sd", false}, {S("sd"), "sdf", false}, {S("s-f"), "s_f", false},
        {withZero, "ab", false}, // a zero byte inside the text does not end it
        {S("\xC4"), "\xE4", false}, // only ASCII letters fold
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text.equalsNoCase(c.other), c.equal) << c.other;
}

TEST(QXString, ConcatenationAndEmpty) {
    S a("ab"), b("cd");
    S c = a + b;
    EXPECT_EQ(c, "abcd");
    EXPECT_EQ(a + "x", "abx");
    EXPECT_EQ("x" + a, "xab");
    EXPECT_TRUE(S::cm_empty.empty());
    EXPECT_TRUE(QXString<wchar_t>::cm_empty.empty());
    std::string plain = "std";
    S converted = plain; // implicit from the standard string
    EXPECT_EQ(converted, "std");
}

TEST(Splitting, Tsplit) {
    Pieces p{"keep"};
    // Pieces are appended after "keep", and the trailing separator adds an empty last piece.
    tsplit(S("a:b:"), ':', p);
    EXPECT_EQ(p, (Pieces{"keep", "a", "b", ""}));
    Pieces none;
    tsplit(S("abc"), ':', none);
    // Text without the separator adds nothing, not even itself, so callers must handle that case;
    // StringUtils::Split returns {"abc"} for the same text.
    EXPECT_TRUE(none.empty());
    Pieces empties;
    tsplit(S("::"), ':', empties);
    EXPECT_EQ(empties, (Pieces{"", "", ""}));
}

// Empty text gives no pieces, while n separators give n + 1, so "," yields two empty strings.
TEST(Splitting, StringUtilsSplit) {
    struct Case {
        const char* text;
        Pieces expected;
    } cases[] = {
        {"a,,b,", {"a", "", "b", ""}}, {"abc", {"abc"}}, {"", {}}, {",", {"", ""}}, {",a", {"", "a"}},
        {"a,b", {"a", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtils::Split(c.text, ','), c.expected) << "text '" << c.text << "'";
    Pieces appended{"x"};
    StringUtils::Split("y", ',', appended);
    // The overload with an output argument keeps what the vector already holds.
    EXPECT_EQ(appended, (Pieces{"x", "y"}));
}

// Asks finished() before each token, since a call after the end still returns an empty string. The
// limit of 100 tokens makes a tokenizer that never finishes fail the comparison instead of hanging
// the test.
Pieces drain(Tokenizer<S>& t, int keepEmpty) {
    Pieces out;
    for (int guard = 0; !t.finished() && guard < 100; ++guard)
        out.push_back(t(keepEmpty));
    return out;
}

// Unlike the splitting functions, a separator at the very end adds no empty token even when
// empties are kept: ",a,,b," gives "", "a", "", "b". Each character of the delimiter string
// separates on its own, and an empty delimiter string leaves the text as one token.
TEST(Tokenizer, SplitsWithAndWithoutEmptyTokens) {
    struct Case {
        const char* text;
        const char* delimiters;
        bool keepEmpty;
        Pieces expected;
    } cases[] = {
        {"a,,b,", ",", false, {"a", "b"}},
        {",a,,b,", ",", true, {"", "a", "", "b"}},
        {"  a  b ", " ", false, {"a", "b"}},
        {"a b", "", false, {"a b"}},
        {",,,", ",", false, {}},
        {"", ",", true, {}},
        {"a;b,c", ",;", false, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        // The flag goes to the constructor as well as to each call: for ",,," without empties,
        // finished() must already be true before the first token is requested, or drain would
        // collect an empty one.
        Tokenizer<S> t(c.text, c.delimiters, c.keepEmpty);
        EXPECT_EQ(drain(t, c.keepEmpty), c.expected) << "text '" << c.text << "' keep " << c.keepEmpty;
        EXPECT_EQ(t(c.keepEmpty), "") << "a finished tokenizer returns empty tokens";
    }
}

TEST(Tokenizer, WorksOverWideAndStandardStrings) {
    Tokenizer<QXString<wchar_t>> wide(L"x y", L" ");
    EXPECT_EQ(wide(0), L"x");
    EXPECT_EQ(wide(0), L"y");
    EXPECT_TRUE(wide.finished());
    Tokenizer<std::string> plain("p|q", "|");
    EXPECT_EQ(plain(0), "p");
    EXPECT_EQ(plain(0), "q");
}

TEST(ByteString, AssignmentFromStringStopsAtZero) {
    ByteString b;
    b = std::string("ab\0c", 4);
    // ASSERT ends the test here on a wrong size, before the elements are indexed.
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], 'a');
    EXPECT_EQ(b[1], 'b');
    // Building from a pointer and a length keeps the zero byte, unlike the assignment above, so
    // binary data has to come in this way.
    ByteString raw(reinterpret_cast<const unsigned char*>("x\0y"), 3);
    EXPECT_EQ(raw.size(), 3u);
}


} // namespace qxstringtest
