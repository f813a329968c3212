// Connection: one TCP connection between this program and a peer, seen from either side (a client connection
// this program opened, or a server-side connection a listener accepted); always held through CountedPointer.
// Byte-level send, receive, peek and wait operations throw IException on failure; a client connection
// connects with a time-out and reconnects once when a send fails. A recursive lock with the time it was taken
// lets one request and its reply own the connection, and an idle count tells the reaper how long it has been
// unused.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Net/Transport/ISocket.h"
#include "Net/Wire/Endpoint.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class ASecureConnectionAlgorithm;
class IException;
class Request;
namespace Net {
class AECDHImpl;
}
namespace ECDH {
enum StatusType : uint32_t;
}
namespace CryptoPP {
class OID;
}

class Connection : public CountedBody, public MTNotificationSender {
public:
    // Seconds. readData waits this long for more data on a connection without a time-out.
    static constexpr int cm_defaultReadTimeout = 8;
    static constexpr int cm_nameServiceConnectTimeout = 8;
    // A connection locked longer than this is taken away from the reaper's cache.
    static constexpr int cm_reaperLockTimeout = 20;
    static constexpr int cm_reaperInitialInterval = 20;
    static constexpr int cm_reaperPeriod = 20;

    // The clock (seconds since the epoch) that lock times are taken from and the reaper ages them by; null
    // restores the system clock. For tests.
    static void setClock(int64_t (*now)());
    static int64_t now();
    // How long a request waits for its reply unless it sets another time.
    static constexpr int cm_requestResponseTimeout = 8;
    static constexpr int cm_interfaceConnectTimeout = 8;

    // Not connected, no addresses, no reconnecting, no time-out.
    Connection();
    // A client connection to the host and port (or the endpoint), connected when the constructor returns
    // unless connecting failed. `timeout` in seconds bounds the connect, sends and receives; 0 or less: a
    // blocking connect and no time-outs.
    Connection(const QXString<char>& host, unsigned short port, int timeout);
    Connection(const Endpoint& remote, int timeout);
    // A connection over a socket that is already connected (an accepted socket when `server` is set). Empty
    // addresses are read from the socket; the connection ends up disconnected when they cannot be.
    Connection(const ISocket& socket, bool server, const Endpoint& remote, const Endpoint& local);
    ~Connection() override;

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A new message to `command` of `interfaceName` on this connection, owned by the caller; the idle count
    // goes back to 0.
    virtual Request* request(const QXString<char>& interfaceName, const QXString<char>& command);
    Request* request(const QXString<char>& interfaceName, const char* command);
    Request* request(const char* interfaceName, const char* command);

    // Sends every byte. A client connection whose send fails reconnects once and sends again; when the
    // reconnect fails the exception's text begins "HOST='<host>', PORT=(<port>) : ".
    virtual void sendData(const char* data, unsigned length);
    // Reads exactly `length` bytes, waiting for more between receives (the time-out, or 8 seconds without
    // one); when no more come in that time the connection is disconnected and 3106 thrown.
    virtual void readData(char* buffer, unsigned length);
    // One receive: the byte count, at least 1 for a size above 0 (a closed peer throws 3101).
    virtual int recvData(char* buffer, unsigned size);
    // One receive that leaves the bytes in the socket: the count available, 0 at the end of the stream.
    virtual int peekData(char* buffer, unsigned size);
    // The same over the bytes already waiting, never waiting for more: ISocket::kNothingWaiting when there
    // are none.
    virtual int peekWaiting(char* buffer, unsigned size);
    // Waits at most that long (0, 0 polls), or without limit, until the socket is readable; not locked.
    // A socket closed or replaced by another thread meanwhile throws 3087.
    virtual bool waitForData(long seconds, long microseconds);
    virtual bool waitForData();

    // Client: connectIfNeeded(). Server side: whether the peer is still there (a closed peer disconnects).
    virtual bool testConnection();
    virtual bool connected() const { return m_connected.load(std::memory_order_acquire); }
    virtual bool connect();
    virtual bool connect(int timeout);
    virtual void disconnect();

    // Adds one to the idle count (a reaper pass) and returns it.
    virtual unsigned idle();
    virtual unsigned idleCount() const { return m_idleCount.load(std::memory_order_relaxed); }
    virtual void idleCount(unsigned count);

    virtual const ISocket& sock() const { return m_sock; }
    virtual const Endpoint& localAddress() const { return m_local; }
    // The peer's address.
    virtual const Endpoint& address() const { return m_remote; }

    // The connection lock; its holder may take it again. lockTime() is when the count went from 0 to 1
    // (seconds since 1970), 0 while unlocked.
    virtual void lock();
    virtual void unlock();
    virtual bool isLocked() const { return m_lockCount.load(std::memory_order_acquire) != 0; }
    virtual int64_t lockTime() const { return m_lockTime.load(std::memory_order_acquire); }

