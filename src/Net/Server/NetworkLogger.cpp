/*
 * Sends log lines to a remote host through connections obtained from ConnectionManager.
 * NetworkLogger does the sending, and NetworkLogQueue filters lines before they reach the
 * background logger. Both consult one per-thread flag, so lines logged by other threads meanwhile
 * are unaffected.
 */
#include "Net/Server/NetworkLogger.h"

#include <memory>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/Request.h"

namespace {
// Set while this thread sends a line: whatever the sending logs is not sent again.
thread_local bool networkLoggerSending = false;
} // namespace

NetworkLogger::NetworkLogger(const Endpoint& destination, int32_t levelMask, int32_t formatFlags)
    : ALogger(levelMask, formatFlags), m_destination(destination) {}

bool NetworkLogger::logMsg(int32_t, const QXString<char>& line) {
    if (networkLoggerSending)
        return false;
    // Set before the connection is looked up, because connecting logs lines as well. Every path
    // after this must reach the reset below, or the thread would stop sending for good.
    networkLoggerSending = true;
    bool sent = false;
    try {
        ConnectionManager* manager = ConnectionManager::instance();
        CountedPointer<Connection> connection =
            manager ? manager->connection(m_destination, true, Connection::cm_interfaceConnectTimeout)
                    : CountedPointer<Connection>();
        if (connection) {
            std::unique_ptr<Request> request(connection->request("NetLog", "logMsg"));
            Endpoint sender;
            manager->getListenerEndpoint(sender, QXString<char>());
            *request << sender << line;
            request->invoke(false, true);
            sent = true;
        }
    } catch (...) {
        // Logging the failure would feed this destination again; `sent` is still false here.
    }
    networkLoggerSending = false;
    return sent;
}

bool NetworkLogger::logMsgCopy(int32_t level, QXString<char> line) {
    return logMsg(level, line);
}

bool NetworkLogQueue::logMsg(int32_t level, const QXString<char>& line) {
    // True here, unlike the false of NetworkLogger::logMsg(), because the queue must not look like
    // a failed destination.
    if (networkLoggerSending)
        return true;
    return BackgroundLogger::logMsg(level, line);
}
