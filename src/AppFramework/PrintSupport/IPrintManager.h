// IPrintManager: starts print jobs and keeps them, in the order they were started, until it is destroyed.
// The runtime makes one on first use (IRuntime::GetPrintMgr) through the factory installed with
// IPrintManager::Install.
#pragma once

#include <memory>
#include <vector>

#include "AppFramework/PrintSupport/Api/APrintManager.h"
#include "AppFramework/PrintSupport/IMultipagePrint.h"

// The holder of one job.
struct iPrintJob {
    std::unique_ptr<IMultipagePrint> m_print;
};

class IPrintManager : public APrintManager {
public:
    IPrintManager();
    ~IPrintManager() override;

    // Makes a job for the handler (which the job then owns) with zoom 100 and keeps it; silent prints at
    // once, otherwise through the print dialog (which confirms at once). The answer is whether a PDF was
    // written; the job stays listed either way. A null handler prints nothing.
    bool Print(IPrintJobHandler* handler, bool silent) override;
    // The page set-up dialog of a temporary printer: confirms at once.
    bool DoPageSetupDlg() override;

    const std::vector<std::unique_ptr<iPrintJob>>& GetJobs() const noexcept { return m_jobs; }

    // Installs the factory that makes this manager for the runtime.
    static void Install();

private:
    std::vector<std::unique_ptr<iPrintJob>> m_jobs;
};
