// GetOpt: parses a command line against a string of option letters ("i:s:d:l": a letter followed by ":" takes
// a value) and keeps the options found, in order, with their values, and the arguments that are not options.
#pragma once

#include <vector>

#include "Utils/Text/QXString.h"

class GetOpt {
public:
    // `anyDash`: every argument beginning with "-" counts as an option argument (see isFlagArg).
    GetOpt(const QXString<char>& options, bool anyDash);
    virtual ~GetOpt();

    GetOpt(const GetOpt&) = delete;
    GetOpt& operator=(const GetOpt&) = delete;

    // Appends letters, with their ":" marks, to the option string.
    virtual void allow(const QXString<char>& letters);

    // Parses the arguments after argv[0]. The vector is kept, not copied: it must outlive the parser.
    // False when an unknown option letter stopped the parse. Throws IException kInvalidArgument when
    // `argv` or one of its first `argc` entries is null.
    //
    // When the first argument is an option argument (isFlagArg) or there is none, the options come first and
    // the remaining arguments are those after them. Otherwise the arguments before the first option argument
    // are the remaining ones, the options are parsed from there, and what follows the options is not kept.
    // An argument "--" ends the options and is itself no argument.
    virtual bool parse(int argc, const char* const* argv);

    virtual bool found(char letter) const;
    // The value of the letter's last occurrence; empty when it was not found or has no value.
    virtual QXString<char> value(char letter) const;

    // The number of options found or appended.
    virtual unsigned int count() const;
    // The letter and value of found option `index` (0-based): 0 and the empty string from count() on.
    virtual char option(unsigned int index) const;
    virtual QXString<char> value(unsigned long index) const;

    // Records `letter` with `value` as if it had been on the command line, when the letter is in the option
    // string; otherwise does nothing.
    virtual void appendArg(char letter, const QXString<char>& value);

    // True when `arg` begins with "-" and either every dash counts or `arg` is exactly two characters long.
    virtual bool isFlagArg(const char* arg) const;

    // The remaining (non-option) arguments: their number, and one of them (null from argc() on).
    int argc() const { return m_remainingCount; }
    const char* argv(unsigned int index) const;

    static const QXString<char> cm_emptyString;

private:
    // Position of `letter` among the letters of the option string, or npos; ":" is never a letter.
    size_t findLetter(char letter) const;
    // Takes the letter at argument i, character j; advances i and j past the letter and any value.
    bool parseOpt(int& i, size_t& j);
    void record(char letter, const QXString<char>& value);

    int m_argc = 0;
    const char* const* m_argv = nullptr;
    QXString<char> m_options;
    QXString<char> m_programName;
    QXString<char> m_letters; // one per found option, in the order met
    std::vector<QXString<char>> m_values;
    int m_firstRemaining = 1;
    int m_remainingCount = 0;
    bool m_anyDash;
};
