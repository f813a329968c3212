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
    // Key shortcuts were installed for the learner logged in (the runtime's manager holds them until the
    // session ends).
    bool m_shortcutsInstalled = false;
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
// At a login the server accepted, before the learner's engine is made: ends the engines an ended session left
// registered (logged as the login finds them), so that the new session starts clean.
void endStaleEngines(unsigned userId, const char* function);
// What a learner's session holds beside the controller's fields, ended as a log-off ends it and as a login
// undone after the server accepted the learner must: the learner's engine shut down (her data saved and her
// event log's last records stored while the server's session is still open), and, on the main thread, the
// session's mail box with its jobs. The caller closes the server's session afterwards.
void endSessionState(IRuntime* runtime, unsigned userId);
// Standard Base64 decoded with Crypto++; characters outside the alphabet (a CR, the fill) are skipped.
QXString<char> fromBase64(const QXString<char>& text);

} // namespace userlogin
