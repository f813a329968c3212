#include "CourseBuild/CourseIniSource.h"

#include "CourseBuild/CourseSourceText.h"
#include "Platform/FileBytes.h"

namespace coursebuild {

namespace {

bool iniSourceSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// [begin, end) without the blanks at both ends.
void iniSourceTrim(const std::string& line, size_t& begin, size_t& end) {
    while (begin < end && iniSourceSpace(line[begin]))
        ++begin;
    while (end > begin && iniSourceSpace(line[end - 1]))
        --end;
}

} // namespace

bool IniSource::read(const std::filesystem::path& path) {
    file = path;
    sections.clear();
    entries.clear();
    std::string whole;
    if (!Platform::ReadFileBytes(path.string(), whole))
        return false;
    parse(whole);
    return true;
}

void IniSource::parse(const std::string& whole) {
    sections.clear();
    entries.clear();
    // A byte-order mark, as some editors write at the start of UTF-8 text, is no part of the first line (the
    // configuration reader skips it too).
    const std::string text(withoutByteOrderMark(whole));
    std::string section;
    size_t number = 0;
    size_t start = 0;
    while (start <= text.size()) {
        // Lines end at a line feed; a carriage return before it (or alone) ends the line too, as the reader
        // splits at every run of both.
        size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string::npos)
            stop = text.size();
        ++number;
        const std::string line = text.substr(start, stop - start);
        if (stop < text.size() && text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n')
            ++stop;
        start = stop + 1;

        size_t p = 0;
        while (p < line.size() && iniSourceSpace(line[p]))
            ++p;
        if (p == line.size() || line[p] == '#' || line[p] == ';')
            continue;
        if (line[p] == '[') {
            size_t begin = p + 1;
            size_t end = line.find(']', begin);
            if (end == std::string::npos)
                end = line.size();
            iniSourceTrim(line, begin, end);
            section = line.substr(begin, end - begin);
            sections.push_back({section, number});
            continue;
        }
        if (line[p] == '=')
            ++p;
        IniSourceEntry entry;
        entry.section = section;
        entry.line = number;
        const size_t equals = line.find('=', p);
        size_t keyEnd = equals == std::string::npos ? line.size() : equals;
        size_t keyBegin = p;
        iniSourceTrim(line, keyBegin, keyEnd);
        entry.key = line.substr(keyBegin, keyEnd - keyBegin);
        if (equals != std::string::npos) {
            size_t v = equals + 1;
            while (v < line.size() && line[v] == '=')
                ++v;
            size_t valueEnd = line.size();
            iniSourceTrim(line, v, valueEnd);
            entry.value = line.substr(v, valueEnd - v);
            entry.valueColumn = v + 1;
        } else {
            entry.valueColumn = line.size() + 1;
        }
        entries.push_back(std::move(entry));
    }
}

std::string IniSource::place(size_t line, size_t column) const {
    std::string out = file.string() + ":" + std::to_string(line);
    if (column != 0)
        out += ":" + std::to_string(column);
    return out;
}

} // namespace coursebuild
