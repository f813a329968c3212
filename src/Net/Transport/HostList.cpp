/*
 * Turns host patterns into pairs of network and mask, and tests IPv4 addresses against them.
 * HostList::parse hands each token to add, which resolves the host through ISocket and stores the
 * masked address; contains applies each mask to the address in question. RestrictedHostList
 * resolves a host once and checks the denied list before the allowed one, and its throwing verify
 * builds on the one that returns a bool.
 */
#include "Net/Transport/HostList.h"

#include <cstring>

#include "Net/Transport/ISocket.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace {

// A prefix length: only digits, 0 to 32.
bool parseHostListPrefix(const QXString<char>& text, unsigned& prefix) {
    // At most two characters keep the value below 100, so the sum cannot overflow; 08 passes as 8,
    // while 032 is refused.
    if (text.empty() || text.size() > 2)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 32)
        return false;
    prefix = value;
    return true;
}

// The mask of a prefix length in network byte order.
unsigned int hostListMask(unsigned prefix) {
    // A prefix of 20 shifts by 12 and gives 0xFFFFF000, or 255.255.240.0. A prefix of 0 is handled
    // apart because its shift count, 32 % 32, is 0 and would leave all bits set.
    const uint32_t hostOrder = prefix == 0 ? 0u : 0xFFFFFFFFu << ((32 - prefix) % 32);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(hostOrder >> 24), static_cast<unsigned char>(hostOrder >> 16),
        static_cast<unsigned char>(hostOrder >> 8), static_cast<unsigned char>(hostOrder)};
    unsigned int mask = 0;
    // Copying the bytes, most significant first, gives network order on machines of either byte
    // order.
    std::memcpy(&mask, bytes, sizeof mask);
    return mask;
}

} // namespace

bool HostList::parse(const QXString<char>& text) {
    Tokenizer<QXString<char>> tokens(text, ", ");
    bool all = true;
    for (QXString<char> token = tokens(0); !token.empty(); token = tokens(0)) {
        if (!add(token))
            all = false;
    }
    return all;
}

bool HostList::add(const QXString<char>& pattern) {
    const size_t slash = pattern.find('/');
    const QXString<char> host =
        slash == QXString<char>::npos ? pattern : QXString<char>(pattern.substr(0, slash));
    unsigned prefix = 32;
    // A pattern that ends in the slash has no prefix text and keeps 32.
    if (slash != QXString<char>::npos && slash + 1 < pattern.size()) {
        if (!parseHostListPrefix(QXString<char>(pattern.substr(slash + 1)), prefix)) {
            QX_LOG(AppLog::kWarning, "Net", "HostList", "add",
                   "Refusing host pattern " << pattern << ": the prefix must be 0 to 32");
            return false;
        }
    }
    std::vector<unsigned int> addresses;
    if (host.empty() || !ISocket::getNetAddr(host, addresses)) {
        QX_LOG(AppLog::kWarning, "Net", "HostList", "add",
               "Refusing host pattern " << pattern << ": the host does not resolve");
        return false;
    }
    const unsigned int mask = hostListMask(prefix);
    m_networks.push_back(addresses.front() & mask);
    m_masks.push_back(mask);
    return true;
}

bool HostList::contains(unsigned int address) const {
    for (size_t i = 0; i < m_networks.size(); ++i) {
        if ((address & m_masks[i]) == m_networks[i])
            return true;
    }
    return false;
}

bool HostList::contains(const QXString<char>& host) const {
    std::vector<unsigned int> addresses;
    if (!ISocket::getNetAddr(host, addresses))
        return false;
    for (unsigned int a : addresses) {
        if (contains(a))
            return true;
    }
    return false;
}

bool RestrictedHostList::verify(const QXString<char>& host) const {
    if (host.empty())
        return m_allowed.empty();
    std::vector<unsigned int> addresses;
    if (!ISocket::getNetAddr(host, addresses))
        return false;
    // Denial wins: one denied address refuses the host even if another of its addresses is
    // allowed.
    for (unsigned int a : addresses) {
        if (m_denied.contains(a))
            return false;
    }
    if (m_allowed.empty())
        return true;
    for (unsigned int a : addresses) {
        if (m_allowed.contains(a))
            return true;
    }
    return false;
}

void RestrictedHostList::verify(const QXString<char>& what, const QXString<char>& host) const {
    if (verify(host))
        return;
    QX_LOG(5, "Net", "RestrictedHost", "verify", what << " denied to " << host);
    throw IException(static_cast<IException::Code>(4), what + " - Not Authorized");
}
