// The text of script Strings for natives that hand it to wide-text widgets (the multi-line and single-line
// edits). A script String holds UTF-8 as the class converter writes constants: standard sequences, plus
// characters above U+FFFF as the two three-byte surrogate halves that javac's class files use. The
// foundation's WidenString (Windows-1252) stays for its own callers.
#pragma once

#include "Utils/Text/QXString.h"

namespace scripttext {

// The characters of `in` (up to its end; the caller has cut it at the NUL). Strict: an overlong form, a
// truncated or stray continuation byte, an encoded surrogate that is not the first half of a pair followed by
// its second half, or a code above U+10FFFF makes the whole text bad. A bad text gives an empty `out`, false,
// and one log line with the text's length and the offset of its first bad byte (never the bytes: an edit may
// hold a password).
bool WidenUtf8(QXString<wchar_t>& out, const QXString<char>& in);
QXString<wchar_t> WidenUtf8(const QXString<char>& in);

// The UTF-8 form of the edit's text for a new script String (StringConversion::WideToStr).
QXString<char> NarrowUtf8(const QXString<wchar_t>& in);

// Where the first bad byte of `in` lies, or -1 when it is all well-formed (for the log line and the fuzz
// target).
long FirstBadUtf8Offset(const QXString<char>& in);

} // namespace scripttext
