// UTF-8 decoding and encoding with no locale and no global state: the one reader and writer of UTF-8 that
// every narrow/wide conversion of the system goes through (WidenString, NarrowString,
// StringConversion::WideToStr, the keyboard's and the clipboard's text, the script machine's strings).
//
// "Valid" is strict UTF-8 (no overlong form, no encoded surrogate, nothing above U+10FFFF, no cut-off
// sequence), with one allowance: a character above U+FFFF written as its two surrogate halves, three bytes
// each (as Java's class files and the script machine's older containers write them), is one valid character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Utils/Text/QXString.h"

namespace utf8 {

// What decodeAt found: the character and the bytes it took; `length` 0 for a malformed sequence.
struct Decoded {
    char32_t code = 0;
    size_t length = 0;
};

// The character that starts at `at` (< size). A surrogate pair written as two three-byte halves is one
// character of six bytes; a lone half, like every other malformed sequence, gives length 0.
Decoded decodeAt(const char* text, size_t size, size_t at) noexcept;

// One sequence from `at` (< size) as it stands: a three-byte surrogate half gives the half's code (decodeAt
// joins pairs and refuses lone halves); a malformed sequence gives length 0.
Decoded decodeSequenceAt(const char* text, size_t size, size_t at) noexcept;

// How many bytes from `at` are ASCII (below 0x80).
size_t asciiRun(const char* text, size_t size, size_t at) noexcept;

// Where the first byte lies that does not start a valid character, or `size` when every byte does.
size_t firstInvalid(const char* text, size_t size) noexcept;
inline bool isValid(const char* text, size_t size) noexcept {
    return firstInvalid(text, size) == size;
}
inline bool isValid(const std::string& text) noexcept {
    return isValid(text.data(), text.size());
}

// Whether the text is valid and writes every character in its standard form (no pair of surrogate halves):
// what strict readers of UTF-8 take.
bool isStandard(const char* text, size_t size) noexcept;

// Appends the characters of valid UTF-8 text to `out`; false (and `out` as it was) when the text is not
// valid.
bool decode(const char* text, size_t size, QXString<wchar_t>& out);

// Whether `c` is a Unicode scalar value (not a surrogate, not above U+10FFFF), which encode can write.
constexpr bool isScalar(char32_t c) noexcept {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}
// Appends the UTF-8 bytes of `c`; false (nothing appended) when `c` is not a scalar value.
bool encode(char32_t c, QXString<char>& out);
bool encode(char32_t c, std::string& out);

// The character the single-byte form of older content gives a byte: the byte's own code, except that 0x80 to
// 0x9F take the characters Windows-1252 gives them (0x81, 0x8D, 0x8F, 0x90 and 0x9D keep their code).
wchar_t widenByte(unsigned char byte) noexcept;

} // namespace utf8
