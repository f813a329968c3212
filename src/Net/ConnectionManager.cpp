/*
 * Keeps one process-wide pointer to the manager made last and passes endpoint failures to its
 * virtual hooks, which here count and start nothing.
 */
#include "Net/ConnectionManager.h"

#include "Net/Endpoint.h"
#include "Utils/Log/AppLog.h"

ConnectionManager::ConnectionManager() {
    sm_instance.store(this, std::memory_order_release);
    sm_done.store(false, std::memory_order_relaxed);
}

ConnectionManager::~ConnectionManager() {
    ConnectionManager* self = this;
    // Clears the pointer if it still names this manager, so destroying an older manager leaves a
    // newer one installed.
    sm_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void ConnectionManager::addToFailureList(const Endpoint& endpoint) {
    ConnectionManager* manager = instance();
    if (!manager || sm_done.load(std::memory_order_relaxed))
        return;
    try {
        // The base hook answers 0, so the retries wait for an override that counts.
        if (manager->incrementFailureCount(endpoint, true) != 0)
            manager->startFailureThread();
    } catch (...) {
        QX_LOG(AppLog::kDebug, "Net", "ConnectionManager", "addToFailureList",
               "Couldn't call incrementFailureCount. ConnectionManager::sm_instance might be invalid.");
    }
}

int ConnectionManager::incrementFailureCount(const Endpoint&, bool) {
    return 0;
}

void ConnectionManager::startFailureThread() {}
