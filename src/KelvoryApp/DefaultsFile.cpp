/*
 * Checks the text of an ini configuration file and returns an empty string or one message about
 * the first fault found. problem() rules out a folder, reads the bytes and hands them to
 * problemInText(), which unifies line ends and parses line by line into a map of sections and
 * keys. Values are tested against the table of known settings only after the whole text has
 * parsed, so a malformed last line is reported ahead of a wrong value higher up.
 */
#include "KelvoryApp/DefaultsFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "KelvoryApp/StartupSettings.h"
#include "Platform/FileBytes.h"
#include "Utils/Values/IVariant.h"

namespace DefaultsFile {

namespace {

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // Blank text must leave here: substr() throws when its start is npos.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A line as it is shown in a message: trimmed and cut.
std::string shown(const std::string& line) {
    const std::string text = trim(line);
    // 57 bytes and three dots keep the result at 60.
    return text.size() > 60 ? text.substr(0, 57) + "..." : text;
}

struct Entry {
    std::string value;
    // Kept because values are judged after parsing, when the message still has to name the line.
    size_t line = 0;
};
using Sections = std::map<std::string, std::map<std::string, Entry>>;

enum class Kind { kTruth, kWholeNumber, kSceneName };

struct Known {
    const char* section;
    const char* key;
    Kind kind;
};

// The settings of the file whose kind the program relies on when it starts.
constexpr Known kKnown[] = {
    {"AppConfig", "RunInWindow", Kind::kTruth},
    {"AppConfig", "UsePackFiles", Kind::kTruth},
    {"AppConfig", "GoOnline", Kind::kTruth},
    {"AppConfig", "AllowListeners", Kind::kTruth},
    {"AppConfig", "AllowAutomation", Kind::kTruth},
    {"AppConfig", "AllowTaskSwitch", Kind::kTruth},
    {"AppConfig", "AllowWindowedSwitching", Kind::kTruth},
    {"AppConfig", "PauseWhenLoseFocus", Kind::kTruth},
    {"AppConfig", "RunAsService", Kind::kTruth},
    {"AppConfig", "InstallFonts", Kind::kTruth},
    {"AppConfig", "LoginScene", Kind::kSceneName},
    {"AppConfig", "DefaultShell", Kind::kSceneName},
    {"Graphics", "MaxFrameRate", Kind::kWholeNumber},
    {"Graphics", "MaxDesktopWidth", Kind::kWholeNumber},
    {"Graphics", "MaxDesktopHeight", Kind::kWholeNumber},
};

// Returns an empty string when the value fits, otherwise the words that end the caller's "key =
// value is ..." sentence.
std::string kindProblem(Kind kind, const std::string& value) {
    switch (kind) {
    case Kind::kTruth:
        return StartupSettings::decodeBool(IVariant(value.c_str())) ? std::string()
                                                                      : "not a truth value (true or false)";
    case Kind::kWholeNumber: {
        // strtol sets errno on overflow but does not clear it on success, so an older error would
        // refuse a good number.
        errno = 0;
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        // "60" passes; "60fps" stops at the "f", "-1" is negative, and an empty value needs its
        // own test because `end` then points at the terminator.
        return !value.empty() && *end == '\0' && errno == 0 && number >= 0 ? std::string()
                                                                             : "not a whole number";
    }
    case Kind::kSceneName: {
        const size_t dot = value.find('.');
        // Only the first dot counts, with text needed on both sides: "A.B" passes, ".B" and "A."
        // do not.
        return dot != std::string::npos && dot > 0 && dot + 1 < value.size() ? std::string()
                                                                              : "not a scene name (Project.Name)";
    }
    }
    return {};
}

std::string lineProblem(size_t number, const std::string& line, const std::string& what) {
    return "line " + std::to_string(number) + " (\"" + shown(line) + "\") " + what;
}

} // namespace

std::string problem(const std::string& path) {
    struct stat st {};
    // A failed stat() is not reported here; the read below then supplies the system's reason.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "it is a folder";
    std::string text;
    int error = 0;
    if (!Platform::ReadFileBytes(path, text, &error))
        return std::string("it cannot be read: ") + std::strerror(error);
    return problemInText(text);
}

std::string problemInText(std::string text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    // Lines end at a line feed, a carriage return or both, as the configuration reader takes them.
    std::string joined;
    joined.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r') {
            joined += '\n';
            // A CR LF pair counts as one line end; otherwise the line numbers in messages would
            // run ahead of the file's.
            if (at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
        } else {
            joined += text[at];
        }
    }
    text.swap(joined);

    Sections sections;
    std::string section;
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // The cast keeps UTF-8 bytes from 0x80 up out of the control range where char is signed.
        for (const char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return "line " + std::to_string(number) + " holds bytes that are no text: it is damaged";
        const std::string content = trim(line);
        // Comments are recognised only at a line's start: "MaxFrameRate = 60 ; cap" keeps "60 ;
        // cap" as its value and is refused later.
        if (content.empty() || content[0] == '#' || content[0] == ';')
            continue;
        if (content[0] == '[') {
            const size_t close = content.find(']');
            if (close == std::string::npos)
                return lineProblem(number, line, "is a section header without its \"]\"");
            // Text after the "]" is ignored.
            section = trim(content.substr(1, close - 1));
            if (section.empty())
                return lineProblem(number, line, "names no section");
            continue;
        }
        const size_t equals = content.find('=');
        if (equals == std::string::npos)
            return lineProblem(number, line, "is neither a [section] nor key = value");
        const std::string key = trim(content.substr(0, equals));
        if (key.empty())
            return lineProblem(number, line, "has no key before its \"=\"");
        // Repeated equals signs count as one, so "a == b" gives "b".
        size_t value = equals + 1;
        while (value < content.size() && content[value] == '=')
            ++value;
        // A repeated key replaces the earlier entry and its line number, so only the last one is
        // checked.
        sections[section][key] = Entry{trim(content.substr(value)), number};
    }

    // Absent sections and keys are no fault. Names must match in case, and the table's order, not
    // the file's, decides which wrong value is reported.
    for (const Known& known : kKnown) {
        const auto inSection = sections.find(known.section);
        if (inSection == sections.end())
            continue;
        const auto entry = inSection->second.find(known.key);
        if (entry == inSection->second.end())
            continue;
        const std::string why = kindProblem(known.kind, entry->second.value);
        if (!why.empty())
            return "line " + std::to_string(entry->second.line) + ": " + known.key + " = " +
                   shown(entry->second.value) + " is " + why;
    }
    return {};
}

} // namespace DefaultsFile
