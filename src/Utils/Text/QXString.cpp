/*
 * Implements the out-of-line parts of the string types: bounded formatting, trimming, searching,
 * test printing and splitting. The helpers work on plain std::string, so the template members in
 * the header only forward to them. Searching and case-blind comparison go through C string
 * functions and therefore stop at a zero byte, while trimming and splitting use the stored size.
 */
#include "Utils/Text/QXString.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <strings.h>

#include "Utils/Values/IException.h"

namespace qxstring_detail {

void vformatInto(std::string& out, size_t size, const char* format, va_list args) {
    out.resize(size);
    int written = size ? std::vsnprintf(out.data(), size, format, args) : -1;
    // The cast turns a negative result into a huge number, so one comparison catches a formatter
    // failure, a size of 0 and text that is too long. The size includes the terminating zero: with
    // size 10, nine characters pass and ten throw.
    if (static_cast<uint32_t>(written) < size) {
        out.resize(static_cast<size_t>(written));
        return;
    }
    throw IException(IException::kGeneral, "QXString<char>::sprintf: Memory overrun");
}

namespace {
// White space of the C locale's classification; bytes from 0x80 up never count.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string lowerAscii(const std::string& s) {
    std::string r(s.c_str()); // up to the first zero byte
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}
} // namespace

// A text of blanks only is emptied by the first pass when both ends are trimmed, and the second
// then stops at n == 0. A value of which outside 0 to 2 changes nothing.
void trimInPlace(std::string& s, int which) {
    if (which == 0 || which == 2) {
        size_t i = 0;
        while (i < s.size() && isBlank(s[i]))
            ++i;
        s.erase(0, i);
    }
    if (which == 1 || which == 2) {
        size_t n = s.size();
        while (n > 0 && isBlank(s[n - 1]))
            --n;
        s.resize(n);
    }
}

// An empty needle is found in every text, as strstr defines it.
bool containsText(const std::string& hay, const std::string& needle, int caseCompare) {
    if (caseCompare == 1)
        return std::strstr(lowerAscii(hay).c_str(), lowerAscii(needle).c_str()) != nullptr;
    return std::strstr(hay.c_str(), needle.c_str()) != nullptr;
}

int compareNoCase(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str());
}

} // namespace qxstring_detail

void PrintTo(const QXString<char>& s, std::ostream* os) {
    *os << '"' << static_cast<const std::string&>(s) << '"';
}

void PrintTo(const QXString<wchar_t>& s, std::ostream* os) {
    *os << "L\"";
    for (wchar_t c : s) {
        // Printable ASCII goes out as it is, anything else as its hexadecimal code: a line feed
        // prints as \x{a}.
        if (c >= 0x20 && c < 0x7f)
            *os << static_cast<char>(c);
        else
            *os << "\\x{" << std::hex << static_cast<unsigned long>(c) << std::dec << '}';
    }
    *os << '"';
}

ByteString& ByteString::operator=(const std::string& s) {
    const char* p = s.c_str();
    assign(reinterpret_cast<const unsigned char*>(p), std::strlen(p));
    return *this;
}

namespace StringUtils {

std::vector<QXString<char>>& Split(const QXString<char>& text, char separator,
                                   std::vector<QXString<char>>& pieces) {
    if (text.empty())
        return pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t p = text.find(separator, start);
        if (p == QXString<char>::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, p - start));
        start = p + 1;
    }
    // The loop ends without a piece for the text after a final separator, so it is added here:
    // "a,b," gives "a", "b" and an empty piece, and "," alone gives two empty pieces.
    if (text.back() == separator)
        pieces.emplace_back();
    return pieces;
}

std::vector<QXString<char>> Split(const QXString<char>& text, char separator) {
    std::vector<QXString<char>> pieces;
    Split(text, separator, pieces);
    return pieces;
}

} // namespace StringUtils
