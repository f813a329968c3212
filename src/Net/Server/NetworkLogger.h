// NetworkLogger: a log destination that sends each line to another host as a one-way "NetLog"/"logMsg"
// request: this installation's listener endpoint, then the formatted line. Lines the sending itself logs
// (on the same thread) are never sent, so a destination taking the "Net" category cannot feed itself.
#pragma once

#include "Net/Wire/Endpoint.h"
#include "Utils/Log/ALogger.h"
#include "Utils/Log/BackgroundLogger.h"

class NetworkLogger : public ALogger {
public:
    NetworkLogger(const Endpoint& destination, int32_t levelMask, int32_t formatFlags);
    ~NetworkLogger() override = default;

    // True when the line was sent; false without a connection, on any failure, and for a line logged while
    // this thread is sending one.
    bool logMsg(int32_t level, const QXString<char>& line) override;
    bool logMsgCopy(int32_t level, QXString<char> line) override;

    const Endpoint& destination() const noexcept { return m_destination; }

private:
    Endpoint m_destination;
};

// The network destination as registered: a BackgroundLogger over a NetworkLogger, which takes no line
// logged by a thread while it sends one (such a line is dropped, reported as written so the destination
// stays registered).
class NetworkLogQueue : public BackgroundLogger {
public:
    // Adopts the caller's reference to `target`.
    explicit NetworkLogQueue(NetworkLogger* target) : BackgroundLogger(target) {}
    bool logMsg(int32_t level, const QXString<char>& line) override;
};
