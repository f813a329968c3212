/*
 * Turns preferences text into a sorted map and back. Loading reads the whole file before handing
 * it to the line parser; saving builds the text from the map, fills a temporary file and renames
 * it over the target. The reading and writing helpers are counterparts, so a change to the
 * escapes, the blanks or the characters allowed in a bare name has to be made on both sides.
 * Comments and skipped lines do not enter the map, so a save does not write them back. Failed file
 * operations report through errno, which is why it is kept across the cleanup calls.
 */
#include "Platform/Preferences.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// The carriage return counts as a blank, so a file with CRLF line ends reads like one with LF
// alone.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Works on the half-open range [begin, end). The second loop stops at the advanced begin, so a
// range of blanks gives an empty string.
std::string trimmed(const std::string& s, size_t begin, size_t end) {
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// A decimal numeral: optional sign, digits with an optional fraction, optional exponent.
bool isNumeral(const std::string& s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and "-"
    // fail.
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        // An exponent mark needs at least one digit after it: "1e5" and "1e-5" pass, "1e" and
        // "1e+" do not.
        size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    // The whole text has to be used up, so "8080x" and "0x10" are not numerals and parse keeps
    // them as strings.
    return i == s.size();
}

// Reads a quoted text starting at line[pos] == '"'; on success `pos` is just after the closing quote.
bool readQuoted(const std::string& line, size_t& pos, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = pos + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // The position moves only here; after a failure it still points at the opening quote.
            pos = i + 1;
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // The backslash takes the next character with it, so an escaped quote does not end the
        // text. A backslash at the very end of the line leaves the loop and is reported as a
        // missing closing quote.
        if (++i == line.size())
            break;
        switch (line[i]) {
        case '\\':
            out.push_back('\\');
            break;
        case '"':
            out.push_back('"');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        default:
            error = std::string("unknown escape \\") + line[i];
            return false;
        }
    }
    error = "quoted text without its closing quote";
    return false;
}

// True when only blanks, or a comment, follow `pos`.
bool onlyCommentAfter(const std::string& line, size_t pos) {
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    return pos == line.size() || line[pos] == '#' || line[pos] == ';';
}

// The inverse of readQuoted. Escaping the newline is essential, because parse cuts the text at
// every newline before it looks at quotes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out.push_back(c);
        }
    }
    return out + "\"";
}

// A key or section name, quoted when it could not be read back bare.
std::string name(const std::string& text) {
    // The test for emptiness comes first because front() and back() need at least one character.
    bool bare = !text.empty() && !isBlank(text.front()) && !isBlank(text.back());
    // As unsigned values, the bytes of non-ASCII UTF-8 names stay above the control range and can
    // be written bare. The range test also settles a zero byte before strchr, which would find it
    // as its own terminator.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || std::strchr("=[]\"#;\\", c) != nullptr)
            bare = false;
    return bare ? text : quoted(text);
}

// Strings are quoted even when they look harmless: a bare 8080 or true would be read back as a
// number or a boolean.
std::string scalarText(const PreferenceScalar& value) {
    switch (value.kind) {
    case PreferenceScalar::Kind::Boolean:
        return value.flag ? "true" : "false";
    case PreferenceScalar::Kind::Number:
        if (isNumeral(value.text))
            return value.text;
        return quoted(value.text); // not a numeral: kept as text rather than lost
    default:
        return quoted(value.text);
    }
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    // The strings of the entry live in this buffer, so the folder is returned as a copy, made
    // before the buffer is released.
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// Creates missing parents first by calling itself on the part before the last slash. For "/a/b/c"
// with only "/a" present, it makes "/a/b" and then "/a/b/c". An empty path needs nothing and
// succeeds.
bool makeFolders(const std::string& folder) {
    if (folder.empty())
        return true;
    struct stat info;
    // Something other than a folder at this path is a failure, and stat left no errno for it, so
    // one is set here.
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? true : (errno = ENOTDIR, false);
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash)))
        return false;
    // EEXIST counts as success because another process may create the folder between the stat and
    // this call.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// A write may take only part of the data, so the loop goes on from the first byte not yet written;
