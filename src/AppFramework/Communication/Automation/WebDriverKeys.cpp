/*
 * Turns typed text that may hold WebDriver key codes into a flat list of keyboard steps. One
 * table, indexed by a code's distance from U+E000, holds the name, kind and values behind each
 * code. stepsOf walks the text once and keeps two pieces of state in step, the modifier bits and
 * the list of modifier entries held; typedCharacter reads the bits to choose the character a step
 * carries. hasKeyCodes, onlyCharacters and keyName answer questions beside that path and keep
 * nothing between calls.
 */
#include "AppFramework/Communication/Automation/WebDriverKeys.h"

#include <cstdio>
#include <cwctype>

namespace webdriverkeys {

namespace {

// Both ends are inclusive and stand for the table's first and last rows, so a change to either
// needs rows added or removed to match.
constexpr wchar_t kFirstKeyCode = 0xE000;
constexpr wchar_t kLastKeyCode = 0xE05D;

// Modifier bits of input events.
constexpr uint16_t kAltBit = 1, kShiftBit = 2, kControlBit = 4;
// Key codes of the program's keyboard (the keyboard view's table).
constexpr int32_t kShiftKey = 16, kControlKey = 17, kAltKey = 18;

// The kind decides how stepsOf reads the two numbers of an entry. kNone marks codes that yield no
// step, whether they have a name or not.
enum class KeyKind { kNone, kCharacter, kKey, kModifier, kReleaseAll };

struct KeyCodeEntry {
    // Null for a code without a name; keyName tests for that before it builds a text from it.
    const char* name;
    KeyKind kind;
    // The key code (kKey, kModifier) or the character (kCharacter).
    int32_t value;
    // The control character a key gives between its press and release (0 for none); a modifier's bit.
    int32_t control;
};

// U+E000 + index.
constexpr KeyCodeEntry kKeyCodes[] = {
    {"NULL", KeyKind::kReleaseAll, 0, 0}, // E000
    {"Cancel", KeyKind::kKey, 3, 0},      // E001
    {"Help", KeyKind::kKey, 47, 0},       // E002
    {"Backspace", KeyKind::kKey, 8, 8},   // E003
    {"Tab", KeyKind::kKey, 9, 9},         // E004
    {"Clear", KeyKind::kKey, 12, 0},      // E005
    {"Return", KeyKind::kKey, 13, 13},    // E006
    {"Enter", KeyKind::kKey, 13, 13},     // E007
    {"Shift", KeyKind::kModifier, kShiftKey, kShiftBit},
    {"Control", KeyKind::kModifier, kControlKey, kControlBit},
    {"Alt", KeyKind::kModifier, kAltKey, kAltBit},
    {"Pause", KeyKind::kKey, 19, 0},        // E00B
    {"Escape", KeyKind::kKey, 27, 27},      // E00C
    {"Space", KeyKind::kCharacter, ' ', 0}, // E00D
    {"PageUp", KeyKind::kKey, 33, 0},       // E00E
    {"PageDown", KeyKind::kKey, 34, 0},     // E00F
    {"End", KeyKind::kKey, 35, 0},          // E010
    {"Home", KeyKind::kKey, 36, 0},         // E011
    {"ArrowLeft", KeyKind::kKey, 37, 0},    // E012
    {"ArrowUp", KeyKind::kKey, 38, 0},      // E013
    {"ArrowRight", KeyKind::kKey, 39, 0},   // E014
    {"ArrowDown", KeyKind::kKey, 40, 0},    // E015
    {"Insert", KeyKind::kKey, 47, 0},       // E016
    {"Delete", KeyKind::kKey, 46, 0},       // E017
    {"Semicolon", KeyKind::kCharacter, ';', 0},
    {"Equals", KeyKind::kCharacter, '=', 0},
    {"Numpad0", KeyKind::kCharacter, '0', 0}, // E01A
    {"Numpad1", KeyKind::kCharacter, '1', 0},
    {"Numpad2", KeyKind::kCharacter, '2', 0},
    {"Numpad3", KeyKind::kCharacter, '3', 0},
    {"Numpad4", KeyKind::kCharacter, '4', 0},
    {"Numpad5", KeyKind::kCharacter, '5', 0},
    {"Numpad6", KeyKind::kCharacter, '6', 0},
    {"Numpad7", KeyKind::kCharacter, '7', 0},
    {"Numpad8", KeyKind::kCharacter, '8', 0},
    {"Numpad9", KeyKind::kCharacter, '9', 0}, // E023
    {"Multiply", KeyKind::kCharacter, '*', 0},
    {"Add", KeyKind::kCharacter, '+', 0},
    {"Separator", KeyKind::kCharacter, ',', 0},
    {"Subtract", KeyKind::kCharacter, '-', 0},
    {"Decimal", KeyKind::kCharacter, '.', 0},
    {"Divide", KeyKind::kCharacter, '/', 0}, // E029
    {nullptr, KeyKind::kNone, 0, 0},         // E02A
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0}, // E030
    {"F1", KeyKind::kKey, 112, 0},   // E031
    {"F2", KeyKind::kKey, 113, 0},
    {"F3", KeyKind::kKey, 114, 0},
    {"F4", KeyKind::kKey, 115, 0},
    {"F5", KeyKind::kKey, 116, 0},
    {"F6", KeyKind::kKey, 117, 0},
    {"F7", KeyKind::kKey, 118, 0},
    {"F8", KeyKind::kKey, 119, 0},
    {"F9", KeyKind::kKey, 120, 0},
    {"F10", KeyKind::kKey, 121, 0},
    {"F11", KeyKind::kKey, 122, 0},
    {"F12", KeyKind::kKey, 123, 0},           // E03C
    {"Meta", KeyKind::kNone, 0, 0},           // E03D
    {nullptr, KeyKind::kNone, 0, 0},          // E03E
    {nullptr, KeyKind::kNone, 0, 0},          // E03F
    {"ZenkakuHankaku", KeyKind::kNone, 0, 0}, // E040
    {nullptr, KeyKind::kNone, 0, 0},          // E041
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0},
    {nullptr, KeyKind::kNone, 0, 0}, // E04F
    {"RightShift", KeyKind::kModifier, kShiftKey, kShiftBit},
    {"RightControl", KeyKind::kModifier, kControlKey, kControlBit},
    {"RightAlt", KeyKind::kModifier, kAltKey, kAltBit},
    {"RightMeta", KeyKind::kNone, 0, 0},     // E053
    {"RightPageUp", KeyKind::kKey, 33, 0},   // E054
    {"RightPageDown", KeyKind::kKey, 34, 0}, // E055
    {"RightEnd", KeyKind::kKey, 35, 0},
    {"RightHome", KeyKind::kKey, 36, 0},
    {"RightArrowLeft", KeyKind::kKey, 37, 0},
    {"RightArrowUp", KeyKind::kKey, 38, 0},
    {"RightArrowRight", KeyKind::kKey, 39, 0},
    {"RightArrowDown", KeyKind::kKey, 40, 0},
    {"RightInsert", KeyKind::kKey, 47, 0},
    {"RightDelete", KeyKind::kKey, 46, 0}, // E05D
};
// Rows carry no code of their own, so position alone ties a row to its code, and one row too few
// or too many would shift those after it. The count must be 0xE05D - 0xE000 + 1 = 94; two swapped
// rows would still pass.
static_assert(sizeof kKeyCodes / sizeof kKeyCodes[0] == size_t(kLastKeyCode - kFirstKeyCode + 1));

