// The keys of the WebDriver protocol in typed text: the code points U+E000-U+E05D name keys (Backspace,
// Enter, the arrows, the modifiers...) rather than characters. Here they become the steps by which the
// program's own keyboard reaches a control: a character event for a character, and for a key a press, the
// control character the key gives (Backspace, Tab, Enter, Escape) and a release, with the key codes and
// modifier bits of the program's input events.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Text/QXString.h"

namespace webdriverkeys {

struct KeyStep {
    enum Kind { kCharacter, kPress, kRelease };
    Kind kind = kCharacter;
    // The character (kCharacter), or the key code (kPress, kRelease).
    int32_t key = 0;
    // The modifier bits held (IEvent: Alt 1, Shift 2, Control 4).
    uint16_t modifiers = 0;
};

// Whether `text` holds a key code (U+E000-U+E05D).
bool hasKeyCodes(const QXString<wchar_t>& text);

// The steps that type `text`. A character is a character event; with Shift held a letter is typed in upper
// case, and with Control held c, v and x give the control codes of copy, paste and cut (3, 22, 24), as the
// keyboard gives them. A key code that names a character key (Space, the keypad's digits and signs,
// semicolon, equals) is that character. The other keys are pressed and released; Backspace, Tab, Enter and
// Return, and Escape give their control character between the two. Shift, Control and Alt (either side) are
// pressed and stay held until U+E000 (NULL) or the end of the text, where they are released. Codes that name
// no key of this program (Meta, Command, Zenkaku-Hankaku, the unassigned ones) are left out.
std::vector<KeyStep> stepsOf(const QXString<wchar_t>& text);

// Whether every step is a character without a modifier (a text node takes those, and nothing else).
bool onlyCharacters(const std::vector<KeyStep>& steps);

// The name of a key code for messages ("Backspace"); "U+E0xx" for a code without a name.
QXString<char> keyName(wchar_t code);

} // namespace webdriverkeys