// an interrupted call is repeated.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Tells apart the temporary files of saves made in the same process, even from several threads;
// the process id in the name separates processes.
std::atomic<unsigned> s_sequence{0};

} // namespace

std::string Preferences::applicationFile() {
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else {
        const std::string home = homeFolder();
        if (home.empty())
            return {};
        base = home + "/.config";
    }
    return base + "/orrindal/preferences.ini";
}

Preferences::Preferences(std::string path) : m_path(std::move(path)) {}

bool Preferences::load() {
    // Cleared before the file is opened, so every failure below leaves the store empty.
    m_values.clear();
    m_problems.clear();
    // Non-blocking, so that a FIFO in the file's place cannot stop the reader; it is refused below.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // An empty path also fails with ENOENT and therefore counts as a missing file.
    if (fd < 0)
        return errno == ENOENT;
    struct stat info {};
    // Examines the descriptor already open, not the path again, so the file checked is the file
    // read. A folder opens without error for reading and is refused here with EINVAL.
    const bool examined = ::fstat(fd, &info) == 0;
    if (!examined || !S_ISREG(info.st_mode)) {
        const int error = examined ? EINVAL : errno;
        ::close(fd);
        errno = error;
        return false;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // Parsed only once all of it has been read, so a read error midway never leaves half of the
    // preferences in the store.
    parse(text);
    return true;
}

void Preferences::parse(const std::string& text) {
    m_values.clear();
    m_problems.clear();
    // The dictionary that entries go to, null while they are top-level. It points into m_values,
    // whose map nodes stay in place when further sections are added.
    PreferenceDictionary* section = nullptr;
    size_t lineNumber = 0;
    size_t start = 0;
    // The end of the text closes the last line too: "a=1" without a newline is still read, and
    // start then becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        ++lineNumber;
        const std::string line = text.substr(start, end - start);
        start = end + 1;

        size_t pos = 0;
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        if (pos == line.size() || line[pos] == '#' || line[pos] == ';')
            continue;
        std::string error;
        auto skip = [&](const std::string& what) {
            m_problems.push_back("line " + std::to_string(lineNumber) + ": " + what);
        };

        if (line[pos] == '[') {
            ++pos;
            while (pos < line.size() && isBlank(line[pos]))
                ++pos;
            std::string sectionName;
            if (pos < line.size() && line[pos] == '"') {
                if (!readQuoted(line, pos, sectionName, error)) {
                    skip(error);
                    section = nullptr;
                    continue;
                }
                while (pos < line.size() && isBlank(line[pos]))
                    ++pos;
                if (pos == line.size() || line[pos] != ']') {
                    skip("section name without its closing bracket");
                    section = nullptr;
                    continue;
                }
            } else {
                // A bare name ends at the first closing bracket, which is why name() quotes names
                // that contain one.
                const size_t close = line.find(']', pos);
                if (close == std::string::npos) {
                    skip("section name without its closing bracket");
                    section = nullptr;
                    continue;
                }
                sectionName = trimmed(line, pos, close);
                pos = close;
            }
            if (!onlyCommentAfter(line, pos + 1))
                skip("text after the section name ignored");
            // A section that appears twice continues the same dictionary. A scalar already stored
            // under that name is replaced by an empty dictionary.
            PreferenceValue& value = m_values[sectionName];
            if (!std::holds_alternative<PreferenceDictionary>(value))
                value = PreferenceDictionary();
            section = &std::get<PreferenceDictionary>(value);
            continue;
        }

        std::string key;
        if (line[pos] == '"') {
            if (!readQuoted(line, pos, key, error)) {
                skip(error);
                continue;
            }
            while (pos < line.size() && isBlank(line[pos]))
                ++pos;
            if (pos == line.size() || line[pos] != '=') {
                skip("no \"=\" after the key");
                continue;
            }
        } else {
            // The first equals sign divides the line: "a = b = c" gives the key "a" and the string
            // "b = c".
            const size_t equals = line.find('=', pos);
            if (equals == std::string::npos) {
                skip("no \"=\" after the key");
                continue;
            }
            key = trimmed(line, pos, equals);
            pos = equals;
        }
        ++pos; // the "="
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;

        PreferenceScalar value;
        if (pos < line.size() && line[pos] == '"') {
            std::string textValue;
            if (!readQuoted(line, pos, textValue, error)) {
                skip(error);
                continue;
            }
            if (!onlyCommentAfter(line, pos)) {
                skip("text after the quoted value");
                continue;
            }
            value = PreferenceScalar::string(std::move(textValue));
        } else {
            // A bare value runs to the end of the line, comment signs included: "Port = 80 # web"
            // stores the string "80 # web", not the number 80.
            const std::string bare = trimmed(line, pos, line.size());
            if (bare == "true" || bare == "false")
                value = PreferenceScalar::boolean(bare == "true");
            else if (isNumeral(bare))
                value = PreferenceScalar::number(bare);
            else
                value = PreferenceScalar::string(bare);
        }
        // A repeated key within the same dictionary, or at the top level, keeps its last value.
        if (section)
            (*section)[key] = std::move(value);
        else
            m_values[key] = std::move(value);
    }
}

