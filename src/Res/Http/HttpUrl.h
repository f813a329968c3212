// HttpUrl: the escaping every URL of the HTTP store goes through before use, and the host and port of a URL.
//
// Escaping: every "#" becomes "|"; every percent escape is decoded; then each byte that may not stand in a
// URL (controls, space, the double quote, "%", "<", ">", "\", "^", "`", "{", "|", "}", DEL and bytes above
// 127) is written as "%" and two upper-case hex digits. Reserved characters (":/?@!$&'()*+,;=[]" and "#")
// stay as they are. Text that is not UTF-8, a "%" not followed by two hex digits, and escapes that decode to
// bytes that are not UTF-8 cannot be escaped.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

namespace HttpUrl {

// `out` = the escaped form of `text`; false (and `out` untouched) when `text` cannot be escaped.
bool escape(const QXString<char>& text, QXString<char>& out);

// The host of `url` (as the URL parser reads it, possibly empty); false when `url` does not parse as a URL.
bool host(const QXString<char>& url, QXString<char>& out);

// The port of `url`: the one it names, else its scheme's usual one (80 for http, 443 for https); false (and
// `out` untouched) when `url` does not parse or gives no port.
bool port(const QXString<char>& url, uint16_t& out);

} // namespace HttpUrl
