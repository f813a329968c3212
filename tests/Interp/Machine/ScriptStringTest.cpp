// Script Strings in other languages: javac's string constants (modified UTF-8, characters above U+FFFF as two
// halves, NUL in two bytes) become Strings that count, index, cut and join as java does (oracle.Texts run by
// java and by the machine), natives get their standard UTF-8, and text a native hands in that is not UTF-8
// (the older single-byte form) counts byte by byte and reaches natives unchanged.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptString.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/Hex.h"
#include "Utils/Text/UniqueString.h"

namespace scriptstringtest {

class ScriptStringFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        m_store.addClass("oracle.Texts");
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
    }

    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

TEST_F(ScriptStringFixture, TextsCountIndexCutAndJoinAsJavaDoes) {
    // java's results: strings as the hexadecimal of their UTF-8 ("s:..."), ints as "i:..."
    const std::map<std::string, std::string> expected =
        interptest::javaHarnessResults("oracle.Texts", "TextHarness");
    ASSERT_EQ(expected.count("rejoined"), 1u) << "the harness ran";
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        CapturedLog captured;
        const IVariant result = m_machine.InvokeStaticMethod(UniqueString::Get("oracle.Texts"),
                                                             UniqueString::Get(name.c_str()), {}, true);
        for (const std::string& line : captured.linesWith("reportError"))
            ADD_FAILURE() << line;
        if (result.type() == IVariant::kString)
            EXPECT_EQ("s:" + testsupport::hex(std::string(result.toString().c_str())), value);
        else
            EXPECT_EQ("i:" + std::to_string(result.toInt32()), value);
    }
}

// A String made from text a native hands in: the characters of UTF-8 counted in UTF-16 units; bytes that are
// not UTF-8 (content in the older single-byte form) one character per byte, as the single-byte table reads
// them, and handed back to natives unchanged.
TEST_F(ScriptStringFixture, TextFromNativesCountsAsItsCharacters) {
    struct Case {
        std::string bytes;
        uint32_t length;
        std::vector<uint16_t> units;
    };
    const Case cases[] = {
        {"abc", 3, {'a', 'b', 'c'}},
        {"Zo\xC3\xAB", 3, {'Z', 'o', 0xEB}},
        {"\xE4\xB8\xAD\xE6\x96\x87", 2, {0x4E2D, 0x6587}},
        {"\xF0\x9F\x98\x80!", 3, {0xD83D, 0xDE00, '!'}},
        {"caf\xE9", 4, {'c', 'a', 'f', 0xE9}},               // Latin-1
        {"\x93ok\x94", 4, {0x201C, 'o', 'k', 0x201D}},       // Windows-1252
        {"Zo\xC3\xAB\xFF", 5, {'Z', 'o', 0xC3, 0xAB, 0xFF}}, // UTF-8 spoilt by one byte: all single bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::hex(c.bytes));
        const int handle = m_machine.NewString(QXString<char>(c.bytes));
        ASSERT_NE(handle, 0);
        const JObject* string = m_machine.m_handles[handle].m_object;
        EXPECT_EQ(string->m_data[1], c.length);
        for (uint32_t i = 0; i < c.length; ++i)
            EXPECT_EQ(scriptstring::charAt(c.bytes.data(), c.bytes.size(), c.length, i), c.units[i]) << i;
        EXPECT_EQ(m_machine.stringText(uint32_t(handle)), c.bytes);
    }
}

// What natives get of a String that holds a surrogate half alone (a script cut a character in two): the half
// becomes U+FFFD; whole characters, also written as two halves, are standard UTF-8.
TEST(ScriptString, NativesGetStandardUtf8) {
    struct Case {
        std::string bytes;
        std::string native;
    };
    const Case cases[] = {
        {"a\xED\xA0\xBD", "a\xEF\xBF\xBD"},
        {"\xED\xB8\x80z", "\xEF\xBF\xBDz"},
        {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {std::string("ab\0cd", 5), "ab"},
        {"\xED\xA0\xBD\xFF", "\xED\xA0\xBD\xFF"}, // the single-byte form stays as it is
        {"Tom\xE1s", "Tom\xE1s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testsupport::hex(scriptstring::forNatives(c.bytes.data(), c.bytes.size())),
                  testsupport::hex(c.native))
            << testsupport::hex(c.bytes);
}

// A class file's string constant in the String's form: NUL's two bytes as one, the two halves of a character
// above U+FFFF as its four-byte form, a half alone kept; bytes that are not modified UTF-8 kept as they are.
TEST(ScriptString, ClassConstantsBecomeTheStringsForm) {
    struct Case {
        std::string constant;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\xC0\x80"
         "b",
         std::string("a\0b", 3)},
        {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},
        {"x\xED\xA0\xBDy", "x\xED\xA0\xBDy"},
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},
        {"caf\xE9", "caf\xE9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testsupport::hex(scriptstring::fromModifiedUtf8(c.constant)), testsupport::hex(c.text))
            << testsupport::hex(c.constant);
}

} // namespace scriptstringtest
