// The text of the script machine's Strings, counted as Java counts it.
//
// A String keeps bytes (its char array, the bytes and a NUL) and its length as Java counts it (slot 1,
// "count"): UTF-16 code units. The bytes are UTF-8, every character in its shortest form and one above U+FFFF
// in four bytes, except that a surrogate half that a script cut from its pair (substring, charAt) is kept as
// its own three-byte sequence, so that joining the halves again gives the character back. Natives get
// standard UTF-8 (forNatives). Bytes that are not such text (content in the older single-byte form that a
// native handed in) count one character per byte, each being what the single-byte table gives the byte, as
// the foundation's WidenString reads them; they are never rewritten.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Utils/Text/QXString.h"

namespace scriptstring {

// The length Java gives the text: its UTF-16 units, or its bytes for the single-byte form.
uint32_t javaLength(const char* bytes, size_t size) noexcept;

// The UTF-16 unit at `index` (below `length`, the text's javaLength).
uint16_t charAt(const char* bytes, size_t size, uint32_t length, uint32_t index) noexcept;

// The bytes of the units [begin, end) (0 <= begin <= end <= length). A bound between the two halves of a
// character above U+FFFF keeps the half inside the range on its own.
QXString<char> substring(const char* bytes, size_t size, uint32_t length, uint32_t begin, uint32_t end);

// `a` followed by `b`; a first half at the end of `a` and a second half at the start of `b` join into their
// character.
QXString<char> concat(const char* a, size_t aSize, const char* b, size_t bSize);

// The text of one UTF-16 unit (Character.toString).
QXString<char> ofUnit(uint16_t unit);

// A string constant of a class file (modified UTF-8: NUL as two bytes, characters above U+FFFF as their two
// three-byte halves) in the String's form; text that is not modified UTF-8 is kept as it is.
QXString<char> fromModifiedUtf8(const QXString<char>& text);

// The text a native gets: the String's bytes up to its first NUL, where a lone surrogate half becomes U+FFFD.
QXString<char> forNatives(const char* bytes, size_t size);

} // namespace scriptstring
