/*
 * Carries bytes over one TCP socket, and handles its connecting, locking, idle counting and
 * disconnecting. Public transfers take the recursive connection lock and call the real... methods,
 * which turn socket errors into IException and disconnect before throwing. Sending then tries one
 * reconnect through connectIfNeeded(), while receiving passes the exception on. Waiting for data
 * takes no lock, so it checks afterwards whether the socket changed under it. The channel cipher
 * and the key exchange are held here as well, and opening a new client socket drops the cipher. A
 * process-wide list lets abortTransfers() reach connections that are in use.
 */
#include "Net/Transport/Connection.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <set>

#include "Net/Security/ASecureConnectionAlgorithm.h"
#include "Net/Security/QXKeyExchange.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "Platform/Sockets.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

// Socket error numbers of the table's numbering that the connection names.
constexpr int kInterrupted = 4;
constexpr int kNotASocket = 38;
constexpr int kConnectionReset = 54;
constexpr int kInProgress = 36;
constexpr int kNotConnected = 57;
constexpr int kTimedOut = 60;

// The exception code that makes the transfer methods put the peer on ConnectionManager's failure
// list.
constexpr IException::Code kTimedOutCode = static_cast<IException::Code>(3106);

// Holds the connection lock for a scope.
class Locked {
public:
    // Methods that hold the lock call others that take it again, such as readData() calling
    // recvData(), so this relies on the lock being recursive.
    explicit Locked(Connection& c) : m_c(c) { m_c.lock(); }
    ~Locked() { m_c.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Connection& m_c;
};

// The exception every thrower starts from.
IException startingException() {
    return IException(IException::kGeneral, "IException thrown.");
}

// The socket calls take an int. A size of 3000000000 is cut to 2147483647, and the send loop
// passes the remaining 852516353 bytes in its next round.
int chunk(unsigned size) {
    return static_cast<int>(std::min<unsigned>(size, INT_MAX));
}

// Every connection of the process, for Connection::abortTransfers.
struct ConnectionList {
    std::mutex mutex;
    std::set<Connection*> connections;
};

// The list is allocated once and not deleted, so a connection destroyed during static destruction
// can still remove itself from it.
ConnectionList& connectionList() {
    static ConnectionList* list = new ConnectionList;
    return *list;
}

} // namespace

Connection::Listed::Listed(Connection* listed) : connection(listed) {
    ConnectionList& list = connectionList();
    std::lock_guard<std::mutex> hold(list.mutex);
    list.connections.insert(listed);
}

// The member of this type is declared last in Connection and so is destroyed before the others.
// While abortTransfers() holds the list mutex, this waits, and the socket it is looking at still
// exists.
Connection::Listed::~Listed() {
    ConnectionList& list = connectionList();
    std::lock_guard<std::mutex> hold(list.mutex);
    list.connections.erase(connection);
}

// Reads the lock count instead of taking each connection's lock, since taking it would wait for
// the very transfer that is to be cut. A locked client connection counts as in use.
int Connection::abortTransfers() {
    ConnectionList& list = connectionList();
    std::lock_guard<std::mutex> hold(list.mutex);
    int cut = 0;
    for (Connection* connection : list.connections) {
        // Only the user may close the descriptor (its number must not be reused under it): shut down only.
        if (connection->m_server || !connection->isLocked())
            continue;
        const int fd = connection->m_sock.descriptor();
        if (fd >= 0 && Platform::socketShutdown(fd) == 0)
            ++cut;
    }
    return cut;
}

Connection::Connection() = default;

Connection::Connection(bool server) : m_server(server) {}

Connection::Connection(const QXString<char>& host, unsigned short port, int timeout)
    : Connection(Endpoint(host, port), timeout) {}

// Reconnecting must be on before connectIfNeeded() runs, because with it off that method only
// reports the current state. A failed connect does not throw from here for an ordinary refusal or
// time-out; connected() tells the result.
Connection::Connection(const Endpoint& remote, int timeout)
    : m_reap(true), m_reconnect(true), m_timeout(timeout), m_remote(remote) {
    Locked hold(*this);
    connectIfNeeded();
}

