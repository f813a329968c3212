/*
 * Forwards a request to the tunnel held in one process-wide atomic pointer, which install swaps.
 */
#include "Net/Wire/RequestTunnel.h"

#include <atomic>

#include "Utils/Values/IException.h"

namespace {
std::atomic<RequestTunnel*> s_requestTunnel{nullptr};
}

void RequestTunnel::Invoke(Request& request) {
    RequestTunnel* tunnel = s_requestTunnel.load(std::memory_order_acquire);
    if (!tunnel)
        throw IException(IException::netNotInitialized, "NetProxy instance not loaded.");
    tunnel->invoke(request);
}

RequestTunnel* RequestTunnel::install(RequestTunnel* tunnel) {
    // Release makes the finished tunnel visible to the acquire loads; acquire does the same for
    // the previous one handed back.
    return s_requestTunnel.exchange(tunnel, std::memory_order_acq_rel);
}

RequestTunnel* RequestTunnel::installed() {
    return s_requestTunnel.load(std::memory_order_acquire);
}
