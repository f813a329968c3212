/*
 * Reads single-letter options from a command line and keeps the arguments that are not options.
 * The allowed letters stand in one string, where a ":" after a letter means that it takes a value.
 * Each option found adds one entry to m_letters and one to m_values, and the lookups pair them by
 * index. The argument vector is kept by pointer, so it must outlive later calls to argv.
 */
#include "Utils/Config/GetOpt.h"

#include <cstring>

#include "Utils/Values/IException.h"
#include "Utils/Text/StringStream.h"

const QXString<char> GetOpt::cm_emptyString;

GetOpt::GetOpt(const QXString<char>& options, bool anyDash) : m_options(options), m_anyDash(anyDash) {}

GetOpt::~GetOpt() = default;

void GetOpt::allow(const QXString<char>& letters) {
    m_options.append(letters);
}

bool GetOpt::isFlagArg(const char* arg) const {
    // Without m_anyDash, "-v" counts but "-vx" does not. This only finds where leading arguments
    // end; the option loop in parse has its own test.
    return arg != nullptr && arg[0] == '-' && (m_anyDash || std::strlen(arg) == 2);
}

size_t GetOpt::findLetter(char letter) const {
    // The colon is the value marker in m_options and must not match as a letter.
    if (letter == ':' || letter == '\0')
        return QXString<char>::npos;
    return m_options.find(letter);
}

void GetOpt::record(char letter, const QXString<char>& value) {
    m_values.push_back(value);
    // Both lists must stay equally long, so a failed second push takes back the first.
    try {
        m_letters.push_back(letter);
    } catch (...) {
        m_values.pop_back();
        throw;
    }
}

bool GetOpt::parse(int argc, const char* const* argv) {
    if (argc < 0)
        argc = 0;
    if (argc > 0 && argv == nullptr)
        throw IException(IException::kInvalidArgument, "GetOpt::parse: no argument vector");
    // Checked up front because the code below reads every argument without a null test.
    for (int k = 0; k < argc; ++k) {
        if (argv[k] == nullptr) {
            StringStream ss;
            ss << "GetOpt::parse: argument " << k << " is null";
            throw IException(IException::kInvalidArgument, ss.str());
        }
    }

    m_argc = argc;
    m_argv = argv;
    if (argc >= 1)
        m_programName = argv[0];

    int i = 1;
    bool optionsFirst = argc <= 1 || isFlagArg(argv[1]);
    // For "prog file -v" the scan stops at i = 2, which leaves one remaining argument, "file", at
    // index 1.
    if (!optionsFirst) {
        // Leading arguments up to the first option argument are the remaining ones.
        while (i < argc && !isFlagArg(argv[i]))
            ++i;
        m_firstRemaining = 1;
        m_remainingCount = i - 1;
    }

    bool result = true;
    while (result && i < argc && argv[i][0] == '-' && argv[i][1] != '\0') {
        // "--" ends the options, as on every Unix command line: what follows are arguments, even an argument
        // that begins with "-".
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        size_t j = 1;
        int current = i;
        // parseOpt moves i on once the argument is used up or a value took the rest of it.
        while (i == current) {
            // An unknown letter ends parsing, but the options recorded before it stay, and i still
            // names the argument that holds it.
            if (!parseOpt(i, j)) {
                result = false;
                break;
            }
        }
    }

    if (optionsFirst) {
        m_firstRemaining = i;
        m_remainingCount = argc > i ? argc - i : 0;
    }
    return result;
}

bool GetOpt::parseOpt(int& i, size_t& j) {
    const char letter = m_argv[i][j];
    size_t at = findLetter(letter);
    if (at == QXString<char>::npos)
        return false;

    record(letter, QXString<char>());
    ++j;
    if (m_argv[i][j] == '\0') {
        ++i;
        j = 0;
    }
    // With "o:" allowed, "-ofile" arrives here with j = 2 and gives "file"; for "-o file", i has
    // moved on and j is 0, so the whole next argument is taken, even one that begins with "-".
    // When "-o" comes last, the value stays empty and the result is still true.
    if (at + 1 < m_options.size() && m_options[at + 1] == ':' && i < m_argc) {
        m_values.back() = m_argv[i] + j; // joined to the letter, or the whole next argument
        ++i;
        j = 0;
    }
    return true;
}

bool GetOpt::found(char letter) const {
    return m_letters.find(letter) != QXString<char>::npos;
}

QXString<char> GetOpt::value(char letter) const {
    // Searched from the back, so the last of several wins: "-o a -o b" gives "b".
    size_t at = m_letters.rfind(letter);
    return at == QXString<char>::npos ? cm_emptyString : m_values[at];
}

unsigned int GetOpt::count() const {
    return static_cast<unsigned int>(m_letters.size());
}

char GetOpt::option(unsigned int index) const {
    return index < m_letters.size() ? m_letters[index] : '\0';
}

QXString<char> GetOpt::value(unsigned long index) const {
    return index < m_values.size() ? m_values[index] : cm_emptyString;
}

void GetOpt::appendArg(char letter, const QXString<char>& value) {
    // A letter that is not allowed is dropped without notice.
    if (findLetter(letter) != QXString<char>::npos)
        record(letter, value);
}

const char* GetOpt::argv(unsigned int index) const {
    if (index >= static_cast<unsigned int>(m_remainingCount))
        return nullptr;
    // The index counts from the first remaining argument, not from the program name.
    return m_argv[m_firstRemaining + static_cast<int>(index)];
}
