#include <clocale>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Log/AppLog.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Text/StringConversion.h"

namespace stringconversiontest {


std::string hexOf(const std::string& bytes) {
    return testsupport::hex(bytes);
}

// Every byte widens to what iconv's Windows-1252 table gives it; the bytes iconv leaves undefined keep their
// own code.
TEST(WidenString, AgreesWithIconvOnEveryByte) {
    std::istringstream table(
        testsupport::runProgram({"bash", testsupport::dataPath("Utils/cp1252_iconv.sh")}));
    int rows = 0;
    int undefined = 0;
    QXString<char> all;
    QXString<wchar_t> expectedAll;
    std::string byteText, codeText;
    while (table >> byteText >> codeText) {
        const int byte = std::stoi(byteText);
        const wchar_t expected =
            codeText == "-" ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(std::stol(codeText));
        undefined += codeText == "-";
        QXString<char> in(1, static_cast<char>(byte));
        QXString<wchar_t> out(L"previous");
        EXPECT_EQ(WidenString(out, in), 0) << "byte " << byte;
        ASSERT_EQ(out.size(), 1u) << "byte " << byte;
        EXPECT_EQ(static_cast<uint32_t>(out[0]), static_cast<uint32_t>(expected)) << "byte " << byte;
        all.push_back(static_cast<char>(byte));
        expectedAll.push_back(expected);
        ++rows;
    }
    ASSERT_EQ(rows, 256);
    EXPECT_EQ(undefined, 5); // 0x81, 0x8D, 0x8F, 0x90, 0x9D

    // The same in one text, zero byte included.
    QXString<wchar_t> out;
    EXPECT_EQ(WidenString(out, all), 0);
    EXPECT_EQ(out, expectedAll);
}

TEST(WidenString, EmptyInputLeavesTheOutputAlone) {
    QXString<wchar_t> out(L"kept");
    EXPECT_EQ(WidenString(out, QXString<char>()), 0);
    EXPECT_EQ(out, L"kept");

    EXPECT_EQ(WidenString(out, QXString<char>("caf\xE9 \x93q\x94")), 0);
    EXPECT_EQ(out, L"caf\x00E9 \x201Cq\x201D");
}

// The code points of a reference line: hexadecimal codes separated by blanks, "-" for none.
QXString<wchar_t> codesOf(const std::string& line) {
    QXString<wchar_t> out;
    if (line == "-")
        return out;
    std::istringstream in(line);
    std::string code;
    while (in >> code)
        out.push_back(static_cast<wchar_t>(std::stoul(code, nullptr, 16)));
    return out;
}

// Narrow texts of every kind, widened as Python's codecs read them (tests/data/Utils/widen_reference.py):
// UTF-8 of each length and at the edges of each, a character above U+FFFF also as its two surrogate halves,
// malformed UTF-8 of every sort (the whole text then widened byte by byte as the single-byte form), older
// single-byte text, and random bytes.
TEST(WidenString, AgreesWithPythonCodecs) {
    std::
        vector<std::string>
            texts =
                {
                    "",
                    "plain ASCII, tab\tand line feed\n",
                    std::string("nul \0 inside", 12),
                    "Tom\xC3\xA1s, Zo\xC3\xAB, \xC3\x98yvind, Fran\xC3\xA7ois", // two bytes
                    "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 "
                    "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", // Greek, Cyrillic
                    "\xE4\xB8\xAD\xE6\x96\x87 \xE2\x82\xAC 5",          // three bytes
                    "smile \xF0\x9F\x98\x80 \xF0\x90\x8D\x88",          // four bytes
                    "smile \xED\xA0\xBD\xED\xB8\x80",                   // the same as two halves
                    "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", // edges of
                                                                                                // each length
                    "\xED\x9F\xBF\xEE\x80\x80",   // around the surrogates
                    "caf\xE9",                    // Latin-1
                    "\x93quoted\x94 \x80 5 \x85", // Windows-1252
                    "Tom\xE1s",
                    "\x81\x8D\x8F\x90\x9D", // bytes the code page leaves out
                    "Zo\xC3\xAB\xFF",       // good, then a bad byte
                    "\x80",
                    "\xBF",
                    "\xC3",
                    "\xE2\x82",
                    "\xF0\x9F\x98", // stray or cut off
                    "\xC0\x80",
                    "\xC1\xBF",
                    "\xE0\x80\xAF",
                    "\xF0\x8F\xBF\xBF", // overlong
                    "\xF4\x90\x80\x80",
                    "\xF8\x88\x80\x80\x80",
                    "\xFE",
                    "\xFF", // beyond U+10FFFF, no sequence
                    "\xED\xA0\x80",
                    "\xED\xB0\x80",
                    "\xED\xA0\xBDx",
                    "\xED\xA0\xBD\xED\xA0\xBD", // lone or doubled halves
                    "\xC3\xA9\xE9",             // UTF-8 and Latin-1 mixed
                };
    // Random texts, most bytes high, so that many are near misses of UTF-8.
    uint32_t seed = 146;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 400; ++i) {
        std::string text;
        const uint32_t length = next() % 10;
        for (uint32_t k = 0; k < length; ++k) {
            const uint32_t r = next() >> 8;
            text.push_back(static_cast<char>(r % 4 == 0 ? 0x20 + r % 0x5F : 0x80 + (r >> 3) % 0x80));
        }
        texts.push_back(text);
    }
    std::string input;
    for (const std::string& text : texts)
        input += (text.empty() ? std::string("-") : hexOf(text)) + "\n";
    const std::string path = testsupport::writeTempFile(input);
    std::istringstream reference(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Utils/widen_reference.py"), path}));
    std::remove(path.c_str());
    int rows = 0;
    std::string line;
    for (const std::string& text : texts) {
        ASSERT_TRUE(std::getline(reference, line)) << "reference ends early";
        SCOPED_TRACE(hexOf(text));
        const QXString<wchar_t> expected = codesOf(line);
        QXString<wchar_t> out;
        EXPECT_EQ(WidenString(out, QXString<char>(text)), 0);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(StringConversion::Utf8ToWide(text), expected);
        ++rows;
    }
    EXPECT_EQ(rows, int(texts.size()));
}

// Narrowing writes UTF-8, as Python encodes each code point; a character that is no Unicode scalar value
// (a surrogate, a code above U+10FFFF) fails the whole text, leaves the output as it was and is logged.
TEST(NarrowString, WritesUtf8AsPythonEncodes) {
    std::istringstream table(
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("Utils/utf8_reference.py")}));
    uint32_t code;
    std::string hex;
    QXString<wchar_t> all;
    std::string expectedAll;
    while (table >> code >> hex) {
        QXString<char> out("before");
        ASSERT_TRUE(NarrowString(out, QXString<wchar_t>(1, static_cast<wchar_t>(code)))) << code;
        EXPECT_EQ(hexOf(out), hex) << code;
        all.push_back(static_cast<wchar_t>(code));
        expectedAll += hex;
    }
    QXString<char> out;
    ASSERT_TRUE(NarrowString(out, all));
    EXPECT_EQ(hexOf(out), expectedAll);
    // Typographic characters are written as themselves, no longer as single bytes.
    EXPECT_TRUE(NarrowString(out, L"\x201C"
                                  L"caf\x00E9\x201D \x2014 \x2122"));
    EXPECT_EQ(out, "\xE2\x80\x9C"
                   "caf\xC3\xA9\xE2\x80\x9D \xE2\x80\x94 \xE2\x84\xA2");
}

