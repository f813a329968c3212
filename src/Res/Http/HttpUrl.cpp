/*
 * Turns text into an escaped URL, and reads the host and port out of one. Escaping takes a private
 * copy down to plain bytes first and then encodes those bytes, so a part that was already escaped
 * is not escaped twice: "a%20b" comes out unchanged. UTF-8 is checked both before and after
 * decoding. Host and port are left to the platform's URL parser, and a result is written to the
 * caller only on success.
 */
#include "Res/Http/HttpUrl.h"
#include "Utils/Text/HexDigit.h"

#include <string>

#include "Platform/HttpGet.h"

namespace {

// Whether `bytes` is well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool httpUrlIsUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            code = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            code = b & 0x07;
        } else {
            return false;
        }
        // Since i is below the size, the subtraction cannot wrap. A sequence cut off by the end of
        // the text is refused before its bytes are read.
        if (bytes.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3F);
        }
        // Two-byte forms need no test here because leads C0 and C1 were refused above. E0 80 80
        // gives code 0 and fails as too long a form; ED A0 80 gives D800, a surrogate.
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

bool httpUrlMustEscape(unsigned char b) {
    if (b <= 0x20 || b >= 0x7F)
        return true;
    switch (b) {
    case '"':
    case '%':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return true;
    default:
        return false;
    }
}

} // namespace

namespace HttpUrl {

bool escape(const QXString<char>& text, QXString<char>& out) {
    std::string source(text.c_str(), text.size());
    // This must come before decoding, so that only a literal "#" changes: "a#b" ends as "a%7Cb",
    // while "a%23b" ends as "a#b".
    for (char& c : source)
        if (c == '#')
            c = '|';
    if (!httpUrlIsUtf8(source))
        return false;
    std::string decoded;
    decoded.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] != '%') {
            decoded += source[i];
            continue;
        }
        if (source.size() - i < 3)
            return false;
        const int high = hexDigitValue(source[i + 1]);
        const int low = hexDigitValue(source[i + 2]);
        if (high < 0 || low < 0)
            return false;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Well-formed text can still carry malformed bytes: "%FF" is plain ASCII until it is decoded.
    if (!httpUrlIsUtf8(decoded))
        return false;
    static const char* const digits = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(decoded.size() * 3);
    for (char c : decoded) {
        const auto b = static_cast<unsigned char>(c);
        if (httpUrlMustEscape(b)) {
            escaped += '%';
            escaped += digits[b >> 4];
            escaped += digits[b & 15];
        } else {
            escaped += c;
        }
    }
    out = QXString<char>(escaped.c_str(), escaped.size());
    return true;
}

bool host(const QXString<char>& url, QXString<char>& out) {
    std::string found;
    if (!Platform::urlHost(std::string(url.c_str(), url.size()), found))
        return false;
    out = QXString<char>(found.c_str(), found.size());
    return true;
}

bool port(const QXString<char>& url, uint16_t& out) {
    unsigned short found = 0;
    if (!Platform::urlPort(std::string(url.c_str(), url.size()), found))
        return false;
    out = found;
    return true;
}

} // namespace HttpUrl
