/*
 * Hooks the manager into the runtime's factory and runs a print request as build, store, then
 * print.
 */
#include "AppFramework/PrintSupport/IPrintManager.h"

namespace {

APrintManager* makePrintManager() {
    return new IPrintManager;
}

} // namespace

IPrintManager::IPrintManager() = default;

IPrintManager::~IPrintManager() = default;

void IPrintManager::Install() {
    APrintManager::install(&makePrintManager);
}

bool IPrintManager::Print(IPrintJobHandler* handler, bool silent) {
    if (handler == nullptr)
        return false;
    auto job = std::make_unique<iPrintJob>();
    job->m_print = std::make_unique<IMultipagePrint>(handler);
    IMultipagePrint& print = *job->m_print;
    print.SetZoom(100);
    // The move hands over the holder, not the print object it points to, so `print` stays valid
    // for the call below.
    m_jobs.push_back(std::move(job));
    return silent ? print.StartPrintJob() : print.ShowPrintDlg();
}

bool IPrintManager::DoPageSetupDlg() {
    IPrinter printer;
    return printer.ShowPageSetupDlg(0);
}
