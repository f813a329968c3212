// Interned strings: UniqueString keeps one shared QXString<char> per distinct text for the life of the
// process, so that names can be passed around as pointers and compared by address. ITokenString holds such a
// pointer; IUniqueStringTable numbers interned strings for the string tables of compiled files.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Utils/Text/QXString.h"

class UniqueString {
public:
    using UnStrList = std::vector<const QXString<char>*>;

    // The interned copy of `text`, inserted on first request. The pointer stays valid, and is the same for
    // equal texts, until cleanup() runs. A null text gives GetEmpty().
    static const QXString<char>* Get(const char* text);
    static const QXString<char>* Get(const QXString<char>& text);
    static const QXString<char>* GetEmpty();

    // Appends to `list` (not cleared) the interned words of `text`: runs of characters that are neither
    // white space (as QXString::trim sees it) nor `separator`. Empty words are skipped.
    static void ConvertSingleStringToUnStrList(UnStrList& list, const QXString<char>& text, char separator);

    // The exit handler: frees every interned string. Pointers handed out before are invalid afterwards; a
    // later Get starts a new table.
    static void cleanup();
};

// A token: one interned pointer, copied freely, compared by identity.
class ITokenString {
public:
    // The interned empty string.
    ITokenString() : m_str(UniqueString::GetEmpty()) {}
    ITokenString(const char* text) : m_str(UniqueString::Get(text)) {}
    // Takes a pointer that is already interned, unchanged.
    explicit ITokenString(const QXString<char>* interned) noexcept : m_str(interned) {}

    const QXString<char>* str() const noexcept { return m_str; }
    const QXString<char>& text() const noexcept { return m_str ? *m_str : QXString<char>::cm_empty; }

    friend bool operator==(const ITokenString& a, const ITokenString& b) noexcept {
        return a.m_str == b.m_str;
    }
    friend bool operator<(const ITokenString& a, const ITokenString& b) noexcept {
        return std::less<const QXString<char>*>()(a.m_str, b.m_str);
    }

private:
    const QXString<char>* m_str;
};

// Dense numbers for interned strings, in registration order: the string table of one file being read or
// written (no lock). Owners register the interned empty string first whenever they clear it, so that 0
// stands for the empty string as well as for a missing one.
class IUniqueStringTable {
public:
    // Gives `str` the next number unless it is null or already registered.
    void RegisterString(const QXString<char>* str);
    // Gives `str` the next number even when it is already registered (a table read from a file keeps every
    // entry at its place, so later numbers stay right); its first number stays the one GetID answers.
    void AppendString(const QXString<char>* str);
    // The number of `str`; 0 for null or a string never registered.
    uint32_t GetID(const QXString<char>* str) const;

    void clear();
    uint32_t size() const noexcept { return static_cast<uint32_t>(m_strings.size()); }
    // The strings by number.
    const std::vector<const QXString<char>*>& strings() const noexcept { return m_strings; }

private:
    std::map<const QXString<char>*, uint32_t, std::less<const QXString<char>*>> m_ids;
    std::vector<const QXString<char>*> m_strings;
};
