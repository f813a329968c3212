// Fuzz target for the text of script Strings: any bytes as a String's bytes (a native may hand in any text a
// file or a peer held) and as a class file's string constant. Checked against oracles: the UTF-16 units a
// plain reader here finds (each sequence of the standard's table one unit, a four-byte one two, a surrogate
// half standing alone one), and for bytes that are no such text the single-byte table
// (fuzzsupport::singleByteOracle). Cutting a text anywhere and joining the two pieces gives the same units;
// what natives get is valid UTF-8, or for the single-byte form the bytes themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Interp/Machine/ScriptString.h"
#include "Support/FuzzSupport.h"
#include "Utils/Text/Utf8.h"

namespace {

// The UTF-16 units of the text (a surrogate half written alone is one unit); false for other bytes.
bool scriptOracleUnits(const uint8_t* d, size_t size, std::vector<uint16_t>& units) {
    size_t at = 0;
    while (at < size) {
        const uint8_t b = d[at];
        size_t length = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (b < 0x80) {
            units.push_back(b);
            ++at;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (at + length > size || d[at + 1] < low || d[at + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (d[at + k] < 0x80 || d[at + k] > 0xBF)
                return false;
        uint32_t code = length == 2 ? b & 0x1Fu : length == 3 ? b & 0x0Fu : b & 0x07u;
        for (size_t k = 1; k < length; ++k)
            code = (code << 6) | (d[at + k] & 0x3Fu);
        if (code >= 0x10000) {
            units.push_back(uint16_t(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(uint16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(uint16_t(code));
        }
        at += length;
    }
    return true;
}

void scriptExpectUnits(const QXString<char>& text, const std::vector<uint16_t>& units) {
    const uint32_t length = scriptstring::javaLength(text.data(), text.size());
    if (length != units.size() || length > text.size())
        std::abort();
    for (uint32_t i = 0; i < length; ++i)
        if (scriptstring::charAt(text.data(), text.size(), length, i) != units[i])
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QXString<char> text(reinterpret_cast<const char*>(data), size);
    std::vector<uint16_t> units;
    const bool utf8Form = scriptOracleUnits(data, size, units);
    if (!utf8Form) {
        units.clear();
        for (size_t i = 0; i < size; ++i)
            units.push_back(fuzzsupport::singleByteOracle(data[i]));
    }
    scriptExpectUnits(text, units);
    const uint32_t length = uint32_t(units.size());

    // Cut at a few places, the pieces joined again hold the same units.
    const uint32_t cuts[] = {0, length / 2, size > 0 ? data[0] % (length + 1) : 0, length};
    for (uint32_t cut : cuts) {
        const QXString<char> head = scriptstring::substring(text.data(), text.size(), length, 0, cut);
        const QXString<char> tail = scriptstring::substring(text.data(), text.size(), length, cut, length);
        const QXString<char> joined =
            scriptstring::concat(head.data(), head.size(), tail.data(), tail.size());
        if (utf8Form) {
            scriptExpectUnits(joined, units);
            scriptExpectUnits(head, std::vector<uint16_t>(units.begin(), units.begin() + cut));
        } else if (joined != text) {
            std::abort();
        }
    }

    // What natives get: valid UTF-8 for the String's UTF-8 form, the bytes up to the NUL otherwise.
    const QXString<char> native = scriptstring::forNatives(text.data(), text.size());
    const size_t beforeNul = strnlen(text.data(), text.size());
    if (native.size() > beforeNul)
        std::abort();
    if (utf8Form && !utf8::isValid(native.data(), native.size()))
        std::abort();
    if (!utf8Form && native != QXString<char>(text.data(), beforeNul))
        std::abort();

    // As a class constant: never more units than the constant's bytes.
    const QXString<char> constant = scriptstring::fromModifiedUtf8(text);
    if (scriptstring::javaLength(constant.data(), constant.size()) > size)
        std::abort();
    return 0;
}
