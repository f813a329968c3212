// ListenerPool: one thread for any number of TCP listening sockets that share one accept method. A socket
// monitor with a condition notifier watches the sockets; the pool thread waits on the condition, accepts one
// connection on every signalled socket and gives the sockets back to the monitor. At most one pool serves an
// accept method (the class-wide map, under its own lock).
#pragma once

#include <memory>

#include "Net/Server/Listener.h"

class ISocketMonitor;

class ListenerPool : public ListenerBase {
public:
    // Creates the monitor and starts the pool thread at once.
    ListenerPool();
    // Deletes the monitor (stopping its thread); the pool's listening sockets stay open. Leaves the map.
    ~ListenerPool() override;

    // Watches the socket (made non-blocking, so that an accept on a socket whose connection went away fails
    // instead of stopping the pool).
    void AddSocket(const ISocket& socket);
    // Takes the map entry of the new method (from another pool, too) and drops the entry of the old one.
    void SetAcceptMethod(AcceptMethod method) override;
    // The pool that serves the method, or null.
    static ListenerPool* GetPoolForMethod(AcceptMethod method);
    // Sets the flag and wakes the pool thread.
    void shutdown() override;
    ISocketMonitor& monitor() { return *m_monitor; }

protected:
    void* run_undetached(void* arg) override;

private:
    std::unique_ptr<ISocketMonitor> m_monitor;
};
