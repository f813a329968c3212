#include "Utils/Text/StringConversion.h"

#include <cstdint>
#include <cstdio>
#include <map>

#include "Utils/Log/AppLog.h"

namespace {

// The characters Windows-1252 gives the bytes 0x80 to 0x9F; 0 where it gives none and the code stays.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 0x98
};

// Codes 0x80 to 0xA1 go through the table; 0xA0 and 0xA1 are part of its range and stay as they are.
wchar_t widen(wchar_t c) noexcept {
    if (c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80] != 0)
        return static_cast<wchar_t>(kCp1252High[c - 0x80]);
    return c;
}

// Replacements tried before any other narrowing: typographic characters that have a plain-text or a
// Windows-1252 form.
const std::map<wchar_t, QXString<char>>& customNarrowMap() {
    static const std::map<wchar_t, QXString<char>> map = {
        {L'\x201A', "'"},    {L'\x2018', "'"},    {L'\x2019', "'"},  {L'\x2039', "'"},    {L'\x203A', "'"},
        {L'\x201E', "\""},   {L'\x201C', "\""},   {L'\x201D', "\""}, {L'\x2022', "*"},    {L'\x2013', "\x96"},
        {L'\x2014', "\x97"}, {L'\x2026', "\x85"}, {L'\x02DC', "~"},  {L'\x2122', "(tm)"}, {L'\x00B7', "-"},
    };
    return map;
}

// Appends the UTF-8 form of `c`; false (nothing appended) when `c` is not a Unicode scalar value.
bool appendUtf8(QXString<char>& out, wchar_t c) {
    const uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        if (u >= 0xD800 && u <= 0xDFFF)
            return false;
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (u >> 18)));
        out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        return false;
    }
    return true;
}

void appendHex(QXString<char>& out, uint32_t code) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "0x%x ", code);
    out.append(buffer, static_cast<size_t>(n));
}

} // namespace

int WidenString(QXString<wchar_t>& out, const QXString<char>& in) {
    if (in.empty())
        return 0;
    QXString<wchar_t> wide(in.size(), L'\0');
    for (size_t i = 0; i < in.size(); ++i)
        wide[i] = widen(static_cast<wchar_t>(static_cast<unsigned char>(in[i])));
    out = std::move(wide);
    return 0;
}

bool NarrowString(QXString<char>& out, const QXString<wchar_t>& in) {
    if (in.empty()) {
        out.clear();
        return false;
    }
    const auto& custom = customNarrowMap();
    QXString<char> narrow;
    narrow.reserve(in.size());
    for (wchar_t c : in) {
        auto it = custom.find(c);
        if (it != custom.end()) {
            narrow.append(it->second);
        } else if (static_cast<uint32_t>(c) <= 0xFF) {
            narrow.push_back(static_cast<char>(static_cast<unsigned char>(c)));
        } else {
            QX_LOG(AppLog::kDebug, "", "UString", "NarrowString",
                   " converting '" << static_cast<int>(c) << "'");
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
    const auto& custom = customNarrowMap();
    QXString<wchar_t> offending;
    for (wchar_t c : in) {
        if (appendUtf8(result, c))
            continue;
        auto it = custom.find(c);
        if (it != custom.end())
            result.append(it->second);
        else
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
    for (char c : text)
        appendHex(out, static_cast<unsigned char>(c));
}

void MakeHexErrFromWString(QXString<char>& out, const QXString<wchar_t>& text) {
    for (wchar_t c : text)
        appendHex(out, static_cast<uint32_t>(c));
}

QXString<wchar_t> StringConversion::Utf8ToWide(const std::string& text) {
    QXString<wchar_t> out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + size_t(length) > text.size()) {
            ++i;
            continue;
        }
        uint32_t c = length == 1 ? b : uint32_t(b & (0x7F >> length));
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
            valid = valid && (next >> 6) == 2;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            ++i;
            continue;
        }
        i += size_t(length);
        out.push_back(wchar_t(c));
    }
    return out;
}
