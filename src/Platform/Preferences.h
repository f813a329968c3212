// Platform::Preferences: the application's per-user preferences store, a key-value store whose top-level
// values are strings, booleans, numbers or dictionaries of those, kept in one text file:
//
//     $XDG_CONFIG_HOME/orrindal/preferences.ini   ($HOME/.config/orrindal/preferences.ini without it)
//
// The file is INI-like. Top-level preferences that are not dictionaries come first, one "key = value" line
// each; every dictionary is a section "[name]" followed by its entries, one "key = value" line each. Lines
// starting with "#" or ";" are comments. The kind of a value is shown by its form:
//
//     Host = "example.org"     a string: double quotes, with the escapes \\ \" \n \r \t
//     DoLogging = false        a boolean: true or false, without quotes
//     Port = 8080              a number: a decimal numeral without quotes
//     Name = Ann Smith         any other text without quotes: a string, as it stands (trimmed)
//
// so "false" is a string and false a boolean. Keys and section names are written bare, or in double quotes
// (same escapes) when they are empty or hold blanks at either end, control characters or one of = [ ] " # ;
// \. A line that cannot be read is skipped and described in problems().
//
// Everything here is standard C++ and POSIX; the layers above convert to their own types.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace Platform {

// A string, boolean or number value.
struct PreferenceScalar {
    enum class Kind { String, Boolean, Number };

    static PreferenceScalar string(std::string text) { return {Kind::String, std::move(text), false}; }
    static PreferenceScalar boolean(bool value) { return {Kind::Boolean, {}, value}; }
    // `numeral` as written in the file, e.g. "8080" or "-2.5e3".
    static PreferenceScalar number(std::string numeral) { return {Kind::Number, std::move(numeral), false}; }

    bool operator==(const PreferenceScalar&) const = default;

    Kind kind = Kind::String;
    std::string text;  // the string, or the numeral of a number
    bool flag = false; // the boolean
};

using PreferenceDictionary = std::map<std::string, PreferenceScalar>;
using PreferenceValue = std::variant<PreferenceScalar, PreferenceDictionary>;

class Preferences {
public:
    // The preferences file of this application for the current user: under $XDG_CONFIG_HOME when that is an
    // absolute path, else under $HOME/.config (the home folder of the user database when HOME is empty or
    // not absolute).
    // Empty when no home folder is known.
    static std::string applicationFile();

    // An empty store kept in the file `path`; nothing is read yet.
    explicit Preferences(std::string path);

    const std::string& path() const noexcept { return m_path; }

    // Replaces the store's content by the file's. A missing file is an empty store (true); a file that
    // exists but cannot be read leaves the store empty and gives false (errno tells why).
    bool load();
    // Replaces the store's content by what `text` holds (the file format above).
    void parse(const std::string& text);
    // The lines the last load or parse skipped, as "line N: what is wrong".
    const std::vector<std::string>& problems() const noexcept { return m_problems; }

    // The top-level keys, sorted.
    std::vector<std::string> keys() const;
    // The value of a top-level key, or null.
    const PreferenceValue* value(const std::string& key) const;
    void setValue(const std::string& key, PreferenceValue value);
    void removeValue(const std::string& key);

    // The file's text for the current content.
    std::string text() const;
    // Writes the text to a temporary file in the file's folder (created, mode 0700, when missing) and
    // renames it over the file, so the file is never left half written. False on failure (errno tells why),
    // the old file unchanged.
    bool save() const;

private:
    std::string m_path;
    std::map<std::string, PreferenceValue> m_values;
    std::vector<std::string> m_problems;
};

} // namespace Platform
