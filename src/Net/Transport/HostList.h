// HostList: IPv4 address patterns (<host>/<prefix>), each kept as its network part and mask in network byte
// order. RestrictedHostList decides from an allowed and a denied list whether a host may be served; callers
// pass the address a peer really connected from, never a host named inside a message.
#pragma once

#include <vector>

#include "Utils/Text/QXString.h"

class HostList {
public:
    HostList() = default;
    HostList(const HostList&) = default;
    HostList& operator=(const HostList&) = default;
    virtual ~HostList() = default;

    // Adds every pattern of the text (separated by commas and blanks); entries already present stay. False
    // when any pattern was refused (the others are added).
    bool parse(const QXString<char>& text);
    // Adds one pattern: a host name or dotted address, optionally "/" and a prefix length of 0 to 32 (none:
    // 32; 0 matches every address). A host that does not resolve or a bad prefix is refused with a warning
    // and false, so that a deny entry that cannot be understood is never silently dropped.
    bool add(const QXString<char>& pattern);
    // Whether (address AND mask) equals some entry's network part; the address in network byte order.
    bool contains(unsigned int address) const;
    // Whether any IPv4 address of the host matches; false when it does not resolve.
    bool contains(const QXString<char>& host) const;

    bool empty() const noexcept { return m_networks.empty(); }
    size_t size() const noexcept { return m_networks.size(); }
    const std::vector<unsigned int>& networks() const noexcept { return m_networks; }
    const std::vector<unsigned int>& masks() const noexcept { return m_masks; }

private:
    std::vector<unsigned int> m_networks;
    std::vector<unsigned int> m_masks;
};

class RestrictedHostList {
public:
    RestrictedHostList() = default;
    RestrictedHostList(const HostList& allowed, const HostList& denied)
        : m_allowed(allowed), m_denied(denied) {}
    virtual ~RestrictedHostList() = default;

    // An empty host: allowed only when the allowed list is empty. Otherwise every address of the host is
    // checked: none may be denied, and with a non-empty allowed list one must be allowed. A host that does
    // not resolve is refused.
    bool verify(const QXString<char>& host) const;
    // verify(host), or the level-5 line "<what> denied to <host>" and IException 4 "<what> - Not Authorized".
    void verify(const QXString<char>& what, const QXString<char>& host) const;

    const HostList& allowed() const noexcept { return m_allowed; }
    const HostList& denied() const noexcept { return m_denied; }

private:
    HostList m_allowed;
    HostList m_denied;
};
