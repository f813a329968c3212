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

ScriptHandles::Lent::Lent(const void* object, Kind kind) {
    if (object == nullptr)
        return;
    m_table = g_handles.load(std::memory_order_acquire);
    if (m_table == nullptr)
        return;
    m_object = object;
    m_table->lendObject(object, kind, m_made);
}

ScriptHandles::Lent::~Lent() {
    // Only a handle this guard gave out ends with it; the table may have been replaced meanwhile.
    if (m_made && g_handles.load(std::memory_order_acquire) == m_table)
        m_table->forgetObject(m_object);
}
