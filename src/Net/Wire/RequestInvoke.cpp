// How a Request travels over a Connection: invoke and the secure send on the client side, the protocol check,
// the message reader and respond on the server side.
#include <algorithm>
#include <exception>

#include "Net/Security/ASecureConnectionAlgorithm.h"
#include "Net/Security/NetSecurity.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionLock.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/LargeBufferCache.h"
#include "Net/Wire/Request.h"
#include "Net/Wire/RequestTunnel.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

// The receive buffer grows by at most this much ahead of the bytes that arrive (a kept buffer the process
// already holds may be larger).
constexpr size_t kReadChunk = 64 * 1024;

constexpr IException::Code invokeErrorCode(int value) {
    return static_cast<IException::Code>(value);
}

} // namespace

void Request::invoke(bool waitForResponse, bool lockConn) {
    invoke(m_connection.get(), waitForResponse, lockConn);
}

void Request::send() {
    invoke(m_connection.get(), false, true);
}

void Request::respond(Connection* connection) {
    if (connection)
        invoke(connection, false, false);
    else
        makeHeaderFinal(false);
}

void Request::respond() {
    respond(m_connection.get());
}

void Request::invoke(Connection* connection, bool waitForResponse, bool lockConn) {
    int stage = 0;
    try {
        if (connection != m_connection.get() && !m_throughTunnel)
            m_connection = connection; // a reference of our own
        makeHeaderFinal(waitForResponse);
        if (m_throughTunnel) {
            stage = 1;
            RequestTunnel::Invoke(*this);
        } else {
            Connection* c = m_connection.get();
            if (!c)
                throw IException(invokeErrorCode(3079), "Request has no connection.");
            stage = 1;
            ConnectionLock hold;
            if (lockConn)
                hold.guard(c);
            stage = 2;
            if (m_secure) {
                secureSend(c, 1);
            } else {
                const ByteString& bytes = m_buffer.m_buffer;
                c->sendData(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
            }
            if (!waitForResponse)
                return;
            stage = 3;
            reset();
            stage = 4;
            const int connectionTimeout = c->getTimeout();
            int wait = m_timeout;
            if (m_timeout > 0 && connectionTimeout > 0)
                wait = std::min(connectionTimeout, m_timeout);
            if (m_timeout != -1 && !c->waitForData(wait, 0)) {
                ConnectionManager::addToFailureList(c->address());
                c->disconnect();
                IException e(IException::kGeneral, "IException thrown.");
                Connection::makeException(60, e, 0, nullptr);
                throw e;
            }
            stage = 5;
            if (!getNextMessage())
                throw IException(IException::kNetIncomplete, "Error while getting response");
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "invoke", "Caught " << e << " at stage: " << stage);
        throw;
    } catch (const std::exception& e) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "invoke",
               "Caught std::exception " << e.what() << " at stage: " << stage);
        throw std::exception();
    } catch (...) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "invoke",
               "Caught unknown exception, propagating IException."
                   << " at stage: " << stage);
        throw IException(IException::kGeneral, "unknown: Request::invoke(conn,waitForResponse,lockConn)");
    }
    if (waitForResponse && nextType() == kException)
        throw getException();
}

void Request::secureSend(Connection* connection, unsigned retry) {
    int stage = 1;
    try {
        if (!connection->isSecure())
            Net::NetSecurity::negotiateChannel(connection, m_interface, m_command);
        stage = 2;
        const bool reconnect = connection->enableReconnect();
        connection->enableReconnect(false);
        try {
            stage = 3;
            ByteString sealed;
            encryptedForm(*connection->algorithm(), sealed);
            stage = 4;
            connection->sendData(reinterpret_cast<const char*>(sealed.data()),
                                 static_cast<unsigned>(sealed.size()));
            connection->enableReconnect(reconnect);
        } catch (const IException& e) {
            connection->enableReconnect(reconnect);
            stage = 5;
            if (retry > 0 && connection->connect()) {
                secureSend(connection, retry - 1);
                return;
            }
            QX_LOG(AppLog::kDebug, "Net", "Request", "secureSend", "Caught " << e);
            throw;
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "secureSend", "stage = " << stage << ", caught " << e);
        throw;
    } catch (const std::exception& e) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "secureSend",
               "stage = " << stage << ", caught std::exception " << e.what());
        throw;
    } catch (...) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "secureSend",
               "stage = " << stage << ", caught exception unknown");
        throw IException(IException::kGeneral, "unknown: secureSend(conn,retry)");
    }
}

bool Request::isQXRequest() {
    bool nothing = false;
    return checkProtocol(true, nothing);
}

bool Request::isQXRequestWaiting(bool& nothing) {
    return checkProtocol(false, nothing);
}

