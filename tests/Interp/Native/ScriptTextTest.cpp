// Script text to wide text and back: well-formed UTF-8 (Latin, Greek, CJK, a character above U+FFFF, also as
// javac's surrogate halves) widens to what iconv gives as UTF-32; malformed bytes give the empty text and a
// log line that names the length and the offset but none of the text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Interp/Native/ScriptText.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"

namespace scripttexttest {

// The characters iconv finds in `bytes` read as UTF-8.
QXString<wchar_t> iconvUtf32(const std::string& bytes) {
    const std::string path = testsupport::writeTempFile(bytes);
    const std::string raw = testsupport::runProgram({"iconv", "-f", "UTF-8", "-t", "UTF-32LE", path});
    std::remove(path.c_str());
    QXString<wchar_t> out;
    for (size_t k = 0; k + 4 <= raw.size(); k += 4) {
        uint32_t code;
        std::memcpy(&code, raw.data() + k, 4);
        out.push_back(wchar_t(code));
    }
    return out;
}

TEST(ScriptText, WellFormedTextWidensAsIconvReadsIt) {
    const char* table[] = {
        "",
        "plain ASCII, with tab\tand line feed\n",
        ("Fran\xC3\xA7"
         "ais: \xC3\xA9t\xC3\xA9 \xC3\xA0 l'\xC3\xA9"
         "cole"), // Latin
        ("\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 "
         "\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"),        // Greek
        "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA \xED\x95\x9C\xEA\xB8\x80", // CJK
        "smile \xF0\x9F\x98\x80 and \xF0\x90\x8D\x88 end",                           // above U+FFFF
        "\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xC2\x80\xDF\xBF\xE0\xA0\x80",                  // edges of each length
    };
    for (const char* bytes : table) {
        SCOPED_TRACE(bytes);
        QXString<wchar_t> wide;
        EXPECT_TRUE(scripttext::WidenUtf8(wide, bytes));
        EXPECT_EQ(wide, iconvUtf32(bytes));
        EXPECT_EQ(scripttext::NarrowUtf8(wide), QXString<char>(bytes));
    }
}

TEST(ScriptText, JavacSurrogateHalvesJoinIntoOneCharacter) {
    // U+1F600 and U+10348 as class files store them: two three-byte halves each.
    const QXString<char> halves = "smile \xED\xA0\xBD\xED\xB8\x80 and \xED\xA0\x80\xED\xBD\x88 end";
    const std::string standard = "smile \xF0\x9F\x98\x80 and \xF0\x90\x8D\x88 end";
    QXString<wchar_t> wide;
    ASSERT_TRUE(scripttext::WidenUtf8(wide, halves));
    EXPECT_EQ(wide, iconvUtf32(standard));
    // Handed back in the standard form.
    EXPECT_EQ(scripttext::NarrowUtf8(wide), QXString<char>(standard.c_str()));
}

TEST(ScriptText, MalformedTextIsEmptyAndLoggedWithoutItsBytes) {
    struct Case {
        const char* bytes;
        long badOffset;
    };
    const Case table[] = {
        {"secret\xFF", 6},                     // a byte no sequence starts with
        {"secret\x80", 6},                     // a stray continuation byte
        {"secret\xC3", 6},                     // cut off
        {"secret\xE6\xBC", 6},                 // cut off in a three-byte form
        {"secret\xC0\x80", 6},                 // overlong NUL (modified UTF-8's)
        {"secret\xE0\x80\xAF", 6},             // overlong '/'
        {"secret\xF0\x8F\xBF\xBF", 6},         // overlong U+FFFF
        {"secret\xF4\x90\x80\x80", 6},         // above U+10FFFF
        {"secret\xED\xB8\x80", 6},             // a second half alone
        {"secret\xED\xA0\xBDx", 9},            // a first half followed by a plain letter
        {"secret\xED\xA0\xBD", 6},             // a first half at the end
        {"secret\xED\xA0\xBD\xED\xA0\xBD", 9}, // two first halves
        {"secret\xC3\xA9\xC3", 8},             // good, then cut off
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.badOffset);
        testsupport::LogCapture log;
        const QXString<char> bytes = c.bytes;
        EXPECT_EQ(scripttext::FirstBadUtf8Offset(bytes), c.badOffset);
        QXString<wchar_t> wide = L"kept?";
        EXPECT_FALSE(scripttext::WidenUtf8(wide, bytes));
        EXPECT_TRUE(wide.empty());
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string expected = "of " + std::to_string(bytes.size()) +
                                     " bytes is not valid UTF-8 at offset " + std::to_string(c.badOffset);
        EXPECT_NE(lines[0].text.find(expected), std::string::npos) << lines[0].text;
        EXPECT_EQ(lines[0].text.find("secret"), std::string::npos) << lines[0].text;
        EXPECT_EQ(lines[0].text.find(c.bytes + 6), std::string::npos);
    }
}

} // namespace scripttexttest
