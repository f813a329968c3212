// HttpUrl: the escaping every URL of the HTTP store goes through before use, and the host of a URL.
//
// Escaping: every "#" becomes "|"; every percent escape is decoded; then each byte that may not stand in a
// URL (controls, space, the double quote, "%", "<", ">", "\", "^", "`", "{", "|", "}", DEL and bytes above
// 127) is written as "%" and two upper-case hex digits. Reserved characters (":/?@!$&'()*+,;=[]" and "#")
// stay as they are. Text that is not UTF-8, a "%" not followed by two hex digits, and escapes that decode to
// bytes that are not UTF-8 cannot be escaped.
#pragma once

#include "Utils/Text/QXString.h"

namespace HttpUrl {

// `out` = the escaped form of `text`; false (and `out` untouched) when `text` cannot be escaped.
bool escape(const QXString<char>& text, QXString<char>& out);

// The host of `url` (as the URL parser reads it, possibly empty); false when `url` does not parse as a URL.
bool host(const QXString<char>& url, QXString<char>& out);

} // namespace HttpUrl
