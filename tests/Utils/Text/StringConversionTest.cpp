#include <cstdint>
#include <map>
#include <sstream>
#include <string>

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

// Narrowing of every code up to U+3000 and a few beyond: the replacement map first, then codes up to 255 as
// the byte of the same value; anything else fails.
TEST(NarrowString, FollowsTheReplacementMapThenLatin1) {
    const std::map<uint32_t, std::string> replacements = {
        {0x201A, "'"},    {0x2018, "'"},    {0x2019, "'"},  {0x2039, "'"},    {0x203A, "'"},
        {0x201E, "\""},   {0x201C, "\""},   {0x201D, "\""}, {0x2022, "*"},    {0x2013, "\x96"},
        {0x2014, "\x97"}, {0x2026, "\x85"}, {0x02DC, "~"},  {0x2122, "(tm)"}, {0x00B7, "-"},
    };
    std::vector<uint32_t> codes;
    for (uint32_t c = 0; c <= 0x3000; ++c)
        codes.push_back(c);
    for (uint32_t c : {0xD800u, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu, 0x110000u, 0xFFFFFFFFu})
        codes.push_back(c);

    for (uint32_t code : codes) {
        const QXString<wchar_t> in(1, static_cast<wchar_t>(code));
        QXString<char> out("before");
        const bool ok = NarrowString(out, in);
        auto it = replacements.find(code);
        if (it != replacements.end()) {
            EXPECT_TRUE(ok) << code;
            EXPECT_EQ(out, it->second) << code;
        } else if (code <= 0xFF) {
            EXPECT_TRUE(ok) << code;
            EXPECT_EQ(out, std::string(1, static_cast<char>(code))) << code;
        } else {
            EXPECT_FALSE(ok) << code;
            EXPECT_EQ(out, "before") << code;
        }
    }
}

TEST(NarrowString, WholeTextsAndFailures) {
    QXString<char> out("before");
    EXPECT_TRUE(NarrowString(out, L"\x201C"
                                  L"caf\x00E9\x201D \x2014 \x2122"));
    EXPECT_EQ(out, "\"caf\xE9\" \x97 (tm)");

    // One character that does not narrow fails the whole text and leaves the output as it was.
    CapturedLog log(LOG_FMT_CLASS | LOG_FMT_FUNCTION); // "From (Class::function): message"
    out = "before";
    EXPECT_FALSE(NarrowString(out, L"abc\x20AC"
                                   L"def"));
    EXPECT_EQ(out, "before");
    EXPECT_EQ(log.linesWith("UString"),
              std::vector<std::string>{"From (UString::NarrowString):  converting '8364'"});

    // An empty input clears the output and reports failure.
    EXPECT_FALSE(NarrowString(out, QXString<wchar_t>()));
    EXPECT_EQ(out, "");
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