// This check has to come before any index into kKeyCodes. U+E05E, one past the end, counts as an
// ordinary character.
bool isKeyCode(wchar_t c) {
    return c >= kFirstKeyCode && c <= kLastKeyCode;
}

// The character a character key gives with the modifiers held.
int32_t typedCharacter(wchar_t c, uint16_t modifiers) {
    // Control is tested first and so wins over Shift: with both held, a stays a lower-case a. Alt
    // changes no character; it shows only in the step's modifier bits.
    if ((modifiers & kControlBit) != 0) {
        const wchar_t lower = wchar_t(std::towlower(wint_t(c)));
        // The letter's place in the alphabet is its control code: c gives 2 + 1 = 3, v gives 21 +
        // 1 = 22 and x gives 23 + 1 = 24. Lower-casing first makes C and c alike.
        if (lower == L'c' || lower == L'v' || lower == L'x')
            return int32_t(lower - L'a' + 1);
        return int32_t(c);
    }
    // Digits and signs have no upper case, so 1 with Shift stays 1 and does not become the sign a
    // keyboard layout puts on that key.
    if ((modifiers & kShiftBit) != 0)
        return int32_t(std::towupper(wint_t(c)));
    return int32_t(c);
}

} // namespace

// A code that stepsOf leaves out counts here too; empty text gives false.
bool hasKeyCodes(const QXString<wchar_t>& text) {
    for (wchar_t c : text)
        if (isKeyCode(c))
            return true;
    return false;
}

