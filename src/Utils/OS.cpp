/*
 * Asks the system for the online processor count and keeps the first positive answer.
 */
#include "Utils/OS.h"

#include <atomic>

#include <syslog.h>
#include <unistd.h>

uint32_t OS::GetNumProcessors() {
    // Zero means not yet known, so a failed query is repeated on the next call.
    static std::atomic<uint32_t> cached{0};
    uint32_t count = cached.load(std::memory_order_relaxed);
    if (count != 0)
        return count;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online <= 0) {
        syslog(LOG_DEBUG, "%s", "Error retrieving processor count!");
        return 0;
    }
    count = static_cast<uint32_t>(online);
    cached.store(count, std::memory_order_relaxed);
    return count;
}
