// Key names and codes: the table agrees with the virtual-key constants of MinGW-w64's winuser.h, name by
// name; the lookup of key names, and the helpers the shortcut parser uses.
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Events/KeyNames.h"

namespace keynamestest {

// The header is opened while the test runs, so it has to be installed on the machine that runs the
// test; the build itself does not need it.
const char* const kWinUserHeader = "/usr/share/mingw-w64/include/winuser.h";

// Every "#define VK_<NAME> 0x<hex>" of the header.
std::map<std::string, int> readVirtualKeyConstants() {
    std::map<std::string, int> constants;
    std::ifstream in(kWinUserHeader);
    // Capture 1 is the name without VK_, capture 2 the digits without 0x. A constant defined by a
    // decimal number or by another name does not match and stays out of the map.
    const std::regex define(R"(^\s*#\s*define\s+VK_([A-Z0-9_]+)\s+0x([0-9A-Fa-f]+)\b)");
    std::string line;
    std::smatch match;
    // A header that cannot be opened yields no lines and so an empty map, which the caller has to
    // check. If a name is defined twice, emplace keeps the first value.
    while (std::getline(in, line))
        if (std::regex_search(line, match, define))
            constants.emplace(match[1].str(), std::stoi(match[2].str(), nullptr, 16));
    return constants;
}

TEST(KeyNames, AgreeWithTheVirtualKeyConstants) {
    const auto vk = readVirtualKeyConstants();
    ASSERT_FALSE(vk.empty()) << kWinUserHeader << " missing: tools/setup.sh installs mingw-w64-x86-64-dev";

    // Left is the spelling KeyNames holds, right the header's name without VK_. The left side must
    // match letter for letter: LookUpByName expects 20 for "captial" and 0 for "capital".
    const std::map<std::string, std::string> vkNameOf = {
        {"backspace", "BACK"},  {"tab", "TAB"},       {"clear", "CLEAR"}, {"enter", "RETURN"},
        {"shift", "SHIFT"},     {"ctrl", "CONTROL"},  {"alt", "MENU"},    {"pause", "PAUSE"},
        {"captial", "CAPITAL"}, {"escape", "ESCAPE"}, {"space", "SPACE"}, {"pageup", "PRIOR"},
        {"pagedown", "NEXT"},   {"end", "END"},       {"home", "HOME"},   {"left", "LEFT"},
        {"up", "UP"},           {"right", "RIGHT"},   {"down", "DOWN"},   {"print", "PRINT"},
        {"insert", "INSERT"},   {"delete", "DELETE"}, {"help", "HELP"},   {"numlock", "NUMLOCK"},
        {"scroll", "SCROLL"},
    };
    // The loop only visits entries that exist, so it is the size that reveals a key dropped from
    // the table.
    ASSERT_EQ(KeyNames::NamedKeys().size(), vkNameOf.size());
    for (const KeyNameEntry& entry : KeyNames::NamedKeys()) {
        SCOPED_TRACE(entry.name);
        auto name = vkNameOf.find(entry.name);
        ASSERT_NE(name, vkNameOf.end());
        ASSERT_TRUE(vk.count(name->second));
        EXPECT_EQ(entry.code, vk.at(name->second));
    }

    ASSERT_EQ(KeyNames::FunctionKeys().size(), 24u);
    for (int i = 1; i <= 24; ++i) {
        // The table must be in numeric order, since the index gives the number: f1 is at index 0,
        // f24 at index 23.
        const KeyNameEntry& entry = KeyNames::FunctionKeys()[size_t(i - 1)];
        EXPECT_EQ(std::string(entry.name), "f" + std::to_string(i));
        EXPECT_EQ(entry.code, vk.at("F" + std::to_string(i)));
    }

    // The header leaves the digits and letters to their upper-case character codes: no constant of its own
    // may sit in those ranges.
    for (const auto& [name, code] : vk)
        EXPECT_FALSE((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) << "VK_" << name;
    // 26 letters and 10 digits.
    ASSERT_EQ(KeyNames::SingleCharacterKeys().size(), 36u);
    for (const KeyNameEntry& entry : KeyNames::SingleCharacterKeys()) {
        ASSERT_EQ(std::strlen(entry.name), 1u);
        const char c = entry.name[0];
        // Names are lower case but codes are those of the upper-case letter: 'e' gives 'e' - 'a' +
        // 'A' = 69. A digit is its own code, so '7' gives 55.
        EXPECT_EQ(entry.code, (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c) << entry.name;
    }
    EXPECT_EQ(vk.at("LBUTTON"), 1);
    EXPECT_EQ(vk.at("RBUTTON"), 2);
}

TEST(KeyNames, LookUpByName) {
    // Blanks before a name are skipped but blanks after it are not, and case counts: " e" gives
    // 69, "space " and "E" give 0. The whole text must be a name, so "fscroll" is not taken for
    // "f".
    const struct {
        const char* name;
        tKey code;
    } cases[] = {
        {"f", 70},     {"f5", 116}, {"f24", 135},    {"f25", 0},      {"pageup", 33},  {"escape", 27},
        {"Escape", 0}, {" e", 69},  {"\t\r\n7", 55}, {"captial", 20}, {"capital", 0},  {"z", 90},
        {"", 0},       {"   ", 0},  {"E", 0},        {"fscroll", 0},  {"scroll", 145}, {"space ", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringToKeyCombo(c.name), c.code) << '"' << c.name << '"';
    EXPECT_EQ(StringToKeyCombo(nullptr), 0);
}

TEST(KeyNames, ReadBothWays) {
    // Going back from code to name only works if no code occurs twice across the three tables.
    for (auto table : {KeyNames::NamedKeys(), KeyNames::FunctionKeys(), KeyNames::SingleCharacterKeys()})
        for (const KeyNameEntry& entry : table) {
            EXPECT_EQ(StringToKeyCombo(entry.name), entry.code);
            EXPECT_STREQ(KeyNames::KeyComboToString(entry.code), entry.name);
        }
    // Neither 0, the lookup's "not found", nor 1, the left mouse button, has a key name.
    EXPECT_EQ(KeyNames::KeyComboToString(0), nullptr);
    EXPECT_EQ(KeyNames::KeyComboToString(1), nullptr);
}

TEST(KeyNames, LowerCaseAndSkipBlanks) {
    QXString<char> text("<Ctrl-E> Run\xC3\x89");
    StringToLower(text);
    EXPECT_EQ(text, QXString<char>("<ctrl-e> run\xC3\x89")) << "bytes above ASCII stay";

    // Six characters with x at index 4. From 5 only the trailing blank is left, so the result is
    // the size, 6; a start beyond the end gives the size too.
    QXString<char> blanks(" \t\r\nx ");
    EXPECT_EQ(SkipWhitespace(0, blanks), 4u);
    EXPECT_EQ(SkipWhitespace(5, blanks), blanks.size());
    EXPECT_EQ(SkipWhitespace(100, blanks), blanks.size());
    QXString<char> empty;
    EXPECT_EQ(SkipWhitespace(0, empty), 0u);
}

} // namespace keynamestest