std::vector<KeyStep> stepsOf(const QXString<wchar_t>& text) {
    std::vector<KeyStep> steps;
    // The bits of the entries in pressed, no more and no less. Each step records them as they
    // stand when it is added.
    uint16_t held = 0;
    // The modifier keys held, in the order they were pressed.
    std::vector<const KeyCodeEntry*> pressed;
    // Releases in the reverse of the pressing order. The bit is cleared before the step is added,
    // so a release carries only the modifiers still down: with Shift and then Control held (2 | 4
    // = 6), Control is released with 2, then Shift with 0.
    const auto releaseAll = [&] {
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
            held = uint16_t(held & ~uint16_t((*it)->control));
            steps.push_back({KeyStep::kRelease, (*it)->value, held});
        }
        pressed.clear();
    };
    for (wchar_t c : text) {
        if (!isKeyCode(c)) {
            steps.push_back({KeyStep::kCharacter, typedCharacter(c, held), held});
            continue;
        }
        const KeyCodeEntry& entry = kKeyCodes[c - kFirstKeyCode];
        switch (entry.kind) {
        case KeyKind::kCharacter:
            // A named character key goes through typedCharacter like typed text, so held modifiers
            // act on both alike.
            steps.push_back({KeyStep::kCharacter, typedCharacter(wchar_t(entry.value), held), held});
            break;
        case KeyKind::kKey:
            // The key goes down and up at once, under whatever is held: Shift and then Tab gives
            // press 9, character 9 and release 9, each with modifiers 2.
            steps.push_back({KeyStep::kPress, entry.value, held});
            if (entry.control != 0)
                steps.push_back({KeyStep::kCharacter, entry.control, held});
            steps.push_back({KeyStep::kRelease, entry.value, held});
            break;
        case KeyKind::kModifier:
            // A second press of a held modifier changes nothing.
            if ((held & entry.control) != 0)
                break;
            // Left and right keys share one bit, so RightShift after Shift does not get this far,
            // and pressed holds at most one entry for a bit.
            held = uint16_t(held | entry.control);
            steps.push_back({KeyStep::kPress, entry.value, held});
            pressed.push_back(&entry);
            break;
        case KeyKind::kReleaseAll:
            releaseAll();
            break;
        case KeyKind::kNone:
            break;
        }
    }
    // Without this the steps could end with a modifier still down. If none was pressed since the
    // last NULL, the list is empty and nothing is added.
    releaseAll();
    return steps;
}

// An empty list gives true. A letter typed under Shift gives false twice over: by the press before
// it and by its own modifier bits.
bool onlyCharacters(const std::vector<KeyStep>& steps) {
    for (const KeyStep& step : steps)
        if (step.kind != KeyStep::kCharacter || step.modifiers != 0)
            return false;
    return true;
}

QXString<char> keyName(wchar_t code) {
    // The range test comes first because it guards the index. Meta gives no steps but has a name,
    // so it is reported by it; U+E02A has none and comes out as its number.
    if (isKeyCode(code) && kKeyCodes[code - kFirstKeyCode].name != nullptr)
        return QXString<char>(kKeyCodes[code - kFirstKeyCode].name);
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(code));
    return QXString<char>(text);
}

} // namespace webdriverkeys
