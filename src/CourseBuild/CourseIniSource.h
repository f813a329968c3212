// CourseIniSource: an INI source of a course (routing files, learners.ini) read line by line in the grammar
// of the program's configuration reader (ConfigFileParser), keeping where each section header and each value
// stands, so that the checks of the builder can name the line and the column of what they find. Only the
// places are this reader's own: what a key and a value are is the configuration reader's rule (leading blanks
// skipped, a leading byte-order mark skipped, "#" and ";" lines comments, the key before the first "=", the
// value after it and any "=" straight after it, both trimmed, the section name to the first "]" trimmed).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace coursebuild {

struct IniSourceSection {
    std::string name;
    size_t line = 0; // from 1
};

struct IniSourceEntry {
    std::string section;
    std::string key;
    std::string value;
    size_t line = 0;        // from 1
    size_t valueColumn = 0; // from 1: where the value's first byte stands in its line
};

struct IniSource {
    std::filesystem::path file;
    std::vector<IniSourceSection> sections; // every header, in file order (a name may come twice)
    std::vector<IniSourceEntry> entries;    // every key line, in file order

    // Reads `file`; false when it cannot be read.
    bool read(const std::filesystem::path& path);
    // Takes the text of a file whole (what read() does once it has the bytes).
    void parse(const std::string& text);
    // "<file>:<line>" or "<file>:<line>:<column>" for messages.
    std::string place(size_t line, size_t column = 0) const;
};

} // namespace coursebuild
