/*
 * Converts between UTF-8 bytes and character codes, with one decoder and one encoder behind all
 * the public functions. utf8DecodeOne reads a single sequence, decodeAt adds the joining of
 * surrogate halves, and utf8FirstRefused walks a whole text with decodeAt to answer the validity
 * questions. decode relies on that walk before it writes anything. Runs of ASCII are skipped or
 * copied without the decoder. Nothing is shared between calls except a constant table.
 */
#include "Utils/Text/Utf8.h"

#include <cstring>

namespace utf8 {

namespace {

// The characters Windows-1252 gives the bytes 0x80 to 0x9F; 0 where it gives none and the code stays.
constexpr uint16_t kUtf8Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 0x98
};

// The cast matters where char is signed: byte 0xE2 would otherwise widen to a huge value and fail
// the range tests.
inline unsigned utf8Byte(const char* text, size_t at) noexcept {
    return static_cast<unsigned char>(text[at]);
}

// One standard sequence from `at`: a surrogate half is returned as such (decodeAt joins pairs).
Decoded utf8DecodeOne(const char* text, size_t size, size_t at) noexcept {
    const unsigned b = utf8Byte(text, at);
    if (b < 0x80)
        return {char32_t(b), 1};
    size_t length = 0;
    char32_t code = 0;
    // The lowest code that needs this length; anything below it is an overlong form.
    char32_t smallest = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        code = b & 0x1F;
        smallest = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        code = b & 0x0F;
        smallest = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        code = b & 0x07;
        smallest = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
        return {};
    }
    // Since at is below size, the subtraction cannot wrap, and passing this test keeps the reads
    // below inside the text.
    if (length > size - at)
        return {};
    for (size_t k = 1; k < length; ++k) {
        const unsigned next = utf8Byte(text, at + k);
        if ((next & 0xC0) != 0x80)
            return {};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // C0 80 ends here with code 0, below 0x80, and is refused.
    if (code < smallest || code > 0x10FFFF)
        return {};
    return {code, length};
}

constexpr bool utf8HighHalf(char32_t c) noexcept {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool utf8LowHalf(char32_t c) noexcept {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The number of ASCII bytes from `at` (eight at a time where it can).
size_t utf8AsciiRun(const char* text, size_t size, size_t at) noexcept {
    size_t i = at;
    while (size - i >= 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        // The mask picks the top bit of each of the eight bytes, so byte order does not matter. On
        // a hit, the byte loop below finds the exact place.
        if ((word & 0x8080808080808080ull) != 0)
            break;
        i += 8;
    }
    while (i < size && utf8Byte(text, i) < 0x80)
        ++i;
    return i - at;
}

// Out needs only push_back, which lets both string types share this code. The scalar test comes
// first, so a refused code leaves out untouched.
template <class Out> bool utf8Encode(char32_t c, Out& out) {
    if (!isScalar(c))
        return false;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // The lead byte takes the top four bits and two bytes of six bits follow: 0x20AC gives E2
        // 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return true;
}

} // namespace

Decoded decodeSequenceAt(const char* text, size_t size, size_t at) noexcept {
    return utf8DecodeOne(text, size, at);
}

size_t asciiRun(const char* text, size_t size, size_t at) noexcept {
    return utf8AsciiRun(text, size, at);
}

Decoded decodeAt(const char* text, size_t size, size_t at) noexcept {
    Decoded one = utf8DecodeOne(text, size, at);
    if (one.length == 0 || !(utf8HighHalf(one.code) || utf8LowHalf(one.code)))
        return one;
    // A surrogate half: only the first half of a pair, followed by its second half, makes a character.
    if (!utf8HighHalf(one.code) || one.length != 3 || size - at < 6)
        return {};
    // The first half took three bytes, so the second must start right behind it.
    const Decoded low = utf8DecodeOne(text, size, at + 3);
    if (low.length != 3 || !utf8LowHalf(low.code))
        return {};
    // Each half carries ten bits above its base. ED A0 BD ED B8 80 holds 0xD83D and 0xDE00, giving
    // 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return {0x10000 + ((one.code - 0xD800) << 10) + (low.code - 0xDC00), 6};
}

namespace {

// Where the first byte lies that starts no character (with `standardOnly`, nor a pair of surrogate halves).
size_t utf8FirstRefused(const char* text, size_t size, bool standardOnly) noexcept {
    size_t at = 0;
    while (at < size) {
        at += utf8AsciiRun(text, size, at);
        if (at == size)
            break;
        const Decoded one = decodeAt(text, size, at);
        // A length of 6 comes only from a joined pair, as a standard sequence has at most four
        // bytes.
        if (one.length == 0 || (standardOnly && one.length == 6))
            return at;
        at += one.length;
    }
    return size;
}

} // namespace

size_t firstInvalid(const char* text, size_t size) noexcept {
    return utf8FirstRefused(text, size, false);
}

bool isStandard(const char* text, size_t size) noexcept {
    return utf8FirstRefused(text, size, true) == size;
}

bool decode(const char* text, size_t size, QXString<wchar_t>& out) {
    // Checking the whole text first keeps out unchanged on failure, and means decodeAt below never
    // gives length 0, which would stall the loop.
    if (!isValid(text, size))
        return false;
    // Each character takes at least one byte, so size is an upper limit for what is added.
    out.reserve(out.size() + size);
    size_t at = 0;
    while (at < size) {
        const size_t ascii = utf8AsciiRun(text, size, at);
        for (size_t k = 0; k < ascii; ++k)
            out.push_back(static_cast<wchar_t>(utf8Byte(text, at + k)));
        at += ascii;
        if (at == size)
            break;
        const Decoded one = decodeAt(text, size, at);
        // One element per character, also above 0xFFFF, which counts on a 32-bit wchar_t.
        out.push_back(static_cast<wchar_t>(one.code));
        at += one.length;
    }
    return true;
}

bool encode(char32_t c, QXString<char>& out) {
    return utf8Encode(c, out);
}

bool encode(char32_t c, std::string& out) {
    return utf8Encode(c, out);
}

wchar_t widenByte(unsigned char byte) noexcept {
    // Byte 0x80 takes entry 0 and gives 0x20AC; 0x81 finds 0 in the table and stays 0x81.
    if (byte >= 0x80 && byte <= 0x9F && kUtf8Cp1252High[byte - 0x80] != 0)
        return static_cast<wchar_t>(kUtf8Cp1252High[byte - 0x80]);
    return static_cast<wchar_t>(byte);
}

} // namespace utf8
