/*
 * Exchanges single UDP datagrams through one socket, with m_remote serving both as destination and
 * as last sender. A constructor obtains the socket, address(Endpoint) sets the destination and
 * adjusts the broadcast option, and recvData puts the sender into m_remote, so that a following
 * sendData answers it. Sending and receiving use the socket under the connection's lock and write
 * their log lines after releasing it.
 */
#include "Net/Transport/DataGram.h"

#include "Net/Transport/NetApp.h"
#include "Platform/Sockets.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

DataGram::DataGram(const Endpoint& address) : Connection(false) {
    if (m_sock.create(ASocket::kDatagram, ASocket::kIPv4))
        m_connected.store(true, std::memory_order_release);
    // The socket has to be created before this call, since address(Endpoint) switches the
    // broadcast option only on a valid socket.
    this->address(address);
}

DataGram::DataGram(const ISocket& socket, bool server) : Connection(server) {
    m_sock = socket;
    if (m_server && m_sock.valid()) {
        // A descriptor of its own for the same socket: a reply sent from a work item after the listener
        // closed its socket fails instead of going out on whatever socket took the number.
        const int own = Platform::socketDuplicate(m_sock.descriptor());
        // A number from kMaxDescriptor up would fail ISocket::valid(), so such a duplicate is
        // closed again and the shared descriptor stays in use.
        if (own >= 0 && own < ISocket::kMaxDescriptor) {
            m_sock = ISocket(own);
            m_ownsDuplicate = true;
        } else if (own >= 0) {
            Platform::socketClose(own);
        }
    }
    m_connected.store(m_sock.valid(), std::memory_order_release);
}

DataGram::~DataGram() {
    lock();
    if (m_server && m_ownsDuplicate)
        m_sock.close(false); // its own descriptor; the listener's socket stays open
    else if (m_server)
        m_sock = ISocket(); // the listener's descriptor itself: forgotten, never closed here
    else if (m_sock.valid())
        m_sock.close(true);
    m_connected.store(false, std::memory_order_release);
    unlock();
}

const Endpoint& DataGram::address() const {
    return m_remote;
}

void DataGram::address(const Endpoint& address) {
    lock();
    const Endpoint old = m_remote;
    if (m_sock.valid()) {
        const bool oldEmpty = old == Endpoint::empty;
        if (address.host.empty() && (oldEmpty || !old.host.empty()))
            m_sock.setBroadcast(true);
        else if (!address.host.empty() && !oldEmpty && old.host.empty())
            m_sock.setBroadcast(false);
    }
    m_remote = address;
    unlock();
}

void DataGram::sendData(const char* data, unsigned length) {
    lock();
    if (!m_sock.valid()) {
        unlock();
        QX_LOG(AppLog::kWarning, "Net", "DataGram", "sendData", "Invalid socket for sendData!!!");
        return;
    }
    const Endpoint to = m_remote;
    const int sent = m_sock.sendto(to, data, static_cast<int>(length));
    // Read before unlocking and logging, so that no later call on this thread can replace the
    // error of this sendto.
    const int error = ISocket::lastError();
    unlock();
    if (sent < 0) {
        IException e(IException::kGeneral, "IException thrown.");
        makeException(error, e, 0, nullptr);
        QX_LOG(AppLog::kNote, "Net", "DataGram", "sendData",
               "Unable to send to " << to.host << " (" << to.port << ") error is: " << e);
    }
}

int DataGram::recvData(char* buffer, unsigned size) {
    lock();
    if (!m_sock.valid()) {
        unlock();
        QX_LOG(AppLog::kWarning, "Net", "DataGram", "recvData", "Invalid socket for recvData!!!");
        return 0;
    }
    Endpoint from;
    int received = 0;
    // A signal can interrupt the receive before data arrives; that is no failure, so the call is
    // repeated.
    do {
        received = m_sock.recvfrom(buffer, static_cast<int>(size), from, false);
    } while (received < 0 && ISocket::lastError() == 4 /* interrupted */);
    const int error = ISocket::lastError();
    if (received > 0)
        m_remote = from; // a reply goes to the sender; the broadcast setting stays as it was
    // Copied under the lock for the log line; after a failure it is still the previous address,
    // because recvfrom then reports no sender.
    const Endpoint where = m_remote;
    unlock();
    if (received < 0) {
        IException e(IException::kGeneral, "IException thrown.");
        makeException(error, e, 0, nullptr);
        QX_LOG(AppLog::kNote, "Net", "DataGram", "recvData",
               "Unable to recv from " << where.host << " (" << where.port << ") error is: " << e);
        return -1;
    }
    if (received == 0)
        QX_LOG(AppLog::kWarning, "Net", "DataGram", "recvData",
               "Got " << 0 << " bytes from recvData, after asking for " << size);
    return received;
}

bool DataGram::connectIfNeeded() {
    return m_sock.valid();
}

void DataGram::realDisconnect() {}
