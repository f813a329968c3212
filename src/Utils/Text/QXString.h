// QXString: the system's string, the standard string with formatting, trimming, case-blind comparison and
// containment tests; ByteString for binary data; splitting and tokenizing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qxstring_detail {
// Narrow-text helpers behind the QXString<char> members (kept out of line to keep this header light).
void vformatInto(std::string& out, size_t size, const char* format, va_list args);
void trimInPlace(std::string& s, int which);
bool containsText(const std::string& hay, const std::string& needle, int caseCompare);
int compareNoCase(const std::string& a, const std::string& b);
} // namespace qxstring_detail

template <class CharT> class QXString : public std::basic_string<CharT> {
public:
    using base_type = std::basic_string<CharT>;
    using value_type = CharT;
    using base_type::base_type;

    // Which end trim() works on.
    enum etrim { kLeading = 0, kTrailing = 1, kBoth = 2 };
    // How contains() matches: kIgnoreCase folds ASCII letters; every other value matches exactly.
    enum caseCompare : int { kExact = 0, kIgnoreCase = 1 }; // any other value compares exactly

    QXString() = default;
    QXString(const base_type& s) : base_type(s) {}
    QXString(base_type&& s) noexcept : base_type(std::move(s)) {}
    QXString(std::basic_string_view<CharT> s) : base_type(s) {}

    QXString& operator=(const CharT* s) {
        base_type::operator=(s);
        return *this;
    }
    QXString& operator=(const base_type& s) {
        base_type::operator=(s);
        return *this;
    }
    QXString& operator=(base_type&& s) noexcept {
        base_type::operator=(std::move(s));
        return *this;
    }
    QXString& operator=(CharT c) {
        base_type::operator=(c);
        return *this;
    }

    // Replaces the content with printf-style text of fewer than `size` characters; throws IException code 1
    // ("QXString<char>::sprintf: Memory overrun") when the text does not fit or the formatter fails.
    __attribute__((format(printf, 3, 4))) QXString& sprintf(size_t size, const char* format,
                                                            ...) requires std::is_same_v<CharT, char> {
        va_list args;
        va_start(args, format);
        try {
            qxstring_detail::vformatInto(*this, size, format, args);
        } catch (...) {
            va_end(args);
            throw;
        }
        va_end(args);
        return *this;
    }

    // Removes blank, tab, line feed, vertical tab, form feed and carriage return at one or both ends.
    QXString& trim(etrim which = kBoth) requires std::is_same_v<CharT, char> {
        qxstring_detail::trimInPlace(*this, which);
        return *this;
    }

    // Substring test; both texts end at their first zero byte.
    bool contains(const QXString& other,
                  caseCompare how = kExact) const requires std::is_same_v<CharT, char> {
        return qxstring_detail::containsText(*this, other, how);
    }

    // Three-way comparison ignoring the case of ASCII letters.
    int compareTo(const QXString& other) const requires std::is_same_v<CharT, char> {
        return qxstring_detail::compareNoCase(*this, other);
    }

    // Equality ignoring the case of ASCII letters over the whole text: unlike compareTo, a zero byte inside this
    // text does not end it, so "ab" with a zero byte after it is not equal to "ab".
    bool equalsNoCase(const char* other) const requires std::is_same_v<CharT, char> {
        return this->size() == std::char_traits<char>::length(other) && compareTo(QXString(other)) == 0;
    }

    QXString operator+(const QXString& other) const {
        QXString result;
        result.reserve(this->size() + other.size());
        result.append(*this);
        result.append(other);
        return result;
    }

    // A shared empty text for code that must return a reference to one.
    static const QXString cm_empty;
};

template <class CharT> inline const QXString<CharT> QXString<CharT>::cm_empty{};

template <class CharT> QXString<CharT> operator+(const QXString<CharT>& a, const CharT* b) {
    QXString<CharT> r(a);
    r.append(b);
    return r;
}
template <class CharT> QXString<CharT> operator+(const CharT* a, const QXString<CharT>& b) {
    QXString<CharT> r(a);
    r.append(b);
    return r;
}
template <class CharT> QXString<CharT> operator+(const QXString<CharT>& a, CharT b) {
    QXString<CharT> r(a);
    r.push_back(b);
    return r;
}
template <class CharT>
QXString<CharT> operator+(const QXString<CharT>& a, const std::basic_string<CharT>& b) {
    QXString<CharT> r(a);
    r.append(b);
    return r;
}
template <class CharT>
QXString<CharT> operator+(const std::basic_string<CharT>& a, const QXString<CharT>& b) {
    QXString<CharT> r(a);
    r.append(b);
    return r;
}

