/*
 * Decides from the environment whether a request goes through an HTTP proxy, and through which
 * one. systemProxyFor picks the variable by scheme, lets the no_proxy list veto it through
 * hostBypassesProxy, and only then has parseProxyValue split the value into host, port and
 * credentials. The environment is read afresh on each call and nothing is cached.
 */
#include "Platform/SystemProxy.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

// The lower-case name wins when both are set, and a variable set to nothing counts as unset. The
// pointer returned belongs to the environment, so a later change to that variable may invalidate
// it; `name` is written only when a value is found.
const char* proxyEnvironmentValue(const char* lower, const char* upper, std::string& name) {
    if (const char* value = std::getenv(lower); value && *value) {
        name = lower;
        return value;
    }
    if (const char* value = std::getenv(upper); value && *value) {
        name = upper;
        return value;
    }
    return nullptr;
}

int proxyHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded; false for a broken escape.
bool proxyPercentDecode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must lie inside the text, so "%4" at the end is refused.
        if (i + 2 >= in.size())
            return false;
        const int high = proxyHexDigit(in[i + 1]);
        const int low = proxyHexDigit(in[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // "%40" gives 4 * 16 + 0 = 64, the character "@".
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::string proxyLowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string proxyTrimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// 253 is the longest a DNS name can be in text form. Colons and brackets are not accepted, so an
// IPv6 literal is refused as a proxy host.
bool proxyHostCharactersValid(const std::string& host) {
    if (host.empty() || host.size() > 253)
        return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return true;
}

// "a.b.c.d/n" containing `host` (an IPv4 address); false when either is not of that form.
bool proxyBlockContains(const std::string& entry, const std::string& host) {
    const size_t slash = entry.find('/');
    if (slash == std::string::npos)
        return false;
    const std::string prefix = entry.substr(slash + 1);
    if (prefix.empty() || prefix.size() > 2 || prefix.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int bits = std::atoi(prefix.c_str());
    if (bits > 32)
        return false;
    in_addr block{};
    in_addr address{};
    if (inet_pton(AF_INET, entry.substr(0, slash).c_str(), &block) != 1 ||
        inet_pton(AF_INET, host.c_str(), &address) != 1)
        return false;
    const uint32_t mask = bits == 0 ? 0 : htonl(0xFFFFFFFFu << (32 - bits));
    return (block.s_addr & mask) == (address.s_addr & mask);
}

} // namespace

bool parseProxyValue(const std::string& value, SystemProxy& proxy) {
    std::string rest = proxyTrimmed(value);
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
        if (proxyLowerCase(rest.substr(0, scheme)) != "http")
            return false;
        rest = rest.substr(scheme + 3);
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    // One trailing slash was removed above; any other would begin a path, which a proxy value may
    // not have.
    if (rest.find('/') != std::string::npos)
        return false;
    SystemProxy result;
    // The last "@" ends the credentials and the first colon within them ends the user name, so a
    // password may contain either character unescaped.
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const size_t colon = credentials.find(':');
        if (!proxyPercentDecode(credentials.substr(0, colon), result.user))
            return false;
        if (colon != std::string::npos && !proxyPercentDecode(credentials.substr(colon + 1), result.password))
            return false;
        if (result.user.empty())
            return false;
    }
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // At most five digits get here, so atol cannot overflow.
    const long number = std::atol(port.c_str());
    if (number < 1 || number > 65535)
        return false;
    result.host = rest.substr(0, colon);
    if (!proxyHostCharactersValid(result.host))
        return false;
    result.port = static_cast<uint16_t>(number);
    proxy = result;
    return true;
}

bool hostBypassesProxy(const std::string& list, const std::string& host) {
    const std::string name = proxyLowerCase(host);
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string entry = proxyLowerCase(proxyTrimmed(list.substr(start, comma - start)));
        start = comma + 1;
        if (entry.empty())
            continue;
        if (entry == "*")
            return true;
        // Tested on the whole entry, before a port or leading dot is taken off.
        if (proxyBlockContains(entry, name))
            return true;
        // Only a lone colon is taken as the start of a port; an entry with several, such as an
        // IPv6 address, stays whole.
        const size_t port = entry.rfind(':');
        if (port != std::string::npos && entry.find(':') == port)
            entry = entry.substr(0, port);
        if (entry.front() == '.')
            entry = entry.substr(1);
        if (entry.empty())
            continue;
        if (name == entry)
            return true;
        if (name.size() > entry.size() &&
            name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
            name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

SystemProxyResult systemProxyFor(const std::string& scheme, const std::string& host, SystemProxy& proxy,
                                 std::string& variable) {
    const bool secure = proxyLowerCase(scheme) == "https";
    const char* value = secure ? proxyEnvironmentValue("https_proxy", "HTTPS_PROXY", variable)
                               : proxyEnvironmentValue("http_proxy", "HTTP_PROXY", variable);
    if (!value)
        return SystemProxyResult::kNone;
    std::string ignored;
    // The list is consulted before the value is parsed, so a malformed proxy goes unreported for a
    // host that bypasses it. `variable` has been filled in by then even though the result is
    // kNone.
    if (const char* list = proxyEnvironmentValue("no_proxy", "NO_PROXY", ignored);
        list && hostBypassesProxy(list, host))
        return SystemProxyResult::kNone;
    if (!parseProxyValue(value, proxy))
        return SystemProxyResult::kMalformed;
    return SystemProxyResult::kFound;
}

} // namespace Platform
