/*
 * Wraps the Linux calls for IPv4 sockets, readiness waiting and name lookup in free functions that
 * take plain descriptors. Addresses stay in network byte order throughout, while ports are in host
 * order for the caller and are swapped on the way to and from the kernel. Nothing is remembered
 * between calls, so the caller owns each descriptor it opens, accepts or duplicates and has to
 * close it. System call failures come back as a negative result with the cause in errno, but
 * ipv4Lookup returns getaddrinfo's own code. For epoll, the set from readinessOpen is filled by
 * readinessWatch and then queried by readinessWait.
 */
#include "Platform/Sockets.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

sockaddr_in makeAddress(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return a;
}

// The address and port of a socket address the kernel filled; -1 with EAFNOSUPPORT for another family.
int readAddress(const sockaddr_in& a, socklen_t length, uint32_t& address, uint16_t& port) {
    // A shorter length means the kernel did not fill the address fields, so their initial zeros
    // must not pass for an address.
    if (length < static_cast<socklen_t>(sizeof(sockaddr_in)) || a.sin_family != AF_INET) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    address = a.sin_addr.s_addr;
    port = ntohs(a.sin_port);
    return 0;
}

// TCP_NODELAY returns early because it lives at the TCP level; the other cases fall out of the
// switch to share SOL_SOCKET.
void optionName(SocketOption option, int& level, int& name) {
    switch (option) {
    case SocketOption::TcpNoDelay:
        level = IPPROTO_TCP;
        name = TCP_NODELAY;
        return;
    case SocketOption::KeepAlive:
        name = SO_KEEPALIVE;
        break;
    case SocketOption::ReuseAddr:
        name = SO_REUSEADDR;
        break;
    case SocketOption::Broadcast:
        name = SO_BROADCAST;
        break;
    }
    level = SOL_SOCKET;
}

} // namespace

