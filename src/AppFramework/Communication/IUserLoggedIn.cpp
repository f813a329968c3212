// IUserLoggedIn: construction, the login starts, the background and the remote login, the main-thread
// message, the key shortcuts and the accessors.
#include "AppFramework/Communication/IUserLoggedIn.h"

#include <exception>
#include <utility>

#include "AppFramework/Communication/INetwork.h"
#include "AppFramework/Communication/IUserLoggedInCore.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Api/ScriptHandles.h"
#include "NetClient/EmailClient.h"
#include "NetClient/IAdmin.h"
#include "Supervisor/Api/LoginSupervisor.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

const char* const g_szUserConfigSection = "UserConfig";

#define LOGIN_LOG(level, function, text) QX_LOG(level, "Supervisor", "IUserLoggedIn", function, text)

namespace userlogin {

void postStatus(int percent, const char* status) {
    CountedPointer<VDictionary> values(new VDictionary);
    (*values)["percent"] = IVariant(static_cast<int32_t>(percent));
    (*values)["status"] = IVariant(status);
    IThreadMessage::Post(IUserLoggedIn::GetLoginMsgClass(), UniqueString::Get("Status"), IVariant(values));
}

QX::Mutex& serverCalls() {
    static QX::Mutex lock;
    return lock;
}

void startSupervisorTool(IRuntime* runtime) {
    if (runtime != nullptr && runtime->isToolRunning("Supervisor") == nullptr)
        runtime->RunTool("Supervisor", nullptr);
}

} // namespace userlogin

namespace {

using userlogin::postStatus;
using userlogin::serverCalls;

constexpr int kOutcomeOfAnswer[] = {
    IUserLoggedIn::kLoggedIn,   IUserLoggedIn::kAuthFailure,  IUserLoggedIn::kDupLogin,
    IUserLoggedIn::kNetFailure, IUserLoggedIn::kDisabled,     IUserLoggedIn::kNoClass,
    IUserLoggedIn::kRestricted, IUserLoggedIn::kInvalidToken, IUserLoggedIn::kSsoConfig,
};
const char* const kAnswerNames[] = {"loginOk", "authFailure", "dupLogin",     "netFailure", "disabled",
                                    "noClass", "restricted",  "invalidToken", "ssoConfig"};

// A login needs the domain: when start-up's peer query has not answered yet, its answer is waited for (the
// query takes two seconds; the limit only guards against a query that never ends).
QXString<char> defaultDomain(const IUserLoggedIn::Core& core) {
    if (core.m_config == nullptr)
        return "demo";
    if (!INetwork::waitForDomain(std::chrono::seconds(10)))
        LOGIN_LOG(AppLog::kWarning, "defaultDomain",
                  "The domain is still unknown; logging in to the default");
    return core.m_config->findValue(g_szUserConfigSection, "DefaultDomain", IVariant("demo")).toString();
}

} // namespace

IUserLoggedIn::IUserLoggedIn(IRuntime* runtime, IAppFrameworkConfigurationData* config, GetOpt* options)
    : m_core(std::make_shared<Core>(runtime, config, options)) {
    m_core->m_owner = this;
    m_msgHandler.RegisterFor(GetAdminMsgClass());
    fillCiphers(config != nullptr ? config->dataDir() : QXString<char>());
}

IUserLoggedIn::~IUserLoggedIn() {
    LOGIN_LOG(AppLog::kDebug, "~IUserLoggedIn", "Entering Destructor.");
    // A script still holding this controller's handle (one "logOut" replaced) reaches nothing from now on.
    ScriptHandles::forget(this);
    Core& core = *m_core;
    bool running = false;
    {
        QX::MutexLock hold(core.m_mutex);
        core.m_shuttingDown = true;
        running = core.m_loginRunning;
    }
    // A login that has begun ends within its next lock point; one still queued returns when it starts (it
    // holds the shared state, never this controller). After 100 sleeps the log-off goes on regardless.
    for (int count = 0; running && count < 100; ++count) {
        userlogin::waitSleep(core);
        QX_LOG(AppLog::kDebug, "", "IUserLoggedIn", "~IUserLoggedIn",
               "Waiting for background thread to die. Count = " << count);
        QX::MutexLock hold(core.m_mutex);
        running = core.m_loginRunning;
    }
    bool loggedIn = false;
    {
        QX::MutexLock hold(core.m_mutex);
        loggedIn = core.m_userOid != 0;
    }
    // The log-off runs outside the shared state's lock (see LogoutUser).
    if (loggedIn) {
        // Nothing may leave a destructor: a failed write or Supervisor shutdown still lets the controller go.
        try {
            LogoutUser();
        } catch (const IException& e) {
            LOGIN_LOG(AppLog::kWarning, "~IUserLoggedIn", "Caught " << e << " while logging the user off.");
        } catch (...) {
            LOGIN_LOG(AppLog::kWarning, "~IUserLoggedIn",
                      "Caught unknown exception while logging the user off.");
        }
    }
    {
        QX::MutexLock hold(core.m_mutex);
        if (loggedIn)
            core.m_userOid = 0;
        core.m_owner = nullptr;
    }
    m_msgHandler.UnregisterFor(GetAdminMsgClass());
    LOGIN_LOG(AppLog::kDebug, "~IUserLoggedIn", "Leaving Destructor.");
}

