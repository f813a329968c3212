// ConfigFileParser: the INI grammar of configuration files and their written form.
//
// Reading: the text is split into lines at every run of line feeds and carriage returns. Leading white
// space is skipped; an empty line, or one starting with "#" or ";", is a comment. "[name]" starts a section
// (the name runs to the first "]", or to the end of the line, trimmed; anything after "]" is ignored); a
// section exists once its first key arrives. Any other line is "key = value": the key is the text before the
// first "=" (one "=" at the very start of the line is skipped), the value what follows that "=" and any "="
// directly after it, both trimmed. A line without "=" is a key with an empty value. There is no quoting or
// escaping: quotes, ";" and "#" after the "=" belong to the value. Values are stored as strings; keys before
// the first header go into the empty-named section.
//
// Writing: per section in name order "[ name ]\n", then per key in key order "\tkey\t= value\n", then "\n".
#pragma once

#include <cstddef>

#include "Utils/Text/QXString.h"
#include "Utils/Values/VDictionary.h"

class StringStream;

class ConfigFileParser {
public:
    // Fills `sections` (not owned), which must outlive the parser.
    explicit ConfigFileParser(VSectionMap& sections);

    // Parses a whole text, line by line.
    void parse(const QXString<char>& text);
    // Parses one line of `length` bytes (no line breaks inside).
    void parse(const char* line, size_t length);

    // Appends the written form of one section to `out`. Line breaks inside the name, keys or values are
    // written as blanks, so that every entry stays on its own line and no value can start a line of its own.
    static void print(const QXString<char>& name, const VDictionary& section, StringStream& out);

    // The section that key lines go into now.
    const QXString<char>& currentSection() const noexcept { return m_section; }

private:
    QXString<char> m_section;
    VSectionMap* m_sections;
};
