// Platform::ServerSockets: what a server that serves many connections from one thread needs of Linux beyond
// the plain socket calls (Sockets.h): a non-blocking listener whose connections carry the kernel's receive
// time of their bytes, non-blocking accepts, receives that report that time, readiness sets keyed by the
// caller's own numbers, a wake-up descriptor, and waits for a socket to take more bytes. No select: nothing
// here limits descriptor numbers. Each function returns what its system call returns and leaves the call's
// error number in errno; nothing here logs or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform {

// A TCP listener on the IPv4 `address` (network byte order) and `port` (host order; 0: any free one):
// SO_REUSEADDR, non-blocking, close-on-exec, and receive time stamps on, which its accepted sockets inherit.
// The descriptor (the port bound in `bound`), or -1 with errno.
int serverListen(uint32_t address, uint16_t port, int backlog, uint16_t& bound);
// accept4(2) of one waiting connection, non-blocking and close-on-exec; -1 with errno (EAGAIN when none
// waits).
int serverAccept(int listener);
// The descriptor moved to the lowest free number at or above `minimum` (the old number closed); `fd` itself
// when no such number may be had (the open-files limit).
int descriptorMoveUp(int fd, int minimum);
// One receive without waiting: the byte count, 0 at the end of the stream, -1 with errno (EAGAIN when
// nothing waits). `stampNs` receives the kernel's receive time (CLOCK_REALTIME, nanoseconds) of the last
// bytes read, 0 when the kernel gave none.
long serverReceive(int fd, void* buffer, size_t size, int64_t& stampNs);
// Whether bytes wait to be read, without taking them and without waiting: 1 when they do (`stampNs` the
// kernel's receive time of the first of them, 0 when it gave none), 0 at the end of the stream, -1 with errno
// (EAGAIN when nothing waits).
int serverPeekStamp(int fd, int64_t& stampNs);
// CLOCK_REALTIME in nanoseconds: the clock of the receive stamps.
int64_t realTimeNs();

// Readiness sets (epoll) whose members are reported by a 64-bit key of the caller's. Watches `fd` under
// `key`: for reading when `reading` is set, else for hang-ups and errors only (which are always reported).
// Level-triggered. 0 or -1 with errno.
int readinessWatchKey(int set, int fd, uint64_t key, bool reading);
// Waits at most `milliseconds` (-1: no limit) and gives the keys of the ready members, in the order the
// kernel reports them (the order in which they became ready); -1 with errno (EINTR left to the caller).
int readinessWaitKeys(int set, int milliseconds, std::vector<uint64_t>& keys);

// A wake-up descriptor (eventfd, non-blocking, close-on-exec) another thread signals to end a readiness
// wait; -1 with errno.
int wakeOpen();
// Signals it (any number of signals count as one); 0 or -1.
int wakeSignal(int fd);
// Reads the signals so that the descriptor is quiet again.
void wakeDrain(int fd);

// poll(2) of one descriptor for writing, at most `milliseconds`: 1 when it takes bytes (or has failed, which
// the next send reports), 0 when the time ran out, -1 with errno.
int socketPollWritable(int fd, int milliseconds);

} // namespace Platform
