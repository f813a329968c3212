// Fuzz target for the narrow/wide conversions over any bytes (a scene's text, a server's reply, a peer's
// data, the clipboard): WidenString, StringConversion::Utf8ToWide, NarrowString and WideToStr. Checked
// against oracles written from the definitions: a plain reader of well-formed UTF-8 here (the Unicode
// standard's table of well-formed byte sequences, with a character above U+FFFF also taken as its two
// three-byte surrogate halves), and for text that is not UTF-8 the single-byte table
// (fuzzsupport::singleByteOracle). Narrowed text is valid UTF-8 and widens back to the same characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Support/FuzzSupport.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Text/Utf8.h"

namespace {

// The continuation byte ranges of the standard's Table 3-7, by lead byte.
bool oracleSecondByteFits(uint8_t lead, uint8_t second) {
    if (lead == 0xE0)
        return second >= 0xA0 && second <= 0xBF;
    if (lead == 0xF0)
        return second >= 0x90 && second <= 0xBF;
    if (lead == 0xED)
        return second >= 0x80 && second <= 0x9F;
    if (lead == 0xF4)
        return second >= 0x80 && second <= 0x8F;
    return second >= 0x80 && second <= 0xBF;
}

// One well-formed sequence at `at` (the standard's table), its length in `length`; or, when `halves`, a
// three-byte surrogate half (lead 0xED, second byte 0xA0 to 0xBF).
bool oracleSequence(const uint8_t* d, size_t size, size_t at, size_t& length, uint32_t& code, bool halves) {
    const uint8_t b = d[at];
    if (b < 0x80) {
        length = 1;
        code = b;
        return true;
    }
    if (b >= 0xC2 && b <= 0xDF)
        length = 2;
    else if (b >= 0xE0 && b <= 0xEF)
        length = 3;
    else if (b >= 0xF0 && b <= 0xF4)
        length = 4;
    else
        return false;
    if (at + length > size)
        return false;
    const uint8_t second = d[at + 1];
    const bool half = halves && b == 0xED && second >= 0xA0 && second <= 0xBF;
    if (!half && !oracleSecondByteFits(b, second))
        return false;
    for (size_t k = 2; k < length; ++k)
        if (d[at + k] < 0x80 || d[at + k] > 0xBF)
            return false;
    code = length == 2 ? b & 0x1Fu : length == 3 ? b & 0x0Fu : b & 0x07u;
    for (size_t k = 1; k < length; ++k)
        code = (code << 6) | (d[at + k] & 0x3Fu);
    return true;
}

// The characters of well-formed text; false when the text is not.
bool oracleDecode(const uint8_t* d, size_t size, std::vector<uint32_t>& out) {
    size_t at = 0;
    while (at < size) {
        size_t length = 0;
        uint32_t code = 0;
        if (!oracleSequence(d, size, at, length, code, true))
            return false;
        if (code >= 0xD800 && code <= 0xDFFF) {
            size_t lowLength = 0;
            uint32_t low = 0;
            if (code > 0xDBFF || at + 3 >= size || !oracleSequence(d, size, at + 3, lowLength, low, true) ||
                lowLength != 3 || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            length = 6;
        }
        out.push_back(code);
        at += length;
    }
    return true;
}

void expectCharacters(const QXString<wchar_t>& wide, const std::vector<uint32_t>& expected) {
    if (wide.size() != expected.size())
        std::abort();
    for (size_t i = 0; i < wide.size(); ++i)
        if (static_cast<uint32_t>(wide[i]) != expected[i])
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QXString<char> narrow(reinterpret_cast<const char*>(data), size);
    std::vector<uint32_t> expected;
    const bool wellFormed = oracleDecode(data, size, expected);
    if (utf8::isValid(narrow.data(), narrow.size()) != wellFormed)
        std::abort();
    if (!wellFormed) {
        expected.clear();
        for (size_t i = 0; i < size; ++i)
            expected.push_back(fuzzsupport::singleByteOracle(data[i]));
    }

    QXString<wchar_t> wide(L"kept");
    if (WidenString(wide, narrow) != 0)
        std::abort();
    if (size == 0) {
        if (wide != L"kept")
            std::abort();
        return 0;
    }
    expectCharacters(wide, expected);
    expectCharacters(StringConversion::Utf8ToWide(narrow), expected);

    // Every character widened is a scalar value, so it narrows; the UTF-8 widens back to the same characters.
    QXString<char> back;
    if (!NarrowString(back, wide) ||
        back != StringConversion::WideToStr(wide, StringConversion::kUtf8CodePage))
        std::abort();
    if (!utf8::isValid(back.data(), back.size()))
        std::abort();
    QXString<wchar_t> again;
    WidenString(again, back);
    if (again != wide)
        std::abort();
    // Text that was standard UTF-8 already narrows to its own bytes.
    if (wellFormed && back.size() == size && back != narrow)
        std::abort();
    return 0;
}
