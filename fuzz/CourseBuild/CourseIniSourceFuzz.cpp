// Fuzz target for the course builder's reader of INI sources with their places. Input: the text of an INI
// file. Checks (traps): every value stands in its line at its column, and the last value of every key of
// every section is the one the program's own configuration reader keeps (both without a leading byte-order
// mark, which the configuration file skips before its parser reads the text).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "CourseBuild/CourseIniSource.h"
#include "CourseBuild/CourseSourceText.h"
#include "Utils/Config/ConfigFileParser.h"
#include "Utils/Values/VDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    coursebuild::IniSource source;
    source.parse(file);
    const std::string text(coursebuild::withoutByteOrderMark(file));

    // The lines as the reader numbers them.
    std::map<size_t, std::string> lines;
    size_t number = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string::npos)
            stop = text.size();
        lines[++number] = text.substr(start, stop - start);
        if (stop < text.size() && text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n')
            ++stop;
        start = stop + 1;
    }
    std::map<std::pair<std::string, std::string>, std::string> last;
    for (const coursebuild::IniSourceEntry& entry : source.entries) {
        const auto line = lines.find(entry.line);
        if (line == lines.end() || entry.valueColumn == 0 ||
            line->second.compare(entry.valueColumn - 1, entry.value.size(), entry.value) != 0)
            __builtin_trap();
        last[{entry.section, entry.key}] = entry.value;
    }

    VSectionMap sections;
    ConfigFileParser parser(sections);
    parser.parse(QXString<char>(text.data(), text.size()));
    size_t kept = 0;
    for (const auto& [section, keys] : sections)
        for (const auto& [key, value] : keys) {
            const auto found =
                last.find({std::string(section.data(), section.size()), std::string(key.data(), key.size())});
            const QXString<char> held = value.toString();
            if (found == last.end() || found->second != std::string(held.data(), held.size()))
                __builtin_trap();
            ++kept;
        }
    if (kept != last.size())
        __builtin_trap();
    return 0;
}
