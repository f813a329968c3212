// Who owns a TCP socket: the kernel's socket table, through sock_diag or /proc/net/tcp.
#include <algorithm>
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/Sockets.h"

namespace Platform {

namespace {

// One sock_diag request for the exact address pair of an IPv4 TCP socket; -1 when the kernel has none or
// cannot be asked.
long socketOwnerByDiag(uint32_t address, uint16_t port, uint32_t peerAddress, uint16_t peerPort) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP the kernel looks up the one socket named by the id below instead of
    // listing its table.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    // Ports are swapped to network order here; the addresses arrive in that order and go in
    // unchanged.
    message.request.id.idiag_sport = htons(port);
    message.request.id.idiag_dport = htons(peerPort);
    message.request.id.idiag_src[0] = address;
    message.request.id.idiag_dst[0] = peerAddress;
    // Both cookie halves say that no cookie is known; other values would be compared with the
    // socket's own and could fail the request.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    long owner = -1;
    // A missing answer must not block the caller for good: recv gives up after two seconds and the
    // owner stays -1.
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received > 0) {
            auto* header = reinterpret_cast<nlmsghdr*>(buffer);
            // NLMSG_OK/NLMSG_NEXT written out with unsigned sizes (the macros mix signs).
            size_t remaining = static_cast<size_t>(received);
            // The step is rounded up to four bytes and can exceed what is left: a last message of
            // 70 bytes steps by 72, and the clamp brings `remaining` to 0 where a plain unsigned
            // subtraction would wrap.
            for (; remaining >= sizeof(nlmsghdr) && header->nlmsg_len >= sizeof(nlmsghdr) &&
                   header->nlmsg_len <= remaining;
                 remaining -= std::min<size_t>(remaining, NLMSG_ALIGN(header->nlmsg_len)),
                 header = reinterpret_cast<nlmsghdr*>(reinterpret_cast<char*>(header) +
                                                      NLMSG_ALIGN(header->nlmsg_len))) {
                // An error answer, as for a socket that does not exist, has another type and ends
                // the search with -1.
                if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                    header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    break;
                const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
                // All four values are compared so that an answer about another socket, such as a
                // listener on the same port, is not taken.
                if (found->id.idiag_src[0] == address && found->id.idiag_dst[0] == peerAddress &&
                    ntohs(found->id.idiag_sport) == port && ntohs(found->id.idiag_dport) == peerPort) {
                    owner = static_cast<long>(found->idiag_uid);
                    break;
                }
            }
        }
    }
    ::close(fd);
    return owner;
}

// "0100007F:1F90" into an address in network byte order and a port; false when malformed.
bool socketOwnerParseAddress(const std::string& text, uint32_t& address, uint16_t& port) {
    // Eight digits, the colon and four digits make 13 characters; the longer IPv6 form is turned
    // down.
    const size_t colon = text.find(':');
    if (colon != 8 || text.size() != 13)
        return false;
    // stoul by itself would also accept a sign, leading blanks or an 0x prefix.
    for (char ch : text)
        if (ch != ':' && !std::isxdigit(static_cast<unsigned char>(ch)))
            return false;
    // The table prints the address as the 32-bit value in host order, which on this platform is the
    // network-order value read back as a native integer.
    address = static_cast<uint32_t>(std::stoul(text.substr(0, 8), nullptr, 16));
    // The port is printed as a plain number: 1F90 is 8080, with no swap.
    port = static_cast<uint16_t>(std::stoul(text.substr(9), nullptr, 16));
    return true;
}

} // namespace

long tcpSocketOwnerFromTable(const std::string& table, uint32_t address, uint16_t port, uint32_t peerAddress,
                             uint16_t peerPort) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        // Both queue sizes are joined by a colon and count as one field, as do the timer's two
        // values, which makes the uid the eighth. Shorter rows are skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        uint32_t localAddress = 0, remoteAddress = 0;
        uint16_t localPort = 0, remotePort = 0;
        if (!socketOwnerParseAddress(local, localAddress, localPort) ||
            !socketOwnerParseAddress(remote, remoteAddress, remotePort))
            continue;
        // A connection within this machine has two rows with the ends exchanged; only the one
        // whose local end was asked for matches.
        if (localAddress != address || localPort != port || remoteAddress != peerAddress ||
            remotePort != peerPort)
            continue;
        // Ten digits are enough for the largest 32-bit uid, 4294967295. A matching row with an
        // unusable uid ends the search.
        if (uid.empty() || uid.size() > 10 || uid.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::stol(uid);
    }
    return -1;
}

// Asks sock_diag first and reads the table when that gives no owner, whether the request failed or
// found no socket.
long tcpSocketOwner(uint32_t address, uint16_t port, uint32_t peerAddress, uint16_t peerPort) {
    const long owner = socketOwnerByDiag(address, port, peerAddress, peerPort);
    if (owner >= 0)
        return owner;
    std::ifstream file("/proc/net/tcp");
    if (!file)
        return -1;
    std::ostringstream text;
    text << file.rdbuf();
    return tcpSocketOwnerFromTable(text.str(), address, port, peerAddress, peerPort);
}

} // namespace Platform