// --- class-wide names
// ---------------------------------------------------------------------------------------

const QXString<char>* IUserLoggedIn::GetAdminMsgClass() {
    return UniqueString::Get("IAdmin");
}

const QXString<char>* IUserLoggedIn::GetLoginMsgClass() {
    return UniqueString::Get("Login");
}

const QXString<char>* IUserLoggedIn::GetMsgCommandLogoff() {
    return UniqueString::Get("Logoff");
}

const INotificationReason& IUserLoggedIn::GetPreDownloadFirstActivityReason() {
    static const INotificationReason reason("PreDownloadFirstActivity");
    return reason;
}

// --- starting a login
// ---------------------------------------------------------------------------------------

void IUserLoggedIn::postLogin() {
    ThreadManager::GetThreadPolicy()->submit(new IBackgroundWork(
        new FuncHandleGA1(&IUserLoggedIn::doRealLogin, m_core), "IUserLoggedIn::LoginUser"));
    m_core->m_loginBusy = true;
}

void IUserLoggedIn::endPreviousSession() {
    unsigned previous = 0;
    {
        QX::MutexLock hold(m_core->m_mutex);
        if (m_core->m_shuttingDown)
            return;
        previous = m_core->m_userOid;
    }
    if (previous == 0)
        return;
    LOGIN_LOG(AppLog::kInfo, "endPreviousSession",
              "A login starts while user " << previous << " is logged in: that session ends first.");
    LogoutUser();
}

int IUserLoggedIn::LoginUser(const QXString<char>& name, const QXString<char>& password,
                             const QXString<char>& domain) {
    endPreviousSession();
    Core& core = *m_core;
    QX::MutexLock hold(core.m_mutex);
    if (core.m_shuttingDown)
        return 0;
    core.m_userOid = 0;
    userlogin::startSupervisorTool(core.m_runtime);
    if (!core.m_userConfig.m_ssoToken.empty())
        return LoginSSOUser(QXString<char>(core.m_userConfig.m_ssoToken));
    IUserConfigurationData& record = core.m_userConfig;
    record.m_userName = name;
    record.m_password = password;
    record.m_domain = domain;
    IAdmin::parseUser(record.m_userName, record.m_domain);
    if (record.m_domain.empty())
        record.m_domain = !domain.empty() ? domain : defaultDomain(core);
    postLogin();
    return 0;
}

int IUserLoggedIn::LoginSSOUser(const QXString<char>& token) {
    endPreviousSession();
    Core& core = *m_core;
    QX::MutexLock hold(core.m_mutex);
    if (core.m_shuttingDown)
        return 0;
    core.m_userOid = 0;
    userlogin::startSupervisorTool(core.m_runtime);
    core.m_userConfig.m_ssoToken = token;
    core.m_userConfig.m_autoLogin = true;
    if (core.m_userConfig.m_domain.empty())
        core.m_userConfig.m_domain = defaultDomain(core);
    postLogin();
    return 0;
}

// --- the background login
// -----------------------------------------------------------------------------------

