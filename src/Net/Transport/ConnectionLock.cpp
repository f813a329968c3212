/*
 * Pairs the lock of a connection with its unlock, through a counted reference that keeps the
 * connection alive until release has unlocked it.
 */
#include "Net/Transport/ConnectionLock.h"

ConnectionLock::ConnectionLock(const CountedPointer<Connection>& connection) : m_connection(connection) {
    if (m_connection)
        m_connection->lock();
}

ConnectionLock::~ConnectionLock() {
    release();
}

void ConnectionLock::release() {
    if (m_connection) {
        m_connection->unlock();
        m_connection = nullptr;
    }
}

void ConnectionLock::guard(Connection* connection) {
    release();
    if (connection) {
        m_connection = connection; // a reference of our own
        m_connection->lock();
    }
}
