// WebDriverConnections: the automation server's accepted connections, for two things the connection manager
// does not do for it.
//
// The order of first requests. A client that sends several commands at once (selenium's action sequences: a
// pointer move, a press and a release, each on a connection of its own) expects them carried out in the
// order it sent them, but each connection is served on a thread of its own, and those threads race. The
// connections are numbered as they are accepted (the order the client opened them in), and a connection's
// first request, once read, waits for the first requests of the connections accepted before it that are
// under way: read or being read without a pause, or with bytes waiting to be read (at most `limit`). A
// connection that has said nothing, or whose request stopped coming in the middle, is waited for only within
// `burst` of its own acceptance, the time in which the connections a client opens at once bring their
// requests; after that it holds nobody up, now or later. Each connection's wait is thus its own: a silent
// client never stands in the way of the others. Later requests of a kept-alive connection wait for nobody:
// the client sent them after reading a reply.
//
// Silence. A connection that is idle (no request being read or served) longer than its read time-out is
// closed: its socket is shut down, which wakes whoever serves it (the handler then finds its end). A request
// being read is bounded by the reader itself.
//
// Any thread; the connections are held (counted) until their service ends or the roster is cleared.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "Utils/Values/SmartBody.h"

class Connection;

class WebDriverConnections {
public:
    using Clock = std::chrono::steady_clock;

    WebDriverConnections(std::chrono::milliseconds limit, std::chrono::milliseconds burst)
        : m_limit(limit), m_burst(burst) {}

    // The connection was accepted (listener thread, in accept order); it may be idle `idleLimit` at most.
    void accepted(const CountedPointer<Connection>& connection, std::chrono::milliseconds idleLimit);
    // Its handler started: a request is being read.
    void begin(Connection* connection);
    // The reader waits for bytes the request still lacks (true), or they came (false).
    void stalled(Connection* connection, bool stalled);
    // The request was read whole: waits, at most the limit, until the first requests of the connections
    // accepted before it that are under way were served; at once for a connection whose first request was
    // served. Connections silent or stalled beyond the burst after their acceptance are given up.
    void awaitTurn(Connection* connection);
    // The handler ended: the connection's first request counts as served; a connection that stays (`kept`)
    // is idle from now on, one that does not is forgotten.
    void finished(Connection* connection, bool kept);
    // Shuts down the sockets of the connections idle longer than their limit, and forgets connections that
    // were closed meanwhile; how many were shut down.
    size_t closeSilent(Clock::time_point now = Clock::now());
    // Forgets every connection (the server was taken down).
    void clear();

    // How many connections wait for their first request to be served; how many are known.
    size_t waiting();
    size_t size();

private:
    struct Entry {
        CountedPointer<Connection> connection;
        uint64_t number = 0;
        bool firstPending = true;
        bool busy = false;
        bool stalled = false;
        bool closing = false;
        Clock::time_point acceptedAt;
        Clock::time_point idleSince;
        std::chrono::milliseconds idleLimit{0};
    };
    // Whether an earlier connection is to be waited for now (the lock held; the socket is only polled).
    bool underWay(const Entry& entry, Clock::time_point now) const;

    const std::chrono::milliseconds m_limit;
    const std::chrono::milliseconds m_burst;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_last = 0;
    std::map<const Connection*, Entry> m_entries;
};
