/*
 * Passes each non-null text to the installed sink, or to syslog when none is set.
 */
#include "Platform/SystemLog.h"

#include <atomic>

#include <syslog.h>

namespace Platform {

namespace {
std::atomic<SystemLogSink> g_sink{nullptr};
} // namespace

void writeSystemLog(const char* text) {
    if (text == nullptr)
        return;
    if (const SystemLogSink sink = g_sink.load(std::memory_order_acquire)) {
        sink(text);
        return;
    }
    ::syslog(LOG_USER | LOG_DEBUG, "%s", text);
}

void setSystemLogSink(SystemLogSink sink) {
    // Pairs with the acquire load in writeSystemLog, which may run on another thread.
    g_sink.store(sink, std::memory_order_release);
}

} // namespace Platform
