/*
 * Translates between key names and key codes by linear search over three fixed tables, one each
 * for named keys, function keys and single characters. StringToKeyCombo picks the table from the
 * shape of the name, while KeyComboToString walks them in turn. Matching is exact, so mixed-case
 * text has to pass through StringToLower first, as AddShortcut does. The code 0 means that nothing
 * was found, and no table uses it for a key.
 */
#include "AppFramework/Framework/Events/KeyNames.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<KeyNameEntry, 25> kNamedKeyTable{{
    {"backspace", 8}, {"tab", 9},     {"clear", 12},    {"enter", 13},    {"shift", 16},
    {"ctrl", 17},     {"alt", 18},    {"pause", 19},    {"captial", 20},  {"escape", 27},
    {"space", 32},    {"pageup", 33}, {"pagedown", 34}, {"end", 35},      {"home", 36},
    {"left", 37},     {"up", 38},     {"right", 39},    {"down", 40},     {"print", 42},
    {"insert", 45},   {"delete", 46}, {"help", 47},     {"numlock", 144}, {"scroll", 145},
}};

constexpr std::array<KeyNameEntry, 24> kFunctionKeyTable{{
    {"f1", 112},  {"f2", 113},  {"f3", 114},  {"f4", 115},  {"f5", 116},  {"f6", 117},
    {"f7", 118},  {"f8", 119},  {"f9", 120},  {"f10", 121}, {"f11", 122}, {"f12", 123},
    {"f13", 124}, {"f14", 125}, {"f15", 126}, {"f16", 127}, {"f17", 128}, {"f18", 129},
    {"f19", 130}, {"f20", 131}, {"f21", 132}, {"f22", 133}, {"f23", 134}, {"f24", 135},
}};

constexpr std::array<KeyNameEntry, 36> kSingleCharKeyTable{{
    {"0", 48}, {"1", 49}, {"2", 50}, {"3", 51}, {"4", 52}, {"5", 53}, {"6", 54}, {"7", 55}, {"8", 56},
    {"9", 57}, {"a", 65}, {"b", 66}, {"c", 67}, {"d", 68}, {"e", 69}, {"f", 70}, {"g", 71}, {"h", 72},
    {"i", 73}, {"j", 74}, {"k", 75}, {"l", 76}, {"m", 77}, {"n", 78}, {"o", 79}, {"p", 80}, {"q", 81},
    {"r", 82}, {"s", 83}, {"t", 84}, {"u", 85}, {"v", 86}, {"w", 87}, {"x", 88}, {"y", 89}, {"z", 90},
}};

bool isKeyNameBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

tKey findKeyName(std::span<const KeyNameEntry> table, const char* name) {
    for (const KeyNameEntry& entry : table)
        if (std::strcmp(entry.name, name) == 0)
            return entry.code;
    return 0;
}

} // namespace

std::span<const KeyNameEntry> KeyNames::NamedKeys() {
    return kNamedKeyTable;
}
std::span<const KeyNameEntry> KeyNames::FunctionKeys() {
    return kFunctionKeyTable;
}
std::span<const KeyNameEntry> KeyNames::SingleCharacterKeys() {
    return kSingleCharKeyTable;
}

const char* KeyNames::KeyComboToString(tKey code) {
    for (auto table : {NamedKeys(), FunctionKeys(), SingleCharacterKeys()})
        for (const KeyNameEntry& entry : table)
            if (entry.code == code)
                return entry.name;
    return nullptr;
}

// Only ASCII capitals change and each stays one byte, so positions found before the call still fit
// the text after it.
void StringToLower(QXString<char>& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

size_t SkipWhitespace(size_t pos, QXString<char>& s) {
    while (pos < s.size() && isKeyNameBlank(s[pos]))
        ++pos;
    // A `pos` beyond the end also comes back as the length, which a following substr accepts as an
    // empty rest.
    return pos < s.size() ? pos : s.size();
}

tKey StringToKeyCombo(const char* name) {
    if (name == nullptr)
        return 0;
    while (isKeyNameBlank(*name))
        ++name;
    // A one-character name is looked up only among digits and letters: "f" gives 70 here and never
    // reaches the function keys, and "-" gives 0.
    if (name[0] != '\0' && name[1] == '\0')
        return findKeyName(KeyNames::SingleCharacterKeys(), name);
    // "f5" gives 116 here; a name in f that is no function key, such as "f25", still goes on to
    // the named keys and ends as 0.
    if (name[0] == 'f') {
        if (tKey code = findKeyName(KeyNames::FunctionKeys(), name))
            return code;
    }
    return findKeyName(KeyNames::NamedKeys(), name);
}
