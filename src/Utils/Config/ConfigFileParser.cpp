/*
 * Turns INI text into a map of sections and writes single sections back as text. The whole-text
 * parse cuts out the lines and hands each to the line parse, which remembers the last header
 * between calls, so lines must arrive in file order. Writing uses none of that state.
 */
#include "Utils/Config/ConfigFileParser.h"

#include <cstring>

#include "Utils/Text/StringStream.h"

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isBreak(char c) {
    return c == '\n' || c == '\r';
}

QXString<char> trimmed(const char* begin, const char* end) {
    while (begin < end && isSpace(*begin))
        ++begin;
    while (end > begin && isSpace(end[-1]))
        --end;
    return QXString<char>(begin, end);
}

// The text with every line feed and carriage return replaced by a blank.
const QXString<char>& oneLine(const QXString<char>& text, QXString<char>& scratch) {
    // The result refers to either `text` or `scratch`, so it holds only until `scratch` is used
    // again.
    if (text.find_first_of("\r\n") == QXString<char>::npos)
        return text;
    scratch = text;
    for (char& c : scratch)
        if (isBreak(c))
            c = ' ';
    return scratch;
}

} // namespace

ConfigFileParser::ConfigFileParser(VSectionMap& sections) : m_sections(&sections) {}

void ConfigFileParser::parse(const QXString<char>& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && isBreak(*p))
            ++p;
        const char* lineEnd = p;
        while (lineEnd < end && !isBreak(*lineEnd))
            ++lineEnd;
        if (lineEnd > p)
            parse(p, static_cast<size_t>(lineEnd - p));
        p = lineEnd;
    }
}

void ConfigFileParser::parse(const char* line, size_t length) {
    const char* p = line;
    const char* end = line + length;
    while (p < end && isSpace(*p))
        ++p;
    if (p == end || *p == '#' || *p == ';')
        return;

    if (*p == '[') {
        ++p;
        const char* close = static_cast<const char*>(std::memchr(p, ']', static_cast<size_t>(end - p)));
        // A header seen twice continues the same section, and a key repeated in it takes the later
        // value.
        m_section = trimmed(p, close ? close : end);
        return;
    }

    // For "=a==b" this skips the first sign; the key is then "a", and the loop below drops the
    // second sign of the pair, leaving "b".
    if (*p == '=')
        ++p;
    const char* equals = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
    QXString<char> key;
    QXString<char> value;
    if (!equals) {
        key = trimmed(p, end);
    } else {
        key = trimmed(p, equals);
        const char* v = equals + 1;
        while (v < end && *v == '=')
            ++v;
        value = trimmed(v, end);
    }
    (*m_sections)[m_section][key] = IVariant(value);
}

void ConfigFileParser::print(const QXString<char>& name, const VDictionary& section, StringStream& out) {
    QXString<char> scratch;
    QXString<char> text;
    out << "[ " << oneLine(name, scratch) << " ]\n";
    for (const auto& [key, value] : section) {
        // Key and value share `scratch`, so the key is written out before the value can overwrite
        // it.
        out << "\t" << oneLine(key, scratch) << "\t= ";
        out << oneLine(value.to(text), scratch) << "\n";
    }
    out << "\n";
}