void IUserLoggedIn::doRealLogin(std::shared_ptr<Core> shared) {
    Core& core = *shared;
    QXString<char> name, password, domain, token;
    bool sharing = false;
    {
        QX::MutexLock hold(core.m_mutex);
        if (core.m_shuttingDown) {
            core.m_loginBusy = false;
            core.m_loginDone.broadcast();
            return;
        }
        core.m_loginRunning = true;
        name = core.m_userConfig.m_userName;
        password = core.m_userConfig.m_password;
        domain = core.m_userConfig.m_domain;
        token = core.m_userConfig.m_ssoToken;
        sharing = core.m_sharingAccount;
    }
    LOGIN_LOG(AppLog::kDebug, "doRealLogin",
              "Calling IAdmin::login(), userName = '" << name << "', domain = '" << domain << "'");
    postStatus(10, "Validating user name and password...");

    int outcome = kUnexpected;
    int answer = -1;
    IAdmin* admin = IAdmin::instance();
    try {
        if (!sharing && !token.empty()) {
            // The token is used once: gone from the record and from every layer of the configuration
            // before the server sees it.
            QX::MutexLock hold(core.m_mutex);
            core.m_userConfig.m_ssoToken.clear();
            if (core.m_config != nullptr && core.m_config->getConfigFile() != nullptr) {
                QX::ConfigChain* chain = core.m_config->getConfigFile();
                chain->erase(g_szUserConfigSection, "SSOToken", true);
                chain->erase(g_szUserConfigSection, "SSOToken", false);
            }
        }
        QX::MutexLock calls(serverCalls());
        if (sharing) {
            answer = admin->authenticate(name, password, domain, "Sharing Account (ActiveX)")
                         ? IAdmin::loginOk
                         : IAdmin::netFailure;
        } else if (!token.empty()) {
            answer = admin->login(token);
        } else {
            answer = admin->login(name, password, domain);
        }
    } catch (const IException& e) {
        LOGIN_LOG(AppLog::kError, "doRealLogin",
                  "Caught " << e << " while calling IAdmin::instance().login(" << name << ")");
    } catch (...) {
        LOGIN_LOG(AppLog::kCritical, "doRealLogin",
                  "Caught unknown exception while calling IAdmin::instance().login(" << name << ")");
    }
    password.clear();

    if (answer >= 0) {
        // The learner the server accepted, until her login has run its course (undone or not).
        unsigned accepted = 0;
        try {
            if (answer <= IAdmin::ssoConfig) {
                outcome = kOutcomeOfAnswer[answer];
                LOGIN_LOG(AppLog::kDebug, "doRealLogin",
                          "IAdmin::login returned " << kAnswerNames[answer] << ".");
            } else {
                outcome = kUnexpected;
                LOGIN_LOG(
                    AppLog::kError, "doRealLogin",
                    "IAdmin::login returned unknown return code! Please investigate. Perhaps you need a new "
                    "runtime.");
            }
            if (answer == IAdmin::loginOk) {
                const unsigned userId = admin->authToken().user;
                {
                    QX::MutexLock hold(core.m_mutex);
                    core.m_userOid = userId;
                }
                accepted = userId;
                userlogin::endStaleEngines(userId, "doRealLogin");
                {
                    QX::MutexLock calls(serverCalls());
                    admin->checkAuth("dummy", false);
                }
                IThreadMessage::Post(GetAdminMsgClass(), UniqueString::Get("LoadDef0"), IVariant());
                // An exception out of the initialisation fails it like any other failure: the user is logged
                // off the server again rather than left logged in without a curriculum.
                try {
                    outcome = doPostLoginInit(core);
                } catch (const IException& e) {
                    LOGIN_LOG(AppLog::kCritical, "doRealLogin", "Caught " << e << ", while trying to login.");
                    outcome = kUnexpected;
                } catch (...) {
                    LOGIN_LOG(AppLog::kCritical, "doRealLogin",
                              "Caught unknown exception, while trying to login.");
                    outcome = kUnexpected;
                }
                if (outcome != kLoggedIn) {
                    LOGIN_LOG(
                        AppLog::kWarning, "doRealLogin",
                        "Post login initialization failed. Logging off of the network. Code = " << outcome);
                    undoLogin(core, userId, "doRealLogin");
                }
                accepted = 0;
                LOGIN_LOG(AppLog::kDebug, "doRealLogin", "finished doPostLoginInit ().");
            }
        } catch (const IException& e) {
            LOGIN_LOG(AppLog::kCritical, "doRealLogin", "Caught " << e << ", while trying to login.");
            outcome = kUnexpected;
        } catch (...) {
            LOGIN_LOG(AppLog::kCritical, "doRealLogin", "Caught unknown exception, while trying to login.");
            outcome = kUnexpected;
        }
        // A step between the server's yes and the initialisation failed (ending an earlier session's engines,
        // the rights check): the login is undone as one whose initialisation failed.
        if (accepted != 0) {
            LOGIN_LOG(AppLog::kWarning, "doRealLogin",
                      "The login failed after the server accepted user " << accepted << ": it is undone.");
            undoLogin(core, accepted, "doRealLogin");
        }
    }

    postStatus(100, "Login complete.");
    if (outcome != kLoggedIn)
        postLoginFailure(outcome, answer, answer == IAdmin::loginOk ? outcome : -1, sharing);
    IThreadMessage::Post(GetAdminMsgClass(), UniqueString::Get("LoadDef"),
                         IVariant(static_cast<int32_t>(outcome)));
    QX::MutexLock hold(core.m_mutex);
    core.m_loginBusy = false;
    core.m_loginRunning = false;
    core.m_loginDone.broadcast();
    LOGIN_LOG(AppLog::kDebug, "doRealLogin", "finished doRealLogin ().");
}

