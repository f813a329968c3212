// Conversion between narrow and wide text, independent of the process's locale and changing no global state:
// narrow text is UTF-8 (utf8::decode), except that narrow text which is not valid UTF-8 (content written in
// the older single-byte form) widens one character per byte through the single-byte table
// (utf8::widenByte: Windows-1252 for 0x80 to 0x9F, the byte's own code otherwise); wide text narrows to
// UTF-8.
#pragma once

#include <string>

#include "Utils/Text/QXString.h"

// The characters of `in`: its UTF-8 when the whole text is valid UTF-8, else one character per byte through
// the single-byte table. An empty `in` leaves `out` as it was. Returns 0 (success).
int WidenString(QXString<wchar_t>& out, const QXString<char>& in);

// The UTF-8 text of `in`. A character that is not a Unicode scalar value (a surrogate, a code above 0x10FFFF)
// is logged (debug level) and makes the whole conversion fail with `out` unchanged. False also for an empty
// `in`, which clears `out`.
bool NarrowString(QXString<char>& out, const QXString<wchar_t>& in);

namespace StringConversion {
// The code page number callers of WideToStr pass for UTF-8.
constexpr unsigned kUtf8CodePage = 65001;

// The UTF-8 text of `in`. `codePage` is the caller's code page number (65001) and is not otherwise used. A
// character that is not a Unicode scalar value (a surrogate, a code above 0x10FFFF) becomes a blank, and the
// conversion is logged at debug level.
QXString<char> WideToStr(const QXString<wchar_t>& in, unsigned codePage);
// Narrow text as standard UTF-8 for what outside takes UTF-8 only (the desktop's clipboard, window titles and
// message boxes, JSON): the text itself when it is, else its characters as WidenString reads them, written
// as UTF-8.
QXString<char> ToUtf8(const QXString<char>& narrow);
// The characters of outside text that should be UTF-8 (the clipboard's, the keyboard layout's, automation
// clients'), as WidenString reads narrow text.
QXString<wchar_t> Utf8ToWide(const std::string& in);
} // namespace StringConversion

// Append every character of `text` as "0x", its code in lower-case hexadecimal and a blank (bytes taken as
// unsigned).
void MakeHexErrFromNString(QXString<char>& out, const QXString<char>& text);
void MakeHexErrFromWString(QXString<char>& out, const QXString<wchar_t>& text);
