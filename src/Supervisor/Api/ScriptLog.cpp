/*
 * Publishes the script log through an atomic pointer; release and acquire make its setup visible
 * to readers, and null selects a silent log.
 */
#include "Supervisor/Api/ScriptLog.h"

#include <atomic>

namespace supapi {

namespace {
std::atomic<ScriptLog*> g_scriptLog{nullptr};
} // namespace

ScriptLog::~ScriptLog() = default;

void ScriptLog::install(ScriptLog* log) {
    g_scriptLog.store(log, std::memory_order_release);
}

ScriptLog& ScriptLog::installed() {
    static ScriptLog nullLog;
    ScriptLog* log = g_scriptLog.load(std::memory_order_acquire);
    return log != nullptr ? *log : nullLog;
}

} // namespace supapi
