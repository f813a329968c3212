// Platform::Sockets: the BSD socket calls of Linux for IPv4, one call per function. Descriptors, addresses
// (32-bit, network byte order) and ports (host order) go in as plain integers; each function returns what the
// system call returns and leaves the call's error number in errno. Nothing here logs or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// The size of select's descriptor sets: no descriptor at or above it may enter one.
constexpr int kSelectSetSize = 1024;

// Opens a close-on-exec socket of the IPv4 family: a TCP stream socket when `datagram` is false, a UDP socket
// otherwise.
// The descriptor, or -1.
int socketOpen(bool datagram);
// close(2); 0 or -1.
int socketClose(int fd);
// shutdown(2) in both directions; 0 or -1.
int socketShutdown(int fd);
// shutdown(2) of the sending side only (the peer reads the end of the stream, and may still send); 0 or -1.
int socketShutdownSending(int fd);
// Sets or clears non-blocking mode (FIONBIO); 0 or -1.
int socketSetNonBlocking(int fd, bool nonBlocking);

// The options that take a 32-bit integer.
enum class SocketOption { TcpNoDelay, KeepAlive, ReuseAddr, Broadcast };
int socketSetOption(int fd, SocketOption option, int value);
int socketGetOption(int fd, SocketOption option, int& value);
// SO_LINGER with its on flag and seconds.
int socketSetLinger(int fd, bool on, int seconds);
int socketGetLinger(int fd, bool& on, int& seconds);
// SO_SNDTIMEO (send true) or SO_RCVTIMEO.
int socketSetTimeout(int fd, bool send, long seconds, long microseconds);
int socketGetTimeout(int fd, bool send, long& seconds, long& microseconds);
// SO_ERROR: the pending error of the socket (0 for none) into `error`, clearing it; 0 or -1.
int socketPendingError(int fd, int& error);

int socketConnect(int fd, uint32_t address, uint16_t port);
int socketBind(int fd, uint32_t address, uint16_t port);
int socketListen(int fd, int backlog);
// accept4(2), close-on-exec; the new descriptor (or -1), with the peer's address and port.
int socketAccept(int fd, uint32_t& address, uint16_t& port);
// getsockname(2) and getpeername(2) of an IPv4 socket; 0 or -1.
int socketLocalAddress(int fd, uint32_t& address, uint16_t& port);
int socketPeerAddress(int fd, uint32_t& address, uint16_t& port);

// recv(2), with MSG_PEEK when `peek` is set.
long socketRecv(int fd, void* buffer, size_t size, bool peek);
// recv(2) with MSG_PEEK and MSG_DONTWAIT: what is already waiting, -1 with EAGAIN when nothing is.
long socketPeekWaiting(int fd, void* buffer, size_t size);
// send(2) with MSG_NOSIGNAL, so that a write to a broken connection reports EPIPE instead of raising SIGPIPE;
// MSG_DONTROUTE too when `dontRoute` is set.
long socketSend(int fd, const void* data, size_t length, bool dontRoute);
// recvfrom(2) of an IPv4 datagram, with the sender's address and port.
long socketRecvFrom(int fd, void* buffer, size_t size, bool peek, uint32_t& address, uint16_t& port);
// sendto(2) with MSG_NOSIGNAL.
long socketSendTo(int fd, uint32_t address, uint16_t port, const void* data, size_t length);

// Bits of socketSelect's conditions and result.
constexpr int kSelectRead = 1;
constexpr int kSelectWrite = 2;
constexpr int kSelectError = 4;

// select(2) on one descriptor for the asked conditions (sets not asked for are not passed); no time limit
// when `limit` is false. Returns select's result; when it is above 0, `ready` holds the bits of the sets that
// contain the descriptor afterwards. A descriptor outside 0 to kSelectSetSize - 1 gives -1 with EBADF
// without any call.
int socketSelect(int fd, int conditions, bool limit, long seconds, long microseconds, int& ready);

// A second descriptor of the same socket (close-on-exec), or -1 with errno.
int socketDuplicate(int fd);

// select(2) for reading on several descriptors (each below kSelectSetSize; others are left out), no time
// limit when `limit` is false. Returns select's result (-1 with errno on failure); `ready` receives the
// descriptors that are readable afterwards, in ascending order.
int socketSelectReadable(const std::vector<int>& fds, bool limit, long seconds, long microseconds,
                         std::vector<int>& ready);

// A readiness set (epoll): descriptors registered once and re-armed, so a waiting thread need not be woken
// to change what it waits for. The set's descriptor (close-on-exec), or -1 with errno.
int readinessOpen();
// Watches `fd` for reading in `set` (errors and hang-ups are reported too). With `oneShot` the descriptor
// is reported once and then disarmed until it is watched again; watching a registered descriptor re-arms
// it, and reports it at once when it is readable by then. 0 or -1 with errno (EPERM for a descriptor that
// cannot be waited for, such as a regular file).
int readinessWatch(int set, int fd, bool oneShot);
// Removes `fd` from `set`; 0 or -1 with errno.
int readinessForget(int set, int fd);
// Waits at most `milliseconds` (-1: no limit) for registered descriptors to be ready. Returns the count
// (-1 with errno on failure); `ready` receives the descriptors, each once.
int readinessWait(int set, int milliseconds, std::vector<int>& ready);
// poll(2) of one descriptor for reading, without waiting and without select's limit on descriptor numbers: 1
// when it is readable (data, end of stream or an error pending), 0 when not, -1 with errno (EBADF for a
// descriptor that is not open).
int socketPollReadable(int fd);
// Whether `fd` is an open descriptor of this process (fcntl F_GETFD); false leaves EBADF in errno.
bool descriptorOpen(int fd);

// The dotted text of an IPv4 address ("10.0.0.5").
std::string ipv4ToText(uint32_t address);
// inet_pton(AF_INET): true for a valid dotted text (four decimal numbers of 0 to 255).
bool ipv4FromText(const char* text, uint32_t& address);
// getaddrinfo for IPv4 addresses of a host name, in the resolver's order, duplicates dropped. 0 on success,
// otherwise getaddrinfo's error code (EAI_...), with errno set when that code is EAI_SYSTEM.
int ipv4Lookup(const char* name, std::vector<uint32_t>& addresses);

// The user owning the TCP socket of this network namespace whose own address is `address`:`port` (address
// in network byte order, port in host order) and whose peer is `peerAddress`:`peerPort`, as the kernel's
// socket table says: asked through sock_diag, read from /proc/net/tcp when that fails. -1 when no such socket
// is found.
long tcpSocketOwner(uint32_t address, uint16_t port, uint32_t peerAddress, uint16_t peerPort);
// The same read from a text in the form of /proc/net/tcp (for tests of the fallback).
long tcpSocketOwnerFromTable(const std::string& table, uint32_t address, uint16_t port, uint32_t peerAddress,
                             uint16_t peerPort);

} // namespace Platform
