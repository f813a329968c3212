// ASocket and ISocket: the one wrapper over the system's socket calls (IPv4). A socket is a handle, not an
// owner: copies share one system socket, and only close() releases it. Operations never throw; they answer
// with a flag, a byte count (-1 for failure) or a bit set, and a failed call leaves its error number, in the
// numbering of the socket error table (NetApp), in lastError().
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class Endpoint;

class ASocket : public CountedBody {
public:
    enum Type : int { kStream = 0, kDatagram = 1 };
    enum Family : int { kIPv4 = 0, kIPv6 = 1 };

    ASocket() = default;
    // Copies share the system socket; each copy has a reference count of its own.
    ASocket(const ASocket&) noexcept : CountedBody() {}
    ASocket& operator=(const ASocket&) noexcept { return *this; }
    ~ASocket() override = default;

    virtual int descriptor() const = 0;
    virtual bool setBlocking(bool blocking) = 0;
    virtual bool valid() const = 0;
    virtual void close(bool shutdownFirst) = 0;
    virtual bool create(Type type, Family family) = 0;
    virtual bool connect(const Endpoint& remote, bool closeOnFailure) = 0;
};

class ISocket : public ASocket {
public:
    // The bits of select's conditions and result.
    enum Condition : int { kReadable = 1, kWritable = 2, kError = 4, kInvalid = 8 };
    // The size of the system's select sets: a descriptor at or above it counts as no socket at all.
    static constexpr int kMaxDescriptor = 1024;

    ISocket() noexcept = default;
    explicit ISocket(int descriptor) noexcept : m_descriptor(descriptor) {}
    ISocket(const ISocket& other) noexcept : ASocket(other), m_descriptor(other.descriptor()) {}
    ISocket& operator=(const ISocket& other) noexcept {
        m_descriptor.store(other.descriptor(), std::memory_order_relaxed);
        return *this;
    }
    ~ISocket() override = default;

    bool operator<(const ISocket& other) const noexcept { return descriptor() < other.descriptor(); }
    bool operator==(const ISocket& other) const noexcept { return descriptor() == other.descriptor(); }

    int descriptor() const override { return m_descriptor.load(std::memory_order_relaxed); }
    // The descriptor is not -1 and below 1024.
    bool valid() const override;

    // Opens a socket and keeps its descriptor (an old one is overwritten, not closed); returns valid(). Only
    // the IPv4 family is supported. A descriptor of 1024 or more is closed at once. On failure the warning
    // "Unable to create socket. SOCKERRNO = " and the error number.
    bool create(Type type, Family family) override;
    // Nothing for a handle without a descriptor; otherwise shuts the socket down in both directions first
    // when asked, closes it and forgets the descriptor. lastError() keeps the error that led here.
    void close(bool shutdownFirst) override;
    // Blocking or non-blocking mode; on failure the warning "ioctl failed trying to set socket to " and
    // "blocking." or "non blocking.".
    bool setBlocking(bool blocking) override;
    // Connects to the endpoint's address (getNetAddr) and port. On failure the socket is closed when asked
    // (a non-blocking connect in progress answers false as well). A host that does not resolve fails without
    // a call, with error 1.
    bool connect(const Endpoint& remote, bool closeOnFailure) override;
    // Binds to the endpoint (empty host: every local address; port 0: the system chooses). On failure the
    // warning "::bind to <endpoint> failed: <the system's text> (code <error number>)", then close(false).
    bool bind(const Endpoint& local);
    // A negative backlog means 128. On failure the warning "::listen failed: <the system's text> (code
    // <error number>)", then close(false).
    bool listen(int backlog);
    // Accepts one connection into `newSocket`; true when the new handle is valid, and then `remote` holds the
    // peer's address. A descriptor of 1024 or more is closed at once and the new handle holds none.
    bool accept(ISocket& newSocket, Endpoint& remote);
    // This side's address (close(false) when it cannot be read), and the peer's (close(true)).
    bool getLocalAddr(Endpoint& local, bool keepZero);
    bool getRemoteAddr(Endpoint& remote);

    // Options: true on success; a failure logs the note "setsockopt returned SOCKET_ERROR for " and the
    // option's name.
    bool setTcpNoDelay(bool on);
    bool setLinger(bool on, unsigned short seconds);
    bool setKeepAlive(bool on);
    // Every send passes MSG_NOSIGNAL here, so no socket needs the switch: true without a call.
    bool setNoSIGPIPE(bool on);
    bool setReuseAddr(bool on);
    bool setBroadcast(bool on);
    bool setRecvTimeout(long seconds, long microseconds);
    bool setSendTimeout(long seconds, long microseconds);
    // The socket's pending error (SO_ERROR) in the table's numbering, 0 for none; reading it clears it. A
    // failed read answers its own error.
    int pendingError();

    // One receive (with MSG_PEEK when `peek`) or send; the byte count, 0 at the end of the stream, -1 on
    // failure or for an invalid handle. `routed` false sends with MSG_DONTROUTE.
    int recv(char* buffer, int size, bool peek);
    // A peek at the bytes already waiting, never waiting for more: as recv with `peek`, and kNothingWaiting
    // (no error recorded) when there are none.
    static constexpr int kNothingWaiting = -2;
    int peekWaiting(char* buffer, int size);
    int send(const char* data, int length, bool routed);
    // Datagrams: the sender's address into `from`; sendto with an empty host sends to 255.255.255.255, and
    // refuses a host that gives address 0.
    int recvfrom(char* buffer, int size, Endpoint& from, bool peek);
    int sendto(const Endpoint& to, const char* data, int length);

    // Waits for the conditions (kReadable, kWritable, kError); answers the bits of every condition that is
    // ready, 0 after the time limit or an interrupted wait, kInvalid for an invalid handle or after a failed
    // wait (which closes the socket).
    int select(int conditions);
    int select(long seconds, long microseconds, int conditions);

    // Addresses, 32-bit in network byte order. An empty text gives 0. A text of only digits and dots is read
    // as a dotted address; any other text is looked up as an IPv4 host name (the first address). A bad dotted
    // text or a name that does not resolve gives 0, with lastError() 22 or 1.
    static unsigned int getNetAddr(const QXString<char>& host);
    // Appends every address of the host (nothing for an empty text) to `addresses`; true when the vector is
    // not empty afterwards.
    static bool getNetAddr(const QXString<char>& host, std::vector<unsigned int>& addresses);
    // Whether the two addresses agree in their first prefixBits bits; a prefix of 0 acts as 32.
    static bool inSameSubnet(unsigned int a, unsigned int b, unsigned int prefixBits);
    static bool inSameSubnet(unsigned int a, const QXString<char>& host, unsigned int prefixBits);
    // The address with its host part cleared; a prefix of 0 acts as 32.
    static unsigned int getNetwork(unsigned int address, unsigned int prefixBits);
    // The dotted text; address 0 gives the empty text unless keepZero.
    static void makeIPString(unsigned int address, QXString<char>& text, bool keepZero);
    // An endpoint from an address and a port (host order).
    static void makeEndpoint(unsigned int address, unsigned short port, Endpoint& endpoint, bool keepZero);

    // The error number of this thread's last failed socket call, in the table's numbering (NetApp); 0 when
    // the last call succeeded.
    static int lastError() noexcept;
    static void setLastError(int error) noexcept;

private:
    int wait(bool limit, long seconds, long microseconds, int conditions);
    // Records the outcome of a call that returned `result` (negative: failed, errno says why).
    static void recordResult(long result) noexcept;

    std::atomic<int> m_descriptor{-1};
};
