// The login controller's state, shared between the controller and its background login item (private to the
// controller's sources).
#pragma once

#include <cstdint>

#include "AppFramework/Communication/IUserLoggedIn.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"

struct IUserLoggedIn::Core {
    Core(IRuntime* runtime, IAppFrameworkConfigurationData* config, GetOpt* options)
        : m_runtime(runtime), m_config(config), m_options(options) {}

    // Guards every field below; re-entrant for its owner.
    mutable QX::Mutex m_mutex;
    // Signalled when m_loginBusy is cleared.
    QX::Condition m_loginDone{m_mutex};
    // Posted and not finished.
    bool m_loginBusy = false;
    // Started (past its first check of m_shuttingDown) and not finished: what the destructor waits for.
    bool m_loginRunning = false;
    bool m_shuttingDown = false;
    bool m_sharingAccount = false;
    IUserConfigurationData m_userConfig;
    IRuntime* const m_runtime;
    IAppFrameworkConfigurationData* const m_config;
    GetOpt* const m_options;
    uint32_t m_userOid = 0;
    // The controller while it lives, for its listeners; null once it is destroyed.
    IUserLoggedIn* m_owner = nullptr;
};

namespace userlogin {

// Posts "Login"/"Status" with the percent and the text.
void postStatus(int percent, const char* status);
// The login client is one session over one connection, and its login rewrites the connection manager's
// location: the controllers' server calls (logins, the rights' refresh, the logoff after a failed
// initialisation, the relay set-up) go one at a time. Never held while a controller's lock is taken.
QX::Mutex& serverCalls();
// One of the destructor's sleeps while a login runs (the installed sleep, or a wait on the login's end of at
// most 100 ms); the lock is not held.
void waitSleep(IUserLoggedIn::Core& core);
// Starts the tool "Supervisor" when the runtime runs none.
void startSupervisorTool(IRuntime* runtime);
// Standard Base64 decoded with Crypto++; characters outside the alphabet (a CR, the fill) are skipped.
QXString<char> fromBase64(const QXString<char>& text);

} // namespace userlogin
