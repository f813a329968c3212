/*
 * Keeps one process-wide lookup pointer and turns both a missing lookup and a null answer from it
 * into the same exception, so callers never receive a null Supervisor.
 */
#include "Supervisor/Host/ASupervisorHost.h"

#include <atomic>

#include "Utils/Values/IException.h"

namespace {
// Readers are not counted, so a lookup must outlive every call that has already loaded it, even
// after it is replaced.
std::atomic<ASupervisorHost::Lookup*> g_supervisorHostLookup{nullptr};

ASupervisorHost::Lookup& supervisorLookupOrThrow() {
    ASupervisorHost::Lookup* lookup = g_supervisorHostLookup.load(std::memory_order_acquire);
    if (!lookup)
        throw IException(IException::kSupervisorInstance, "No Supervisor is available.");
    return *lookup;
}

CountedPointer<ASupervisorHost> supervisorOrThrow(CountedPointer<ASupervisorHost> host) {
    if (!host)
        throw IException(IException::kSupervisorInstance, "No Supervisor is available.");
    return host;
}
} // namespace

void ASupervisorHost::installLookup(Lookup* lookup) {
    // Release pairs with the acquire load above: a thread that sees the pointer also sees the
    // lookup fully constructed.
    g_supervisorHostLookup.store(lookup, std::memory_order_release);
}

CountedPointer<ASupervisorHost> ASupervisorHost::forUser(unsigned userId) {
    return supervisorOrThrow(supervisorLookupOrThrow().forUser(userId));
}

CountedPointer<ASupervisorHost> ASupervisorHost::loggedIn() {
    return supervisorOrThrow(supervisorLookupOrThrow().loggedIn());
}
