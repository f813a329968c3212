// Conversion between narrow and wide text, independent of the process's locale: narrow bytes widen through
// the Windows-1252 table, wide text narrows through a small replacement map and Latin-1, and WideToStr
// writes UTF-8.
#pragma once

#include <string>

#include "Utils/Text/QXString.h"

// Widens every byte to the character of the same code (0 to 255), then maps the codes 0x80 to 0x9F to the
// characters Windows-1252 gives them (0x81, 0x8D, 0x8F, 0x90 and 0x9D keep their own code). An empty `in`
// leaves `out` as it was. Returns 0 (success).
int WidenString(QXString<wchar_t>& out, const QXString<char>& in);

// Narrows each character: the replacement map first (typographic quotes, dashes, bullet, ellipsis, tilde,
// trade mark, middle dot), otherwise codes up to 255 to the byte of the same value. A character that neither
// covers is logged (debug level) and makes the whole conversion fail with `out` unchanged. False also for an
// empty `in`, which clears `out`.
bool NarrowString(QXString<char>& out, const QXString<wchar_t>& in);

namespace StringConversion {
// The UTF-8 text of `in`. `codePage` is the caller's code page number (65001) and is not otherwise used. A
// character that is not a Unicode scalar value (a surrogate, a code above 0x10FFFF) becomes its replacement
// from the narrow map, or a blank, and the conversion is logged at debug level.
QXString<char> WideToStr(const QXString<wchar_t>& in, unsigned codePage);
// The characters of UTF-8 text (the clipboard's and the keyboard layout's); malformed or cut-off bytes are
// skipped.
QXString<wchar_t> Utf8ToWide(const std::string& in);
} // namespace StringConversion

// Append every character of `text` as "0x", its code in lower-case hexadecimal and a blank (bytes taken as
// unsigned).
void MakeHexErrFromNString(QXString<char>& out, const QXString<char>& text);
void MakeHexErrFromWString(QXString<char>& out, const QXString<wchar_t>& text);