// Every socket is close-on-exec: a program this one starts keeps none of its ports or connections.
int socketOpen(bool datagram) {
    return datagram ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                    : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

// Linux frees the descriptor even when close reports EINTR, so a failed call must not be repeated:
// the number may already belong to another file.
int socketClose(int fd) {
    return ::close(fd);
}

// Ends both directions but keeps the descriptor, which still needs socketClose.
int socketShutdown(int fd) {
    return ::shutdown(fd, SHUT_RDWR);
}

// The peer reads end of data while this side can go on receiving.
int socketShutdownSending(int fd) {
    return ::shutdown(fd, SHUT_WR);
}

// The mode belongs to the open socket, so duplicates of the descriptor change with it.
int socketSetNonBlocking(int fd, bool nonBlocking) {
    int value = nonBlocking ? 1 : 0;
    return ::ioctl(fd, FIONBIO, &value);
}

int socketSetOption(int fd, SocketOption option, int value) {
    int level = 0;
    int name = 0;
    optionName(option, level, name);
    return ::setsockopt(fd, level, name, &value, sizeof value);
}

int socketGetOption(int fd, SocketOption option, int& value) {
    int level = 0;
    int name = 0;
    optionName(option, level, name);
    socklen_t length = sizeof value;
    return ::getsockopt(fd, level, name, &value, &length);
}

// On with 0 seconds makes closing a TCP connection discard unsent data and reset it; on with a
// positive time lets close wait that long for the data to go out.
int socketSetLinger(int fd, bool on, int seconds) {
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds;
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

int socketGetLinger(int fd, bool& on, int& seconds) {
    linger l{};
    socklen_t length = sizeof l;
    const int result = ::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &length);
    on = l.l_onoff != 0;
    seconds = l.l_linger;
    return result;
}

// Zero for both parts means no limit. A receive that runs out of time fails with EAGAIN.
int socketSetTimeout(int fd, bool send, long seconds, long microseconds) {
    timeval t{};
    t.tv_sec = seconds;
    t.tv_usec = microseconds;
    return ::setsockopt(fd, SOL_SOCKET, send ? SO_SNDTIMEO : SO_RCVTIMEO, &t, sizeof t);
}

// A failed query also yields 0 and 0, the same as no limit; only the result tells them apart.
int socketGetTimeout(int fd, bool send, long& seconds, long& microseconds) {
    timeval t{};
    socklen_t length = sizeof t;
    const int result = ::getsockopt(fd, SOL_SOCKET, send ? SO_SNDTIMEO : SO_RCVTIMEO, &t, &length);
    seconds = t.tv_sec;
    microseconds = t.tv_usec;
    return result;
}

// Reading SO_ERROR clears it, so a second call no longer sees the same error. The result only
// tells whether the query worked.
int socketPendingError(int fd, int& error) {
    error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
}

// On a non-blocking socket -1 with EINPROGRESS means the attempt goes on; once the socket is
// writable, socketPendingError gives the outcome.
int socketConnect(int fd, uint32_t address, uint16_t port) {
    const sockaddr_in a = makeAddress(address, port);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

// Port 0 lets the kernel choose one, which socketLocalAddress then reports.
int socketBind(int fd, uint32_t address, uint16_t port) {
    const sockaddr_in a = makeAddress(address, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

int socketListen(int fd, int backlog) {
    return ::listen(fd, backlog);
}

// The new socket does not inherit non-blocking mode from the listener on Linux. On failure the
// outputs keep their values.
int socketAccept(int fd, uint32_t& address, uint16_t& port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const int result = ::accept4(fd, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC);
    if (result >= 0) {
        address = a.sin_addr.s_addr;
        port = ntohs(a.sin_port);
    }
    return result;
}

int socketLocalAddress(int fd, uint32_t& address, uint16_t& port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return -1;
    return readAddress(a, length, address, port);
}

int socketPeerAddress(int fd, uint32_t& address, uint16_t& port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return -1;
    return readAddress(a, length, address, port);
}

long socketRecv(int fd, void* buffer, size_t size, bool peek) {
    return ::recv(fd, buffer, size, peek ? MSG_PEEK : 0);
}

// MSG_DONTWAIT affects this call alone. On a TCP connection 0 means the peer has finished sending,
// and -1 with EAGAIN that nothing has arrived yet.
long socketPeekWaiting(int fd, void* buffer, size_t size) {
    return ::recv(fd, buffer, size, MSG_PEEK | MSG_DONTWAIT);
}

// MSG_NOSIGNAL turns a broken connection into an EPIPE failure; otherwise SIGPIPE could end the
// program. A stream may accept fewer bytes than asked.
long socketSend(int fd, const void* data, size_t length, bool dontRoute) {
    return ::send(fd, data, length, MSG_NOSIGNAL | (dontRoute ? MSG_DONTROUTE : 0));
}

long socketRecvFrom(int fd, void* buffer, size_t size, bool peek, uint32_t& address, uint16_t& port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const long result =
        ::recvfrom(fd, buffer, size, peek ? MSG_PEEK : 0, reinterpret_cast<sockaddr*>(&a), &length);
    if (result >= 0) {
        address = a.sin_addr.s_addr;
        port = ntohs(a.sin_port);
    }
    return result;
}

long socketSendTo(int fd, uint32_t address, uint16_t port, const void* data, size_t length) {
    const sockaddr_in a = makeAddress(address, port);
    return ::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

// Bits 0, 1 and 2 of `conditions` and `ready` stand for readable, writable and exceptional: 5 asks
// for the first and last.
int socketSelect(int fd, int conditions, bool limit, long seconds, long microseconds, int& ready) {
    ready = 0;
    // FD_SET with a number beyond the set would write outside it.
    if (fd < 0 || fd >= kSelectSetSize || fd >= FD_SETSIZE) {
        errno = EBADF;
        return -1;
    }
    fd_set sets[3];
    fd_set* used[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        if (conditions & (1 << i)) {
            FD_ZERO(&sets[i]);
            FD_SET(fd, &sets[i]);
            used[i] = &sets[i];
        }
    }
    timeval t{};
    t.tv_sec = seconds;
    t.tv_usec = microseconds;
    const int result = ::select(fd + 1, used[0], used[1], used[2], limit ? &t : nullptr);
    // After a failure the sets' contents are undefined, so they are read only for a positive
    // result.
    if (result > 0) {
        for (int i = 0; i < 3; ++i) {
            if (used[i] && FD_ISSET(fd, used[i]))
                ready |= 1 << i;
        }
    }
    return result;
}

int socketDuplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// Descriptors that do not fit the set are skipped, and `ready` comes out ascending without
// duplicates: {7, 3, 7} with both readable gives {3, 7}.
int socketSelectReadable(const std::vector<int>& fds, bool limit, long seconds, long microseconds,
                         std::vector<int>& ready) {
    ready.clear();
    fd_set set;
    FD_ZERO(&set);
    int highest = -1;
    for (const int fd : fds) {
        if (fd < 0 || fd >= kSelectSetSize || fd >= FD_SETSIZE)
            continue;
        FD_SET(fd, &set);
        highest = std::max(highest, fd);
    }
    timeval t{};
    t.tv_sec = seconds;
    t.tv_usec = microseconds;
    const int result = ::select(highest + 1, &set, nullptr, nullptr, limit ? &t : nullptr);
    if (result > 0) {
        for (int fd = 0; fd <= highest; ++fd)
            if (FD_ISSET(fd, &set))
                ready.push_back(fd);
    }
    return result;
}

int readinessOpen() {
    return ::epoll_create1(EPOLL_CLOEXEC);
}

// With `oneShot` a descriptor is reported once and then stays silent until this is called for it
// again.
int readinessWatch(int set, int fd, bool oneShot) {
    epoll_event event{};
    event.events = EPOLLIN | (oneShot ? EPOLLONESHOT : 0u);
    event.data.fd = fd;
    // Re-arming a registered descriptor is the common case: one call.
    if (::epoll_ctl(set, EPOLL_CTL_MOD, fd, &event) == 0)
        return 0;
    // ENOENT means the descriptor is not in the set yet; other errors go to the caller.
    if (errno != ENOENT)
        return -1;
    return ::epoll_ctl(set, EPOLL_CTL_ADD, fd, &event);
}

int readinessForget(int set, int fd) {
    epoll_event event{};
    return ::epoll_ctl(set, EPOLL_CTL_DEL, fd, &event);
}

// At most 256 descriptors are reported per call. A negative time waits without limit, and on
// failure `ready` stays empty.
int readinessWait(int set, int milliseconds, std::vector<int>& ready) {
    ready.clear();
    epoll_event events[256];
    const int result = ::epoll_wait(set, events, 256, milliseconds);
    for (int i = 0; i < result; ++i)
        ready.push_back(events[i].data.fd);
    return result;
}

int socketPollReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    const int result = ::poll(&p, 1, 0);
    if (result <= 0)
        return result;
    // poll reports a closed descriptor as an event, not as a failure, so it is turned into one
    // here.
    if (p.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    // Hang-up and error count as readable because a receive would return at once.
    return (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

// True only says that the number is in use; it may have been reused for another file.
bool descriptorOpen(int fd) {
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    return ::fcntl(fd, F_GETFD) != -1;
}

std::string ipv4ToText(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Takes just the full four-part decimal form, so "127.1" is refused and `address` left alone.
bool ipv4FromText(const char* text, uint32_t& address) {
    in_addr a{};
    if (::inet_pton(AF_INET, text, &a) != 1)
        return false;
    address = a.s_addr;
    return true;
}

int ipv4Lookup(const char* name, std::vector<uint32_t>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int result = ::getaddrinfo(name, nullptr, &hints, &list);
    if (result != 0)
        return result;
    std::vector<uint32_t> found;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr || entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        if (std::find(found.begin(), found.end(), address) == found.end())
            found.push_back(address);
    }
    ::freeaddrinfo(list);
    // Results are appended after what the caller already had; duplicates are removed only among
    // the new ones.
    addresses.insert(addresses.end(), found.begin(), found.end());
    return 0;
}

} // namespace Platform
