/*
 * Converts between UTF-16 positions, which scripts use, and the UTF-8 bytes a String keeps. Text
 * that fails to decode anywhere is treated as the single-byte form, where a position is simply a
 * byte offset. javaLength makes that decision; charAt and substring take its result and recognise
 * the byte-per-unit case by length == size. A surrogate half on its own is kept as three bytes, so
 * concat and forNatives can join two halves that meet. The functions share no state.
 */
#include "Interp/Machine/ScriptString.h"

#include <cstring>

#include "Utils/Text/Utf8.h"

namespace scriptstring {

namespace {

constexpr bool scriptHighHalf(char32_t c) noexcept {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool scriptLowHalf(char32_t c) noexcept {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A surrogate half as its own three-byte sequence.
void scriptAppendHalf(QXString<char>& out, char32_t half) {
    // D83D becomes ED A0 BD: the top four bits go into the lead byte and two groups of six follow.
    out.push_back(static_cast<char>(0xE0 | (half >> 12)));
    out.push_back(static_cast<char>(0x80 | ((half >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (half & 0x3F)));
}

// The half at `at` (three bytes) when there is one there, else 0.
char32_t scriptHalfAt(const char* bytes, size_t size, size_t at) noexcept {
    // Halves begin with ED in this encoding, but so do the ordinary characters D000 to D7FF, hence
    // the range test after decoding.
    if (at >= size || static_cast<unsigned char>(bytes[at]) != 0xED)
        return 0;
    const utf8::Decoded d = utf8::decodeSequenceAt(bytes, size, at);
    return d.length == 3 && (scriptHighHalf(d.code) || scriptLowHalf(d.code)) ? d.code : 0;
}

// Whether every sequence of the text decodes (surrogate halves standing alone included): the text is in the
// String's UTF-8 form, not in the single-byte form.
bool scriptIsUtf8Form(const char* bytes, size_t size) noexcept {
    size_t at = 0;
    while (at < size) {
        at += utf8::asciiRun(bytes, size, at);
        if (at == size)
            break;
        const utf8::Decoded d = utf8::decodeSequenceAt(bytes, size, at);
        // One undecodable byte decides for the whole text, however much decoded before it.
        if (d.length == 0)
            return false;
        at += d.length;
    }
    return true;
}

} // namespace

uint32_t javaLength(const char* bytes, size_t size) noexcept {
    size_t units = 0;
    size_t at = 0;
    while (at < size) {
        const size_t ascii = utf8::asciiRun(bytes, size, at);
        units += ascii;
        at += ascii;
        if (at == size)
            break;
        const utf8::Decoded d = utf8::decodeSequenceAt(bytes, size, at);
        // The units counted so far are dropped: the whole text counts one per byte, so that length
        // == size tells the other functions which form it is.
        if (d.length == 0)
            return uint32_t(size);
        // A four-byte character is a surrogate pair in UTF-16. For "a", a two-byte character and
        // U+1F600, 7 bytes give 1 + 1 + 2 = 4 units.
        units += d.length == 4 ? 2 : 1;
        at += d.length;
    }
    return uint32_t(units);
}

uint16_t charAt(const char* bytes, size_t size, uint32_t length, uint32_t index) noexcept {
    // A multi-byte sequence always yields fewer units than bytes (2 to 1, 3 to 1, 4 to 2), so
    // equality rules them out and the index is a byte offset.
    if (length == size) // ASCII, or the single-byte form
        return index < size ? uint16_t(utf8::widenByte(static_cast<unsigned char>(bytes[index]))) : 0;
    size_t unit = 0;
    size_t at = 0;
    while (at < size) {
        const size_t ascii = utf8::asciiRun(bytes, size, at);
        if (index < unit + ascii)
            return static_cast<unsigned char>(bytes[at + (index - unit)]);
        unit += ascii;
        at += ascii;
        if (at == size)
            break;
        const utf8::Decoded d = utf8::decodeSequenceAt(bytes, size, at);
        if (d.length == 0)
            break;
        if (d.length == 4) {
            // For U+1F600, v is F600: the first unit is D800 + 3D = D83D and the second DC00 + 200
            // = DE00.
            const char32_t v = d.code - 0x10000;
            if (index == unit)
                return uint16_t(0xD800 + (v >> 10));
            if (index == unit + 1)
                return uint16_t(0xDC00 + (v & 0x3FF));
            unit += 2;
        } else {
            if (index == unit)
                return uint16_t(d.code);
            ++unit;
        }
        at += d.length;
    }
    return 0;
}

QXString<char> substring(const char* bytes, size_t size, uint32_t length, uint32_t begin, uint32_t end) {
    if (end <= begin)
        return {};
    // No bound is checked here: the caller must keep end within length.
    if (length == size)
        return QXString<char>(bytes + begin, end - begin);
    QXString<char> out;
    size_t unit = 0;
    size_t at = 0;
    while (at < size && unit < end) {
        const utf8::Decoded d = utf8::decodeSequenceAt(bytes, size, at);
        if (d.length == 0)
            break;
        const size_t units = d.length == 4 ? 2 : 1;
        // With a pair at units 3 and 4, the range [2, 4) takes its first half and [4, 6) its
        // second. For [5, 6) endsInside is also true, so the test unit + 1 >= begin is what leaves
        // the pair out.
        const bool startsInside = unit >= begin;
        const bool endsInside = unit + units <= end;
        if (startsInside && endsInside) {
            out.append(bytes + at, d.length);
        } else if (units == 2 && (startsInside || endsInside) && unit + 1 >= begin && unit + 1 <= end) {
            // The range takes one half of the pair: the first (it ends between them) or the second.
            const char32_t v = d.code - 0x10000;
            scriptAppendHalf(out, startsInside ? 0xD800 + (v >> 10) : 0xDC00 + (v & 0x3FF));
        }
        unit += units;
        at += d.length;
    }
    return out;
}

QXString<char> concat(const char* a, size_t aSize, const char* b, size_t bSize) {
    QXString<char> out;
    out.reserve(aSize + bSize);
    const char32_t high = aSize >= 3 ? scriptHalfAt(a, aSize, aSize - 3) : 0;
    const char32_t low = scriptHalfAt(b, bSize, 0);
    // In the single-byte form the same three bytes are three characters and must not be joined, so
    // both texts are checked whole. That scan comes last and runs only when two halves really
    // meet.
    if (scriptHighHalf(high) && scriptLowHalf(low) && scriptIsUtf8Form(a, aSize) &&
        scriptIsUtf8Form(b, bSize)) {
        out.append(a, aSize - 3);
        // D83D and DE00 give 10000 + F400 + 200 = 1F600. Six bytes become four, while the length
        // in units stays 2.
        utf8::encode(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00), out);
        out.append(b + 3, bSize - 3);
        return out;
    }
    out.append(a, aSize);
    out.append(b, bSize);
    return out;
}

QXString<char> ofUnit(uint16_t unit) {
    QXString<char> out;
    if (scriptHighHalf(unit) || scriptLowHalf(unit))
        scriptAppendHalf(out, unit);
    else
        utf8::encode(unit, out);
    return out;
}

QXString<char> fromModifiedUtf8(const QXString<char>& text) {
    const char* bytes = text.data();
    const size_t size = text.size();
    // ASCII reads the same in both forms, so the text needs no conversion.
    if (utf8::asciiRun(bytes, size, 0) == size)
        return text;
    QXString<char> out;
    out.reserve(size);
    size_t at = 0;
    while (at < size) {
        const size_t ascii = utf8::asciiRun(bytes, size, at);
        out.append(bytes + at, ascii);
        at += ascii;
        if (at == size)
            break;
        // C0 80 is an overlong sequence in standard UTF-8, so it is matched before the decoder
        // sees it.
        if (static_cast<unsigned char>(bytes[at]) == 0xC0 && at + 1 < size &&
            static_cast<unsigned char>(bytes[at + 1]) == 0x80) {
            out.push_back('\0');
            at += 2;
            continue;
        }
        const utf8::Decoded d = utf8::decodeSequenceAt(bytes, size, at);
        // Whatever was converted so far is discarded, so the result is never a mixture of two
        // forms.
        if (d.length == 0)
            return text;
        const char32_t low = scriptHighHalf(d.code) ? scriptHalfAt(bytes, size, at + 3) : 0;
        if (scriptLowHalf(low)) {
            utf8::encode(0x10000 + ((d.code - 0xD800) << 10) + (low - 0xDC00), out);
            at += 6;
            continue;
        }
        out.append(bytes + at, d.length);
        at += d.length;
    }
    return out;
}

QXString<char> forNatives(const char* bytes, size_t size) {
    const size_t length = strnlen(bytes, size);
    // The form is the whole text's, as javaLength counts it.
    if (std::memchr(bytes, 0xED, length) == nullptr || !scriptIsUtf8Form(bytes, size))
        return QXString<char>(bytes, length);
    QXString<char> out;
    out.reserve(length);
    size_t at = 0;
    while (at < length) {
        const char32_t half = scriptHalfAt(bytes, length, at);
        if (half == 0) {
            // The length cannot be 0 here: the whole text was found to decode, and the cut at a
            // NUL falls between sequences. The loop therefore always moves on.
            const utf8::Decoded d = utf8::decodeSequenceAt(bytes, length, at);
            out.append(bytes + at, d.length);
            at += d.length;
            continue;
        }
        const char32_t low = scriptHighHalf(half) ? scriptHalfAt(bytes, length, at + 3) : 0;
        if (scriptLowHalf(low)) {
            utf8::encode(0x10000 + ((half - 0xD800) << 10) + (low - 0xDC00), out);
            at += 6;
        } else {
            // U+FFFD takes three bytes, as the half did, so the output never outgrows the reserved
            // length.
            out.append("\xEF\xBF\xBD");
            at += 3;
        }
    }
    return out;
}

} // namespace scriptstring
