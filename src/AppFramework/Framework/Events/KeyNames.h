// Key codes by name, as configuration writes key combinations: one table of names and codes (named keys,
// function keys, digits and letters), read both ways. Codes follow the common virtual-key numbering.
#pragma once

#include <cstddef>
#include <span>

#include "AppFramework/Framework/Events/IEvent.h"
#include "Utils/Text/QXString.h"

struct KeyNameEntry {
    const char* name;
    tKey code;
};

namespace KeyNames {
// The named keys ("backspace" ... "scroll"; the caps-lock key is spelt "captial", as configuration files
// write it), the function keys "f1".."f24", and the single characters "0".."9" and "a".."z".
std::span<const KeyNameEntry> NamedKeys();
std::span<const KeyNameEntry> FunctionKeys();
std::span<const KeyNameEntry> SingleCharacterKeys();
// The name of a code, first table first; null for a code without a name.
const char* KeyComboToString(tKey code);
} // namespace KeyNames

// Lower-cases `s` in place, character by character.
void StringToLower(QXString<char>& s);
// The index of the first character at or after `pos` that is not a space, tab, line feed or carriage return;
// the length of `s` when there is none.
size_t SkipWhitespace(size_t pos, QXString<char>& s);
// The code of a key name (exact, case-sensitive, after leading blanks); 0 for an unknown name or null.
tKey StringToKeyCombo(const char* name);
