// ConnectionWork: the worker of one server-side connection. It waits for data, reads a request under the
// connection's lock and has it dispatched (here, or on the interface's policy for asynchronous commands),
// until the connection ends, foreign bytes arrive or the connection manager shuts down; then it hands the
// connection back to the manager.
#pragma once

#include "Utils/Threads/Work.h"
#include "Utils/Values/SmartBody.h"

class Connection;
class ThreadPolicy;

class ConnectionWork : public Work {
public:
    // Seconds a worker with a thread of its own waits for data each time.
    static constexpr int kWaitSeconds = 30;

    // `rawHandler` (may be null) replaces request processing for connections of another protocol; when it
    // answers false the connection is served no more. A true `keepWorking` makes the worker stay with the
    // connection; otherwise it serves one request (pooled serving) and hands the connection back.
    // `policy`: the policy it is submitted to, whose queue a worker of one request looks at before it serves
    // a following one (null: looked up then). Not held: the policy outlives the items it runs.
    ConnectionWork(const CountedPointer<Connection>& connection, bool (*rawHandler)(Connection*),
                   bool keepWorking, ThreadPolicy* policy = nullptr);
    ~ConnectionWork() override;

    void start() override;
    bool continueWorking() override;
    // Logs "Disconnecting socket!" at level 3, disconnects and answers false.
    static bool defaultRawHandler(Connection* connection);

private:
    void processRequest();
    // A worker that hands its connection back after each request (pooled serving) first serves the next
    // request when it is already there or arrives within kFollowingWaitMicroseconds while no other work is
    // queued, at most kFollowingRequests times; counted in `served`. With other work queued it answers true
    // without looking: the next pass's protocol check, which does not wait, finds whether a request is
    // there.
    bool followingRequestReady(int& served);

    static constexpr int kFollowingRequests = 16;
    static constexpr long kFollowingWaitMicroseconds = 500;

    CountedPointer<Connection> m_connection;
    ThreadPolicy* m_policy;
    bool (*m_rawHandler)(Connection*);
    int m_wait;
    // The raw handler answered false.
    bool m_handlerDeclined = false;
    // The last protocol check found no bytes waiting.
    bool m_nothingWaiting = false;
};