// m_connected starts out true because the socket is already connected, and because
// realDisconnect() does nothing when the flag is false.
Connection::Connection(const ISocket& socket, bool server, const Endpoint& remote, const Endpoint& local)
    : m_connected(true), m_server(server), m_reap(true), m_sock(socket), m_reconnect(true), m_local(local),
      m_remote(remote) {
    if (m_remote == Endpoint::empty && !m_sock.getRemoteAddr(m_remote))
        realDisconnect();
    if (m_server) {
        if (m_local == Endpoint::empty && !m_sock.getLocalAddr(m_local, true))
            realDisconnect();
        // An address failure above may have closed the socket, so the option is set only on a
        // descriptor that is still valid.
        if (m_sock.valid())
            m_sock.setNoSIGPIPE(true);
    }
}

// Taking the lock waits for a thread that still holds it. Virtual calls made from a destructor
// reach Connection's own versions, so an override of realDisconnect() or onDisconnect() in a
// derived class does not run here.
Connection::~Connection() {
    lock();
    m_idleCount.store(0, std::memory_order_relaxed);
    realDisconnect();
    unlock();
}

// With error 0 and fallback 57 the text begins "Connection: errno (57): "; with error 60 the
// fallback is ignored. The code is preset to netConnectionError before the table is asked.
bool Connection::makeException(int error, IException& exception, int fallback, const char* prefix) {
    const int number = error != 0 ? error : fallback;
    if (number == 0)
        return false;
    QXString<char> text;
    IException::Code code = IException::netConnectionError;
    NetApp::getSockErrString(number, text, code);
    StringStream message;
    message << (prefix ? prefix : "") << "Connection: errno (" << number << "): " << text;
    exception = IException(code, message.str());
    return true;
}

// When both numbers are 0, makeException() leaves the exception alone and the general "IException
// thrown." is what gets thrown.
void Connection::throwError(int error, int fallback, const char* prefix) {
    IException e = startingException();
    makeException(error, e, fallback, prefix);
    throw e;
}

Request* Connection::request(const QXString<char>& interfaceName, const QXString<char>& command) {
    m_idleCount.store(0, std::memory_order_relaxed);
    return new Request(interfaceName, command, this);
}

// Null names become empty strings here and in the overload below, as a string is not built from a
// null pointer.
Request* Connection::request(const QXString<char>& interfaceName, const char* command) {
    return request(interfaceName, QXString<char>(command ? command : ""));
}

Request* Connection::request(const char* interfaceName, const char* command) {
    return request(QXString<char>(interfaceName ? interfaceName : ""), command);
}

// Locking.

namespace {
std::atomic<int64_t (*)()> connectionClock{nullptr};
}

void Connection::setClock(int64_t (*now)()) {
    connectionClock.store(now, std::memory_order_release);
}

int64_t Connection::now() {
    if (int64_t(*clock)() = connectionClock.load(std::memory_order_acquire))
        return clock();
    return ITime().seconds();
}

// The mutex comes first, so only its holder changes the count. Locking twice gives a count of 2
// and keeps the time of the first lock, from which the reaper measures the age.
void Connection::lock() {
    m_connectionLock.lock();
    if (m_lockCount.fetch_add(1, std::memory_order_acq_rel) == 0)
        m_lockTime.store(now(), std::memory_order_release);
}