TEST(NarrowString, FailsOnWhatIsNoUnicodeCharacter) {
    for (uint32_t bad : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        CapturedLog log(LOG_FMT_CLASS | LOG_FMT_FUNCTION); // "From (Class::function): message"
        QXString<char> out("before");
        QXString<wchar_t> in(L"abc");
        in.push_back(static_cast<wchar_t>(bad));
        EXPECT_FALSE(NarrowString(out, in)) << bad;
        EXPECT_EQ(out, "before");
        EXPECT_EQ(log.linesWith("UString"),
                  std::vector<std::string>{"From (UString::NarrowString):  converting '" +
                                           std::to_string(static_cast<long>(static_cast<wchar_t>(bad))) +
                                           "'"});
    }
    // An empty input clears the output and reports failure.
    QXString<char> out("before");
    EXPECT_FALSE(NarrowString(out, QXString<wchar_t>()));
    EXPECT_EQ(out, "");
}

// Narrow text and back: whatever UTF-8 holds comes back unchanged, whatever the process's locale, and the
// conversions leave the locale as they found it.
TEST(NarrowString, RoundTripsThroughWidenStringInAnyLocale) {
    const QXString<wchar_t> wide = L"Tom\x00E1s \x0396\x03CE\x03B7 \x0416\x0435\x043D\x044F \x4E2D\x6587 "
                                   L"\x1F600 \x20AC\x2014";
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
        QXString<char> narrow;
        ASSERT_TRUE(NarrowString(narrow, wide));
        EXPECT_EQ(StringConversion::WideToStr(wide, StringConversion::kUtf8CodePage), narrow);
        QXString<wchar_t> back;
        WidenString(back, narrow);
        EXPECT_EQ(back, wide) << locale;
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), locale);
    }
    std::setlocale(LC_ALL, before.c_str());
}

