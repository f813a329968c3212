#include "AppFramework/Communication/Api/IAutomationMgr.h"

namespace {

IAutomationMgr s_nullAutomationMgr;
IAutomationMgr* s_automationMgr = nullptr;

} // namespace

IAutomationMgr::~IAutomationMgr() = default;

void IAutomationMgr::install(IAutomationMgr* manager) {
    s_automationMgr = manager;
}

IAutomationMgr& IAutomationMgr::installed() {
    return s_automationMgr != nullptr ? *s_automationMgr : s_nullAutomationMgr;
}