std::vector<std::string> Preferences::keys() const {
    std::vector<std::string> out;
    out.reserve(m_values.size());
    for (const auto& entry : m_values)
        out.push_back(entry.first);
    return out;
}

// The pointer leads into the store: removing the key, or a load or parse, makes it invalid, and
// setValue on the same key changes what it points to.
const PreferenceValue* Preferences::value(const std::string& key) const {
    auto found = m_values.find(key);
    return found == m_values.end() ? nullptr : &found->second;
}

void Preferences::setValue(const std::string& key, PreferenceValue value) {
    m_values[key] = std::move(value);
}

void Preferences::removeValue(const std::string& key) {
    m_values.erase(key);
}

// Two passes, because a scalar written after a section header would be read back as an entry of
// that section.
std::string Preferences::text() const {
    std::string out;
    for (const auto& [key, value] : m_values)
        if (const auto* scalar = std::get_if<PreferenceScalar>(&value))
            out += name(key) + " = " + scalarText(*scalar) + "\n";
    for (const auto& [key, value] : m_values) {
        const auto* dictionary = std::get_if<PreferenceDictionary>(&value);
        if (!dictionary)
            continue;
        if (!out.empty())
            out += "\n";
        out += "[" + name(key) + "]\n";
        for (const auto& [entry, scalar] : *dictionary)
            out += name(entry) + " = " + scalarText(scalar) + "\n";
    }
    return out;
}

bool Preferences::save() const {
    if (m_path.empty()) {
        errno = ENOENT;
        return false;
    }
    // A link in the file's place stays a link: the file it points to is replaced.
    std::string target = m_path;
    struct stat link;
    if (::lstat(m_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(m_path.c_str(), resolved) != nullptr)
            target = resolved;
    }
    const size_t slash = target.rfind('/');
    // "p.ini" gives ".", "/p.ini" gives "/" and "/a/p.ini" gives "/a". The temporary file goes
    // into this same folder because rename cannot cross file systems.
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    if (!makeFolders(folder))
        return false;

    struct stat old;
    const bool hadFile = ::stat(target.c_str(), &old) == 0;
    std::string temporary;
    int fd = -1;
    // O_EXCL refuses a name already in use, such as one left by an earlier process with the same
    // id, and the next sequence number is tried.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(s_sequence++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, text());
    // A replaced file passes its permission bits on to the new one; a file made for the first time
    // keeps 0600.
    if (ok && hadFile)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (ok)
        ok = ::fsync(fd) == 0;
    // Taken before close can change errno. When all steps so far succeeded the value means
    // nothing, and a failed rename supplies its own below.
    int error = errno;
    ::close(fd);
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) {
        // Makes the rename itself durable. The new file is already in place, so a failure here
        // does not turn the save into an error.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }
    if (ok)
        error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
}

} // namespace Platform