template <class CharT>
QXString<CharT> operator+(std::basic_string<CharT>&& a, const QXString<CharT>& b) {
    QXString<CharT> r(std::move(a));
    r.append(b);
    return r;
}

template <class CharT> struct std::hash<QXString<CharT>> {
    size_t operator()(const QXString<CharT>& s) const noexcept {
        return std::hash<std::basic_string_view<CharT>>()(s);
    }
};

// Prints the text as a whole (test frameworks otherwise print a string type they do not know character by
// character).
void PrintTo(const QXString<char>& s, std::ostream* os);
void PrintTo(const QXString<wchar_t>& s, std::ostream* os);

// Bytes of blobs, signatures, keys and cipher data; may hold zero bytes anywhere.
class ByteString : public std::basic_string<unsigned char> {
public:
    using base_type = std::basic_string<unsigned char>;
    using base_type::base_type;
    ByteString() = default;
    ByteString(const base_type& s) : base_type(s) {}
    ByteString(base_type&& s) noexcept : base_type(std::move(s)) {}

    // Copies the bytes of `s` up to, not including, its first zero byte.
    ByteString& operator=(const std::string& s);
    ByteString& operator=(const base_type& s) {
        base_type::operator=(s);
        return *this;
    }

    const char* chars() const noexcept { return reinterpret_cast<const char*>(data()); }
};

// Appends to `pieces` the text between occurrences of `separator`, the piece after the last one included.
// Nothing at all is appended when `separator` does not occur.
template <class String>
std::vector<String>& tsplit(const String& text, typename String::value_type separator,
                            std::vector<String>& pieces) {
    size_t start = 0;
    size_t p = text.find(separator);
    if (p == String::npos)
        return pieces;
    while (p != String::npos) {
        pieces.emplace_back(text.substr(start, p - start));
        start = p + 1;
        p = text.find(separator, start);
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

namespace StringUtils {
// Appends the pieces of `text` read line by line with `separator` as the line end; a trailing separator adds
// one empty piece; an empty text adds nothing.
std::vector<QXString<char>>& Split(const QXString<char>& text, char separator,
                                   std::vector<QXString<char>>& pieces);
std::vector<QXString<char>> Split(const QXString<char>& text, char separator);
} // namespace StringUtils

// Splits a text at any of a set of delimiter characters, optionally keeping empty tokens.
template <class String> class Tokenizer {
public:
    Tokenizer(const String& text, const String& delimiters, bool keepEmpty = false)
        : m_text(text), m_delimiters(delimiters), m_keepEmpty(keepEmpty) {
        if (keepEmpty) {
            m_finished = m_text.empty();
            return;
        }
        size_t first = m_delimiters.empty() ? 0 : m_text.find_first_not_of(m_delimiters);
        if (m_text.empty() || first == String::npos) {
            m_finished = true;
            return;
        }
        m_pos = first;
        m_lastStart = static_cast<long>(first);
    }

    // The next token; empty once finished. Callers pass the flag they gave at construction.
    String operator()(int keepEmpty) {
        if (m_finished)
            return String();
        size_t start = m_pos;
        size_t end;
        if (m_delimiters.empty()) {
            end = m_text.size();
        } else if (start >= m_text.size()) {
            end = start;
        } else {
            end = findDelimiter(start);
            if (!keepEmpty) {
                while (end == start && start < m_text.size()) {
                    ++start;
                    end = start < m_text.size() ? findDelimiter(start) : start;
                }
            }
        }
        String token = start < m_text.size() ? String(m_text.substr(start, end - start)) : String();
        m_lastStart = static_cast<long>(start);
        m_pos = end + 1;
        if (m_pos >= m_text.size()) {
            m_finished = true;
            m_pos = 0;
            return token;
        }
        if (!keepEmpty) {
            size_t next = m_text.find_first_not_of(m_delimiters, m_pos);
            if (next == String::npos) {
                m_finished = true;
                m_pos = 0;
            } else {
                m_pos = next;
            }
        }
        return token;
    }
    String operator()() { return (*this)(m_keepEmpty ? 1 : 0); }

    bool finished() const noexcept { return m_finished; }
    long lastTokenStart() const noexcept { return m_lastStart; }

private:
    size_t findDelimiter(size_t from) const {
        size_t p = m_text.find_first_of(m_delimiters, from);
        return p == String::npos ? m_text.size() : p;
    }

    String m_text;
    String m_delimiters;
    size_t m_pos = 0;
    bool m_finished = false;
    bool m_keepEmpty;
    long m_lastStart = -1;
};