// --- a login undone
// ----------------------------------------------------------------------------------------

void IUserLoggedIn::undoLogin(Core& core, unsigned userId, const char* function) {
    // As a log-off: the session's state ends while the server's session is still open (the learner's data
    // and her last event-log records go up under it), then the server's session closes.
    userlogin::endSessionState(core.m_runtime, userId);
    try {
        QX::MutexLock calls(serverCalls());
        IAdmin::instance()->logoff();
    } catch (const IException& e) {
        LOGIN_LOG(AppLog::kError, function, "Caught " << e << " while calling IAdmin::instance().logoff()");
    } catch (...) {
        LOGIN_LOG(AppLog::kError, function, "Caught unknown exception while attempting logoff.");
    }
    QX::MutexLock hold(core.m_mutex);
    core.m_userOid = 0;
}

// --- the remote login
// ---------------------------------------------------------------------------------------

int IUserLoggedIn::RemoteLoginUser(const QXString<char>& name, const QXString<char>& password,
                                   const QXString<char>& domain) {
    endPreviousSession();
    Core& core = *m_core;
    {
        // The controller's lock guards its fields only, as in the login from the scene: the login below
        // loads the learner's engine, which registers message handlers and so waits for the message queue,
        // while a handler of this controller that the main thread is running waits for this lock.
        QX::MutexLock hold(core.m_mutex);
        if (core.m_shuttingDown)
            return 1;
        core.m_userOid = 0;
        core.m_userConfig.m_userName = name;
        core.m_userConfig.m_password = password;
        core.m_userConfig.m_domain = domain;
    }
    userlogin::startSupervisorTool(core.m_runtime);
    int answer = -1;
    // The learner the server accepted, until her login has run its course (undone or not).
    unsigned accepted = 0;
    try {
        postStatus(10, "Validating user name and password...");
        IAdmin* admin = IAdmin::instance();
        {
            QX::MutexLock calls(serverCalls());
            answer = admin->login(name, password, domain);
        }
        if (answer == IAdmin::loginOk) {
            const unsigned userOid = admin->authToken().user;
            {
                QX::MutexLock hold(core.m_mutex);
                core.m_userOid = userOid;
            }
            accepted = userOid;
            userlogin::endStaleEngines(userOid, "RemoteLoginUser");
            {
                QX::MutexLock calls(serverCalls());
                admin->checkAuth("dummy", false);
            }
            IThreadMessage::Post(GetAdminMsgClass(), UniqueString::Get("LoadDef0"), IVariant());
            int result = kUnexpected;
            try {
                result = doPostLoginInit(core);
            } catch (const IException& e) {
                LOGIN_LOG(AppLog::kCritical, "RemoteLoginUser", "Caught " << e << ", while trying to login.");
            } catch (...) {
                LOGIN_LOG(AppLog::kCritical, "RemoteLoginUser",
                          "Caught unknown exception, while trying to login.");
            }
            // A learner left logged in without her curriculum would block the next login: the session the
            // server opened is ended again, and the remote controller is told the login did not work.
            if (result != kLoggedIn) {
                LOGIN_LOG(AppLog::kWarning, "RemoteLoginUser",
                          "Post login initialization failed. Logging off of the network. Code = " << result);
                undoLogin(core, userOid, "RemoteLoginUser");
                answer = IAdmin::netFailure;
            }
            accepted = 0;
        }
        postStatus(100, "Login complete.");
    } catch (const IException& e) {
        LOGIN_LOG(AppLog::kError, "RemoteLoginUser",
                  "Caught " << e << " while calling IAdmin::instance().login(" << name << ")");
    } catch (...) {
        LOGIN_LOG(AppLog::kCritical, "RemoteLoginUser",
                  "Caught unknown exception while calling IAdmin::instance().login(" << name << ")");
    }
    // A step between the server's yes and the initialisation failed: the login is undone, and the remote
    // controller is told it did not work.
    if (accepted != 0) {
        LOGIN_LOG(AppLog::kWarning, "RemoteLoginUser",
                  "The login failed after the server accepted user " << accepted << ": it is undone.");
        undoLogin(core, accepted, "RemoteLoginUser");
        answer = IAdmin::netFailure;
    }
    return answer < 0 ? IAdmin::authFailure : answer;
}