void Connection::unlock() {
    if (m_connectionLock.holdCount() == 0)
        return; // not held by this thread: nothing to release
    // The time is cleared before the mutex is released. The other way round, a thread that locked
    // in between could have its new lock time overwritten with 0.
    if (m_lockCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        m_lockTime.store(0, std::memory_order_release);
    m_connectionLock.unlock();
}

// fetch_add gives the count before the addition, so the 1 is added again for the result: an old
// count of 2 returns 3.
unsigned Connection::idle() {
    Locked hold(*this);
    return m_idleCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Connection::idleCount(unsigned count) {
    Locked hold(*this);
    m_idleCount.store(count, std::memory_order_relaxed);
}

// Connecting and state.

bool Connection::connect() {
    Locked hold(*this);
    return connectIfNeeded();
}

// The time-out is stored, not just used for this connect, so later waits and reconnects use it
// too.
bool Connection::connect(int timeout) {
    Locked hold(*this);
    setTimeout(timeout);
    return connectIfNeeded();
}

void Connection::disconnect() {
    Locked hold(*this);
    realDisconnect();
}

// With the flag cleared, a later realDisconnect() returns at once and leaves the socket to its new
// owner.
void Connection::detachSocket() {
    Locked hold(*this);
    m_sock = ISocket();
    m_connected.store(false, std::memory_order_release);
}

bool Connection::connectIfNeeded() {
    m_idleCount.store(0, std::memory_order_relaxed);
    // With reconnecting off the peer is not probed either; the answer is just the stored flag.
    if (!enableReconnect())
        return connected();
    if (connected()) {
        if (m_server)
            return true;
        // Is the peer still there? Readable with nothing to read means it closed.
        try {
            // A zero wait only polls, so a healthy idle connection costs no delay. The peek leaves
            // any waiting bytes for the next receive.
            if (waitForData(0, 0)) {
                char byte = 0;
                const int peeked = m_sock.recv(&byte, 1, true);
                if (peeked == 0 || peeked == -1) {
                    disconnect();
                    // disconnect() has cleared the connected flag, so this nested call goes on to
                    // open a new socket instead of probing again.
                    connectIfNeeded();
                }
            }
        } catch (const IException& e) {
            QX_LOG(AppLog::kDebug, "Net", "Connection", "connectIfNeeded", "Caught " << e);
            // When the descriptor was invalid, the connection was marked disconnected before the
            // exception was thrown, so this call opens a new socket.
            connectIfNeeded();
        }
        return connected();
    }
    // A server-side connection was accepted from the peer, so it has no way to open itself again.
    if (m_server)
        return false;
    return openClientSocket();
}

// Makes the socket, connects it either blocking or bounded by the time-out, then records the
// outcome in m_connected. The failure branches that close the socket set the last error again
// afterwards, because callers such as sendData() build their exception from it.
bool Connection::openClientSocket() {
    if (!m_sock.create(ASocket::kStream, ASocket::kIPv4))
        return false;
    m_sock.setTcpNoDelay(true);
    m_sock.setLinger(false, 0);
    m_sock.setKeepAlive(false);
    m_sock.setNoSIGPIPE(true);

    const int timeout = getTimeout();
    bool ok = false;
    if (timeout <= 0) {
        ok = m_sock.connect(m_remote, true);
    } else {
        // Non-blocking mode lets connect() return at once, so that select() below can bound the
        // wait. The send and receive time-outs stay on the socket after it goes back to blocking.
        m_sock.setBlocking(false);
        m_sock.setSendTimeout(timeout, 0);
        m_sock.setRecvTimeout(timeout, 0);
        ok = m_sock.connect(m_remote, false);
        // Read straight after connect(), before another socket call can change it. kInProgress is
        // the normal answer of a non-blocking connect that is still under way.
        const int error = ISocket::lastError();
        if (!ok && error != kInProgress) {
            // Refused at once, or the address does not resolve: no point in waiting.
            m_sock.close(false);
            ISocket::setLastError(error);
            QX_LOG(AppLog::kInfo, "Net", "Connection", "connectIfNeeded",
                   "NB Connect failed connecting to " << m_remote << ": " << NetApp::socketErrorText(error));
        } else {
            const int ready =
                m_sock.select(timeout, 0, ISocket::kReadable | ISocket::kWritable | ISocket::kError);
            // Ready or not, the connect's outcome is the socket's pending error: a refused or unreachable
            // peer leaves the socket readable and writable as well.
            const int pending = ready > 0 && !(ready & ISocket::kInvalid) ? m_sock.pendingError() : 0;
            // Cleared even if connect() succeeded at once: only the last branch, with no pending
            // error, may report success.
            ok = false;
            if (ready == 0) {
                m_sock.close(false);
                ISocket::setLastError(kTimedOut);
                QX_LOG(AppLog::kInfo, "Net", "Connection", "connectIfNeeded",
                       "NB Connect timed out connecting to " << m_remote << " after " << timeout << " s");
            } else if (ready & ISocket::kInvalid) {
                QX_LOG(AppLog::kInfo, "Net", "Connection", "connectIfNeeded",
                       "NB Connect error connecting to " << m_remote << ": "
                                                         << NetApp::socketErrorText(ISocket::lastError()));
            } else if ((ready & ISocket::kError) || pending != 0) {
                m_sock.close(false);
                ISocket::setLastError(pending);
                QX_LOG(AppLog::kInfo, "Net", "Connection", "connectIfNeeded",
                       "NB Connect failed connecting to " << m_remote << ": "
                                                          << NetApp::socketErrorText(pending));
            } else {
                // Transfers expect a blocking socket, so one that cannot be switched back is given
                // up.
                ok = m_sock.setBlocking(true);
                if (!ok)
                    m_sock.close(false);
            }
        }
    }
    m_connected.store(ok, std::memory_order_release);

    // Every new TCP connection starts plain; a channel is negotiated again.
    m_algorithm.reset();

    if (connected()) {
        const int error = ISocket::lastError();
        // A connection whose local address cannot be read counts as failed. The error saved before
        // the call is reported if the call leaves none of its own.
        m_connected.store(m_sock.getLocalAddr(m_local, true), std::memory_order_release);
        if (!connected())
            ISocket::setLastError(ISocket::lastError() != 0 ? ISocket::lastError() : error);
        else
            onConnect();
    }
    if (!connected())
        QX_LOG(AppLog::kDebug, "Net", "Connection", "connectIfNeeded",
               "Connect failed to: " << m_remote << ": " << NetApp::socketErrorText(ISocket::lastError()));
    return connected();
}

// A client connection may reconnect here, while a server-side one is only probed and disconnected
// if the peer has gone.
bool Connection::testConnection() {
    Locked hold(*this);
    if (!m_server)
        return connectIfNeeded();
    if (!m_sock.valid())
        return false;
    // Asking for writable as well means a healthy socket normally answers at once even without
    // data. An answer of 0 is therefore taken as a dead connection, unless a signal interrupted
    // the call.
    const int ready = m_sock.select(0, 0, ISocket::kReadable | ISocket::kWritable);
    if (ready == 0) {
        if (ISocket::lastError() != kInterrupted)
            realDisconnect();
    } else if (ready & ISocket::kInvalid) {
        realDisconnect();
    } else if (ready & ISocket::kReadable) {
        char byte = 0;
        // Readable can mean data or a closed peer. The peek tells them apart without consuming
        // data: 0 or -1 disconnects.
        const int peeked = m_sock.recv(&byte, 1, true);
        if (peeked == 0 || peeked == -1)
            realDisconnect();
    }
    return connected();
}

void Connection::onConnect() {
    QX_LOG(AppLog::kDebug, "Net", "Connection", "onConnect",
           "Connected to: " << m_remote.host << ", " << m_remote.port
                            << ", using local address: " << m_local.host << ", " << m_local.port);
}

void Connection::onDisconnect() {
    QX_LOG(AppLog::kDebug, "Net", "Connection", "onDisconnect",
           "Disconnected from: " << m_remote.host << ", " << m_remote.port
                                 << ", using local address: " << m_local.host << ", " << m_local.port);
}

// Transfer.

void Connection::sendData(const char* data, unsigned length) {
    Locked hold(*this);
    // realSendData() advances its own copies of the pointer and length, so the retry below sends
    // the block again from its first byte on the new connection.
    try {
        realSendData(data, length);
        return;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", "Connection", "sendData",
               "Performing reconnect logic on supposedly open connection: " << e);
        if (e.code() == kTimedOutCode)
            ConnectionManager::addToFailureList(m_remote);
    }
    // A failed send has already disconnected, so a server-side connection gets false here and goes
    // on to the exception below.
    if (connectIfNeeded()) {
        QX_LOG(AppLog::kDebug, "Net", "Connection", "sendData", "Retrying send.");
        realSendData(data, length);
        return;
    }
    ConnectionManager::addToFailureList(m_remote);
    QX_LOG(AppLog::kDebug, "Net", "Connection", "sendData", "Reconnect failed. Throwing!.");
    QXString<char> prefix;
    // The fixed text takes 19 characters and a five-digit port 5 more, so 64 beyond the host's
    // length is ample.
    prefix.sprintf(m_remote.host.size() + 64, "HOST='%s', PORT=(%d) : ", m_remote.host.c_str(),
                   static_cast<int>(m_remote.port));
    throwError(ISocket::lastError(), kNotConnected, prefix.c_str());
}

// There is no retry as in sendData(): a new connection would not continue the byte stream of the
// old one.
int Connection::recvData(char* buffer, unsigned size) {
    Locked hold(*this);
    try {
        return realRecvData(buffer, size);
    } catch (const IException& e) {
        if (e.code() == kTimedOutCode)
            ConnectionManager::addToFailureList(m_remote);
        QX_LOG(AppLog::kInfo, "Net", "Connection", "recvData", "Caught " << e << ", and cannot reconnect!");
        throw;
    }
}

int Connection::peekData(char* buffer, unsigned size) {
    Locked hold(*this);
    try {
        return realPeekData(buffer, size);
    } catch (const IException& e) {
        if (e.code() == kTimedOutCode)
            ConnectionManager::addToFailureList(m_remote);
        QX_LOG(AppLog::kInfo, "Net", "Connection", "peekData", "Caught " << e << ", and cannot reconnect!");
        throw;
    }
}

int Connection::peekWaiting(char* buffer, unsigned size) {
    Locked hold(*this);
    try {
        requireValidDescriptor();
        m_idleCount.store(0, std::memory_order_relaxed);
        int received = 0;
        do {
            received = m_sock.peekWaiting(buffer, chunk(size));
        } while (received == -1 && ISocket::lastError() == kInterrupted);
        // Only -1 is a failure here; every other result goes back to the caller.
        if (received == -1) {
            IException e = startingException();
            // The exception is built before disconnecting, since closing the socket may change the
            // last error.
            makeException(ISocket::lastError(), e, 0, nullptr);
            realDisconnect();
            throw e;
        }
        return received;
    } catch (const IException& e) {
        if (e.code() == kTimedOutCode)
            ConnectionManager::addToFailureList(m_remote);
        QX_LOG(AppLog::kInfo, "Net", "Connection", "peekData", "Caught " << e << ", and cannot reconnect!");
        throw;
    }
}

// The lock is held over the whole loop, so another thread using the locked transfers cannot take
// bytes from the middle. For a length of 10 with 4 bytes received, it waits, moves the buffer on
// by 4 and asks for the remaining 6. A length of 0 returns without touching the socket.
void Connection::readData(char* buffer, unsigned length) {
    Locked hold(*this);
    unsigned remaining = length;
    while (remaining > 0) {
        const unsigned received = static_cast<unsigned>(recvData(buffer, remaining));
        if (received >= remaining)
            break;
        // The limit applies to each gap between receives, not to the whole read. With a time-out
        // of 5, a slow peer that sends something every 4 seconds can keep the read going much
        // longer.
        const int timeout = getTimeout();
        const bool more = waitForData(timeout > 0 ? timeout : cm_defaultReadTimeout, 0);
        buffer += received;
        remaining -= received;
        if (!more) {
            ConnectionManager::addToFailureList(m_remote);
            disconnect();
            throwError(kTimedOut);
        }
    }
}

bool Connection::waitForData(long seconds, long microseconds) {
    return realWaitForData(true, seconds, microseconds);
}

bool Connection::waitForData() {
    return realWaitForData(false, 0, 0);
}

void Connection::requireValidDescriptor() {
    if (m_sock.valid())
        return;
    realDisconnect();
    // Set again after disconnecting, so that code reading the last error later finds the same
    // number as in the exception.
    ISocket::setLastError(kNotASocket);
    throwError(kNotASocket);
}

void Connection::realSendData(const char* data, unsigned length) {
    requireValidDescriptor();
    m_idleCount.store(0, std::memory_order_relaxed);
    // A send may take only part of the data: of 1000 bytes with 400 sent, the next round offers
    // the other 600. An interrupted call is repeated unchanged, while a result of 0 is treated as
    // a failure so that the loop cannot spin.
    while (length > 0) {
        const int sent = m_sock.send(data, chunk(length), true);
        if (sent > 0) {
            data += sent;
            length -= static_cast<unsigned>(sent);
            continue;
        }
        const int error = ISocket::lastError();
        if (sent < 0 && error == kInterrupted)
            continue;
        IException e = startingException();
        makeException(error, e, 0, nullptr);
        realDisconnect();
        throw e;
    }
}

int Connection::realRecvData(char* buffer, unsigned size) {
    requireValidDescriptor();
    m_idleCount.store(0, std::memory_order_relaxed);
    int received = 0;
    do {
        received = m_sock.recv(buffer, chunk(size), false);
    } while (received < 0 && ISocket::lastError() == kInterrupted);
    // Zero bytes means that the peer closed, except when zero bytes were asked for. With no error
    // number set, the close is reported as kConnectionReset with the "gracefully but unexpectedly"
    // text.
    if (received < 0 || (received == 0 && size != 0)) {
        const int error = ISocket::lastError();
        IException e = startingException();
        if (received < 0 || error != 0)
            makeException(error, e, 0, nullptr);
        else
            makeException(kConnectionReset, e, 0, "Connection closed gracefully but unexpectedly: ");
        realDisconnect();
        throw e;
    }
    return received;
}

int Connection::realPeekData(char* buffer, unsigned size) {
    requireValidDescriptor();
    m_idleCount.store(0, std::memory_order_relaxed);
    int received = 0;
    do {
        received = m_sock.recv(buffer, chunk(size), true);
    } while (received < 0 && ISocket::lastError() == kInterrupted);
    // Unlike realRecvData(), a result of 0 is returned rather than thrown, so a caller can see the
    // end of the stream.
    if (received < 0) {
        IException e = startingException();
        makeException(ISocket::lastError(), e, 0, nullptr);
        realDisconnect();
        throw e;
    }
    return received;
}

bool Connection::realWaitForData(bool limited, long seconds, long microseconds) {
    requireValidDescriptor();
    // Remembered because no lock is taken by the wait itself: another thread may close or replace
    // the socket in the meantime, which the comparison after select() detects.
    const int fd = m_sock.descriptor();
    int ready = 0;
    try {
        ready = limited ? m_sock.select(seconds, microseconds, ISocket::kReadable)
                        : m_sock.select(ISocket::kReadable);
    } catch (...) {
        QX_LOG(AppLog::kDebug, "Net", "Connection", "realWaitForData",
               "Caught unknown exception in call to select. This can be ignored, it likely comes from the "
               "reaper "
               "thread shutting us down, socket = "
                   << fd);
        throwError(kNotASocket);
    }
    // Read before logging or disconnecting can change it.
    const int error = ISocket::lastError();
    if (ready & ISocket::kInvalid) {
        // 9 (bad descriptor) or no error: the socket was closed through another handle while we waited.
        if (error == 0 || error == 9) {
            realDisconnect();
            throwError(kNotASocket);
        }
        if (error == kTimedOut)
            ConnectionManager::addToFailureList(m_remote);
        realDisconnect();
        throwError(error, kNotASocket);
    }
    // Throws without disconnecting, so a socket that another thread has put in place is left
    // alone.
    if (m_sock.descriptor() != fd)
        throwError(kNotASocket); // closed or replaced by another thread while we waited
    if (ready & ISocket::kReadable) {
        m_idleCount.store(0, std::memory_order_relaxed);
        return true;
    }
    // The socket did not become readable; with a limited wait this is the ordinary time-out and
    // not an error.
    return false;
}

void Connection::realDisconnect() {
    // The exchange lets one caller through for each connect, so repeated or simultaneous calls
    // close the socket and report the disconnect once.
    if (!m_connected.exchange(false, std::memory_order_acq_rel))
        return;
    if (m_sock.valid())
        m_sock.close(true);
    else
        m_sock.close(false); // a descriptor of 1024 or more: nothing can use it, so release it
    onDisconnect();
}

// Secure channel.

void Connection::secure(ASecureConnectionAlgorithm* algorithm) {
    // Resetting a unique_ptr to the pointer it already holds would delete the cipher and keep a
    // dangling pointer. Passing null removes the cipher.
    if (algorithm != m_algorithm.get())
        m_algorithm.reset(algorithm);
}

// The connection and the caller share the exchange, so the caller's pointer stays usable if a
// later call replaces the one held here.
CountedPointer<Net::AECDHImpl> Connection::genKeyExchange(const CryptoPP::OID& curve, bool server) {
    CountedPointer<Net::AECDHImpl> exchange(new Net::QXKeyExchange(curve, this, server));
    m_keyExchange = exchange;
    return exchange;
}

ECDH::StatusType Connection::doKeyAgreement(const ByteString& peerKey, unsigned int expectedLength) {
    // The counted pointer returned by keyexchnge() keeps the exchange alive until the agreement
    // has finished.
    return keyexchnge()->doKeyAgreement(peerKey, expectedLength);
}

CountedPointer<Net::AECDHImpl> Connection::keyexchnge() const {
    if (!m_keyExchange)
        throw IException(IException::kNetKeyExchange, "key exchange not generated for this connection");
    return m_keyExchange;
}

// The connection keeps ownership. The returned pointer must not be used after secure() installs
// another cipher or a new client socket is opened, as both delete this one.
ASecureConnectionAlgorithm* Connection::algorithm() const {
    if (!m_algorithm)
        throw IException(IException::kNetNotSecure, "not a secure connection");
    return m_algorithm.get();
}