    virtual bool server() const { return m_server; }
    // A server-side connection that a relay (the listen proxy) forwards peers' requests over: dispatch serves
    // on it only the interfaces that ConnectionManager::relayAllows.
    bool relay() const noexcept { return m_relay.load(std::memory_order_acquire); }
    void relay(bool on) noexcept { m_relay.store(on, std::memory_order_release); }
    // The handler a server-side connection was registered with (ConnectionManager::add; null: requests are
    // read and dispatched). It stays with the connection, so that pooled serving, which starts a worker for
    // each batch of data, calls it as a worker of the connection's own does.
    using ServeHandler = bool (*)(Connection*);
    ServeHandler serveHandler() const noexcept { return m_serveHandler.load(std::memory_order_acquire); }
    void serveHandler(ServeHandler handler) noexcept {
        m_serveHandler.store(handler, std::memory_order_release);
    }
    // The descriptor is not -1 and below 1024.
    virtual bool valid() const { return m_sock.valid(); }
    virtual bool canReap() const { return m_reap.load(std::memory_order_relaxed); }
    virtual void canReap(bool reap) { m_reap.store(reap, std::memory_order_relaxed); }
    // Forgets the socket without closing it (another connection takes it over).
    virtual void detachSocket();
    virtual bool enableReconnect() const { return m_reconnect.load(std::memory_order_relaxed); }
    virtual void enableReconnect(bool reconnect) { m_reconnect.store(reconnect, std::memory_order_relaxed); }

    // Installs the channel cipher, which the connection then owns; one installed before is deleted.
    virtual void secure(ASecureConnectionAlgorithm* algorithm);
    // Whether a channel cipher is installed.
    virtual bool isSecure() const { return m_algorithm != nullptr; }
    // The installed channel cipher; IException 3113 "not a secure connection" without one.
    virtual ASecureConnectionAlgorithm* algorithm() const;

    // A new key exchange on the curve (Net::QXKeyExchange, `server` naming its role), replacing the one held.
    virtual CountedPointer<Net::AECDHImpl> genKeyExchange(const CryptoPP::OID& curve, bool server);
    // The held key exchange's agreement; IException 3115 "key exchange not generated for this connection"
    // without one.
    virtual ECDH::StatusType doKeyAgreement(const ByteString& peerKey, unsigned int expectedLength);
    // The held key exchange; IException 3115 without one.
    virtual CountedPointer<Net::AECDHImpl> keyexchnge() const;

    // Seconds; 0 or less: none.
    virtual void setTimeout(int seconds) { m_timeout.store(seconds, std::memory_order_relaxed); }
    virtual int getTimeout() const { return m_timeout.load(std::memory_order_relaxed); }

    // Turns a socket error number (the numbering of NetApp's table; `fallback` when it is 0) into the
    // connection's exception: the prefix (null: none), then "Connection: errno (<n>): " and the error's text,
    // with the table's code. False, the exception unchanged, when both numbers are 0.
    static bool makeException(int error, IException& exception, int fallback, const char* prefix);

protected:
    // Only the server flag set: not connected, no socket, no reconnecting (datagrams build on it).
    explicit Connection(bool server);

    // Connects a client connection that is not connected (when reconnecting is on), or checks that the
    // peer of a connected one is still there; answers whether the connection is connected. Callers hold
    // the lock.
    virtual bool connectIfNeeded();
    // Debug messages after a connect and a disconnect.
    virtual void onConnect();
    virtual void onDisconnect();

    // The transfers without the lock.
    virtual int realRecvData(char* buffer, unsigned size);
    virtual int realPeekData(char* buffer, unsigned size);
    virtual void realSendData(const char* data, unsigned length);
    virtual void realDisconnect();
    // Waits until readable: at most seconds and microseconds when `limited`, else without limit.
    virtual bool realWaitForData(bool limited, long seconds, long microseconds);

    std::atomic<bool> m_connected{false};
    const bool m_server = false;
    std::atomic<bool> m_reap{false};
    std::atomic<bool> m_relay{false};
    std::atomic<ServeHandler> m_serveHandler{nullptr};
    std::atomic<int32_t> m_lockCount{0};
    ISocket m_sock;
    std::atomic<unsigned> m_idleCount{0};
    std::atomic<bool> m_reconnect{false};
    std::atomic<int> m_timeout{-1};
    Endpoint m_local;
    Endpoint m_remote;
    QX::Mutex m_connectionLock;
    std::unique_ptr<ASecureConnectionAlgorithm> m_algorithm;
    CountedPointer<Net::AECDHImpl> m_keyExchange;
    std::atomic<int64_t> m_lockTime{0};

public:
    // The program's end: every transfer under way on a client connection (a download, a request waiting for
    // its reply) fails at once, its socket shut down under its user, who then closes it; the thread policies
    // stopped after wait for none of them. Idle connections are left as they are, and a connection used
    // later connects again. The number of transfers cut.
    static int abortTransfers();

private:
    // Keeps every connection in the process-wide list that abortTransfers goes through, from its
    // construction to the end of its destructor.
    struct Listed {
        explicit Listed(Connection* connection);
        ~Listed();
        Listed(const Listed&) = delete;
        Listed& operator=(const Listed&) = delete;
        Connection* connection;
    };
    Listed m_listed{this};

    // A new client socket: create, options, connect (timed when a time-out is set).
    bool openClientSocket();
    // realDisconnect() when the descriptor is not valid, then the error-38 exception.
    void requireValidDescriptor();
    // Throws the exception of a socket error number.
    [[noreturn]] static void throwError(int error, int fallback = 0, const char* prefix = nullptr);
};
