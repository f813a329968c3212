// Bytes as hexadecimal text and back, for tests that spell out encodings.
#pragma once

#include <cstddef>
#include <string>

#include "Utils/Text/QXString.h"

namespace testsupport {

// Two lower-case hexadecimal digits per byte, `separator` between bytes: "0405ff", or "04 05 ff" with " ".
inline std::string hex(const unsigned char* data, size_t size, const char* separator = "") {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        if (i > 0)
            out += separator;
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
inline std::string hex(const ByteString& bytes, const char* separator = "") {
    return hex(bytes.data(), bytes.size(), separator);
}
inline std::string hex(const std::string& bytes, const char* separator = "") {
    return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), separator);
}

// The bytes of hexadecimal text, two digits each; blanks are ignored, and so is a last lone digit.
inline ByteString bytes(const std::string& text) {
    ByteString out;
    std::string digits;
    for (char c : text) {
        if (c == ' ')
            continue;
        digits += c;
        if (digits.size() == 2) {
            out.push_back(static_cast<unsigned char>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

} // namespace testsupport
