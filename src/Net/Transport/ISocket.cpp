/*
 * Wraps the platform's IPv4 socket calls around one atomic descriptor and keeps the outcome of the
 * latest recorded call per thread. A typical operation checks valid(), calls Platform and passes
 * the result to recordResult, after which lastError() gives the translated error number. A server
 * goes through create, bind, listen and accept, a client through create and connect; a failed bind
 * or listen closes the socket, so the sequence starts again at create. Host texts go through
 * resolve, and addresses stay in network byte order except inside the subnet arithmetic.
 */
#include "Net/Transport/ISocket.h"

#include <cerrno>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Platform/Sockets.h"
#include "Utils/Log/AppLog.h"

namespace {

// Kept per thread, so that threads working on sockets at the same time do not overwrite each
// other's error before it is read.
thread_local int t_lastError = 0;

// The error number (table numbering) of the system call that just failed.
int currentError() noexcept {
    // errno holds only until another call changes it, so this has to run directly after the failed
    // system call.
    return NetApp::socketErrorNumber(errno);
}

// Option failures are only logged and returned as false; lastError() keeps the value it had
// before.
void optionFailed(const char* function, const char* option) {
    QX_LOG(AppLog::kNote, "Net", "ISocket", function, "setsockopt returned SOCKET_ERROR for " << option);
}

// True for a text of only digits and dots, which is read as a dotted address and never looked up.
bool isDottedText(const QXString<char>& host) {
    // An empty text also passes this loop and returns true, which is why resolve deals with empty
    // hosts first.
    for (char c : host) {
        if ((c < '0' || c > '9') && c != '.')
            return false;
    }
    return true;
}

// Every address of a host: the dotted address, or those of a looked-up name. False, with the error number
// recorded, when a dotted text is bad or a name does not resolve; true with no address for an empty text.
bool resolve(const QXString<char>& host, std::vector<unsigned int>& addresses, bool all) {
    if (host.empty())
        return true;
    // Functions that take c_str() stop at the first zero character, so a longer host text would
    // otherwise be resolved by its beginning alone.
    if (host.find('\0') != QXString<char>::npos) {
        ISocket::setLastError(NetApp::socketErrorNumber(EINVAL));
        return false;
    }
    if (isDottedText(host)) {
        uint32_t address = 0;
        if (!Platform::ipv4FromText(host.c_str(), address)) {
            ISocket::setLastError(NetApp::socketErrorNumber(EINVAL));
            return false;
        }
        addresses.push_back(address);
        return true;
    }
    std::vector<uint32_t> found;
    // A lookup that succeeds without an address counts as not found, which also keeps
    // found.front() below from reading an empty vector.
    if (Platform::ipv4Lookup(host.c_str(), found) != 0 || found.empty()) {
        ISocket::setLastError(NetApp::kHostNotFound);
        return false;
    }
    // Addresses are appended; what the caller's vector already holds stays in it.
    if (all)
        addresses.insert(addresses.end(), found.begin(), found.end());
    else
        addresses.push_back(found.front());
    return true;
}

// The address to connect or bind to: 0 for an empty host; false when the host does not resolve.
bool resolveOne(const QXString<char>& host, unsigned int& address) {
    std::vector<unsigned int> addresses;
    if (!resolve(host, addresses, false))
        return false;
    // An empty host becomes 0, the wildcard address: a bind to it covers all local interfaces.
    address = addresses.empty() ? 0 : addresses.front();
    return true;
}

uint32_t hostOrder(uint32_t networkOrder) {
    const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

uint32_t networkOrder(uint32_t hostOrderValue) {
    uint32_t out = 0;
    auto* b = reinterpret_cast<unsigned char*>(&out);
    b[0] = static_cast<unsigned char>(hostOrderValue >> 24);
    b[1] = static_cast<unsigned char>(hostOrderValue >> 16);
    b[2] = static_cast<unsigned char>(hostOrderValue >> 8);
    b[3] = static_cast<unsigned char>(hostOrderValue);
    return out;
}

// The shift count of a prefix: (32 - prefixBits) modulo 32, so that a prefix of 0 keeps the whole address.
unsigned int hostBits(unsigned int prefixBits) {
    // A prefix of 24 gives 8. The modulo keeps the count below 32, since shifting a 32-bit value
    // by 32 is undefined. hostListMask in HostList.cpp treats 0 differently, as a mask that
    // matches every address, so the two are not interchangeable.
    return (32u - prefixBits) % 32u;
}

} // namespace

int ISocket::lastError() noexcept {
    return t_lastError;
}

void ISocket::setLastError(int error) noexcept {
    t_lastError = error;
}

void ISocket::recordResult(long result) noexcept {
    // Success stores 0, so an error from an earlier call does not linger into a later check.
    t_lastError = result < 0 ? currentError() : 0;
}

bool ISocket::valid() const {
    // The descriptor is read once, so that all comparisons see the same value even if another
    // thread closes the socket in between.
    const int fd = descriptor();
    return fd != -1 && fd >= 0 && fd < kMaxDescriptor;
}

bool ISocket::create(Type type, Family family) {
    int fd = -1;
    if (type != kStream && type != kDatagram) {
        setLastError(NetApp::socketErrorNumber(ESOCKTNOSUPPORT));
    } else if (family != kIPv4) {
        setLastError(NetApp::socketErrorNumber(EAFNOSUPPORT));
    } else {
        fd = Platform::socketOpen(type == kDatagram);
        recordResult(fd);
        // recordResult has just noted success for this descriptor, so the error is set again after
        // the close.
        if (fd >= kMaxDescriptor) {
            // No select set can hold it: release it at once rather than keep a socket nothing can use.
            Platform::socketClose(fd);
            fd = -1;
            setLastError(NetApp::socketErrorNumber(EMFILE));
        }
    }
    m_descriptor.store(fd, std::memory_order_relaxed);
    if (!valid()) {
        QX_LOG(AppLog::kWarning, "Net", "ISocket", "create",
               "Unable to create socket. SOCKERRNO = " << lastError());
        return false;
    }
    return true;
}

void ISocket::close(bool shutdownFirst) {
    // The exchange lets just one caller obtain the descriptor. A second close, even from another
    // thread, gets -1 and returns, and so cannot close a number the system has meanwhile given to
    // something else.
    const int fd = m_descriptor.exchange(-1, std::memory_order_relaxed);
    if (fd == -1)
        return;
    // Callers often close because something failed; restoring errno keeps the reason readable
    // after the close.
    const int saved = errno;
    // Shutdown acts on the socket itself and is felt through duplicates of the descriptor too,
    // while a close gives up this descriptor only. DataGram passes false for a server's duplicate
    // for that reason.
    if (shutdownFirst)
        Platform::socketShutdown(fd);
    Platform::socketClose(fd);
    errno = saved;
}

bool ISocket::setBlocking(bool blocking) {
    const int result = valid() ? Platform::socketSetNonBlocking(descriptor(), !blocking) : -1;
    if (valid())
        recordResult(result);
    else
        setLastError(NetApp::socketErrorNumber(EBADF));
    if (result != 0) {
        QX_LOG(AppLog::kWarning, "Net", "ISocket", "setBlocking",
               "ioctl failed trying to set socket to " << (blocking ? "blocking." : "non blocking."));
        return false;
    }
    return true;
}

// A host that does not resolve leaves the error set by resolve. Any nonzero connect result counts
// as failure, so a caller that wants to wait for a non-blocking connect to finish has to pass
// closeOnFailure as false.
bool ISocket::connect(const Endpoint& remote, bool closeOnFailure) {
    bool ok = false;
    unsigned int address = 0;
    if (!valid()) {
        setLastError(NetApp::socketErrorNumber(EBADF));
    } else if (resolveOne(remote.host, address)) {
        const int result = Platform::socketConnect(descriptor(), address, remote.port);
        recordResult(result);
        ok = result == 0;
    }
    if (!ok && closeOnFailure)
        close(false);
    return ok;
}

bool ISocket::bind(const Endpoint& local) {
    if (!valid())
        return false;
    unsigned int address = 0;
    bool ok = false;
    if (resolveOne(local.host, address)) {
        const int result = Platform::socketBind(descriptor(), address, local.port);
        recordResult(result);
        ok = result == 0;
    }
    if (!ok) {
        QX_LOG(AppLog::kWarning, "Net", "ISocket", "bind",
               "::bind to " << local << " failed: " << NetApp::socketErrorText(lastError()) << " (code "
                            << lastError() << ")");
        // The close leaves lastError() untouched, so the caller can still ask why the bind failed.
        // Trying another port needs a new create first.
        close(false);
    }
    return ok;
}

bool ISocket::listen(int backlog) {
    if (!valid())
        return false;
    // A negative backlog selects 128; 0 is passed on as it is.
    const int result = Platform::socketListen(descriptor(), backlog < 0 ? 128 : backlog);
    recordResult(result);
    if (result != 0) {
        QX_LOG(AppLog::kWarning, "Net", "ISocket", "listen",
               "::listen failed: " << NetApp::socketErrorText(lastError()) << " (code " << lastError()
                                   << ")");
        close(false);
        return false;
    }
    return true;
}

bool ISocket::accept(ISocket& newSocket, Endpoint& remote) {
    int fd = -1;
    uint32_t address = 0;
    uint16_t port = 0;
    if (valid()) {
        fd = Platform::socketAccept(descriptor(), address, port);
        recordResult(fd);
        // The limit from create applies to accepted connections too: one that select could not
        // watch is closed at once.
        if (fd >= kMaxDescriptor) {
            Platform::socketClose(fd);
            fd = -1;
            setLastError(NetApp::socketErrorNumber(EMFILE));
        }
    } else {
        setLastError(NetApp::socketErrorNumber(EBADF));
    }
    // Stored on failure as well, so newSocket then holds -1 and not an older descriptor; remote is
    // written only on success.
    newSocket.m_descriptor.store(fd, std::memory_order_relaxed);
    if (!newSocket.valid())
        return false;
    makeEndpoint(address, port, remote, true);
    return true;
}

// With keepZero false, a socket bound to the wildcard address reports an empty host. A failed
// query closes the socket and leaves local unchanged.
bool ISocket::getLocalAddr(Endpoint& local, bool keepZero) {
    uint32_t address = 0;
    uint16_t port = 0;
    const int result = valid() ? Platform::socketLocalAddress(descriptor(), address, port) : -1;
    if (valid())
        recordResult(result);
    else
        setLastError(NetApp::socketErrorNumber(EBADF));
    if (result != 0) {
        close(false);
        return false;
    }
    makeEndpoint(address, port, local, keepZero);
    return true;
}

bool ISocket::getRemoteAddr(Endpoint& remote) {
    uint32_t address = 0;
    uint16_t port = 0;
    const int result = valid() ? Platform::socketPeerAddress(descriptor(), address, port) : -1;
    if (valid())
        recordResult(result);
    else
        setLastError(NetApp::socketErrorNumber(EBADF));
    if (result != 0) {
        // The query fails on a socket without a peer, so calling this before the connection is
        // made costs the caller the socket.
        close(true);
        return false;
    }
    makeEndpoint(address, port, remote, true);
    return true;
}

namespace {

bool setIntOption(const ISocket& s, Platform::SocketOption option, bool on, const char* function,
                  const char* name) {
    // The validity check comes first, so that the system never sees a descriptor outside the
    // accepted range.
    if (!s.valid() || Platform::socketSetOption(s.descriptor(), option, on ? 1 : 0) != 0) {
        optionFailed(function, name);
        return false;
    }
    return true;
}

} // namespace

bool ISocket::setTcpNoDelay(bool on) {
    return setIntOption(*this, Platform::SocketOption::TcpNoDelay, on, "setTcpNoDelay", "TCP_NODELAY");
}

// SO_LINGER takes a switch and a time together, so it cannot go through setIntOption.
bool ISocket::setLinger(bool on, unsigned short seconds) {
    if (!valid() || Platform::socketSetLinger(descriptor(), on, seconds) != 0) {
        optionFailed("setLinger", "SO_LINGER");
        return false;
    }
    return true;
}

bool ISocket::setKeepAlive(bool on) {
    return setIntOption(*this, Platform::SocketOption::KeepAlive, on, "setKeepAlive", "SO_KEEPALIVE");
}

bool ISocket::setNoSIGPIPE(bool) {
    return true;
}

bool ISocket::setReuseAddr(bool on) {
    return setIntOption(*this, Platform::SocketOption::ReuseAddr, on, "setReuseAddr", "SO_REUSEADDR");
}

bool ISocket::setBroadcast(bool on) {
    return setIntOption(*this, Platform::SocketOption::Broadcast, on, "setBroadcast", "SO_BROADCAST");
}

// The false passed to socketSetTimeout selects the receive direction; setSendTimeout passes true.
bool ISocket::setRecvTimeout(long seconds, long microseconds) {
    if (!valid() || Platform::socketSetTimeout(descriptor(), false, seconds, microseconds) != 0) {
        optionFailed("setRecvTimeout", "SO_RCVTIMEO");
        return false;
    }
    return true;
}

bool ISocket::setSendTimeout(long seconds, long microseconds) {
    if (!valid() || Platform::socketSetTimeout(descriptor(), true, seconds, microseconds) != 0) {
        optionFailed("setSendTimeout", "SO_SNDTIMEO");
        return false;
    }
    return true;
}

// The error is the return value itself; lastError() is neither read nor changed. A failed query
// returns the error of the query, otherwise the result is the error pending on the socket.
int ISocket::pendingError() {
    if (!valid())
        return NetApp::socketErrorNumber(EBADF);
    int error = 0;
    if (Platform::socketPendingError(descriptor(), error) != 0)
        return currentError();
    return NetApp::socketErrorNumber(error);
}

int ISocket::recv(char* buffer, int size, bool peek) {
    // A negative size is refused before the cast to size_t, which would turn -1 into a huge
    // length.
    if (!valid() || size < 0) {
        setLastError(NetApp::socketErrorNumber(valid() ? EINVAL : EBADF));
        return -1;
    }
    const long result = Platform::socketRecv(descriptor(), buffer, static_cast<size_t>(size), peek);
    recordResult(result);
    return static_cast<int>(result);
}

int ISocket::peekWaiting(char* buffer, int size) {
    if (!valid() || size < 0) {
        setLastError(NetApp::socketErrorNumber(valid() ? EINVAL : EBADF));
        return -1;
    }
    const long result = Platform::socketPeekWaiting(descriptor(), buffer, static_cast<size_t>(size));
    // errno is tested before recordResult, because an empty queue is an ordinary answer here: it
    // returns kNothingWaiting with the error cleared. The two names may stand for different
    // numbers on some systems.
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        setLastError(0);
        return kNothingWaiting;
    }
    recordResult(result);
    return static_cast<int>(result);
}

