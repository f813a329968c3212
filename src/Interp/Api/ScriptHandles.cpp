#include "Interp/Api/ScriptHandles.h"

#include <atomic>

namespace {

std::atomic<ScriptHandles*> g_handles{nullptr};

} // namespace

void ScriptHandles::forget(const void* object) {
    if (object == nullptr)
        return;
    if (ScriptHandles* table = g_handles.load(std::memory_order_acquire))
        table->forgetObject(object);
}

void ScriptHandles::install(ScriptHandles* table) {
    g_handles.store(table, std::memory_order_release);
}

void ScriptHandles::uninstall(ScriptHandles* expected) {
    g_handles.compare_exchange_strong(expected, nullptr);
}

ScriptHandles* ScriptHandles::installed() {
    return g_handles.load(std::memory_order_acquire);
}
