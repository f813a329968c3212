// APrintManager: what the runtime and the script bindings ask of printing: print a job handler's document,
// and the page set-up dialog. The runtime makes its one manager on first use through the installed factory;
// the print library installs the real one at start-up. Until then the null manager prints nothing: Print
// throws an IException and leaves the handler with its caller, DoPageSetupDlg answers false.
#pragma once

class IPrintJobHandler;

class APrintManager {
public:
    using Factory = APrintManager* (*)();

    virtual ~APrintManager();

    // Prints the handler's document, which the manager then owns; `silent` skips the print dialog.
    virtual bool Print(IPrintJobHandler* handler, bool silent) = 0;
    virtual bool DoPageSetupDlg() = 0;

    // The factory the runtime makes its manager with; null puts the null manager's back.
    static void install(Factory factory);
    // A new manager from the installed factory (the caller owns it).
    static APrintManager* create();
};
