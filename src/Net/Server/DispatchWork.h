// DispatchWork: hands one request to its interface, answers it (the reply values, the exception, or a
// not-found error), answers "ping" for every interface that does not, and records the statistics of each
// command. ThrottleWork sends a reply after a delay on the "low" policy.
#pragma once

#include <cstdint>

#include "Net/Server/Interface.h"
#include "Net/Wire/NetCmdStats.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/SmartBody.h"

class Connection;
class Request;
class VDictionary;

class DispatchWork : public Work {
public:
    static constexpr const char* cm_ThrottlePoolName = "low";

    // Takes over the request when `ownsRequest`. Its priority is the interface's for the request.
    DispatchWork(const CountedPointer<Interface>& iface, Request* request, bool ownsRequest);
    ~DispatchWork() override;

    void start() override;
    // Dispatches and answers; false when there was nothing to dispatch or the command was not found.
    bool handleRequest();
    // One on the calling thread.
    static bool HandleRequest(CountedPointer<Interface>& iface, Request* request, bool ownsRequest);

    static void Metrics(VDictionary& out);
    static void ClearMetrics();

    static NetCmdStats sm_commandStats;

private:
    Request* m_request;
    CountedPointer<Interface> m_interface;
    CountedPointer<Connection> m_connection;
    bool m_ownsRequest;
    // When the item was made: steady-clock microseconds.
    int64_t m_created;
};

class ThrottleWork : public Work {
public:
    ThrottleWork(const CountedPointer<Interface>& iface, Request* request, bool ownsRequest,
                 int delaySeconds);
    ~ThrottleWork() override;
    // Sleeps for the delay, then sends the reply.
    void start() override;

private:
    Request* m_request;
    CountedPointer<Interface> m_interface;
    CountedPointer<Connection> m_connection;
    bool m_ownsRequest;
    int m_delay;
};
