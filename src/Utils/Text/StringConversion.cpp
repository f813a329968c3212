/*
 * Converts text between narrow and wide form, one character at a time when narrowing. Widening
 * tries the whole text as UTF-8 first and falls back to the byte table for all of it, so the two
 * readings are not mixed within one text. NarrowString gives up at the first character it cannot
 * encode, whereas WideToStr puts in a blank and carries on. The hexadecimal helpers supply the
 * text for WideToStr's log entry.
 */
#include "Utils/Text/StringConversion.h"

#include <cstdint>
#include <cstdio>

#include "Utils/Log/AppLog.h"
#include "Utils/Text/Utf8.h"

namespace {

void appendHex(QXString<char>& out, uint32_t code) {
    // The longest text is "0x", eight digits, a blank and the terminating zero, 12 bytes in all.
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "0x%x ", code);
    out.append(buffer, static_cast<size_t>(n));
}

// The characters of narrow text: its UTF-8 when it is valid UTF-8, else one character per byte through the
// single-byte table.
void widenInto(QXString<wchar_t>& out, const char* text, size_t size) {
    out.clear();
    if (utf8::decode(text, size, out))
        return;
    // Every position is overwritten below, so nothing that a failed decode may have left in out
    // survives.
    out.resize(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = utf8::widenByte(static_cast<unsigned char>(text[i]));
}

} // namespace

int WidenString(QXString<wchar_t>& out, const QXString<char>& in) {
    if (in.empty())
        return 0;
    QXString<wchar_t> wide;
    widenInto(wide, in.data(), in.size());
    out = std::move(wide);
    return 0;
}

bool NarrowString(QXString<char>& out, const QXString<wchar_t>& in) {
    if (in.empty()) {
        out.clear();
        return false;
    }
    // Built apart from out, so a bad character halfway through cannot leave partial text there.
    QXString<char> narrow;
    narrow.reserve(in.size());
    for (wchar_t c : in) {
        if (!utf8::encode(static_cast<char32_t>(c), narrow)) {
            QX_LOG(AppLog::kDebug, "", "UString", "NarrowString",
                   " converting '" << static_cast<long>(c) << "'");
            return false;
        }
    }
    out = std::move(narrow);
    return true;
}

QXString<char> StringConversion::WideToStr(const QXString<wchar_t>& in, unsigned /*codePage*/) {
    QXString<char> result;
    if (in.empty())
        return result;
    result.reserve(in.size());
    // Gathers the bad characters so that one call logs once. Each is preceded by a blank, which
    // the log shows as a code too: 0xD800 appears as "0x20 0xd800 ".
    QXString<wchar_t> offending;
    for (wchar_t c : in) {
        if (utf8::encode(static_cast<char32_t>(c), result))
            continue;
        result.push_back(' ');
        offending.push_back(L' ');
        offending.push_back(c);
    }
    if (!offending.empty()) {
        QXString<char> hex;
        MakeHexErrFromWString(hex, offending);
        QX_LOG(AppLog::kDebug, "", "UString", "WideToStr",
               "NarrowString: An invalid wide character was encountered converting '" << hex << "'");
    }
    return result;
}

void MakeHexErrFromNString(QXString<char>& out, const QXString<char>& text) {
    // Without the cast, a byte such as 0xE9 would print as 0xffffffe9 where char is signed.
    for (char c : text)
        appendHex(out, static_cast<unsigned char>(c));
}

void MakeHexErrFromWString(QXString<char>& out, const QXString<wchar_t>& text) {
    for (wchar_t c : text)
        appendHex(out, static_cast<uint32_t>(c));
}

QXString<wchar_t> StringConversion::Utf8ToWide(const std::string& text) {
    QXString<wchar_t> out;
    widenInto(out, text.data(), text.size());
    return out;
}

QXString<char> StringConversion::ToUtf8(const QXString<char>& narrow) {
    if (utf8::isStandard(narrow.data(), narrow.size()))
        return narrow;
    QXString<wchar_t> wide;
    widenInto(wide, narrow.data(), narrow.size());
    return WideToStr(wide, kUtf8CodePage);
}
