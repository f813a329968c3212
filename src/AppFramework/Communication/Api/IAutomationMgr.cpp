#include "AppFramework/Communication/Api/IAutomationMgr.h"

#include <atomic>

#include "AppFramework/Utils/tPoint.h"
#include "Utils/Threads/Mutex.h"

namespace {

IAutomationMgr s_nullAutomationMgr;
// Installed on the main thread at start-up, read from any thread (the automation server's workers serve
// requests from before the runtime is made).
std::atomic<IAutomationMgr*> s_automationMgr{nullptr};

} // namespace

IAutomationMgr::AutAction::AutAction(const QXString<char>& type, const QXString<char>& target,
                                     const tPoint<int>& from, const tPoint<int>& to)
    : m_type(type), m_target(target), m_offsetX(to.x - from.x), m_offsetY(to.y - from.y) {}

IAutomationMgr::AutAction::AutAction(const QXString<char>& type, const QXString<char>& target,
                                     uint32_t value1, uint32_t value2)
    : m_type(type), m_target(target), m_value1(value1), m_value2(value2) {}

IAutomationMgr::AutAction::AutAction(const QXString<char>& type, uint32_t value1)
    : m_type(type), m_value1(value1) {}

IAutomationMgr::~IAutomationMgr() = default;

QX::Mutex& IAutomationMgr::GetMutex() {
    // The null manager has no list to guard; its callers still get a mutex to hold.
    static QX::Mutex s_nullMutex;
    return s_nullMutex;
}

void IAutomationMgr::install(IAutomationMgr* manager) {
    s_automationMgr.store(manager, std::memory_order_release);
}

IAutomationMgr& IAutomationMgr::installed() {
    IAutomationMgr* manager = s_automationMgr.load(std::memory_order_acquire);
    return manager != nullptr ? *manager : s_nullAutomationMgr;
}
