/*
 * Judges a command line without acting on its options, and builds the usage text and the manual
 * page from one shared table. check() walks the arguments once from left to right and ends at the
 * first request for help or version or the first problem; files named as entry definitions are
 * probed only after that walk. Values go through badValue(), which looks at the file system but
 * changes nothing. The table does not drive the parsing: kLetters and the branches of check()
 * decide what is accepted, so a new option has to be added in both places.
 */
#include "KelvoryApp/CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace CommandLine {

namespace {

// The letters the sequencer reads; those followed by ':' take a value.
constexpr const char* kLetters = "i:s:u:p:r:d:a:l";

// One entry of the usage: what is typed (an option, an argument, a variable) and what it does, a line each
// as the usage shows it (the manual page joins them).
struct UsageEntry {
    const char* term;
    // Broken by hand for the usage. The manual page puts one space between the lines, so a word
    // must not be split across two of them.
    std::vector<const char*> lines;
};

struct UsageSection {
    const char* title;    // in the usage, followed by ':'
    const char* manTitle; // the manual page's section heading
    std::vector<UsageEntry> entries;
};

// usage() prints the entries 0 and 1 by index, while manPage() loops over the whole array: a third
// form would reach the manual page only.
const char* const kSynopsis[] = {"orrindal [options] [--] [entry.sdf ...]", "orrindal orrindal://..."};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<UsageSection>& usageSections() {
    static const std::vector<UsageSection> sections = {
        {"Options",
         "OPTIONS",
         {
             {"-i FILE", {"the routing definition to start from"}},
             {"-s POINT", {"the start point within that routing"}},
             {"-u NAME", {"the user name to log in with"}},
             {"-p FILE",
              {"the password: the first line of FILE, which must be the user's own with mode",
               "0600; \"-p -\" reads it from standard input"}},
             {"-r SCENE", {"the log-in scene (project.scene) instead of the configured \"LoginScene\""}},
             {"-d FOLDER",
              {"a data folder; it must exist (on this desktop the data stays in",
               "$XDG_DATA_HOME/orrindal)"}},
             {"-a VALUE", {"accepted and ignored"}},
             {"-l", {"log in automatically"}},
             {"-h, --help", {"print this text and exit"}},
             {"--version", {"print the version and exit"}},
             {"--",
              {"end of the options: every argument after it is an argument, even one that",
               "begins with \"-\""}},
         }},
        {"Arguments",
         "ARGUMENTS",
         {
             {"entry.sdf", {"an entry definition: its first \"_entry_def\" section gives -i and -s"}},
             {"orrindal://...", {"a URL of this program, handed to the running instance when there is one"}},
         }},
        {"Environment",
         "ENVIRONMENT",
         {
             {"ORRINDAL_HEADLESS=1",
              {"answer every message box with its first button, run without a display, and",
               "exit with status 2 when start-up stops"}},
             {"ORRINDAL_EXIT_AFTER_FRAMES=N", {"quit normally after N frames"}},
             {"ORRINDAL_LOG_LEVEL=0-8",
              {"how much of the log goes to standard error (default 6; from 7 on also what is",
               "typed, on standard error only, password fields' keys as \"*\")"}},
             {"XDG_CONFIG_HOME", {"where QX.Ini, the keys and the preferences are kept (~/.config)"}},
             {"XDG_DATA_HOME", {"where the learner data is kept (~/.local/share)"}},
             {"XDG_STATE_HOME", {"where the logs are kept (~/.local/state); without it, standard error"}},
             {"XDG_CACHE_HOME", {"where the caches are kept (~/.cache); without it, no disk cache"}},
             {"XDG_RUNTIME_DIR", {"where a URL is handed to the running instance (else a private socket)"}},
         }},
        {"Exit status",
         "EXIT STATUS",
         {
             {"0", {"after a normal end"}},
             {"1", {"without a display"}},
             {"2", {"for a bad command line or a start-up that stopped"}},
         }},
    };
    return sections;
}

// The column the usage's texts start at: past the longest term.
size_t usageColumn(const UsageSection& section) {
    size_t widest = 0;
    for (const UsageEntry& entry : section.entries)
        widest = std::max(widest, std::strlen(entry.term));
    // Two spaces of indent, the term padded to at least 12, two spaces of gap. The 28 characters
    // of "ORRINDAL_EXIT_AFTER_FRAMES=N" give column 32; the options, whose longest term has 10,
    // get 16.
    return 2 + std::max<size_t>(widest, 12) + 2;
}

// Text for a roff line: backslashes and minus signs escaped, a leading control character made plain.
std::string roffText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out.push_back(c);
    }
    // roff takes a line that starts with "." or "'" as a request and would drop it from the text;
    // the zero-width "\&" in front prevents that. Only the start is looked at, so the text passed
    // in must be a single line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// Expects a letter that isLetter() accepted: strchr also finds the terminating null, and reading
