// Listeners turn a listening socket into server-side connections. ListenerBase is a joinable thread with a
// shutdown flag and the accept method every new connection is handed to; Listener is one thread per listening
// socket, waiting in select on that socket alone: it accepts TCP connections, or hands a server DataGram over
// a UDP socket to its method whenever a datagram waits. createListenerSocket opens listening sockets.
#pragma once

#include <atomic>

#include "Net/Transport/ISocket.h"
#include "Net/Wire/Endpoint.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Values/SmartBody.h"

class Connection;

class ListenerBase : public QX::Thread {
public:
    using AcceptMethod = void (*)(CountedPointer<Connection>);

    ListenerBase();
    ~ListenerBase() override;

    // A socket of the type with SO_REUSEADDR, bound to the endpoint (empty host: every local address; port 0:
    // the system chooses) and, for TCP, listening; the bound address is written back into the
    // endpoint. Invalid on any failure (the socket is then closed).
    static ISocket createListenerSocket(Endpoint& endpoint, ASocket::Type type);

    virtual void shutdown();
    virtual void SetAcceptMethod(AcceptMethod method) { m_accept.store(method, std::memory_order_release); }
    virtual AcceptMethod GetAcceptMethod() { return m_accept.load(std::memory_order_acquire); }
    // Whether the thread was started (and so must be joined).
    bool started() const { return m_started; }

protected:
    bool shuttingDown();

    bool m_started = false;
    bool m_shutdown = false;
    QX::Mutex m_mutex;
    // Set by the manager while the thread may already run.
    std::atomic<AcceptMethod> m_accept{nullptr};
};

class Listener : public ListenerBase {
public:
    // Takes over the descriptor and starts the thread; without a local address the error "Unable to get local
    // address on Listener socket!" and nothing starts. `stream`: TCP; otherwise datagrams.
    Listener(const ISocket& socket, bool stream);

    // Sets the flag and wakes the thread: TCP with a connection of its own to 127.0.0.1 on the listener's
    // port, UDP with one byte sent there (a UDP socket without a port is closed instead).
    void shutdown() override;
    const Endpoint& endpoint() const { return m_endpoint; }

protected:
    void* run_undetached(void* arg) override;

private:
    ISocket m_socket;
    Endpoint m_endpoint;
    bool m_stream;
};
