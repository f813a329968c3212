// ConnectionLock: holds one lock of a connection, and one reference to it, for a scope (a request and its
// reply, a worker's use of a connection).
#pragma once

#include "Net/Transport/Connection.h"
#include "Utils/Values/SmartBody.h"

class ConnectionLock {
public:
    // Holds nothing.
    ConnectionLock() = default;
    // Takes a reference to the connection and locks it; null holds nothing.
    explicit ConnectionLock(const CountedPointer<Connection>& connection);
    // Unlocks and drops the reference.
    ~ConnectionLock();

    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

    // Releases what it holds (unlock, then the reference), then references and locks `connection` (null:
    // nothing).
    void guard(Connection* connection);

    Connection* connection() const noexcept { return m_connection.get(); }

private:
    void release();

    CountedPointer<Connection> m_connection;
};