// at[1] there would run past the string. For 'i' the next character is ':', so it takes a value;
// for 'l' it is the terminator, so it does not.
bool takesValue(char letter) {
    const char* at = std::strchr(kLetters, letter);
    return at != nullptr && at[1] == ':';
}

// ':' is only the value marker in kLetters, and strchr would match '\0' at the end of the string;
// both are excluded so that "-:" is refused as unknown.
bool isLetter(char letter) {
    return letter != ':' && letter != '\0' && std::strchr(kLetters, letter) != nullptr;
}

// The result is the exit status the usage lists for a bad command line, so check() can return it
// directly.
int refuse(std::ostream& err, const std::string& message) {
    err << "orrindal: " << message << "\n\n" << usage();
    return 2;
}

bool endsWithSdf(const std::string& argument) {
    if (argument.size() < 4)
        return false;
    // Only the last four characters are folded, and only A to Z, so the locale plays no part:
    // "Course.SDF" matches, and so does a bare ".sdf".
    std::string tail = argument.substr(argument.size() - 4);
    for (char& c : tail)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".sdf";
}

// Why the file the option names cannot be read; empty when it can. Read-only probes: nothing is changed.
std::string unreadableFile(const std::string& path) {
    struct stat info {};
    if (path.empty())
        return "no file named";
    if (::stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    // stat follows symbolic links, so a link to a regular file passes. Folders, pipes and devices
    // stop here, before the permission is asked for.
    if (!S_ISREG(info.st_mode))
        return "not a file";
    if (::access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return std::string();
}

// Why `-p FILE` cannot give the password; empty when it can. The sequencer checks the file again as it reads
// it (the same rules, on the open file).
std::string unusablePasswordFile(const std::string& path) {
    // "-" stands for standard input, which has no name to probe; nothing is read from it here.
    if (path == "-")
        return std::string();
    const std::string unreadable = unreadableFile(path);
    if (!unreadable.empty())
        return unreadable;
    struct stat info {};
    // unreadableFile() followed any link, so its answer is about the target. lstat describes the
    // name itself, which is what lets the next test see a link; the owner and mode tests below use
    // this same result.
    if (::lstat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    if (S_ISLNK(info.st_mode))
        return "a symbolic link; name the file itself";
    if (info.st_uid != ::geteuid())
        return "not your own file";
    // The mask keeps the set-id and sticky bits, so 4600 is refused as well as 0644, and so is the
    // stricter 0400: the mode must be exactly 0600.
    if ((info.st_mode & 07777) != 0600) {
        // Four octal digits at most and the terminator, so eight bytes are enough.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        return std::string("its mode is ") + mode + ", it must be 0600 (chmod 600 " + path + ")";
    }
    return std::string();
}

// What is wrong with the value of an option; empty when nothing is.
std::string badValue(char letter, const std::string& value) {
    if (letter == 'd') {
        struct stat info {};
        if (value.empty())
            return "-d: no folder named";
        if (::stat(value.c_str(), &info) != 0)
            return "-d " + value + ": " + std::strerror(errno);
        if (!S_ISDIR(info.st_mode))
            return "-d " + value + ": not a folder";
    }
    if (letter == 'p') {
        const std::string problem = unusablePasswordFile(value);
        if (!problem.empty())
            return "-p " + value + ": " + problem;
    }
    return std::string();
}

} // namespace

std::string usage() {
    // The seven spaces match the width of "Usage: ", so both forms start in the same column.
    std::string text = std::string("Usage: ") + kSynopsis[0] + "\n       " + kSynopsis[1] + "\n";
    for (const UsageSection& section : usageSections()) {
        text += std::string("\n") + section.title + ":\n";
        const size_t column = usageColumn(section);
        for (const UsageEntry& entry : section.entries) {
            std::string line = std::string("  ") + entry.term;
            for (size_t i = 0; i < entry.lines.size(); ++i) {
                if (i > 0)
                    line = std::string();
                // The first line pads after its term; later lines start empty and become pure
                // indent, so all texts of a section line up. The column already exceeds every term
                // of the section, and size + 1 keeps at least one space should that ever change.
                line.resize(std::max(column, line.size() + 1), ' ');
                text += line + entry.lines[i] + "\n";
            }
        }
    }
    return text;
}

std::string manPage(const std::string& version) {
    // Table texts and the version go through roffText(); the literals written out here are already
    // roff and are appended as they are, so a minus sign or backslash in them has to be escaped by
    // hand.
    std::string page = ".TH ORRINDAL 1 \"\" \"orrindal " + roffText(version) + "\" \"User Commands\"\n";
    // Left-aligned, without hyphenation: the texts read as in the usage.
    page += ".nh\n.ad l\n";
    page += ".SH NAME\norrindal \\- lessons for children: the desktop runtime that plays a course\n";
    page += ".SH SYNOPSIS\n";
    // Without the ".br" between them, roff would fill the forms into one paragraph.
    for (size_t i = 0; i < sizeof kSynopsis / sizeof kSynopsis[0]; ++i)
        page += std::string(i > 0 ? ".br\n" : "") + roffText(kSynopsis[i]) + "\n";
    page +=
        ".SH DESCRIPTION\n"
        "The learner logs in and the program plays the lessons of a course, from the course server named in "
        "the configuration (QX.Ini in $XDG_CONFIG_HOME/orrindal), from peers or from its caches. The README "
        "says how to point the program at a course server.\n";
    for (const UsageSection& section : usageSections()) {
        page += std::string(".SH \"") + section.manTitle + "\"\n";
        for (const UsageEntry& entry : section.entries) {
            std::string text;
            for (const char* line : entry.lines)
                text += (text.empty() ? "" : " ") + std::string(line);
            page += ".TP\n.B " + roffText(entry.term) + "\n" + roffText(text) + "\n";
        }
    }
    page += ".SH FILES\n"
            ".TP\n.B $XDG_CONFIG_HOME/orrindal/QX.Ini\nthe user's configuration\n"
            ".TP\n.B $XDG_STATE_HOME/orrindal/Orrindal.log\nthe program's log\n";
    return page;
}

// Returns -1 when the command line is acceptable and nothing was written; otherwise the exit
// status: 0 after help or version on `out`, 2 after a refusal on `err`.
int check(int argc, const char* const* argv, const std::string& version, std::ostream& out,
          std::ostream& err) {
    bool sawOption = false;
    bool argumentsBegan = false;
    bool optionsEnded = false;
    std::vector<std::string> entries;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] != nullptr ? argv[i] : "";
        // A lone "-", an empty string and a null entry count as arguments, and so does everything
        // after "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            // Arguments before the options are read as well; the options end at the first one after them.
            argumentsBegan = argumentsBegan || sawOption;
            if (endsWithSdf(argument))
                entries.push_back(argument);
            continue;
        }
        // Tested ahead of the order rule, so help and version are still answered after the other
        // arguments. A problem further left is reported first, though.
        if (argument == "--help" || argument == "-h") {
            out << usage();
            return 0;
        }
        if (argument == "--version") {
            out << "orrindal " << version << "\n";
            return 0;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument[1] == '-')
            return refuse(err, "unknown option " + argument);
        sawOption = true;
        if (argumentsBegan)
            return refuse(err,
                          "option " + argument + " after the other arguments is not read; put options first");
        // Letters can be grouped: in "-lu bob", l takes no value and the loop goes on to u, which
        // takes "bob" from the next argument.
        for (size_t j = 1; j < argument.size(); ++j) {
            const char letter = argument[j];
            // 'h' is not in kLetters, so it has to be caught before isLetter() would refuse it.
            if (letter == 'h') {
                out << usage();
                return 0;
            }
            if (!isLetter(letter))
                return refuse(err, std::string("unknown option -") + letter);
            if (!takesValue(letter))
                continue;
            std::string value;
            // The rest of the argument is the value if there is any: "-uh" names the user "h" and
            // does not ask for help.
            if (j + 1 < argument.size()) {
                value = argument.substr(j + 1);
            } else if (i + 1 < argc && argv[i + 1] != nullptr) {
                // Taken whatever it looks like, which is how "-p -" works; it also makes "-u
                // --help" a user called "--help". Advancing i keeps the value from being read
                // again as an argument.
                value = argv[++i];
            } else {
                return refuse(err, std::string("option -") + letter + " needs a value");
            }
            const std::string problem = badValue(letter, value);
            if (!problem.empty())
                return refuse(err, problem);
            // The value used up the rest of this argument, so no letters are left in it.
            break;
        }
    }
    // An entry definition that is not there would otherwise be passed over without a word.
    for (const std::string& entry : entries) {
        const std::string problem = unreadableFile(entry);
        if (!problem.empty())
            return refuse(err, entry + ": " + problem);
    }
    return -1;
}

} // namespace CommandLine