// --- main thread
// ----------------------------------------------------------------------------------------------

bool IUserLoggedIn::HandleThreadMessage(const CountedPointer<IThreadMessage>& message) {
    if (!message || message->className() != GetAdminMsgClass())
        return false;
    if (message->messageName() == UniqueString::Get("LoadDef") &&
        message->argument().toInt32() != kLoggedIn) {
        // A login that did not succeed, perhaps undone after the server accepted it: what the main thread
        // holds for its learner goes here, on the main thread (the shortcuts installed at its "LoadDef0", a
        // mail box a script made meanwhile).
        bool nobody = false;
        bool installed = false;
        {
            QX::MutexLock hold(m_core->m_mutex);
            nobody = m_core->m_userOid == 0;
            installed = nobody && std::exchange(m_core->m_shortcutsInstalled, false);
        }
        if (installed && m_core->m_runtime != nullptr)
            m_core->m_runtime->GetKeyShortcuts().Clear();
        if (nobody)
            EmailClient::EndSession();
        return false;
    }
    if (message->messageName() != UniqueString::Get("LoadDef0"))
        return false;
    writeUserConfigData();
    readKeyShortcuts();
    return true;
}

bool IUserLoggedIn::readKeyShortcuts() {
    Core& core = *m_core;
    QX::MutexLock hold(core.m_mutex);
    if (core.m_userOid == 0 || core.m_config == nullptr || core.m_config->getConfigFile() == nullptr)
        return false;
    // An earlier learner's shortcuts left for the main thread to remove (her session ended on another
    // thread).
    if (core.m_runtime != nullptr && std::exchange(core.m_shortcutsInstalled, false))
        core.m_runtime->GetKeyShortcuts().Clear();
    QX::ConfigChain* chain = core.m_config->getConfigFile();
    const VDictionary* section = chain->findSection("KeyShortcuts");
    if (section == nullptr) {
        if (core.m_runtime == nullptr || !core.m_runtime->isUserUs())
            return false;
        // An internal user's two authoring shortcuts are hers for this session only: written into the
        // configuration they would reach every later learner of this computer.
        for (const char* text : {"<Ctrl-e>  RoutingPathToClipboard", "<Ctrl-r>  RunAuthoringTool"}) {
            QXString<char> definition(text);
            core.m_runtime->GetKeyShortcuts().AddShortcut(definition);
        }
        core.m_shortcutsInstalled = true;
        return true;
    }
    if (core.m_runtime == nullptr)
        return false;
    for (const auto& entry : *section) {
        QXString<char> definition = entry.first;
        core.m_runtime->GetKeyShortcuts().AddShortcut(definition);
    }
    core.m_shortcutsInstalled = true;
    return true;
}

// --- accessors
// ----------------------------------------------------------------------------------------------

bool IUserLoggedIn::IsLoggedIn() const {
    QX::MutexLock hold(m_core->m_mutex);
    return m_core->m_userOid != 0;
}

bool IUserLoggedIn::IsLoginBusy() const {
    QX::MutexLock hold(m_core->m_mutex);
    return m_core->m_loginBusy;
}

bool IUserLoggedIn::IsSharingAccount() const {
    QX::MutexLock hold(m_core->m_mutex);
    return m_core->m_sharingAccount;
}

IUserConfigurationData IUserLoggedIn::GetUserConfigData() const {
    QX::MutexLock hold(m_core->m_mutex);
    return m_core->m_userConfig;
}

void IUserLoggedIn::GetCurrentUsername(QXString<char>& out) const {
    QX::MutexLock hold(m_core->m_mutex);
    out = m_core->m_userConfig.m_userName;
}

void IUserLoggedIn::SetCurrentUsername(const QXString<char>& name) {
    QX::MutexLock hold(m_core->m_mutex);
    m_core->m_userConfig.m_userName = name;
}