// UTF-8 output against Python's encoder, code point by code point and as one text.
TEST(WideToStr, AgreesWithPythonUtf8) {
    std::istringstream table(
        testsupport::runProgram({"python3", testsupport::dataPath("Utils/utf8_reference.py")}));
    uint32_t code;
    std::string hex;
    QXString<wchar_t> all;
    std::string expectedAll;
    int rows = 0;
    while (table >> code >> hex) {
        const QXString<wchar_t> in(1, static_cast<wchar_t>(code));
        EXPECT_EQ(hexOf(StringConversion::WideToStr(in, 65001)), hex) << "U+" << std::hex << code;
        all.push_back(static_cast<wchar_t>(code));
        expectedAll += hex;
        ++rows;
    }
    ASSERT_GT(rows, 3000);
    EXPECT_EQ(hexOf(StringConversion::WideToStr(all, 65001)), expectedAll);
    EXPECT_EQ(StringConversion::WideToStr(QXString<wchar_t>(), 65001), "");
}

TEST(WideToStr, CharactersThatAreNotUnicodeBecomeBlanksAndAreLogged) {
    struct Case {
        QXString<wchar_t> in;
        const char* expected;
        const char* logged;
    };
    const Case cases[] = {
        {QXString<wchar_t>(L"a") + wchar_t(0xD800) + L"b", "a b", "0x20 0xd800 "},
        {QXString<wchar_t>(L"x") + wchar_t(0xDFFF) + L"\x00E9" + wchar_t(0x110000), "x \xC3\xA9 ",
         "0x20 0xdfff 0x20 0x110000 "},
        {QXString<wchar_t>(1, static_cast<wchar_t>(-1)), " ", "0x20 0xffffffff "},
    };
    for (const Case& c : cases) {
        CapturedLog log(LOG_FMT_CLASS | LOG_FMT_FUNCTION);
        EXPECT_EQ(StringConversion::WideToStr(c.in, 65001), c.expected);
        EXPECT_EQ(
            log.linesWith("UString"),
            std::vector<std::string>{std::string("From (UString::WideToStr): NarrowString: An invalid wide "
                                                 "character was encountered converting '") +
                                     c.logged + "'"});
    }
}

TEST(MakeHexErr, AppendsEachCodeAsHex) {
    QXString<char> out("x:");
    MakeHexErrFromNString(out, QXString<char>("a\xFF"));
    EXPECT_EQ(out, "x:0x61 0xff ");

    out.clear();
    MakeHexErrFromNString(out, QXString<char>(std::string("\0", 1)));
    EXPECT_EQ(out, "0x0 ");

    out.clear();
    MakeHexErrFromWString(out, L"A\x20AC");
    MakeHexErrFromWString(out, QXString<wchar_t>(1, wchar_t(0x10FFFF)));
    EXPECT_EQ(out, "0x41 0x20ac 0x10ffff ");
}


} // namespace stringconversiontest
