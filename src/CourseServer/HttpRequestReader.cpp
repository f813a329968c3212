/*
 * Reads the head of an HTTP request as it arrives and, separately, turns a request target into a
 * relative path. feed gathers a line in m_line and hands it to takeLine, which sends the first
 * non-empty one to takeRequestLine, later ones to takeHeader, and the empty one that ends the head
 * to finish. A line that breaks a rule ends in refuse, after which feed takes nothing more.
 * Progress is kept in the object between calls, so a head may come in pieces of any size.
 * resolveTarget is static and uses none of that state.
 */
#include "CourseServer/HttpRequestReader.h"
#include "Utils/Text/HexDigit.h"

namespace courseserver {

namespace {

// RFC 9110 token characters.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Folds ASCII letters only, by hand, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trimmedValue(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

// The line views handed down from feed point into m_line, which is cleared here, so a caller has
// to return at once and not touch its line again.
void HttpRequestReader::refuse(int status) {
    m_state = State::kRefused;
    m_status = status;
    m_line.clear();
}

size_t HttpRequestReader::feed(const char* data, size_t size) {
    size_t taken = 0;
    // The state is tested before each byte, so the loop stops right behind the line feed that ends
    // the head, and later bytes stay with the caller.
    while (m_state == State::kReading && taken < size) {
        const char c = data[taken++];
        if (c != '\n') {
            // The limit counts a trailing CR but not the LF: 8192 bytes fit, and one more before
            // the LF refuses the request.
            if (m_line.size() >= kMaxLineBytes) {
                refuse(400);
                break;
            }
            m_line.push_back(c);
            continue;
        }
        std::string_view line(m_line);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        takeLine(line);
        m_line.clear();
    }
    return taken;
}

void HttpRequestReader::takeLine(std::string_view line) {
    if (line.find('\r') != std::string_view::npos)
        return refuse(400);
    if (!m_haveRequestLine) {
        // Empty lines before the request line are skipped, as many as the header lines allow.
        if (line.empty()) {
            // The header counter is borrowed for blank lines and set back to 0 at the request
            // line: 64 of them pass, the 65th is refused.
            if (++m_headerLines > kMaxHeaderLines)
                refuse(400);
            return;
        }
        m_headerLines = 0;
        return takeRequestLine(line);
    }
    if (line.empty())
        return finish();
    if (++m_headerLines > kMaxHeaderLines)
        return refuse(400);
    takeHeader(line);
}

void HttpRequestReader::takeRequestLine(std::string_view line) {
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Exactly two spaces are allowed. In "GET /a HTTP/1.1" they stand at 3 and 6, so the target is
    // the 2 characters from 4.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return refuse(400);
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!isToken(method) || target.empty())
        return refuse(400);
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return refuse(400);
    if (version == "HTTP/1.1")
        m_http11 = true;
    else if (version == "HTTP/1.0")
        m_http11 = false;
    else
        return refuse(400);
    m_haveRequestLine = true;
    m_method.assign(method);
    m_target.assign(target);
    // HTTP/1.0 closes by default. takeHeader can set m_close but not clear it, so "keep-alive"
    // does not change that.
    m_close = !m_http11;
    // Tested last, so a malformed line gets 400 whatever its method, while a well-formed one is
    // refused before its headers are read.
    if (m_method != "GET" && m_method != "HEAD")
        refuse(405);
}

void HttpRequestReader::takeHeader(std::string_view line) {
    const size_t colon = line.find(':');
    // A folded line (leading blank) and a blank before the colon are malformed.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
        return refuse(400);
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmedValue(line.substr(colon + 1));
    for (char c : value)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return refuse(400);
    if (equalsIgnoringCase(name, "Host")) {
        // Only the presence is recorded, for finish to test.
        m_host = true;
    } else if (equalsIgnoringCase(name, "Content-Length")) {
        // This server reads no bodies: a request that announces one is refused rather than left half read.
        if (value != "0")
            return refuse(400);
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
        return refuse(400);
    } else if (equalsIgnoringCase(name, "Connection")) {
        std::string_view rest = value;
        // The value is a comma-separated list: "keep-alive, close" is cut at 10, then " close" is
        // trimmed and matches. Without a further comma rest is emptied, which ends the loop.
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            if (equalsIgnoringCase(trimmedValue(rest.substr(0, comma)), "close"))
                m_close = true;
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        }
    }
}

void HttpRequestReader::finish() {
    if (m_http11 && !m_host)
        return refuse(400);
    m_state = State::kDone;
}

// relative is filled only at the very end, so it is empty on 400. It is also empty with status 0
// for "/", the served folder itself, so a caller has to go by the status.
int HttpRequestReader::resolveTarget(std::string_view target, std::string& relative) {
    relative.clear();
    if (target.empty() || target.front() != '/')
        return 400;
    // The query is cut off before decoding, so an escaped "%3F" stays part of a file name.
    target = target.substr(0, target.find('?'));
    if (target == "/")
        return 0;
    std::vector<std::string> components;
    std::string_view rest = target.substr(1);
    for (;;) {
        const size_t slash = rest.find('/');
        // Splitting comes before decoding, so "%2F" cannot add a level: it becomes a slash inside
        // a component and is refused below, as is "%2e%2e" once it reads "..".
        const std::string_view raw = rest.substr(0, slash);
        std::string component;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '%') {
                component.push_back(raw[i]);
                continue;
            }
            // An escape takes three characters from i on: a "%4" at the end has only 2 left and is
            // refused.
            if (raw.size() - i < 3 || hexDigitValue(raw[i + 1]) < 0 || hexDigitValue(raw[i + 2]) < 0)
                return 400;
            component.push_back(char(hexDigitValue(raw[i + 1]) << 4 | hexDigitValue(raw[i + 2])));
            i += 2;
        }
        if (component.empty() || component == "." || component == "..")
            return 400;
        for (char c : component)
            if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return 400;
        components.push_back(std::move(component));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    // "/packStore/<file>" and "/<file>/0.ver" name <file>.
    if (components.size() >= 2 && components.front() == "packStore")
        components.erase(components.begin());
    else if (components.size() >= 2 && components.back() == "0.ver")
        components.pop_back();
    // At most one of the two forms has been stripped, and only where a component remains:
    // "/packStore" alone stays as it is, and "/packStore/a/0.ver" gives "a/0.ver".
    for (const std::string& component : components) {
        if (!relative.empty())
            relative.push_back('/');
        relative += component;
    }
    return 0;
}

} // namespace courseserver
