#include "Net/Server/Listener.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/DataGram.h"
#include "Net/Transport/NetApp.h"
#include "Platform/Sockets.h"
#include "Utils/Log/AppLog.h"

namespace {

constexpr QX::Thread::Priority kListenerThreadPriority = static_cast<QX::Thread::Priority>(3);

} // namespace

ListenerBase::ListenerBase() : QX::Thread(nullptr, kListenerThreadPriority) {}

ListenerBase::~ListenerBase() = default;

ISocket ListenerBase::createListenerSocket(Endpoint& endpoint, ASocket::Type type) {
    ISocket socket;
    if (!socket.create(type, ASocket::kIPv4))
        return socket;
    // Address reuse whatever the port: the connections a listener accepts inherit it, and once the listener
    // has gone a new one binds its port at once, although connections of the old one still wait out their
    // close (TIME-WAIT, FIN-WAIT-2). A port the system chose is no exception: a server first started on port
    // 0 is started again on the port it was given.
    if (!socket.setReuseAddr(true)) {
        socket.close(true);
        return socket;
    }
    if (!socket.bind(endpoint))
        return socket;
    if (type == ASocket::kStream && !socket.listen(-1))
        return socket;
    socket.getLocalAddr(endpoint, false);
    return socket;
}

void ListenerBase::shutdown() {
    QX::MutexLock hold(m_mutex);
    m_shutdown = true;
}

bool ListenerBase::shuttingDown() {
    QX::MutexLock hold(m_mutex);
    return m_shutdown;
}

Listener::Listener(const ISocket& socket, bool stream) : m_socket(socket), m_stream(stream) {
    if (!m_socket.getLocalAddr(m_endpoint, false)) {
        QX_LOG(AppLog::kError, "Net", "ListenerThread", "Listener",
               "Unable to get local address on Listener socket!");
        ListenerBase::shutdown();
        return;
    }
    start_undetached();
    m_started = true;
}

void Listener::shutdown() {
    ListenerBase::shutdown();
    if (!m_started)
        return;
    // A socket shut down reads as ready at once, listening or not: the thread's select returns and it sees
    // the flag. No network is needed for this (a connection to the loopback address fails while it is down,
    // and the thread would wait for ever). The thread closes the socket as it ends.
    Platform::socketShutdown(m_socket.descriptor());
}

void* Listener::run_undetached(void*) {
    bool failing = false;
    for (;;) {
        if (shuttingDown())
            break;
        if (!m_socket.valid()) {
            QX_LOG(AppLog::kCritical, "Net", "ListenerThread", "run_undetached",
                   "Listener SOCKET is INVALID_SOCKET.\n\tSOCKERRNO = " << ISocket::lastError());
            break;
        }
        const int ready = m_socket.select(ISocket::kReadable);
        if (shuttingDown())
            break;
        if (ready & ISocket::kInvalid) {
            QX_LOG(AppLog::kCritical, "Net", "ListenerThread", "run_undetached",
                   "Listener SOCKET is INVALID_SOCKET.\n\tSOCKERRNO = " << ISocket::lastError());
            break;
        }
        if (!(ready & ISocket::kReadable))
            continue;
        if (!m_stream) {
            // The method reads the waiting datagram (the default builds a Message from it) on this thread.
            CountedPointer<Connection> datagram(new DataGram(m_socket, true));
            if (shuttingDown())
                break;
            AcceptMethod method =
                GetAcceptMethod() ? GetAcceptMethod() : &ConnectionManager::defaultListenerDataGramMethod;
            method(datagram);
            continue;
        }
        ISocket accepted;
        Endpoint peer;
        const bool ok = m_socket.accept(accepted, peer);
        if (shuttingDown()) {
            if (ok)
                accepted.close(true);
            break;
        }
        if (ok) {
            CountedPointer<Connection> connection(new Connection(accepted, true, peer, Endpoint::empty));
            QX_LOG(AppLog::kDebug, "Net", "Listener", "run_undetached",
                   "New Connection: Host = " << connection->address().host
                                             << ", port = " << connection->address().port);
            AcceptMethod method =
                GetAcceptMethod() ? GetAcceptMethod() : &ConnectionManager::defaultListenerAcceptMethod;
            method(connection);
            failing = false;
        } else {
            const int error = ISocket::lastError();
            const bool outOfDescriptors = error == 24 || error == NetApp::socketErrorNumber(ENFILE);
            // Out of descriptors, the connection stays queued and the socket readable: one line per burst
            // and a pause, instead of a busy loop of lines.
            if (!(outOfDescriptors && failing))
                QX_LOG(AppLog::kCritical, "Net", "ListenerThread", "run_undetached",
                       "accept returned INVALID_SOCKET.\n\tPossible Cause: too many open sockets on "
                       "NT/9x,\n\tor "
                       "not enough available FDs on Unix.\nSOCKERRNO = "
                           << error);
            failing = outOfDescriptors;
            if (outOfDescriptors)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    m_socket.close(true);
    return nullptr;
}
