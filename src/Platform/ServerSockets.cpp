/*
 * Thin wrappers over Linux sockets, epoll and eventfd for a server loop that waits on many
 * descriptors at once. A listener is opened with receive time stamps on, and connections accepted
 * from it inherit that setting, so the receive calls can tell when bytes arrived. Waiting returns
 * only the caller's 64-bit keys, and an eventfd in the same set lets another thread interrupt the
 * wait. Sockets and wake descriptors are non-blocking, and failing system calls give -1 with errno
 * set.
 */
#include "Platform/ServerSockets.h"

#include <cerrno>
#include <ctime>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

// The address is taken in network byte order and the port in host order. With port 0 the system
// picks a free one, which getsockname then reports through bound.
int serverListen(uint32_t address, uint16_t port, int backlog, uint16_t& bound) {
    bound = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    socklen_t length = sizeof a;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    bound = ntohs(a.sin_port);
    return fd;
}

int serverAccept(int listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

// The old descriptor is closed after a move, so the caller must go on with the returned one. A
// negative value passes through, and when no duplicate can be made the original stays open and is
// returned.
int descriptorMoveUp(int fd, int minimum) {
    if (fd < 0 || fd >= minimum)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, minimum);
    if (moved < 0)
        return fd;
    ::close(fd);
    return moved;
}

namespace {

// recvmsg(2) without waiting, with the receive time of the bytes read (or peeked) in `stampNs`.
long receiveStamped(int fd, void* buffer, size_t size, int flags, int64_t& stampNs) {
    // Stays 0 when nothing is read or no stamp comes with the bytes.
    stampNs = 0;
    iovec io{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t count = ::recvmsg(fd, &message, MSG_DONTWAIT | flags);
    if (count <= 0)
        return long(count);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec stamp{};
            __builtin_memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            stampNs = int64_t(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
        }
    }
    return long(count);
}

} // namespace

long serverReceive(int fd, void* buffer, size_t size, int64_t& stampNs) {
    return receiveStamped(fd, buffer, size, 0, stampNs);
}

// Gives 1 when bytes wait, 0 at the end of the stream and -1 otherwise, with EAGAIN when nothing
// has arrived yet. The peeked byte stays for serverReceive.
int serverPeekStamp(int fd, int64_t& stampNs) {
    char byte = 0;
    const long count = receiveStamped(fd, &byte, 1, MSG_PEEK, stampNs);
    return count > 0 ? 1 : int(count);
}

// The same clock as the receive stamps, so the two can be subtracted.
int64_t realTimeNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int readinessWatchKey(int set, int fd, uint64_t key, bool reading) {
    epoll_event event{};
    event.events = reading ? uint32_t(EPOLLIN) : 0u;
    event.data.u64 = key;
    // Changing comes first and adding only when the descriptor is not in the set, so callers need
    // not track membership. With reading off it stays in the set, and errors and hang-ups are
    // still reported.
    if (::epoll_ctl(set, EPOLL_CTL_MOD, fd, &event) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return ::epoll_ctl(set, EPOLL_CTL_ADD, fd, &event);
}

int readinessWaitKeys(int set, int milliseconds, std::vector<uint64_t>& keys) {
    keys.clear();
    epoll_event events[512];
    // At most 512 keys come back per call; descriptors still ready are reported by a later one. On
    // failure, an interrupting signal included, the list stays empty.
    const int result = ::epoll_wait(set, events, 512, milliseconds);
    // epoll_event is packed here: its 64-bit key is read byte for byte.
    for (int i = 0; i < result; ++i) {
        uint64_t key = 0;
        __builtin_memcpy(&key, reinterpret_cast<const char*>(&events[i].data), sizeof key);
        keys.push_back(key);
    }
    return result;
}

int wakeOpen() {
    return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

int wakeSignal(int fd) {
    const uint64_t one = 1;
    // EAGAIN means the counter is full, so the descriptor is already readable and the wake-up is
    // not lost.
    return ::write(fd, &one, sizeof one) == ssize_t(sizeof one) || errno == EAGAIN ? 0 : -1;
}

void wakeDrain(int fd) {
    uint64_t count = 0;
    // One read takes the whole count, three signals as a single 3, and the next fails with EAGAIN,
    // which ends the loop.
    while (::read(fd, &count, sizeof count) == ssize_t(sizeof count)) {
    }
}

int socketPollWritable(int fd, int milliseconds) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        const int result = ::poll(&p, 1, milliseconds);
        if (result < 0 && errno == EINTR)
            continue;
        // 1 can also mean an error or hang-up on the socket, 0 that the time ran out.
        return result;
    }
}

} // namespace Platform
