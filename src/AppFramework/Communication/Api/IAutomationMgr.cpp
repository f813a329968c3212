#include "AppFramework/Communication/Api/IAutomationMgr.h"

#include "AppFramework/Utils/tPoint.h"
#include "Utils/Threads/Mutex.h"

namespace {

IAutomationMgr s_nullAutomationMgr;
IAutomationMgr* s_automationMgr = nullptr;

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
    s_automationMgr = manager;
}

IAutomationMgr& IAutomationMgr::installed() {
    return s_automationMgr != nullptr ? *s_automationMgr : s_nullAutomationMgr;
}
