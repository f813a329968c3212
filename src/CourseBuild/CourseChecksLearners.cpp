// learners.ini, checked before the accounts are built: every section is an account ("[name]") or the data of
// an account the file has ("[name.Data]", "Data" in any letter case, as the server looks it up), and every
// account name is one a login can reach. The login splits what the learner types at its first "." into name
// and login domain ("ada.other" is ada in the domain other), so a name with a "." can never log in, and a
// data section of a misspelt account would be kept without ever being read.
#include <cctype>
#include <map>
#include <string>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseChecks.h"
#include "CourseBuild/CourseIniSource.h"

namespace coursebuild {

namespace {

// The longest account name: what a login name field holds comfortably, and far below what the server's
// records take.
constexpr size_t kLongestAccountName = 64;

constexpr const char* kNoDot = "an account name has no \".\" (a login takes what follows it as its domain)";

std::string learnersLower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether `s` is well-formed UTF-8 without control characters.
bool learnersTextUsable(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        size_t length = c < 0x80             ? 1
                        : (c & 0xE0) == 0xC0 ? 2
                        : (c & 0xF0) == 0xE0 ? 3
                        : (c & 0xF8) == 0xF0 ? 4
                                             : 0;
        if (length == 0 || (length == 2 && c < 0xC2) || i + length > s.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace

bool accountNameUsable(const std::string& name) {
    return !name.empty() && name.size() <= kLongestAccountName && name.find('.') == std::string::npos &&
           learnersTextUsable(name);
}

bool checkLearnerSections(BuildContext& ctx) {
    IniSource file;
    std::error_code error;
    if (!std::filesystem::exists(ctx.source / "learners.ini", error))
        return true;
    if (!file.read(ctx.source / "learners.ini"))
        return ctx.fail(ctx.source / "learners.ini", "cannot be read");
    bool ok = true;
    if (!file.entries.empty() && file.entries.front().section.empty() &&
        (file.sections.empty() || file.entries.front().line < file.sections.front().line))
        ok = ctx.fail(file.place(file.entries.front().line),
                      "\"" + file.entries.front().key +
                          "\" stands before the first section: every line of "
                          "learners.ini belongs to an account's [name] or [name.Data]");
    std::map<std::string, size_t> accounts; // lower-case name -> line
    for (const IniSourceSection& section : file.sections)
        if (section.name.find('.') == std::string::npos)
            accounts.emplace(learnersLower(section.name), section.line);
    for (const IniSourceSection& section : file.sections) {
        const std::string& name = section.name;
        if (name.find('.') == std::string::npos) {
            if (!accountNameUsable(name))
                ok = ctx.fail(
                    file.place(section.line),
                    "[" + name +
                        "] is no account name a login reaches: 1 to 64 bytes without control characters, and "
                        "no \".\" (a login takes what follows it as its domain)");
            continue;
        }
        const std::string lower = learnersLower(name);
        if (lower.size() > 5 && lower.compare(lower.size() - 5, 5, ".data") == 0) {
            const std::string account = name.substr(0, name.size() - 5);
            if (!accountNameUsable(account))
                ok = ctx.fail(file.place(section.line), "[" + name + "] is the data of [" + account +
                                                            "], which no login reaches: " + kNoDot);
            else if (accounts.count(learnersLower(account)) == 0)
                ok = ctx.fail(file.place(section.line),
                              "[" + name + "] is the data of no account: learners.ini has no [" + account +
                                  "]");
            continue;
        }
        ok = ctx.fail(file.place(section.line),
                      "[" + name + "] is neither an account nor an account's data [name.Data]: " + kNoDot);
    }
    return ok;
}

} // namespace coursebuild
