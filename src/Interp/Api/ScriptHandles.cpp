#include "Interp/Api/ScriptHandles.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

std::atomic<ScriptHandles*> g_handles{nullptr};
// Calls of forget or of a loan's end that may be using the installed table (objects die on any thread).
std::atomic<int32_t> g_using{0};

// Returns once no call that loaded the table before it was replaced is still using it.
void waitForUsers() {
    while (g_using.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

} // namespace

void ScriptHandles::forget(const void* object) {
    if (object == nullptr)
        return;
    // Counted while it may use the table: an uninstall waits for the calls that could still have seen it.
    g_using.fetch_add(1, std::memory_order_seq_cst);
    if (ScriptHandles* table = g_handles.load(std::memory_order_seq_cst))
        table->forgetObject(object);
    g_using.fetch_sub(1, std::memory_order_seq_cst);
}

void ScriptHandles::install(ScriptHandles* table) {
    g_handles.store(table, std::memory_order_seq_cst);
    waitForUsers();
}

void ScriptHandles::uninstall(ScriptHandles* expected) {
    if (g_handles.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst))
        waitForUsers();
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
    if (!m_made)
        return;
    g_using.fetch_add(1, std::memory_order_seq_cst);
    if (g_handles.load(std::memory_order_seq_cst) == m_table)
        m_table->forgetObject(m_object);
    g_using.fetch_sub(1, std::memory_order_seq_cst);
}
