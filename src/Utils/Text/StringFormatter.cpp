/*
 * Replaces characters or substrings while copying text to out. The two character forms append to
 * out, but the substring form overwrites it and then edits it in place.
 */
#include "Utils/Text/StringFormatter.h"

QXString<char>& StringFormatter::xform(QXString<char>& out, const QXString<char>& text, char from, char to) {
    out.reserve(out.size() + text.size());
    for (char c : text)
        out.push_back(c == from ? to : c);
    return out;
}

QXString<char>& StringFormatter::xform(QXString<char>& out, const QXString<char>& text, const CharMap& map) {
    out.reserve(out.size() + 2 * text.size());
    for (char c : text) {
        auto it = map.find(c);
        if (it != map.end())
            out.append(it->second);
        else
            out.push_back(c);
    }
    return out;
}

QXString<char>& StringFormatter::xform(QXString<char>& out, const QXString<char>& text,
                                       const StringMap& map) {
    out = text;
    out.reserve(2 * text.size());
    // Later keys also see text inserted by earlier ones: with a to b and b to c, "a" ends as "c".
    for (const auto& [key, value] : map) {
        // An empty key would match at every position, so its value is put in front once instead.
        if (key.empty()) {
            out.insert(0, value);
            continue;
        }
        // Searching again from where the replacement begins would never end for a value that holds its key;
        // resume after it in that case.
        const bool selfContaining = value.find(key) != QXString<char>::npos;
        size_t pos = out.find(key);
        while (pos != QXString<char>::npos) {
            out.replace(pos, key.size(), value);
            pos = out.find(key, selfContaining ? pos + value.size() : pos);
        }
    }
    return out;
}