bool Request::checkProtocol(bool wait, bool& nothing) {
    nothing = false;
    Connection* c = m_connection.get();
    if (!c)
        return false;
    m_headerPeeked = false;
    try {
        // The whole header when it is there: getNextMessage then takes it with the start of the message in
        // one receive.
        unsigned char* const peeked = m_peekedHeader.data();
        peeked[0] = 0;
        const int n = wait ? c->peekData(reinterpret_cast<char*>(peeked), cm_hdrSize)
                           : c->peekWaiting(reinterpret_cast<char*>(peeked), cm_hdrSize);
        if (n == ISocket::kNothingWaiting) {
            nothing = true;
            return false;
        }
        if (n >= 2) {
            const bool ours =
                peeked[0] == Request::cm_magicFirst &&
                (peeked[1] == Request::cm_magicPlain || peeked[1] == Request::cm_magicEncrypted);
            m_headerPeeked = ours && n >= static_cast<int>(cm_hdrSize);
            return ours;
        }
        return n == 1 && peeked[0] == Request::cm_magicFirst;
    } catch (const IException& e) {
        if (e.code() == 3087 || e.code() == 3101 || e.code() == 3104)
            AppLog::recordEvent(AppLog::kTrace);
        else
            QX_LOG(AppLog::kDebug, "Net", "Request", "isQXRequest", "Caught " << e);
    } catch (...) {
        QX_LOG(AppLog::kInfo, "Net", "Request", "isQXRequest", "Caught unknown exception");
    }
    return false;
}

bool Request::getMessageHeader() {
    Connection* c = m_connection.get();
    if (!c)
        throw IException(invokeErrorCode(3079), "Attempting to read request header from NULL connection.");
    try {
        ByteString& bytes = m_buffer.m_buffer;
        bytes.assign(cm_hdrSize, 0);
        c->readData(reinterpret_cast<char*>(bytes.data()), cm_hdrSize);
        m_buffer.m_position = cm_hdrSize;
        parseConstantHeader();
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "getMessageHeader", "Caught " << e);
        return false;
    }
}

bool Request::getNextMessage() {
    Connection* c = m_connection.get();
    // A header that isQXRequest saw (and kept) is still on the stream: it is taken together with the first
    // chunk of the message.
    const bool peeked = m_headerPeeked && c;
    m_headerPeeked = false;
    if (peeked) {
        m_buffer.m_buffer.assign(m_peekedHeader.begin(), m_peekedHeader.end());
        m_buffer.m_position = cm_hdrSize;
    } else if (!getMessageHeader()) {
        // Part of a header, or bytes of another protocol, were taken from the stream: what follows on it can
        // no longer be read as messages.
        if (c)
            c->disconnect();
        return false;
    }
    try {
        uint32_t total = 0;
        if (peeked) {
            try {
                total = parseConstantHeader();
            } catch (const IException& e) {
                // As a header read from the stream and refused: the connection is of no further use.
                QX_LOG(AppLog::kDebug, "Net", "Request", "getMessageHeader", "Caught " << e);
                c->disconnect();
                return false;
            }
        } else {
            total = parseConstantHeader();
        }
        ByteString& bytes = m_buffer.m_buffer;
        // Where the next byte of the stream goes: after the header, or over the header that was only seen.
        size_t unread = peeked ? 0 : bytes.size();
        // The rest arrives chunk by chunk; the buffer grows only with it, whatever the header announced. A
        // header still on the stream is taken with the first chunk, within the same chunk size.
        while (unread < total) {
            const size_t at = bytes.size();
            const size_t chunk = std::min<size_t>(kReadChunk - (at - unread), total - at);
            // Past its capacity the buffer takes a kept one that the process already holds, or grows to twice
            // its size at most (large pages advised for a large buffer).
            if (at + chunk > bytes.capacity())
                LargeBufferCache::makeRoom(
                    bytes, at + chunk, total,
                    std::min<size_t>(total, std::max(at + chunk, 2 * bytes.capacity())));
            bytes.resize(at + chunk);
            c->readData(reinterpret_cast<char*>(bytes.data() + unread),
                        static_cast<unsigned>(at + chunk - unread));
            unread = at + chunk;
        }
        parseMessageHeader();
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "getNextMessage", "Caught " << e << ", disconnecting...");
        m_buffer.m_buffer.clear();
        m_buffer.m_position = 0;
        c->disconnect();
        return false;
    } catch (const std::exception& e) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "getNextMessage",
               "Caught std::exception " << e.what() << ", rethrowing...");
        throw std::exception();
    } catch (...) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "getNextMessage",
               "Caught unknown exception, rethrowing IException.");
        throw IException(IException::kGeneral, "unknown: getNextMessage()");
    }
}
