/*
 * Converts script text between UTF-8 and wide characters, refusing malformed input as a whole. One
 * decoding loop serves both the validity check and the conversion: it takes a character at a time,
 * joins surrogate halves and stops at the first bad byte. Widening logs that offset and returns an
 * empty text.
 */
#include "Interp/Native/ScriptText.h"

#include <cstdint>

#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringConversion.h"

namespace scripttext {

namespace {

constexpr unsigned kUtf8CodePage = 65001;

uint32_t byteAt(const QXString<char>& in, size_t at) {
    // Without the cast, a signed char of 0xC3 would widen to 0xFFFFFFC3.
    return static_cast<unsigned char>(in[at]);
}

bool continuation(const QXString<char>& in, size_t at) {
    // The bounds test comes first, so a sequence cut off by the end of the text fails without
    // reading past it.
    return at < in.size() && (byteAt(in, at) & 0xC0) == 0x80;
}

// One character from `at`: its code in `code` and its length in bytes; 0 for a malformed sequence. A
// three-byte surrogate half is returned as such (the caller joins pairs).
size_t decodeOne(const QXString<char>& in, size_t at, uint32_t& code) {
    const uint32_t b = byteAt(in, at);
    if (b < 0x80) {
        code = b;
        return 1;
    }
    size_t length = 0;
    uint32_t minimum = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        code = b & 0x1F;
        minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        code = b & 0x0F;
        minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        code = b & 0x07;
        minimum = 0x10000;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF8 up.
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if (!continuation(in, at + k))
            return 0;
        code = (code << 6) | (byteAt(in, at + k) & 0x3F);
    }
    // Rejects overlong forms: C0 AF decodes to 0x2F, below the two-byte minimum of 0x80.
    if (code < minimum || code > 0x10FFFF)
        return 0;
    return length;
}

bool isHighSurrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(uint32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Decodes all of `in` into `out` (when not null); the offset of the first bad byte, or -1.
long decodeAll(const QXString<char>& in, QXString<wchar_t>* out) {
    size_t at = 0;
    while (at < in.size()) {
        uint32_t code = 0;
        const size_t length = decodeOne(in, at, code);
        if (length == 0)
            return long(at);
        if (isLowSurrogate(code))
            return long(at);
        if (isHighSurrogate(code)) {
            uint32_t low = 0;
            const size_t next = at + length;
            // An unpaired high half reports the offset of what follows it, or its own when the
            // text ends there.
            if (next >= in.size() || decodeOne(in, next, low) != 3 || !isLowSurrogate(low))
                return long(next < in.size() ? next : at);
            // Example: ED A0 BD ED B8 80 gives the halves 0xD83D and 0xDE00, so 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            at = next + 3;
        } else {
            at += length;
        }
        if (out != nullptr)
            out->push_back(static_cast<wchar_t>(code));
    }
    return -1;
}

} // namespace

long FirstBadUtf8Offset(const QXString<char>& in) {
    return decodeAll(in, nullptr);
}

bool WidenUtf8(QXString<wchar_t>& out, const QXString<char>& in) {
    QXString<wchar_t> wide;
    // Enough for any input, as each character takes at least one byte.
    wide.reserve(in.size());
    // Decoding into a local keeps the characters before a bad byte from reaching the caller.
    const long bad = decodeAll(in, &wide);
    if (bad >= 0) {
        out.clear();
        QX_LOG(AppLog::kWarning, "RT", "ScriptText", "WidenUtf8",
               "A script text of " << long(in.size()) << " bytes is not valid UTF-8 at offset " << bad
                                   << "; it is taken as empty");
        return false;
    }
    out = std::move(wide);
    return true;
}

QXString<wchar_t> WidenUtf8(const QXString<char>& in) {
    QXString<wchar_t> out;
    WidenUtf8(out, in);
    return out;
}

QXString<char> NarrowUtf8(const QXString<wchar_t>& in) {
    return StringConversion::WideToStr(in, kUtf8CodePage);
}

} // namespace scripttext