int ISocket::send(const char* data, int length, bool routed) {
    if (!valid() || length < 0) {
        setLastError(NetApp::socketErrorNumber(valid() ? EINVAL : EBADF));
        return -1;
    }
    // The platform call takes the opposite flag, hence the negation. The returned count can be
    // smaller than length on a stream, so callers have to compare the two.
    const long result = Platform::socketSend(descriptor(), data, static_cast<size_t>(length), !routed);
    recordResult(result);
    return static_cast<int>(result);
}

int ISocket::recvfrom(char* buffer, int size, Endpoint& from, bool peek) {
    if (!valid() || size < 0) {
        setLastError(NetApp::socketErrorNumber(valid() ? EINVAL : EBADF));
        return -1;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    const long result =
        Platform::socketRecvFrom(descriptor(), buffer, static_cast<size_t>(size), peek, address, port);
    recordResult(result);
    // from is filled even for an empty datagram and stays untouched on an error, when address and
    // port hold no sender.
    if (result >= 0)
        makeEndpoint(address, port, from, true);
    return static_cast<int>(result);
}

int ISocket::sendto(const Endpoint& to, const char* data, int length) {
    if (!valid() || length < 0) {
        setLastError(NetApp::socketErrorNumber(valid() ? EINVAL : EBADF));
        return -1;
    }
    // All ones reads the same in either byte order. The system accepts this destination only with
    // SO_BROADCAST on, which DataGram::address(Endpoint) takes care of.
    uint32_t address = 0xFFFFFFFFu; // the limited broadcast address
    if (!to.host.empty()) {
        if (!resolveOne(to.host, address))
            return -1;
        if (address == 0) {
            // Address 0 would reach this machine: never the meaning of a named or numbered destination.
            setLastError(NetApp::socketErrorNumber(EDESTADDRREQ));
            return -1;
        }
    }
    const long result =
        Platform::socketSendTo(descriptor(), address, to.port, data, static_cast<size_t>(length));
    recordResult(result);
    return static_cast<int>(result);
}

// Returns the ready conditions, 0 after a timeout or an interrupting signal, and kInvalid when the
// socket cannot be used any more. After a 0, lastError() tells the signal from the timeout.
int ISocket::wait(bool limit, long seconds, long microseconds, int conditions) {
    // One reading of the descriptor throughout, so that another thread's close or replacement is seen as
    // such and never has this one close a descriptor it did not wait on.
    const int fd = descriptor();
    if (fd < 0 || fd >= kMaxDescriptor)
        return kInvalid;
    int ready = 0;
    const int result = Platform::socketSelect(fd, conditions & (kReadable | kWritable | kError), limit,
                                              seconds, microseconds, ready);
    if (result > 0) {
        setLastError(0);
        return descriptor() == fd ? ready : kInvalid;
    }
    if (result < 0) {
        const int error = errno;
        setLastError(NetApp::socketErrorNumber(error));
        // A signal says nothing about the socket, so it stays open and the caller may wait again;
        // other errors give the descriptor up.
        if (error != EINTR) {
            // The exchange succeeds only while the object still holds fd. If another thread has
            // closed or replaced it, this one closes nothing.
            int expected = fd;
            // EBADF: the descriptor is no longer open (closed through another handle); forget it only.
            if (m_descriptor.compare_exchange_strong(expected, -1, std::memory_order_relaxed) &&
                error != EBADF)
                Platform::socketClose(fd);
        }
    } else {
        setLastError(0);
    }
    return valid() ? 0 : kInvalid;
}

int ISocket::select(int conditions) {
    return wait(false, 0, 0, conditions);
}

int ISocket::select(long seconds, long microseconds, int conditions) {
    return wait(true, seconds, microseconds, conditions);
}

unsigned int ISocket::getNetAddr(const QXString<char>& host) {
    unsigned int address = 0;
    // 0 stands both for an empty host and for one that does not resolve; the overload with a
    // vector returns false for either.
    return resolveOne(host, address) ? address : 0;
}

bool ISocket::getNetAddr(const QXString<char>& host, std::vector<unsigned int>& addresses) {
    // The answer depends on the vector alone, so it has to be empty on entry for the result to
    // speak of this host.
    resolve(host, addresses, true);
    return !addresses.empty();
}

bool ISocket::inSameSubnet(unsigned int a, unsigned int b, unsigned int prefixBits) {
    const unsigned int shift = hostBits(prefixBits);
    return (((hostOrder(a) ^ hostOrder(b)) >> shift) << shift) == 0;
}

bool ISocket::inSameSubnet(unsigned int a, const QXString<char>& host, unsigned int prefixBits) {
    return inSameSubnet(a, getNetAddr(host), prefixBits);
}

unsigned int ISocket::getNetwork(unsigned int address, unsigned int prefixBits) {
    const unsigned int shift = hostBits(prefixBits);
    return networkOrder((hostOrder(address) >> shift) << shift);
}

void ISocket::makeIPString(unsigned int address, QXString<char>& text, bool keepZero) {
    // The choice matters because sendto reads an empty host as broadcast. recvfrom passes keepZero
    // true, so a sender address of 0 stays a text, and a reply to it is refused by sendto and not
    // broadcast.
    if (address == 0 && !keepZero)
        text.clear();
    else
        text = Platform::ipv4ToText(address);
}

void ISocket::makeEndpoint(unsigned int address, unsigned short port, Endpoint& endpoint, bool keepZero) {
    makeIPString(address, endpoint.host, keepZero);
    endpoint.port = port;
}
