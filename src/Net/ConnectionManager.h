// ConnectionManager: the process-wide owner of the network connections. So far the part that connections
// call: the failure list of endpoints that recently failed. A manager installs itself when it is made; while
// none is installed (or it is shutting down), addToFailureList does nothing, so a Connection works without
// one.
#pragma once

#include <atomic>

class Endpoint;

class ConnectionManager {
public:
    ConnectionManager();
    virtual ~ConnectionManager();

    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // The installed manager, or null.
    static ConnectionManager* instance() noexcept { return sm_instance.load(std::memory_order_acquire); }

    // Marks an endpoint as failing: nothing while shutting down or without a manager; otherwise
    // incrementFailureCount(endpoint, true), and startFailureThread() when that answers a count. Exceptions
    // are logged at debug level, never passed on.
    static void addToFailureList(const Endpoint& endpoint);

    // Raises the endpoint's failure count (with `add`, an endpoint not on the list enters it) and answers the
    // new count, 0 when the endpoint is not (or no longer) on the list. Here: 0.
    virtual int incrementFailureCount(const Endpoint& endpoint, bool add);
    // Starts the retries of the failing endpoints. Here: nothing.
    virtual void startFailureThread();

    // Set when the manager starts to shut down; entry points that start work check it.
    static inline std::atomic<bool> sm_done{false};
    // Network tracing: extra debug lines of the secure channel (never with key material).
    static inline std::atomic<bool> sm_trace{false};

private:
    static inline std::atomic<ConnectionManager*> sm_instance{nullptr};
};
